/*
 * Drives the quick-order product step, its basket panel and its weight, custom-line and
 * composed-line dialogs through real widgets, then checks the resulting lines, amounts and
 * messages. Step tests share a fixture whose lists the step edits through pointers, so a tap or
 * scan shows up directly in those lists. Dialog tests follow one path: start the coroutine, wait
 * until the dialog is visible, type, submit or close, then await the result. Most cases sit in
 * tables. Rows of the step and basket tables build on the state left by earlier rows, while the
 * weight and custom-line tables open a fresh dialog per row.
 */
#include "caisse/features/sales/presentation/sale/catalog_browser.h"
#include "caisse/quick_order/quick_order_custom_lines.h"
#include "caisse/quick_order/quick_order_products_step.h"
#include "caisse/quick_order/quick_order_weight_dialog.h"
#include "caisse_app_kit.h"
#include "core/ui/focus_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Builds a minimal piece product. The shape callback runs last, so it can override the defaults as
// well as add fields. The two unit prices differ on purpose to the reader's benefit: an expected
// amount reveals which one was used, since 2.5 units give 82.5 from the TTC price but 250 from the
// HT price.
Product stepProduct(const QString& uuid, const QString& name, std::function<void(Product&)> shape = {})
{
    Product product;
    product.uuid = uuid;
    product.name = name;
    product.unitHtMinor = 100;
    product.unitTtcMinor = 33;
    // An empty std::function throws when called, and the default argument is empty.
    if (shape)
        shape(product);
    return product;
}

// Hosts one step together with the data it works on. Tests change the lists directly or through
// the step, and read the outcome from the same members.
class QuickOrderProductsTest : public ::testing::Test {
protected:
    // Creates the step, feeds it and shows it. The catalog must be stored before inputs() runs,
    // because inputs() copies that shared pointer. The width picks the layout: at 1100 the basket
    // panel can be found, while 700 gives the narrow form with a basket button.
    _ProductsStep* open(QList<Product> products, QString rules = QStringLiteral("off"), int width = 1100)
    {
        catalog = std::make_shared<const QList<Product>>(std::move(products));
        // The host is the Qt parent and so owns the step; nothing here deletes it by hand.
        step = new _ProductsStep(&host);
        host.resize(width, 760);
        step->resize(width, 760);
        step->setInputs(inputs(rules));
        host.show();
        step->show();
        kit::deliverPosted(); // what the inputs drew is shown
        return step;
    }
    // Makes a fresh set of inputs over the same lists. Tests call it again with setInputs() after
    // editing lines or customLines themselves, so that the step takes in a change it did not make.
    QuickOrderProductsInputs inputs(const QString& rules)
    {
        QuickOrderProductsInputs given;
        // Pointers, not copies: the step's edits land in the fixture's lists, which the assertions
        // then read.
        given.lines = &lines;
        given.customLines = &customLines;
        given.catalog = catalog;
        given.quantityRules = rules;
        given.onChanged = [this] { ++changes; };
        given.onContinue = [this] { ++continues; };
        // The set is looked up at call time through this, so a uuid inserted after open() still
        // makes its product late.
        given.lateReason = [this](const Product& product) { return late.contains(product.uuid) ? std::optional<QString>(QStringLiteral("Pas avant le jeu. 12 mars")) : std::nullopt; };
        return given;
    }
    // Searches the step's children each time instead of keeping a pointer. It gives null when the
    // step holds no basket panel, which callers check for or wait out.
    QuickOrderBasket* basket() const { return step->findChild<QuickOrderBasket*>(); }

    QWidget host;
    _ProductsStep* step = nullptr;
    std::shared_ptr<const QList<Product>> catalog;
    QList<QuickOrderLine> lines;
    QList<QuickCustomLine> customLines;
    QSet<QString> late;
    // Incremented by the callbacks, so a test can check how often the step reported a change or a
    // wish to continue, not just the final state.
    int changes = 0;
    int continues = 0;
};

} // namespace

TEST_F(QuickOrderProductsTest, TapsScansAndTheFilter)
{
    // Each product serves one rule: no constraint, a minimum of 12 with a multiple of 6, a lead
    // time, two products sharing one barcode, and one with a barcode of its own.
    QList<Product> products{stepProduct("p-1", "Pain"), stepProduct("p-2", "Guide", [](Product& p) {
                                p.orderMinQuantity = 12;
                                p.orderMultiple = 6;
                            }),
                            stepProduct("p-3", "Bûche", [](Product& p) { p.orderLeadTimeHours = 48; }),
                            stepProduct("p-4", "Vis A", [](Product& p) { p.barcode = "5400"; }),
                            stepProduct("p-5", "Vis B", [](Product& p) { p.barcode = "5400"; }),
                            stepProduct("p-6", "Baguette", [](Product& p) { p.barcode = "5411"; })};
    // 81 names that match "tarte", one more than the 80 results the search is expected to return.
    for (int i = 0; i < 81; ++i)
        products.append(stepProduct(QStringLiteral("t-%1").arg(i), QStringLiteral("Tarte %1").arg(i)));
    open(products, QStringLiteral("guide"));
    // Marking the product after open() works because lateReason reads the set on each call.
    late.insert("p-3");

    // A step to perform and the condition that must hold right after it. Both are closures over
    // the fixture, so a condition sees the lines as they stand at that moment.
    struct Case {
        const char* name;
        std::function<void()> act;
        std::function<bool()> holds;
    } cases[] = {
        {"a piece product three times, under rules from 1", [&] { for (int i = 0; i < 3; ++i) step->_add(products[0]); },
         [&] { return lines.size() == 1 && lines[0].quantity == 3; }},
        {"guide 12/6: 12, 18, 24", [&] {
             // The first tap jumps to the minimum, 12, and later taps add the multiple, 6: 12, 18,
             // 24. The quantities go on the same line, so the list holds two lines afterwards, one
             // of them from the row before.
             step->_add(products[1]);
             EXPECT_EQ(lines.last().quantity, 12);
             step->_add(products[1]);
             EXPECT_EQ(lines.last().quantity, 18);
             step->_add(products[1]);
         },
         [&] { return lines.size() == 2 && lines[1].quantity == 24; }},
        {"a late product adds nothing", [&] { step->_add(products[2]); }, [&] { return lines.size() == 2; }},
        {"a shared barcode adds nothing and stays", [&] {
             // The text is put in the field first so that the row can tell a kept search from a
             // cleared one. Two products carry 5400, so the scan cannot choose and leaves the text
             // for the seller to pick from.
             step->browser()->searchField()->setText("5400");
             step->_scan("5400");
         },
         [&] { return lines.size() == 2 && step->browser()->searchField()->text() == "5400"; }},
        {"one barcode adds and empties the field", [&] { step->_scan(" 5411 "); },
         [&] { return lines.size() == 3 && lines[2].product.uuid == "p-6" && step->browser()->searchField()->text().isEmpty()
                   && step->filtered().size() == products.size(); }},
        {"81 matches give 80", [&] { step->browser()->searchField()->setText("tarte"); step->_filter(); },
         [&] { return step->filtered().size() == 80; }},
        {"a barcode-only match", [&] { step->browser()->searchField()->setText("541"); step->_filter(); },
         [&] { return step->filtered().size() == 1 && step->filtered()[0].uuid == "p-6"; }},
    };
    // Order matters: each condition counts the lines left by the rows before it. The scan of "
    // 5411 " expects a third line, having its surrounding spaces ignored, and also expects the
    // unfiltered list back at its full 87 products, so the limit of 80 does not apply to an empty
    // search.
    for (const Case& c : cases) {
        c.act();
        EXPECT_TRUE(c.holds()) << c.name;
    }
    // Three taps on the piece product, three on the guide product and one successful scan make 7.
    // The late product, the shared barcode and the searches must not report a change.
    EXPECT_EQ(changes, 7);
}

// Quantities set on existing lines are corrected, refused or removed according to the sale mode,
// and fractional amounts are rounded to whole minor units.
TEST_F(QuickOrderProductsTest, TheBasketHoldsLinesToTheirBoundsAndRoundsEachAmount)
{
    const Product piece = stepProduct("p-1", "Pain");
    const Product persons = stepProduct("p-2", "Plateau", [](Product& p) {
        p.saleMode = "weight_or_persons";
        p.personsMin = 4;
        p.personsMax = 6;
        p.gramsPerPerson = 150;
    });
    const Product weight = stepProduct("p-3", "Fromage", [](Product& p) { p.saleMode = "weight"; });
    open({piece, persons, weight});
    // These lines replace the list without the step's knowledge, hence the second setInputs()
    // below.
    lines = {QuickOrderLine::added(piece, false, 1.0), QuickOrderLine::added(persons, false, 4.0, QStringLiteral("persons")),
             QuickOrderLine::added(weight, false, 0.1)};
    step->setInputs(inputs("off"));
    QuickOrderBasket* panel = basket();
    ASSERT_NE(panel, nullptr);
    struct Case {
        const char* name;
        int index;
        double quantity;
        std::function<bool()> holds;
    } cases[] = {
        {"persons under the minimum back to it", 1, 3, [&] { return lines[1].quantity == 4; }},
        {"persons above the maximum refused", 1, 7, [&] { return lines[1].quantity == 4; }},
        {"persons made whole", 1, 5.4, [&] { return lines[1].quantity == 5; }},
        {"weight to three decimals", 2, 0.12345, [&] { return lines[2].quantity == 0.123; }},
        {"a piece line takes decimals", 0, 2.5, [&] { return lines[0].quantity == 2.5; }},
        {"a weight line at 0 leaves", 2, 0.0, [&] { return lines.size() == 2; }},
        {"a piece line at 0 leaves", 0, 0.0, [&] { return lines.size() == 1 && lines[0].product.uuid == "p-2"; }},
    };
    // Rows run in order on the same three lines. The weight line at index 2 leaves before the
    // piece line at index 0, since removing index 0 first would shift the others; the persons line
    // ends up at index 0. A count of 7 persons leaves 4 in place rather than being cut to the
    // maximum of 6.
    for (const Case& c : cases) {
        panel->_setQuantity(c.index, c.quantity);
        EXPECT_TRUE(c.holds()) << c.name;
    }
    // Each line is worth 2.5 × 33 = 82.5, shown as 83 on its own. The total is 165, the rounding
    // of the exact sum, and not 166, the sum of two rounded lines. Adding up lineMinor() values
    // would therefore give a different total.
    const QList<QuickOrderLine> twice{QuickOrderLine::added(piece, false, 2.5), QuickOrderLine::added(stepProduct("p-9", "Pain 2"), false, 2.5)};
    EXPECT_EQ(QuickOrderBasket::lineMinor(twice[0]), 83);
    EXPECT_EQ(QuickOrderBasket::totalMinor(twice, {}), 165);
}

TEST_F(QuickOrderProductsTest, ThePieceQuantityDialogRefusesWhatIsNoQuantityAndKeepsIt)
{
    const Product piece = stepProduct("p-1", "Pain");
    open({piece});
    lines = {QuickOrderLine::added(piece, false, 1.0)};
    step->setInputs(inputs("off"));
    QuickOrderBasket* panel = basket();
    ASSERT_NE(panel, nullptr);
    // The coroutine stays suspended while the dialog is open, so the test keeps the task, works
    // the dialog, and awaits the task at the end.
    QCoro::Task<void> editing = panel->_editQuantity(0);
    QWidget* dialog = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (dialog = caisse_kit::visibleInAnyWindow("quick-order-quantity-dialog")) != nullptr; }));
    auto* field = kit::byKey<QLineEdit>(dialog, "quick-order-quantity-field");
    auto* error = kit::byKey<QLabel>(dialog, "quick-order-quantity-error");
    struct Case {
        const char* typed;
        QString refusal;
    } cases[] = {
        {"1e3", QStringLiteral("Quantité : nombre attendu.")},
        {"2 pièces", QStringLiteral("Quantité : nombre attendu.")},
        {"-3", QStringLiteral("Quantité : nombre positif attendu.")},
        {"0", QStringLiteral("Indiquez une quantité supérieure à zéro.")},
        {"", QStringLiteral("Quantité : nombre attendu.")},
    };
    // One dialog serves the whole table: a refusal shows its message, keeps the typed text and
    // leaves the task unfinished, so the next row can type over it.
    for (const Case& c : cases) {
        field->setText(QString::fromUtf8(c.typed));
        kit::click(kit::byKey(dialog, "quick-order-quantity-ok"));
        EXPECT_EQ(error->text(), c.refusal) << c.typed;
        EXPECT_EQ(field->text(), QString::fromUtf8(c.typed));
        EXPECT_FALSE(editing.isReady()) << c.typed;
    }
    // Five refusals later the line still has its first quantity; a refused entry must not reach
    // the list.
    EXPECT_EQ(lines[0].quantity, 1);
    // A space between thousands and a decimal comma are accepted, which makes this 1002.5.
    field->setText(QStringLiteral("1 002,5"));
    kit::click(kit::byKey(dialog, "quick-order-quantity-ok"));
    kit::await(std::move(editing));
    EXPECT_EQ(lines[0].quantity, 1002.5);
}

// In the narrow layout a button stands for the basket and carries the article count. Both it and
// the continue button are checked disabled while there is nothing in the order.
TEST_F(QuickOrderProductsTest, NarrowStepCountsItsArticlesAndContinues)
{
    const Product piece = stepProduct("p-1", "Pain");
    open({piece}, "off", 700);
    auto* count = kit::byKey<QPushButton>(step, "quick-order-basket", true);
    ASSERT_NE(count, nullptr);
    EXPECT_FALSE(count->isEnabled());
    EXPECT_FALSE(kit::byKey<QPushButton>(step, "quick-order-products-next", true)->isEnabled());
    step->_add(piece);
    // The button is looked up again after each change, so the check holds whether or not the step
    // rebuilds it.
    EXPECT_EQ(kit::byKey<QPushButton>(step, "quick-order-basket", true)->text(), QStringLiteral("1 article"));
    // Custom lines count too: one catalog line and one custom line read as 2 articles, with the
    // plural.
    customLines.append(QuickCustomLine{QStringLiteral("Gâteau"), 1250, 1});
    step->setInputs(inputs("off"));
    EXPECT_EQ(kit::byKey<QPushButton>(step, "quick-order-basket", true)->text(), QStringLiteral("2 articles"));
    kit::click(kit::byKey(step, "quick-order-products-next", true));
    EXPECT_EQ(continues, 1);
    // Wide: the basket beside the browser.
    step->resize(1000, 760);
    // The panel may appear only once the event loop has handled the resize, so the test polls for
    // it.
    ASSERT_TRUE(kit::waitUntil([&] { return basket() != nullptr; }));
    EXPECT_EQ(basket()->width(), _ProductsStep::kBasketWidth);
}

// Checks the live validation and estimate for a product sold by weight or by persons, then the
// mode switch and the fallback to weight.
TEST(QuickOrderWeightDialog, ChecksEstimatesAndRegularises)
{
    FakePlugins plugins;
    QWidget host;
    host.resize(900, 700);
    host.show();
    // The unit price and the price per kilo differ, so the estimates show that the kilo price
    // counts: 3 kg gives 3 × 2000 = 6000 minor units, or 60,00 €.
    const Product persons = stepProduct("p-1", "Plateau", [](Product& p) {
        p.saleMode = "weight_or_persons";
        p.gramsPerPerson = 150;
        p.personsMin = 4;
        p.unitHtMinor = 1000;
        p.unitTtcMinor = 1000;
        p.pricePerKgMinor = 2000;
        p.weightMaxKg = 3;
    });
    // A row with no mode opens in weight. For 8 persons the estimate goes through grams: 8 × 150 g
    // = 1.2 kg, and 1.2 × 2000 = 2400, or 24,00 €. Of two broken rules the minimum is reported
    // first: 2,5 is below 4 and not whole, yet the message is about the minimum, while 4,5 passes
    // it and gets the whole-number message. The maximum is inclusive: 3 passes and 3,01 does not.
    struct Case {
        const char* name;
        std::optional<QString> mode;
        const char* typed;
        std::optional<QString> problem;
        std::optional<QString> estimate;
    } cases[] = {
        {"8 persons", QStringLiteral("persons"), "8", std::nullopt, QStringLiteral("8 pers. ≈ 1,2 kg · prix indicatif 24,00\u00A0€")},
        {"2,5 persons is under the minimum first", QStringLiteral("persons"), "2,5", QStringLiteral("Minimum 4 pers. par ligne."), std::nullopt},
        {"4,5 persons", QStringLiteral("persons"), "4,5", QStringLiteral("Indiquez un nombre entier de personnes."), std::nullopt},
        {"3 kg", std::nullopt, "3", std::nullopt, QStringLiteral("3 kg · prix indicatif 60,00\u00A0€")},
        {"3,01 kg", std::nullopt, "3,01", QStringLiteral("Maximum 3 kg par ligne. Ajoutez une seconde ligne au-delà."), std::nullopt},
        {"abc", std::nullopt, "abc", QStringLiteral("Poids en kg : nombre attendu."), std::nullopt},
        {"an exponent", std::nullopt, "1e0", QStringLiteral("Poids en kg : nombre attendu."), std::nullopt},
        {"a unit", std::nullopt, "2 kg", QStringLiteral("Poids en kg : nombre attendu."), std::nullopt},
        {"a sign", std::nullopt, "-2", QStringLiteral("Poids en kg : nombre positif attendu."), std::nullopt},
        {"zero", std::nullopt, "0,000", QStringLiteral("Indiquez une quantité supérieure à zéro."), std::nullopt},
        {"empty", std::nullopt, " ", QStringLiteral("Poids en kg : nombre attendu."), std::nullopt},
        {"persons with an exponent", QStringLiteral("persons"), "8e0", QStringLiteral("Nombre de personnes : nombre attendu."), std::nullopt},
        {"a point reads", std::nullopt, "1.25", std::nullopt, QStringLiteral("1,25 kg · prix indicatif 25,00\u00A0€")},
    };
    for (const Case& c : cases) {
        QCoro::Task<std::optional<_WeightChoice>> asking = showWeightSaleDialog(&host, persons, c.mode, std::nullopt);
        _WeightSaleDialog* dialog = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] { return (dialog = qobject_cast<_WeightSaleDialog*>(caisse_kit::visibleInAnyWindow("quick-order-weight-dialog"))); }));
        auto* field = kit::byKey<QLineEdit>(dialog, "quick-order-weight-field");
        field->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(dialog->quantityProblem(), c.problem) << c.name;
        // Rows without an estimate leave it unchecked instead of requiring that there be none.
        if (c.estimate)
            EXPECT_EQ(dialog->estimate(), c.estimate) << c.name;
        EXPECT_EQ(kit::byKey<QPushButton>(dialog, "quick-order-weight-add")->isEnabled(), !c.problem) << c.name;
        // Closing without a choice ends the task with nullopt. Awaiting it here finishes this
        // row's dialog before the next row searches for a visible one under the same key.
        FocusRoute::of(dialog)->close();
        EXPECT_EQ(kit::await(std::move(asking)), std::nullopt);
    }
    // Opened on a persons line; switched, the field takes the minimum; a weight closes at three decimals.
    QCoro::Task<std::optional<_WeightChoice>> asking = showWeightSaleDialog(&host, persons, QStringLiteral("persons"), 12.0);
    _WeightSaleDialog* dialog = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (dialog = qobject_cast<_WeightSaleDialog*>(caisse_kit::visibleInAnyWindow("quick-order-weight-dialog"))); }));
    auto* field = kit::byKey<QLineEdit>(dialog, "quick-order-weight-field");
    EXPECT_EQ(field->text(), QStringLiteral("12"));
    EXPECT_EQ(dialog->mode(), QStringLiteral("persons"));
    // The 12 persons are not converted, which at 150 g each would give 1,8 kg; the field restarts
    // at 1.
    dialog->_switchMode(QStringLiteral("weight"));
    EXPECT_EQ(field->text(), QStringLiteral("1"));
    field->setText(QStringLiteral("1,23456"));
    dialog->_submit();
    const std::optional<_WeightChoice> choice = kit::await(std::move(asking));
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->saleMode, QStringLiteral("weight"));
    // 1.23456 becomes 1.235, so the third decimal is rounded and not cut off, which would give
    // 1.234.
    EXPECT_EQ(choice->quantity, 1.235);
    // Without grams per person the persons mode is not offered.
    const Product weightOnly = stepProduct("p-2", "Fromage", [](Product& p) { p.saleMode = "weight_or_persons"; });
    // Persons mode is requested with a quantity, yet the dialog must open in weight and leave out
    // the persons button. No price per kilo is set on this product either, and no estimate is
    // given.
    QCoro::Task<std::optional<_WeightChoice>> other = showWeightSaleDialog(&host, weightOnly, QStringLiteral("persons"), 12.0);
    ASSERT_TRUE(kit::waitUntil([&] { return (dialog = qobject_cast<_WeightSaleDialog*>(caisse_kit::visibleInAnyWindow("quick-order-weight-dialog"))); }));
    EXPECT_EQ(dialog->mode(), QStringLiteral("weight"));
    EXPECT_EQ(kit::byKey(dialog, "quick-order-weight-mode-persons"), nullptr);
    EXPECT_EQ(dialog->estimate(), std::nullopt);
    FocusRoute::of(dialog)->close();
    kit::await(std::move(other));
}

namespace {

// Polls until a dialog with this key is visible and has the wanted type. The result of the wait is
// dropped, so a timeout or a wrong type comes back as null, and callers must assert on the pointer
// before using it.
template <typename Dialog>
Dialog* openedDialog(const char* key)
{
    Dialog* dialog = nullptr;
    kit::waitUntil([&] { return (dialog = qobject_cast<Dialog*>(caisse_kit::visibleInAnyWindow(QString::fromLatin1(key)))) != nullptr; });
    return dialog;
}

} // namespace

// Checks how typed text becomes a price in minor units, a quantity and a total, and which message
// each unusable entry gets.
TEST(QuickOrderCustomLines, TheCustomLineReadsItsPriceAndQuantity)
{
    FakePlugins plugins;
    QWidget host;
    host.resize(900, 700);
    host.show();
    const QString noPrice = QStringLiteral("Indiquez une désignation et un prix.");
    // A row without a unit price is one the dialog must refuse, and then refusal holds the
    // message. An accepted example: "12.5" × "0,5" gives 1250 and 625. An empty quantity means 1,
    // but an empty price is refused like a zero one. The upper bound is inclusive, so 9 999 999
    // 999 passes; 17 digits still read as a number and hit that bound, while 20 digits are no
    // longer taken as a number.
    struct Case {
        const char* description;
        const char* price;
        const char* quantity;
        std::optional<qint64> unit;
        double lineQuantity;
        qint64 total;
        QString refusal = {};
    } cases[] = {
        {"Gâteau", "12,50", "3", 1250, 3, 3750},
        {"Gâteau", "12.5", "0,5", 1250, 0.5, 625},
        {"Gâteau", "0,01", "", 1, 1, 1},
        {"Gâteau", "1 234,50", "1", 123450, 1, 123450},
        {"Gâteau", "2,5", "1,5", 250, 1.5, 375},
        {"Gâteau", "9 999 999 999", "1", 999999999900, 1, 999999999900},
        // The price is sent in cents: a third decimal is refused, never rounded away.
        {"Gâteau", "0,004", "1", std::nullopt, 0, 0, QStringLiteral("Prix TTC (€) : au plus 2 décimales.")},
        {"Gâteau", "0,005", "", std::nullopt, 0, 0, QStringLiteral("Prix TTC (€) : au plus 2 décimales.")},
        {"Gâteau", "4,515", "2", std::nullopt, 0, 0, QStringLiteral("Prix TTC (€) : au plus 2 décimales.")},
        {"Gâteau", "-4", "1", std::nullopt, 0, 0, QStringLiteral("Prix TTC (€) : nombre positif attendu.")},
        {"Gâteau", "12345678901234567", "1", std::nullopt, 0, 0, QStringLiteral("Prix TTC (€) : au plus 9999999999.")},
        {"Gâteau", "12345678901234567890", "1", std::nullopt, 0, 0, QStringLiteral("Prix TTC (€) : nombre attendu.")},
        {"Gâteau", "abc", "1", std::nullopt, 0, 0, QStringLiteral("Prix TTC (€) : nombre attendu.")},
        {"Gâteau", "1.234,5", "1", std::nullopt, 0, 0, QStringLiteral("Prix TTC (€) : nombre attendu.")},
        {"Gâteau", "0", "1", std::nullopt, 0, 0, noPrice},
        {"Gâteau", "", "1", std::nullopt, 0, 0, noPrice},
        {"   ", "5", "1", std::nullopt, 0, 0, noPrice},
        {"Gâteau", "1e3", "1", std::nullopt, 0, 0, QStringLiteral("Prix TTC (€) : nombre attendu.")},
        {"Gâteau", "5 €", "1", std::nullopt, 0, 0, QStringLiteral("Prix TTC (€) : nombre attendu.")},
        // A typo in the quantity is refused, never taken as 1.
        {"Gâteau", "3", "-2", std::nullopt, 0, 0, QStringLiteral("Quantité : nombre positif attendu.")},
        {"Gâteau", "3", "0", std::nullopt, 0, 0, QStringLiteral("Indiquez une quantité supérieure à zéro.")},
        {"Gâteau", "3", "abc", std::nullopt, 0, 0, QStringLiteral("Quantité : nombre attendu.")},
        {"Gâteau", "3", "1e3", std::nullopt, 0, 0, QStringLiteral("Quantité : nombre attendu.")},
    };
    for (const Case& c : cases) {
        // The builder receives the route that the dialog closes itself through, which lets the
        // task deliver its result.
        std::function<QWidget*(FocusRoute*)> builder = [](FocusRoute* route) -> QWidget* { return new _CustomLineDialog(route); };
        QCoro::Task<std::optional<QuickCustomLine>> asking = showCaisseDialog<QuickCustomLine>(std::move(builder), &host);
        auto* dialog = openedDialog<_CustomLineDialog>("quick-order-custom-dialog");
        ASSERT_NE(dialog, nullptr);
        kit::byKey<QLineEdit>(dialog, "quick-order-custom-description")->setText(QString::fromUtf8(c.description));
        kit::byKey<QLineEdit>(dialog, "quick-order-custom-price")->setText(QString::fromUtf8(c.price));
        kit::byKey<QLineEdit>(dialog, "quick-order-custom-quantity")->setText(QString::fromUtf8(c.quantity));
        dialog->_submit();
        // A refused submit leaves the dialog open, so the row has to close it and collect the
        // empty result before moving on.
        if (!c.unit) {
            EXPECT_EQ(kit::byKey<QLabel>(dialog, "quick-order-custom-error")->text(), c.refusal) << c.price << " " << c.quantity;
            // What was typed stays for the seller to mend.
            EXPECT_EQ(kit::byKey<QLineEdit>(dialog, "quick-order-custom-quantity")->text(), QString::fromUtf8(c.quantity));
            EXPECT_EQ(kit::byKey<QLineEdit>(dialog, "quick-order-custom-price")->text(), QString::fromUtf8(c.price));
            FocusRoute::of(dialog)->close();
            EXPECT_EQ(kit::await(std::move(asking)), std::nullopt);
            continue;
        }
        const std::optional<QuickCustomLine> line = kit::await(std::move(asking));
        ASSERT_TRUE(line.has_value()) << c.price;
        EXPECT_EQ(line->unitPriceMinor, *c.unit) << c.price;
        EXPECT_EQ(line->quantity, c.lineQuantity) << c.price;
        EXPECT_EQ(line->totalMinor(), c.total) << c.price;
        // A line typed by hand has no ingredients, which sets it apart from the composed lines
        // tested below.
        EXPECT_FALSE(line->isComposed());
    }
}

// Follows one composed dialog from refusals to an accepted line, then reopens it on that line for
// editing.
TEST(QuickOrderCustomLines, TheComposedLineCountsItsIngredients)
{
    FakePlugins plugins;
    QWidget host;
    host.resize(900, 800);
    host.show();
    const Product eclair = stepProduct("e", "Éclair café", [](Product& p) { p.unitTtcMinor = 150; });
    const Product tart = stepProduct("t", "tarte", [](Product& p) { p.unitTtcMinor = 320; });
    const auto open = [&](std::optional<QuickCustomLine> existing) {
        // Captured by value because the builder is moved into a task that outlives this call, and
        // existing is a parameter that ends with it.
        std::function<QWidget*(FocusRoute*)> builder = [eclair, tart, existing](FocusRoute* route) -> QWidget* {
            return new _ComposedLineDialog({tart, eclair}, existing, route);
        };
        return showCaisseDialog<QuickCustomLine>(std::move(builder), &host);
    };
    QCoro::Task<std::optional<QuickCustomLine>> asking = open(std::nullopt);
    auto* dialog = openedDialog<_ComposedLineDialog>("quick-order-composed-dialog");
    ASSERT_NE(dialog, nullptr);
    // Both missing: the name first; one ingredient added then removed: none chosen.
    dialog->_count("t", 1);
    // The second removal must stop at zero. Were the count to reach -1, adding one tart later
    // would bring it to 0 and the unit price to 300 instead of 620.
    dialog->_count("t", -1);
    dialog->_count("t", -1);
    dialog->_submit();
    EXPECT_EQ(kit::byKey<QLabel>(dialog, "quick-order-composed-error")->text(), QStringLiteral("Donnez un nom au produit composé."));
    kit::byKey<QLineEdit>(dialog, "quick-order-composed-name")->setText(QStringLiteral(" Plateau "));
    dialog->_submit();
    EXPECT_EQ(kit::byKey<QLabel>(dialog, "quick-order-composed-error")->text(), QStringLiteral("Choisissez au moins un ingrédient."));
    dialog->_count("e", 2);
    dialog->_count("t", 1);
    // A search with no match hides the candidates but keeps what was chosen: 2 × 150 + 1 × 320 =
    // 620 is still the price of one composed product.
    kit::byKey<QLineEdit>(dialog, "quick-order-composed-search")->setText(QStringLiteral("rien"));
    EXPECT_NE(kit::byKey(dialog, "quick-order-composed-none"), nullptr);
    EXPECT_EQ(dialog->_unitMinor(), 620);
    EXPECT_EQ(kit::byKey<QLabel>(dialog, "quick-order-composed-total")->text(), QStringLiteral("6,20\u00A0€"));
    // A typed count that is no number above zero is refused and kept; an empty one is 1.
    struct Refused {
        const char* typed;
        QString refusal;
    } refused[] = {
        {"0", QStringLiteral("Indiquez une quantité supérieure à zéro.")},
        {"-1", QStringLiteral("Nombre de produits composés : nombre positif attendu.")},
        {"2e0", QStringLiteral("Nombre de produits composés : nombre attendu.")},
    };
    auto* count = kit::byKey<QLineEdit>(dialog, "quick-order-composed-quantity");
    for (const Refused& r : refused) {
        count->setText(QString::fromUtf8(r.typed));
        dialog->_submit();
        EXPECT_EQ(kit::byKey<QLabel>(dialog, "quick-order-composed-error")->text(), r.refusal) << r.typed;
        EXPECT_EQ(count->text(), QString::fromUtf8(r.typed));
        EXPECT_FALSE(asking.isReady()) << r.typed;
    }
    // Unlike "0", an empty count is accepted and gives one composed product.
    count->clear();
    dialog->_submit();
    const std::optional<QuickCustomLine> line = kit::await(std::move(asking));
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->description, QStringLiteral("Plateau"));
    EXPECT_EQ(line->unitPriceMinor, 620);
    EXPECT_EQ(line->quantity, 1);
    // In the order of the candidates given (the screen sorts them by name).
    EXPECT_EQ(line->componentLabels, (QStringList{"1 × tarte", "2 × Éclair café"}));
    // The order carries product uuids and counts, in the same candidate order as the labels,
    // although the éclair was counted first.
    EXPECT_EQ(line->orderComponents(), Json::parse(R"([{"product_uuid":"t","quantity":1},{"product_uuid":"e","quantity":2}])"));

    // Editing opens on the line's own values.
    QuickCustomLine edited = *line;
    // A fractional count shows that the field is filled with a decimal comma. The unit price stays
    // 620, because it belongs to one composed product and does not depend on how many are ordered.
    edited.quantity = 1.5;
    QCoro::Task<std::optional<QuickCustomLine>> editing = open(edited);
    dialog = openedDialog<_ComposedLineDialog>("quick-order-composed-dialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(kit::byKey<QLineEdit>(dialog, "quick-order-composed-quantity")->text(), QStringLiteral("1,5"));
    EXPECT_EQ(kit::byKey<QPushButton>(dialog, "quick-order-composed-add")->text(), QStringLiteral("Enregistrer les modifications"));
    EXPECT_EQ(dialog->_unitMinor(), 620);
    FocusRoute::of(dialog)->close();
    kit::await(std::move(editing));
}
