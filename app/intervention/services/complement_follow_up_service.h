#pragma once

#include "core/http/authenticated_http_client.h"
#include "core/utils/json.h"
#include "intervention/models/prestation_journaliere_models.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// One follow-up of a complement or of a negative answer, as the main backend keeps it.
struct ComplementFollowUp {
    QString subject;
    QString action;
    QString createdByName;
    std::optional<QDateTime> createdAt;
    QString assigneeName;
    std::optional<QDateTime> dueAt;
    QString reminderStatus;
    std::optional<QDateTime> reminderCompletedAt;

    bool isReminder() const { return action == u"reminder"; }
    static ComplementFollowUp fromJson(const Json& map);
};

// Someone a reminder can be assigned to.
struct ComplementAssignee {
    QString keycloakId;
    QString name;
};

// An instant to the microsecond: the milliseconds in at, the rest beside
// (QDateTime keeps milliseconds only); none when the instant has no microseconds.
struct FollowUpInstant {
    QDateTime at;
    std::optional<int> microseconds;

    // Clock's present, to the millisecond (no microseconds beyond unless a test set them).
    static FollowUpInstant now();
    // Test hook: defined in the test kit only, never in the program.
    static void setMicrosecondsForTesting(std::optional<int> micros);
    // UTC, milliseconds and "Z"; six fraction digits with microseconds.
    QString toIsoUtc() const;

private:
    static std::optional<int>& _fixedMicroseconds();
};

// The subjects a task needs a follow-up for: "complements" first, then one per
// negative answer's key, in order, without duplicates.
QStringList _followUpSubjects(const PrestationDetailData& task);
// dd/MM à HH:mm in local time.
QString formatComplementDate(const QDateTime& at);

// Follow-ups on the main backend; the people on the interventions backend.
class ComplementFollowUpService {
public:
    explicit ComplementFollowUpService(AuthenticatedHttpClient client = {});

    QCoro::Task<QList<ComplementFollowUp>> list(qint64 interventionId) const;
    QCoro::Task<void> markNoFollowUp(const WriteHandle& write, QString authorName, qint64 interventionId, QString subject, QString subjectLabel) const;
    QCoro::Task<void> createReminder(const WriteHandle& write, ComplementAssignee assignee, QString clientName, QString authorName, FollowUpInstant dueAt,
                                     qint64 interventionId, QString message, QString subject, QString subjectLabel) const;
    // Deduplicated by trimmed identity, sorted by lower-cased name.
    QCoro::Task<QList<ComplementAssignee>> assignees() const;

    static QList<ComplementAssignee> _people(const QList<Json>& rows);

private:
    QCoro::Task<void> _store(WriteHandle write, qint64 interventionId, Json body) const;

    AuthenticatedHttpClient _client;
};
