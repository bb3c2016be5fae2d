#pragma once

#include "core/http/backend_frame.h"
#include "core/ui/page_registry.h"
#include "core/utils/json.h"
#include "core/utils/write_handle.h"
#include "core/widgets/paged_list.h"
#include "prevention/services/safety_photo.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The safety part of the management backend (DEVIS_API_BASE_URL, paths
// "safety/..."). Records stay JSON; nothing is kept between calls. Failures
// throw an Exception carrying the server's text or the fixed texts of _decode.
class SafetyService {
public:
    struct File {
        QByteArray bytes;
        QString name;
    };

    explicit SafetyService(AuthenticatedHttpClient client = {});

    QCoro::Task<Json> dashboard() const;
    QCoro::Task<Json> statistics() const;
    QCoro::Task<Json> lists() const;
    QCoro::Task<PagedResult> analyses(int page, QString search, QString validity) const;
    QCoro::Task<PagedResult> lmras(int page, QString search, QString validity) const;
    QCoro::Task<PagedResult> incidents(int page, QString decision, QString search) const;
    QCoro::Task<Json> analysis(QString id) const;
    QCoro::Task<Json> lmra(QString id) const;
    QCoro::Task<Json> incident(QString id) const;
    QCoro::Task<void> reminderAction(WriteHandle write, QString reminderId, QString action, int durationSeconds) const;
    // The address keys of a position; latitude and longitude as their
    // shortest text ("50.0", never "50"). Never fails: none on any failure.
    QCoro::Task<std::optional<Json>> geocode(double latitude, double longitude) const;
    QCoro::Task<Json> resources() const;
    QCoro::Task<Json> saveCategory(WriteHandle write, Json payload, std::optional<QString> id) const;
    QCoro::Task<void> deleteCategory(WriteHandle write, QString id) const;
    QCoro::Task<void> importResource(WriteHandle write, QString id) const;
    // Fields first, then one part "files[<language>]" per file.
    QCoro::Task<Json> saveResource(WriteHandle write, QList<QPair<QString, QString>> fields, QList<QPair<QString, File>> files,
                                   std::optional<QString> id) const;
    QCoro::Task<void> deleteResource(WriteHandle write, QString id) const;

    // ---- the guided flows (analysis, LMRA, field risk, incident)
    // POST "safety/analyses" for a new analysis, PUT "safety/analyses/{id}" for one to complete.
    QCoro::Task<Json> saveAnalysis(WriteHandle write, Json body, std::optional<QString> id) const;
    // The analyses around a point, in the server's order (objects only).
    QCoro::Task<QList<Json>> nearby(double latitude, double longitude) const;
    QCoro::Task<Json> createLmra(WriteHandle write, Json body) const;
    QCoro::Task<Json> reportRisk(WriteHandle write, Json body) const;
    // The body, plus "photos_base64" (their JSON forms, in order) when there is a photo.
    QCoro::Task<Json> createIncident(WriteHandle write, Json body, QList<SafetyPhoto> photos) const;
    // The body createIncident sends.
    static Json incidentBody(Json body, const QList<SafetyPhoto>& photos);

    // ---- the detail pages and the incident actions
    QCoro::Task<void> deleteAnalysis(WriteHandle write, QString id) const;
    QCoro::Task<void> deleteLmra(WriteHandle write, QString id) const;
    QCoro::Task<void> deleteIncident(WriteHandle write, QString id) const;
    // The coordinates go as JSON numbers, each only when known.
    QCoro::Task<Json> confirmIncident(WriteHandle write, QString id, std::optional<double> latitude, std::optional<double> longitude) const;
    // The comment goes as typed, only when it is not blank.
    QCoro::Task<Json> decideIncident(WriteHandle write, QString id, QString comment, QString decision, std::optional<double> latitude,
                                     std::optional<double> longitude) const;
    // photos: one object each ("data", "filename", "mime_type" when known).
    QCoro::Task<Json> addIncidentPhotos(WriteHandle write, QString id, QList<Json> photos) const;
    QCoro::Task<Json> deleteIncidentPhoto(WriteHandle write, QString id, QString photoId) const;

    // ---- the prevention settings, reference lists, incident types, contacts
    // The whole answer, "data" and "meta" together.
    QCoro::Task<Json> settings() const;
    // Sends only the keys given; the answer's "data" (else the whole answer).
    QCoro::Task<Json> saveSettings(WriteHandle write, Json changes) const;
    QCoro::Task<void> reorderReferences(WriteHandle write, QString kind, QStringList ids) const;
    // A new entry (no id) is sent with "kind" first; an edit without it.
    QCoro::Task<void> saveReference(WriteHandle write, std::optional<QString> id, QString kind, Json values) const;
    QCoro::Task<void> deleteReference(WriteHandle write, QString id) const;
    QCoro::Task<void> reorderIncidentTypes(WriteHandle write, QStringList ids) const;
    QCoro::Task<void> saveIncidentType(WriteHandle write, std::optional<QString> id, Json values) const;
    QCoro::Task<void> deleteIncidentType(WriteHandle write, QString id) const;
    QCoro::Task<void> testEmail(WriteHandle write, QString address) const;

    // ---- the methodology reminders and the library's settings
    // GET safety/settings, the whole answer ("data" and "meta").
    QCoro::Task<Json> remindersSettings() const;
    // {"ids": the reminders' ids as texts, in their new order}.
    QCoro::Task<void> reorderReminders(WriteHandle write, QStringList ids) const;
    // Both a new reminder and a change are POSTs, to their own paths.
    QCoro::Task<Json> saveReminder(WriteHandle write, Json values, std::optional<QString> id) const;
    QCoro::Task<void> deleteReminder(WriteHandle write, QString id) const;

    // ---- steps open to the tests
    // The whole answer object by the safety rules. strict: a success whose
    // body is not JSON fails (a record or page was asked for and none came).
    static Json _decode(const HttpResponse& response, bool strict = false);
    // "data" when it is an object, else the whole object.
    static Json _data(const Json& decoded);
    // The text of a coordinate as the geocode query sends it.
    static QString coordinateText(double value);

private:
    QCoro::Task<Json> _get(ApiPath path, ApiQuery query = {}) const;
    QCoro::Task<Json> _call(WriteHandle write, QByteArray method, ApiPath path, ApiQuery query = {}, std::optional<Json> body = std::nullopt,
                            bool strict = true) const;
    QCoro::Task<PagedResult> _page(QString path, int page, QString search, QString filterKey, QString filter) const;

    BackendFrame _frame;
};

Q_DECLARE_METATYPE(std::shared_ptr<SafetyService>)

// The arguments the module's pages are opened with through the page registry,
// beside PageArg::id.
namespace SafetyArg {
// std::shared_ptr<SafetyService>: the opener's client, shared by every page
// it opens.
inline const QString service = QStringLiteral("safetyService");
// QString: a record a page starts from (an analysis to complete, the
// analysis an LMRA rests on), as JSON text.
inline const QString record = QStringLiteral("safetyRecord");
} // namespace SafetyArg

// The module's client and a record as page arguments.
PageArgs safetyPageArgs(std::shared_ptr<SafetyService> service, const Json& record = Json());
// The client given, else a new one (a page opened from elsewhere makes its own).
std::shared_ptr<SafetyService> safetyServiceOf(const PageArgs& args);
// The record given; null when there is none or it does not read.
Json safetyRecordOf(const PageArgs& args);
