#pragma once

// The follow-up of one subject: the choice between a reminder and "Annuler",
// and the reminder dialog.

#include "intervention/services/complement_follow_up_service.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

enum class ReminderDue { now, tomorrow, nextWeek, custom };

// When the reminder falls due: the present, 08:00 local time on a calendar
// day (tomorrow, or seven days after today), or the picked date.
FollowUpInstant _dueAt(ReminderDue due, const std::optional<QDateTime>& picked);

// True when a follow-up was stored; false when dismissed, refused or closed.
QCoro::Task<bool> showComplementActions(QWidget* context, QString clientName, QString prefill, qint64 interventionId,
                                        int photoCount, ComplementFollowUpService service,
                                        QString subject = QStringLiteral("complements"), QString subjectLabel = {},
                                        QString title = QStringLiteral("Compléments"));
