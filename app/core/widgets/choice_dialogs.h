#pragma once

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// One option of a choice dialog: the value it gives and its label.
struct TiskrelChoice {
    QString value;
    QString label;
};

// A simple dialog titled `title` listing the options by label, the one whose
// value is `current` in heavy type; each option's row has the key "choice-"
// + value. Completes with the chosen value, or none when the dialog is closed
// any other way.
QCoro::Task<std::optional<QString>> tiskrelChooseOne(QWidget* context, QString title, QList<TiskrelChoice> choices,
                                                      QString current = {});

// A question with two answers: `cancelLabel` (key "confirm-cancel", false)
// and `confirmLabel` (key acceptKey, true); any other way of closing gives
// false. A destructive answer is filled in the theme's error colour.
QCoro::Task<bool> tiskrelConfirm(QWidget* context, QString title, QString message,
                                 QString confirmLabel = QStringLiteral("Confirmer"),
                                 QString cancelLabel = QStringLiteral("Annuler"),
                                 QString acceptKey = QStringLiteral("confirm-accept"), bool destructive = false);
