#pragma once

#include "core/http/backend_frame.h"
#include "core/ui/page_registry.h"
#include "core/utils/json.h"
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
    QCoro::Task<void> reminderAction(QString reminderId, QString action, int durationSeconds) const;
    // The address keys of a position; latitude and longitude as their
    // shortest text ("50.0", never "50"). Never fails: none on any failure.
    QCoro::Task<std::optional<Json>> geocode(double latitude, double longitude) const;
    QCoro::Task<Json> resources() const;
    QCoro::Task<Json> saveCategory(Json payload, std::optional<QString> id) const;
    QCoro::Task<void> deleteCategory(QString id) const;
    QCoro::Task<void> importResource(QString id) const;
    // Fields first, then one part "files[<language>]" per file.
    QCoro::Task<Json> saveResource(QList<QPair<QString, QString>> fields, QList<QPair<QString, File>> files,
                                   std::optional<QString> id) const;
    QCoro::Task<void> deleteResource(QString id) const;

    // ---- the guided flows (analysis, LMRA, field risk, incident)
    // POST "safety/analyses" for a new analysis, PUT "safety/analyses/{id}" for one to complete.
    QCoro::Task<Json> saveAnalysis(Json body, std::optional<QString> id) const;
    // The analyses around a point, in the server's order (objects only).
    QCoro::Task<QList<Json>> nearby(double latitude, double longitude) const;
    QCoro::Task<Json> createLmra(Json body) const;
    QCoro::Task<Json> reportRisk(Json body) const;
    // The body, plus "photos_base64" (their JSON forms, in order) when there is a photo.
    QCoro::Task<Json> createIncident(Json body, QList<SafetyPhoto> photos) const;
    // The body createIncident sends.
    static Json incidentBody(Json body, const QList<SafetyPhoto>& photos);

    // ---- the detail pages and the incident actions
    QCoro::Task<void> deleteAnalysis(QString id) const;
    QCoro::Task<void> deleteLmra(QString id) const;
    QCoro::Task<void> deleteIncident(QString id) const;
    // The coordinates go as JSON numbers, each only when known.
    QCoro::Task<Json> confirmIncident(QString id, std::optional<double> latitude, std::optional<double> longitude) const;
    // The comment goes as typed, only when it is not blank.
    QCoro::Task<Json> decideIncident(QString id, QString comment, QString decision, std::optional<double> latitude,
                                     std::optional<double> longitude) const;
    // photos: one object each ("data", "filename", "mime_type" when known).
    QCoro::Task<Json> addIncidentPhotos(QString id, QList<Json> photos) const;
    QCoro::Task<Json> deleteIncidentPhoto(QString id, QString photoId) const;

    // ---- the prevention settings, reference lists, incident types, contacts
    // The whole answer, "data" and "meta" together.
    QCoro::Task<Json> settings() const;
    // Sends only the keys given; the answer's "data" (else the whole answer).
    QCoro::Task<Json> saveSettings(Json changes) const;
    QCoro::Task<void> reorderReferences(QString kind, QStringList ids) const;
    // A new entry (no id) is sent with "kind" first; an edit without it.
    QCoro::Task<void> saveReference(std::optional<QString> id, QString kind, Json values) const;
    QCoro::Task<void> deleteReference(QString id) const;
    QCoro::Task<void> reorderIncidentTypes(QStringList ids) const;
    QCoro::Task<void> saveIncidentType(std::optional<QString> id, Json values) const;
    QCoro::Task<void> deleteIncidentType(QString id) const;
    QCoro::Task<void> testEmail(QString address) const;

    // ---- the methodology reminders and the library's settings
    // GET safety/settings, the whole answer ("data" and "meta").
    QCoro::Task<Json> remindersSettings() const;
    // {"ids": the reminders' ids as texts, in their new order}.
    QCoro::Task<void> reorderReminders(QStringList ids) const;
    // Both a new reminder and a change are POSTs, to their own paths.
    QCoro::Task<Json> saveReminder(Json values, std::optional<QString> id) const;
    QCoro::Task<void> deleteReminder(QString id) const;

    // ---- steps open to the tests
    // The whole answer object by the safety rules. strict: a success whose
    // body is not JSON fails (a record or page was asked for and none came).
    static Json _decode(const HttpResponse& response, bool strict = false);
    // "data" when it is an object, else the whole object.
    static Json _data(const Json& decoded);
    // The text of a coordinate as the geocode query sends it.
    static QString coordinateText(double value);

private:
    QCoro::Task<Json> _call(QByteArray method, ApiPath path, ApiQuery query = {}, std::optional<Json> body = std::nullopt,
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
