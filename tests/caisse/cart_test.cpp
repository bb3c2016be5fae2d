/*
 * Checks how a till cart prices its lines, refuses changes and comes back from JSON. productAt and
 * cartWith build the input, and refusalOf turns a thrown ArgumentError or StateError into text, so
 * one string comparison covers both the kind and the message. Prices are integer cents, quantities
 * are thousandths and discounts are basis points, so a raw line amount is divided by 1000 × 10000
 * before it is rounded. A change hands back a new Cart and leaves the old one as it was, which is
 * why several cases can share one cart.
 */
#include "caisse/services/sales/cart.h"
#include "core/utils/exceptions.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <limits>

namespace {

// The price including VAT comes first. When ht is left out or negative it takes the value of ttc,
// so the product carries no VAT.
Product productAt(const QString& uuid, qint64 ttc, qint64 ht = -1)
{
    Product product;
    product.uuid = uuid;
    product.name = QStringLiteral("Produit ") + uuid;
    product.unitTtcMinor = ttc;
    product.unitHtMinor = ht < 0 ? ttc : ht;
    return product;
}

// Goes through the constructor instead of add(), quantity() or discount(), so a test can start
// directly from a quantity of -1000 or a status such as paid.
Cart cartWith(const Product& product, qint64 quantityMillis, qint64 basisPoints = 0, QString status = QStringLiteral("draft"))
{
    return Cart(QStringLiteral("c-1"), QStringLiteral("scope"),
                {.lines = {CartLine(product, quantityMillis, basisPoints)}, .status = std::move(status)});
}

// The text of what an operation threw, with its kind.
QString refusalOf(const std::function<void()>& operation)
{
    // Other exception types are not caught here: they leave the helper and gtest reports the test
    // as failed.
    try {
        operation();
    } catch (const ArgumentError& error) {
        return QStringLiteral("argument: ") + error.message();
    } catch (const StateError& error) {
        return QStringLiteral("state: ") + error.message();
    }
    return QStringLiteral("(accepted)");
}

} // namespace

TEST(CaisseCart, AmountsOfOneLine)
{
    struct Case {
        const char* name;
        qint64 ttc;
        qint64 ht;
        qint64 quantityMillis;
        qint64 basisPoints;
        qint64 ttcMinor;
        qint64 htMinor;
    };
    // The second row, traced: 199 × 1000 × (10000 − 1000) = 1 791 000 000, and over 10 000 000
    // that is 179.1, so 179. Without VAT, 188 gives 169.2, so 169.
    const std::vector<Case> cases{
        {"333 × 1.5 (499.5 rounds up)", 333, 300, 1500, 0, 500, 450},
        {"199 less 10 % (179.1 rounds down)", 199, 188, 1000, 1000, 179, 169},
        {"full discount", 199, 188, 1000, 10000, 0, 0},
        {"a third of a kilogram", 1061, 1000, 333, 0, 353, 333},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Cart cart = cartWith(productAt("p", c.ttc, c.ht), c.quantityMillis, c.basisPoints);
        EXPECT_EQ(cart.ttcMinor(), c.ttcMinor);
        EXPECT_EQ(cart.htMinor(), c.htMinor);
        // VAT has to equal the difference of the two rounded totals, so that the three figures add
        // up: 500 − 450 = 50 in the first row.
        EXPECT_EQ(cart.vatMinor(), c.ttcMinor - c.htMinor);
    }
    const Cart empty = Cart::empty(QStringLiteral("scope"));
    EXPECT_EQ(empty.ttcMinor(), 0);
    EXPECT_EQ(empty.vatMinor(), 0);
}

TEST(CaisseCart, RoundRatio)
{
    // The divisor is 10 000 000 and an exact half goes up, so the result changes from 0 to 1
    // between the next two inputs.
    EXPECT_EQ(roundRatio(0), 0);
    EXPECT_EQ(roundRatio(4'999'999), 0);
    EXPECT_EQ(roundRatio(5'000'000), 1);
    // The exact quotient is 922 337 203 685.48, which rounds down. Adding half the divisor before
    // dividing would overflow at this input, so the rounding must not be written that way.
    EXPECT_EQ(roundRatio(std::numeric_limits<qint64>::max()), 922'337'203'685);
    EXPECT_EQ(refusalOf([] { roundRatio(-1); }), "argument: Montant invalide.");
}

TEST(CaisseCart, AddingProducts)
{
    const Product bread = productAt("bread", 120, 113);
    const Cart empty = Cart::empty(QStringLiteral("store:till"));
    EXPECT_FALSE(QUuid::fromString(empty.id()).isNull());
    EXPECT_EQ(QUuid::fromString(empty.id()).version(), QUuid::Random);

    // The same product uuid raises the existing line by 1000 instead of opening a second line.
    const Cart twice = empty.add(bread).add(bread);
    ASSERT_EQ(twice.lines().size(), 1);
    EXPECT_EQ(twice.lines()[0].quantityMillis(), 2000);
    EXPECT_EQ(twice.id(), empty.id());
    EXPECT_TRUE(empty.lines().isEmpty()); // the old value stays as it was

    // The line keeps its own snapshot and discount when the product comes again at a new price.
    const Cart discounted = twice.discount(0, 500);
    const Cart again = discounted.add(bread.withUnitPrices(200, 212));
    EXPECT_EQ(again.lines()[0].product().unitTtcMinor, 120);
    EXPECT_EQ(again.lines()[0].discountBasisPoints(), 500);
    EXPECT_EQ(again.lines()[0].quantityMillis(), 3000);

    const Cart two = twice.add(productAt("cake", 900));
    ASSERT_EQ(two.lines().size(), 2);
    EXPECT_EQ(two.lines()[1].product().uuid, "cake");
    EXPECT_EQ(two.lines()[1].quantityMillis(), 1000);
    EXPECT_EQ(two.ttcMinor(), 2 * 120 + 900);
}

TEST(CaisseCart, RefusedChangesKeepTheCart)
{
    const Product bread = productAt("bread", 120, 113);
    const Cart one = cartWith(bread, 1000);
    Product foreign = bread;
    foreign.currency = QStringLiteral("CHF");
    Product inverted = productAt("odd", 100, 150);
    Product negative = productAt("neg", 100, -1);
    // Set on the field because productAt would replace a negative ht with ttc.
    negative.unitHtMinor = -1;
    // Price × thousandths × 10000 past the 64-bit range.
    const Product costly = productAt("gold", 1'000'000);

    struct Case {
        const char* name;
        std::function<void()> operation;
        QString refusal;
    };
    const std::vector<Case> cases{
        {"other currency", [&] { one.add(foreign); }, "argument: Prix ou devise du produit incompatible."},
        {"incl. VAT below excl. VAT", [&] { one.add(inverted); }, "argument: Prix ou devise du produit incompatible."},
        {"negative price", [&] { one.add(negative); }, "argument: Prix ou devise du produit incompatible."},
        {"minus from 1000", [&] { one.quantity(0, 0); }, "argument: Quantité ou remise invalide."},
        {"past the largest quantity", [&] { cartWith(bread, 999'999'999).quantity(0, 1'000'000'999); },
         "argument: Quantité ou remise invalide."},
        {"discount above 100 %", [&] { one.discount(0, 10001); }, "argument: Quantité ou remise invalide."},
        {"negative discount", [&] { one.discount(0, -1); }, "argument: Quantité ou remise invalide."},
        {"overflowing quantity", [&] { cartWith(costly, 1000).quantity(0, 999'999'999); }, "argument: Quantité ou remise invalide."},
        {"overflowing new line", [&] { one.add(productAt("huge", std::numeric_limits<qint64>::max() / 1000)); },
         "argument: Quantité ou remise invalide."},
        {"not a draft: add", [&] { cartWith(bread, 1000, 0, "confirmed").add(bread); }, "state: Ce panier ne peut plus être modifié."},
        {"not a draft: remove", [&] { cartWith(bread, 1000, 0, "paid").remove(0); }, "state: Ce panier ne peut plus être modifié."},
        {"not a draft: unknown index", [&] { cartWith(bread, 1000, 0, "paid").quantity(5, 2000); },
         "state: Ce panier ne peut plus être modifié."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusalOf(c.operation), c.refusal);
    }
    // The refused calls above ran on this shared cart, so its line must still hold 1000.
    EXPECT_EQ(one.lines()[0].quantityMillis(), 1000);

    // The largest quantity is still priced at 922 337 cents.
    EXPECT_EQ(cartWith(productAt("p", 922'337), 1000).quantity(0, 999'999'999).ttcMinor(), 922'336'999'078);
    // An index of no line changes nothing.
    EXPECT_EQ(one.quantity(3, 5000), one);
    EXPECT_EQ(one.remove(0).lines().size(), 0);
}

TEST(CaisseCart, AStoredCartThatCannotBePricedFails)
{
    // The constructor accepts amounts that cannot be priced, so the refusal comes only when a
    // total is asked for. Code that reads totals of a stored cart has to expect this exception.
    const Cart overflowing = cartWith(productAt("gold", 1'000'000), 999'999'999);
    EXPECT_EQ(refusalOf([&] { overflowing.ttcMinor(); }), "argument: Montant invalide.");
    // A quantity of -1000 makes the raw amount negative, and it is refused with the same text as
    // roundRatio(-1).
    const Cart negative = cartWith(productAt("p", 100), -1000);
    EXPECT_EQ(refusalOf([&] { negative.htMinor(); }), "argument: Montant invalide.");
}

TEST(CaisseCart, OrderAndStatus)
{
    const Product bread = productAt("bread", 120);
    const Cart ordered(QStringLiteral("c-9"), QStringLiteral("scope"),
                       {.lines = {CartLine(bread, 2000)}, .clientUuid = QStringLiteral("cl-1"), .clientName = QStringLiteral("Dupont"),
                        .status = QStringLiteral("parked"), .orderUuid = QStringLiteral("o-1"), .orderNumber = QStringLiteral("CMD-7"),
                        .orderForDate = QStringLiteral("2024-05-02"), .depositMinor = 500, .depositMethod = QStringLiteral("cash")});
    // Detaching removes the client and the deposit along with the order fields, but keeps the id,
    // the lines and the parked status.
    const Cart detached = ordered.withoutOrder();
    EXPECT_EQ(detached.lines(), ordered.lines());
    EXPECT_EQ(detached.status(), "parked");
    EXPECT_EQ(detached.id(), "c-9");
    EXPECT_EQ(detached.clientUuid(), std::nullopt);
    EXPECT_EQ(detached.clientName(), std::nullopt);
    EXPECT_EQ(detached.orderUuid(), std::nullopt);
    EXPECT_EQ(detached.orderNumber(), std::nullopt);
    EXPECT_EQ(detached.orderForDate(), std::nullopt);
    EXPECT_EQ(detached.depositMinor(), 0);
    EXPECT_EQ(detached.depositMethod(), std::nullopt);

    const Json written = ordered.toJson();
    EXPECT_EQ(written["deposit_minor"], 500);
    // Comparing whole carts covers the order and deposit fields in one go, since this cart has
    // them all set.
    EXPECT_EQ(Cart::fromJson(written), ordered);
}

TEST(CaisseCart, Json)
{
    const Cart plain = cartWith(productAt("bread", 120, 113), 1500, 250);
    const Json written = plain.toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items())
        keys.push_back(key);
    // An unset client is written as null, whereas unset order and deposit fields get no key at
    // all. The comparison also fixes the order of the keys.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "scope", "currency", "lines", "client_uuid", "client_name", "status"}));
    EXPECT_TRUE(written["client_uuid"].is_null());
    EXPECT_TRUE(written["client_name"].is_null());
    EXPECT_EQ(written["lines"][0]["quantity_millis"], 1500);
    EXPECT_EQ(written["lines"][0]["discount_basis_points"], 250);
    EXPECT_EQ(written["lines"][0]["product"], plain.lines()[0].product().toJson());
    EXPECT_EQ(Cart::fromJson(written), plain);

    // A stored cart may lack the status and the discount, which then read as draft and 0. A
    // fractional deposit is cut, not rounded: 12.9 becomes 12.
    Json stored = written;
    stored.erase("status");
    stored["deposit_minor"] = 12.9;
    stored["lines"][0].erase("discount_basis_points");
    const Cart read = Cart::fromJson(stored);
    EXPECT_EQ(read.status(), "draft");
    EXPECT_EQ(read.depositMinor(), 12);
    EXPECT_EQ(read.lines()[0].discountBasisPoints(), 0);

    // These keys have no default, so leaving out any one of them makes the read fail.
    for (const char* key : {"id", "scope", "currency", "lines"}) {
        Json missing = written;
        missing.erase(key);
        EXPECT_THROW(Cart::fromJson(missing), FormatException) << key;
    }
    // Unlike the deposit, a fractional quantity is refused instead of being cut.
    Json realQuantity = written;
    realQuantity["lines"][0]["quantity_millis"] = 1500.5;
    EXPECT_THROW(Cart::fromJson(realQuantity), FormatException);
    Json textClient = written;
    textClient["client_uuid"] = 7;
    EXPECT_THROW(Cart::fromJson(textClient), FormatException);
}
