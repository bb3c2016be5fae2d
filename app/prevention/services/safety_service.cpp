/*
 * Turns each safety operation into one HTTP request and hands its answer back as JSON. Reads go
 * through _get and writes through _call with the caller's WriteHandle, while saveResource and
 * createIncident build their own request because their bodies need it. These ways end in _decode,
 * which applies the answer rules of safetyArea, and often in _data, which takes out the "data"
 * object. The frame made with the client is the one member, so calls need no order among
 * themselves. The free functions before the class carry a shared service and a starting record
 * from page to page.
 */
#include "prevention/services/safety_service.h"

#include "core/http/plain_error_message.h"
#include "core/utils/exceptions.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <charconv>

namespace {

// 403 speaks of the refusal alone, whatever the body says.
std::optional<QString> safetyForbidden(const backend::Answer& answer)
{
    // No text for another status leaves it to the message rules listed after this one in
    // safetyArea; a 403 gets the fixed sentence, so its body is not shown.
    if (answer.status != 403)
        return std::nullopt;
    return QStringLiteral("Accès refusé par Gestion.");
}

const BackendArea& safetyArea()
{
    // Built once, on first use, then shared by the frame and by _decode, so that both follow the
    // same rules. The status text stands last among the messages: it needs nothing from the body.
    static const BackendArea area{
        .base = &AppConfig::kDevisApiBaseUrl,
        .answers = {.noBody = backend::NoBody::Empty,
                    .notJson = backend::NotJson::PlainMessage,
                    .othersAsData = true,
                    .messages = {&safetyForbidden, backend::firstFieldError(), backend::messageMember(),
                                 backend::statusText(QStringLiteral("Gestion API %1."))}},
        // Every verb, GET and DELETE included, carries both.
        .headers = {{"Accept", "application/json"}, {"Content-Type", "application/json; charset=utf-8"}},
    };
    return area;
}

// The one place that sets the prefix: "analyses" becomes "/safety/analyses". Ids that come from
// callers are joined with id() on the result, not pasted into the text.
ApiPath safetyPath(const QString& path) { return ApiPath(QStringLiteral("/safety/") + path); }

} // namespace

PageArgs safetyPageArgs(std::shared_ptr<SafetyService> service, const Json& record)
{
    PageArgs args;
    args.insert(SafetyArg::service, QVariant::fromValue(std::move(service)));
    // A null record is left out, so safetyRecordOf finds no text and gives null back.
    if (!record.is_null())
        args.insert(SafetyArg::record, QString::fromUtf8(json::dump(record)));
    return args;
}

std::shared_ptr<SafetyService> safetyServiceOf(const PageArgs& args)
{
    // A key that is absent or holds another type reads as a null pointer from QVariant; the page
    // then gets a service with a default client.
    auto given = args.value(SafetyArg::service).value<std::shared_ptr<SafetyService>>();
    return given ? given : std::make_shared<SafetyService>();
}

Json safetyRecordOf(const PageArgs& args)
{
    const QString text = args.value(SafetyArg::record).toString();
    // No text means no record. Text that does not parse ends the same way, so a page opened with
    // either starts from null instead of failing.
    if (text.isEmpty())
        return Json();
    try {
        return json::parse(text.toUtf8());
    } catch (const std::exception&) {
        return Json();
    }
}

SafetyService::SafetyService(AuthenticatedHttpClient client) : _frame(std::move(client), safetyArea()) {}

Json SafetyService::_decode(const HttpResponse& response, bool strict)
{
    // Strict refuses a 2xx whose body has content that is not JSON: a 200 with an HTML page throws
    // here, while a 204 with no body passes. Other statuses go on to backend::decode, which works
    // by the area's rules.
    const bool success = response.status >= 200 && response.status < 300;
    if (strict && success && !response.body.isEmpty() && !json::tryParse(response.body))
        throw Exception(plainErrorMessage(response.status, response.body));
    return backend::decode(response, safetyArea().answers);
}

Json SafetyService::_data(const Json& decoded)
{
    // {"data": {"id": 5}} gives {"id": 5}, but {"data": [1, 2]} gives the whole object back, since
    // a list is not unwrapped. Callers that need the list, or the keys beside "data", must start
    // from the decoded answer.
    const Json& data = json::at(decoded, "data");
    return data.is_object() ? data : decoded;
}

QString SafetyService::coordinateText(double value)
{
    // Without a precision, std::to_chars writes the shortest digits that read back as the same
    // double, with a point whatever the locale. That takes at most 24 characters, so 64 are enough
    // and the error code need not be looked at.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    // 50 comes out as "50" and gets ".0"; 48.85 has its point already; 0.00001 comes out as
    // "1e-05", where a suffix would spoil the number.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1String("inf")) &&
        !text.contains(QLatin1String("nan")))
        text += QStringLiteral(".0");
    return text;
}

QCoro::Task<Json> SafetyService::_get(ApiPath path, ApiQuery query) const
{
    // Copied into the coroutine before it waits: nothing after this line reads a member, so the
    // answer may arrive when the service is already gone. _call, saveResource and createIncident
    // do the same.
    const BackendFrame frame = _frame;
    const HttpResponse response = co_await frame.loadAnswer(frame.request("GET", path, query));
    co_return _decode(response, true);
}

// The shared way for writes with a JSON body or with none. With strict false, a 2xx that is not
// JSON is left to backend::decode instead of being refused first; the methods that drop the answer
// pass it so.
QCoro::Task<Json> SafetyService::_call(WriteHandle write, QByteArray method, ApiPath path, ApiQuery query,
                                       std::optional<Json> body, bool strict) const
{
    const BackendFrame frame = _frame;
    const HttpResponse response = co_await frame.answer(write, frame.request(method, path, query, std::move(body)));
    co_return _decode(response, strict);
}

QCoro::Task<PagedResult> SafetyService::_page(QString path, int page, QString search, QString filterKey,
                                              QString filter) const
{
    // Analyses, LMRAs and incidents differ in their path and in the name of their filter, so both
    // come in as arguments. PagedResult gets the whole decoded answer, not the part _data would
    // take out.
    ApiQuery query;
    query.add(QStringLiteral("page"), qint64(page));
    query.addTrimmed(QStringLiteral("q"), search);
    query.addNonEmpty(filterKey, filter);
    const Json decoded = co_await _get(safetyPath(path), query);
    co_return PagedResult::fromResponse(decoded);
}

QCoro::Task<Json> SafetyService::dashboard() const { co_return _data(co_await _get(safetyPath("dashboard"))); }
QCoro::Task<Json> SafetyService::statistics() const { co_return _data(co_await _get(safetyPath("statistics"))); }
QCoro::Task<Json> SafetyService::lists() const { co_return _data(co_await _get(safetyPath("lists"))); }
QCoro::Task<Json> SafetyService::resources() const { co_return _data(co_await _get(safetyPath("resources"))); }

QCoro::Task<PagedResult> SafetyService::analyses(int page, QString search, QString validity) const
{
    // Not a coroutine itself: it hands on the task of _page, whose own parameters hold the texts
    // while the request runs.
    return _page(QStringLiteral("analyses"), page, std::move(search), QStringLiteral("validity"), std::move(validity));
}

QCoro::Task<PagedResult> SafetyService::lmras(int page, QString search, QString validity) const
{
    return _page(QStringLiteral("lmra"), page, std::move(search), QStringLiteral("validity"), std::move(validity));
}

// The filter comes before the search here, the other way round from analyses and lmras. Both are
// QString, so swapped arguments would still compile.
QCoro::Task<PagedResult> SafetyService::incidents(int page, QString decision, QString search) const
{
    return _page(QStringLiteral("incidents"), page, std::move(search), QStringLiteral("decision"), std::move(decision));
}

QCoro::Task<Json> SafetyService::analysis(QString id) const
{
    co_return _data(co_await _get(safetyPath("analyses").id(id)));
}

QCoro::Task<Json> SafetyService::lmra(QString id) const { co_return _data(co_await _get(safetyPath("lmra").id(id))); }

QCoro::Task<Json> SafetyService::incident(QString id) const
{
    co_return _data(co_await _get(safetyPath("incidents").id(id)));
}

QCoro::Task<void> SafetyService::reminderAction(WriteHandle write, QString reminderId, QString action, int durationSeconds) const
{
    Json body = Json::object();
    body["action"] = action.toStdString();
    body["duration_seconds"] = durationSeconds;
    // Waited for although nothing is returned: a refusal still reaches the caller as an exception.
    co_await _call(write, "POST", safetyPath("reminders").id(reminderId).add(QStringLiteral("action")), {}, body, false);
}

QCoro::Task<std::optional<Json>> SafetyService::geocode(double latitude, double longitude) const
{
    ApiQuery query;
    query.add(QStringLiteral("latitude"), coordinateText(latitude));
    query.add(QStringLiteral("longitude"), coordinateText(longitude));
    Json address;
    try {
        address = _data(co_await _get(safetyPath("geocode"), query));
    } catch (...) {
        // The address is typed by hand: the position alone is kept.
        co_return std::nullopt;
    }
    // An answer that is JSON but no object, such as a bare list, has no address keys to read and
    // counts as no address.
    if (!address.is_object())
        co_return std::nullopt;
    co_return address;
}

QCoro::Task<Json> SafetyService::saveCategory(WriteHandle write, Json payload, std::optional<QString> id) const
{
    ApiPath path = safetyPath("resource-categories");
    // The id picks both path and verb: none posts to the collection, while "7" is added to the
    // path and sent as a PUT. path.id() changes path in place, which is why its result is not
    // used.
    if (id)
        path.id(*id);
    co_return _data(co_await _call(write, id ? "PUT" : "POST", path, {}, std::move(payload)));
}

QCoro::Task<void> SafetyService::deleteCategory(WriteHandle write, QString id) const
{
    co_await _call(write, "DELETE", safetyPath("resource-categories").id(id), {}, std::nullopt, false);
}

QCoro::Task<void> SafetyService::importResource(WriteHandle write, QString id) const
{
    co_await _call(write, "POST", safetyPath("resource-items").id(id).add(QStringLiteral("import")), {}, std::nullopt, false);
}

QCoro::Task<Json> SafetyService::saveResource(WriteHandle write, QList<QPair<QString, QString>> fields, QList<QPair<QString, File>> files,
                                              std::optional<QString> id) const
{
    ApiPath path = safetyPath("resource-items");
    // A new item and an existing one are sent as the same kind of form: the id changes the path
    // alone, and no verb is passed to the frame.
    if (id)
        path.id(*id);
    MultipartBody form;
    for (const auto& [name, value] : fields)
        form.addField(name, value);
    // The language sits in the part's name, "files[fr]" for "fr", so two files under one language
    // would carry the same name.
    for (const auto& [language, file] : files)
        form.addFile(QStringLiteral("files[") + language + QLatin1Char(']'), file.name, {}, file.bytes);
    const BackendFrame frame = _frame;
    HttpRequest request = frame.multipart(path, form);
    // The form's own type only; no JSON Content-Type beside it.
    const HttpResponse response = co_await frame.answer(write, std::move(request));
    co_return _data(_decode(response, true));
}

QCoro::Task<void> SafetyService::deleteResource(WriteHandle write, QString id) const
{
    co_await _call(write, "DELETE", safetyPath("resource-items").id(id), {}, std::nullopt, false);
}

// ---- the guided flows (analysis, LMRA, field risk, incident)

QCoro::Task<Json> SafetyService::saveAnalysis(WriteHandle write, Json body, std::optional<QString> id) const
{
    ApiPath path = safetyPath("analyses");
    if (id)
        path.id(*id);
    co_return _data(co_await _call(write, id ? "PUT" : "POST", path, {}, std::move(body)));
}

QCoro::Task<QList<Json>> SafetyService::nearby(double latitude, double longitude) const
{
    ApiQuery query;
    query.add(QStringLiteral("latitude"), coordinateText(latitude));
    query.add(QStringLiteral("longitude"), coordinateText(longitude));
    const Json decoded = co_await _get(safetyPath("analyses/nearby"), query);
    // The records sit in a list here, which _data would not unwrap, so "data" is read straight
    // from the answer.
    co_return json::objectsAt(decoded, "data");
}

QCoro::Task<Json> SafetyService::createLmra(WriteHandle write, Json body) const
{
    co_return _data(co_await _call(write, "POST", safetyPath("lmra"), {}, std::move(body)));
}

QCoro::Task<Json> SafetyService::reportRisk(WriteHandle write, Json body) const
{
    co_return _data(co_await _call(write, "POST", safetyPath("lmra/risks"), {}, std::move(body)));
}

Json SafetyService::incidentBody(Json body, const QList<SafetyPhoto>& photos)
{
    // Without photos the body stays as the caller made it; with photos a "photos_base64" already
    // in it is replaced, not added to. No member is touched, which lets createIncident run this on
    // a worker.
    if (!photos.isEmpty()) {
        Json forms = Json::array();
        for (const SafetyPhoto& photo : photos)
            forms.push_back(photo.toJson());
        body["photos_base64"] = std::move(forms);
    }
    return body;
}

QCoro::Task<Json> SafetyService::createIncident(WriteHandle write, Json body, QList<SafetyPhoto> photos) const
{
    const BackendFrame frame = _frame;
    // The request is built around an empty object; the real text takes its place below, before
    // anything is sent.
    HttpRequest request = frame.request("POST", safetyPath("incidents"), {}, Json::object());
    // Every photo goes in base64 into the text: written on a worker, so the
    // press shows at once and the screen goes on drawing.
    QFuture<QByteArray> writing = QtConcurrent::run([body = std::move(body), photos = std::move(photos)]() {
        return json::dump(incidentBody(body, photos));
    });
    // Base64 makes 4 characters of 3 bytes, so 3 MB of photos become about 4 MB of text. Sending
    // waits until that text is whole.
    request.body = co_await writing;
    const HttpResponse response = co_await frame.answer(write, std::move(request));
    co_return _data(_decode(response, true));
}

// ---- the detail pages and the incident actions

QCoro::Task<void> SafetyService::deleteAnalysis(WriteHandle write, QString id) const
{
    co_await _call(write, "DELETE", safetyPath("analyses").id(id), {}, std::nullopt, false);
}

QCoro::Task<void> SafetyService::deleteLmra(WriteHandle write, QString id) const
{
    co_await _call(write, "DELETE", safetyPath("lmra").id(id), {}, std::nullopt, false);
}

QCoro::Task<void> SafetyService::deleteIncident(WriteHandle write, QString id) const
{
    co_await _call(write, "DELETE", safetyPath("incidents").id(id), {}, std::nullopt, false);
}

QCoro::Task<Json> SafetyService::confirmIncident(WriteHandle write, QString id, std::optional<double> latitude, std::optional<double> longitude) const
{
    Json body = Json::object();
    body["report_confirmed"] = true;
    // A coordinate is tested for being there, not for its value: 0.0 is a real position and is
    // sent. One may go without the other.
    if (latitude)
        body["confirmation_latitude"] = *latitude;
    if (longitude)
        body["confirmation_longitude"] = *longitude;
    co_return _data(co_await _call(write, "POST", safetyPath("incidents").id(id).add(QStringLiteral("confirm")), {}, std::move(body)));
}

QCoro::Task<Json> SafetyService::decideIncident(WriteHandle write, QString id, QString comment, QString decision, std::optional<double> latitude,
                                                std::optional<double> longitude) const
{
    Json body = Json::object();
    // The keys are easy to mix up: the choice travels as "responsible_decision", the free comment
    // as "decision".
    body["responsible_decision"] = decision.toStdString();
    if (!comment.trimmed().isEmpty())
        body["decision"] = comment.toStdString();
    if (latitude)
        body["decision_latitude"] = *latitude;
    if (longitude)
        body["decision_longitude"] = *longitude;
    co_return _data(co_await _call(write, "POST", safetyPath("incidents").id(id).add(QStringLiteral("decide")), {}, std::move(body)));
}

QCoro::Task<Json> SafetyService::addIncidentPhotos(WriteHandle write, QString id, QList<Json> photos) const
{
    Json list = Json::array();
    // The list belongs to this coroutine, so its elements can be moved out. An empty one still
    // sends an empty array, where createIncident leaves the key out.
    for (Json& photo : photos)
        list.push_back(std::move(photo));
    Json body = Json::object();
    body["photos_base64"] = std::move(list);
    co_return _data(co_await _call(write, "POST", safetyPath("incidents").id(id).add(QStringLiteral("photos")), {}, std::move(body)));
}

QCoro::Task<Json> SafetyService::deleteIncidentPhoto(WriteHandle write, QString id, QString photoId) const
{
    // The path runs incidents, id, photos, photoId. Unlike the other deletions, this one returns
    // the answer's data.
    co_return _data(
        co_await _call(write, "DELETE", safetyPath("incidents").id(id).add(QStringLiteral("photos")).id(photoId), {}, std::nullopt, false));
}

// ---- the prevention settings, reference lists, incident types, contacts

namespace {

Json safetyIdList(const QStringList& ids)
{
    // The order is what these requests are about: ids go out as strings in the order given,
    // repeats included.
    Json list = Json::array();
    for (const QString& id : ids)
        list.push_back(id.toStdString());
    return list;
}

} // namespace

// _data would return the inner object and lose "meta", so the decoded answer is not passed through
// it.
QCoro::Task<Json> SafetyService::settings() const { co_return co_await _get(safetyPath("settings")); }

QCoro::Task<Json> SafetyService::saveSettings(WriteHandle write, Json changes) const
{
    co_return _data(co_await _call(write, "PUT", safetyPath("settings"), {}, std::move(changes), false));
}

QCoro::Task<void> SafetyService::reorderReferences(WriteHandle write, QString kind, QStringList ids) const
{
    Json body = Json::object();
    body["kind"] = kind.toStdString();
    // The path is the same whatever the list, so "kind" has to say which one the ids belong to.
    body["ids"] = safetyIdList(ids);
    co_await _call(write, "POST", safetyPath("references/order"), {}, body, false);
}

QCoro::Task<void> SafetyService::saveReference(WriteHandle write, std::optional<QString> id, QString kind, Json values) const
{
    // An edit sends values as they stand; kind plays no part in it.
    if (id) {
        co_await _call(write, "PUT", safetyPath("references").id(*id), {}, std::move(values), false);
        co_return;
    }
    Json body = Json::object();
    body["kind"] = kind.toStdString();
    // The argument wins over a "kind" inside values: kind "a" with {"kind": "b", "label": "x"}
    // sends kind "a" and label "x". Values that are not an object add nothing, and kind goes
    // alone.
    if (values.is_object())
        for (auto it = values.begin(); it != values.end(); ++it)
            if (it.key() != "kind")
                body[it.key()] = it.value();
    co_await _call(write, "POST", safetyPath("references"), {}, body, false);
}

QCoro::Task<void> SafetyService::deleteReference(WriteHandle write, QString id) const
{
    co_await _call(write, "DELETE", safetyPath("references").id(id), {}, std::nullopt, false);
}

QCoro::Task<void> SafetyService::reorderIncidentTypes(WriteHandle write, QStringList ids) const
{
    Json body = Json::object();
    // Incident types form a single list, so unlike the references no "kind" goes along.
    body["ids"] = safetyIdList(ids);
    co_await _call(write, "POST", safetyPath("incident-types/order"), {}, body, false);
}

QCoro::Task<void> SafetyService::saveIncidentType(WriteHandle write, std::optional<QString> id, Json values) const
{
    ApiPath path = safetyPath("incident-types");
    if (id)
        path.id(*id);
    // The id picks the verb as in saveCategory, but the answer is dropped: a caller that wants the
    // stored entry has to read it again.
    co_await _call(write, id ? "PUT" : "POST", path, {}, std::move(values), false);
}

QCoro::Task<void> SafetyService::deleteIncidentType(WriteHandle write, QString id) const
{
    co_await _call(write, "DELETE", safetyPath("incident-types").id(id), {}, std::nullopt, false);
}

QCoro::Task<void> SafetyService::testEmail(WriteHandle write, QString address) const
{
    Json body = Json::object();
    body["email"] = address.toStdString();
    co_await _call(write, "POST", safetyPath("settings/test-email"), {}, body, false);
}

// ---- the methodology reminders and the library's settings

QCoro::Task<Json> SafetyService::remindersSettings() const { co_return co_await _get(safetyPath("settings")); }

QCoro::Task<void> SafetyService::reorderReminders(WriteHandle write, QStringList ids) const
{
    Json list = Json::array();
    for (const QString& id : ids)
        list.push_back(id.toStdString());
    Json body = Json::object();
    body["ids"] = std::move(list);
    co_await _call(write, "POST", safetyPath("reminders").add(QStringLiteral("order")), {}, std::move(body), false);
}

QCoro::Task<Json> SafetyService::saveReminder(WriteHandle write, Json values, std::optional<QString> id) const
{
    ApiPath path = safetyPath("reminders");
    if (id)
        path.id(*id);
    // A POST with or without an id, where saveCategory and saveIncidentType switch to PUT. If the
    // answer holds no "data" object, the caller gets the whole answer.
    co_return _data(co_await _call(write, "POST", path, {}, std::move(values), false));
}

QCoro::Task<void> SafetyService::deleteReminder(WriteHandle write, QString id) const
{
    co_await _call(write, "DELETE", safetyPath("reminders").id(id), {}, std::nullopt, false);
}
