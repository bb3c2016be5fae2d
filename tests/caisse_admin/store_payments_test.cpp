/*
 * Runs the store's payments page and the cash-machine dialog it opens. One GET brings methods,
 * tills, terminals and machines together, and kPayments holds that answer; tests change a piece of
 * its text to reach another case. A write makes the page busy, refuses a second one meanwhile, and
 * is followed by a fresh read before the controls come back, which answers() lets a test count: 1
 * after opening, 2 after a write. The dialog is mostly tested without a backend, through the body
 * it would send. Paths given to backend.on() carry the /api/v1 prefix, those given to on() do not.
 */
#include "caisse/store_payments.h"
#include "support/test_write.h"
#include "core/http/authenticated_http_client.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/settings_kit/settings_switch_line.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/widgets/choice_chip.h"

#include "caisse_admin_kit.h"
#include "support/fake_gate.h"
#include "support/held_answers.h"

#include <cstring>
#include <functional>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>

namespace {

// The parts refer to each other and must change together: t-1 holds terminal "7", as a text where
// the terminal's own id is the number 7, and machine m-2, whose "tills" names Caisse 1. Terminal 9
// and machine m-2 are disabled, terminal 8 and machine m-1 are free, and "own" is null, so the
// store follows the company's methods.
const char* const kPayments = R"({"data":{
    "methods":{"choices":["cash","card","gift_card"],"own":null,"inherited":["cash","bancontact"]},
    "tills":[{"id":"t-1","name":"Caisse 1","active":true,"methods":["cash","card"],"payment_terminal_id":"7","cash_machine_id":"m-2"},
             {"id":"t-2","name":"Caisse 2","active":false,"methods":["cash"],"payment_terminal_id":null,"cash_machine_id":null}],
    "terminals":[{"id":7,"name":"Comptoir","model":"Tap","till":"Caisse 1","enabled":true},
                 {"id":8,"name":"Terrasse","model":"","till":null,"enabled":true},
                 {"id":9,"name":"Ancien","till":null,"enabled":false}],
    "available_terminals":[],
    "cash_machines":[{"id":"m-1","name":"CashDro A","host":"10.0.0.5","enabled":true,"tills":[]},
                     {"id":"m-2","name":"CashDro B","host":"10.0.0.6","enabled":false,"tills":["Caisse 1"]}]}})";

class StorePaymentsTest : public CaisseAdminTest {
protected:
    // Stages the answer, shows the page and returns it with its first read done, so answers()
    // stands at 1. The checks are EXPECT since ASSERT cannot be used in a function that returns a
    // value.
    StorePaymentsPage* open(const char* answer = kPayments)
    {
        on("GET", "/caisse/stores/s-1/payments", 200, answer);
        auto* page = show(new StorePaymentsPage(nullptr, QStringLiteral("s-1"), QStringLiteral("Centre")));
        EXPECT_TRUE(kit::waitUntil([&] { return page->data().has_value(); }));
        // The data is there before its rows are; delivering the posted events draws them, and the
        // key lookups in the tests need them.
        kit::deliverPosted();
        return page;
    }
    static QStringList texts(QComboBox* box)
    {
        QStringList found;
        for (int index = 0; index < box->count(); ++index)
            found.append(box->itemText(index));
        return found;
    }
    // A QComboBox has no call that tells whether an entry can be chosen. Its default model is a
    // QStandardItemModel, whose items carry that flag; with another model the cast would give
    // null.
    static bool selectable(QComboBox* box, int index)
    {
        return qobject_cast<QStandardItemModel*>(box->model())->item(index)->isEnabled();
    }
};

} // namespace

TEST_F(StorePaymentsTest, CompanyMethodsUntilTheStoreHasItsOwn)
{
    on("PUT", "/caisse/stores/s-1/payments/methods", 200, R"({"data":{}})");
    StorePaymentsPage* page = open();
    EXPECT_EQ(page->title(), QStringLiteral("Paiements"));
    EXPECT_FALSE(page->ownMethods());
    // The codes are shown by their French names, in the company's order.
    EXPECT_TRUE(kit::byText(page, QStringLiteral("Ceux de la société : Espèces, Bancontact")));
    kit::click(kit::byKey(page, QStringLiteral("store-methods-save"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Moyens de paiement enregistrés."); }));
    // Saving while following the company sends null and not a copy of its list, so later changes
    // by the company still reach the store.
    EXPECT_EQ(bodyOf("PUT", "/caisse/stores/s-1/payments/methods"), json::parse(R"({"methods":null})"));
    ASSERT_TRUE(kit::waitUntil([&] { return page->answers() == 2 && !page->isBusy(); }));

    // Switched on, the company's methods are the starting choice.
    page->_setOwn(true);
    // bancontact is taken over although it is not among the "choices" of the answer: the company's
    // list is copied as it is.
    EXPECT_EQ(page->chosenMethods(), (QStringList{QStringLiteral("cash"), QStringLiteral("bancontact")}));
    // Both methods are switched off to reach an own list with nothing in it, which the page does
    // not let the user save.
    page->_toggleMethod(QStringLiteral("cash"));
    page->_toggleMethod(QStringLiteral("bancontact"));
    kit::deliverPosted();
    EXPECT_FALSE(kit::byKey<QPushButton>(page, QStringLiteral("store-methods-save"), true)->isEnabled());
    // Each tap draws the section again.
    kit::click(kit::byKey(page, QStringLiteral("store-method-card"), true));
    // Without this, the next lookup could find a button of the earlier drawing.
    kit::deliverPosted();
    kit::click(kit::byKey(page, QStringLiteral("store-method-cash"), true));
    kit::deliverPosted();
    // card was tapped before cash, yet cash comes first: the body follows the order of the
    // "choices", not that of the taps.
    EXPECT_EQ(page->_methodsBody(), json::parse(R"({"methods":["cash","card"]})"));
    EXPECT_TRUE(kit::byKey<QPushButton>(page, QStringLiteral("store-methods-save"), true)->isEnabled());
}

TEST_F(StorePaymentsTest, TheTillFieldsListWhatEachTillMayUse)
{
    StorePaymentsPage* page = open();
    auto* first = kit::byKey<QComboBox>(page, QStringLiteral("till-terminal-t-1"), true);
    auto* second = kit::byKey<QComboBox>(page, QStringLiteral("till-terminal-t-2"), true);
    ASSERT_TRUE(first && second);
    // Terminal 9 is disabled and not offered. Comptoir bears no till name here, because the till
    // that uses it is this one.
    EXPECT_EQ(texts(first), (QStringList{QStringLiteral("Aucun"), QStringLiteral("Comptoir"), QStringLiteral("Terrasse")}));
    EXPECT_EQ(first->currentText(), QStringLiteral("Comptoir"));
    // For the other till Comptoir stays in the list, with the name of the till that has it, but
    // cannot be chosen: entry 1 is disabled and the free Terrasse, entry 2, is not.
    EXPECT_EQ(texts(second), (QStringList{QStringLiteral("Aucun"), QStringLiteral("Comptoir · Caisse 1"), QStringLiteral("Terrasse")}));
    EXPECT_FALSE(selectable(second, 1));
    EXPECT_TRUE(selectable(second, 2));
    // CashDro B is disabled, but t-1 already uses it and must be able to show its current value.
    // For t-2, which does not use it, it is left out.
    EXPECT_EQ(texts(kit::byKey<QComboBox>(page, QStringLiteral("till-cashdro-t-1"), true)),
              (QStringList{QStringLiteral("Aucun"), QStringLiteral("CashDro A"), QStringLiteral("CashDro B")}));
    EXPECT_EQ(texts(kit::byKey<QComboBox>(page, QStringLiteral("till-cashdro-t-2"), true)),
              (QStringList{QStringLiteral("Aucun"), QStringLiteral("CashDro A")}));
    EXPECT_TRUE(kit::byText(page, QStringLiteral("Caisse 2 · archivée")));
    // No free terminal to add: no menu, and the hint.
    EXPECT_EQ(kit::byKey(page, QStringLiteral("store-terminal-add")), nullptr);
    // The hint stands in for the add button: there is one or the other, depending on whether
    // available_terminals is empty.
    EXPECT_TRUE(kit::byKey(page, QStringLiteral("store-terminal-hint"), true));
    // The model follows the name when there is one.
    EXPECT_TRUE(kit::byText(page, QStringLiteral("Comptoir · Tap")));
    // This is terminal 9: a null till reads "Libre", and enabled false adds "désactivé".
    EXPECT_TRUE(kit::byText(page, QStringLiteral("Libre · désactivé")));
    // Terminal 7 is in use by Caisse 1 and cannot be taken from the store; terminal 8 is free and
    // can.
    EXPECT_EQ(kit::byKey(page, QStringLiteral("store-terminal-remove-7")), nullptr);
    EXPECT_TRUE(kit::byKey(page, QStringLiteral("store-terminal-remove-8"), true));
    // A machine's line is built in the same way, from its host, the tills that use it and its
    // state.
    EXPECT_TRUE(kit::byText(page, QStringLiteral("10.0.0.6 · Caisse 1 · désactivé")));
}

TEST_F(StorePaymentsTest, ATillsTerminalIsSavedAtOnceAndASecondWriteWhileOneRunsSendsNothing)
{
    FakeGate slow; // the first write answers once the second has been tried
    // The handler holds its own copy of the gate, and slow.open() below still lets it through:
    // copies share one state.
    backend.on("PUT", "/api/v1/caisse/tills/t-2", [slow](const RecordedRequest&) {
        slow.pass();
        return FakeResponse::json(200, R"({"data":{}})");
    });
    StorePaymentsPage* page = open();
    auto* second = kit::byKey<QComboBox>(page, QStringLiteral("till-terminal-t-2"), true);
    auto* machine = kit::byKey<QComboBox>(page, QStringLiteral("till-cashdro-t-2"), true);
    ASSERT_TRUE(second && machine);
    // Entry 2 is Terrasse, id 8. As in the settings tests, activated() is emitted by hand because
    // setting the index alone does not send it.
    second->setCurrentIndex(2);
    emit second->activated(2);
    // Busy already, before the event loop has run again: this is what stops a second choice made
    // in the same moment.
    ASSERT_TRUE(page->isBusy());
    // A second choice meanwhile, of the same till or another, sends nothing.
    emit second->activated(2);
    // Another field, and therefore another setting of the same till: the page refuses it as well,
    // since the busy state belongs to the whole page.
    emit machine->activated(1);
    // Waits until the first write has reached the gate, so it is opened for a request that is
    // really being held.
    ASSERT_TRUE(kit::waitUntil([&] { return slow.held() == 1; }));
    slow.open();
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Caisse « Caisse 2 » enregistrée."); }));
    // Only the field that was changed is sent, with the store it belongs to. The id goes out as
    // the text "8", though the answer gave it as a number. Neither the machine nor the methods of
    // the till are in the body.
    EXPECT_EQ(bodyOf("PUT", "/caisse/tills/t-2"), json::parse(R"({"store_uuid":"s-1","payment_terminal_id":"8"})"));
    // One request in all, so the two refused choices were dropped and not kept for later.
    EXPECT_EQ(backend.requests("PUT", QStringLiteral("/api/v1/caisse/tills/t-2")).size(), 1);
    ASSERT_TRUE(kit::waitUntil([&] { return page->answers() == 2 && !page->isBusy(); }));
}

// A save whose answer never came says so, and the page is read again before
// its controls are offered again.
TEST_F(StorePaymentsTest, ASaveWithoutAnswerReadsThePageAgainBeforeItIsOfferedAgain)
{
    using namespace std::chrono_literals;
    // Shortens the wait for an answer to one second, for this scope only, so the held write runs
    // out of time within the test's own waits.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    // Keeps the staged answer back until release(): the request arrives, but the page hears
    // nothing of it.
    HeldAnswers late;
    backend.on("PUT", "/api/v1/caisse/stores/s-1/payments/methods", late.hold(FakeResponse::json(200, R"({"data":{}})")));
    StorePaymentsPage* page = open();
    kit::click(kit::byKey(page, QStringLiteral("store-methods-save"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return page->isBusy(); }));
    // Neither saved nor failed: the backend may have carried out the write, so the page says that
    // the outcome is unknown.
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == outcomeUnknownMessage(); }));
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isBusy(); }));
    // The second answer is already in when the page stops being busy. Were the controls freed
    // before the read, the user could act on values the write may have changed.
    EXPECT_EQ(page->answers(), 2);
    kit::deliverPosted();
    EXPECT_TRUE(kit::byKey<QPushButton>(page, QStringLiteral("store-methods-save"), true)->isEnabled());
    // The write is not sent again by itself, since the first may have taken effect.
    EXPECT_EQ(count("PUT", "/caisse/stores/s-1/payments/methods"), 1);
    // Lets the held answer go, so that none is still waiting when the test ends.
    late.release();
}

// Each of the page's writes whose answer never came reads the page again
// before any control is offered again, and a second try meanwhile sends
// nothing.
TEST_F(StorePaymentsTest, EachWriteWithoutAnswerReadsThePageAgainAndASecondTrySendsNothing)
{
    using namespace std::chrono_literals;
    // One write per row: the request expected from it and the action that starts it. The action is
    // run twice, so it has to look up its widgets itself and not keep them from one call to the
    // next.
    struct Row {
        const char* name;
        const char* method;
        const char* path;
        std::function<void(StorePaymentsPage*)> start;
    };
    const auto chooseTerminal = [](StorePaymentsPage* page) {
        auto* box = kit::byKey<QComboBox>(page, QStringLiteral("till-terminal-t-2"), true);
        box->setCurrentIndex(2);
        // Entry 2 for till t-2 is the free terminal, Terrasse.
        emit box->activated(2);
    };
    const auto attach = [](StorePaymentsPage* page) {
        // The first action of the menu is the terminal "Mobile", which the changed answer below
        // adds.
        kit::byKey<QPushButton>(page, QStringLiteral("store-terminal-add"), true)->menu()->actions().first()->trigger();
    };
    const auto detach = [](StorePaymentsPage* page) { kit::click(kit::byKey(page, QStringLiteral("store-terminal-remove-8"), true)); };
    // The path holds tr/5 with a plain slash because the fake backend matches paths after
    // decoding; what was really sent is checked in the attach test.
    const QList<Row> rows{{"a till's terminal", "PUT", "/api/v1/caisse/tills/t-2", chooseTerminal},
                          {"a terminal attached", "PUT", "/api/v1/caisse/stores/s-1/terminals/tr/5", attach},
                          {"a terminal detached", "DELETE", "/api/v1/caisse/stores/s-1/terminals/8", detach}};
    std::string answer = kPayments;
    // 24 is the length of the text replaced, "available_terminals":[] with its quotes. If either
    // changes, the other must follow, or the result is no longer valid JSON.
    answer.replace(answer.find(R"("available_terminals":[])"), 24, R"("available_terminals":[{"id":"tr/5","name":"Mobile"}])");
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new holder for each row, released at its end, so a late answer does not reach the page
        // of the next one.
        HeldAnswers late;
        backend.on(row.method, row.path, late.hold(FakeResponse::json(200, R"({"data":{}})")));
        StorePaymentsPage* page = open(answer.c_str());
        row.start(page);
        ASSERT_TRUE(kit::waitUntil([&] { return page->isBusy(); }));
        // Draws the busy state first, so that the second try goes through the widgets as the user
        // would then find them.
        kit::deliverPosted();
        row.start(page);
        ASSERT_TRUE(kit::waitUntil([&] { return snack() == outcomeUnknownMessage(); }));
        ASSERT_TRUE(kit::waitUntil([&] { return !page->isBusy(); }));
        // The page is new in each round, so the count starts again: one read on opening and one
        // after the lost write.
        EXPECT_EQ(page->answers(), 2);
        // Still one write, although the action was run twice.
        EXPECT_EQ(backend.requests(row.method, QString::fromUtf8(row.path)).size(), 1);
        late.release();
        // The page goes before the next row opens its own, and the deletions it queued are carried
        // out at once instead of during the next round.
        delete page;
        kit::dropDeleted();
    }
}

TEST_F(StorePaymentsTest, AFreeTerminalIsAttachedFromTheMenu)
{
    std::string answer = kPayments;
    answer.replace(answer.find(R"("available_terminals":[])"), 24, R"("available_terminals":[{"id":"tr/5","name":"Mobile"}])");
    backend.on("PUT", "/api/v1/caisse/stores/s-1/terminals/tr/5", 200, R"({"data":{}})");
    StorePaymentsPage* page = open(answer.c_str());
    auto* add = kit::byKey<QPushButton>(page, QStringLiteral("store-terminal-add"), true);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->toolTip(), QStringLiteral("Ajouter un terminal"));
    // With a terminal to add, the hint gives way to the button.
    EXPECT_EQ(kit::byKey(page, QStringLiteral("store-terminal-hint")), nullptr);
    ASSERT_EQ(add->menu()->actions().size(), 1);
    add->menu()->actions().first()->trigger();
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Terminal rattaché au magasin."); }));
    const QList<RecordedRequest> sent = backend.requests("PUT", QStringLiteral("/api/v1/caisse/stores/s-1/terminals/tr/5"));
    // Asserted before first() is called, which must not be used on an empty list.
    ASSERT_EQ(sent.size(), 1);
    // The target is the path as sent: the slash in the id is encoded, so tr/5 stays one segment
    // instead of becoming two.
    EXPECT_EQ(sent.first().target, QStringLiteral("/api/v1/caisse/stores/s-1/terminals/tr%2F5"));
}

TEST_F(StorePaymentsTest, ALoadFailureOffersToTryAgain)
{
    on("GET", "/caisse/stores/s-1/payments", 500, R"({"message":"Panne du serveur"})");
    auto* page = show(new StorePaymentsPage(nullptr, QStringLiteral("s-1"), QStringLiteral("Centre")));
    ASSERT_TRUE(kit::waitUntil([&] { return page->loadError().has_value(); }));
    kit::deliverPosted();
    // The server's own message is shown, not a general one.
    EXPECT_TRUE(kit::byText(page, QStringLiteral("Panne du serveur")));
    // Staging the same path again replaces the failure, and has to come before the click, which
    // reads at once.
    on("GET", "/caisse/stores/s-1/payments", 200, kPayments);
    kit::click(kit::byKey(page, QStringLiteral("store-payments-retry"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return page->data().has_value(); }));
}

// The cash-machine editor.

TEST(CashMachineDialog, EditingSendsWhatWasTypedAndKeepsThePasswordUnlessGiven)
{
    // Made from a machine as the page receives it. The dialog is not shown and has no backend:
    // _body() gives what a save would send.
    _CashMachineDialog dialog(json::parse(R"({"id":"m-1","name":"CashDro A","host":"10.0.0.5","port":8080,"use_https":true,
        "username":"admin","pos_id":"POS1","timeout_seconds":6,"allow_manual_cash":false,"enabled":true,"tills":["Caisse 1"]})"));
    EXPECT_EQ(dialog.title(), QStringLiteral("CashDro A"));
    // A stored password is not part of the answer, so the field starts empty and its placeholder
    // says that leaving it so changes nothing.
    EXPECT_EQ(dialog.field("cashdro-password")->text(), QString());
    EXPECT_EQ(dialog.field("cashdro-password")->placeholderText(), QStringLiteral("Inchangé si vide"));
    EXPECT_EQ(dialog.field("cashdro-password")->echoMode(), QLineEdit::Password);
    // Caisse 1 uses this machine, so it cannot be deleted.
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("cashdro-delete")), nullptr);
    EXPECT_NE(dialog.findChild<SettingsSwitchLine*>(QStringLiteral("cashdro-active")), nullptr);
    // With nothing touched the values come back as they were, without the id and the tills, which
    // are not edited here, and without a password key: an empty one would read as a change.
    EXPECT_EQ(*dialog._body(), json::parse(R"({"name":"CashDro A","host":"10.0.0.5","port":8080,"use_https":true,"username":"admin",
        "pos_id":"POS1","timeout_seconds":6,"allow_manual_cash":false,"enabled":true})"));
    // Each kind of field treats blanks in its own way. A password of two spaces is kept as typed,
    // a blank pos_id becomes null, an empty port is left out, and " 9 " is read as the number 9.
    dialog.field("cashdro-password")->setText(QStringLiteral("  "));
    dialog.field("cashdro-pos")->setText(QStringLiteral(" "));
    dialog.field("cashdro-port")->setText(QString());
    dialog.field("cashdro-timeout")->setText(QStringLiteral(" 9 "));
    EXPECT_EQ(*dialog._body(), json::parse(R"({"name":"CashDro A","host":"10.0.0.5","use_https":true,"username":"admin",
        "password":"  ","pos_id":null,"timeout_seconds":9,"allow_manual_cash":false,"enabled":true})"));
}

// A port or a delay that does not read is refused under its field, never
// sent as no value (the machine's default port or delay).
TEST(CashMachineDialog, APortOrADelayThatDoesNotReadIsRefusedUnderItsField)
{
    struct Case {
        const char* field;
        const char* typed;
        const char* refusal;
    };
    // The comma is read as a decimal sign: "80,5" is a number but not a whole one, unlike "80a",
    // which is no number. "0,005" must not be rounded to 0, nor read as 5. 70000 and 0 lie just
    // outside what a port may be, 1 to 65535.
    const QList<Case> cases{
        {"cashdro-port", "80a", "Port : nombre attendu."},
        {"cashdro-port", "80,5", "Port : nombre entier attendu."},
        {"cashdro-port", "70000", "Port : au plus 65535."},
        {"cashdro-port", "0", "Port : au moins 1."},
        {"cashdro-timeout", "4 s", "Délai de réponse : nombre attendu."},
        {"cashdro-timeout", "0,005", "Délai de réponse : nombre entier attendu."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        // A new dialog for each case, so a message left by one cannot satisfy the next.
        _CashMachineDialog dialog(json::parse(R"({"id":"m-1","name":"CashDro A","host":"10.0.0.5","port":8080,
            "username":"admin","timeout_seconds":6,"tills":["Caisse 1"]})"));
        dialog.field(QString::fromLatin1(c.field))->setText(QString::fromUtf8(c.typed));
        // _body() does two things: it returns nothing when a field is refused, and it shows the
        // reason under that field. The message checks below depend on this call.
        EXPECT_EQ(dialog._body(), std::nullopt);
        auto* message = dialog.findChild<QLabel*>(QString::fromLatin1(c.field) + QStringLiteral("-message"));
        ASSERT_NE(message, nullptr);
        // The dialog is not on screen, so isVisible() would be false for any label; isHidden()
        // tells whether the label itself was hidden.
        EXPECT_FALSE(message->isHidden());
        EXPECT_EQ(message->text(), QString::fromUtf8(c.refusal));
        // Typed again as a whole number, it is sent and the message goes.
        dialog.field(QString::fromLatin1(c.field))->setText(QStringLiteral("81"));
        // 81 is valid both as a port and as a delay, so one text serves the two fields. This call
        // is also what clears the message.
        ASSERT_TRUE(dialog._body().has_value());
        EXPECT_TRUE(message->isHidden());
    }
}

TEST(CashMachineDialog, ANewMachineNeedsItsFieldsAndHasNoActiveSwitch)
{
    // No machine means that a new one is being created.
    _CashMachineDialog dialog(std::nullopt);
    EXPECT_EQ(dialog.title(), QStringLiteral("Nouveau monnayeur"));
    // A machine that does not exist yet can be neither switched off nor deleted.
    EXPECT_EQ(dialog.findChild<SettingsSwitchLine*>(QStringLiteral("cashdro-active")), nullptr);
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("cashdro-delete")), nullptr);
    EXPECT_EQ(dialog.field("cashdro-port")->placeholderText(), QStringLiteral("80"));
    EXPECT_EQ(dialog.field("cashdro-timeout")->placeholderText(), QStringLiteral("4"));
    // This call makes the messages appear, so it has to come before the loop that looks for them.
    EXPECT_EQ(dialog._body(), std::nullopt);
    // The password is required here, whereas for an existing machine an empty one means unchanged.
    for (const char* key : {"cashdro-name", "cashdro-host", "cashdro-user", "cashdro-password"})
        EXPECT_FALSE(dialog.findChild<QLabel*>(QString::fromLatin1(key) + QStringLiteral("-message"))->isHidden()) << key;
    // pos_id may stay empty, and so may the port and the delay, whose placeholders 80 and 4 tell
    // what then applies.
    EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("cashdro-pos-message"))->isHidden());
    dialog.field("cashdro-name")->setText(QStringLiteral("Caisse avant"));
    dialog.field("cashdro-host")->setText(QStringLiteral("192.168.1.40"));
    dialog.field("cashdro-user")->setText(QStringLiteral("admin"));
    dialog.field("cashdro-password")->setText(QStringLiteral("s3cret"));
    // Port and delay are left out, not sent as the placeholders' 80 and 4, and there is no
    // "enabled" since the switch is absent. The two options nobody touched are sent as false, and
    // the empty pos_id as null.
    EXPECT_EQ(*dialog._body(), json::parse(R"({"name":"Caisse avant","host":"192.168.1.40","use_https":false,"username":"admin",
        "password":"s3cret","pos_id":null,"allow_manual_cash":false})"));
}

TEST_F(StorePaymentsTest, AMachineNoTillUsesCanBeDeletedFromItsDialog)
{
    on("DELETE", "/caisse/stores/s-1/cash-machines/m-1", 200, R"({"data":{}})");
    StorePaymentsPage* page = open();
    // m-1 has an empty "tills" list in kPayments, which is why its dialog offers to delete it.
    kit::click(kit::byKey(page, QStringLiteral("store-cashdro-m-1"), true));
    QPushButton* remove = nullptr;
    // Searched from the window and not from the page, because the dialog is not a child of the
    // page's own content.
    ASSERT_TRUE(kit::waitUntil([&] { return (remove = kit::byKey<QPushButton>(window.get(), QStringLiteral("cashdro-delete"), true)); }));
    kit::click(remove);
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Monnayeur supprimé."); }));
    EXPECT_EQ(count("DELETE", "/caisse/stores/s-1/cash-machines/m-1"), 1);
}

// A till or terminal whose id no address takes still draws; its action sends
// nothing, tells why and leaves the page free for the next one.
TEST_F(StorePaymentsTest, ARowWithoutAnIdDrawsAndItsActionSendsNothing)
{
    // Each case changes one id in the answer and then performs the action that would need it in an
    // address.
    struct Case {
        const char* name;
        const char* from; // replaced in kPayments
        const char* to;
        std::function<void(QWidget*)> act;
    };
    const Case cases[] = {
        {"till saved", R"({"id":"t-2",)", R"({"id":null,)",
         [](QWidget* page) {
             // The key ends right after its dash: a row's key is built from its id, and a null id
             // adds nothing to it.
             auto* box = kit::byKey<QComboBox>(page, QStringLiteral("till-terminal-"), true);
             // An ASSERT in a lambda leaves only the lambda; the wait for the snack bar further
             // down then fails the test.
             ASSERT_NE(box, nullptr);
             box->setCurrentIndex(2);
             emit box->activated(2);
         }},
        {"terminal removed", R"({"id":8,)", R"({"id":"",)",
         [](QWidget* page) {
             auto* remove = kit::byKey(page, QStringLiteral("store-terminal-remove-"), true);
             ASSERT_NE(remove, nullptr);
             // This terminal has an empty id, and the refusal must come before any DELETE is sent.
             kit::click(remove);
         }},
        {"terminal attached", R"("available_terminals":[])", R"("available_terminals":[{"id":"..","name":"Mobile"}])",
         [](QWidget* page) {
             // The id here is "..", which is text but would climb one level in the path, so it is
             // refused like an empty one.
             auto* add = kit::byKey<QPushButton>(page, QStringLiteral("store-terminal-add"), true);
             ASSERT_TRUE(add && add->menu() && !add->menu()->actions().isEmpty());
             add->menu()->actions().first()->trigger();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The check at the end of a round goes through all requests received, so it must start
        // from none.
        backend.clearRequests();
        std::string answer = kPayments;
        // The searched text has to be in kPayments exactly as written: replace() throws when
        // find() gives no position.
        answer.replace(answer.find(c.from), std::strlen(c.from), c.to);
        on("GET", "/caisse/stores/s-1/payments", 200, QByteArray::fromStdString(answer));
        // Each round has a host of its own, so the snack bar found below is this round's and goes
        // away with it; one left from the round before would show the same text and prove nothing.
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* page = new StorePaymentsPage(nullptr, QStringLiteral("s-1"), QStringLiteral("Centre"), &host);
        layout->addWidget(page);
        host.show();
        ASSERT_TRUE(kit::waitUntil([&] { return page->data().has_value(); }));
        kit::deliverPosted();
        c.act(page);
        TiskrelSnackBar* bar = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] { return (bar = kit::byKey<TiskrelSnackBar>(&host, QStringLiteral("tiskrel-snack-bar"), true)); }));
        EXPECT_EQ(bar->text(), QStringLiteral("Identifiant invalide."));
        // A refused action must not leave the page busy, or the other rows could not be used any
        // more.
        EXPECT_FALSE(page->isBusy());
        // Only reads may have left, whatever the action: a PUT or DELETE with a damaged path would
        // show here.
        for (const RecordedRequest& request : backend.requests())
            EXPECT_EQ(request.method, QStringLiteral("GET")) << request.target.toStdString();
    }
}

TEST_F(StorePaymentsTest, AStoreWithoutAnIdShowsTheRefusalAndSendsNothing)
{
    auto* page = show(new StorePaymentsPage(nullptr, QString(), QStringLiteral("Centre")));
    // With no id there is no request to wait for, so the end of loading is the sign that the page
    // has given its refusal.
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading(); }));
    EXPECT_TRUE(kit::byText(page, QStringLiteral("Identifiant invalide.")));
    // Not even the read is sent: with an empty id its path would lack the store's segment.
    EXPECT_TRUE(backend.requests().isEmpty());
}
