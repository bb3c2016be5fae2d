/*
 * Drives the store closure and user dialogs through clicks, typed text and date picks, while a
 * fake backend answers their requests. The fixture points the configuration at that backend, shows
 * a host window and opens a dialog for store 7. The dialog tests register their answers before
 * opening, because opening starts the first load. Requests and repaints finish later on the event
 * loop, so a test acts, waits for a condition that marks the end of the work, then checks the
 * dialog's state and often what the backend received. The last test goes through the store
 * settings dialog and the page registry instead.
 */
#include "core/config/app_config.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/ui/page_registry.h"
#include "core/ui/screen_scaffold.h"
#include "gestion/gestion_pages.h"
#include "gestion/stores/store_closures_dialog.h"
#include "gestion/stores/store_dialog.h"
#include "gestion/stores/store_products_page.h"
#include "gestion/stores/store_users_dialog.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// One single-day closure with a reason and one three-day closure without, so both title forms and
// the optional reason are covered. Closure 2 is the one whose removal is refused further down.
const QByteArray kClosures = R"({"data":[{"id":1,"starts_on":"2027-01-10","ends_on":"2027-01-10","reason":"Inventaire"},
  {"id":2,"starts_on":"2027-02-01","ends_on":"2027-02-03"}]})";

// Holds what a dialog needs around it: the backend, a session and a visible parent window. A test
// must set the clock and the answers before calling open().
class StoreDialogsTest : public ::testing::Test {
protected:
    // The base URL ends in /g, which is why the paths registered in the tests begin with
    // /g/stores.
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
        host = std::make_unique<QWidget>();
        host->resize(900, 800);
        host->show();
    }
    void TearDown() override
    {
        // The window goes first and takes its child dialogs with it. The loop then runs briefly,
        // so that pending work can end while the configuration and the backend still exist.
        host.reset();
        kit::settle(5);
        // The clock override is static and would otherwise carry the frozen December 2026 date
        // into later tests. Clearing it is harmless for tests that never set it.
        Clock::setForTesting(std::nullopt);
        AppConfig::unload();
    }
    // Starts the opener as a coroutine and waits for a visible dialog of type D that has finished
    // its first load. D must be the type the opener creates, or the search under host finds
    // nothing. On timeout it returns nullptr, so callers assert on the result before using it; the
    // dialog itself belongs to the host's widget tree.
    template <typename D>
    D* open(QCoro::Task<void> (*opener)(QWidget*, GestionService, Json))
    {
        launch(host.get(), opener(host.get(), GestionService(), json::parse(R"({"id":7,"name":"Grand-Place"})")));
        D* dialog = nullptr;
        // Not being busy means the first load has ended, in success or in failure: the retry test
        // relies on getting its dialog back after a 500.
        if (!kit::waitUntil([&] { return (dialog = host->findChild<D*>()) && dialog->isVisible() && !dialog->isBusy(); }))
            return nullptr;
        kit::settle();
        return dialog;
    }

    // Members are destroyed in reverse order, so the backend outlives the session and the host
    // window.
    FakeBackend backend;
    TestSession session;
    std::unique_ptr<QWidget> host;
};

} // namespace

// Equal start and end collapse to a single date, a longer closure shows both ends, and a missing
// end is shown as a dash after the arrow.
TEST(StoreClosureTexts, TitlesAndDays)
{
    const struct {
        const char* closure;
        const char* title;
    } cases[] = {{R"({"starts_on":"2027-01-10","ends_on":"2027-01-10"})", "10/01/2027"},
                 {R"({"starts_on":"2027-02-01","ends_on":"2027-02-03"})", "01/02/2027 → 03/02/2027"},
                 {R"({"starts_on":"2027-02-01"})", "01/02/2027 → —"}};
    for (const auto& c : cases)
        EXPECT_EQ(StoreClosuresDialog::_closureTitle(json::parse(c.closure)), QString::fromUtf8(c.title)) << c.closure;
    // The year is padded to four digits, so 987 becomes 0987.
    EXPECT_EQ(StoreClosuresDialog::_isoDay(QDate(987, 3, 4)), "0987-03-04");
}

TEST_F(StoreDialogsTest, AddsAClosureWithOnlyItsStartAndClearsTheForm)
{
    // The picker's limits are counted from today, so the clock is fixed before the dialog opens.
    Clock::setForTesting(QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    backend.on("GET", "/g/stores/7/closures", 200, kClosures);
    // This answer holds an empty list while the GET still holds two closures. The empty text
    // expected at the end therefore comes from the POST answer, not from a new load.
    backend.on("POST", "/g/stores/7/closures", 201, R"({"data":[]})");
    auto* dialog = open<StoreClosuresDialog>(&openStoreClosuresDialog);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(kit::visibleTexts(dialog).contains(QStringLiteral("01/02/2027 → 03/02/2027")));
    // Without a start date there is nothing to add, so the button stays disabled.
    EXPECT_FALSE(kit::byKey<QPushButton>(dialog, QStringLiteral("store-closure-add"), true)->isEnabled());

    // The start picker: from today to today + 730 days.
    kit::click(kit::byKey<QPushButton>(dialog, QStringLiteral("store-closure-start"), true));
    QCalendarWidget* calendar = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (calendar = kit::byKey<QCalendarWidget>(host.get(), QStringLiteral("date-pick-calendar"), true)); }));
    EXPECT_EQ(calendar->minimumDate(), QDate(2026, 12, 15));
    // 730 days from 15/12/2026 land on 14/12/2028 and not on the 15th, because 29 February 2028
    // lies in between.
    EXPECT_EQ(calendar->maximumDate(), QDate(2028, 12, 14));
    calendar->setSelectedDate(QDate(2027, 3, 2));
    kit::click(kit::byKey<QPushButton>(host.get(), QStringLiteral("date-pick-confirm"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->start() == QDate(2027, 3, 2); }));
    kit::settle();
    EXPECT_EQ(kit::byKey<QPushButton>(dialog, QStringLiteral("store-closure-start"), true)->text(), "Du 02/03/2027");

    // A reason made of spaces counts as none: the body checked below has neither a reason nor an
    // end, just the start.
    kit::typeText(kit::byKey<QLineEdit>(dialog, QStringLiteral("store-closure-reason"), true), QStringLiteral("   "));
    kit::click(kit::byKey<QPushButton>(dialog, QStringLiteral("store-closure-add"), true));
    // The request count alone could be reached before the answer has been handled; the busy flag
    // tells when the dialog is done with it.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/g/stores/7/closures") == 1 && !dialog->isBusy(); }));
    EXPECT_EQ(backend.requests("POST", "/g/stores/7/closures").first().body, R"({"starts_on":"2027-03-02"})");
    EXPECT_FALSE(dialog->start().has_value());
    EXPECT_TRUE(kit::byKey<QLineEdit>(dialog, QStringLiteral("store-closure-reason"))->text().isEmpty());
    EXPECT_TRUE(kit::waitUntil([&] { return kit::visibleTexts(dialog).contains(QStringLiteral("Aucune fermeture prévue.")); }));
}

TEST_F(StoreDialogsTest, TheEndFollowsTheStartAndTheReasonStopsAt120)
{
    Clock::setForTesting(QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    backend.on("GET", "/g/stores/7/closures", 200, kClosures);
    auto* dialog = open<StoreClosuresDialog>(&openStoreClosuresDialog);
    ASSERT_NE(dialog, nullptr);
    // Sets the start directly, as the picker itself is already covered by the previous test.
    dialog->_chooseStart(QDate(2027, 1, 5));
    kit::click(kit::byKey<QPushButton>(dialog, QStringLiteral("store-closure-end"), true));
    QCalendarWidget* calendar = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (calendar = kit::byKey<QCalendarWidget>(host.get(), QStringLiteral("date-pick-calendar"), true)); }));
    // The earliest end is the chosen start, which allows a closure of one day.
    EXPECT_EQ(calendar->minimumDate(), QDate(2027, 1, 5));
    calendar->setSelectedDate(QDate(2027, 1, 8));
    kit::click(kit::byKey<QPushButton>(host.get(), QStringLiteral("date-pick-confirm"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->end() == QDate(2027, 1, 8); }));
    // Moving the start to the 7th keeps the end on the 8th, since the range is still valid. Moving
    // it to the 9th would put the end before the start, so the end is cleared.
    dialog->_chooseStart(QDate(2027, 1, 7));
    EXPECT_EQ(dialog->end(), QDate(2027, 1, 8));
    dialog->_chooseStart(QDate(2027, 1, 9));
    EXPECT_FALSE(dialog->end().has_value());

    auto* reason = kit::byKey<QLineEdit>(dialog, QStringLiteral("store-closure-reason"), true);
    // One character more than the limit is typed, and the last one is dropped.
    kit::typeText(reason, QString(121, QLatin1Char('x')));
    EXPECT_EQ(reason->text().size(), 120);
}

TEST_F(StoreDialogsTest, AFailedRemoveKeepsTheListAndTheForm)
{
    backend.on("GET", "/g/stores/7/closures", 200, kClosures);
    // The permission named in the refusal's body is repeated in the message shown to the user.
    backend.on("DELETE", "/g/stores/7/closures/2", 403, R"({"permission":"stores.manage"})");
    auto* dialog = open<StoreClosuresDialog>(&openStoreClosuresDialog);
    ASSERT_NE(dialog, nullptr);
    // The clock is not fixed here, so the start is taken relative to the real date.
    dialog->_chooseStart(QDate::currentDate().addDays(3));
    kit::settle();
    kit::typeText(kit::byKey<QLineEdit>(dialog, QStringLiteral("store-closure-reason"), true), QStringLiteral("Travaux"));
    kit::click(kit::byKey<QPushButton>(dialog, QStringLiteral("store-closure-remove-2"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->error().has_value() && !dialog->isBusy(); }));
    kit::settle();
    EXPECT_EQ(*dialog->error(), "Accès refusé par Gestion (permission stores.manage).");
    // Closure 2 is still listed, because the row must not disappear before the server has accepted
    // the removal. The start and the typed reason survive too, so nothing has to be entered again.
    EXPECT_EQ(dialog->closures()->size(), 2);
    EXPECT_TRUE(dialog->start().has_value());
    EXPECT_EQ(kit::byKey<QLineEdit>(dialog, QStringLiteral("store-closure-reason"), true)->text(), "Travaux");
    EXPECT_EQ(kit::byKey<QLabel>(dialog, QStringLiteral("store-closures-error"), true)->text(), *dialog->error());
}

TEST_F(StoreDialogsTest, AFailedFirstLoadOffersOnlyRetry)
{
    // Answers are served in order: the first load gets the 500, the retry gets the closures.
    backend.onSequence("GET", "/g/stores/7/closures", {FakeResponse::json(500, R"({"message":"Panne."})"), FakeResponse::json(200, kClosures)});
    auto* dialog = open<StoreClosuresDialog>(&openStoreClosuresDialog);
    ASSERT_NE(dialog, nullptr);
    // No value means the list was never loaded, which differs from a loaded list with no closures.
    EXPECT_FALSE(dialog->closures().has_value());
    EXPECT_TRUE(kit::waitUntil([&] { return kit::visibleTexts(dialog).contains(QStringLiteral("Panne.")); }));
    kit::click(kit::byKey<QPushButton>(dialog, QStringLiteral("store-closures-retry"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->closures().has_value(); }));
    EXPECT_EQ(dialog->closures()->size(), 2);
}

TEST_F(StoreDialogsTest, UsersAttachAndDetachWithTheDropDownStartingEmpty)
{
    backend.on("GET", "/g/stores/7/users", 200,
               R"({"data":{"users":[{"keycloak_id":"u1","name":"Alice"}],"candidates":[{"keycloak_id":"u2","name":"Bruno"},{"keycloak_id":"u3","name":"Chloé"}]}})");
    // The attachment is held at the fake while the busy dialog is looked at.
    HeldAnswers attaching;
    // The answer carries both lists after the change: Chloé has moved from the candidates to the
    // users. The dialog takes its new state from it.
    backend.on("POST", "/g/stores/7/users",
               attaching.hold(FakeResponse::json(200, R"({"data":{"users":[{"keycloak_id":"u1","name":"Alice"},{"keycloak_id":"u3","name":"Chloé"}],)"
                                                      R"("candidates":[{"keycloak_id":"u2","name":"Bruno"}]}})")));
    // The answer leaves out Alice as well, so a single removal is enough to reach the text for a
    // store without users.
    backend.on("DELETE", "/g/stores/7/users/u3", 200, R"({"data":{"users":[],"candidates":[{"keycloak_id":"u2","name":"Bruno"}]}})");
    auto* dialog = open<StoreUsersDialog>(&openStoreUsersDialog);
    ASSERT_NE(dialog, nullptr);
    auto* candidates = kit::byKey<QComboBox>(dialog, QStringLiteral("store-users-candidate"), true);
    // Index -1 means no candidate is preselected, so nobody can be attached without an explicit
    // choice.
    EXPECT_EQ(candidates->currentIndex(), -1);
    EXPECT_FALSE(kit::byKey<QPushButton>(dialog, QStringLiteral("store-users-attach"), true)->isEnabled());
    candidates->setCurrentIndex(1);
    // Qt emits activated for a choice made by the user, not for setCurrentIndex, so the signal is
    // sent by hand. Index 1 is Chloé, hence u3.
    emit candidates->activated(1);
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->candidate() == u"u3"; }));
    kit::click(kit::byKey<QPushButton>(dialog, QStringLiteral("store-users-attach"), true));
    // While the request runs, nothing that starts one can be pressed.
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->isBusy(); }));
    kit::settle();
    EXPECT_FALSE(candidates->isEnabled());
    EXPECT_FALSE(kit::byKey<QPushButton>(dialog, QStringLiteral("store-users-attach"), true)->isEnabled());
    EXPECT_FALSE(kit::byKey<QPushButton>(dialog, QStringLiteral("store-user-remove-u1"), true)->isEnabled());
    // Until this release the POST has no answer and the dialog stays busy, so the checks above
    // cannot race with its end.
    attaching.release();
    ASSERT_TRUE(kit::waitUntil([&] { return !dialog->isBusy(); }));
    kit::settle();
    EXPECT_EQ(backend.requests("POST", "/g/stores/7/users").first().body, R"({"keycloak_id":"u3"})");
    // Bruno alone remains, yet he is not selected: the choice goes back to empty after an
    // attachment.
    EXPECT_EQ(candidates->count(), 1);
    EXPECT_EQ(candidates->currentIndex(), -1);
    EXPECT_FALSE(dialog->candidate().has_value());

    kit::click(kit::byKey<QPushButton>(dialog, QStringLiteral("store-user-remove-u3"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("DELETE", "/g/stores/7/users/u3") == 1 && !dialog->isBusy(); }));
    EXPECT_TRUE(kit::waitUntil([&] {
        return kit::visibleTexts(dialog).contains(
            QStringLiteral("Aucun utilisateur rattaché : tous les utilisateurs de la société peuvent prendre commande ici."));
    }));
}

namespace {

// Gives the settings dialog the plain Task<void> form and drops any result of the awaited call.
// The store is taken by value, so it lives in the coroutine's frame until it is moved on; host is
// a bare pointer and must outlive the run.
QCoro::Task<void> storeSettingsRun(QWidget* host, Json store)
{
    co_await showStoreDialog(host, GestionService(), std::move(store));
}

} // namespace

TEST_F(StoreDialogsTest, TheStoreScreensOpenTheRealDialogsAndPagesByName)
{
    // Registration comes first, since createPage below looks the page up by its name.
    registerGestionPages();
    backend.on("GET", "/g/stores/options", 200, R"({"data":{}})");
    backend.on("GET", "/g/stores/9/closures", 200, kClosures);
    backend.on("GET", "/g/stores/9/users", 200, R"({"data":{"users":[],"candidates":[]}})");
    backend.on("GET", "/g/stores/s-1/products", 200, R"({"data":[],"meta":{}})");
    launch(host.get(), storeSettingsRun(host.get(), json::parse(R"({"id":9,"code":"B9","name":"Place","active":true,"address":"Rue 1"})")));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QPushButton>(host.get(), QStringLiteral("store-closures"), true) != nullptr; }));
    kit::settle();
    kit::click(kit::byKey<QPushButton>(host.get(), QStringLiteral("store-closures"), true));
    StoreClosuresDialog* closures = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (closures = host->findChild<StoreClosuresDialog*>()) && !closures->isBusy(); }));
    EXPECT_EQ(closures->closures()->size(), 2);
    kit::click(kit::byKey<QPushButton>(host.get(), QStringLiteral("store-closures-close"), true));
    // The first dialog must be gone before the users button beneath it is pressed.
    ASSERT_TRUE(kit::waitUntil([&] { return !host->findChild<StoreClosuresDialog*>(); }));
    kit::settle();
    kit::click(kit::byKey<QPushButton>(host.get(), QStringLiteral("store-users"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return host->findChild<StoreUsersDialog*>() && !host->findChild<StoreUsersDialog*>()->isBusy(); }));
    EXPECT_EQ(backend.count("GET", "/g/stores/9/users"), 1);

    // The catalogue's tab: embedded, without a frame, for the chosen store.
    std::unique_ptr<QWidget> embedded(PageRegistry::createPage(
        QStringLiteral("StoreProductsPage"), {{PageArg::id, QStringLiteral("s-1")}, {QStringLiteral("name"), QStringLiteral("Gare")},
                                              {QStringLiteral("embedded"), true}, {QStringLiteral("editable"), false}}));
    auto* products = qobject_cast<StoreProductsPage*>(embedded.get());
    ASSERT_NE(products, nullptr);
    EXPECT_TRUE(products->isEmbedded());
    EXPECT_EQ(products->findChild<TiskrelScreenScaffold*>(), nullptr);
    ASSERT_TRUE(kit::waitUntil([&] { return !products->isLoading(); }));
    EXPECT_EQ(backend.count("GET", "/g/stores/s-1/products"), 1);
    // The registry is reached through static calls and outlasts this test, so the names are taken
    // out again for the tests that follow.
    for (const char* name : {"StoreActivityPage", "StoreProductsPage", "StoresPage", "ChantiersPage", "ChantierDetailPage", "SavPage"})
        PageRegistry::unregisterPage(QString::fromLatin1(name));
    for (const char* name : {"StoreUsersDialog", "StoreClosuresDialog"})
        PageRegistry::unregisterDialog(QString::fromLatin1(name));
}
