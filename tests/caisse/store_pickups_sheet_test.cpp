/*
 * Runs the store pickups dialog against a scripted backend and checks the filter, the hand-over
 * prompt and what stays on screen after a failure. A test sets its answers first, because open()
 * starts the sheet and waits for the first read of the list to end. It then works through widgets
 * found by key, and compares the rows shown with the full list and with the requests received. The
 * sheet's task is kept in the fixture until close() presses the button and awaits it.
 */
#include "caisse/features/sales/presentation/orders/store_pickups_sheet.h"
#include "core/ui/focus_dialog.h"
#include "core/utils/background_write.h"
#include "order_dialogs_kit.h"
#include "support/fake_gate.h"

#include <QPointer>
#include <QTest>

#include <atomic>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QString kPickups = QStringLiteral("/api/v1/terminal/store-pickups");

// Two rows share id 7, so handing over one must take both away. The id "x/8" has a slash that must
// come through in the deliver path. W-100 alone has a reference and this_store.
const QByteArray kList = R"({"data":[
    {"id":7,"order_number":"W-100","reference":"REF-ab12","customer_name":"julie martin","shop":"Boutique en ligne","this_store":true,"store_name":"Ici"},
    {"id":"x/8","order_number":"W-200","customer_name":"Marc Petit","shop":"Marché","store_name":"Namur"},
    {"id":7,"order_number":"W-101","customer_name":"julie martin bis"}]})";

class StorePickupsTest : public OrderDialogsTest {
protected:
    StorePickupsDialog* open()
    {
        showing = openStorePickupsSheet(&host, api);
        auto* dialog = waitFor<StorePickupsDialog>("store-pickups-dialog");
        EXPECT_TRUE(kit::waitUntil([&] { return dialog && !dialog->loading(); }));
        return dialog;
    }
    // Reads the filtered rows; pickups() gives the whole list, whatever the search field holds.
    QStringList shownNumbers(StorePickupsDialog* dialog)
    {
        QStringList numbers;
        for (const Json& pickup : dialog->_visible())
            numbers << json::text(pickup, "order_number");
        return numbers;
    }
    void search(const QString& text) { find<QLineEdit>("store-pickups-search")->setText(text); }
    void enter()
    {
        auto* field = find<QLineEdit>("store-pickups-search");
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
    }
    // Moves the task out of the optional, so it is called once after each open().
    void close()
    {
        press("store-pickups-close");
        kit::await(std::move(*showing));
    }

    // Empty until open() runs; it keeps the sheet's task at hand while the test acts on the
    // dialog.
    std::optional<QCoro::Task<void>> showing;
};

} // namespace

TEST_F(StorePickupsTest, TheFilterReadsNumberReferenceAndNameInAnyCase)
{
    backend.on("GET", kPickups, 200, kList);
    StorePickupsDialog* dialog = open();
    ASSERT_TRUE(shows("W-200 · Marc Petit"));
    ASSERT_TRUE(shows("Marché · Namur"));
    ASSERT_TRUE(shows("Boutique en ligne"));
    EXPECT_NE(find("store-pickup-here"), nullptr);
    EXPECT_NE(find("store-pickup-elsewhere"), nullptr);
    // Spaces around the text and its case do not count: "  JULIE " finds both julie rows. "ab12"
    // is found inside REF-ab12, "w-2" matches a number, and an empty text brings all three rows
    // back in the order received.
    for (auto [text, numbers] : std::initializer_list<std::pair<const char*, QStringList>>{
             {"  JULIE ", {"W-100", "W-101"}}, {"ab12", {"W-100"}}, {"REF-AB", {"W-100"}}, {"w-2", {"W-200"}},
             {"personne", {}}, {"", {"W-100", "W-200", "W-101"}}}) {
        search(QString::fromUtf8(text));
        EXPECT_EQ(shownNumbers(dialog), numbers) << text;
    }
    search("personne");
    ASSERT_TRUE(shows("Aucune commande web à remettre."));
    close();
}

TEST_F(StorePickupsTest, EnterHandsOverTheOnlyPickupShownAndEveryPickupOfThatIdLeaves)
{
    backend.on("GET", kPickups, 200, kList);
    // The first hand-over is refused and the second accepted, so the same prompt is sent twice.
    backend.onSequence("POST", "/api/v1/terminal/store-pickups/7/deliver",
                       {FakeResponse::json(409, R"({"message":"Déjà remise."})"), FakeResponse::json(200, R"({})")});
    StorePickupsDialog* dialog = open();

    search("julie");
    enter();
    kit::deliverPosted(); // two pickups shown: Enter hands none over
    EXPECT_EQ(find("store-pickup-signer"), nullptr);

    // One row is left by this reference, so Enter opens its prompt, with the customer's name
    // already filled in as signer.
    search("ref-ab12");
    enter();
    ASSERT_TRUE(shows("Remettre la commande W-100"));
    auto* signer = waitFor<QLineEdit>("store-pickup-signer");
    EXPECT_EQ(signer->text(), "julie martin");
    // A signer made of spaces counts as empty: the press must send nothing.
    signer->setText("   ");
    press("store-pickup-confirm");
    // A hand-over would have left on the press: once no request is left, it would have been received.
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/store-pickups/7/deliver"), 0);

    // The filter still leaves W-100 alone, so this key names one button although two pickups have
    // id 7.
    press("store-pickup-deliver-7");
    type("store-pickup-signer", "  Paul Martin ");
    press("store-pickup-confirm");
    ASSERT_TRUE(shows("Déjà remise."));
    EXPECT_EQ(dialog->pickups().size(), 3u);
    // Refused, the prompt stays with what was typed, ready to send again.
    EXPECT_EQ(waitFor<QLineEdit>("store-pickup-signer")->text(), "  Paul Martin ");
    type("store-pickup-signer", "julie martin");
    press("store-pickup-confirm");
    ASSERT_TRUE(snackShows("Commande W-100 remise."));
    // Index 1 is the second request. The first one, below, carries the name trimmed, although the
    // field kept its spaces.
    EXPECT_EQ(sent("POST", "/api/v1/terminal/store-pickups/7/deliver", 1).dump(), R"({"signer_name":"julie martin"})");
    EXPECT_EQ(sent("POST", "/api/v1/terminal/store-pickups/7/deliver", 0).dump(), R"({"signer_name":"Paul Martin"})");
    // With the filter cleared, W-101 is seen to have left as well: rows are removed by id, not by
    // order number.
    search("");
    EXPECT_EQ(shownNumbers(dialog), QStringList{"W-200"});
    close();
}

TEST_F(StorePickupsTest, FailuresKeepTheListShown)
{
    // An answer without "data" reads as an empty list, the second fills it, and the third fails
    // and must not clear the rows.
    backend.onSequence("GET", kPickups, {FakeResponse::json(200, R"({})"), FakeResponse::json(200, kList),
                                         FakeResponse::json(503, R"({"message":"Boutique injoignable."})")});
    // A 200 whose body is not JSON proves no hand-over, so the three rows must stay.
    backend.on("POST", "/api/v1/terminal/store-pickups/x/8/deliver", 200, "pas du json");
    StorePickupsDialog* dialog = open();
    ASSERT_TRUE(shows("Aucune commande web à remettre."));
    press("store-pickups-refresh");
    ASSERT_TRUE(shows("W-200 · Marc Petit"));
    press("store-pickups-refresh");
    ASSERT_TRUE(shows("Boutique injoignable."));
    EXPECT_NE(kit::byText(&host, "W-200 · Marc Petit"), nullptr);
    press("store-pickup-deliver-x/8");
    press("store-pickup-confirm");
    // Not being busy is also true before the request starts, hence the count beside it.
    ASSERT_TRUE(kit::waitUntil([&] { return !dialog->busy() && backend.count("POST", "/api/v1/terminal/store-pickups/x/8/deliver") == 1; }));
    ASSERT_TRUE(shows("Réponse du serveur illisible."));
    EXPECT_EQ(dialog->pickups().size(), 3u);
    pressText("Annuler");
    close();
}

// The hand-over is the prompt's save step: the prompt is held while it runs
// (Escape on its route closes nothing), another "Remettre" sends nothing,
// and unanswered the list is read again: the pickup handed over has left it
// and cannot be handed over twice, the prompt's save spent.
TEST_F(StorePickupsTest, AnUnansweredHandOverHoldsItsPromptAndReadsTheListAgain)
{
    const kit_writes::Watch watch;
    FakeGate late;
    // Shared by both handlers. The POST sets it before waiting at the gate, so the list read after
    // the time-out already lacks W-200.
    const auto delivered = std::make_shared<std::atomic<bool>>(false);
    backend.on("GET", kPickups, [delivered](const RecordedRequest&) {
        return FakeResponse::json(200, delivered->load() ? QByteArray(R"({"data":[{"id":7,"order_number":"W-100","customer_name":"julie martin"}]})")
                                                         : kList);
    });
    backend.on("POST", "/api/v1/terminal/store-pickups/x/8/deliver", [late, delivered](const RecordedRequest&) {
        delivered->store(true);
        late.pass();
        return FakeResponse::json(200, R"({"data":{}})");
    });
    StorePickupsDialog* dialog = open();
    {
        // Short enough for the client to give up while the gate still holds the answer.
        const ScopedTunable quick(CaisseApi::kDefaultTimeout, 300ms);
        press("store-pickup-deliver-x/8");
        press("store-pickup-confirm");
        // Escape and the second click below must land while the hand-over is running.
        ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1 && dialog->busy(); }));
        auto* confirm = find<QAbstractButton>("store-pickup-confirm");
        ASSERT_NE(confirm, nullptr);
        // Becomes null if the route is deleted, which shows whether Escape closed the prompt.
        const QPointer<FocusRoute> prompt(FocusRoute::of(confirm));
        ASSERT_FALSE(prompt.isNull());
        QTest::keyClick(prompt.data(), Qt::Key_Escape);
        kit::click(confirm);
        kit::dropDeleted();
        auto* other = find<QAbstractButton>("store-pickup-deliver-7");
        ASSERT_NE(other, nullptr);
        kit::click(other);
        // One row can only come from the second read of the list, since the first gave three.
        ASSERT_TRUE(kit::waitUntil([&] { return !dialog->busy() && dialog->pickups().size() == 1u; }));
        EXPECT_FALSE(prompt.isNull());
    }
    late.open();
    EXPECT_EQ(shownNumbers(dialog), QStringList{"W-100"});
    // Its save spent, the prompt sends nothing more.
    press("store-pickup-confirm");
    ASSERT_TRUE(kit::requestsEnded());
    pressText("Annuler");
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/store-pickups/x/8/deliver"), 1);
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/store-pickups/7/deliver"), 0);
    EXPECT_TRUE(watch.outside().isEmpty()) << watch.outside().join(QStringLiteral(", ")).toStdString();
    close();
}
