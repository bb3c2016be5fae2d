/*
 * Runs the back office's till pages against scripted answers and checks the texts they show and
 * the exact bodies they send. A test first registers its routes, since the fixture's list() and
 * form() build a section and wait for its first load. Most then press a control and wait for a
 * message or a second GET before looking at the requests, because writes and reloads finish later
 * than the press. The last tests check how the pages are reached from a store row, the page
 * registry and the sales hub.
 */
#include "caisse/caisse_admin_page.h"
#include "caisse/caisse_admin_pages.h"
#include "caisse/store_caisse_settings.h"
#include "core/utils/background_write.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/settings_kit/settings_dialog.h"
#include "core/settings_kit/settings_editors.h"
#include "core/settings_kit/settings_form.h"
#include "core/settings_kit/settings_list_card.h"
#include "core/settings_kit/settings_switch_line.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_stack.h"
#include "core/utils/clock.h"
#include "settings/settings_hubs.h"

#include "caisse_admin_kit.h"
#include "support/fake_gate.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace {

class CaisseSectionsTest : public CaisseAdminTest {
protected:
    // Returns once the first items are in, so the rows can be searched at once. The section's GET
    // must have been scripted before.
    SettingsListCard* list(CaisseSection section)
    {
        auto* view = show(new CaisseSectionView(std::make_shared<const BusinessSettingsService>(), section));
        auto* card = qobject_cast<SettingsListCard*>(view->content());
        EXPECT_NE(card, nullptr);
        EXPECT_TRUE(kit::waitUntil([&] { return card->items().has_value(); }));
        return card;
    }
    // The form is looked up once, right after the view is built, and handed back when its values
    // have loaded. Without one the wait fails and null is returned, so callers check it.
    SettingsForm* form()
    {
        auto* view = show(new CaisseSectionView(std::make_shared<const BusinessSettingsService>(), CaisseSection::settings));
        SettingsForm* found = view->findChild<SettingsForm*>();
        EXPECT_TRUE(kit::waitUntil([&] { return found && !found->isLoading(); }));
        return found;
    }
    // Rows repeat the same object name for the same part, so the result holds one text for each
    // row that has that part, in the order of the rows.
    QStringList texts(QWidget* root, const char* key)
    {
        QStringList found;
        for (QLabel* label : root->findChildren<QLabel*>(QString::fromLatin1(key)))
            found.append(label->text());
        return found;
    }
};

} // namespace

TEST_F(CaisseSectionsTest, ObjectivesShowWhatWasSoldWithABarOnlyWhenThereIsAProgress)
{
    // The two sellers are opposites: one has no target and so no progress, the other is past the
    // target, with 135000 out of 100000 giving 135 %.
    on("GET", "/caisse/objectives", 200, R"({"data":{"month":"2026-03","sellers":[
        {"name":"Léa","keycloak_id":"k-1","target_minor":null,"achieved_minor":0,"progress":null},
        {"name":"Tom","keycloak_id":"k-2","target_minor":100000,"achieved_minor":135000,"progress":135}]}})");
    SettingsListCard* card = list(CaisseSection::objectives);
    // The amounts are cents written the French way, with a narrow no-break space between thousands
    // and a no-break space before the sign. Ordinary spaces would make the comparison fail.
    EXPECT_EQ(texts(card, "caisse-objective-line"),
              (QStringList{QStringLiteral("Réalisé 0,00\u00A0€ · pas d’objectif"), QStringLiteral("Réalisé 1\u202F350,00\u00A0€ / 1\u202F000,00\u00A0€ (135,0\u00A0%)")}));
    const QList<QProgressBar*> bars = card->findChildren<QProgressBar*>(QStringLiteral("caisse-objective-bar"));
    ASSERT_EQ(bars.size(), 1);
    // A progress of 135 fills the bar and goes no further, while the text beside it keeps the real
    // figure.
    EXPECT_EQ(bars.first()->value(), bars.first()->maximum());
    EXPECT_EQ(card->findChild<QPushButton*>(QStringLiteral("caisse-objective-edit"))->toolTip(), QStringLiteral("Modifier l’objectif"));
}

TEST_F(CaisseSectionsTest, AnObjectiveIsSetForTheMonthAndAnEmptyOneIsSentAsNull)
{
    // The answer below names no month, and the request is expected to carry "2026-03", so the
    // clock is held in that month.
    Clock::setForTesting(QDateTime(QDate(2026, 3, 12), QTime(10, 0), Qt::LocalTime));
    on("GET", "/caisse/objectives", 200, R"({"data":{"sellers":[{"name":"Tom","keycloak_id":"k-2","target_minor":300000,"achieved_minor":0,"progress":0}]}})");
    on("PUT", "/caisse/objectives", 200, R"({"data":{}})");
    SettingsListCard* card = list(CaisseSection::objectives);

    // The button and the dialog are looked up anew at each call, because the list draws its rows
    // again after a save and old pointers would be stale.
    const auto openDialog = [&]() -> CaisseObjectiveForm* {
        kit::click(card->findChild<QPushButton*>(QStringLiteral("caisse-objective-edit")));
        CaisseObjectiveForm* dialog = nullptr;
        EXPECT_TRUE(kit::waitUntil([&] { return (dialog = kit::byKey<CaisseObjectiveForm>(window.get(), QStringLiteral("caisse-objective-dialog"), true)); }));
        return dialog;
    };
    CaisseObjectiveForm* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // The field shows 300000 cents as 3000,00, with no space between thousands, unlike the amounts
    // in the list.
    EXPECT_EQ(dialog->field()->text(), QStringLiteral("3000,00"));
    EXPECT_TRUE(kit::byText(window.get(), QStringLiteral("Objectif de Tom")));
    // A negative amount keeps the dialog open, without a word.
    dialog->field()->setText(QStringLiteral("-5"));
    kit::click(kit::byKey(window.get(), QStringLiteral("caisse-objective-save"), true));
    // A dialog that was closing might do so through posted events. Delivering them first makes its
    // presence afterwards mean something.
    kit::deliverPosted();
    ASSERT_NE(kit::byKey(window.get(), QStringLiteral("caisse-objective-dialog"), true), nullptr);
    dialog->field()->setText(QStringLiteral("1250,5"));
    kit::click(kit::byKey(window.get(), QStringLiteral("caisse-objective-save"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Objectif enregistré."); }));
    // One decimal is enough: "1250,5" is read as 1250,50 and sent as 125050 cents.
    EXPECT_EQ(bodyOf("PUT", "/caisse/objectives"),
              json::parse(R"({"month":"2026-03","objectives":[{"keycloak_id":"k-2","target_minor":125050}]})"));
    // Saving reads the list again. The second opening must wait for the new rows, or it would
    // press a button about to be replaced.
    ASSERT_TRUE(kit::waitUntil([&] { return count("GET", "/caisse/objectives") == 2 && card->items().has_value(); }));

    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // An emptied field removes the objective, which is sent as null; a zero would be a target of
    // nothing.
    dialog->field()->clear();
    kit::click(kit::byKey(window.get(), QStringLiteral("caisse-objective-save"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return count("PUT", "/caisse/objectives") == 2; }));
    // The held time is static and would carry over into the tests that follow, so the real clock
    // is given back.
    Clock::setForTesting(std::nullopt);
    // bodyOf takes the latest PUT, the one from the second dialog.
    EXPECT_EQ(bodyOf("PUT", "/caisse/objectives")["objectives"][0]["target_minor"], Json(nullptr));
}

TEST_F(CaisseSectionsTest, WithoutAStoreNoTillDialogOpens)
{
    on("GET", "/caisse/tills", 200, R"({"data":[]})");
    on("GET", "/stores", 200, R"({"data":[]})");
    SettingsListCard* card = list(CaisseSection::tills);
    EXPECT_EQ(card->addLabel(), QStringLiteral("Nouveau poste"));
    // The function is called directly instead of through the add button, so that its result can be
    // awaited: false tells the caller that nothing was created.
    EXPECT_FALSE(kit::await(createCaisseTill(card, std::make_shared<const BusinessSettingsService>())));
    EXPECT_EQ(snack(), QStringLiteral("Aucun magasin : crée-le d’abord dans Gestion."));
    EXPECT_EQ(kit::byKey(window.get(), QStringLiteral("settings-dialog"), true), nullptr);
    // The refusal must come before anything is sent, as a till cannot be created without a store
    // to attach it to.
    EXPECT_EQ(count("POST", "/caisse/tills"), 0);
}

TEST_F(CaisseSectionsTest, ANewTillWithoutANameIsSentWithANullName)
{
    on("GET", "/caisse/tills", 200, R"({"data":[{"id":4,"name":"Caisse 1","store_name":"Centre","active":true}]})");
    // Two stores are offered so that the first one being chosen beforehand is a real choice.
    on("GET", "/stores", 200, R"({"data":[{"id":"s-1","name":"Centre"},{"id":"s-2","name":"Gare"}]})");
    on("POST", "/caisse/tills", 201, R"({"data":{"id":5}})");
    SettingsListCard* card = list(CaisseSection::tills);
    kit::click(kit::byKey(card, QStringLiteral("settings-list-add")));
    SettingsDialogForm* dialog = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (dialog = kit::byKey<SettingsDialogForm>(window.get(), QStringLiteral("settings-dialog"), true)); }));
    EXPECT_TRUE(kit::byText(window.get(), QStringLiteral("Nouveau poste de caisse")));
    auto* store = qobject_cast<QComboBox*>(dialog->editor("store_uuid")->input());
    EXPECT_EQ(store->currentText(), QStringLiteral("Centre"));
    // Saved with the name untouched: the empty field must go out as null, not as an empty text.
    kit::click(kit::byKey(window.get(), QStringLiteral("settings-dialog-save")));
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Poste de caisse créé."); }));
    EXPECT_EQ(bodyOf("POST", "/caisse/tills"), json::parse(R"({"name":null,"store_uuid":"s-1"})"));
    // A second GET shows that the list is read again after the creation, which is how the new till
    // gets into it.
    ASSERT_TRUE(kit::waitUntil([&] { return count("GET", "/caisse/tills") == 2; }));
}

TEST_F(CaisseSectionsTest, ATillSwitchPutsTheTillInOrOutOfServiceByItsEncodedId)
{
    // The slash in the id is the point of this test: put into an address as it is, it would split
    // the id into two path segments.
    on("GET", "/caisse/tills", 200, R"({"data":[{"id":"t/1","name":"Caisse 1","store_name":"Centre","active":true}]})");
    backend.on("PUT", "/api/v1/caisse/tills/t/1", 200, R"({"data":{}})");
    SettingsListCard* card = list(CaisseSection::tills);
    auto* row = card->findChild<SettingsSwitchLine*>(QStringLiteral("caisse-till-row"));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->value());
    kit::click(row->control());
    // The second GET comes after the switch's PUT, so the PUT can be looked up once it has been
    // seen.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.requests().size() >= 2 && count("GET", "/caisse/tills") == 2; }));
    const QList<RecordedRequest> puts = backend.requests("PUT", QStringLiteral("/api/v1/caisse/tills/t/1"));
    ASSERT_EQ(puts.size(), 1);
    // The route is matched on the decoded path, where the id reads t/1. The target keeps the
    // address as sent, and only there can the encoding %2F be seen.
    EXPECT_EQ(puts.first().target, QStringLiteral("/api/v1/caisse/tills/t%2F1"));
    // The body holds the new state alone: the till was active, so the press sends false.
    EXPECT_EQ(json::parse(puts.first().body), json::parse(R"({"active":false})"));
}

TEST_F(CaisseSectionsTest, AnOutboxEntryIsSentAgain)
{
    // The second entry has an error but no document number, the first the reverse. A missing
    // number shows as a dash, and a missing error adds nothing to the line.
    on("GET", "/caisse/stock-outbox", 200, R"({"data":[{"id":9,"document_number":"T-0042","line_count":3,"attempts":2,"last_error":null},
        {"id":10,"line_count":1,"attempts":4,"last_error":"Dépôt fermé"}]})");
    on("POST", "/caisse/stock-outbox/9/retry", 200, R"({"data":{}})");
    SettingsListCard* card = list(CaisseSection::stockOutbox);
    EXPECT_EQ(texts(card, "caisse-outbox-title"), (QStringList{QStringLiteral("Ticket T-0042"), QStringLiteral("Ticket —")}));
    EXPECT_EQ(texts(card, "caisse-outbox-line"),
              (QStringList{QStringLiteral("3 ligne(s) · 2 essai(s)"), QStringLiteral("1 ligne(s) · 4 essai(s) · Dépôt fermé")}));
    // The retry goes out from the kit's press: a second press while it runs sends nothing.
    const kit_writes::Watch watch;
    // Both rows have a retry button, and findChild gives the first, that of entry 9.
    auto* retry = card->findChild<QPushButton*>(QStringLiteral("caisse-outbox-retry"));
    kit::click(retry);
    // Checked with no wait in between: the button must be disabled within the press itself, or a
    // quick second press could get through.
    EXPECT_FALSE(retry->isEnabled());
    kit::click(retry);
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Transmission relancée."); }));
    // The count below is final only when no request is left on its way.
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(count("POST", "/caisse/stock-outbox/9/retry"), 1);
    EXPECT_TRUE(watch.outside().isEmpty()) << watch.outside().join(QStringLiteral(", ")).toStdString();
}

// The list read again while a retry is held at the server draws the entry
// anew: its retry comes busy, and neither a press nor Enter on it sends
// the entry a second time.
TEST_F(CaisseSectionsTest, AnOutboxRetryDrawnAgainWhileItRunsSendsNothing)
{
    on("GET", "/caisse/stock-outbox", 200, R"({"data":[{"id":9,"document_number":"T-0042","line_count":3,"attempts":2,"last_error":null}]})");
    // The handler holds a copy of the gate, and copies share one state: the test sees the request
    // arrive there and later lets it go.
    FakeGate held;
    backend.on("POST", "/api/v1/caisse/stock-outbox/9/retry", [held](const RecordedRequest&) {
        held.pass();
        return FakeResponse::json(200, R"({"data":{}})");
    });
    SettingsListCard* card = list(CaisseSection::stockOutbox);
    kit::click(card->findChild<QPushButton*>(QStringLiteral("caisse-outbox-retry")));
    // The retry must already be at the server when the list is reloaded, or the new row might be
    // drawn before the retry has started.
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    card->reload();
    ASSERT_TRUE(kit::waitUntil([&] { return count("GET", "/caisse/stock-outbox") == 2; }));
    QPushButton* again = nullptr;
    // The button is searched for again because the reload replaces the rows, and the first pointer
    // belongs to the old one.
    ASSERT_TRUE(kit::waitUntil([&] {
        again = card->findChild<QPushButton*>(QStringLiteral("caisse-outbox-retry"));
        return again && again->isVisible();
    }));
    EXPECT_FALSE(again->isEnabled());
    kit::click(again);
    again->setFocus();
    QTest::keyClick(again, Qt::Key_Return);
    // Space is the key that presses a focused button in Qt, so it is tried as well as Return.
    QTest::keyClick(again, Qt::Key_Space);
    // The gate opens after the presses. Opened earlier, the retry could have ended, and a press
    // would then rightly send a new one.
    held.open();
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Transmission relancée."); }));
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(count("POST", "/caisse/stock-outbox/9/retry"), 1);
}

TEST_F(CaisseSectionsTest, TheCompanyFormShowsItsOwnGroupsWholeAndSendsTheCleanedValues)
{
    // Stored and effective settings disagree on purpose. The form must show the company's own
    // values, so "ht" wins over "ttc", and a switch that is on only in the effective settings
    // appears off.
    on("GET", "/caisse/settings", 200, R"({"data":{
        "settings":{"display":{"price_mode":"ht"},"printer":{"paper_mm":58}},
        "effective_settings":{"display":{"price_mode":"ttc","show_reference":true},"printer":{"paper_mm":80,"enabled":true},
                              "quick_order":{"ticket_copies":2}},
        "sending_methods":[{"id":3,"name":"SMS","channel":"sms","active":true},{"id":4,"name":"Courriel","channel":"email","active":true}]}})");
    on("PUT", "/caisse/settings", 200, R"({"data":{}})");
    SettingsForm* settings = form();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(qobject_cast<QComboBox*>(settings->editor("display.price_mode")->input())->currentText(), QStringLiteral("HT"));
    EXPECT_FALSE(settings->editor("display.show_reference")->isOn());
    EXPECT_FALSE(settings->editor("printer.enabled")->isOn());
    // The paper width is stored, yet this form has no editor for it, and it is absent from the
    // body sent below.
    EXPECT_EQ(settings->editor("printer.paper_mm"), nullptr);
    // No stored method: the first active one, sent even in the historical mode.
    EXPECT_EQ(qobject_cast<QComboBox*>(settings->editor("ticket.auto_send_method_id")->input())->currentText(), QStringLiteral("SMS · sms"));
    // An emptied number is left out of the body altogether, so ticket_copies does not appear
    // there, neither as null nor as zero.
    settings->editor("quick_order.ticket_copies")->setText(QString());
    kit::click(kit::byKey(settings, QStringLiteral("settings-form-save")));
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Réglages des caisses (société) : enregistré."); }));
    // Groups go out with their switches written even when off, and not just the value that was
    // changed. The method's id, a number in the answer, is sent as the text "3".
    EXPECT_EQ(bodyOf("PUT", "/caisse/settings"), json::parse(R"({"settings":{
        "ticket":{"auto_send_mode":"legacy","auto_send_method_id":"3"},
        "quick_order":{"show_prices":false,"quantity_rules":"off"},
        "display":{"price_mode":"ht","show_reference":false,"sort_by_best_sellers":false},
        "stock":{"block_sale_without_stock":false},
        "shift":{"require_variance_note":false},
        "printer":{"enabled":false,"auto_print":false,"open_drawer_on_cash":false}}})"));
}

TEST_F(CaisseSectionsTest, AStoreRowOpensThatStoresSettingsPage)
{
    on("GET", "/caisse/stores", 200, R"({"data":[{"id":"s-1","name":"Centre"}]})");
    on("GET", "/caisse/stores/s-1/settings", 200, R"({"data":{"settings":{},"inherited_settings":{},"sending_methods":[]}})");
    // The row pushes its page on the stack that holds the list, so the list is shown inside one
    // and not directly in the window.
    auto* stack = new TiskrelPageStack();
    auto* list = new StoreCaisseSettingsList(std::make_shared<const BusinessSettingsService>());
    stack->push(list);
    show(stack);
    QPushButton* row = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (row = kit::byKey<QPushButton>(list, QStringLiteral("store-settings-s-1"), true)); }));
    kit::click(row);
    StoreCaisseSettingsPage* page = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (page = qobject_cast<StoreCaisseSettingsPage*>(stack->top())); }));
    // The id is what links the page to the row pressed, while the title is the same text for
    // whichever store is opened.
    EXPECT_EQ(page->storeId(), QStringLiteral("s-1"));
    EXPECT_EQ(page->title(), QStringLiteral("Caisse et prise de commande"));
    // The form exists only once the store's settings have come in, so its title cannot be read
    // straight away.
    ASSERT_TRUE(kit::waitUntil([&] { return page->form() != nullptr; }));
    EXPECT_EQ(page->form()->title(), QStringLiteral("Centre"));
}

TEST_F(CaisseSectionsTest, TheModuleOpensTheSalesWaitingForStock)
{
    // Registration must come first: createPage finds the page by its name, and the cast would give
    // null without it.
    registerCaisseAdminPages();
    on("GET", "/caisse/stock-outbox", 200, R"({"data":[]})");
    // The variant is the section's name as text, and the page must turn it into the matching
    // section.
    auto* page = qobject_cast<CaisseAdminPage*>(
        PageRegistry::createPage(QStringLiteral("CaisseAdminPage"), {{PageArg::variant, QStringLiteral("stockOutbox")}}));
    ASSERT_NE(page, nullptr);
    show(page);
    EXPECT_EQ(page->section(), CaisseSection::stockOutbox);
    EXPECT_EQ(page->title(), QStringLiteral("Ventes en attente de stock"));
    // The pointers are compared, not what they hold: page and view must share one service object.
    EXPECT_EQ(page->view()->service().get(), page->service().get());
    // An empty list ends in a sentence of its own, which also shows that loading has finished.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page, QStringLiteral("Aucune vente en attente.")) != nullptr; }));
}

TEST_F(CaisseSectionsTest, TheSalesHubShowsTheBackOfficeViewsOnItsOneService)
{
    registerCaisseAdminPages();
    // These routes answer the views chosen below, which load as soon as they are selected; the
    // dates view reads the company settings too.
    on("GET", "/caisse/settings", 200, R"({"data":{"settings":{},"effective_settings":{},"sending_methods":[]}})");
    on("GET", "/caisse/stores", 200, R"({"data":[]})");
    on("GET", "/caisse/tills", 200, R"({"data":[]})");
    on("GET", "/caisse/objectives", 200, R"({"data":{"sellers":[]}})");
    auto* hub = show(new SettingsModuleHub(SettingsHub::ventes));
    // The numbers are positions in the hub's menu, so adding or moving an entry there means
    // changing them here.
    const std::pair<int, CaisseSection> views[] = {
        {0, CaisseSection::settings}, {6, CaisseSection::tills}, {8, CaisseSection::objectives}};
    for (const auto& [index, section] : views) {
        hub->_select(index);
        // The content is fetched again after each selection, since the hub swaps its view, and the
        // cast fails when the position leads to another kind of page.
        auto* view = qobject_cast<CaisseSectionView*>(hub->content());
        ASSERT_NE(view, nullptr) << index;
        EXPECT_EQ(view->section(), section);
        // A view that made its own service would still look right, so the hub's own object is
        // asked for by address.
        EXPECT_EQ(view->service().get(), hub->services().business.get());
    }
    hub->_select(5);
    auto* stores = qobject_cast<StoreCaisseSettingsList*>(hub->content());
    ASSERT_NE(stores, nullptr);
    EXPECT_EQ(stores->service().get(), hub->services().business.get());
    hub->_select(1);
    auto* dates = qobject_cast<QuickOrderDateShortcutsSettings*>(hub->content());
    ASSERT_NE(dates, nullptr);
    // The path shows that these are the company's dates and not a store's.
    EXPECT_EQ(dates->path(), QStringLiteral("/caisse/settings"));
    ASSERT_TRUE(kit::waitUntil([&] { return !dates->isLoading(); }));
    // The stored settings are empty, so the company has no list of its own. No control to inherit
    // is offered at this level either.
    EXPECT_FALSE(dates->hasOwnList());
    EXPECT_EQ(kit::byKey(dates, QStringLiteral("date-shortcuts-inherit")), nullptr);
    EXPECT_TRUE(kit::byText(dates, QStringLiteral("Dates raccourcies · société")));
    hub->_select(2);
    auto* points = qobject_cast<QuickOrderDeliveryPointsSettings*>(hub->content());
    ASSERT_NE(points, nullptr);
    // The title ends in "société", which tells this company view from a store's.
    EXPECT_TRUE(kit::byText(points, QStringLiteral("Points de livraison · société")));
}
