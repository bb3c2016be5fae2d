/*
 * Builds the HR backend's HTTP requests for workers, contracts, trainings, documents and devices,
 * and unwraps what comes back. The service's methods hold no co_await: they put together path,
 * query and body, then return the frame's task, sometimes wrapped in a helper coroutine. Those
 * helpers await the request and take the list or object under "data", the raw bytes, or nothing.
 * Base URL, error rules and body headers come from one shared area given to the frame at
 * construction. Writes also carry the caller's WriteHandle; a write with a picked file goes out as
 * a multipart form instead of JSON.
 */
#include "rh/services/rh_service.h"

#include <algorithm>

namespace {

// Ignores the answer and returns a fixed text, so it has to stay last in the area's message list:
// placed first, it would hide the message sent by the backend.
std::optional<QString> rhUnavailable(const backend::Answer&) { return RhService::unavailable(); }

// Built on the first call and kept for the life of the program. Being a function-local static, it
// does not depend on the order in which globals of other source files are initialized, and the
// reference it returns stays valid.
const BackendArea& rhArea()
{
    // The designated initializers must follow the declaration order of the fields, or this does
    // not compile. The base is the address of the configured URL, not a copy of its text.
    static const BackendArea area{
        .base = &AppConfig::kRhApiBaseUrl,
        .answers = {.noBody = backend::NoBody::Never,
                    .errorFrom = 400,
                    .objectsOnly = true,
                    .notAnObject = RhService::decodingError(),
                    .messages = {backend::messageMember(), rhUnavailable},
                    .failure = &backend::throwAs<ApiFailure>},
        .bodyHeaders = {{"Content-Type", "application/json"}},
    };
    return area;
}

// The task is taken by value, so the coroutine's frame owns the request until it is answered, even
// when the caller passed a temporary. An answer without a usable "data" gives an empty list, while
// a failure of the request passes through to whoever awaits this task.
QCoro::Task<QList<Json>> rhDataList(QCoro::Task<Json> request)
{
    const Json answer = co_await std::move(request);
    co_return RhService::dataList(answer);
}

// The counterpart of rhDataList for a single record: a missing "data" or one that is not an object
// becomes an empty object, so callers can look up keys without testing the type first.
QCoro::Task<Json> rhDataObject(QCoro::Task<Json> request)
{
    const Json answer = co_await std::move(request);
    co_return RhService::dataObject(answer);
}

// Works on the raw response because the status decides the result: 404 gives none, 403 goes to
// refuse, 200 gives the bytes. An empty body with a good status is an empty array, which is not
// the same as none.
QCoro::Task<std::optional<QByteArray>> rhPhotoOf(QCoro::Task<HttpResponse> request)
{
    const HttpResponse response = co_await std::move(request);
    // Has to come before the test below, which also covers 404 and would turn a worker without a
    // picture into an error.
    if (response.status == 404)
        co_return std::nullopt;
    // Uses the same answer rules as the JSON calls, so the error text is chosen in the same way.
    // Control must not come back from here: the error's body would then be returned as a picture.
    if (response.status >= 400)
        backend::refuse(response, rhArea().answers);
    co_return response.body;
}

// Drops the answer's content but still awaits it, so a failed request reaches the caller as an
// exception.
QCoro::Task<void> rhAnswerDropped(QCoro::Task<Json> request) { (void)co_await std::move(request); }

} // namespace

RhService::RhService(AuthenticatedHttpClient client) : _backend(std::move(client), rhArea()) {}

QString RhService::unavailable() { return QStringLiteral("Tiskrel RH indisponible"); }

QString RhService::decodingError() { return QStringLiteral("Réponse illisible de Tiskrel RH."); }

// Gives code that already holds a response the same decoding rules as the requests sent through
// the frame.
Json RhService::_decode(const HttpResponse& response) { return backend::decode(response, rhArea().answers); }

QList<Json> RhService::dataList(const Json& answer) { return json::objectsAt(answer, "data"); }

Json RhService::dataObject(const Json& answer) { return json::objectAt(answer, "data"); }

QCoro::Task<Json> RhService::dashboard() const { return rhDataObject(_backend.get("/dashboard")); }

QCoro::Task<QList<Json>> RhService::workers(bool synchronize) const
{
    return rhDataList(_backend.get("/workers", ApiQuery().addFlag(QStringLiteral("sync"), synchronize)));
}

// The answer is returned as the frame gives it, without taking "data" out. A caller that wants the
// record itself can pass the result to dataObject().
QCoro::Task<Json> RhService::createWorker(const WriteHandle& write, Json payload) const { return _backend.post(write, "/workers", std::move(payload)); }

QCoro::Task<Json> RhService::updateWorker(const WriteHandle& write, QString id, Json payload) const
{
    return _backend.patch(write, ApiPath("/workers").id(id), std::move(payload));
}

QCoro::Task<std::optional<QByteArray>> RhService::workerPhoto(QString id) const
{
    // The request is made by hand and loaded through the client, since rhPhotoOf needs the status
    // and the bytes, which the Json of a plain get does not offer.
    const HttpRequest request = _backend.request("GET", ApiPath("/workers").id(id).add(QStringLiteral("photo")));
    return rhPhotoOf(_backend.client().load(request));
}

QCoro::Task<Json> RhService::uploadWorkerPhoto(const WriteHandle& write, QString id, RhPickedFile file) const
{
    MultipartBody form;
    form.addUntypedFile(QStringLiteral("photo"), file.path, file.bytes);
    return _backend.send(write, _backend.multipart(ApiPath("/workers").id(id).add(QStringLiteral("photo")), form));
}

QCoro::Task<QList<Json>> RhService::companyUsers() const { return rhDataList(_backend.get("/company/users")); }

// Merges the filters into the period before building the query. With from "2024-01-01", to
// "2024-01-31" and the filters from "2024-01-15", team "4", team "5", the query is
// from=2024-01-15, to=2024-01-31, team=4, team=5. The whole answer is returned, not its "data".
QCoro::Task<Json> RhService::statistics(QString from, QString to, Filters filters) const
{
    Filters parameters{{QStringLiteral("from"), from}, {QStringLiteral("to"), to}};
    for (const auto& [key, value] : filters) {
        const auto same = std::find_if(parameters.begin(), parameters.end(), [&key](const auto& entry) { return entry.first == key; });
        // Replacement is limited to the two period keys, which keep their place at the front.
        // Another key that occurs twice is appended twice, so a filter can carry several values.
        if (same != parameters.end() && (key == u"from" || key == u"to"))
            same->second = value;
        else
            parameters.append({key, value});
    }
    ApiQuery query;
    for (const auto& [key, value] : parameters)
        query.add(key, value);
    return _backend.get("/statistics", query);
}

QCoro::Task<QList<Json>> RhService::workerDevices() const { return rhDataList(_backend.get("/worker-devices")); }

QCoro::Task<Json> RhService::revokeWorkerDevice(const WriteHandle& write, QString id) const
{
    return _backend.post(write, ApiPath("/worker-devices").id(id).add(QStringLiteral("revoke")));
}

// The text comes before the title in the parameters, the reverse of the payload. Both are QString,
// so swapped arguments would compile unnoticed.
QCoro::Task<Json> RhService::sendNotification(const WriteHandle& write, QString body, QString title, std::optional<QString> workerId) const
{
    Json payload = Json::object();
    // The key is sent as an explicit null when there is no worker, rather than left out. Both
    // branches are wrapped in Json to give the conditional one common type.
    payload["worker_id"] = workerId ? Json(json::str(*workerId)) : Json(nullptr);
    payload["type"] = "announcement";
    payload["title"] = json::str(title);
    payload["body"] = json::str(body);
    return _backend.post(write, "/notifications", std::move(payload));
}

QCoro::Task<QList<Json>> RhService::kioskDevices() const { return rhDataList(_backend.get("/kiosk/devices")); }

QCoro::Task<void> RhService::revokeDevice(const WriteHandle& write, QString id) const
{
    // The deletion's answer has to pass through rhAnswerDropped because the method promises no
    // value, while its errors must still be seen.
    return rhAnswerDropped(_backend.del(write, ApiPath("/kiosk/devices").id(id)));
}

QCoro::Task<Json> RhService::createEnrollmentCode(const WriteHandle& write) const { return _backend.post(write, "/kiosk/enrollment-codes"); }

Json RhContractForm::toJson() const
{
    Json form = Json::object();
    form["type"] = json::str(type);
    form["starts_on"] = json::str(startsOn);
    form["workload_type"] = json::str(workloadType);
    // Unset hours stay in the object as null, so the JSON form keeps its six keys. _sendContract
    // relies on that null to leave the field out of a multipart form.
    form["weekly_hours"] = weeklyHours ? Json(*weeklyHours) : Json(nullptr);
    form["function"] = json::str(function);
    form["status"] = json::str(status);
    return form;
}

namespace {

// Common start of the contract paths, returned by value so that a caller can extend its own copy.
// For worker 7, adding .id("12") and "archive" gives /workers/7/contracts/12/archive.
ApiPath rhContractsOf(const QString& workerId) { return ApiPath("/workers").id(workerId).add(QStringLiteral("contracts")); }

// Looks at no status, unlike rhPhotoOf: whatever body the request yields is returned. Error
// handling therefore belongs to the call that makes the request, here loadAnswer.
QCoro::Task<QByteArray> rhBytesOf(QCoro::Task<HttpResponse> request)
{
    const HttpResponse response = co_await std::move(request);
    co_return response.body;
}

} // namespace

QCoro::Task<QList<Json>> RhService::contracts(QString workerId) const { return rhDataList(_backend.get(rhContractsOf(workerId))); }

QCoro::Task<Json> RhService::createContract(const WriteHandle& write, QString workerId, RhContractForm form, std::optional<RhPickedFile> file) const
{
    return _sendContract(write, rhContractsOf(workerId), std::move(form), std::move(file));
}

QCoro::Task<Json> RhService::amendContract(const WriteHandle& write, QString workerId, QString contractId, RhContractForm form,
                                           std::optional<RhPickedFile> file) const
{
    // Differs from a new contract by the path alone: for worker 7 and contract 12 it is
    // /workers/7/contracts/12/amendments. Form and file are handled alike in _sendContract.
    return _sendContract(write, rhContractsOf(workerId).id(contractId).add(QStringLiteral("amendments")), std::move(form), std::move(file));
}

QCoro::Task<Json> RhService::archiveContract(const WriteHandle& write, QString workerId, QString contractId) const
{
    return _backend.post(write, rhContractsOf(workerId).id(contractId).add(QStringLiteral("archive")));
}

QCoro::Task<Json> RhService::cancelContract(const WriteHandle& write, QString workerId, QString contractId) const
{
    return _backend.post(write, rhContractsOf(workerId).id(contractId).add(QStringLiteral("cancel")));
}

QCoro::Task<QByteArray> RhService::downloadContractDocument(QString workerId, QString contractId) const
{
    const HttpRequest request = _backend.request("GET", rhContractsOf(workerId).id(contractId).add(QStringLiteral("document")));
    return rhBytesOf(_backend.loadAnswer(request));
}

QCoro::Task<QList<Json>> RhService::audit(std::optional<QString> workerId) const
{
    ApiQuery query;
    // Tests whether there is a value, not whether the text is empty: an empty id is still added to
    // the query, and none is what asks for the whole company.
    if (workerId)
        query.add(QStringLiteral("worker_id"), *workerId);
    return rhDataList(_backend.get("/audit", query));
}

// One place decides between JSON and multipart for both new contracts and amendments. With unset
// hours, the JSON body has "weekly_hours": null, while the multipart form has five text fields
// followed by the file.
QCoro::Task<Json> RhService::_sendContract(const WriteHandle& write, ApiPath path, RhContractForm form, std::optional<RhPickedFile> file) const
{
    // The path is moved away only in this branch, which returns, so it is still intact for the
    // multipart request below.
    if (!file)
        return _backend.post(write, std::move(path), form.toJson());
    MultipartBody body;
    // Kept in a named variable because items() refers to the object it is called on. Looping over
    // form.toJson().items() directly would leave the loop reading a destroyed temporary.
    const Json fields = form.toJson();
    for (const auto& [key, value] : fields.items()) {
        // A form field carries text and has no null, so an unset value is expressed by its
        // absence.
        if (value.is_null())
            continue;
        // Hours as a decimal number would print them ("38.0"), texts as they are.
        body.addField(json::qstr(key), json::textOf(value));
    }
    body.addUntypedFile(QStringLiteral("document"), file->path, file->bytes);
    return _backend.send(write, _backend.multipart(path, body));
}

// ---- trainings and the worker's HR file

QCoro::Task<QList<Json>> RhService::trainings() const { return rhDataList(_backend.get("/trainings")); }

QCoro::Task<Json> RhService::createTraining(const WriteHandle& write, Json body) const { return _backend.post(write, "/trainings", std::move(body)); }

QCoro::Task<QList<Json>> RhService::trainingSessions() const { return rhDataList(_backend.get("/training-sessions")); }

QCoro::Task<Json> RhService::createTrainingSession(const WriteHandle& write, QString trainingId, Json body, std::optional<RhPickedFile> document) const
{
    ApiPath path = ApiPath("/trainings").id(trainingId).add(QStringLiteral("sessions"));
    // Body and path are moved either here or in the return below, so neither is used after a move.
    if (!document)
        return _backend.post(write, std::move(path), std::move(body));
    return _sendQualificationFile(write, std::move(path), std::move(body), std::move(*document));
}

QCoro::Task<QByteArray> RhService::downloadTrainingSessionDocument(QString sessionId) const
{
    const HttpRequest request = _backend.request("GET", ApiPath("/training-sessions").id(sessionId).add(QStringLiteral("document")));
    return rhBytesOf(_backend.loadAnswer(request));
}

QCoro::Task<Json> RhService::assignTraining(const WriteHandle& write, QString workerId, Json body) const
{
    return _backend.post(write, ApiPath("/workers").id(workerId).add(QStringLiteral("trainings")), std::move(body));
}

QCoro::Task<Json> RhService::updateTrainingParticipant(const WriteHandle& write, QString participantId, Json body) const
{
    return _backend.patch(write, ApiPath("/training-participants").id(participantId), std::move(body));
}

QCoro::Task<QList<Json>> RhService::trainingReminders() const { return rhDataList(_backend.get("/training-reminders")); }

QCoro::Task<QList<Json>> RhService::workerDocuments(QString workerId) const
{
    return rhDataList(_backend.get(ApiPath("/workers").id(workerId).add(QStringLiteral("documents"))));
}

QCoro::Task<Json> RhService::workerQualifications(QString workerId) const
{
    // Not passed through dataObject(): the lists stand at the top level of this answer, and
    // looking under "data" would give an empty object.
    return _backend.get(ApiPath("/workers").id(workerId).add(QStringLiteral("qualifications")));
}

QCoro::Task<Json> RhService::publishDocument(const WriteHandle& write, QString workerId, RhPublication publication) const
{
    MultipartBody form;
    form.addField(QStringLiteral("title"), publication.title);
    form.addField(QStringLiteral("category"), publication.category);
    // An empty description is left out altogether, so the backend sees no such field rather than a
    // blank one.
    if (!publication.description.isEmpty())
        form.addField(QStringLiteral("description"), publication.description);
    form.addField(QStringLiteral("visibility"), publication.visibility);
    // Multipart fields are text, so the flag is spelled "1" or "0", as _sendQualificationFile does
    // for booleans.
    form.addField(QStringLiteral("requires_acknowledgement"), publication.requiresAcknowledgement ? QStringLiteral("1") : QStringLiteral("0"));
    form.addField(QStringLiteral("confidentiality"), publication.confidentiality);
    form.addUntypedFile(QStringLiteral("file"), publication.file.path, publication.file.bytes);
    return _backend.send(write, _backend.multipart(ApiPath("/workers").id(workerId).add(QStringLiteral("documents")), form));
}

QCoro::Task<Json> RhService::withdrawDocument(const WriteHandle& write, QString documentId) const
{
    return _backend.post(write, ApiPath("/documents").id(documentId).add(QStringLiteral("withdraw")));
}

QCoro::Task<Json> RhService::addCertificate(const WriteHandle& write, QString workerId, Json body, std::optional<RhPickedFile> file) const
{
    ApiPath path = ApiPath("/workers").id(workerId).add(QStringLiteral("certificates"));
    if (!file)
        return _backend.post(write, std::move(path), std::move(body));
    return _sendQualificationFile(write, std::move(path), std::move(body), std::move(*file));
}

QCoro::Task<QByteArray> RhService::downloadCertificateDocument(QString workerId, QString certificateId) const
{
    // Certificates are addressed below their worker, so both ids are needed:
    // /workers/7/certificates/3/document. A session's document, by contrast, is found by the
    // session id alone.
    const HttpRequest request = _backend.request(
        "GET", ApiPath("/workers").id(workerId).add(QStringLiteral("certificates")).id(certificateId).add(QStringLiteral("document")));
    return rhBytesOf(_backend.loadAnswer(request));
}

QCoro::Task<Json> RhService::setSkill(const WriteHandle& write, QString workerId, Json body) const
{
    return _backend.put(write, ApiPath("/workers").id(workerId).add(QStringLiteral("skills")), std::move(body));
}

// Shared by training sessions and certificates. The body should be a JSON object, since its keys
// become the field names; an array would give fields named "0", "1" and so on. No entry is
// skipped, unlike the nulls in _sendContract, so a key that should not be sent must be left out by
// the caller.
QCoro::Task<Json> RhService::_sendQualificationFile(const WriteHandle& write, ApiPath path, Json body, RhPickedFile file) const
{
    MultipartBody form;
    for (const auto& [key, value] : body.items()) {
        // Booleans are handled before the general conversion so that they go out as digits:
        // {"mandatory": true} becomes the field mandatory=1.
        if (value.is_boolean())
            form.addField(json::qstr(key), value.get<bool>() ? QStringLiteral("1") : QStringLiteral("0"));
        else
            form.addField(json::qstr(key), json::textOf(value));
    }
    form.addUntypedFile(QStringLiteral("document"), file.path, file.bytes);
    return _backend.send(write, _backend.multipart(path, form));
}
