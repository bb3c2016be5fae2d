/*
 * Drives the recurring orders list and its create and edit form against a fake backend, checking
 * the texts shown, the requests sent and how refusals are handled. Two plain tests feed JSON
 * straight to static helpers of the list page; the others share a fixture that fixes the clock and
 * keeps snack bars up long enough to be read. A typical test registers answers by method and path,
 * shows a page, waits until it stops loading or saving, acts on widgets found by key, then reads
 * the snack bar, the page's state and the recorded requests. Answers that must arrive late are
 * held and released by hand, so the order of events does not depend on timing.
 */
#include "gestion_test_support.h"

#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/clock.h"
#include "gestion/recurring_order_create_page.h"
#include "gestion/recurring_orders_page.h"
#include "gestion/widgets/gestion_client_field.h"
#include "support/screen_checks.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

using namespace gestion_test;
using namespace std::chrono_literals;

// Shared ground for the page tests: a fixed date, a long-lived snack bar and two lookups that
// search the whole window, because menus, pickers and messages need not be children of the page
// itself.
class RecurringOrdersTest : public BackendTest {
    // Chips speak the documents' words, as in the program.

protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the fixed clock lives entirely
        // inside its lifetime.
        BackendTest::SetUp();
        // A Thursday, the 12th.
        Clock::setForTesting(QDateTime(QDate(2026, 3, 12), QTime(10, 0), Qt::LocalTime));
    }
    void TearDown() override
    {
        // Pending events run here while the clock is still fixed; after the next line late work
        // would see the real date.
        kit::settle(5);
        Clock::setForTesting(std::nullopt);
        BackendTest::TearDown();
    }
    // Text of the snack bar in the window of the given widget. With no bar the result is an empty
    // string, so a comparison inside a wait just fails and is tried again instead of following a
    // null pointer.
    static QString snack(QWidget* any)
    {
        auto* bar = kit::byKey<TiskrelSnackBar>(any->window(), QStringLiteral("tiskrel-snack-bar"), true);
        return bar ? bar->text() : QString();
    }
    template <typename T = QWidget>
    static T* shown(QWidget* any, const QString& key)
    {
        // Let queued events run first, so that a widget about to be replaced or disabled is not
        // picked up in its old state.
        kit::settle();
        T* found = nullptr;
        // Each poll looks the widget up again, so a rebuilt one is found in place of its
        // predecessor. An expectation is used because a fatal assertion cannot stand in a function
        // that returns a value; after a timeout the caller gets the last result, which may be null
        // or disabled. The failure message lists the visible texts to show where the page stood.
        EXPECT_TRUE(kit::waitUntil([&] { return (found = kit::byKey<T>(any->window(), key, true)) && found->isEnabled(); }))
            << key.toStdString() << ": " << kit::visibleTexts(any->window()).join(QStringLiteral(" | ")).toStdString();
        return found;
    }

    // Twenty seconds, so that a message cannot run out between the action that raises it and the
    // check that reads it.
    ScopedTunable snackStays{kSnackBarDuration, 20s};
};

// 45 orders so that the page shows the first 30.
QByteArray ordersAnswer(int count, bool manage)
{
    // Builds a list answer with ids from 1 to count, each third order paused. The day is i % 28 +
    // 1, which stays between 1 and 28 and so is valid in April: order 1 gets 2026-04-02, order 28
    // gets 2026-04-01 and order 45 gets 2026-04-18.
    Json data = Json::array();
    for (int i = 1; i <= count; ++i)
        data.push_back(Json{{"id", i}, {"status", i % 3 == 0 ? "paused" : "active"}, {"label", json::str(QStringLiteral("Commande %1").arg(i))},
                            {"frequency", "weeks"}, {"interval", 1}, {"weekday", 3}, {"next_run_at", json::str(QStringLiteral("2026-04-%1").arg(i % 28 + 1, 2, 10, QLatin1Char('0')))}});
    // The manage flag travels in "meta", beside the orders, and is what the page reports through
    // mayManage().
    Json answer{{"data", data}, {"meta", {{"can_manage", manage}}}};
    return json::dump(answer);
}

// Pins how a rhythm is worded when fields are missing or odd. A missing or unusable interval reads
// as 1, and 2.7 is cut to 2. A weekday given as a string is left out of the text, while a number
// outside the week, such as 9, shows as "?". An unknown frequency gives the fallback text whatever
// its interval.
TEST(RecurringOrdersRhythm, TheTable)
{
    const std::pair<const char*, const char*> cases[] = {
        {R"({"frequency":"weeks","interval":1,"weekday":3})", "Toutes les semaines, le mercredi"},
        {R"({"frequency":"weeks","interval":2,"weekday":5})", "Toutes les 2 semaines, le vendredi"},
        {R"({"frequency":"weeks"})", "Toutes les semaines"},
        {R"({"frequency":"weeks","interval":1,"weekday":9})", "Toutes les semaines, le ?"},
        {R"({"frequency":"months","interval":1,"day_of_month":15})", "Tous les mois, le 15"},
        {R"({"frequency":"months","interval":3})", "Tous les 3 mois"},
        {R"({"frequency":"days","interval":1})", "Tous les jours"},
        {R"({"frequency":"days","interval":10})", "Tous les 10 jours"},
        {R"({"frequency":"years","interval":1})", "Rythme non défini"},
        {R"({"frequency":"weeks","interval":2.7,"weekday":"3"})", "Toutes les 2 semaines"},
        {R"({"frequency":"days","interval":"5"})", "Tous les jours"},
        // Past a whole number (a cast there is undefined): read as no interval.
        {R"({"frequency":"days","interval":1e300})", "Tous les jours"},
        {R"({"frequency":"weeks","interval":2,"weekday":-1e300})", "Toutes les 2 semaines"},
        {R"({"frequency":"months","interval":9.3e18})", "Tous les mois"},
    };
    // The JSON is streamed into the failure message, as the line number alone would not tell which
    // row failed.
    for (const auto& [order, text] : cases)
        EXPECT_EQ(RecurringOrdersPage::_rhythm(json::parse(order)), QString::fromUtf8(text)) << order;
}

// Checks two helpers without a page: the earliest due date among the orders, and the menu entries
// that a status and the manage right allow.
TEST(RecurringOrdersFigures, NextDueAndMenus)
{
    // Turns a JSON array into the list type that nextDue() takes; the elements are copied, so the
    // result does not depend on the parsed array.
    const auto orders = [](const char* list) {
        QList<Json> out;
        for (const Json& order : json::parse(list))
            out.append(order);
        return out;
    };
    // The paused order has the earliest date, 1 May, but does not count. Between the active ones
    // 28 May comes before 3 June, although it is second in the list.
    EXPECT_EQ(RecurringOrdersPage::nextDue(orders(R"([{"status":"active","next_run_at":"2024-06-03"},
        {"status":"active","next_run_at":"2024-05-28"},{"status":"paused","next_run_at":"2024-05-01"}])")),
              QStringLiteral("28/05/2024"));
    // Active orders with a null or absent date give a dash, not an empty text.
    EXPECT_EQ(RecurringOrdersPage::nextDue(orders(R"([{"status":"active","next_run_at":null},{"status":"active"}])")), QStringLiteral("—"));
    using Items = QList<QPair<QString, QString>>;
    // A cancelled order offers nothing, even to someone who may manage.
    EXPECT_TRUE(RecurringOrdersPage::menuFor(json::parse(R"({"status":"cancelled"})"), true).isEmpty());
    // Without the manage right only "edit" goes; pausing and stopping stay available.
    EXPECT_EQ(RecurringOrdersPage::menuFor(json::parse(R"({"status":"active"})"), false),
              (Items{{"paused", "Mettre en pause"}, {"cancelled", "Arrêter"}}));
    // The same slot holds "paused" for an active order and "active" for a paused one, so the menu
    // offers the opposite state.
    EXPECT_EQ(RecurringOrdersPage::menuFor(json::parse(R"({"status":"paused"})"), true),
              (Items{{"edit", "Modifier"}, {"active", "Reprendre"}, {"cancelled", "Arrêter"}}));
}

// Overlapping searches: an older answer that arrives last must not replace the orders of the
// newest search.
TEST_F(RecurringOrdersTest, EveryKeystrokeLoadsAndOnlyTheLastAnswerShows)
{
    // The answer for "bo" is held until the one for "bou" is shown.
    HeldAnswers slow;
    // The held answer differs from the other one in both size and flag, 2 orders and false against
    // 45 and true, so the checks can tell what each answer changed.
    const FakeBackend::Handler heldSlow = slow.hold(FakeResponse::json(200, ordersAnswer(2, false)));
    // Only the query "bo" is held; the first load, "b" and "bou" are answered at once with the 45
    // orders.
    backend.on("GET", "/g/recurring-orders", [heldSlow](const RecordedRequest& request) {
        if (request.queryValue(QStringLiteral("q")) == QStringLiteral("bo"))
            return heldSlow(request);
        return FakeResponse::json(200, ordersAnswer(45, true));
    });
    RecurringOrdersPage page;
    page.resize(1100, 800);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return !page.isLoading(); }));
    EXPECT_EQ(page.orders().size(), 45); // the fake gives 45; the backend asks 30 and the page asks no other page
    // With no search text and no status chosen, neither parameter is sent.
    EXPECT_EQ(backend.requests()[0].query, QStringLiteral("page=1&per_page=30"));
    EXPECT_TRUE(page.mayManage());
    EXPECT_TRUE(shown(&page, QStringLiteral("recurring-order-new")));

    // Forget the first load, so the count below covers the three keystrokes alone.
    backend.clearRequests();
    auto* search = kit::byKey<QLineEdit>(&page, QStringLiteral("recurring-orders-search"));
    search->setText(QStringLiteral("b"));
    search->setText(QStringLiteral("bo"));
    search->setText(QStringLiteral("bou"));
    // Loading is over here although "bo" is still unanswered: the loading state follows the newest
    // search, not the number of open requests.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/recurring-orders") == 3 && !page.isLoading(); }));
    slow.release();
    // Two conditions, because the fake having answered does not mean the client has received it.
    // The settle that follows lets the page process the late answer; without it the next check
    // could pass too early.
    ASSERT_TRUE(kit::waitUntil([&] { return slow.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    kit::settle();
    EXPECT_EQ(page.orders().size(), 45);
    // The slow "bo" answer still set the manage flag.
    EXPECT_FALSE(page.mayManage());

    // Three loads follow: the blank search, the cancelled filter and the return to no filter.
    // Spaces alone count as no search, so no "q" is sent.
    backend.clearRequests();
    search->setText(QStringLiteral("   "));
    auto* status = kit::byKey<QComboBox>(&page, QStringLiteral("recurring-orders-status"));
    status->setCurrentIndex(3);
    // Qt emits activated() only for a user's choice, not for setCurrentIndex(), so the test emits
    // it itself.
    emit status->activated(3);
    status->setCurrentIndex(0);
    emit status->activated(0);
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/recurring-orders") == 3; }));
    // They leave at once and may arrive in any order.
    QStringList queries;
    for (const RecordedRequest& request : backend.requests("GET", "/g/recurring-orders"))
        queries.append(request.query);
    queries.sort();
    EXPECT_EQ(queries, QStringList({"page=1&per_page=30", "page=1&per_page=30", "status=cancelled&page=1&per_page=30"}));
}

// One full order and one nearly empty one show both the card texts and their fallbacks, then
// status changes are tried with a refusal and with success.
TEST_F(RecurringOrdersTest, CardsAndStatusChanges)
{
    // The bare "x" among the orders and among the lines is skipped, leaving two orders and three
    // lines. The blank note and the absent "meta" are deliberate too: one must draw no note, the
    // other must give no manage right.
    backend.on("GET", "/g/recurring-orders", 200, R"({"data":[
        {"id":1,"status":"active","label":"Boulangerie","client_name":"Café","frequency":"weeks","weekday":3,"next_run_at":"2024-05-28",
         "generated_count":4,"note":"  ","lines":[{"name":"Croissant","quantity":2.5},{"quantity":2.4},{"name":"Pain"},"x"]},
        {"id":2,"status":"cancelled","client_uuid":"u-9","next_run_at":null,"note":"Sonner"},"x"]})");
    // The refusal is held at the fake while the busy page is looked at.
    HeldAnswers refusal;
    backend.on("POST", "/g/recurring-orders/1/status", refusal.hold(FakeResponse::json(422, R"({"message":"Refusé."})")));
    RecurringOrdersPage page;
    page.resize(1100, 900);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return !page.isLoading(); }));
    kit::settle();
    QStringList chips;
    for (QLabel* chip : page.findChildren<QLabel*>(QStringLiteral("recurring-order-line")))
        chips.append(chip->text());
    // Quantities are shown rounded to whole numbers, 2.5 as 3 and 2.4 as 2. A missing quantity
    // shows as 1 and a missing name as "Produit".
    EXPECT_EQ(chips, QStringList({"Croissant × 3", "Produit × 2", "Pain × 1"}));
    for (const char* text : {"Café", "Dossier u-9", "Toutes les semaines, le mercredi", "Prochaine échéance : 28/05/2024", "Aucune échéance",
                             "4 commande(s) déjà générée(s)", "0 commande(s) déjà générée(s)", "Commande récurrente", "Note : Sonner"})
        EXPECT_TRUE(kit::byText(&page, QString::fromUtf8(text))) << text;
    EXPECT_EQ(page.findChildren<QLabel*>(QStringLiteral("recurring-order-note")).size(), 1);
    // No menu for a stopped order; without "can_manage" no create button.
    EXPECT_EQ(page.findChildren<QToolButton*>(QStringLiteral("recurring-order-menu")).size(), 1);
    EXPECT_FALSE(kit::byKey(&page, QStringLiteral("recurring-order-new"), true));

    kit::click(shown(&page, QStringLiteral("recurring-order-menu")));
    // The menu is open at this point, so the missing entry is due to the manage right and not to a
    // closed menu.
    EXPECT_FALSE(kit::byKey(page.window(), QStringLiteral("choice-edit"), true));
    kit::click(shown(&page, QStringLiteral("choice-paused")));
    // The refusal is still held, which keeps the page busy for as long as the test needs to look
    // at it.
    ASSERT_TRUE(kit::waitUntil([&] { return page.isBusy(); }));
    kit::settle();
    EXPECT_FALSE(kit::byKey(&page, QStringLiteral("recurring-order-refresh"), true)->isEnabled());
    refusal.release();
    ASSERT_TRUE(kit::waitUntil([&] { return snack(&page) == QStringLiteral("Refusé."); }));
    ASSERT_TRUE(kit::waitUntil([&] { return !page.isBusy(); }));
    // A refused change does not reload the list: the only GET is the first load, and both orders
    // are still there.
    EXPECT_EQ(backend.count("GET", "/g/recurring-orders"), 1);
    EXPECT_EQ(page.orders().size(), 2);

    // From here the same route succeeds, replacing the held refusal.
    backend.on("POST", "/g/recurring-orders/1/status", 200, "{}");
    // The list answer never changes, so order 1 comes back active after each reload and its menu
    // offers both choices again in the second round.
    for (const auto& [choice, text] : {std::pair{"choice-paused", "Commande récurrente mise en pause."},
                                       std::pair{"choice-cancelled", "Commande récurrente arrêtée."}}) {
        kit::click(shown(&page, QStringLiteral("recurring-order-menu")));
        kit::click(shown(&page, QString::fromLatin1(choice)));
        ASSERT_TRUE(kit::waitUntil([&] { return snack(&page) == QString::fromUtf8(text); }));
        // A success reloads the list. Waiting for the end of it keeps the next click off cards
        // about to be replaced, and makes the final count exact: 1 first load + 2 reloads = 3.
        ASSERT_TRUE(kit::waitUntil([&] { return !page.isLoading() && !page.isBusy(); }));
    }
    EXPECT_EQ(backend.requests("POST", "/g/recurring-orders/1/status").last().body, R"({"status":"cancelled"})");
    EXPECT_EQ(backend.count("GET", "/g/recurring-orders"), 3);
}

// A form opened without an order takes its defaults from the fixed clock: weekday 4, day 12 and a
// start on 12/03/2026.
TEST_F(RecurringOrdersTest, ANewOrderStartsFromTodayAndChecksInOrder)
{
    // The braces matter: with parentheses C++ would read this line as the declaration of a
    // function.
    RecurringOrderCreatePage page{GestionService()};
    page.resize(1100, 1000);
    page.show();
    kit::settle();
    EXPECT_EQ(page.title(), QStringLiteral("Nouvelle commande type"));
    EXPECT_EQ(page.frequency(), QStringLiteral("weeks"));
    EXPECT_EQ(page.weekday(), 4);
    EXPECT_EQ(page.dayOfMonth(), 12);
    EXPECT_EQ(kit::byKey<QPushButton>(&page, QStringLiteral("recurring-order-start"))->text(), QStringLiteral("12/03/2026"));
    EXPECT_EQ(kit::byKey<QPushButton>(&page, QStringLiteral("recurring-order-end"))->text(), QStringLiteral("Sans fin"));
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("Aucun produit. Ajoutez-en au moins un.")));
    EXPECT_EQ(kit::byKey<QPushButton>(&page, QStringLiteral("recurring-order-save"), true)->text(), QStringLiteral("Créer"));
    kit::click(shown(&page, QStringLiteral("recurring-order-save")));
    // Client and products are both missing, and the client is reported first. The message is read
    // without a wait, since no request is involved.
    EXPECT_EQ(snack(&page), QStringLiteral("Choisis le client de la commande type."));
}

// Follows the order of the checks on saving: products, then interval, then quantity. Each case
// leaves a later field wrong on purpose, so the message tells how far the checks went.
TEST_F(RecurringOrdersTest, IntervalsAndQuantitiesAreChecked)
{
    // An order with an id opens the form for editing, and saving then sends a PUT to that id. The
    // client's id alone is enough to pass the client check.
    RecurringOrderCreatePage page{GestionService(), json::parse(R"({"id":5,"client_uuid":"u-1"})")};
    page.show();
    kit::settle();
    auto* interval = kit::byKey<QLineEdit>(&page, QStringLiteral("recurring-order-interval"));
    // The interval is wrong as well, yet the missing product is reported, which shows that
    // products are checked first.
    interval->setText(QStringLiteral("0"));
    kit::click(shown(&page, QStringLiteral("recurring-order-save")));
    EXPECT_EQ(snack(&page), QStringLiteral("Ajoute au moins un produit."));
    ProductItem product;
    product.uuid = QStringLiteral("p-1");
    product.name = QStringLiteral("Croissant");
    page.addProduct(product);
    // A text as typed and whether its own check lets it through.
    struct Case {
        const char* text;
        bool accepted;
    };
    // Both limits, 1 and 365, are included. Spaces around the number and a plus sign are accepted;
    // fractions, words and an empty field are not.
    for (const Case& c : {Case{"1", true}, Case{"7", true}, Case{"365", true}, Case{" 12 ", true}, Case{"+3", true}, Case{"", false},
                          Case{"0", false}, Case{"366", false}, Case{"1.5", false}, Case{"deux", false}}) {
        SCOPED_TRACE(c.text);
        interval->setText(QString::fromUtf8(c.text));
        // An unreadable quantity stops each save before any request. A good interval is therefore
        // recognised by the complaint about the quantity, the next check in line.
        page.lines()[0]->quantity = QStringLiteral("abc");
        kit::click(shown(&page, QStringLiteral("recurring-order-save")));
        EXPECT_EQ(snack(&page), c.accepted ? QStringLiteral("La quantité doit être supérieure à 0 et ne pas dépasser 100 000.")
                                           : QStringLiteral("Choisis un intervalle entre 1 et 365."));
    }
    interval->setText(QStringLiteral("1"));
    // The backend refuses what the form accepts, so the form stays open and can serve the next
    // case.
    backend.on("PUT", "/g/recurring-orders/5", 422, R"({"message":"Refusé."})");
    // Comma and point both work as the decimal sign, and a space may group thousands. Exponents
    // are refused, as is a point together with a comma. 100000 is the last value allowed;
    // 100000,01 is already too much.
    for (const Case& c : {Case{"1", true}, Case{"0,5", true}, Case{"2.25", true}, Case{"100000", true}, Case{"1 000", true}, Case{"1e3", false}, Case{"2E2", false}, Case{"", false},
                          Case{"0", false}, Case{"-1", false}, Case{"100000,01", false}, Case{"1.000,5", false}, Case{"abc", false}}) {
        SCOPED_TRACE(c.text);
        // Counts start again for each case, so one request or none can be checked exactly.
        backend.clearRequests();
        page.lines()[0]->quantity = QString::fromUtf8(c.text);
        kit::click(shown(&page, QStringLiteral("recurring-order-save")));
        if (c.accepted) {
            ASSERT_TRUE(kit::waitUntil([&] { return snack(&page) == QStringLiteral("Refusé.") && !page.isSaving(); }));
            EXPECT_EQ(backend.count("PUT", "/g/recurring-orders/5"), 1);
            // Clears the refusal text; otherwise the next accepted case could match the message
            // left by this one.
            showSnackBar(&page, QString());
        } else {
            EXPECT_EQ(snack(&page), QStringLiteral("La quantité doit être supérieure à 0 et ne pas dépasser 100 000."));
            EXPECT_EQ(backend.count("PUT", "/g/recurring-orders/5"), 0);
        }
    }
}

// Checks what an edited order sends: which fields each rhythm includes, how quantities go from
// JSON to text and back, and what is left out when blank.
TEST_F(RecurringOrdersTest, BodiesForEachRhythm)
{
    const Json order = json::parse(R"({"id":5,"client_uuid":"u-1","label":"Hôtel","frequency":"months","interval":2,"weekday":2,
        "day_of_month":31,"starts_on":"2026-04-01","ends_on":"2026-12-31","note":" ","lines":[{"product_uuid":"p-1","name":"Pain","quantity":2.0},
        {"product_uuid":"p-2","quantity":2.5},{"product_uuid":"p-3"}]})");
    RecurringOrderCreatePage page{GestionService(), order};
    page.show();
    kit::settle();
    EXPECT_EQ(page.title(), QStringLiteral("Modifier la commande type"));
    // Quantity fields are numbered from 1, while the lines in the body count from 0. A whole 2.0
    // is shown without decimals, and a missing quantity starts at 1.
    EXPECT_EQ(kit::byKey<QLineEdit>(&page, QStringLiteral("recurring-order-quantity-1"))->text(), QStringLiteral("2"));
    EXPECT_EQ(kit::byKey<QLineEdit>(&page, QStringLiteral("recurring-order-quantity-2"))->text(), QStringLiteral("2,5"));
    EXPECT_EQ(kit::byKey<QLineEdit>(&page, QStringLiteral("recurring-order-quantity-3"))->text(), QStringLiteral("1"));
    // Decimals with the decimal comma, as the kit's reader takes them back.
    RecurringOrderCreatePage decimals{GestionService(), json::parse(R"({"id":6,"client_uuid":"u-1","lines":[{"product_uuid":"p-1","quantity":"1234.5"},
        {"product_uuid":"p-2","quantity":0.1}]})")};
    decimals.show();
    kit::settle();
    // A quantity received as a string is read like a number and shown without grouping; it goes
    // back as a JSON number.
    EXPECT_EQ(kit::byKey<QLineEdit>(&decimals, QStringLiteral("recurring-order-quantity-1"))->text(), QStringLiteral("1234,5"));
    EXPECT_EQ(kit::byKey<QLineEdit>(&decimals, QStringLiteral("recurring-order-quantity-2"))->text(), QStringLiteral("0,1"));
    EXPECT_EQ(json::dump(decimals.body()["lines"]), R"([{"product_uuid":"p-1","quantity":1234.5},{"product_uuid":"p-2","quantity":0.1}])");
    auto* field = page.findChild<GestionClientField*>();
    // The client of an existing order cannot be changed. The order has no client name, so the
    // neutral "Client" is used, and it is also sent in the body.
    EXPECT_TRUE(field->isLocked());
    EXPECT_EQ(GestionClientField::nameOf(*page.client()), QStringLiteral("Client"));
    // The dump is compared as text, so the order of the keys and the form 2.0 count too. The
    // weekday is absent because the rhythm is monthly, the blank note is dropped, and the product
    // name stays out of the lines.
    EXPECT_EQ(json::dump(page.body()),
              R"({"client_uuid":"u-1","client_name":"Client","label":"Hôtel","frequency":"months","interval":2,"day_of_month":31,)"
              R"("starts_on":"2026-04-01","ends_on":"2026-12-31","lines":[{"product_uuid":"p-1","quantity":2.0},)"
              R"({"product_uuid":"p-2","quantity":2.5},{"product_uuid":"p-3","quantity":1.0}]})");

    // Weeks keep the weekday and drop the day of the month; days send neither; no end is null.
    auto* frequency = kit::byKey<QComboBox>(&page, QStringLiteral("recurring-order-frequency"));
    // The box holds days, weeks and months at 0, 1 and 2. As on the list page, activated() has to
    // be emitted by hand.
    frequency->setCurrentIndex(1);
    emit frequency->activated(1);
    kit::click(shown(&page, QStringLiteral("recurring-order-clear-end")));
    kit::byKey<QLineEdit>(&page, QStringLiteral("recurring-order-label"))->clear();
    Json body = page.body();
    // The weekday comes from the original order, which kept it although its rhythm was monthly. A
    // cleared label is left out altogether, whereas a cleared end is sent as an explicit null.
    EXPECT_EQ(json::dump(body["weekday"]), "2");
    EXPECT_FALSE(body.contains("day_of_month"));
    EXPECT_FALSE(body.contains("label"));
    EXPECT_TRUE(body["ends_on"].is_null());
    frequency->setCurrentIndex(0);
    emit frequency->activated(0);
    body = page.body();
    EXPECT_FALSE(body.contains("weekday"));
    EXPECT_FALSE(body.contains("day_of_month"));
    // Back on months the 31 returns: passing through weeks and days hides the day of the month but
    // does not lose it.
    frequency->setCurrentIndex(2);
    emit frequency->activated(2);
    EXPECT_EQ(json::dump(page.body()["day_of_month"]), "31");
}

// Picks a new start in the calendar, then saves twice against a backend that refuses, to show that
// a refusal changes nothing in the form.
TEST_F(RecurringOrdersTest, TheStartMovesTheEndAndARefusalResendsTheSameBody)
{
    backend.on("PUT", "/g/recurring-orders/5", 422, R"({"message":"Refusé."})");
    RecurringOrderCreatePage page{GestionService(), json::parse(R"({"id":5,"client_uuid":"u-1","client_name":"Café","frequency":"days",
        "starts_on":"2026-03-01","ends_on":"2026-03-10"})")};
    page.resize(1100, 1000);
    page.show();
    kit::click(shown(&page, QStringLiteral("recurring-order-start")));
    auto* calendar = shown<QCalendarWidget>(&page, QStringLiteral("date-pick-calendar"));
    // The lookup may return null after a timeout, so the test stops here instead of using the
    // pointer.
    ASSERT_TRUE(calendar);
    calendar->setSelectedDate(QDate(2026, 3, 20));
    kit::click(shown(&page, QStringLiteral("date-pick-confirm")));
    ASSERT_TRUE(kit::waitUntil([&] { return page.start() == QDate(2026, 3, 20); }));
    // The old end, 10 March, would come before the new start, so it is moved to the same day, 20
    // March.
    EXPECT_EQ(page.end(), QDate(2026, 3, 20));

    // The same product twice gives two lines; a refusal keeps them and sends them again.
    ProductItem product;
    product.uuid = QStringLiteral("p-1");
    product.name = QStringLiteral("Croissant");
    page.addProduct(product);
    page.addProduct(product);
    kit::settle();
    kit::byKey<QLineEdit>(&page, QStringLiteral("recurring-order-quantity-2"))->setText(QStringLiteral("1,5"));
    // setText() does not emit textEdited() in Qt, so the signal is sent by hand, as typing would
    // do.
    emit kit::byKey<QLineEdit>(&page, QStringLiteral("recurring-order-quantity-2"))->textEdited(QStringLiteral("1,5"));
    for (int attempt = 1; attempt <= 2; ++attempt) {
        kit::click(shown(&page, QStringLiteral("recurring-order-save")));
        // The recorded requests are not cleared between attempts, so the count equals the attempt
        // number. Waiting for the save to end as well makes sure the second click is a new save.
        ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/g/recurring-orders/5") == attempt && !page.isSaving(); }));
    }
    const auto sent = backend.requests("PUT", "/g/recurring-orders/5");
    EXPECT_EQ(sent[0].body, sent[1].body);
    // The absent interval is sent as 1, and the typed "1,5" as the number 1.5. The weekday and the
    // day of the month are left out, as the rhythm is in days.
    EXPECT_EQ(sent[0].body, QByteArray(R"({"client_uuid":"u-1","client_name":"Café","frequency":"days","interval":1,"starts_on":"2026-03-20",)"
                                       R"("ends_on":"2026-03-20","lines":[{"product_uuid":"p-1","quantity":1.0},{"product_uuid":"p-1","quantity":1.5}]})"));
    EXPECT_EQ(snack(&page), QStringLiteral("Refusé."));
    EXPECT_TRUE(page.isVisible());
}

// Draws both pages in the light and dark themes, saves the pictures and checks that the named
// widgets are properly drawn.
TEST_F(RecurringOrdersTest, Screenshots)
{
    backend.on("GET", "/g/recurring-orders", 200, R"({"data":[
        {"id":1,"status":"active","label":"Boulangerie du lundi","client_name":"Café du Marché","frequency":"weeks","weekday":1,
         "next_run_at":"2026-03-16","generated_count":4,"note":"Livrer avant 7 h","lines":[{"name":"Croissant","quantity":24},{"name":"Baguette","quantity":12}]},
        {"id":2,"status":"paused","label":"Hôtel","client_name":"Hôtel Belle Vue","frequency":"months","day_of_month":1,"next_run_at":"2026-04-01"},
        {"id":3,"status":"cancelled","client_uuid":"u-9","frequency":"days","interval":2}],"meta":{"can_manage":true}})");
    // The folder comes from the environment when it is set, otherwise the system's temporary
    // folder is used.
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/recurring-orders");
    // Saving a picture does not create missing folders, so the path is made first.
    QDir().mkpath(folder);
    for (const bool dark : {false, true}) {
        // The theme is applied before the pages are built, and both are built anew in each round,
        // so neither carries over styling from the other scheme.
        TiskrelTheme::apply(dark);
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        RecurringOrdersPage list;
        list.resize(1100, 900);
        list.show();
        ASSERT_TRUE(kit::waitUntil([&] { return !list.isLoading(); }));
        kit::settle(5);
        EXPECT_TRUE(list.grab().save(folder + QStringLiteral("/list-%1.png").arg(scheme)));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&list, {"recurring-orders-search", "recurring-orders-status", "recurring-order-new"}));
        RecurringOrderCreatePage editor(GestionService(), json::parse(R"({"id":1,"client_name":"Café du Marché","client_uuid":"u-1",
            "frequency":"weeks","weekday":1,"starts_on":"2026-03-16","ends_on":"2026-06-30","lines":[{"product_uuid":"p","name":"Croissant","quantity":24}]})"));
        editor.resize(1100, 1000);
        editor.show();
        kit::settle(5);
        EXPECT_TRUE(editor.grab().save(folder + QStringLiteral("/editor-%1.png").arg(scheme)));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&editor, {"recurring-order-label", "recurring-order-start", "recurring-order-save"}));
    }
    // The loop ends on dark; light is put back so that later tests in the same process do not
    // inherit it.
    TiskrelTheme::apply(false);
}

} // namespace
