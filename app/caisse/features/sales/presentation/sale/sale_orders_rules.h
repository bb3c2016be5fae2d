#pragma once

#include "caisse/services/sales/cart.h"
#include "caisse/services/sales/product.h"
#include "core/utils/json.h"

#include <QMap>
#include <QString>
#include <QStringList>

// How the sale screen turns orders into carts and back.

// The counter order id of a cart: a version 5 UUID in the URL namespace of
// "counter-order:" + scope + ":" + cart id, the same for every opening.
QString counterOrderUuid(const QString& scope, const QString& cartId);

// The "product_uuid" of every line of a store order, as text.
QStringList orderProductUuids(const Json& order);

// The product of one order line: the local one (per-kilogram prices for a
// weighed line), else a placeholder priced 0 named by its description.
Product orderProduct(const Json& line, const QMap<QString, Product>& local);

// A new draft cart (fresh version 4 id) holding a store order: its lines,
// customer, number, date and deposit. Throws on a line it cannot read.
Cart orderCart(const Json& order, const QMap<QString, Product>& local, const QString& scope);

// The basket banner: "Commande " + number + " · " + client, then
// " · pour " + the long date when the date reads as one.
QString orderBannerText(const Cart& cart);
