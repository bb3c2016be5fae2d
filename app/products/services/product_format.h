#pragma once

#include "core/utils/json.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The catalog's way of writing the loosely typed values of the products
// backend. Numbers and dates are read from the value's text, so 12, 12.0
// and "12" all read; absent means a JSON null (or a missing key).

// A number written with a decimal pattern of the fr_BE locale: a decimal
// comma, thousands grouped by U+202F, at least minDecimals and at most
// maxDecimals decimals, rounded half to even on the shortest decimal form of
// the number. grouped = false leaves the integer digits whole.
QString productDecimal(double value, int minDecimals, int maxDecimals, bool grouped = true);

// "—" when absent; else "1 234,50 €" (U+202F in the thousands, an ordinary
// space before the currency: "€" for "EUR", else the code itself). A text
// that does not read as a number counts as 0.
QString productMoney(const Json& amount, const QString& currency = QStringLiteral("EUR"));
// The same for an amount already in cents.
QString productCents(qint64 cents, const QString& currency = QStringLiteral("EUR"));
// "—" when absent; else at most two decimals, no trailing zeros.
QString productNumber(const Json& value);
// "" unless a positive number; a whole one plain ("1500"), else up to three
// decimals, grouped ("1 500,5").
QString productQuantity(const Json& value);
// "dd/MM/yyyy" of an ISO date or timestamp, in local time; "—" otherwise.
QString productDate(const Json& value);
// The moment read from an ISO date or timestamp text, or an invalid one.
QDateTime productParseMoment(const QString& text);
// The date that many days after today, as productDate writes it; none for
// an absent or negative number.
std::optional<QString> productBestBefore(std::optional<qint64> days);
// Plain text of an HTML (or plain) text: line breaks for br, </p> and
// </li>, tags dropped, character references decoded, trimmed. The HTML is
// only parsed, never rendered.
QString productText(const std::optional<QString>& html);
// The sorted distinct weekday numbers (1 Monday to 7 Sunday) of a list;
// all seven for anything else or when none is left.
QList<int> productWeekdays(const Json& value);
// "Tous les jours", or the full day names joined by ", ".
QString productWeekdaysLabel(const Json& value);
// Whether the product is offered today: with the mode "period", between the
// two days (both inclusive, each optional); and on today's weekday (an
// empty set means every day).
bool productAvailableOn(std::optional<QDate> firstDay, const QString& mode, std::optional<QDate> lastDay,
                        const QSet<int>& weekdays);
// The distinct category paths from the root down, joined by " › ", of the
// leaves among categories; fallback (trimmed) alone when there is none.
QStringList productCategoryPaths(const QList<Json>& categories, const std::optional<QString>& fallback = std::nullopt);

// The day names, index 0 for Monday.
const QStringList& productWeekdayNames();
const QStringList& productWeekdayShortNames();
