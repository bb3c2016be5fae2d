/*
 * Keeps one barcode count in memory and converts it to and from JSON. Counted quantities sit in
 * _counts, their sequence in _order and the unsent changes in _dirty; setCount and remove update
 * all three together, while mergeServerLines changes only the first two. acceptSent takes a change
 * out of _dirty once it has been sent. The catalogue does not change after construction, which
 * lets byCode build its index once and keep it.
 */
#include "stock/services/inventory_scan_session.h"

#include <QLocale>

#include <cmath>

namespace {

// A text read as a plain decimal number; none when it is not one.
std::optional<double> scanDecimalOf(const QString& text)
{
    // The C locale keeps the point as decimal separator whatever the device's language, so "12.5"
    // reads as 12.5.
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    // Infinity and not-a-number are refused too, since a gap computed from them would mean
    // nothing.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Reads a whole number in base 10; a text such as "12.5", or one beyond 64 bits, gives none rather
// than a shortened id.
std::optional<qint64> scanIntegerOf(const QString& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The texts of an entry's "codes", as they stand.
QStringList scanCodesOf(const Json& entry)
{
    QStringList codes;
    const Json& list = json::at(entry, "codes");
    // An entry without a list of codes yields no code and can still be found by its name.
    if (list.is_array())
        for (const Json& code : list)
            codes << (code.is_string() ? json::qstr(code.get<std::string>()) : json::textOf(code));
    return codes;
}

// A quantity member of a saved count: missing or null is 0, a number is
// itself, anything else does not fit.
bool scanQuantityMember(const Json& count, const char* key, double& into)
{
    const Json& value = json::at(count, key);
    if (value.is_null()) {
        into = 0;
        return true;
    }
    // A quantity saved as the text "4" is refused here, and fromJson then gives up the whole
    // session.
    if (!value.is_number())
        return false;
    into = value.get<double>();
    return true;
}

Json scanNumber(double value) { return Json(value); }

} // namespace

// The arguments are taken as they come, without checking that counts and order name the same
// products; gapCount and toJson therefore look up each id of the order and pass over one that has
// no count.
InventoryScanSession::InventoryScanSession(QList<Json> catalog, qint64 workflowId, QString label, bool resetToZero,
                                           QHash<qint64, ScanCount> counts, QList<qint64> order, StockCounts dirty)
    : _workflowId(workflowId), _label(std::move(label)), _resetToZero(resetToZero), _catalog(std::move(catalog)),
      _counts(std::move(counts)), _order(std::move(order)), _dirty(std::move(dirty))
{
}

void InventoryScanSession::setOwner(QString company, QString user)
{
    _company = std::move(company);
    _user = std::move(user);
}

bool InventoryScanSession::belongsTo(const QString& company, const QString& user) const
{
    // An empty name matches nothing, not even another empty one, so a session without an owner
    // belongs to nobody.
    return !_company.isEmpty() && !_user.isEmpty() && _company == company && _user == user;
}

// Overwrites the product's entry in place, so a product counted several times keeps one change
// holding the latest quantity. No quantity stands for a withdrawal.
void InventoryScanSession::_setPending(qint64 productId, std::optional<double> quantity)
{
    for (auto& entry : _dirty) {
        if (entry.first == productId) {
            entry.second = quantity;
            return;
        }
    }
    _dirty.append({productId, quantity});
}

// The returned value alone is ambiguous, because a pending withdrawal has no quantity either;
// found tells it from a product without any change.
std::optional<double> InventoryScanSession::_pending(qint64 productId, bool* found) const
{
    for (const auto& entry : _dirty) {
        if (entry.first == productId) {
            *found = true;
            return entry.second;
        }
    }
    *found = false;
    return std::nullopt;
}

// The quantity is the product's new total and replaces the former one; nothing is added up here.
void InventoryScanSession::setCount(qint64 productId, double quantity)
{
    const double counted = quantity < 0 ? 0 : quantity;
    // expectedFor runs before the insertion replaces the old count, so a recount keeps the
    // expected quantity already known, and a first count takes it from the catalogue.
    _counts.insert(productId, ScanCount{counted, expectedFor(productId)});
    // Removing the id first keeps it in the order once while it moves to the front: counting 5 in
    // 7, 5, 9 gives 5, 7, 9.
    _order.removeAll(productId);
    _order.prepend(productId);
    _setPending(productId, counted);
}

void InventoryScanSession::remove(qint64 productId)
{
    _counts.remove(productId);
    _order.removeAll(productId);
    // The withdrawal stays pending so that it can be sent, and until acceptSent drops it
    // mergeServerLines does not bring the product back.
    _setPending(productId, std::nullopt);
}

void InventoryScanSession::acceptSent(qint64 productId, std::optional<double> sent)
{
    for (qsizetype i = 0; i < _dirty.size(); ++i) {
        if (_dirty[i].first == productId) {
            // The count may have changed since it was sent: if 3 was sent and 4 is now pending,
            // the entry stays so that 4 is sent in turn. Two withdrawals compare equal, as both
            // are empty.
            if (_dirty[i].second == sent)
                _dirty.removeAt(i);
            return;
        }
    }
}

double InventoryScanSession::expectedFor(qint64 productId) const
{
    // The value kept with a count comes before the catalogue's, as mergeServerLines may have
    // refreshed it. A product found in neither expects 0.
    if (const auto found = _counts.constFind(productId); found != _counts.constEnd())
        return found->expected;
    if (const Json* entry = product(productId))
        return json::doubleOf(json::at(*entry, "expected_quantity")).value_or(0);
    return 0;
}

// The pointer leads into the session's own catalogue and must not outlive it.
const Json* InventoryScanSession::product(qint64 productId) const
{
    for (const Json& entry : _catalog)
        if (json::intOf(json::at(entry, "id")) == productId)
            return &entry;
    return nullptr;
}

const Json* InventoryScanSession::byCode(const QString& code) const
{
    // The index holds positions rather than pointers, so it stays right in a copy of the session,
    // which has its own catalogue. A const method fills it, so the first lookup counts as a write
    // if threads share a session.
    if (!_codeIndex) {
        QHash<QString, qsizetype> index;
        for (qsizetype i = 0; i < _catalog.size(); ++i)
            for (const QString& text : scanCodesOf(_catalog[i]))
                index.insert(text.trimmed().toLower(), i);
        _codeIndex = std::move(index);
    }
    const auto found = _codeIndex->constFind(code.trimmed().toLower());
    return found == _codeIndex->constEnd() ? nullptr : &_catalog[*found];
}

QList<Json> InventoryScanSession::search(const QString& text) const
{
    const QString needle = text.trimmed().toLower();
    QList<Json> hits;
    // Every name contains the empty text, so without this test a blank search would list the first
    // entries of the catalogue.
    if (needle.isEmpty())
        return hits;
    for (const Json& entry : _catalog) {
        bool hit = json::text(entry, "name").toLower().contains(needle);
        if (!hit)
            for (const QString& code : scanCodesOf(entry))
                if ((hit = code.toLower().contains(needle)))
                    break;
        if (hit) {
            hits.append(entry);
            if (hits.size() == kSearchLimit)
                break;
        }
    }
    return hits;
}

int InventoryScanSession::gapCount() const
{
    int gaps = 0;
    for (qint64 productId : _order) {
        const auto found = _counts.constFind(productId);
        // The threshold absorbs the rounding of doubles: 0.3 against 0.1 + 0.2 is no gap, while
        // 1.001 against 1 is one.
        if (found != _counts.constEnd() && std::abs(found->qty - found->expected) > kGapThreshold)
            ++gaps;
    }
    return gaps;
}

void InventoryScanSession::mergeServerLines(const Json& lines)
{
    if (!lines.is_array())
        return;
    for (const Json& line : lines) {
        // Ids and quantities are parsed from their text. A line without a readable id is passed
        // over, while an unreadable quantity becomes 0.
        const std::optional<qint64> productId = scanIntegerOf(json::textOf(json::at(line, "product_id")));
        if (!productId)
            continue;
        const double expected = scanDecimalOf(json::textOf(json::at(line, "expected_quantity"))).value_or(0);
        if (auto found = _counts.find(*productId); found != _counts.end()) {
            // The count made here stands and only the expected quantity is refreshed: 5 counted
            // here against a line with 3 counted and 8 expected becomes 5 counted, 8 expected.
            found->expected = expected;
            continue;
        }
        bool pending = false;
        _pending(*productId, &pending);
        if (pending)
            continue; // a withdrawal not yet accepted wins
        const double counted = scanDecimalOf(json::textOf(json::at(line, "counted_quantity"))).value_or(0);
        _counts.insert(*productId, ScanCount{counted, expected});
        // Products known only from the server go to the end, which leaves the latest scans of this
        // device in front.
        _order.append(*productId);
    }
}

Json InventoryScanSession::toJson() const
{
    Json object = Json::object();
    object["id"] = _workflowId;
    object["label"] = json::str(_label);
    object["reset_to_zero"] = _resetToZero;
    Json catalog = Json::array();
    for (const Json& entry : _catalog)
        catalog.push_back(entry);
    object["catalog"] = std::move(catalog);
    Json counts = Json::object();
    // Only products listed in the order are written. JSON member names are texts, so the ids are
    // converted here and read back by scanIntegerOf.
    for (qint64 productId : _order)
        if (const auto found = _counts.constFind(productId); found != _counts.constEnd())
            counts[std::to_string(productId)] = Json{{"qty", scanNumber(found->qty)}, {"expected", scanNumber(found->expected)}};
    object["counts"] = std::move(counts);
    // Saved apart from the counts, because the members of a JSON object carry no scan order.
    Json order = Json::array();
    for (qint64 productId : _order)
        order.push_back(productId);
    object["order"] = std::move(order);
    // A withdrawal is written as null, which keeps it distinct from a product counted at 0.
    Json dirty = Json::object();
    for (const auto& [productId, quantity] : _dirty)
        dirty[std::to_string(productId)] = quantity ? Json(*quantity) : Json(nullptr);
    object["dirty"] = std::move(dirty);
    object["company"] = json::str(_company);
    object["user"] = json::str(_user);
    return object;
}

// A missing section reads as empty, but one of the wrong type rejects the whole text.
std::optional<InventoryScanSession> InventoryScanSession::fromJson(const Json& object)
{
    if (!object.is_object())
        return std::nullopt;
    const Json& id = json::at(object, "id");
    // The id has no default: without it the counts could not be tied to a workflow.
    if (!id.is_number_integer())
        return std::nullopt;
    const Json& labelValue = json::at(object, "label");
    const QString label = labelValue.is_null() ? QString()
                          : labelValue.is_string() ? json::qstr(labelValue.get<std::string>())
                                                   : json::textOf(labelValue);
    const bool resetToZero = json::at(object, "reset_to_zero") == Json(true);

    QList<Json> catalog;
    if (const Json& list = json::at(object, "catalog"); !list.is_null()) {
        if (!list.is_array())
            return std::nullopt;
        // An entry that is not an object is left out without failing the load, unlike a bad count
        // below.
        for (const Json& entry : list)
            if (entry.is_object())
                catalog.append(entry);
    }

    QHash<qint64, ScanCount> counts;
    if (const Json& map = json::at(object, "counts"); !map.is_null()) {
        if (!map.is_object())
            return std::nullopt;
        // One count that does not fit rejects everything, so an inventory is not resumed with part
        // of its counts missing.
        for (const auto& [name, value] : map.items()) {
            const std::optional<qint64> productId = scanIntegerOf(json::qstr(name));
            ScanCount count;
            if (!productId || !value.is_object() || !scanQuantityMember(value, "qty", count.qty)
                || !scanQuantityMember(value, "expected", count.expected))
                return std::nullopt;
            counts.insert(*productId, count);
        }
    }

    QList<qint64> order;
    if (const Json& list = json::at(object, "order"); !list.is_null()) {
        if (!list.is_array())
            return std::nullopt;
        for (const Json& entry : list) {
            if (!entry.is_number_integer())
                return std::nullopt;
            order.append(entry.get<qint64>());
        }
    }

    StockCounts dirty;
    if (const Json& map = json::at(object, "dirty"); !map.is_null()) {
        if (!map.is_object())
            return std::nullopt;
        for (const auto& [name, value] : map.items()) {
            const std::optional<qint64> productId = scanIntegerOf(json::qstr(name));
            if (!productId || !(value.is_null() || value.is_number()))
                return std::nullopt;
            dirty.append({*productId, value.is_null() ? std::nullopt : std::optional<double>(value.get<double>())});
        }
    }

    InventoryScanSession session(std::move(catalog), id.get<qint64>(), label, resetToZero, std::move(counts), std::move(order),
                                 std::move(dirty));
    const Json& company = json::at(object, "company");
    const Json& user = json::at(object, "user");
    // A missing company or user loads as an empty text, for which belongsTo answers false; a value
    // of another type rejects the session.
    if ((!company.is_null() && !company.is_string()) || (!user.is_null() && !user.is_string()))
        return std::nullopt;
    session.setOwner(company.is_string() ? json::qstr(company.get<std::string>()) : QString(),
                     user.is_string() ? json::qstr(user.get<std::string>()) : QString());
    return session;
}
