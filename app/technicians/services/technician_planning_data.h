#pragma once

// The technicians' planning: its small client of the interventions backend
// (with a retry rule of its own over the authenticated client) and the
// functions the planning screen and its week grid read the records with.
// Records stay the JSON objects the backend sends.

#include "core/http/authenticated_http_client.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class TechnicianInterventionsService {
public:
    // How the service waits between two attempts or two days; tests record the waits.
    using Pause = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    explicit TechnicianInterventionsService(AuthenticatedHttpClient client = AuthenticatedHttpClient(), Pause pause = {});
    // A load still running stops at its next step, without another request or wait.
    ~TechnicianInterventionsService();
    TechnicianInterventionsService(const TechnicianInterventionsService&) = delete;
    TechnicianInterventionsService& operator=(const TechnicianInterventionsService&) = delete;

    // One record per trimmed "keycloak_id" (the first), in the backend's order.
    QCoro::Task<QList<Json>> loadUsers() const;
    // The records of day's local calendar date.
    QCoro::Task<QList<Json>> loadInterventions(QDateTime day, QString technician, QString status) const;
    // The seven days from weekStart, one after the other, merged by "id".
    QCoro::Task<QList<Json>> loadWeekInterventions(QString technician, QString status, QDateTime weekStart) const;
    // The answer of status 200, after up to three attempts.
    QCoro::Task<HttpResponse> _getWithRetry(QUrl url) const;

    // The limit of one attempt: the whole call of the client, its own retry included.
    static inline Tunable kAttemptLimit{std::chrono::seconds(18)};
    // After a server error, attempt × this before the next attempt.
    static inline Tunable kServerRetryStep{std::chrono::milliseconds(250)};
    // After a timeout or a connection failure, attempt × this.
    static inline Tunable kFailureRetryStep{std::chrono::milliseconds(300)};
    // Between two days of a week.
    static inline Tunable kDayPause{std::chrono::milliseconds(80)};
    static constexpr int kAttempts = 3;

    struct Shared;

private:
    std::shared_ptr<Shared> _shared;
};

// Reading the records (namespace scope keeps the leading underscores legal).
namespace technicians {

inline constexpr QRgb kDefaultProfileColor = 0xFF4D79E6;

QColor _profileColor(const Json& record);
QDateTime _startOfWeek(const QDateTime& moment);
bool _isSameDay(const QDateTime& a, const QDateTime& b);
std::optional<QDateTime> _parseDate(const Json& value);
QString _time(const Json& value);
Json _map(const Json& value);
QString _clientName(const Json& intervention);
QString _userName(const Json& technician);
QString _userDisplayName(const Json& technician);

// The French label of an intervention's status code ("en_cours" is "En
// cours"); an unknown code as received.
QString technicianStatusLabel(const QString& code);
// The status text of an intervention: "label", else "nom", else the label
// of "code", else "".
QString statusText(const Json& intervention);
// The week merge key: "id", else "date_debut" + "-" + "nomClient" ("null" for a missing value).
QString weekMergeKey(const Json& intervention);
// The day as the backend reads it: year-month-day of the local calendar date.
QString dayParameter(const QDateTime& day);

} // namespace technicians
