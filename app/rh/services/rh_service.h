#pragma once

#include "core/http/backend_frame.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// A file the user picked (a worker's picture, a contract's document):
// where it lies and its bytes.
struct RhPickedFile {
    QString path;
    QByteArray bytes;
};

// What a new contract or amendment is sent with, always these six keys in
// this order; hours that could not be read are none.
struct RhContractForm {
    QString type;
    QString startsOn;
    QString workloadType = QStringLiteral("full_time");
    std::optional<double> weeklyHours;
    QString function;
    QString status = QStringLiteral("active");

    Json toJson() const;
};

// A document published to a worker's record, sent in this order: title,
// category, description (when not empty), visibility, whether receipt must
// be acknowledged, confidentiality; then the file.
struct RhPublication {
    QString title;
    QString category = QStringLiteral("document");
    QString description;
    QString visibility = QStringLiteral("worker");
    bool requiresAcknowledgement = false;
    QString confidentiality = QStringLiteral("confidential");
    RhPickedFile file;
};

// The client of the HR backend (RH_API_BASE_URL) for the administration
// screens, over one authenticated client. A cheap handle: copies share the
// client, and the service keeps no other state.
//
// Every answer is one JSON object, whatever the status: anything else fails
// with decodingError(); an error status fails with the object's "message",
// else "Tiskrel RH indisponible", as the text alone. Records stay JSON.
class RhService {
public:
    using Filters = QList<std::pair<QString, QString>>;

    explicit RhService(AuthenticatedHttpClient client = {});

    const AuthenticatedHttpClient& client() const { return _backend.client(); }

    // "data" of GET /dashboard.
    QCoro::Task<Json> dashboard() const;
    // The worker records; with synchronize the backend first syncs them ("sync" = "1").
    QCoro::Task<QList<Json>> workers(bool synchronize = false) const;
    QCoro::Task<Json> createWorker(const WriteHandle& write, Json payload) const;
    QCoro::Task<Json> updateWorker(const WriteHandle& write, QString id, Json payload) const;
    // The picture as it came; none when the worker has none (404).
    QCoro::Task<std::optional<QByteArray>> workerPhoto(QString id) const;
    // One part "photo", named by the file's base name, with no type of its own.
    QCoro::Task<Json> uploadWorkerPhoto(const WriteHandle& write, QString id, RhPickedFile file) const;
    QCoro::Task<QList<Json>> companyUsers() const;
    // "from" and "to", then each filter; a filter named "from" or "to" replaces that one.
    QCoro::Task<Json> statistics(QString from, QString to, Filters filters = {}) const;
    QCoro::Task<QList<Json>> workerDevices() const;
    QCoro::Task<Json> revokeWorkerDevice(const WriteHandle& write, QString id) const;
    // An announcement to every worker when workerId is none.
    QCoro::Task<Json> sendNotification(const WriteHandle& write, QString body, QString title, std::optional<QString> workerId = std::nullopt) const;
    QCoro::Task<QList<Json>> kioskDevices() const;
    QCoro::Task<void> revokeDevice(const WriteHandle& write, QString id) const;
    QCoro::Task<Json> createEnrollmentCode(const WriteHandle& write) const;

    // The worker's contracts, each with its "amendments".
    QCoro::Task<QList<Json>> contracts(QString workerId) const;
    QCoro::Task<Json> createContract(const WriteHandle& write, QString workerId, RhContractForm form, std::optional<RhPickedFile> file = std::nullopt) const;
    QCoro::Task<Json> amendContract(const WriteHandle& write, QString workerId, QString contractId, RhContractForm form,
                                    std::optional<RhPickedFile> file = std::nullopt) const;
    QCoro::Task<Json> archiveContract(const WriteHandle& write, QString workerId, QString contractId) const;
    QCoro::Task<Json> cancelContract(const WriteHandle& write, QString workerId, QString contractId) const;
    // The document's bytes as they came (an amendment's under its own id).
    QCoro::Task<QByteArray> downloadContractDocument(QString workerId, QString contractId) const;
    // The audit trail of one worker, or of the whole company without one.
    QCoro::Task<QList<Json>> audit(std::optional<QString> workerId = std::nullopt) const;

    // The training catalogue, its sessions, the participations and the
    // validities to renew. Bodies are the callers', in their order.
    QCoro::Task<QList<Json>> trainings() const;
    QCoro::Task<Json> createTraining(const WriteHandle& write, Json body) const;
    QCoro::Task<QList<Json>> trainingSessions() const;
    // JSON without a document; with one, the multipart form of the body and the part "document".
    QCoro::Task<Json> createTrainingSession(const WriteHandle& write, QString trainingId, Json body, std::optional<RhPickedFile> document = std::nullopt) const;
    QCoro::Task<QByteArray> downloadTrainingSessionDocument(QString sessionId) const;
    QCoro::Task<Json> assignTraining(const WriteHandle& write, QString workerId, Json body) const;
    QCoro::Task<Json> updateTrainingParticipant(const WriteHandle& write, QString participantId, Json body) const;
    QCoro::Task<QList<Json>> trainingReminders() const;

    // The worker's HR file: published documents, then the qualifications
    // object ("trainings", "certificates", "skills" at its top level).
    QCoro::Task<QList<Json>> workerDocuments(QString workerId) const;
    QCoro::Task<Json> workerQualifications(QString workerId) const;
    QCoro::Task<Json> publishDocument(const WriteHandle& write, QString workerId, RhPublication publication) const;
    QCoro::Task<Json> withdrawDocument(const WriteHandle& write, QString documentId) const;
    QCoro::Task<Json> addCertificate(const WriteHandle& write, QString workerId, Json body, std::optional<RhPickedFile> file = std::nullopt) const;
    QCoro::Task<QByteArray> downloadCertificateDocument(QString workerId, QString certificateId) const;
    QCoro::Task<Json> setSkill(const WriteHandle& write, QString workerId, Json body) const;
    // Every entry of the body a text field (booleans "1"/"0", numbers in
    // their decimal text), then the file as the untyped part "document".
    QCoro::Task<Json> _sendQualificationFile(const WriteHandle& write, ApiPath path, Json body, RhPickedFile file) const;

    // Without a file, the form as JSON; with one, a multipart form of the
    // values that are set, then the part "document".
    QCoro::Task<Json> _sendContract(const WriteHandle& write, ApiPath path, RhContractForm form, std::optional<RhPickedFile> file) const;

    // Worked time: the correction requests of a status and their review,
    // the batch validation of several workers (its answer's "summary"), one
    // worker's time history and the validation of one of its days.
    QCoro::Task<QList<Json>> timeCorrections(QString status) const;
    QCoro::Task<Json> reviewTimeCorrection(const WriteHandle& write, QString id, QString decision, QString comment) const;
    QCoro::Task<Json> validateTimeBatch(const WriteHandle& write, QStringList workerIds, QString from, QString to, QString comment, bool approveOvertime) const;
    QCoro::Task<Json> workerTimeHistory(QString workerId, QString from, QString to) const;
    QCoro::Task<Json> validateWorkerDay(const WriteHandle& write, QString workerId, QString workDate, bool approveOvertime, QString comment) const;

    // Leave: the requests of a status, their review (the comment always
    // null), the evidence's bytes; the absence types (active or not) and a
    // worker's balances of one year.
    QCoro::Task<QList<Json>> leaveRequests(QString status) const;
    QCoro::Task<Json> reviewLeave(const WriteHandle& write, QString id, QString decision) const;
    QCoro::Task<QByteArray> downloadLeaveEvidence(QString id) const;
    QCoro::Task<QList<Json>> absenceTypes() const;
    QCoro::Task<QList<Json>> leaveBalances(QString workerId, int year) const;
    QCoro::Task<Json> setLeaveBalance(const WriteHandle& write, QString workerId, QString absenceTypeId, int year, double allocatedDays, double carriedDays) const;

    // Payroll: periods, closing and reopening, export profiles, exports
    // generated from them, their bytes and their transmission.
    QCoro::Task<QList<Json>> payrollPeriods() const;
    QCoro::Task<QList<Json>> payrollExportProfiles() const;
    QCoro::Task<QList<Json>> payrollExports() const;
    QCoro::Task<Json> closePayroll(const WriteHandle& write, QString startsOn, QString endsOn) const;
    QCoro::Task<Json> reopenPayroll(const WriteHandle& write, QString periodId, QString justification) const;
    // The profile as created: its separators ";" and ",", and the nine columns.
    QCoro::Task<Json> createPayrollExportProfile(const WriteHandle& write, QString format, QString name, QString provider) const;
    static Json payrollProfileBody(const QString& format, const QString& name, const QString& provider);
    QCoro::Task<Json> generatePayrollExport(const WriteHandle& write, QString profileId, QString startsOn, QString endsOn) const;
    QCoro::Task<QByteArray> downloadPayrollExport(QString exportId) const;
    QCoro::Task<Json> markPayrollExportTransmitted(const WriteHandle& write, QString exportId) const;

    // The HR settings panels: the company's settings object, the time rule
    // versions and open anomalies, the absence types' creation and change,
    // and the notification templates and rules. Bodies are the callers'.
    QCoro::Task<Json> settings() const;
    QCoro::Task<Json> updateSettings(const WriteHandle& write, Json payload) const;
    QCoro::Task<QList<Json>> timeRules() const;
    QCoro::Task<Json> createTimeRule(const WriteHandle& write, Json rule) const;
    QCoro::Task<QList<Json>> timeAnomalies() const;
    // "resolution" (the comment again) only for "resolved".
    QCoro::Task<Json> resolveAnomaly(const WriteHandle& write, QString id, QString status, QString comment) const;
    QCoro::Task<Json> createAbsenceType(const WriteHandle& write, Json type) const;
    QCoro::Task<Json> updateAbsenceType(const WriteHandle& write, QString id, Json changes) const;
    QCoro::Task<Json> notificationConfiguration() const;
    QCoro::Task<Json> createNotificationTemplate(const WriteHandle& write, Json body) const;
    QCoro::Task<Json> createNotificationRule(const WriteHandle& write, Json body) const;

    static Json _decode(const HttpResponse& response);
    // The objects of "data" (absent, null or not a list: none), each copied.
    static QList<Json> dataList(const Json& answer);
    // "data" when it is an object, else an empty object.
    static Json dataObject(const Json& answer);

    static QString unavailable();
    static QString decodingError();

private:
    BackendFrame _backend;
};

// Handed to the HR panels in their page arguments.
Q_DECLARE_METATYPE(RhService)

namespace RhPageArg {
// RhService: the service the panel works through (a new one when absent).
inline const QString service = QStringLiteral("service");
// bool: the panel stands inside another page (the settings page).
inline const QString embedded = QStringLiteral("embedded");
// QString: a worker record as JSON text.
inline const QString worker = QStringLiteral("worker");
} // namespace RhPageArg
