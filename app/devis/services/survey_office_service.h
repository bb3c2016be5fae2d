#pragma once

#include "core/http/backend_frame.h"
#include "core/utils/json.h"
#include "core/utils/url_utils.h"
#include "gestion/services/workspace_service.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

// The office's requests on one survey, below "/surveys/<id>", sent and read
// as the workspace client it is given sends and reads them. The survey id
// and every id from data are one segment each: one the address refuses
// fails, at the call, the operation it belongs to. Copies share the client.
class SurveyOfficeService {
public:
    SurveyOfficeService(WorkspaceService api, QString surveyId);

    const WorkspaceService& api() const { return _api; }

    // "Relevé".
    QCoro::Task<Json> workspace() const;
    QCoro::Task<Json> saveOffice(const WriteHandle& write, Json office) const;
    QCoro::Task<Json> finalize(const WriteHandle& write) const; // no body
    // The picture as one part named "photo", announced under fileName.
    QCoro::Task<Json> uploadPhoto(const WriteHandle& write, QString fileName, QByteArray bytes) const;
    QCoro::Task<HttpResponse> photo(QString photoId) const;
    // The execution sheet; its body must be a PDF.
    QCoro::Task<HttpResponse> executionSheet() const;

    // "Préparation".
    QCoro::Task<Json> preparation() const;
    QCoro::Task<Json> addEquipment(const WriteHandle& write, QString roomId, Json equipment) const;
    QCoro::Task<Json> removeEquipment(const WriteHandle& write, QString roomId, QString equipmentId) const;
    QCoro::Task<Json> selectBrand(const WriteHandle& write, Json brand) const;
    QCoro::Task<Json> resolveBrand(const WriteHandle& write, Json brand) const;

    // "Chiffrage".
    QCoro::Task<Json> pricingReferences() const;
    QCoro::Task<Json> searchMaterials(url::Query query) const;
    // A line of a work: from a supplier's catalogue, or of the work's own materials.
    QCoro::Task<Json> addMaterial(const WriteHandle& write, QString workId, Json line, bool fromSupplier = false) const;
    QCoro::Task<Json> saveMaterial(const WriteHandle& write, QString workId, QString lineId, Json line) const;
    QCoro::Task<Json> removeMaterial(const WriteHandle& write, QString workId, QString lineId) const;
    QCoro::Task<Json> addLabour(const WriteHandle& write, QString workId, Json labour) const;
    QCoro::Task<Json> removeLabour(const WriteHandle& write, QString workId, QString labourId) const;

private:
    // "/surveys/<id>", then the fixed words of tail.
    ApiPath _at(const char* tail) const;
    // "/surveys/<id>/works/<work>/<list>".
    ApiPath _work(const QString& workId, const char* list) const;

    WorkspaceService _api;
    QString _surveyId;
};
