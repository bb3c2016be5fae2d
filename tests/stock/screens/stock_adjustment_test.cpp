/*
 * Drives the stock adjustment sheet through its own widgets against a fake backend and checks what
 * it shows, what it sends and what its task gives back. A test registers the backend's answers,
 * opens the sheet on one depot record, types a quantity and presses buttons found by key. It then
 * waits for an error text or for the task's result. The result lives in shared storage that a
 * small coroutine fills when the sheet closes, so a test can tell a sheet still open from one
 * closed without an adjustment.
 */
#include "inventory_wizard_fixture.h"

#include "core/http/authenticated_http_client.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "stock/screens/stock_adjustment_sheet.h"

#include <QLabel>

namespace {

// The outer optional stays empty while the sheet is open; the inner one is the sheet's answer,
// empty when it was closed without saving and true after an adjustment. The pointer is shared, so
// copies of a SheetRun and the running coroutine all look at the same result.
struct SheetRun {
    std::shared_ptr<std::optional<std::optional<bool>>> result = std::make_shared<std::optional<std::optional<bool>>>();
    StockAdjustmentSheet* sheet = nullptr;
};

// Both parameters are taken by value: the coroutine goes on after openSheet has returned, so its
// frame must own the task and a share of the result.
QCoro::Task<void> keepSheet(QCoro::Task<std::optional<bool>> task, std::shared_ptr<std::optional<std::optional<bool>>> into)
{
    // Fills the outer optional even when the sheet answers nullopt, which is what lets a test wait
    // for a plain close.
    into->emplace(co_await std::move(task));
}

} // namespace

class StockAdjustmentTest : public InventoryWizardTest {
protected:
    // Opens the sheet for product 42, "Farine T65"; both come back in the request bodies checked
    // below. The wait's outcome is not returned: sheet stays null if none turned up in time.
    SheetRun openSheet(const char* record)
    {
        SheetRun run;
        launch(root, keepSheet(showStockAdjustment(root, 42, QStringLiteral("Farine T65"), Json::parse(record)), run.result));
        // The assignment is part of the condition, so the search is repeated until the sheet
        // exists; the null check comes before isVisible().
        kit::waitUntil([&] { return (run.sheet = stack.findChild<StockAdjustmentSheet*>()) && run.sheet->isVisible(); });
        return run;
    }
    QLineEdit* quantity() { return shown<QLineEdit>(QStringLiteral("stock-adjustment-quantity")); }
    QPushButton* save() { return shown<QPushButton>(QStringLiteral("stock-adjustment-save")); }
};

// With 5 in stock, counting takes the typed figure as the target, while removing and adding work
// from 5. The save needs a target that exists and differs from 5.
TEST_F(StockAdjustmentTest, TheTargetFollowsTheModeAndTheTypedQuantity)
{
    SheetRun run = openSheet(R"({"warehouse_id":2,"warehouse_name":"Réserve","physical":5,"reserved_customer":1,"reserved_transfer":"1","available":3})");
    ASSERT_TRUE(run.sheet);
    EXPECT_EQ(quantity()->text(), "5");
    EXPECT_FALSE(save()->isEnabled()); // the target equals the physical quantity
    quantity()->setText(QStringLiteral("12,5"));
    EXPECT_EQ(save()->text(), "Confirmer 12,5 en stock physique");
    quantity()->setText(QStringLiteral("0"));
    // Zero is a valid count: it differs from 5 and empties the depot.
    EXPECT_TRUE(save()->isEnabled());
    kit::click(shown(QStringLiteral("stock-adjustment-mode-remove")));
    EXPECT_TRUE(quantity()->text().isEmpty());
    // Taking 6 from 5 would leave -1, so there is no target at all.
    quantity()->setText(QStringLiteral("6"));
    EXPECT_FALSE(run.sheet->target());
    EXPECT_FALSE(save()->isEnabled());
    kit::click(shown(QStringLiteral("stock-adjustment-mode-add")));
    // Adding nothing gives no target, whereas a count of 0 gave one.
    quantity()->setText(QStringLiteral("0"));
    EXPECT_FALSE(run.sheet->target());
    kit::click(shown(QStringLiteral("stock-adjustment-mode-count")));
    // Going back to counting refills the field from the stock, this time as "5,0" where the
    // opening showed "5".
    EXPECT_EQ(quantity()->text(), "5,0");
    kit::click(shown(QStringLiteral("stock-adjustment-close")));
    ASSERT_TRUE(kit::waitUntil([&] { return run.result->has_value(); }));
    // This looks at the inner optional: closing must give no answer, and even an answer of false
    // would fail here.
    EXPECT_FALSE(run.result->value());

    // A decimal stock with the decimal comma, as the field reads it back.
    SheetRun decimal = openSheet(R"({"warehouse_id":2,"warehouse_name":"Réserve","physical":"12.125","available":3})");
    ASSERT_TRUE(decimal.sheet);
    EXPECT_EQ(quantity()->text(), "12,125");
    // 12,125 must read back as exactly 12.125; a field rounded to two decimals would differ from
    // the stock and enable the save.
    EXPECT_FALSE(save()->isEnabled());
}

TEST_F(StockAdjustmentTest, ATypoIsRefusedUnderTheFieldAndStaysAsTyped)
{
    SheetRun run = openSheet(R"({"warehouse_id":2,"warehouse_name":"Réserve","physical":5})");
    ASSERT_TRUE(run.sheet);
    const auto error = [&] { return shown<QLabel>(QStringLiteral("stock-adjustment-error")); };
    // "1e3" and "20 kg" must not pass as 1000 and 20, and "-4" is a number but has its own
    // message.
    for (const auto& [typed, refusal] : QList<std::pair<QString, QString>>{{"1e3", "Quantité physique comptée : nombre attendu."},
                                                                            {"-4", "Quantité physique comptée : nombre positif attendu."},
                                                                            {"20 kg", "Quantité physique comptée : nombre attendu."}}) {
        quantity()->setText(typed);
        EXPECT_EQ(error()->text(), refusal) << typed.toStdString();
        EXPECT_EQ(quantity()->text(), typed);
        EXPECT_FALSE(save()->isEnabled());
        EXPECT_FALSE(run.sheet->target());
    }
    kit::click(shown(QStringLiteral("stock-adjustment-mode-remove")));
    quantity()->setText(QStringLiteral("6"));
    EXPECT_EQ(error()->text(), "Quantité à retirer : au plus 5.");
    quantity()->setText(QStringLiteral("1,5"));
    // Found by key because the label is expected to exist but be hidden once 1,5 is accepted.
    EXPECT_FALSE(kit::byKey(run.sheet, QStringLiteral("stock-adjustment-error"))->isVisible());
    // 5 less 1,5; these values are exact in binary, so plain equality holds.
    EXPECT_EQ(run.sheet->target(), 3.5);
    EXPECT_TRUE(save()->isEnabled());
    EXPECT_TRUE(backend.requests().isEmpty());
    kit::click(shown(QStringLiteral("stock-adjustment-close")));
    ASSERT_TRUE(kit::waitUntil([&] { return run.result->has_value(); }));
}

TEST_F(StockAdjustmentTest, AWebshopDepotCountsWholeUnits)
{
    // Any POST would succeed, so the empty request list below shows that the sheet refused by
    // itself.
    backend.on("POST", "/p/*", 200, "{}");
    SheetRun run = openSheet(R"({"warehouse_id":9,"warehouse_type":"webshop","warehouse_code":"prestashop-3","physical":2})");
    // The decimal point is read like the comma. The value is a number, so the save can be pressed
    // and the whole-unit rule answers only then.
    quantity()->setText(QStringLiteral("2.5"));
    kit::click(save());
    ASSERT_TRUE(kit::waitUntil([&] { return run.sheet->errorText().has_value(); }));
    EXPECT_EQ(*run.sheet->errorText(), "Le stock de cette boutique doit être un nombre entier.");
    EXPECT_TRUE(backend.requests().isEmpty());
    kit::click(shown(QStringLiteral("stock-adjustment-close")));
    ASSERT_TRUE(kit::waitUntil([&] { return run.result->has_value(); }));
}

// The first press creates inventory 77 and stops on a changed stock; the second goes on with the
// same inventory instead of creating another.
TEST_F(StockAdjustmentTest, AnAdditionChecksTheStockThenRetries)
{
    AppConfig::loadText(QStringLiteral("PRODUCTS_API_BASE_URL=%1/p\n").arg(backend.baseUrl()));
    backend.on("POST", "/p/inventory-workflows", 201, R"({"id":"77"})");
    // Given in turn: 5.001 is compared with the 5 on screen, then 5.00105 with the 5.001 shown
    // after the refresh.
    backend.onSequence("GET", "/p/inventory-workflows/77/catalog",
                       {FakeResponse::json(200, R"({"data":[{"id":42,"expected_quantity":5.001}]})"),
                        FakeResponse::json(200, R"({"data":[{"id":42,"expected_quantity":5.00105}]})")});
    // Still counting, so the retry may record into it.
    backend.on("GET", "/p/inventory-workflows/77", 200, R"({"id":77,"status":"counting"})");
    backend.on("POST", "/p/inventory-workflows/77/scans", 200, "{}");
    backend.on("POST", "/p/inventory-workflows/77/validate", 200, "{}");
    SheetRun run = openSheet(R"({"warehouse_id":2,"physical":5})");
    kit::click(shown(QStringLiteral("stock-adjustment-mode-add")));
    quantity()->setText(QStringLiteral("2"));
    kit::click(save());
    // 0.001 apart: the figures are refreshed and nothing is recorded.
    ASSERT_TRUE(kit::waitUntil([&] { return run.sheet->errorText().has_value() && !run.sheet->isSaving(); }));
    EXPECT_EQ(*run.sheet->errorText(), "Le stock a changé. Vérifiez les quantités actualisées puis confirmez.");
    // The sheet takes over the new stock, so the typed addition of 2 now aims at 7.001.
    EXPECT_EQ(run.sheet->physical(), 5.001);
    EXPECT_EQ(save()->text(), "Réessayer l’ajustement");
    EXPECT_EQ(backend.count("POST", "/p/inventory-workflows/77/scans"), 0);
    // 0.00005 apart: recorded against the shown figure, then validated with the check.
    kit::click(save());
    ASSERT_TRUE(kit::waitUntil([&] { return run.result->has_value(); }));
    EXPECT_EQ(run.result->value(), std::optional<bool>(true));
    EXPECT_EQ(backend.count("POST", "/p/inventory-workflows"), 1);
    EXPECT_EQ(QString::fromUtf8(backend.requests("POST", "/p/inventory-workflows").first().body),
              R"({"warehouse_id":2,"name":"Ajustement rapide · Farine T65","mode":"scan","reset_to_zero":false})");
    // The count is 5.001 + 2, and the expected quantity is the figure the user saw, not the
    // 5.00105 read last.
    EXPECT_EQ(QString::fromUtf8(backend.requests("POST", "/p/inventory-workflows/77/scans").first().body),
              R"({"scans":[{"product_id":42,"counted_quantity":7.001,"expected_physical_quantity":5.001}]})");
    EXPECT_EQ(QString::fromUtf8(backend.requests("POST", "/p/inventory-workflows/77/validate").first().body), R"({"check_stock_unchanged":true})");
}

TEST_F(StockAdjustmentTest, ARetryOfAValidatedInventoryClosesWithoutScanning)
{
    backend.on("POST", "/p/inventory-workflows", 201, R"({"id":78})");
    backend.onSequence("POST", "/p/inventory-workflows/78/scans", {FakeResponse::json(503, R"({"message":"Indisponible"})")});
    // The inventory was validated between the two presses, so the retry has nothing left to record
    // and reports success.
    backend.on("GET", "/p/inventory-workflows/78", 200, R"({"id":78,"status":"validated"})");
    SheetRun run = openSheet(R"({"warehouse_id":2,"physical":5})");
    quantity()->setText(QStringLiteral("4"));
    kit::click(save());
    ASSERT_TRUE(kit::waitUntil([&] { return run.sheet->errorText() == std::optional<QString>(QStringLiteral("Indisponible")); }));
    kit::click(save());
    ASSERT_TRUE(kit::waitUntil([&] { return run.result->has_value(); }));
    EXPECT_EQ(run.result->value(), std::optional<bool>(true));
    // Still the one failed scan from the first press.
    EXPECT_EQ(backend.count("POST", "/p/inventory-workflows/78/scans"), 1);
}

// An adjustment whose answer never came may have started an inventory: the
// press tells it, not the sheet beside it, and the save is not offered
// again, a press meanwhile sending nothing; the sheet still closes.
TEST_F(StockAdjustmentTest, AnAdjustmentWithoutAnswerIsNotOfferedAgain)
{
    using namespace std::chrono_literals;
    // A short limit makes the held request give up within the test.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    HeldAnswers never;
    backend.on("POST", "/p/inventory-workflows", never.hold(FakeResponse::json(201, R"({"id":"77"})")));
    SheetRun run = openSheet(R"({"warehouse_id":2,"physical":5})");
    ASSERT_TRUE(run.sheet);
    quantity()->setText(QStringLiteral("7,5"));
    kit::click(save());
    // The request must have reached the backend before the sheet is checked in its saving state.
    ASSERT_TRUE(kit::waitUntil([&] { return never.arrived() == 1; }));
    EXPECT_FALSE(save()->isEnabled());
    kit::click(save());
    ASSERT_TRUE(kit::waitUntil([&] { return !run.sheet->isSaving() && !isAnyWriteRunning(); }));
    auto* bar = kit::byKey<TiskrelSnackBar>(&stack, QStringLiteral("tiskrel-snack-bar"), true);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->text(), outcomeUnknownMessage());
    EXPECT_FALSE(run.sheet->errorText().has_value());
    EXPECT_FALSE(save()->isEnabled());
    kit::click(save());
    EXPECT_EQ(backend.count("POST", "/p/inventory-workflows"), 1);
    kit::click(shown(QStringLiteral("stock-adjustment-close")));
    ASSERT_TRUE(kit::waitUntil([&] { return run.result->has_value(); }));
    // The late answer is let out and drained, so no request is still in flight when the test ends.
    never.release();
    ASSERT_TRUE(kit::waitUntil([&] { return never.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
}
