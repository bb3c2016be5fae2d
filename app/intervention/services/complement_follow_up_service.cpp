/*
 * Reads and records the follow-ups of an intervention on one backend, and fetches from another the
 * people who can take a reminder. list and assignees send a GET, pass the answer through rowsOf
 * and turn the rows into values. markNoFollowUp and createReminder build a JSON body and hand it
 * to _store, which posts it and announces the change once accepted. A refused answer fails the
 * awaited task with an exception.
 */
#include "intervention/services/complement_follow_up_service.h"

#include "core/config/app_config.h"
#include "core/http/backend_frame.h"
#include "core/http/plain_error_message.h"
#include "core/reminders/reminder_service.h"
#include "core/utils/clock.h"

#include <QSet>
#include <QTimeZone>

#include <algorithm>

namespace {

// A blank or unreadable date becomes nullopt, so one bad date does not cost the whole row. Qt
// reads a text without an offset as local time already.
std::optional<QDateTime> localInstant(const Json& map, const char* key)
{
    const QString text = json::text(map, key).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid())
        return std::nullopt;
    return at.toLocalTime();
}

QUrl followUpsAddress(qint64 interventionId)
{
    return BackendFrame::urlAt(BackendFrame::baseOf(AppConfig::kTiskrelServerApiUrl), QueryForm::Percent,
                               ApiPath("/intervention-complements").id(interventionId).add(QStringLiteral("follow-ups")));
}

// Only 200 gives rows: a "data" list's objects; anything else is empty.
QList<Json> rowsOf(const HttpResponse& response)
{
    if (response.status != 200)
        throw Exception(plainErrorMessage(response.status, response.body));
    const std::optional<Json> answer = json::tryParse(response.body);
    // A body that is not JSON is an error, whereas JSON whose data is no list falls through to an
    // empty result.
    if (!answer)
        throw Exception(QStringLiteral("Réponse inattendue du serveur."));
    QList<Json> rows;
    const Json& data = json::at(*answer, "data");
    if (data.is_array())
        for (const Json& row : data)
            if (row.is_object())
                rows << row;
    return rows;
}

HttpHeaders acceptJson() { return HttpHeaders{{"Accept", "application/json"}}; }

HttpHeaders sendJson() { return HttpHeaders{{"Content-Type", "application/json"}, {"Accept", "application/json"}}; }

} // namespace

ComplementFollowUp ComplementFollowUp::fromJson(const Json& map)
{
    ComplementFollowUp item;
    // A row without a subject falls under the same key that _followUpSubjects gives to the
    // complement itself.
    item.subject = json::optText(map, "subject").value_or(QStringLiteral("complements"));
    item.action = json::text(map, "action");
    item.createdByName = json::text(map, "created_by_name");
    item.createdAt = localInstant(map, "created_at");
    item.assigneeName = json::text(map, "assignee_name");
    item.dueAt = localInstant(map, "due_at");
    item.reminderStatus = json::text(map, "reminder_status");
    item.reminderCompletedAt = localInstant(map, "reminder_completed_at");
    return item;
}

std::optional<int>& FollowUpInstant::_fixedMicroseconds()
{
    static std::optional<int> micros;
    return micros;
}

// With nothing fixed the microseconds are 0 rather than none, so these instants print six fraction
// digits.
FollowUpInstant FollowUpInstant::now()
{
    // The clock's present alone: it keeps milliseconds, so nothing lies beyond them.
    return {Clock::now(), _fixedMicroseconds().value_or(0)};
}

// Zero padding keeps the microseconds in their place: 10:30:00.250 at UTC+2 with 7 microseconds
// gives 08:30:00.250007Z, where an unpadded 7 would read .2507. The value must lie within 0 to
// 999, as a larger one would add digits.
QString FollowUpInstant::toIsoUtc() const
{
    QString text = at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (microseconds)
        text += QStringLiteral("%1").arg(*microseconds, 3, 10, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

QStringList _followUpSubjects(const PrestationDetailData& task)
{
    QStringList subjects;
    if (!task.complementText.isEmpty() || !task.complementPhotos.isEmpty())
        subjects << QStringLiteral("complements");
    // The list is searched before each insertion, so two negative answers with the same subject
    // give one entry.
    for (const DetailAssistantAnswer& answer : task.assistantAnswers)
        if (answer.negative && answer.code != u"informations_complementaires" && !subjects.contains(answer.subject()))
            subjects << answer.subject();
    return subjects;
}

QString formatComplementDate(const QDateTime& at) { return at.toLocalTime().toString(QStringLiteral("dd/MM 'à' HH:mm")); }

ComplementFollowUpService::ComplementFollowUpService(AuthenticatedHttpClient client) : _client(std::move(client)) {}

QCoro::Task<QList<ComplementFollowUp>> ComplementFollowUpService::list(qint64 interventionId) const
{
    // The copy lives in the coroutine frame, so the request does not need the service to outlive
    // the wait.
    const AuthenticatedHttpClient client = _client;
    const HttpResponse response = co_await client.get(followUpsAddress(interventionId), acceptJson());
    QList<ComplementFollowUp> items;
    for (const Json& row : rowsOf(response))
        items << ComplementFollowUp::fromJson(row);
    co_return items;
}

// Not a coroutine itself: write is copied into the frame of _store, so the caller's reference is
// not needed after the return.
QCoro::Task<void> ComplementFollowUpService::markNoFollowUp(const WriteHandle& write, QString authorName, qint64 interventionId, QString subject,
                                                             QString subjectLabel) const
{
    Json body = Json::object();
    body["action"] = "no_follow_up";
    body["created_by_name"] = json::str(authorName);
    body["subject"] = json::str(subject);
    body["subject_label"] = json::str(subjectLabel);
    return _store(write, interventionId, std::move(body));
}

QCoro::Task<void> ComplementFollowUpService::createReminder(const WriteHandle& write, ComplementAssignee assignee, QString clientName, QString authorName,
                                                             FollowUpInstant dueAt, qint64 interventionId, QString message,
                                                             QString subject, QString subjectLabel) const
{
    Json body = Json::object();
    body["action"] = "reminder";
    body["subject"] = json::str(subject);
    body["subject_label"] = json::str(subjectLabel);
    body["assignee_keycloak_id"] = json::str(assignee.keycloakId);
    body["assignee_name"] = json::str(assignee.name);
    body["due_at"] = json::str(dueAt.toIsoUtc());
    body["message"] = json::str(message);
    body["client_name"] = json::str(clientName);
    body["created_by_name"] = json::str(authorName);
    return _store(write, interventionId, std::move(body));
}

QCoro::Task<void> ComplementFollowUpService::_store(WriteHandle write, qint64 interventionId, Json body) const
{
    const AuthenticatedHttpClient client = _client;
    const HttpResponse response = co_await client.post(write, followUpsAddress(interventionId), json::dump(body),
                                                       sendJson());
    // Throwing here skips notifyChanged, so only a stored follow-up is announced. Any other 2xx,
    // such as 204, counts as a failure too.
    if (response.status != 200 && response.status != 201)
        throw Exception(plainErrorMessage(response.status, response.body));
    ReminderService::notifyChanged();
}

QCoro::Task<QList<ComplementAssignee>> ComplementFollowUpService::assignees() const
{
    const QUrl url = BackendFrame::urlAt(AppConfig::interventionsApiBaseUrl(), QueryForm::Percent, ApiPath("/company/users"));
    const AuthenticatedHttpClient client = _client;
    const HttpResponse response = co_await client.get(url, acceptJson());
    co_return _people(rowsOf(response));
}

// Keeps the first row of each trimmed id and drops rows without one: " a1", "a1" and "" give one
// person. Equal lower-cased names stay in the backend's order, and an initial é sorts after z.
QList<ComplementAssignee> ComplementFollowUpService::_people(const QList<Json>& rows)
{
    QList<ComplementAssignee> people;
    QSet<QString> seen;
    for (const Json& row : rows) {
        const QString id = json::text(row, "keycloak_id").trimmed();
        if (id.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        // Trimming removes the joining space when one part is empty. When both are, the email
        // stands in, or the id if there is no email.
        QString name = (json::text(row, "prenom") + QLatin1Char(' ') + json::text(row, "nom")).trimmed();
        if (name.isEmpty())
            name = json::optText(row, "email").value_or(id);
        people << ComplementAssignee{id, name};
    }
    // QString's < compares UTF-16 code units, toLower() needs no locale.
    std::stable_sort(people.begin(), people.end(),
                     [](const ComplementAssignee& a, const ComplementAssignee& b) { return a.name.toLower() < b.name.toLower(); });
    return people;
}
