/*
 * Reads the loosely shaped JSON of a CashDro into a CashdroReply, then turns that into the
 * brand-neutral reply, its state and its error text. The small helpers accept a value in several
 * JSON types and give none, or the value unchanged, when they cannot read it, so an odd field does
 * not throw. CashdroReply::from searches each field at several depths and calls itself for listed
 * operations. Code 1 is the only success, and an answer without a readable code counts as -999.
 */
#include "caisse/features/cash_machine/cashdro/cashdro_models.h"

#include "core/utils/checked_sums.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace cashdro {

static std::optional<qint64> _readInt(const Json& value);

// A whole number whose negation fits too: the machine's totals are negated
// and subtracted, and INT64_MIN has no magnitude.
std::optional<qint64> _toInt(const Json& value)
{
    std::optional<qint64> read = _readInt(value);
    if (read && !checked::magnitude(*read))
        return std::nullopt;
    return read;
}

static std::optional<qint64> _readInt(const Json& value)
{
    // Tested before the signed case, because is_number_integer() is true for unsigned values too
    // and one above the qint64 maximum would be converted wrongly there.
    if (value.is_number_unsigned()) {
        const std::uint64_t raw = value.get<std::uint64_t>();
        if (raw > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(raw);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        // Cuts toward zero: 12.9 gives 12 and -12.9 gives -12. The bound lies just under 2^63,
        // about 9.22e18, since converting a double outside the range of qint64 is undefined.
        const double number = std::trunc(value.get<double>());
        if (!std::isfinite(number) || std::abs(number) > 9.2e18)
            return std::nullopt;
        return qint64(number);
    }
    if (value.is_string()) {
        bool ok = false;
        // The whole trimmed text must be an integer: " 1250 " gives 1250, while "12.5" gives none,
        // unlike the JSON number 12.5, which gives 12.
        const qint64 parsed = json::qstr(value.get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(parsed) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> _toId(const Json& value)
{
    if (value.is_string()) {
        const QString text = json::qstr(value.get<std::string>());
        // Empty text counts as no id, so callers need only test whether there is one.
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    }
    if (value.is_number()) {
        if (const std::optional<qint64> number = _toInt(value))
            return QString::number(*number);
    }
    return std::nullopt;
}

bool _flag(const Json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_string() && value.get<std::string>() == "true")
        return true;
    // Accepts 1 and "1"; a value that cannot be read is none, which differs from 1 and gives
    // false.
    return _toInt(value) == 1;
}

Json _decodeData(const Json& value)
{
    if (!value.is_string())
        return value;
    const QString trimmed = json::qstr(value.get<std::string>()).trimmed();
    // Only text that opens like an object or an array is parsed. A bare "123" is valid JSON too,
    // but stays the string that from() may take as an operation id. Text that fails to parse is
    // also returned as it came.
    if (!trimmed.startsWith(u'{') && !trimmed.startsWith(u'['))
        return value;
    if (const std::optional<Json> parsed = json::tryParse(trimmed.toUtf8()))
        return *parsed;
    return value;
}

Json _map(const Json& value) { return value.is_object() ? value : Json::object(); }

} // namespace cashdro

namespace {

bool nonEmptyObject(const Json* value) { return value && value->is_object() && !value->empty(); }

// A JSON null counts as absent, which lets from() go on to the next place. The pointer leads into
// object and is valid only as long as that value lives.
const Json* cashdroMember(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

} // namespace

CashdroReply CashdroReply::from(const Json& top, std::optional<qint64> holdingCode)
{
    using namespace cashdro;
    CashdroReply reply;
    const Json* codeValue = cashdroMember(top, "code");
    const std::optional<qint64> code = codeValue ? _toInt(*codeValue) : std::nullopt;
    // Its own code comes first, then that of the enclosing answer, then -999. A listed operation
    // without a code inside an answer with code 1 is thus a success; without the inherited code it
    // would map to failed.
    reply.code = code ? *code : holdingCode.value_or(-999);

    const Json* rawData = cashdroMember(top, "data");
    // A local copy that must last until the return: body, operation and list may all point into
    // it.
    const Json data = rawData ? _decodeData(*rawData) : Json(nullptr);
    const Json* response = cashdroMember(top, "response");
    // An empty response object is passed over, so that data can still serve as the body.
    const Json* body = nonEmptyObject(response) ? response : (data.is_object() ? &data : nullptr);
    const Json* operation = nullptr;
    if (body && nonEmptyObject(cashdroMember(*body, "operation")))
        operation = cashdroMember(*body, "operation");
    else if (const Json* topOperation = cashdroMember(top, "operation"); topOperation && topOperation->is_object())
        operation = topOperation;
    // An operation may wrap another one; the outer object is still searched for what the inner one
    // lacks.
    const Json* inner = operation && nonEmptyObject(cashdroMember(*operation, "operation")) ? cashdroMember(*operation, "operation") : nullptr;

    // The innermost object wins. With {"code":1,"state":"Q","data":{"operation":{"state":"F"}}}
    // the search meets F in the operation before it gets to the Q at the top.
    const auto find = [&](const char* key) -> const Json* {
        for (const Json* source : {inner, operation, body, &top}) {
            if (source)
                if (const Json* value = cashdroMember(*source, key))
                    return value;
        }
        return nullptr;
    };

    const Json* id = find("operationId");
    if (!id)
        id = find("operationid");
    if (!id)
        id = find("OperationId");
    // Bare data counts as the id only on success: {"code":1,"data":"123"} gives "123", while the
    // same data with code -2 is ignored.
    if (id)
        reply.operationId = _toId(*id);
    else if (reply.code == 1 && (data.is_string() || data.is_number()))
        reply.operationId = _toId(data);
    if (const Json* alias = find("aliasid"))
        reply.aliasId = _toId(*alias);
    if (const Json* state = find("state"); state && state->is_string())
        reply.state = json::qstr(state->get<std::string>());
    else if (state)
        reply.state = json::textOf(*state);
    if (const Json* in = find("totalin"))
        reply.totalInMinor = _toInt(*in).value_or(0);
    if (const Json* out = find("totalout"))
        reply.totalOutMinor = _toInt(*out).value_or(0);
    if (const Json* change = find("amountchangenotavailable"))
        reply.changeNotAvailable = (change->is_boolean() && change->get<bool>()) || _toInt(*change) == 1;
    if (const Json* error = find("withError"))
        reply.withError = _flag(*error);
    if (const Json* cancelled = find("canceled"))
        reply.canceled = _flag(*cancelled);

    const Json* list = body ? cashdroMember(*body, "operations") : nullptr;
    if (!list)
        list = cashdroMember(top, "operations");
    // An "operation" that holds an array was refused as a single operation above, and is taken
    // here as the list. If the key holds an object, the is_array() test below drops it.
    if (!list && body)
        list = cashdroMember(*body, "operation");
    if (!list && data.is_array())
        list = &data;
    if (list && list->is_array()) {
        for (const Json& element : *list) {
            if (element.is_object())
                reply.operations.append(from(element, reply.code));
        }
    }
    return reply;
}

// The order of the tests decides: withError wins over the code, and canceled wins over the letter,
// so a cancelled operation with the letter F is not reported as completed. The letter counts only
// with code 1 and neither flag set.
CashOperationState mapCashdroState(const CashdroReply& reply)
{
    if (reply.withError)
        return CashOperationState::failed;
    if (reply.code != 1)
        return reply.code == -3 ? CashOperationState::cancelled : CashOperationState::failed;
    if (reply.canceled)
        return CashOperationState::cancelled;
    const QString letter = reply.state.value_or(QString());
    if (letter == u"F")
        return CashOperationState::completed;
    if (letter == u"E")
        return CashOperationState::processing;
    if (letter == u"Q" || letter == u"I")
        return CashOperationState::waiting;
    // A missing or unlisted letter gives unknown rather than failed, so no outcome is claimed for
    // the operation.
    return CashOperationState::unknown;
}

CashMachineReply toCashMachineReply(const CashdroReply& reply)
{
    CashMachineReply answer;
    answer.aliasId = reply.aliasId;
    answer.operationId = reply.operationId;
    answer.state = mapCashdroState(reply);
    // The machine's own state text goes along, so a letter that maps to unknown can still be seen.
    answer.machineState = reply.state;
    answer.totalInMinor = reply.totalInMinor;
    answer.totalOutMinor = reply.totalOutMinor;
    answer.changeUnavailable = reply.changeNotAvailable;
    if (reply.code != 1) {
        answer.errorCode = reply.code;
        answer.errorMessage = cashdroErrorMessage(reply.code);
    }
    return answer;
}

QString cashdroErrorMessage(qint64 code)
{
    switch (code) {
    case -1:
        return QStringLiteral("Identifiants CashDro refusés. Vérifie la configuration du poste.");
    case -2:
        return QStringLiteral("Le CashDro est occupé par une autre opération.");
    case -3:
        return QStringLiteral("Paramètre ou montant refusé par le CashDro.");
    case -4:
        return QStringLiteral("Utilisateur non autorisé sur le CashDro.");
    case -99:
        return QStringLiteral("Paramètres invalides envoyés au CashDro.");
    case -998:
        return QStringLiteral("Le CashDro est hors service. Vérifie l’état de la machine puis réessaie.");
    case -999:
        return QStringLiteral("Le service CashDro est arrêté sur la machine.");
    case -1900:
        return QStringLiteral("Le CashDro démarre ou se met à jour. Réessaie dans un instant.");
    default:
        break;
    }
    // Any other code keeps its number in the text: -7 gives "Erreur CashDro (code -7).".
    return QStringLiteral("Erreur CashDro (code %1).").arg(code);
}

void ensureOk(const CashdroReply& reply)
{
    // Not retryable: the machine has answered, and its answer is a refusal.
    if (reply.code != 1)
        throw CashMachineException(cashdroErrorMessage(reply.code), reply.code, false);
}

CashMachineLevels cashdroLevels(const Json& answer)
{
    using namespace cashdro;
    const Json* codeValue = cashdroMember(answer, "code");
    // Same rule as in from(): no readable code means -999, so the answer is refused below.
    const qint64 code = (codeValue ? _toInt(*codeValue) : std::nullopt).value_or(-999);
    if (code != 1)
        throw CashMachineException(cashdroErrorMessage(code), code, false);
    const Json* rawData = cashdroMember(answer, "data");
    const Json data = rawData ? _decodeData(*rawData) : Json(nullptr);
    // Throws rather than returning zeros, which would look like an empty machine.
    if (!data.is_array())
        throw CashMachineException(QStringLiteral("Contenu du CashDro illisible."));
    CashMachineLevels levels;
    for (const Json& piece : data) {
        if (!piece.is_object())
            continue;
        // A missing or unreadable field counts as 0, so the piece adds nothing to that sum instead
        // of failing the whole reading.
        const auto read = [&piece](const char* key) {
            const Json* value = cashdroMember(piece, key);
            return (value ? _toInt(*value) : std::nullopt).value_or(0);
        };
        // Each piece adds its value times its count, kept apart for recycler and cassette. A Value
        // of 200 with LevelRecycler 15 and LevelCasete 4 adds 3000 cents to the first and 800 to
        // the second.
        levels.recyclerMinor += read("Value") * read("LevelRecycler");
        levels.cassetteMinor += read("Value") * read("LevelCasete");
    }
    return levels;
}
