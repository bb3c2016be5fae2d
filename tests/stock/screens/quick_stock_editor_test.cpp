/*
 * Drives a QuickStockEditor against a fake backend and checks the movements it posts, the values
 * it passes to its change callback and the refusals it passes to its error callback. A test
 * registers the answer for the movements route, builds the editor from a JSON record, then clicks
 * the plus button or types and emits editingFinished. Saves finish asynchronously, so results are
 * read after a bounded wait on the collected callbacks or requests. Several tests also change a
 * delay or hold an answer, so that clicks, deletion or a timeout fall at a chosen moment of the
 * save. The last test needs no backend and checks the column layout of StockFigures.
 */
#include "inventory_wizard_fixture.h"

#include "core/http/authenticated_http_client.h"
#include "stock/screens/quick_stock_editor.h"

#include "support/fake_gate.h"

#include <QLabel>
#include <QLineEdit>

#include <atomic>
#include <memory>

namespace {

// Both callbacks capture this, so a host must stay at one address and outlive any save that can
// still report. The window owns the editor as its Qt parent; the QPointer turns null if a test
// deletes the editor first.
struct EditorHost {
    QWidget window;
    QStringList errors;
    QList<double> changes;
    QPointer<QuickStockEditor> editor;

    EditorHost(const char* record)
    {
        // The 42 given here and the record's warehouse_id 3 form the button key the tests look up,
        // quick-stock-plus-42-3.
        editor = new QuickStockEditor(42, Json::parse(record), StockService(), [this](double value) { changes << value; },
                                      [this](const QString& message) { errors << message; }, &window);
        window.resize(300, 80);
        window.show();
        kit::waitUntil([&] { return editor->isVisible(); });
    }
};

} // namespace

TEST_F(InventoryWizardTest, TheQuickEditorSavesOneMovementAfterTheLastClick)
{
    // Wide enough for the three clicks below to fall inside one delay and merge: 5 becomes 8 and
    // goes out as a single quantity of 3.
    ScopedTunable delay(kQuickStockSaveDelay, std::chrono::milliseconds(150));
    // The first save is held at the fake while one more click is made.
    HeldAnswers saving;
    backend.on("POST", "/p/stock-movements", saving.hold(FakeResponse::json(200, "{}")));
    EditorHost host(R"({"warehouse_id":3,"physical":"5"})");
    for (int i = 0; i < 3; ++i)
        kit::click(kit::byKey(&host.window, QStringLiteral("quick-stock-plus-42-3")));
    // The fourth click must come after the save has started. Made earlier, it would join the first
    // movement, giving one request of 4 instead of two.
    ASSERT_TRUE(kit::waitUntil([&] { return host.editor->isBusy(); }));
    // A click while the save runs goes as one more movement from the first target.
    kit::click(kit::byKey(&host.window, QStringLiteral("quick-stock-plus-42-3")));
    saving.release();
    // Each saved movement reports its new total once, so two entries mean that both answers have
    // been handled.
    ASSERT_TRUE(kit::waitUntil([&] { return host.changes.size() == 2; }));
    const QList<RecordedRequest> sent = backend.requests("POST", "/p/stock-movements");
    ASSERT_EQ(sent.size(), 2);
    const Json first = json::parse(sent[0].body);
    EXPECT_EQ(first["quantity"], 3.0);
    EXPECT_EQ(first["expected_physical_quantity"], 5.0);
    EXPECT_EQ(first["warehouse_id"], 3);
    EXPECT_EQ(first["reference_id"].get<std::string>().size(), 36u);
    const Json second = json::parse(sent[1].body);
    EXPECT_EQ(second["quantity"], 1.0);
    // The second movement starts from the 8 the first one reached, not from the 5 in the record.
    EXPECT_EQ(second["expected_physical_quantity"], 8.0);
    EXPECT_EQ(host.changes, (QList<double>{8, 9}));
}

// The movement is the exact difference between the typed quantity and the
// stock it starts from, whatever decimals the stock holds: never a double's
// difference rounded to thousandths.
TEST_F(InventoryWizardTest, TheQuickEditorSendsTheExactChange)
{
    backend.on("POST", "/p/stock-movements", 200, "{}");
    // physical is raw JSON, quoted or not, and typed may use a comma or a point. sent runs on into
    // the next key so that a longer number cannot match, which also ties the test to the body's
    // key order. For 0.1 and 0,3, subtracting doubles would give 0.19999999999999998 instead of
    // 0.2.
    const struct {
        const char* physical;
        const char* typed;
        const char* sent;
    } cases[] = {
        {R"("1.2345")", "2", R"("quantity":0.7655,"reference_type")"},
        {R"(0.1)", "0,3", R"("quantity":0.2,"reference_type")"},
        {R"("5")", "1,255", R"("quantity":-3.745,"reference_type")"},
        {R"("2.0005")", "3", R"("quantity":0.9995,"reference_type")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Leaves only this case's request to count, since the backend is shared by the whole loop.
        backend.clearRequests();
        EditorHost host(QStringLiteral(R"({"warehouse_id":3,"physical":%1})").arg(QString::fromUtf8(c.physical)).toUtf8().constData());
        host.editor->field()->setText(QString::fromUtf8(c.typed));
        // setText does not emit editingFinished, so the signal is raised by hand, as leaving the
        // field or pressing Enter would do.
        emit host.editor->field()->editingFinished();
        ASSERT_TRUE(kit::waitUntil([&] { return host.changes.size() == 1; }));
        const QList<RecordedRequest> sent = backend.requests("POST", "/p/stock-movements");
        ASSERT_EQ(sent.size(), 1);
        EXPECT_TRUE(sent[0].body.contains(c.sent)) << sent[0].body.toStdString();
        // The quotes are stripped because the stock is sent as a number. A whole stock is written
        // with a decimal, so "5" is looked for as 5.0, while 1.2345 is looked for unchanged.
        EXPECT_TRUE(sent[0].body.contains(QByteArray(R"("expected_physical_quantity":)") + QByteArray(c.physical).replace('"', "")
                                          + (QByteArray(c.physical).contains('.') ? "" : ".0")))
            << sent[0].body.toStdString();
    }
}

TEST_F(InventoryWizardTest, TheQuickEditorRefusesWhatItCannotSave)
{
    backend.on("POST", "/p/stock-movements", 422, R"({"message":"Stock modifié entre-temps."})");
    EditorHost host(R"({"warehouse_id":3,"physical":4})");
    QLineEdit* field = host.editor->field();
    field->setText(QStringLiteral("6"));
    emit field->editingFinished();
    ASSERT_TRUE(kit::waitUntil([&] { return host.errors.size() == 1; }));
    EXPECT_EQ(host.errors.first(), "Stock modifié entre-temps.");
    // After the refusal the target falls back from the typed 6 to the stock of 4.
    EXPECT_EQ(host.editor->target(), 4);

    // What does not read is refused in French, stays as typed and sends nothing.
    const QList<std::pair<QString, QString>> refused{{"1.2.3", "Stock physique : nombre attendu."},
                                                     {"1e3", "Stock physique : nombre attendu."},
                                                     {"-2", "Stock physique : nombre positif attendu."},
                                                     {"1,2345", "Stock physique : au plus 3 décimales."}};
    // The limit of three decimals applies to what is typed, not to the stock held: 1,2345 is
    // refused here, while a stock of 1.2345 is accepted as a starting point in the test above.
    for (const auto& [typed, refusal] : refused) {
        field->setText(typed);
        emit field->editingFinished();
        EXPECT_EQ(host.editor->target(), 4) << typed.toStdString();
        EXPECT_EQ(host.errors.last(), refusal) << typed.toStdString();
        EXPECT_EQ(field->text(), typed);
    }
    // An emptied field puts the shown value back.
    field->setText(QString());
    emit field->editingFinished();
    EXPECT_EQ(field->text(), "4");
    // Gives a request sent by mistake time to show up before counting. The one expected is the
    // refused change to 6.
    kit::settle();
    EXPECT_EQ(backend.count("POST", "/p/stock-movements"), 1);
    host.errors.clear();

    // A web-shop depot holding 2.5 cannot be counted in whole units.
    EditorHost shop(R"({"warehouse_id":9,"warehouse_type":"webshop","warehouse_code":"prestashop-3","physical":2.5})");
    // 3 is itself whole, so the refusal comes from the 2.5 held. Its text differs from the
    // backend's 422 message, which shows that the editor refuses by itself.
    shop.editor->field()->setText(QStringLiteral("3"));
    emit shop.editor->field()->editingFinished();
    ASSERT_TRUE(kit::waitUntil([&] { return shop.errors.size() == 1; }));
    EXPECT_EQ(shop.errors.first(), "Le stock de cette boutique est un nombre entier.");
}

TEST_F(InventoryWizardTest, LeavingTheQuickEditorSavesItsChangeOnceMore)
{
    backend.on("POST", "/p/stock-movements", 200, "{}");
    // Declared outside the block because the callback writes to it after the window and its editor
    // are gone.
    QList<double> changes;
    {
        QWidget window;
        auto* editor = new QuickStockEditor(42, Json::parse(R"({"warehouse_id":3,"physical":1})"), StockService(),
                                            [&changes](double value) { changes << value; }, {}, &window);
        window.show();
        kit::waitUntil([&] { return editor->isVisible(); });
        // The block ends right after this click, and destroying the window deletes the editor. The
        // change from 1 to 2 must still be sent and reported.
        kit::click(kit::byKey(&window, QStringLiteral("quick-stock-plus-42-3")));
    }
    ASSERT_TRUE(kit::waitUntil([&] { return changes.size() == 1; }));
    EXPECT_EQ(changes.first(), 2);
    EXPECT_EQ(json::parse(backend.requests("POST", "/p/stock-movements").first().body)["quantity"], 1.0);
}

TEST_F(InventoryWizardTest, AnEditorRebuiltDuringASaveKeepsThePressMadeMeanwhileAndTellsAFailure)
{
    ScopedTunable delay(kQuickStockSaveDelay, std::chrono::milliseconds(1));
    // changes and errors are what the callbacks must have collected, and movements is the number
    // of requests posted. When saved, 5 goes to 6 and then 7; when refused, the second press is
    // dropped with the first.
    struct Case {
        const char* name;
        int status;
        const char* answer;
        QList<double> changes;
        QStringList errors;
        int movements;
    } cases[] = {
        {"saved: the press goes after it", 200, "{}", {6, 7}, {}, 2},
        {"refused: said, and nothing more sent", 422, R"({"message":"Stock modifié entre-temps."})", {}, {QStringLiteral("Stock modifié entre-temps.")}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldAnswers saving;
        backend.on("POST", "/p/stock-movements", saving.hold(FakeResponse::json(c.status, c.answer)));
        // Requests are not cleared between cases, so the second case starts with the first one's
        // two already counted.
        const int before = backend.count("POST", "/p/stock-movements");
        auto host = std::make_unique<EditorHost>(R"({"warehouse_id":3,"physical":"5"})");
        kit::click(kit::byKey(&host->window, QStringLiteral("quick-stock-plus-42-3")));
        // Makes sure the first press is already on its way alone, so that the next one has to wait
        // behind it.
        ASSERT_TRUE(kit::waitUntil([&] { return saving.arrived() == 1; }));
        // One more press while the save is held, then the row is rebuilt.
        kit::click(kit::byKey(&host->window, QStringLiteral("quick-stock-plus-42-3")));
        auto* editor = host->editor.data();
        // Only the editor is deleted. The host stays alive, as its lists still receive the
        // callbacks of the running save.
        delete editor;
        EXPECT_TRUE(host->editor.isNull());
        saving.release();
        // All three conditions are needed: in the refused case the changes and the request count
        // already match before the answer arrives, and only the error shows that it was handled.
        ASSERT_TRUE(kit::waitUntil([&] { return host->changes.size() == c.changes.size() && host->errors.size() == c.errors.size()
                                                && backend.count("POST", "/p/stock-movements") - before == c.movements; }));
        ASSERT_TRUE(kit::waitUntil([] { return AuthenticatedHttpClient::requestsInFlight() == 0; }));
        EXPECT_EQ(host->changes, c.changes);
        EXPECT_EQ(host->errors, c.errors);
        const QList<RecordedRequest> sent = backend.requests("POST", "/p/stock-movements").mid(before);
        ASSERT_EQ(sent.size(), c.movements);
        EXPECT_EQ(json::parse(sent[0].body)["quantity"], 1.0);
        if (c.movements == 2) {
            EXPECT_EQ(json::parse(sent[1].body)["quantity"], 1.0);
            EXPECT_EQ(json::parse(sent[1].body)["expected_physical_quantity"], 6.0);
        }
    }
}

// A movement whose answer never came may have been taken: the next change
// sends it again first, under its own reference and from the same stock, and
// then the rest of the change from what it left. Sent anew under a fresh
// reference, a taken movement would count twice.
TEST_F(InventoryWizardTest, AnUnknownMovementGoesAgainUnderItsReferenceBeforeTheNextChange)
{
    // The handler holds a copy, and opening this gate must release that copy, so the two share one
    // state.
    FakeGate late; // the first movement is recorded, but its answer comes too late
    const auto sends = std::make_shared<std::atomic<int>>(0);
    backend.on("POST", "/p/stock-movements", [late, sends](const RecordedRequest&) {
        // Only the first request waits at the gate; the later ones are answered at once.
        if ((*sends)++ == 0)
            late.pass();
        return FakeResponse::json(200, "{}");
    });
    EditorHost host(R"({"warehouse_id":3,"physical":"5"})");
    QLineEdit* field = host.editor->field();
    {
        // The short limit covers the first send only, and the later ones run under the usual limit
        // again.
        const ScopedTunable quick(AuthenticatedHttpClient::kResponseHeadLimit, std::chrono::milliseconds(300));
        field->setText(QStringLiteral("6"));
        emit field->editingFinished();
        ASSERT_TRUE(kit::waitUntil([&] { return host.errors.size() == 1; }));
    }
    late.open();
    // With no answer the editor goes back to 5, although the backend has recorded the movement to
    // 6.
    EXPECT_EQ(host.editor->target(), 5);
    field->setText(QStringLiteral("7,5"));
    emit field->editingFinished();
    // Going from 5 to 7.5 takes two sends: the lost movement again, 5 to 6, then the remaining 1.5
    // from 6. Each reports its own total.
    ASSERT_TRUE(kit::waitUntil([&] { return host.changes.size() == 2 && !host.editor->isBusy(); }));
    ASSERT_TRUE(kit::waitUntil([] { return AuthenticatedHttpClient::requestsInFlight() == 0; }));
    const QList<RecordedRequest> sent = backend.requests("POST", "/p/stock-movements");
    ASSERT_EQ(sent.size(), 3);
    const Json lost = json::parse(sent[0].body);
    const Json again = json::parse(sent[1].body);
    const Json rest = json::parse(sent[2].body);
    // Comparing whole bodies covers the reference, the quantity and the expected stock together.
    EXPECT_EQ(again, lost);
    EXPECT_EQ(lost["quantity"], 1.0);
    EXPECT_EQ(lost["expected_physical_quantity"], 5.0);
    EXPECT_NE(rest["reference_id"], lost["reference_id"]);
    EXPECT_EQ(rest["quantity"], 1.5);
    EXPECT_EQ(rest["expected_physical_quantity"], 6.0);
    EXPECT_EQ(host.changes, (QList<double>{6, 7.5}));
}

TEST(StockFigures, TwoColumnsBelow560)
{
    QWidget window;
    auto* figures = new StockFigures(Json(12), Json("2"), Json(nullptr), Json(1.5), &window);
    // Shown before resizing because Qt holds back resize events for a hidden widget, and the
    // column count is read straight after each resize.
    window.show();
    // 559 and 560 are the two sides of the limit: the width of 560 itself already gets four
    // columns.
    figures->resize(559, 200);
    EXPECT_EQ(figures->columns(), 2);
    figures->resize(560, 200);
    EXPECT_EQ(figures->columns(), 4);
    QStringList values;
    // Searches the children at any depth, so the check does not depend on how the labels are
    // nested. The dash is expected because one of the four figures is null.
    for (QLabel* label : figures->findChildren<QLabel*>())
        values << label->text();
    EXPECT_TRUE(values.contains("—"));
    EXPECT_TRUE(values.contains("Disponible"));
}
