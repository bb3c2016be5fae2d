/*
 * Holds a sale's cart as a value: each change returns a new cart with the same id and scope and
 * leaves the old one as it was. Quantity and discount changes go through rebuildLine, which checks
 * the line's limits, and every change of lines ends in withLines, which refuses a cart that is no
 * longer a draft. Amounts are worked out from unit price, quantity and discount in whole numbers,
 * and an overflow raises an error instead of wrapping. The JSON form keeps the lines, client,
 * order and deposit.
 */
#include "caisse/services/sales/cart.h"

#include "caisse/services/json_fields.h"
#include "core/utils/exceptions.h"
#include "core/utils/money.h"

#include <QUuid>

using namespace caisse_json;

namespace {

// One unit is 1000 thousandths and a full price 10000 basis points; their product is the scale to
// divide out.
constexpr qint64 kRatioScale = 10'000'000;
constexpr qint64 kMaxQuantityMillis = 999'999'999;
constexpr qint64 kFullDiscount = 10'000;

QString invalidAmountText() { return QStringLiteral("Montant invalide."); }
QString lineRefusedText() { return QStringLiteral("Quantité ou remise invalide."); }

// unit price × thousandths × (10000 − basis points), or none when it leaves
// the signed 64-bit range.
std::optional<qint64> scaledLineAmount(qint64 unitPriceMinor, qint64 quantityMillis, qint64 basisPoints)
{
    // The builtins report an overflow, which in plain signed arithmetic would be undefined. 250
    // cents × 1500 thousandths with 1000 basis points off gives 250 × 1500 × 9000 = 3 375 000 000,
    // which roundRatio turns into 338 cents (337.5, half up).
    qint64 priced = 0;
    qint64 scaled = 0;
    if (__builtin_mul_overflow(unitPriceMinor, quantityMillis, &priced)
        || __builtin_mul_overflow(priced, kFullDiscount - basisPoints, &scaled))
        return std::nullopt;
    return scaled;
}

// Both unit prices are tried, so a line accepted here can be scaled with or without VAT. The
// ranges are tested first and include both ends: a discount of 10000 makes the line free.
bool cartLineFits(const Product& product, qint64 quantityMillis, qint64 basisPoints)
{
    return quantityMillis >= 1 && quantityMillis <= kMaxQuantityMillis && basisPoints >= 0 && basisPoints <= kFullDiscount
        && scaledLineAmount(product.unitTtcMinor, quantityMillis, basisPoints)
        && scaledLineAmount(product.unitHtMinor, quantityMillis, basisPoints);
}

// The member pointer lets one loop serve both totals. No lines give 0, and a sum beyond 64 bits
// throws.
qint64 sumOfLines(const QList<CartLine>& lines, qint64 (CartLine::*amount)() const)
{
    qint64 total = 0;
    for (const CartLine& line : lines)
        if (__builtin_add_overflow(total, (line.*amount)(), &total))
            throw ArgumentError(invalidAmountText());
    return total;
}

void putCartText(Json& object, const char* key, const std::optional<QString>& value)
{
    if (value)
        object[key] = json::str(*value);
}

Json cartTextOrNull(const std::optional<QString>& value) { return value ? Json(json::str(*value)) : Json(nullptr); }

} // namespace

// Negative amounts are refused, so rounding halves up has a single meaning here.
qint64 roundRatio(qint64 a)
{
    if (a < 0)
        throw ArgumentError(invalidAmountText());
    // a / 10 000 000, halves up, by the one rounding of amounts.
    return exact::share(a, 1, kRatioScale);
}

// Stores its arguments unchecked; add and rebuildLine call cartLineFits before they construct a
// line.
CartLine::CartLine(Product product, qint64 quantityMillis, qint64 discountBasisPoints)
    : _product(std::move(product)), _quantityMillis(quantityMillis), _discountBasisPoints(discountBasisPoints)
{
}

// Scales first and rounds once at the end, so quantity and discount do not each bring a rounding
// error.
qint64 CartLine::_total(qint64 unitPriceMinor) const
{
    const std::optional<qint64> scaled = scaledLineAmount(unitPriceMinor, _quantityMillis, _discountBasisPoints);
    if (!scaled)
        throw ArgumentError(invalidAmountText());
    return roundRatio(*scaled);
}

CartLine CartLine::fromJson(const Json& object)
{
    requireObject(object, "lines");
    const Json* product = member(object, "product");
    if (!product || !product->is_object())
        wrongKind("product");
    // The quantity must be present, while a missing discount reads as none.
    return CartLine(Product::fromJson(*product), requiredInteger(object, "quantity_millis"),
                    optionalInteger(object, "discount_basis_points").value_or(0));
}

Json CartLine::toJson() const
{
    return Json{{"product", _product.toJson()}, {"quantity_millis", _quantityMillis}, {"discount_basis_points", _discountBasisPoints}};
}

Cart::Cart(QString id, QString scope, CartFields fields) : _id(std::move(id)), _scope(std::move(scope)), _fields(std::move(fields))
{
}

Cart Cart::empty(const QString& scope) { return Cart(QUuid::createUuid().toString(QUuid::WithoutBraces), scope); }

Cart Cart::add(const Product& product) const
{
    // Requires the cart's currency and 0 <= price without VAT <= price with VAT.
    if (product.currency != _fields.currency || product.unitHtMinor < 0 || product.unitTtcMinor < product.unitHtMinor)
        throw ArgumentError(QStringLiteral("Prix ou devise du produit incompatible."));
    // A product already in the cart gains one unit instead of a second line: 1500 thousandths
    // become 2500. The line keeps its discount and its own copy of the product, so a price that
    // has changed in the argument is not taken over.
    for (int index = 0; index < _fields.lines.size(); ++index)
        if (_fields.lines.at(index).product().uuid == product.uuid)
            return quantity(index, _fields.lines.at(index).quantityMillis() + 1000);
    if (!cartLineFits(product, 1000, 0))
        throw ArgumentError(lineRefusedText());
    QList<CartLine> lines = _fields.lines;
    lines.append(CartLine(product, 1000, 0));
    return withLines(std::move(lines));
}

Cart Cart::rebuildLine(int index, qint64 quantityMillis, qint64 basisPoints) const
{
    QList<CartLine> lines = _fields.lines;
    // An unknown index changes nothing, yet still passes through withLines, so a cart that is not
    // a draft throws even then.
    if (index >= 0 && index < lines.size()) {
        const Product& product = lines.at(index).product();
        if (!cartLineFits(product, quantityMillis, basisPoints))
            throw ArgumentError(lineRefusedText());
        // Writing to the list copy detaches it from this cart's lines, which stay unchanged.
        lines[index] = CartLine(product, quantityMillis, basisPoints);
    }
    return withLines(std::move(lines));
}

Cart Cart::quantity(int index, qint64 quantityMillis) const
{
    // The index is checked before at(), which requires a valid one; the 0 passed for an unknown
    // line is never used, since rebuildLine skips it.
    const bool known = index >= 0 && index < _fields.lines.size();
    return rebuildLine(index, quantityMillis, known ? _fields.lines.at(index).discountBasisPoints() : 0);
}

Cart Cart::discount(int index, qint64 basisPoints) const
{
    // Same guard as in quantity(); a quantity of 0 would be refused for a known line, but is only
    // passed for an unknown one.
    const bool known = index >= 0 && index < _fields.lines.size();
    return rebuildLine(index, known ? _fields.lines.at(index).quantityMillis() : 0, basisPoints);
}

Cart Cart::remove(int index) const
{
    QList<CartLine> lines = _fields.lines;
    if (index >= 0 && index < lines.size())
        lines.removeAt(index);
    return withLines(std::move(lines));
}

Cart Cart::withLines(QList<CartLine> lines) const
{
    // The one gate for edits to the lines: add, quantity, discount and remove all end here, so a
    // new edit should too.
    if (_fields.status != u"draft")
        throw StateError(QStringLiteral("Ce panier ne peut plus être modifié."));
    CartFields fields = _fields;
    fields.lines = std::move(lines);
    fields.status = QStringLiteral("draft");
    return Cart(_id, _scope, std::move(fields));
}

Cart Cart::withoutOrder() const
{
    // Starts from fresh fields and copies back three, so the client and the deposit go as well as
    // the order. A field added to CartFields is dropped here unless it is copied too.
    CartFields fields;
    fields.currency = _fields.currency;
    fields.lines = _fields.lines;
    fields.status = _fields.status;
    return Cart(_id, _scope, std::move(fields));
}

// Does not check the current status, so it also works on a cart that withLines would refuse.
Cart Cart::withStatus(QString status) const
{
    CartFields fields = _fields;
    fields.status = std::move(status);
    return Cart(_id, _scope, std::move(fields));
}

qint64 Cart::ttcMinor() const { return sumOfLines(_fields.lines, &CartLine::ttcMinor); }

qint64 Cart::htMinor() const { return sumOfLines(_fields.lines, &CartLine::htMinor); }

Cart Cart::fromJson(const Json& object)
{
    requireObject(object, "cart");
    const QString id = requiredText(object, "id");
    const QString scope = requiredText(object, "scope");
    CartFields fields;
    fields.currency = requiredText(object, "currency");
    const Json* lines = member(object, "lines");
    if (!lines || !lines->is_array())
        wrongKind("lines");
    for (const Json& line : *lines)
        fields.lines.append(CartLine::fromJson(line));
    fields.clientUuid = optionalText(object, "client_uuid");
    fields.clientName = optionalText(object, "client_name");
    // A cart stored without a status reads as a draft and can therefore be edited.
    fields.status = optionalText(object, "status").value_or(QStringLiteral("draft"));
    fields.orderUuid = optionalText(object, "order_uuid");
    fields.orderNumber = optionalText(object, "order_number");
    fields.orderForDate = optionalText(object, "order_for_date");
    fields.depositMinor = optionalTruncated(object, "deposit_minor").value_or(0);
    fields.depositMethod = optionalText(object, "deposit_method");
    return Cart(id, scope, std::move(fields));
}

Json Cart::toJson() const
{
    Json lines = Json::array();
    for (const CartLine& line : _fields.lines)
        lines.push_back(line.toJson());
    Json object = Json::object();
    object["id"] = json::str(_id);
    object["scope"] = json::str(_scope);
    object["currency"] = json::str(_fields.currency);
    object["lines"] = lines;
    // The client keys are always written, null when absent; the order and deposit keys below
    // appear only when they hold something.
    object["client_uuid"] = cartTextOrNull(_fields.clientUuid);
    object["client_name"] = cartTextOrNull(_fields.clientName);
    object["status"] = json::str(_fields.status);
    putCartText(object, "order_uuid", _fields.orderUuid);
    putCartText(object, "order_number", _fields.orderNumber);
    putCartText(object, "order_for_date", _fields.orderForDate);
    // A deposit of zero is left out, and fromJson restores it as 0.
    if (_fields.depositMinor > 0)
        object["deposit_minor"] = _fields.depositMinor;
    putCartText(object, "deposit_method", _fields.depositMethod);
    return object;
}
