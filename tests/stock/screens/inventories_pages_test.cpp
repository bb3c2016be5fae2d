/*
 * Drives the inventory list and detail pages against the fixture's fake backend and checks the
 * texts they build. Tests with a page register the answers first, push the page, then wait on its
 * state before reading widgets, because loads are asynchronous. They close the pages they opened
 * and wait for closed to be filled, so that the pushed page's task ends while the stack still
 * exists. The static text helpers are called directly, with small objects or with the lines the
 * detail page has loaded.
 */
#include "inventory_wizard_fixture.h"

#include "core/widgets/paged_list.h"
#include "stock/screens/inventories_page.h"
#include "stock/screens/inventory_detail_page.h"

#include <QLabel>
#include <QTest>

namespace {

// Gives a marker instead of an empty text when the label is missing, so a failed comparison tells
// an absent widget from an empty one and no null pointer is read.
QString labelText(QWidget* root, const QString& key)
{
    auto* label = kit::byKey<QLabel>(root, key);
    return label ? label->text() : QStringLiteral("<none>");
}

// Uneven on purpose: one expected quantity is the text "4", one product is not an object, and the
// last entry is no object at all and must be dropped, which leaves 6 lines. The letters abc sit
// once in a name, once in a reference and once in an EAN, for the search.
const QByteArray kInventoryDetail = R"({"id":5,"name":"Inventaire Réserve","status":"counting","mode":"manual","warehouse":{"name":"Réserve"},"lines":[
    {"id":1,"product":{"name":"ABCD farine","internal_reference":"F-1","ean":"5400000000001"},"expected_quantity":10,"counted_quantity":12},
    {"id":2,"product":{"name":"Sucre","internal_reference":"XABC"},"expected_quantity":"4","counted_quantity":2.5},
    {"id":3,"product":{"name":"Sel","ean":"999abc"},"expected_quantity":1,"counted_quantity":2.999},
    {"id":4,"product":{"name":"Levure"},"expected_quantity":3,"counted_quantity":3},
    {"id":5,"product":"x","expected_quantity":2,"counted_quantity":null},
    {"id":6,"product":{"name":"Beurre"},"expected_quantity":1.5,"counted_quantity":0},
    "pas une ligne"]})";

} // namespace

TEST(InventoriesTexts, CountsProgressAndChips)
{
    // French keeps the singular for zero.
    EXPECT_EQ(InventoriesPage::countLabel(0), "0 inventaire");
    EXPECT_EQ(InventoriesPage::countLabel(1), "1 inventaire");
    EXPECT_EQ(InventoriesPage::countLabel(2), "2 inventaires");
    // The counted number may come as a number or as text. It alone decides the plural: 1 of 5
    // stays singular although the total is 5.
    for (const auto& [counted, text] : QList<std::pair<Json, QString>>{{Json(0), "0 / 5 compté"}, {Json("1"), "1 / 5 compté"}, {Json(2), "2 / 5 comptés"}})
        EXPECT_EQ(InventoriesPage::progressText(Json{{"counted_lines_count", counted}, {"lines_count", 5}}), text);
    // Missing fields read as zero.
    EXPECT_EQ(InventoriesPage::progressText(Json::object()), "0 / 0 compté");
    // An unknown status such as autre falls back to the label and tone of a running count.
    for (const auto& [status, label, tone] : QList<std::tuple<QString, QString, QString>>{
             {"validated", "Validé", "done"}, {"cancelled", "Annulé", "warning"}, {"counting", "En cours", "warning"}, {"autre", "En cours", "warning"}}) {
        EXPECT_EQ(InventoriesPage::chipLabel(status), label);
        EXPECT_EQ(InventoriesPage::chipTone(status), tone);
    }
}

// The status decides here, not the mode alone: both entries are scans, but the validated one opens
// the detail page.
TEST_F(InventoryWizardTest, TheListOpensTheWizardOnlyForACountingScan)
{
    backend.on("GET", "/p/inventory-workflows", 200, R"({"data":[
        {"id":12,"name":"Scan en cours","status":"counting","mode":"scan","started_at":"2026-12-14T08:00:00Z","lines_count":5,"counted_lines_count":2},
        {"id":5,"name":"Scan clos","status":"validated","mode":"scan","created_at":"2026-12-01T08:00:00Z"}],"meta":{"last_page":1,"total":2}})");
    backend.on("GET", "/p/inventory-workflows/5", 200, R"({"id":5,"name":"Scan clos","status":"validated","mode":"scan","lines":[]})");
    auto* list = new InventoriesPage(StockService());
    // closed follows the list, not the pages opened from it, so it stays empty until the list
    // itself is closed at the end.
    launch(root, keep(pushPageForResult(root, list), closed));
    ASSERT_TRUE(shown(QStringLiteral("inventory-12")));
    // The day comes from started_at, the rest from counted_lines_count 2 and lines_count 5.
    EXPECT_EQ(labelText(&stack, "inventory-line-12"), "14/12/2026 · 2 / 5 comptés");
    EXPECT_EQ(kit::byKey<StockStatusChip>(&stack, QStringLiteral("inventory-status-12"))->tone(), "warning");

    kit::click(shown(QStringLiteral("inventory-12")));
    ASSERT_TRUE(kit::waitUntil([&] { return (page = stack.findChild<InventoryScanPage*>()) != nullptr; }));
    ASSERT_TRUE(reaches(InventoryScanPage::_Step::scan));
    // Taken before the wizard closes, since the reload may follow at once; comparing with it
    // avoids fixing how many reads the opening made.
    const int before = backend.count("GET", "/p/inventory-workflows");
    closePageWithResult(page);
    // Back on the list, it reloads.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/p/inventory-workflows") > before; }));
    // TearDown closes page while closed is empty, which it still is here, so the wizard already
    // closed has to be forgotten.
    page = nullptr;

    kit::click(shown(QStringLiteral("inventory-5")));
    InventoryDetailPage* detail = nullptr;
    // findChild sees the page as soon as it is pushed, before its data is there, so the wait also
    // asks for a loaded inventory.
    ASSERT_TRUE(kit::waitUntil([&] { return (detail = stack.findChild<InventoryDetailPage*>()) && detail->inventory(); }));
    EXPECT_FALSE(kit::byKey(&stack, QStringLiteral("inventory-validate"), true));
    closePageWithResult(detail);
    // The detail page has to be gone before the list beneath it is closed.
    kit::waitUntil([&] { return !stack.findChild<InventoryDetailPage*>(); });
    closePageWithResult(list);
    kit::waitUntil([&] { return closed->has_value(); });
}

TEST_F(InventoryWizardTest, TheDetailCountsFiltersAndValidates)
{
    backend.on("GET", "/p/inventory-workflows/5", 200, kInventoryDetail);
    // The answers are used in order, one for each count sent. The 5 in this path is the line's id;
    // in the validate path it is the inventory's.
    backend.onSequence("PUT", "/p/inventory-workflows/lines/5/count",
                       {FakeResponse::json(200, R"({"id":5})"), FakeResponse::json(422, R"({"message":"Inventaire clos."})")});
    backend.on("POST", "/p/inventory-workflows/5/validate", 200, R"({"status":"validated"})");
    auto* detail = new InventoryDetailPage(5, StockService());
    launch(root, keep(pushPageForResult(root, detail), closed));
    ASSERT_TRUE(kit::waitUntil([&] { return detail->inventory().has_value(); }));
    EXPECT_EQ(labelText(&stack, "inventory-summary"), "Réserve · 5 / 6 comptés");

    // Quantities and gaps.
    const QList<Json> lines = detail->shownLines();
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(InventoryDetailPage::countedText(lines[0]), "12");
    // The gap is counted less expected: 12 - 10 gives +2, and 2.5 - 4 gives -1,50 below.
    EXPECT_EQ(InventoryDetailPage::lineDetails(lines[0]), "F-1 · Attendu 10 · Écart +2");
    EXPECT_EQ(InventoryDetailPage::countedText(lines[1]), "2,50");
    EXPECT_EQ(InventoryDetailPage::lineDetails(lines[1]), "XABC · Attendu 4 · Écart -1,50");
    // 2.999 rounds to 3,00 and keeps its decimals, so it does not look like an exact 3.
    EXPECT_EQ(InventoryDetailPage::countedText(lines[2]), "3,00");
    // A count equal to the expected quantity writes no gap, and without a reference the text
    // starts at the expected quantity.
    EXPECT_EQ(InventoryDetailPage::lineDetails(lines[3]), "Attendu 3");
    EXPECT_FALSE(InventoryDetailPage::hasGap(lines[3]));
    // A null count is not 0: it shows a dash and no gap, where 0 would give -2.
    EXPECT_EQ(InventoryDetailPage::countedText(lines[4]), "—");
    EXPECT_EQ(InventoryDetailPage::lineDetails(lines[4]), "Attendu 2");

    // The search reads name, reference and EAN; a line without product goes.
    kit::byKey<QLineEdit>(&stack, QStringLiteral("inventory-search"))->setText(QStringLiteral(" abc "));
    QList<qint64> ids;
    for (const Json& line : detail->shownLines())
        ids << line["id"].get<qint64>();
    // The spaces around abc are trimmed and case is ignored.
    EXPECT_EQ(ids, (QList<qint64>{1, 2, 3}));
    // Emptied so that the to-count filter alone decides what is left.
    kit::byKey<QLineEdit>(&stack, QStringLiteral("inventory-search"))->clear();
    kit::click(shown(QStringLiteral("inventory-to-count")));
    ASSERT_EQ(detail->shownLines().size(), 1);

    // A count below zero is no count: the dialog stays and nothing is sent.
    kit::click(shown(QStringLiteral("inventory-line-5")));
    auto* field = shown<QLineEdit>(QStringLiteral("quantity-field"));
    ASSERT_TRUE(field);
    field->setText(QStringLiteral("-1"));
    kit::click(shown(QStringLiteral("quantity-save")));
    // Gives a request sent by mistake the time to arrive; without it the zero below would prove
    // little.
    kit::settle();
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(backend.count("PUT", "/p/inventory-workflows/lines/5/count"), 0);
    // A count answered without status becomes counted; a refused one keeps the line.
    field->setText(QStringLiteral("1,5"));
    kit::click(shown(QStringLiteral("quantity-save")));
    ASSERT_TRUE(kit::waitUntil([&] { return detail->shownLines().isEmpty(); }));
    // Typed with a comma, sent as a JSON number with a point.
    EXPECT_EQ(QString::fromUtf8(backend.requests("PUT", "/p/inventory-workflows/lines/5/count").first().body), R"({"counted_quantity":1.5})");
    const Json counted = (*detail->inventory())["lines"][4];
    EXPECT_EQ(counted["status"], "counted");
    EXPECT_EQ(counted["counted_quantity"], 1.5);
    // A second press takes the filter off, which brings the counted line back so that it can be
    // clicked.
    kit::click(shown(QStringLiteral("inventory-to-count")));
    kit::click(shown(QStringLiteral("inventory-line-5")));
    shown<QLineEdit>(QStringLiteral("quantity-field"))->setText(QStringLiteral("4"));
    kit::click(shown(QStringLiteral("quantity-save")));
    // Refused: told in the dialog, which keeps the count typed; the line is unchanged.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&stack, QStringLiteral("Inventaire clos.")) != nullptr; }));
    EXPECT_EQ(shown<QLineEdit>(QStringLiteral("quantity-field"))->text(), "4");
    EXPECT_EQ((*detail->inventory())["lines"][4]["counted_quantity"], 1.5);
    QTest::keyClick(shown(QStringLiteral("quantity-field")), Qt::Key_Escape);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&stack, QStringLiteral("quantity-field"), true) == nullptr; }));

    // Validation: the question, then {} on the wire and the chip turns.
    EXPECT_EQ(InventoryDetailPage::validationText(*detail->inventory()), "Les écarts deviennent des mouvements de stock.");
    EXPECT_EQ(InventoryDetailPage::validationText(Json::parse(kInventoryDetail.toStdString())),
              "1 produit(s) ne sont pas comptés. Les écarts comptés deviennent des mouvements de stock.");
    // Replaced before the press, so that a read made after the validation finds the inventory
    // validated.
    backend.on("GET", "/p/inventory-workflows/5", 200, R"({"id":5,"name":"Inventaire Réserve","status":"validated","lines":[]})");
    kit::click(shown(QStringLiteral("inventory-validate")));
    kit::click(shown(QStringLiteral("confirm-accept")));
    ASSERT_TRUE(kit::waitUntil([&] { return json::text(*detail->inventory(), "status") == u"validated"; }));
    EXPECT_EQ(QString::fromUtf8(backend.requests("POST", "/p/inventory-workflows/5/validate").first().body), "{}");
    EXPECT_EQ(kit::byKey<StockStatusChip>(&stack, QStringLiteral("inventory-status"))->text(), "Validé");
    EXPECT_FALSE(kit::byKey(&stack, QStringLiteral("inventory-validate"), true));
    closePageWithResult(detail);
    kit::waitUntil([&] { return closed->has_value(); });
}

// The retry has to send a new GET: only the second answer of the sequence carries the inventory.
TEST_F(InventoryWizardTest, TheDetailRetriesAFailedFirstLoad)
{
    backend.onSequence("GET", "/p/inventory-workflows/5",
                       {FakeResponse::json(500, R"({"message":"Panne"})"), FakeResponse::json(200, kInventoryDetail)});
    auto* detail = new InventoryDetailPage(5, StockService());
    launch(root, keep(pushPageForResult(root, detail), closed));
    ASSERT_TRUE(kit::waitUntil([&] { return detail->error() == std::optional<QString>(QStringLiteral("Panne")); }));
    // The error may be set before its button is drawn, so the button is waited for separately.
    QWidget* retry = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (retry = kit::byText(&stack, QStringLiteral("Réessayer"))) != nullptr; }));
    kit::click(retry);
    ASSERT_TRUE(kit::waitUntil([&] { return detail->inventory().has_value(); }));
    closePageWithResult(detail);
    kit::waitUntil([&] { return closed->has_value(); });
}
