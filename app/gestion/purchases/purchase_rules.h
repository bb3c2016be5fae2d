#pragma once

#include "core/utils/json.h"
#include "core/utils/typed_number.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// How the purchase screens read and write the management backend's loose
// purchase order objects.
namespace purchase {

// The purchase order statuses, in the order the screens offer them: code and label.
const QList<QPair<QString, QString>>& statuses();
// The statuses a change may go to: all but the current one.
QList<QPair<QString, QString>> statusChoices(const QString& current);

// Present and not blank once trimmed.
bool filled(const Json& object, const char* key);
// The trimmed text of a filled key, else empty.
QString filledText(const Json& object, const char* key);
// The objects of a list value; nothing else.
QList<Json> maps(const Json& value);

// "external_id", else "purchase_order_number", else empty.
QString headerReference(const Json& order);
// "purchase_order_number", else "external_id", else empty.
QString documentReference(const Json& order);

// A number read from the value's text (0 when it does not read): whole
// without decimals, else two decimals with a comma (2.5 gives "2,50").
QString quantityText(const Json& value);
double quantityOf(const Json& value);

// The list's texts.
QString countLabel(qint64 total);
QString linesLabel(const Json& order);
QString supplierName(const Json& order);

// The e-mail that sends the order: subject and body.
QString mailSubject(const Json& order);
QString mailBody(const Json& order);
QString pdfTitle(const Json& order);
QString pdfFileName(const Json& order);

// An editor price from an amount in cents: euros with a decimal comma and at
// least one decimal (1250 "12,5", 1200 "12,0"), through the kit's figures.
QString priceFromMinor(const Json& minor);
// A decimal number as the editor writes it (at least one decimal, a comma).
QString decimalText(double value);
// A received quantity as the editor's field starts with it: its value with a
// decimal comma and at most the six decimals the field reads (1.1 "1,1"); a
// text that is no number as it came.
QString fieldQuantity(const Json& value);
// A field's number, read by the kit's reader of typed numbers; none when
// blank or not a number ("1e3", "3 pièces").
std::optional<double> numberOf(const QString& text);
// A line's typed quantity (the six decimals its field shows) and prices
// (stored in cents: two decimals); neither takes a sign.
inline const typed::Rules kQuantityRules{.decimals = 6};
inline const typed::Rules kPriceRules{.decimals = 2};
// The editor's total in cents: Σ quantity × price, products that are negative
// or not finite skipped, as is an addition that would overflow; halves away from zero.
qint64 totalCents(const QList<QPair<QString, QString>>& quantityAndPrice);

} // namespace purchase
