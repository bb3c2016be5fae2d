#pragma once

#include "core/utils/json.h"
#include "core/utils/money.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

// A quantity as the production screens write it: the kit's figure, at most
// three decimals, no ending zeros; "—" for no number.
QString productionQuantity(const Json& value);
// A typed quantity, read by the kit's reader: not below zero, no exponent,
// no unit; none otherwise (an empty text too).
std::optional<exact::Decimal> readProductionQuantity(const QString& text);
// The quantity as sent: a whole number as one (3, not 3.0).
Json productionQuantityJson(const exact::Decimal& quantity);

struct ProductionQuantityOptions {
    bool allowEmpty = false;
    bool canReset = false;
    std::optional<QString> summary{};
    // Writes the text (as typed, or "reset") from inside the dialog, which
    // closes once it is written; a refusal is told inside, the text kept.
    // Given the handle of the dialog's save step.
    WriteStep<QCoro::Task<void>(QString text)> write{};
    // Reads the page again when the write's outcome is unknown.
    std::function<QCoro::Task<void>()> reload{};
};

// Asks for one quantity over the whole window. Gives the text as typed, the
// word "reset" for "Revenir au calcul" (once written, with a write), or
// nothing when cancelled.
QCoro::Task<std::optional<QString>> showProductionQuantityDialog(QWidget* context, QString fieldKey, QString help, QString initial,
                                                                 QString label, QString saveKey, QString title,
                                                                 ProductionQuantityOptions options = {});

// Whether the dialog accepts text: empty (with allowEmpty) or a finite number not below zero.
bool productionQuantityValid(const QString& text, bool allowEmpty);
