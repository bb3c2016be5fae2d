/*
 * Turns a store order's JSON into a cart and derives the ids and texts that go with it.
 * orderProductUuids gives the ids to look up, and orderCart then builds each line through
 * orderProduct from the map of products found. The two readers in the unnamed namespace treat an
 * absent member like a null one, so optional data simply stays unset. Nothing is kept between
 * calls.
 */
#include "caisse/features/sales/presentation/sale/sale_orders_rules.h"

#include "caisse/quick_order/quick_order_texts.h"
#include "core/utils/checked_number.h"
#include "core/utils/exceptions.h"
#include "core/utils/money.h"

#include <QUuid>

#include <cmath>

namespace {

// The RFC 4122 namespace of URLs.
const QUuid kOrderUrlNamespace(QStringLiteral("6ba7b811-9dad-11d1-80b4-00c04fd430c8"));

// Any value as its text; none when absent or null.
std::optional<QString> orderTextOf(const Json& object, const char* key)
{
    const Json& value = json::at(object, key);
    if (value.is_null())
        return std::nullopt;
    return value.is_string() ? json::qstr(value.get<std::string>()) : json::textOf(value);
}

// A number member; none when absent or null, FormatException when of another kind.
std::optional<double> orderNumber(const Json& line, const char* key)
{
    const Json& value = json::at(line, key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_number())
        throw FormatException(QString::fromLatin1(key));
    return value.get<double>();
}

} // namespace

QString counterOrderUuid(const QString& scope, const QString& cartId)
{
    // The id is a hash of this exact text. Changing the prefix, the separator or the order of the
    // parts would give existing carts a different id.
    const QString name = QStringLiteral("counter-order:") + scope + u':' + cartId;
    return QUuid::createUuidV5(kOrderUrlNamespace, name.toUtf8()).toString(QUuid::WithoutBraces);
}

// Keeps one entry per line, in order: repeats stay, and a line without an id gives an empty
// string. An order whose "lines" is not an array gives an empty list.
QStringList orderProductUuids(const Json& order)
{
    QStringList uuids;
    const Json& lines = json::at(order, "lines");
    if (lines.is_array())
        for (const Json& line : lines)
            uuids << orderTextOf(line, "product_uuid").value_or(QString());
    return uuids;
}

Product orderProduct(const Json& line, const QMap<QString, Product>& local)
{
    const QString uuid = orderTextOf(line, "product_uuid").value_or(QString());
    const auto found = local.find(uuid);
    if (found == local.end()) {
        Product placeholder;
        placeholder.uuid = uuid;
        placeholder.name = orderTextOf(line, "description").value_or(QStringLiteral("Produit"));
        return placeholder;
    }
    const Product& product = *found;
    const std::optional<qint64> perKgTtc = product.pricePerKgTtcMinor();
    // The weight here only tells that the line is sold by weight; orderCart puts it in the
    // quantity. If either per-kilogram price is missing, the product keeps its unit prices.
    if (perKgTtc && product.pricePerKgMinor && orderNumber(line, "estimated_weight_kg"))
        return product.withUnitPrices(*product.pricePerKgMinor, *perKgTtc);
    return product;
}

Cart orderCart(const Json& order, const QMap<QString, Product>& local, const QString& scope)
{
    CartFields fields;
    const Json& lines = json::at(order, "lines");
    if (lines.is_array())
        for (const Json& line : lines) {
            // The weight wins over the quantity, and a line with neither counts as 1. A weight of
            // 0.35 becomes 350 thousandths, a quantity of 2 becomes 2000.
            const double quantity =
                orderNumber(line, "estimated_weight_kg").value_or(orderNumber(line, "quantity").value_or(1.0));
            // Thousandths on the quantity's decimal digits, halves away from zero.
            fields.lines.append(CartLine(orderProduct(line, local), exact::units(quantity, 3)));
        }
    const Json& customer = json::at(order, "customer");
    fields.clientUuid = orderTextOf(customer, "id");
    fields.clientName = orderTextOf(customer, "name");
    if (!fields.clientName)
        fields.clientName = orderTextOf(order, "customer_name");
    fields.orderUuid = orderTextOf(order, "uuid");
    fields.orderNumber = orderTextOf(order, "order_number");
    fields.orderForDate = orderTextOf(order, "for_date");
    const Json& deposit = json::at(order, "deposit_minor");
    // Unlike a line's numbers, an unreadable deposit does not throw: it counts as 0.
    fields.depositMinor = deposit.is_number() ? checked::truncated(deposit.get<double>()).value_or(0) : 0;
    fields.depositMethod = orderTextOf(order, "deposit_method");
    // The cart's id is new at each call, so opening one order twice gives two carts, tied to it by
    // orderUuid.
    return Cart(QUuid::createUuid().toString(QUuid::WithoutBraces), scope, std::move(fields));
}

QString orderBannerText(const Cart& cart)
{
    QString text = QStringLiteral("Commande ") + cart.orderNumber().value_or(QString()) + QStringLiteral(" · ") +
                   cart.clientName().value_or(QString());
    if (cart.orderForDate()) {
        const QString written = cart.orderForDate()->trimmed();
        QDate day = QDate::fromString(written, Qt::ISODate);
        if (!day.isValid())
            day = QDateTime::fromString(written, Qt::ISODateWithMs).date();
        if (day.isValid())
            text += QStringLiteral(" · pour ") + longDate(day);
    }
    return text;
}
