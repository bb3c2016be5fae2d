#pragma once

#include <QList>
#include <QString>

#include <utility>

// The French words of the HR backend's codes. Each table gives the label of
// a code it knows and the code itself, as received, for one it does not: a
// code the backend adds later still shows, never an empty chip.
using RhCodeLabels = QList<std::pair<QString, QString>>;

// Leave and absence requests, time corrections and their history steps.
const RhCodeLabels& rhRequestStatuses();
QString rhRequestStatusLabel(const QString& code);

// Payroll periods and payroll exports.
const RhCodeLabels& rhPayrollStatuses();
QString rhPayrollStatusLabel(const QString& code);

// A training in a worker's path, or a session: la formation, la session.
const RhCodeLabels& rhTrainingStatuses();
QString rhTrainingStatusLabel(const QString& code);
// A worker's participation in a session, as the follow-up dialog offers it.
const RhCodeLabels& rhParticipationStatuses();
QString rhParticipationStatusLabel(const QString& code);
const RhCodeLabels& rhAttendances();
QString rhAttendanceLabel(const QString& code);
const RhCodeLabels& rhTrainingResults();

// The kinds of clocking anomaly the backend reports.
const RhCodeLabels& rhAnomalyTypes();
QString rhAnomalyLabel(const QString& code);

// A worker's published documents: category, visibility and status.
const RhCodeLabels& rhDocumentCategories();
QString rhDocumentCategoryLabel(const QString& code);
const RhCodeLabels& rhDocumentVisibilities();
QString rhDocumentVisibilityLabel(const QString& code);
const RhCodeLabels& rhDocumentStatuses();
QString rhDocumentStatusLabel(const QString& code);
