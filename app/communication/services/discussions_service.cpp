/*
 * Reads and changes discussion threads under "/discussions" of the management backend. Queries
 * start from formQuery(); writes carry a JSON object, or a multipart form when a message has
 * files, and BackendFrame sends them and decodes the answers by the rules of discussionsArea().
 * Two reads depart from that: findDiscussion() looks at the status before decoding, and pdf()
 * gives the raw bytes. Apart from the requests, changes() gives one counter shared by the whole
 * process; no request method here raises it, so a successful write does not announce itself.
 */
#include "communication/services/discussions_service.h"

#include "communication/services/communication_rules.h"

namespace {

const BackendArea& discussionsArea()
{
    // Built once and shared by the constructor and _decode(). It differs from the messaging
    // engine's area in the text for a 403 and in the form encoding of queries.
    static const BackendArea area{
        .base = &AppConfig::kDevisApiBaseUrl,
        .answers = {.noBody = backend::NoBody::Empty,
                    .notJson = backend::NotJson::PlainMessage,
                    .nullIsEmpty = true,
                    .notAnObject = backend::unexpectedAnswer(),
                    .shapeFailure = &backend::throwAs<Exception>,
                    .messages = communication::failureMessages(QStringLiteral("Accès refusé : permission Discussions manquante."))},
        .headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}},
        .query = QueryForm::Form,
    };
    return area;
}

ApiPath discussionsPath() { return ApiPath(QStringLiteral("/discussions")); }
// The address of one thread; the operations on a thread append their own word to it.
ApiPath discussionPath(const QString& id) { return discussionsPath().id(id); }

// Form encoding all through: a key with an empty value goes alone.
ApiQuery formQuery()
{
    // A query made without this function would lack the setting for empty keys, so new requests
    // should start from it too.
    ApiQuery query;
    query.writeEmptyKeysAlone();
    return query;
}

// For writes whose address already says everything, such as marking a thread as read or deleting
// it.
Json emptyBody() { return Json::object(); }

// Frame and request are taken by value so that they live in the coroutine during the wait, even if
// the service is destroyed meanwhile. The body is returned without JSON decoding.
QCoro::Task<QByteArray> discussionBytes(BackendFrame frame, HttpRequest request)
{
    const HttpResponse response = co_await frame.loadAnswer(std::move(request));
    co_return response.body;
}

} // namespace

void DiscussionsChanges::raise()
{
    // The count goes up before the signal, because directly connected slots run inside the emit
    // and must find the new value.
    ++_value;
    emit changed();
}

DiscussionsService::DiscussionsService(AuthenticatedHttpClient client) : _backend(std::move(client), discussionsArea()) {}

QString DiscussionsService::_base() { return BackendFrame::baseOf(AppConfig::kDevisApiBaseUrl) + QStringLiteral("/discussions"); }

Json DiscussionsService::_decode(const HttpResponse& response) { return backend::decode(response, discussionsArea().answers); }

DiscussionsChanges& DiscussionsService::changes()
{
    // Made at the first call and deliberately never deleted, so the reference stays valid even for
    // objects destroyed during the program's exit. Every service instance shares it.
    static DiscussionsChanges* const counter = new DiscussionsChanges;
    return *counter;
}

QCoro::Task<Json> DiscussionsService::discussions(QString search, QString status, bool mine, bool unread, bool mentions, int page) const
{
    ApiQuery query = formQuery();
    query.addTrimmed(QStringLiteral("q"), search);
    // "open" and an empty status make the same request, without the parameter; any other word is
    // sent as it is.
    if (!status.isEmpty() && status != QLatin1String("open"))
        query.add(QStringLiteral("status"), status);
    query.addFlag(QStringLiteral("mine"), mine)
        .addFlag(QStringLiteral("unread"), unread)
        .addFlag(QStringLiteral("mentions"), mentions)
        .add(QStringLiteral("page"), page)
        .add(QStringLiteral("per_page"), kPerPage);
    return _backend.get(discussionsPath(), query);
}

QCoro::Task<Json> DiscussionsService::badges() const { return _backend.get(discussionsPath().add(QStringLiteral("badges")), formQuery()); }

QCoro::Task<Json> DiscussionsService::create(const WriteHandle& write, QStringList participants, std::optional<Json> subject, QString title, QString visibility) const
{
    Json body = Json::object();
    body["title"] = json::str(title);
    body["visibility"] = json::str(visibility);
    // A subject without an id, or with an empty one, is left out; otherwise the whole value is
    // sent, not just its id.
    if (subject && !json::text(*subject, "id").isEmpty())
        body["subject"] = *subject;
    // Without participants the member is absent rather than an empty list.
    if (!participants.isEmpty()) {
        Json list = Json::array();
        // Each reference becomes an object of its own: "a" and "b" give
        // [{"user_ref":"a"},{"user_ref":"b"}]. Order and duplicates are kept.
        for (const QString& reference : participants)
            list.push_back(Json{{"user_ref", json::str(reference)}});
        body["participants"] = std::move(list);
    }
    return _backend.post(write, discussionsPath(), std::move(body));
}

QCoro::Task<Json> DiscussionsService::participants(QString search) const
{
    // Trimmed by hand and added with add(), so a blank search still puts "q" into the query, where
    // formQuery() has it written as the bare key.
    return _backend.get(discussionsPath().add(QStringLiteral("participants")), formQuery().add(QStringLiteral("q"), search.trimmed()));
}

QCoro::Task<Json> DiscussionsService::subjects(QString search, QString type) const
{
    ApiQuery query = formQuery();
    query.add(QStringLiteral("type"), type).addTrimmed(QStringLiteral("q"), search);
    return _backend.get(discussionsPath().add(QStringLiteral("objets")), query);
}

QCoro::Task<Json> DiscussionsService::discussion(QString id) const
{
    ApiQuery query = formQuery();
    // Asks for the first page only; callers cannot choose another. findDiscussion() must keep the
    // same parameters to give the same view of a thread.
    query.add(QStringLiteral("page"), 1).add(QStringLiteral("per_page"), kMessagesPerPage);
    return _backend.get(discussionPath(id), query);
}

QCoro::Task<std::optional<Json>> DiscussionsService::findDiscussion(QString id) const
{
    ApiQuery query = formQuery();
    query.add(QStringLiteral("page"), 1).add(QStringLiteral("per_page"), kMessagesPerPage);
    // A copy for the coroutine, as the service may be gone when the answer comes.
    const BackendFrame frame = _backend;
    // Goes through the client directly because the status is needed before the answer rules turn a
    // failure into an exception.
    const HttpResponse response = co_await frame.client().load(frame.request("GET", discussionPath(id), query));
    // A thread that does not exist or no longer exists is a normal result here, given as no value.
    // Other statuses go on to decode(), so a 403, for instance, still fails with the area's text.
    if (response.status == 404 || response.status == 410)
        co_return std::nullopt;
    co_return frame.decode(response);
}

QCoro::Task<Json> DiscussionsService::read(const WriteHandle& write, QString id) const
{
    return _backend.post(write, discussionPath(id).add(QStringLiteral("read")), emptyBody());
}

QCoro::Task<Json> DiscussionsService::sendMessage(const WriteHandle& write, QString id, QString text, QList<DiscussionFilePart> files, bool internalNote) const
{
    const ApiPath path = discussionPath(id).add(QStringLiteral("messages"));
    // Both forms below use the trimmed text and leave "body" out when nothing remains, so a
    // message may consist of files alone. A blank text without files is still posted, as an object
    // without "body".
    const QString body = text.trimmed();
    if (files.isEmpty()) {
        Json fields = Json::object();
        if (!body.isEmpty())
            fields["body"] = json::str(body);
        // Written only when true; an ordinary message does not carry the member at all.
        if (internalNote)
            fields["internal_note"] = true;
        return _backend.post(write, path, std::move(fields));
    }
    // Form fields are text, so the note flag is the word "true" here and a JSON boolean above.
    // Files are added in list order, each under the field name its part carries.
    MultipartBody form;
    if (!body.isEmpty())
        form.addField(QStringLiteral("body"), body);
    if (internalNote)
        form.addField(QStringLiteral("internal_note"), QStringLiteral("true"));
    for (const DiscussionFilePart& file : files)
        form.addFile(file.field, file.fileName, file.contentType, file.bytes);
    // The area's "Accept"; the form's own type in place of JSON.
    return _backend.send(write, _backend.multipart(path, form));
}

QCoro::Task<Json> DiscussionsService::transition(const WriteHandle& write, QString id, QString action) const
{
    // The action is one of the thread's fixed words, not data.
    return _backend.post(write, discussionPath(id).add(action), emptyBody());
}

QCoro::Task<Json> DiscussionsService::destroy(const WriteHandle& write, QString id) const { return _backend.del(write, discussionPath(id), emptyBody()); }

QCoro::Task<QByteArray> DiscussionsService::pdf(QString id) const
{
    HttpRequest request = _backend.request("GET", discussionPath(id).add(QStringLiteral("export.pdf")));
    // Replaces the whole header list, so the area's JSON "Accept" and "Content-Type" both go. It
    // must therefore follow request(), which sets them.
    request.headers = {{"Accept", "application/pdf"}};
    return discussionBytes(_backend, std::move(request));
}

QCoro::Task<Json> DiscussionsService::journal(QString id) const
{
    return _backend.get(discussionPath(id).add(QStringLiteral("journal")), formQuery());
}

QCoro::Task<Json> DiscussionsService::externals(QString id) const
{
    return _backend.get(discussionPath(id).add(QStringLiteral("externals")), formQuery());
}

QCoro::Task<Json> DiscussionsService::inviteExternal(const WriteHandle& write, QString id, QString email, QString name) const
{
    Json body = Json::object();
    // The address is sent even when it is empty after trimming; only the name is optional, and one
    // made of spaces counts as none.
    body["email"] = json::str(email.trimmed());
    if (!name.trimmed().isEmpty())
        body["name"] = json::str(name.trimmed());
    return _backend.post(write, discussionPath(id).add(QStringLiteral("externals")), std::move(body));
}

QCoro::Task<Json> DiscussionsService::revokeExternal(const WriteHandle& write, QString id, QString externalId) const
{
    // Both ids are path segments: the thread's, then "externals", then the guest's own.
    return _backend.del(write, discussionPath(id).add(QStringLiteral("externals")).id(externalId), emptyBody());
}
