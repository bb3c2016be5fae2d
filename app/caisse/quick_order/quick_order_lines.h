#pragma once

#include "caisse/services/sales/product.h"
#include "core/utils/typed_number.h"

#include <QDateTime>
#include <QString>

#include <optional>

// Bounds of order-taking are compared with this slack; a number of persons
// counts as whole within kWholePersonsTolerance.
inline constexpr double kOrderBoundTolerance = 1e-9;
inline constexpr double kWholePersonsTolerance = 1e-6;

// One product line of an order being taken. The product is the store's
// copy (store minimum in place of the product's own); the quantity is in
// pieces, kilograms or persons and is changed in place by the basket.
struct QuickOrderLine {
    Product product;
    double quantity = 1;
    bool applyRules = false;
    // Empty for a piece line, "weight" or "persons".
    QString saleMode;

    // Without a quantity: the first valid one of the sale mode. Without a
    // sale mode: a piece line for "piece" products, else a weight line.
    static QuickOrderLine added(const Product& product, bool applyRules, std::optional<double> quantity = std::nullopt,
                                std::optional<QString> saleMode = std::nullopt);

    bool isPersons() const { return saleMode == QStringLiteral("persons"); }
    bool isWeight() const { return !saleMode.isEmpty(); }
    QString unit() const;
    qint64 unitMinor() const;
    std::optional<double> estimatedWeightKg() const;
    double minimum() const;
    std::optional<double> maximum() const;
    double step() const;

    // The line's bounds as the basket writes them under the line; may be empty.
    QString rule() const;
    // Why a weight or persons line cannot be ordered as it is; none for a piece line.
    std::optional<QString> problem() const;
};

// The quantity raised to the product's order minimum, then to the next
// order multiple, to three decimals.
double validOrderQuantity(const Product& product, double quantity);

// Local midnight of the first whole day that begins at or after now plus the lead time.
QDateTime earliestOrderDate(qint64 leadHours);

// "Pas avant le …" when the product cannot be ready on day; none without a
// day or without a lead time.
std::optional<QString> orderLateReason(const Product& product, const std::optional<QDateTime>& day, qint64 defaultLeadHours);

// A quantity typed in an order-taking dialog, read by the kit's reader (no
// sign, no exponent, no unit): refused with the field's label, and 0 with
// "Indiquez une quantité supérieure à zéro.". An empty field is refused
// unless it may stay empty (then it reads as empty).
typed::Reading readOrderQuantity(const QString& text, const QString& label, bool mayBeEmpty = false);

// 2 for 2.0, "1,5" for 1.5, "1 234,5": at most three decimals, no trailing
// zero, through the kit's formatter.
QString quantityLabel(double value);
// 10, "12,5", "7,25", 13 for 12.999: at most two decimals, no trailing zero,
// through the kit's formatter (halves away from zero on the decimal shown,
// "1 234" grouped, never "-0").
QString _percentLabel(double value);
// "lun. 5 janv."
QString compactDate(const QDateTime& day);
