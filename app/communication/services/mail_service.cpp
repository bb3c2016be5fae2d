/*
 * Turns each mail operation into a request under "/mail" and reduces the JSON answer to what the
 * caller needs. A method builds its path and its query or body, mailGet or mailSend hands the
 * request to the client, and mailDecoded passes the response to _decode, which throws on failure.
 * mailList, mailObject and mailGroups then narrow "data", while a write that returns mailSend's
 * task directly gives the whole answer. Downloads go through mailDownload and skip JSON decoding
 * unless they fail.
 */
#include "communication/services/mail_service.h"

#include "communication/services/communication_rules.h"

namespace {

// Built on the first call and shared from then on: the constructor gives it to the frame, and the
// static _decode reads the same answer rules without needing a service object.
const BackendArea& mailArea()
{
    // A success that is not an object reads as {}: the screens then find no keys.
    static const BackendArea area{
        .base = &AppConfig::kDevisApiBaseUrl,
        .answers = {.noBody = backend::NoBody::Empty,
                    .notJson = backend::NotJson::PlainMessage,
                    .messages = communication::failureMessages(QStringLiteral("Accès refusé : permission Boîtes mail manquante."))},
        .headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}},
    };
    return area;
}

QString idText(const Json& id) { return json::textOf(id); }

// The fixed text may span several segments, such as "settings/mailboxes", so it goes in as it
// stands. A value from outside belongs in id() instead, where a slash inside it cannot split the
// path.
ApiPath mailPath(const char* fixed) { return ApiPath(QStringLiteral("/mail/") + QLatin1String(fixed)); }
// Mailbox 7 with "send/preview" gives /mail/mailboxes/7/send/preview.
ApiPath mailboxPath(const Json& mailbox, const char* below)
{
    return mailPath("mailboxes").id(idText(mailbox)).add(QLatin1String(below));
}

// The path is taken by value because it is read after the wait, when the caller's ApiPath may be
// gone. _decode needs it to recognise a connection test.
QCoro::Task<Json> mailDecoded(QCoro::Task<HttpResponse> exchange, QString path)
{
    const HttpResponse response = co_await std::move(exchange);
    co_return MailService::_decode(response, path);
}

// An ordinary function, not a coroutine: the request and the path text are made before it returns,
// so callers may pass a temporary path and query.
QCoro::Task<Json> mailGet(const BackendFrame& frame, const ApiPath& path, const ApiQuery& query = {})
{
    return mailDecoded(frame.client().load(frame.request("GET", path, query)), path.text());
}

// Without a body argument the request carries {}, as in delete_(), unlinkEmail() and test().
QCoro::Task<Json> mailSend(const BackendFrame& frame, const WriteHandle& write, QByteArray method, const ApiPath& path,
                           Json body = Json::object())
{
    return mailDecoded(frame.client().send(write, frame.request(std::move(method), path, {}, std::move(body))), path.text());
}

// These names decide which groups mailGroups returns; a group the backend adds stays invisible
// until it is listed here.
const QList<const char*> kSuggestionGroups{"clients", "chantiers", "documents", "purchases"};
const QList<const char*> kTargetGroups{"clients", "chantiers", "documents", "purchases", "interventions"};

[[noreturn]] void malformedMailAnswer() { throw Exception(backend::unexpectedAnswer()); }

// The objects of "data"; none when it is missing, a failure when it is not a list.
QList<Json> mailList(const Json& answer)
{
    const Json& data = json::at(answer, "data");
    if (!data.is_null() && !data.is_array())
        malformedMailAnswer();
    QList<Json> items;
    // Entries that are not objects are dropped without an error: [{"id": 1}, 3, null] gives one
    // item. The empty array stands in for a null "data".
    for (const Json& entry : data.is_array() ? data : Json::array())
        if (entry.is_object())
            items.append(entry);
    return items;
}

// "data"; empty when missing, a failure when it is not an object.
Json mailObject(const Json& answer)
{
    const Json& data = json::at(answer, "data");
    if (data.is_null())
        return Json::object();
    if (!data.is_object())
        malformedMailAnswer();
    return data;
}

// The named groups of "data", each a list of objects.
Json mailGroups(const Json& answer, const QList<const char*>& keys)
{
    // Each requested key is present in the result, as an empty list when the backend left it out,
    // so callers need no check. A group that is neither null nor a list fails the whole call.
    const Json data = mailObject(answer);
    Json groups = Json::object();
    for (const char* key : keys) {
        Json list = Json::array();
        const Json& entries = json::at(data, key);
        if (!entries.is_null() && !entries.is_array())
            malformedMailAnswer();
        for (const Json& entry : entries.is_array() ? entries : Json::array())
            if (entry.is_object())
                list.push_back(entry);
        groups[key] = std::move(list);
    }
    return groups;
}

// Ids go out as JSON strings even when they came in as numbers: [12, "13"] becomes ["12", "13"].
Json textList(const QList<Json>& ids)
{
    Json list = Json::array();
    for (const Json& id : ids)
        list.push_back(json::str(idText(id)));
    return list;
}

// The frame and the request are held by value so that they last through the wait. The body is
// returned undecoded.
QCoro::Task<DownloadedAttachment> mailDownload(BackendFrame frame, HttpRequest request, QString path)
{
    const HttpResponse response = co_await frame.client().load(std::move(request));
    if (!response.isSuccess())
        (void)MailService::_decode(response, path); // throws by the area's rules
    const QByteArray type = response.headers.value("content-type");
    co_return DownloadedAttachment{response.body, type.isEmpty() ? QStringLiteral("application/octet-stream") : QString::fromUtf8(type)};
}

// Replaces the area's whole header list, so the JSON "Content-Type" goes as well as the JSON
// "Accept".
HttpRequest downloadRequest(const BackendFrame& frame, const ApiPath& path, const ApiQuery& query = {})
{
    HttpRequest request = frame.request("GET", path, query);
    request.headers = {{"Accept", "*/*"}};
    return request;
}

// The draft as form fields, in its order: a list as key[0], key[1]...,
// booleans as "1"/"0", null as no field.
void addDraftFields(MultipartBody& form, const Json& draft)
{
    // For example {"to": ["a", "b"], "html": true, "cc": null} gives to[0]=a, to[1]=b and html=1.
    // An empty list adds no field, so in a form it looks the same as a missing key.
    for (const auto& [key, value] : draft.items()) {
        const QString name = json::qstr(key);
        if (value.is_null())
            continue;
        if (value.is_array()) {
            for (std::size_t i = 0; i < value.size(); ++i)
                form.addField(QStringLiteral("%1[%2]").arg(name).arg(i), json::textOf(value[i]));
        } else if (value.is_boolean()) {
            form.addField(name, value.get<bool>() ? QStringLiteral("1") : QStringLiteral("0"));
        } else {
            form.addField(name, json::textOf(value));
        }
    }
}

// The "app" value matches the one linkedEmails() filters on; the record's id goes as text.
Json linkTarget(const QString& recordType, const Json& recordId)
{
    Json target = Json::object();
    target["app"] = "gestion";
    target["type"] = json::str(recordType);
    target["id"] = json::str(idText(recordId));
    return target;
}

} // namespace

MailService::MailService(AuthenticatedHttpClient client) : _backend(std::move(client), mailArea()) {}

QString MailService::_base() { return BackendFrame::baseOf(AppConfig::kDevisApiBaseUrl) + QStringLiteral("/mail"); }

Json MailService::_decode(const HttpResponse& response, const QString& path)
{
    const backend::Rules& rules = mailArea().answers;
    // Only the connection test's path ends this way among the fixed paths here, for example
    // /mail/settings/mailboxes/7/test. The status is checked too, so another failure of a test,
    // such as a 500, keeps the area's ordinary exception.
    if (response.status == 422 && path.endsWith(QStringLiteral("/test"))) {
        try {
            backend::failIfError(response, rules);
        } catch (const Exception& failure) {
            // Only the message is carried over; the new type is what lets test() tell a refused
            // connection from other failures.
            throw MailTestFailed(failure.message());
        }
    }
    return backend::decode(response, rules);
}

QCoro::Task<QList<Json>> MailService::mailboxes() const
{
    co_return mailList(co_await mailGet(_backend, mailPath("mailboxes")));
}

QCoro::Task<QList<Json>> MailService::folders(Json mailbox) const
{
    co_return mailList(co_await mailGet(_backend, mailboxPath(mailbox, "folders")));
}

// Returns the whole answer, not just "data", because the caller needs "meta" for paging.
QCoro::Task<Json> MailService::messages(Json mailbox, Json folder, int page, QString search, bool unreadOnly) const
{
    ApiQuery query;
    query.add(QStringLiteral("folder"), idText(folder))
        .addTrimmed(QStringLiteral("q"), search)
        .addFlag(QStringLiteral("unseen"), unreadOnly)
        .add(QStringLiteral("threads"), QStringLiteral("1"))
        .add(QStringLiteral("per_page"), kPerPage)
        .add(QStringLiteral("page"), page);
    Json answer = co_await mailGet(_backend, mailboxPath(mailbox, "messages"), query);
    // The backend's own "last_page" is not to be trusted: rebuilt from the total.
    Json meta = json::objectAt(answer, "meta");
    // A missing total counts as 0 and so leads to a single page.
    const qint64 total = json::intOf(json::at(meta, "total")).value_or(0);
    // Rounds up: 50 threads give 74 / 25 = 2 pages, 51 give 75 / 25 = 3. Zero threads still give
    // page 1. The divisor must stay the "per_page" sent above, or the page count would be wrong.
    meta["last_page"] = total > 0 ? (total + kPerPage - 1) / kPerPage : 1;
    answer["meta"] = std::move(meta);
    co_return answer;
}

// The folder goes along with the uid, here as in the other calls on a single message of a mailbox.
QCoro::Task<Json> MailService::message(Json mailbox, Json uid, Json folder) const
{
    const ApiPath path = mailboxPath(mailbox, "messages").id(idText(uid));
    co_return mailObject(co_await mailGet(_backend, path,
                                          ApiQuery().add(QStringLiteral("folder"), idText(folder)).add(QStringLiteral("html"), QStringLiteral("1"))));
}

QCoro::Task<QList<Json>> MailService::conversation(Json mailbox, Json uid, Json folder) const
{
    const ApiPath path = mailboxPath(mailbox, "messages").id(idText(uid)).add(QStringLiteral("conversation"));
    co_return mailList(co_await mailGet(_backend, path, ApiQuery().add(QStringLiteral("folder"), idText(folder))));
}

// The attachment is addressed by its index within the message, unlike linkedAttachment(), which
// uses an id.
QCoro::Task<DownloadedAttachment> MailService::attachment(Json mailbox, Json uid, int index, Json folder, bool inlined) const
{
    const ApiPath path = mailboxPath(mailbox, "messages").id(idText(uid)).add(QStringLiteral("attachments")).id(index);
    ApiQuery query;
    query.add(QStringLiteral("folder"), idText(folder)).addFlag(QStringLiteral("inline"), inlined);
    return mailDownload(_backend, downloadRequest(_backend, path, query), path.text());
}

QCoro::Task<Json> MailService::setFlags(const WriteHandle& write, Json mailbox, QList<Json> uids, Json folder, std::optional<bool> seen,
                                        std::optional<bool> flagged) const
{
    Json body = Json::object();
    body["folder"] = json::str(idText(folder));
    body["uids"] = textList(uids);
    // An unset flag is left out of the body, while false is sent as false: seen = false asks for
    // unread, and no value says nothing about it.
    if (seen)
        body["seen"] = *seen;
    if (flagged)
        body["flagged"] = *flagged;
    return mailSend(_backend, write, "POST", mailboxPath(mailbox, "messages/flags"), std::move(body));
}

QCoro::Task<Json> MailService::move(const WriteHandle& write, Json mailbox, QList<Json> uids, Json folder, Json target) const
{
    Json body = Json::object();
    body["folder"] = json::str(idText(folder));
    body["uids"] = textList(uids);
    body["target"] = json::str(idText(target));
    return mailSend(_backend, write, "POST", mailboxPath(mailbox, "messages/move"), std::move(body));
}

// The handle is by value because this is a coroutine: its own copy lasts through the wait. Methods
// that merely return mailSend's task take a reference.
QCoro::Task<Json> MailService::preview(WriteHandle write, Json mailbox, Json draft) const
{
    co_return mailObject(co_await mailSend(_backend, write, "POST", mailboxPath(mailbox, "send/preview"), std::move(draft)));
}

QCoro::Task<Json> MailService::send(const WriteHandle& write, Json mailbox, Json draft, QList<OutgoingAttachment> attachments) const
{
    const ApiPath path = mailboxPath(mailbox, "send");
    // JSON keeps the draft's types and nulls; the form below turns values into text and drops
    // nulls.
    if (attachments.isEmpty())
        return mailSend(_backend, write, "POST", path, std::move(draft));
    MultipartBody form;
    addDraftFields(form, draft);
    // Files share one field name and keep the order of the list, after the draft's fields.
    for (const OutgoingAttachment& file : attachments)
        form.addFile(QStringLiteral("attachments[]"), file.name, "application/octet-stream", file.bytes);
    // The area's "Accept"; the form's own type in place of JSON.
    return mailDecoded(_backend.client().send(write, _backend.multipart(path, form)), path.text());
}

QCoro::Task<QList<Json>> MailService::linkedEmails(QString type, Json id) const
{
    ApiQuery query;
    query.add(QStringLiteral("app"), QStringLiteral("gestion")).add(QStringLiteral("type"), type).add(QStringLiteral("id"), idText(id));
    co_return mailList(co_await mailGet(_backend, mailPath("linked-emails"), query));
}

QCoro::Task<Json> MailService::linkEmails(WriteHandle write, Json mailbox, Json folder, Json uid, Json targets) const
{
    Json body = Json::object();
    body["mailbox"] = json::str(idText(mailbox));
    body["folder"] = json::str(idText(folder));
    body["uid"] = json::str(idText(uid));
    body["targets"] = std::move(targets);
    co_return mailObject(co_await mailSend(_backend, write, "POST", mailPath("linked-emails"), std::move(body)));
}

// Names the e-mail by its message id where linkEmails() uses the uid; the rest of the body is the
// same.
QCoro::Task<Json> MailService::linkEmailByMessage(WriteHandle write, Json mailbox, Json folder, QString messageId, Json targets) const
{
    Json body = Json::object();
    body["mailbox"] = json::str(idText(mailbox));
    body["folder"] = json::str(idText(folder));
    body["message_id"] = json::str(messageId);
    body["targets"] = std::move(targets);
    co_return mailObject(co_await mailSend(_backend, write, "POST", mailPath("linked-emails/by-message"), std::move(body)));
}

QCoro::Task<QList<Json>> MailService::linkedLookup(Json mailbox, Json folder, Json uid, QString messageId) const
{
    ApiQuery query;
    query.add(QStringLiteral("mailbox"), idText(mailbox))
        .add(QStringLiteral("folder"), idText(folder))
        .add(QStringLiteral("uid"), idText(uid))
        .addTrimmed(QStringLiteral("message_id"), messageId);
    co_return mailList(co_await mailGet(_backend, mailPath("linked-emails/lookup"), query));
}

QCoro::Task<Json> MailService::linkedSuggestions(Json mailbox, Json folder, Json uid) const
{
    ApiQuery query;
    query.add(QStringLiteral("mailbox"), idText(mailbox)).add(QStringLiteral("folder"), idText(folder)).add(QStringLiteral("uid"), idText(uid));
    co_return mailGroups(co_await mailGet(_backend, mailPath("linked-suggestions"), query), kSuggestionGroups);
}

QCoro::Task<Json> MailService::linkedTargets(QString search) const
{
    co_return mailGroups(co_await mailGet(_backend, mailPath("linked-targets"), ApiQuery().add(QStringLiteral("q"), search.trimmed())),
                         kTargetGroups);
}

QCoro::Task<std::optional<Json>> MailService::linkedRecipient(QString type, Json id) const
{
    const Json answer = co_await mailGet(_backend, mailPath("linked-recipient"),
                                         ApiQuery().add(QStringLiteral("type"), type).add(QStringLiteral("id"), idText(id)));
    // Checked before mailObject, which would turn null into {} and make "no recipient" look like
    // an empty one. A "data" of another kind still fails there.
    if (json::at(answer, "data").is_null())
        co_return std::nullopt;
    co_return mailObject(answer);
}

QCoro::Task<Json> MailService::linkedEmail(Json id) const
{
    co_return mailObject(co_await mailGet(_backend, mailPath("linked-emails").id(idText(id))));
}

QCoro::Task<DownloadedAttachment> MailService::linkedAttachment(Json id, Json attachment) const
{
    const ApiPath path = mailPath("linked-emails").id(idText(id)).add(QStringLiteral("attachments")).id(idText(attachment));
    return mailDownload(_backend, downloadRequest(_backend, path), path.text());
}

// Both ids are Json, so swapping them compiles: the attachment comes first in the parameters but
// second in the path.
QCoro::Task<Json> MailService::copyLinkedAttachment(const WriteHandle& write, Json attachment, Json linkedEmail, Json recordId, QString recordType) const
{
    const ApiPath path =
        mailPath("linked-emails").id(idText(linkedEmail)).add(QStringLiteral("attachments")).id(idText(attachment)).add(QStringLiteral("copy"));
    Json body = Json::object();
    body["target"] = linkTarget(recordType, recordId);
    return mailSend(_backend, write, "POST", path, std::move(body));
}

// The target here is the id of the link, one path segment, not the object that linkTarget builds.
QCoro::Task<Json> MailService::unlinkEmail(const WriteHandle& write, Json id, Json target) const
{
    return mailSend(_backend, write, "DELETE", mailPath("linked-emails").id(idText(id)).add(QStringLiteral("targets")).id(idText(target)));
}

QCoro::Task<QList<Json>> MailService::settings() const
{
    co_return mailList(co_await mailGet(_backend, mailPath("settings/mailboxes")));
}

QCoro::Task<Json> MailService::mailbox(Json id) const
{
    co_return mailObject(co_await mailGet(_backend, mailPath("settings/mailboxes").id(idText(id))));
}

// The presence of id alone chooses the call: 7 gives PUT .../settings/mailboxes/7, none gives POST
// .../settings/mailboxes. An id holding JSON null still counts as present.
QCoro::Task<Json> MailService::save(WriteHandle write, std::optional<Json> id, Json body) const
{
    ApiPath path = mailPath("settings/mailboxes");
    if (id)
        path.id(idText(*id));
    co_return mailObject(co_await mailSend(_backend, write, id ? "PUT" : "POST", path, std::move(body)));
}

QCoro::Task<Json> MailService::delete_(const WriteHandle& write, Json id) const
{
    return mailSend(_backend, write, "DELETE", mailPath("settings/mailboxes").id(idText(id)));
}

QCoro::Task<Json> MailService::test(WriteHandle write, Json id) const
{
    // This copy lives in the coroutine, so the frame lasts until the answer is in.
    const BackendFrame backend = _backend;
    try {
        // The co_await must stay inside the try: returning the task instead would let
        // MailTestFailed escape the handler. Other exceptions pass through to the caller.
        co_return co_await mailSend(backend, write, "POST", mailPath("settings/mailboxes").id(idText(id)).add(QStringLiteral("test")));
    } catch (const MailTestFailed& failure) {
        Json answer = Json::object();
        answer["ok"] = false;
        answer["message"] = json::str(failure.message());
        co_return answer;
    }
}

QCoro::Task<QList<Json>> MailService::collaborators(QString search) const
{
    co_return mailList(co_await mailGet(_backend, mailPath("settings/collaborators"), ApiQuery().add(QStringLiteral("q"), search.trimmed())));
}
