#pragma once

#include "caisse/services/sales/product.h"
#include "core/utils/json.h"

#include <QList>
#include <QString>

#include <optional>

// a / 10 000 000 rounded half up, for a non-negative a; a negative a throws
// ArgumentError("Montant invalide."). Cents × thousandths × basis points of
// 10000 are 10 000 000 times an amount in cents.
qint64 roundRatio(qint64 a);

// One line of a cart: the product as it was when the line was made, a
// quantity in thousandths (1000 is one piece or one kilogram) and a
// discount in basis points (10000 = 100 %).
class CartLine {
public:
    CartLine(Product product, qint64 quantityMillis, qint64 discountBasisPoints = 0);

    const Product& product() const { return _product; }
    qint64 quantityMillis() const { return _quantityMillis; }
    qint64 discountBasisPoints() const { return _discountBasisPoints; }

    // The line's amounts, rounded on their own; ArgumentError("Montant
    // invalide.") when the amount before rounding is negative or leaves the
    // 64-bit range.
    qint64 ttcMinor() const { return _total(_product.unitTtcMinor); }
    qint64 htMinor() const { return _total(_product.unitHtMinor); }

    static CartLine fromJson(const Json& object);
    Json toJson() const;

    bool operator==(const CartLine&) const = default;

private:
    qint64 _total(qint64 unitPriceMinor) const;

    Product _product;
    qint64 _quantityMillis;
    qint64 _discountBasisPoints;
};

// The named values of a cart besides its id and scope.
struct CartFields {
    QString currency = QStringLiteral("EUR");
    QList<CartLine> lines;
    std::optional<QString> clientUuid;
    std::optional<QString> clientName;
    QString status = QStringLiteral("draft");
    std::optional<QString> orderUuid;
    std::optional<QString> orderNumber;
    std::optional<QString> orderForDate;
    qint64 depositMinor = 0;
    std::optional<QString> depositMethod;

    bool operator==(const CartFields&) const = default;
};

// The till's sale in the making. A value: every change gives a new cart and
// leaves this one untouched; only a "draft" cart changes its lines. Its
// amounts are local estimates from the catalog prices of its products.
class Cart {
public:
    Cart(QString id, QString scope, CartFields fields = {});

    // A new cart: a fresh version 4 UUID, this scope, "EUR", no line, "draft".
    static Cart empty(const QString& scope);

    const QString& id() const { return _id; }
    const QString& scope() const { return _scope; }
    const QString& currency() const { return _fields.currency; }
    const QList<CartLine>& lines() const { return _fields.lines; }
    const std::optional<QString>& clientUuid() const { return _fields.clientUuid; }
    const std::optional<QString>& clientName() const { return _fields.clientName; }
    const QString& status() const { return _fields.status; }
    const std::optional<QString>& orderUuid() const { return _fields.orderUuid; }
    const std::optional<QString>& orderNumber() const { return _fields.orderNumber; }
    const std::optional<QString>& orderForDate() const { return _fields.orderForDate; }
    qint64 depositMinor() const { return _fields.depositMinor; }
    const std::optional<QString>& depositMethod() const { return _fields.depositMethod; }

    // One more unit of the product: on its first line when it has one (that
    // line's product and discount kept), else on a new line at the end.
    // ArgumentError "Prix ou devise du produit incompatible." for another
    // currency or inconsistent prices.
    Cart add(const Product& product) const;
    // ArgumentError "Quantité ou remise invalide." when the rebuilt line is
    // out of bounds or its amount would leave the 64-bit range; an index of
    // no line changes nothing.
    Cart quantity(int index, qint64 quantityMillis) const;
    Cart discount(int index, qint64 basisPoints) const;
    Cart remove(int index) const;
    // StateError "Ce panier ne peut plus être modifié." unless "draft".
    Cart withLines(QList<CartLine> lines) const;
    // The same lines without client, store order and deposit, whatever the status.
    Cart withoutOrder() const;
    // Everything kept but the status ("sold", "ordered": no longer a draft).
    Cart withStatus(QString status) const;

    qint64 ttcMinor() const;
    qint64 htMinor() const;
    qint64 vatMinor() const { return ttcMinor() - htMinor(); }

    // No bound is checked on reading: a stored cart is taken as it was saved.
    static Cart fromJson(const Json& object);
    Json toJson() const;

    bool operator==(const Cart&) const = default;

private:
    Cart rebuildLine(int index, qint64 quantityMillis, qint64 basisPoints) const;

    QString _id;
    QString _scope;
    CartFields _fields;
};
