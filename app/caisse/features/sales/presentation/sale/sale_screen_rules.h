#pragma once

#include <QString>

#include <optional>

// The sale screen's rules that need no widget.

// Cents as the screen's money: fr_BE currency, grouped thousands, "€" after.
QString saleAmount(qint64 cents);
// Thousandths as "0.###" in fr_BE: 1500 gives "1,5", 250 "0,25".
QString saleQuantityText(qint64 millis);

// The discount limit as the dialog writes it: 20 gives "20", 12.5 "12,5".
QString discountLimitText(double limitPercent);
// The line's discount prefilled in percent with a point: 0 gives "0.0", 1250 "12.5".
QString discountPercentText(qint64 basisPoints);
// The typed percent (a comma read as a point) as basis points, rounded half
// away from zero; none when it is no finite number, below 0 or above the limit.
std::optional<qint64> parseDiscountEntry(const QString& text, double limitPercent);

struct SaleLayout {
    bool sideBySide = false;
    int basketWidth = 0; // side by side only
};
// Side by side from 900 px of body, the basket 440 wide above 1200, else 360.
SaleLayout saleLayoutFor(int bodyWidth);

struct PayButtonState {
    QString text;
    bool enabled = false;
};
PayButtonState payButtonState(bool sessionHeld, bool offline, bool hasLines, bool exchange, bool busy, qint64 payableMinor);

// The second line of the exchange row: what the client pays or gets back.
QString exchangeBalanceText(qint64 payableMinor, qint64 creditMinor);
