/*
 * Turns raw sale figures into the texts and states the sale screen shows, without touching a
 * widget. Each function works only from its arguments, plus a shared French (Belgium) locale for
 * quantities, so calls can come in any order. Amounts arrive as integer cents, quantities as
 * thousandths and discounts as basis points, and they become text only here. The discount goes
 * both ways: it is prefilled as text, then the typed text is read back as basis points.
 */
#include "caisse/features/sales/presentation/sale/sale_screen_rules.h"

#include "caisse/features/shifts/shift_format.h"
#include "core/utils/money.h"
#include "core/utils/figures.h"
#include "core/utils/typed_number.h"

#include <QLocale>

#include <cmath>

namespace {

const QLocale& saleLocale()
{
    static const QLocale locale(QLocale::French, QLocale::Belgium);
    return locale;
}

} // namespace

QString saleAmount(qint64 cents)
{
    return figures::money(cents);
}

QString saleQuantityText(qint64 millis)
{
    // Three decimals are written, then cut: 1500 goes "1,500" to "1,5", and 2000 goes "2,000",
    // "2,", "2". The comma test keeps the loop off the zeros of a whole number.
    QString text = saleLocale().toString(double(millis) / 1000.0, 'f', 3);
    const QChar comma = saleLocale().decimalPoint().at(0);
    if (text.contains(comma)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(comma))
            text.chop(1);
    }
    return text;
}

QString discountLimitText(double limitPercent)
{
    const bool whole = std::floor(limitPercent) == limitPercent;
    return figures::fixed(limitPercent, whole ? 0 : 1);
}

QString discountPercentText(qint64 basisPoints)
{
    // At least one decimal, no trailing zero beyond it; the kit's figure,
    // which the discount field reads back.
    QString text = figures::fixed(exact::Decimal::of(basisPoints, 2), 2);
    // Just one zero is cut, so 2000 goes from "20.00" to "20.0" and 1234 stays "12.34".
    if (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    return text;
}

std::optional<qint64> parseDiscountEntry(const QString& text, double limitPercent)
{
    // The kit's reader: no sign, no exponent, no unit.
    const std::optional<exact::Decimal> value = typed::number(text, {.negative = false, .decimals = 18});
    const std::optional<exact::Decimal> limit = exact::Decimal::fromJson(Json(limitPercent));
    // The limit is tested before rounding: with a limit of 20, a typed 20.001 is refused although
    // it would round to 20.00.
    if (!value || !limit || value->isNegative() || *value > *limit)
        return std::nullopt;
    return value->rounded(2);
}

SaleLayout saleLayoutFor(int bodyWidth)
{
    // Exactly 900 is already side by side, and exactly 1200 still gets the 360 basket.
    if (bodyWidth < 900)
        return {};
    return SaleLayout{.sideBySide = true, .basketWidth = bodyWidth > 1200 ? 440 : 360};
}

PayButtonState payButtonState(bool sessionHeld, bool offline, bool hasLines, bool exchange, bool busy, qint64 payableMinor)
{
    // The order sets the priority: a missing session hides the offline message, and both hide the
    // basket. Being busy keeps the text and only disables the button.
    if (!sessionHeld)
        return {QStringLiteral("Ouvre la session pour encaisser"), false};
    if (offline)
        return {QStringLiteral("Encaissement indisponible hors ligne"), false};
    if (hasLines && exchange)
        return {QStringLiteral("Encaisser l’échange"), !busy};
    if (hasLines)
        return {QStringLiteral("Encaisser ") + saleAmount(payableMinor) + QStringLiteral(" TTC"), !busy};
    return {QStringLiteral("Panier vide"), false};
}

QString exchangeBalanceText(qint64 payableMinor, qint64 creditMinor)
{
    // A negative balance is money to give back, shown without its sign: 1000 payable against 1500
    // credit gives -500, written as 500 to return.
    const qint64 due = payableMinor - creditMinor;
    if (due < 0)
        return QStringLiteral("À rendre au client : ") + formatMinor(-due);
    return QStringLiteral("Le client paie ") + formatMinor(due);
}
