#pragma once

// How a backend area reads its answers: the body becomes a JSON object (the
// envelope), an error status becomes the area's exception with a text picked
// from the area's message table. The frame of backend_frame.h applies these
// rules to every answer; see there how a service is written.

#include "core/http/http_types.h"
#include "core/utils/exceptions.h"
#include "core/utils/json.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace backend {

// One answer as the message table sees it.
struct Answer {
    int status = 0;
    QByteArray body;           // as received
    std::optional<Json> value; // the body read as JSON; none when it is not JSON

    // value when it is an object, else an empty object.
    const Json& object() const;
    // The body as text, trimmed.
    QString text() const;
};

// One line of a message table: the text of the failure, or none to let the
// next line speak.
using MessageLine = std::function<std::optional<QString>(const Answer&)>;

// Raises the failure that carries a text.
using Raise = void (*)(const QString& message);
template <typename E>
[[noreturn]] void throwAs(const QString& message)
{
    throw E(message);
}

// Which bodies stand for no body at all, read as an empty object.
enum class NoBody {
    Never, // every body is read as JSON (an empty success body fails as JSON)
    Empty, // the empty body only
    Blank, // any body of blanks only
};

// What a body that is not JSON becomes. Neither lets the parser's English
// error or an HTML page reach the user.
enum class NotJson {
    // A success answer fails with unexpectedAnswer() (by shapeFailure); an
    // error answer has no value: the table's lines that read the body never
    // show a page, and plainErrorMessage speaks when no line does.
    Unexpected,
    // {"message": plainErrorMessage(status, body)}, then read like any
    // answer; but a write's success (HttpResponse::method) fails as with
    // Unexpected: a write is never taken as saved on a body that is not JSON.
    PlainMessage,
};

// The failure text of a success answer whose body cannot be read (an HTML
// page from a proxy...): the parser's own error is English and says nothing to a user.
QString unexpectedAnswer();

struct Rules {
    NoBody noBody = NoBody::Blank;
    NotJson notJson = NotJson::Unexpected;
    // The statuses that are a success; none listed: any from 200 up to errorFrom.
    QList<int> accepted{};
    int errorFrom = 300;
    // Every answer, whatever its status, must be a JSON object: any other
    // body (not JSON, a list, an empty one) fails with notAnObject through
    // shapeFailure before the status is read. For backends that always
    // answer with an object, where anything else is a proxy's page.
    bool objectsOnly = false;
    // A success answer holding JSON null gives an empty object.
    bool nullIsEmpty = false;
    // A success answer holding JSON that is not an object gives {"data": value}
    // (before nullIsEmpty and notAnObject).
    bool othersAsData = false;
    // The failure of a success answer holding JSON that is not an object;
    // without a text such an answer gives an empty object.
    QString notAnObject{};
    // Raises notAnObject, and unexpectedAnswer() for a success body that is not JSON.
    Raise shapeFailure = &throwAs<FormatException>;
    // Error statuses: the first line that gives a text wins. The last line
    // should always speak; when none does, plainErrorMessage stands in.
    QList<MessageLine> messages{};
    Raise failure = &throwAs<Exception>;
};

// The envelope of a success answer, or a throw by the rules.
Json decode(const HttpResponse& response, const Rules& rules);
// Only the status test: an error status throws as decode would.
void failIfError(const HttpResponse& response, const Rules& rules);
// Whether the rules take that status as a success.
bool isAccepted(int status, const Rules& rules);
// Throws the failure the table gives this answer, whatever its status: for an
// answer refused on other grounds (a success that is not the file asked for).
[[noreturn]] void refuse(const HttpResponse& response, const Rules& rules);

// Lines of message tables. Field errors come as {"errors": {field: [texts]}}.
// The first element of the first list of "errors" (its text form), unless
// it is null.
MessageLine firstFieldError();
// Every text of every list of "errors", trimmed, blanks dropped, joined.
MessageLine allFieldErrors(QString separator);
// "message" when present and not null (its text form, as it stands).
MessageLine messageMember();
// "message" trimmed, when that leaves a text.
MessageLine trimmedMessage();
// messageOrFrenchText of the body, when not empty.
MessageLine messageOrError();
// plainErrorMessage of an answer whose body is not JSON (a page, plain
// text); a line before those that read the body, where a page must speak
// in the status's own sentence.
MessageLine notJsonMessage();
// The trimmed body of an answer that is not JSON, unless it is empty, looks
// like a page (looksLikeHtml), is longer than maxLength or is not the
// backend's French (looksLikeFrenchText: a proxy's "Bad Gateway" is not).
MessageLine plainBody(int maxLength);
// text for that status.
MessageLine forStatus(int status, QString text);
// pattern with the status for %1; speaks always.
MessageLine statusText(QString pattern);

// Of a JSON object body: "message" when present and not null, else "error",
// as text and trimmed ("" when both are missing; an empty "message" does not
// fall through). Of any other body: the whole body trimmed, but "" for a
// page (looksLikeHtml).
QString messageOrErrorText(const QByteArray& body);
// What an error answer may show of its body: messageOrErrorText, but a body
// that is not a JSON object only when it reads as the backend's own French
// (looksLikeFrenchText); "" for a proxy's "Bad Gateway" or a bare "[1,2]",
// so that the status's sentence speaks instead.
QString messageOrFrenchText(const QByteArray& body);

// The elements of a JSON list that are objects, each read by T::fromJson, in
// order; anything but a list gives an empty list.
template <typename T>
QList<T> itemsOf(const Json& list)
{
    QList<T> items;
    if (list.is_array())
        for (const Json& entry : list)
            if (entry.is_object())
                items.append(T::fromJson(entry));
    return items;
}

// Fills currentPage, lastPage and total of a list page from "current_page",
// "last_page" and "total" of source, read by readInt; what does not read
// falls back to the asked page, and to the number of items for the total.
template <typename Page, typename ReadInt>
void readPageNumbers(Page& page, const Json& source, int askedPage, ReadInt readInt)
{
    const auto number = [&](const char* key, int fallback) {
        const std::optional<qint64> value = readInt(json::at(source, key));
        return value ? int(*value) : fallback;
    };
    page.currentPage = number("current_page", askedPage);
    page.lastPage = number("last_page", askedPage);
    page.total = number("total", int(page.items.size()));
}

} // namespace backend
