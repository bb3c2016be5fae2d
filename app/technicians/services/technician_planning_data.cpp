/*
 * Loads the technicians and their interventions as JSON records and reads names, colours, dates
 * and status texts out of them. Each load is a coroutine that holds the Shared state rather than
 * the service: planningWeek asks planningDay for seven days in turn, and planningDay and
 * planningUsers fetch through planningGet, which repeats unanswered calls and server errors.
 * Destroying the service clears Shared::alive, and a running load then throws Cancelled at its
 * next check. The functions in technicians keep no state.
 */
#include "technicians/services/technician_planning_data.h"

#include "core/http/backend_answer.h"
#include "core/http/backend_frame.h"
#include "core/http/failure_kinds.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"

#include <QHash>
#include <QSet>

// Owned jointly by the service and its running loads, so client and pause stay valid for a
// coroutine that outlives the service.
struct TechnicianInterventionsService::Shared {
    AuthenticatedHttpClient client;
    Pause pause;
    // False once the service is gone: a load still running stops at its next step.
    bool alive = true;
};

namespace {

const BackendArea& planningArea()
{
    static const BackendArea area{.base = &AppConfig::kInterventionsApiBaseUrl};
    return area;
}

using PlanningShared = std::shared_ptr<TechnicianInterventionsService::Shared>;

// To be called again after a wait, as the service may have gone while the coroutine was suspended.
void planningStopIfGone(const PlanningShared& shared)
{
    if (!shared->alive)
        throw Cancelled();
}

// Checked on both sides: first so that no wait starts for a service already gone, then so that no
// request follows the wait.
QCoro::Task<void> planningPause(PlanningShared shared, std::chrono::milliseconds duration)
{
    planningStopIfGone(shared);
    co_await shared->pause(duration);
    planningStopIfGone(shared);
}

// The parameters are taken by value because the coroutine goes on after its caller's arguments may
// be gone; the same holds for the other loads here.
QCoro::Task<HttpResponse> planningGet(PlanningShared shared, QUrl url)
{
    std::exception_ptr remembered;
    // With the default steps, unanswered calls wait 300 ms and then 600 ms, server errors 250 ms
    // and then 500 ms. No wait follows the last attempt.
    for (int attempt = 1; attempt <= TechnicianInterventionsService::kAttempts; ++attempt) {
        planningStopIfGone(shared);
        HttpHeaders headers;
        headers.set("Accept", "application/json");
        // The race runs over the whole call; a call left behind ends on its own, unheard.
        const SharedTask<HttpResponse> call(shared->client.get(url, headers));
        std::optional<HttpResponse> response;
        // The exception is stored and handled after the catch block because co_await is not
        // allowed inside a handler.
        std::exception_ptr failure;
        try {
            response.emplace(co_await call.waitFor(TechnicianInterventionsService::kAttemptLimit.value(),
                                                   AuthenticatedHttpClient::timeoutMessage()));
        } catch (...) {
            failure = std::current_exception();
        }
        planningStopIfGone(shared);
        const bool last = attempt == TechnicianInterventionsService::kAttempts;
        if (failure) {
            // A timeout (the attempt's own limit or the client's) or a failed connection: worth another attempt.
            if (!isUnanswered(failure))
                std::rethrow_exception(failure);
            // Kept for the end: the loop runs out only when the last attempt got no answer, so
            // remembered is set by the time it is rethrown below.
            remembered = failure;
            if (!last)
                co_await planningPause(shared, attempt * TechnicianInterventionsService::kFailureRetryStep.value());
            continue;
        }
        if (response->status == 200)
            co_return std::move(*response);
        // A 5xx on the last attempt falls through to the ApiFailure below. Any status under 500
        // other than 200, a 204 included, fails there at once without another attempt.
        if (response->status >= 500 && !last) {
            co_await planningPause(shared, attempt * TechnicianInterventionsService::kServerRetryStep.value());
            continue;
        }
        throw ApiFailure(QStringLiteral("HTTP %1").arg(response->status), response->status);
    }
    std::rethrow_exception(remembered);
}

// The object elements of the answer's "data" list; no list (or a null one) is none.
QList<Json> planningRecords(const HttpResponse& response)
{
    // A body that does not parse and a "data" that is neither null nor a list both throw, whereas
    // valid JSON that is not an object gives an empty list.
    const std::optional<Json> body = json::tryParse(response.body);
    if (!body)
        throw FormatException(backend::unexpectedAnswer());
    QList<Json> records;
    if (!body->is_object())
        return records;
    const Json& data = json::at(*body, "data");
    if (data.is_null())
        return records;
    if (!data.is_array())
        throw FormatException(backend::unexpectedAnswer());
    for (const Json& element : data)
        if (element.is_object())
            records.append(element);
    return records;
}

QCoro::Task<QList<Json>> planningDay(PlanningShared shared, QDateTime day, QString technician, QString status)
{
    // Sent as given: the filters come from the screen's own lists.
    ApiQuery query;
    query.add(QStringLiteral("scope"), QStringLiteral("company"))
        .add(QStringLiteral("include"), QStringLiteral("all"))
        .add(QStringLiteral("date"), technicians::dayParameter(day))
        .addNonEmpty(QStringLiteral("keycloak_id"), technician)
        .addNonEmpty(QStringLiteral("status"), status);
    const HttpResponse response = co_await planningGet(shared, BackendFrame::urlOf(planningArea(), ApiPath("/interventions"), query));
    co_return planningRecords(response);
}

QCoro::Task<QList<Json>> planningUsers(PlanningShared shared)
{
    const HttpResponse response = co_await planningGet(shared, BackendFrame::urlOf(planningArea(), ApiPath("/company/users")));
    QList<Json> users;
    QSet<QString> seen;
    for (Json& record : planningRecords(response)) {
        // Trimmed for the comparison only: " u1" and "u1" count as one user, and the record kept
        // still has its id as received. A blank id drops the record.
        const QString key = json::textOf(json::at(record, "keycloak_id")).trimmed();
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        users.append(std::move(record));
    }
    co_return users;
}

QCoro::Task<QList<Json>> planningWeek(PlanningShared shared, QString technician, QString status, QDateTime weekStart)
{
    QList<Json> merged;
    QHash<QString, qsizetype> places;
    // The days are asked one at a time, and an exception from one of them ends the whole week
    // without a partial result.
    for (int index = 0; index < 7; ++index) {
        // Adding calendar days to the date, rather than 24 hours to a moment, keeps each day at
        // its own midnight across clock changes.
        const QDateTime day(weekStart.date().addDays(index), QTime(0, 0));
        const QList<Json> records = co_await planningDay(shared, day, technician, status);
        for (const Json& record : records) {
            const QString key = technicians::weekMergeKey(record);
            const auto found = places.constFind(key);
            if (found != places.constEnd()) {
                // An intervention that both Monday and Tuesday return comes twice: the Tuesday
                // record takes the place found by its key, so the list keeps the first-seen order
                // and holds it once.
                merged[*found] = record;
            } else {
                places.insert(key, merged.size());
                merged.append(record);
            }
        }
        // Six pauses for seven days; none follows the last one.
        if (index < 6)
            co_await planningPause(shared, TechnicianInterventionsService::kDayPause.value());
    }
    co_return merged;
}

QCoro::Task<void> planningTimerPause(std::chrono::milliseconds duration) { return delay(duration); }

} // namespace

TechnicianInterventionsService::TechnicianInterventionsService(AuthenticatedHttpClient client, Pause pause)
    : _shared(std::make_shared<Shared>())
{
    _shared->client = std::move(client);
    // An empty Pause falls back to the timer, so planningPause can call it without a test.
    _shared->pause = pause ? std::move(pause) : Pause(&planningTimerPause);
}

// Only the flag changes; Shared itself lives until the last running load lets go of it.
TechnicianInterventionsService::~TechnicianInterventionsService() { _shared->alive = false; }

QCoro::Task<QList<Json>> TechnicianInterventionsService::loadUsers() const { return planningUsers(_shared); }

QCoro::Task<QList<Json>> TechnicianInterventionsService::loadInterventions(QDateTime day, QString technician, QString status) const
{
    return planningDay(_shared, std::move(day), std::move(technician), std::move(status));
}

QCoro::Task<QList<Json>> TechnicianInterventionsService::loadWeekInterventions(QString technician, QString status,
                                                                               QDateTime weekStart) const
{
    return planningWeek(_shared, std::move(technician), std::move(status), std::move(weekStart));
}

QCoro::Task<HttpResponse> TechnicianInterventionsService::_getWithRetry(QUrl url) const { return planningGet(_shared, std::move(url)); }

namespace technicians {

namespace {

// Only upper-case digits pass, so the caller has to convert first; an empty text is not hex.
bool planningIsHex(const QString& digits)
{
    for (const QChar c : digits)
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
            return false;
    return !digits.isEmpty();
}

// A value's text, "null" when it is missing or null.
QString planningTextOrNull(const Json& value) { return value.is_null() ? QStringLiteral("null") : json::textOf(value); }

} // namespace

// Reads "couleur", else "color", else the default, and accepts three, six or eight hex digits
// after an optional "#" or "0x". "#abc" becomes "ABC", then "AABBCC", then "FFAABBCC"; with eight
// digits the first two are the alpha. Anything else gives kDefaultProfileColor.
QColor _profileColor(const Json& record)
{
    const Json* value = &json::at(record, "couleur");
    if (value->is_null())
        value = &json::at(record, "color");
    QString text = value->is_null() ? QStringLiteral("#4D79E6") : json::textOf(*value);
    text = text.trimmed().toUpper();
    if (text.startsWith(QLatin1String("0X")))
        text.remove(0, 2);
    if (const qsizetype hash = text.indexOf(u'#'); hash >= 0)
        text.remove(hash, 1);
    if (text.size() == 3)
        text = QString(2, text.at(0)) + QString(2, text.at(1)) + QString(2, text.at(2));
    if (text.size() == 6)
        text.prepend(QLatin1String("FF"));
    if (text.size() != 8 || !planningIsHex(text))
        return QColor::fromRgba(kDefaultProfileColor);
    return QColor::fromRgba(QRgb(text.toUInt(nullptr, 16)));
}

// dayOfWeek runs from 1 for Monday to 7 for Sunday, so a Wednesday goes back 3 - 1 = 2 days and a
// Monday none.
QDateTime _startOfWeek(const QDateTime& moment)
{
    const QDate date = moment.toLocalTime().date();
    return QDateTime(date.addDays(-(date.dayOfWeek() - 1)), QTime(0, 0));
}

// Compares the dates as each value holds them, without conversion, so both should be in the same
// time zone.
bool _isSameDay(const QDateTime& a, const QDateTime& b) { return a.date() == b.date(); }

std::optional<QDateTime> _parseDate(const Json& value)
{
    QString text = json::textOf(value);
    // A blank may stand for the "T" between the date and the time.
    if (text.size() > 10 && text.at(10) == u' ')
        text[10] = u'T';
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    // A time with "Z" or an offset is converted so that _time shows the local clock; a text
    // without a zone is taken as local already.
    if (parsed.timeSpec() != Qt::LocalTime)
        parsed = parsed.toLocalTime();
    return parsed;
}

QString _time(const Json& value)
{
    const std::optional<QDateTime> parsed = _parseDate(value);
    return parsed ? parsed->toString(QStringLiteral("HH:mm")) : QStringLiteral("--:--");
}

Json _map(const Json& value) { return value.is_object() ? value : Json::object(); }

QString _clientName(const Json& intervention)
{
    const QString name = json::textOf(json::at(intervention, "nomClient")).trimmed();
    return name.isEmpty() ? QStringLiteral("Client non renseigné") : name;
}

QString _userName(const Json& technician)
{
    // Trimming after the join lets a single known part stand without a stray blank.
    const QString name =
        (json::textOf(json::at(technician, "prenom")) + u' ' + json::textOf(json::at(technician, "nom"))).trimmed();
    if (!name.isEmpty())
        return name;
    if (const std::optional<QString> email = json::optText(technician, "email"))
        return *email;
    return QStringLiteral("Technicien");
}

QString _userDisplayName(const Json& technician)
{
    const QString last = json::textOf(json::at(technician, "nom")).trimmed();
    if (!last.isEmpty() && !json::has(technician, "prenom"))
        return last;
    return _userName(technician);
}

QString technicianStatusLabel(const QString& code)
{
    static const std::pair<const char*, const char*> labels[] = {{"en_cours", "En cours"},       {"a_confirmer", "À confirmer"},
                                                                 {"a_completer", "À compléter"}, {"completee", "Complétée"},
                                                                 {"archivee", "Archivée"}};
    for (const auto& [known, label] : labels)
        if (code == QLatin1String(known))
            return QString::fromUtf8(label);
    return code;
}

QString statusText(const Json& intervention)
{
    const Json status = _map(json::at(intervention, "statut"));
    for (const char* key : {"label", "nom"})
        if (const std::optional<QString> text = json::optText(status, key))
            return *text;
    if (const std::optional<QString> code = json::optText(status, "code"))
        return technicianStatusLabel(*code);
    return {};
}

QString weekMergeKey(const Json& intervention)
{
    const Json& id = json::at(intervention, "id");
    if (!id.is_null())
        return json::textOf(id);
    // Without an id, two records with the same start and client share a key and planningWeek
    // merges them; with both values missing the key is "null-null".
    return planningTextOrNull(json::at(intervention, "date_debut")) + u'-' + planningTextOrNull(json::at(intervention, "nomClient"));
}

// Converted before the date is taken: 22:30 UTC is already the next day in a zone two hours ahead.
QString dayParameter(const QDateTime& day) { return day.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")); }

} // namespace technicians
