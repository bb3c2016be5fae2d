#pragma once

#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

// The detail page of an intervention belongs to the interventions area,
// which registers its opener here; until it does, a placeholder page titled
// "Intervention #" and the id stands in. Completes when that page is closed.
using InterventionDetailOpener = std::function<QCoro::Task<void>(QWidget* context, qint64 interventionId)>;

// Registers the opener (an empty one brings back the placeholder).
void setInterventionDetailOpener(InterventionDetailOpener opener);
QCoro::Task<void> showInterventionDetail(QWidget* context, qint64 interventionId);
