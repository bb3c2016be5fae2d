#pragma once

#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

// The detail page of an intervention, for the screens of other areas (the
// after-sales cards): the field-service area registers its opener here at
// start-up; until it does, a placeholder page titled "Intervention #" and
// the id stands in. Completes when that page is closed.
using InterventionDetailOpener = std::function<QCoro::Task<void>(QWidget* context, qint64 interventionId)>;

// Registers the opener (an empty one brings back the placeholder).
void setInterventionDetailOpener(InterventionDetailOpener opener);
QCoro::Task<void> showInterventionDetail(QWidget* context, qint64 interventionId);
