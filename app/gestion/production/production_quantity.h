#pragma once

#include "core/utils/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// A quantity as the production screens write it: three decimals, the ending
// zeros (and a bare point) dropped, a decimal comma; "—" for no number.
QString productionQuantity(const Json& value);

struct ProductionQuantityOptions {
    bool allowEmpty = false;
    bool canReset = false;
    std::optional<QString> summary{};
};

// Asks for one quantity over the whole window. Gives the text as typed, the
// word "reset" for "Revenir au calcul", or nothing when cancelled.
QCoro::Task<std::optional<QString>> showProductionQuantityDialog(QWidget* context, QString fieldKey, QString help, QString initial,
                                                                 QString label, QString saveKey, QString title,
                                                                 ProductionQuantityOptions options = {});

// Whether the dialog accepts text: empty (with allowEmpty) or a finite number not below zero.
bool productionQuantityValid(const QString& text, bool allowEmpty);
