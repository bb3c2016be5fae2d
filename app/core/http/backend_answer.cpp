/*
 * Turns a response into the JSON envelope a service reads, or into its area's exception. decode
 * reads the body into an Answer, then checks its shape, its status and the kind of JSON it holds,
 * in that order. Refusals from decode, failIfError and refuse meet in raiseAnswerFailure, which
 * asks the message table line by line and raises the first text it gets. The makers of message
 * lines return closures that own their settings, so a table can serve many answers, and its order
 * decides which text wins.
 */
#include "core/http/backend_answer.h"

#include "core/http/plain_error_message.h"

namespace backend {

namespace {

bool standsForNoBackendBody(const QByteArray& body, NoBody rule)
{
    switch (rule) {
    case NoBody::Never:
        return false;
    case NoBody::Empty:
        return body.isEmpty();
    case NoBody::Blank:
        return body.trimmed().isEmpty();
    }
    return false;
}

Answer readBackendAnswer(const HttpResponse& response, const Rules& rules)
{
    Answer answer{response.status, response.body, std::nullopt};
    // Applies to refusals too: under Blank, an empty 500 gets the value {}, so lines that wait for
    // a body that is not JSON stay silent.
    if (standsForNoBackendBody(response.body, rules.noBody)) {
        answer.value = Json::object();
        return answer;
    }
    answer.value = json::tryParse(response.body);
    // A write's success whose body is not JSON is an unexpected answer, never
    // a write taken as saved; a refusal or a load speaks in its plain text.
    const bool write = !response.method.isEmpty() && response.method != "GET" && response.method != "HEAD";
    // Example under PlainMessage: an HTML page answering a GET with 200 becomes {"message": ...}
    // and decode returns it, while the same page answering a PUT keeps no value and decode throws.
    if (!answer.value && rules.notJson == NotJson::PlainMessage && !(write && isAccepted(response.status, rules))) {
        Json replacement = Json::object();
        replacement["message"] = json::str(plainErrorMessage(response.status, response.body));
        answer.value = std::move(replacement);
    }
    return answer;
}

// shapeFailure is a plain function pointer that may return, and returning from a noreturn function
// is undefined behaviour; the throw behind it closes that way out.
[[noreturn]] void raiseShapeFailure(const Rules& rules)
{
    rules.shapeFailure(rules.notAnObject);
    throw FormatException(rules.notAnObject);
}

void requireObject(const Answer& answer, const Rules& rules)
{
    if (rules.objectsOnly && !(answer.value && answer.value->is_object()))
        raiseShapeFailure(rules);
}

[[noreturn]] void raiseAnswerFailure(const Answer& answer, const Rules& rules)
{
    // Needed for failIfError and refuse, which come here without the shape check that decode makes
    // first.
    requireObject(answer, rules);
    QString message;
    bool spoken = false;
    // spoken is kept apart from message because an empty text also counts as an answer:
    // {"message": ""} read by messageMember ends the search with "", and plainErrorMessage is not
    // asked.
    for (const MessageLine& line : rules.messages) {
        if (std::optional<QString> text = line(answer)) {
            message = std::move(*text);
            spoken = true;
            break;
        }
    }
    if (!spoken)
        message = plainErrorMessage(answer.status, answer.body);
    rules.failure(message);
    throw Exception(message); // a Raise that returns still fails the call
}

const Json& fieldErrorsOf(const Answer& answer) { return json::at(answer.object(), "errors"); }

} // namespace

// The reference points into this Answer, or to a static empty object when there is none to show,
// so it must not be used after value is moved or the Answer is gone.
const Json& Answer::object() const
{
    static const Json empty = Json::object();
    return value && value->is_object() ? *value : empty;
}

QString Answer::text() const { return QString::fromUtf8(body).trimmed(); }

QString unexpectedAnswer() { return QStringLiteral("Réponse inattendue du serveur."); }

bool isAccepted(int status, const Rules& rules)
{
    // A list of accepted statuses replaces the range entirely: with {200, 404}, a 201 is a failure
    // and errorFrom is ignored. Without a list, errorFrom 400 lets a 302 pass as a success.
    return rules.accepted.isEmpty() ? status >= 200 && status < rules.errorFrom : rules.accepted.contains(status);
}

Json decode(const HttpResponse& response, const Rules& rules)
{
    Answer answer = readBackendAnswer(response, rules);
    requireObject(answer, rules);
    if (!isAccepted(response.status, rules))
        raiseAnswerFailure(answer, rules);
    // Only successes get this far, so a missing value means a success body that is not JSON.
    if (!answer.value) {
        rules.shapeFailure(unexpectedAnswer());
        throw FormatException(unexpectedAnswer());
    }
    Json value = std::move(*answer.value);
    if (value.is_object())
        return value;
    // Must come before the null test: with othersAsData, null gives {"data": null} and [1,2] gives
    // {"data": [1,2]}.
    if (rules.othersAsData) {
        Json wrapped = Json::object();
        wrapped["data"] = std::move(value);
        return wrapped;
    }
    // Without a notAnObject text, a list or a bare number is dropped and the caller sees an empty
    // object.
    if ((value.is_null() && rules.nullIsEmpty) || rules.notAnObject.isEmpty())
        return Json::object();
    raiseShapeFailure(rules);
}

// A success body is never parsed here, so it may be a file, and objectsOnly is not applied to it.
void failIfError(const HttpResponse& response, const Rules& rules)
{
    if (!isAccepted(response.status, rules))
        raiseAnswerFailure(readBackendAnswer(response, rules), rules);
}

void refuse(const HttpResponse& response, const Rules& rules) { raiseAnswerFailure(readBackendAnswer(response, rules), rules); }

MessageLine firstFieldError()
{
    return [](const Answer& answer) -> std::optional<QString> {
        const Json& errors = fieldErrorsOf(answer);
        if (!errors.is_object() || errors.empty())
            return std::nullopt;
        // Only the first field is looked at: {"errors": {"a": [], "b": ["x"]}} gives no text,
        // although b has one.
        const Json& first = errors.begin().value();
        if (!first.is_array() || first.empty() || first.front().is_null())
            return std::nullopt;
        return json::textOf(first.front());
    };
}

MessageLine allFieldErrors(QString separator)
{
    return [separator](const Answer& answer) -> std::optional<QString> {
        const Json& errors = fieldErrorsOf(answer);
        if (!errors.is_object())
            return std::nullopt;
        QStringList texts;
        // With ", " as separator, {"a": [" x ", ""], "b": ["y"]} gives "x, y"; a field whose value
        // is not a list is skipped.
        for (const auto& [field, list] : errors.items()) {
            if (!list.is_array())
                continue;
            for (const Json& item : list) {
                const QString text = json::textOf(item).trimmed();
                if (!text.isEmpty())
                    texts << text;
            }
        }
        if (texts.isEmpty())
            return std::nullopt;
        return texts.join(separator);
    };
}

MessageLine messageMember()
{
    return [](const Answer& answer) -> std::optional<QString> {
        const Json& message = json::at(answer.object(), "message");
        if (message.is_null())
            return std::nullopt;
        return json::textOf(message);
    };
}

MessageLine trimmedMessage()
{
    return [](const Answer& answer) -> std::optional<QString> {
        const QString message = json::text(answer.object(), "message").trimmed();
        if (message.isEmpty())
            return std::nullopt;
        return message;
    };
}

// Parses the raw body again instead of reading value, so the "message" that PlainMessage puts in
// value is not seen here.
MessageLine messageOrError()
{
    return [](const Answer& answer) -> std::optional<QString> {
        const QString message = messageOrFrenchText(answer.body);
        if (message.isEmpty())
            return std::nullopt;
        return message;
    };
}

// Stays silent on a refusal under PlainMessage, whose replacement object has already filled value.
MessageLine notJsonMessage()
{
    return [](const Answer& answer) -> std::optional<QString> {
        if (answer.value)
            return std::nullopt;
        return plainErrorMessage(answer.status, answer.body);
    };
}

MessageLine plainBody(int maxLength)
{
    return [maxLength](const Answer& answer) -> std::optional<QString> {
        if (answer.value)
            return std::nullopt;
        const QString text = answer.text();
        // The limit is inclusive: a text of exactly maxLength characters passes.
        if (text.isEmpty() || looksLikeHtml(text) || text.size() > maxLength || !looksLikeFrenchText(text))
            return std::nullopt;
        return text;
    };
}

MessageLine forStatus(int status, QString text)
{
    return [status, text](const Answer& answer) -> std::optional<QString> {
        if (answer.status != status)
            return std::nullopt;
        return text;
    };
}

MessageLine statusText(QString pattern)
{
    return [pattern](const Answer& answer) -> std::optional<QString> { return pattern.arg(answer.status); };
}

namespace {

// An answer's "message", else its "error"; empty when neither.
QString messageOfObject(const Json& object)
{
    const Json& message = json::at(object, "message");
    const Json& value = message.is_null() ? json::at(object, "error") : message;
    return value.is_null() ? QString() : json::textOf(value).trimmed();
}

} // namespace

QString messageOrErrorText(const QByteArray& body)
{
    const auto parsed = json::tryParse(body);
    if (parsed && parsed->is_object())
        return messageOfObject(*parsed);
    // JSON that is not an object is treated as plain text: the body [1,2] comes back as it stands.
    const QString text = QString::fromUtf8(body).trimmed();
    return looksLikeHtml(text) ? QString() : text;
}

QString messageOrFrenchText(const QByteArray& body)
{
    const auto parsed = json::tryParse(body);
    if (parsed && parsed->is_object())
        return messageOfObject(*parsed);
    const QString text = QString::fromUtf8(body).trimmed();
    return !looksLikeHtml(text) && looksLikeFrenchText(text) ? text : QString();
}

} // namespace backend
