#pragma once

#include <QString>
#include <QTime>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// A small dialog titled title with one time field (key "<keys>-edit",
// HH:mm) starting at start; "OK" (key "<keys>-ok") gives the time shown.
// Closed any other way ("Annuler", key "<keys>-cancel"), it gives none. The
// dialog's own key is "<keys>-dialog".
QCoro::Task<std::optional<QTime>> pickTime(QWidget* context, QString title, QTime start,
                                           QString keys = QStringLiteral("time-pick"));
