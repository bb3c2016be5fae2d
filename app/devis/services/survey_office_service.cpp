/*
 * Maps each office operation on a survey to a method and a path below "/surveys/<id>", then
 * returns the workspace client's task as it is. The methods are not coroutines: paths are built
 * during the call, by _at and _work, and answers are not unpacked here. Object and line data are
 * moved into the request.
 */
#include "devis/services/survey_office_service.h"

SurveyOfficeService::SurveyOfficeService(WorkspaceService api, QString surveyId) : _api(std::move(api)), _surveyId(std::move(surveyId)) {}

// Starts a new path at each call, so callers may extend the result freely. The tail is for words
// fixed in the code and may hold several segments, as "preparation/brand" does; ids from data must
// go through id() instead.
ApiPath SurveyOfficeService::_at(const char* tail) const
{
    return ApiPath("/surveys").id(_surveyId).add(QString::fromUtf8(tail));
}

// For survey 5 and work 8, "labours" gives "/surveys/5/works/8/labours"; callers append a line's
// id to reach a single line.
ApiPath SurveyOfficeService::_work(const QString& workId, const char* list) const
{
    return _at("works").id(workId).add(QString::fromUtf8(list));
}

QCoro::Task<Json> SurveyOfficeService::workspace() const { return _api.get(_at("workspace")); }

QCoro::Task<Json> SurveyOfficeService::saveOffice(const WriteHandle& write, Json office) const { return _api.request(write, "PUT", _at("office"), std::move(office)); }

QCoro::Task<Json> SurveyOfficeService::finalize(const WriteHandle& write) const { return _api.request(write, "POST", _at("finalize")); }

QCoro::Task<Json> SurveyOfficeService::uploadPhoto(const WriteHandle& write, QString fileName, QByteArray bytes) const
{
    return _api.upload(write, _at("photos"), std::move(fileName), std::move(bytes), QStringLiteral("photo"));
}

// Gives the raw response, not JSON, since the body is the picture itself.
QCoro::Task<HttpResponse> SurveyOfficeService::photo(QString photoId) const { return _api.file(_at("photos").id(photoId)); }

QCoro::Task<HttpResponse> SurveyOfficeService::executionSheet() const { return _api.file(_at("execution.pdf"), true); }

QCoro::Task<Json> SurveyOfficeService::preparation() const { return _api.get(_at("preparation")); }

// Equipment belongs to a room: adding posts to "/surveys/5/rooms/2/equipment", and removal appends
// the equipment's id to that same path.
QCoro::Task<Json> SurveyOfficeService::addEquipment(const WriteHandle& write, QString roomId, Json equipment) const
{
    return _api.request(write, "POST", _at("rooms").id(roomId).add(QStringLiteral("equipment")), std::move(equipment));
}

QCoro::Task<Json> SurveyOfficeService::removeEquipment(const WriteHandle& write, QString roomId, QString equipmentId) const
{
    return _api.request(write, "DELETE", _at("rooms").id(roomId).add(QStringLiteral("equipment")).id(equipmentId));
}

QCoro::Task<Json> SurveyOfficeService::selectBrand(const WriteHandle& write, Json brand) const
{
    return _api.request(write, "POST", _at("preparation/brand"), std::move(brand));
}

QCoro::Task<Json> SurveyOfficeService::resolveBrand(const WriteHandle& write, Json brand) const
{
    return _api.request(write, "POST", _at("preparation/resolve-brand"), std::move(brand));
}

QCoro::Task<Json> SurveyOfficeService::pricingReferences() const { return _api.get(_at("pricing-references")); }

QCoro::Task<Json> SurveyOfficeService::searchMaterials(url::Query query) const
{
    return _api.get(_at("pricing/materials"), std::move(query));
}

// The flag only chooses the list that receives the new line. saveMaterial and removeMaterial take
// no such flag and address lines under "materials".
QCoro::Task<Json> SurveyOfficeService::addMaterial(const WriteHandle& write, QString workId, Json line, bool fromSupplier) const
{
    return _api.request(write, "POST", _work(workId, fromSupplier ? "supplier-materials" : "materials"), std::move(line));
}

QCoro::Task<Json> SurveyOfficeService::saveMaterial(const WriteHandle& write, QString workId, QString lineId, Json line) const
{
    return _api.request(write, "PUT", _work(workId, "materials").id(lineId), std::move(line));
}

QCoro::Task<Json> SurveyOfficeService::removeMaterial(const WriteHandle& write, QString workId, QString lineId) const
{
    return _api.request(write, "DELETE", _work(workId, "materials").id(lineId));
}

// Labour lines can be added and removed here but not updated, unlike materials.
QCoro::Task<Json> SurveyOfficeService::addLabour(const WriteHandle& write, QString workId, Json labour) const
{
    return _api.request(write, "POST", _work(workId, "labours"), std::move(labour));
}

QCoro::Task<Json> SurveyOfficeService::removeLabour(const WriteHandle& write, QString workId, QString labourId) const
{
    return _api.request(write, "DELETE", _work(workId, "labours").id(labourId));
}
