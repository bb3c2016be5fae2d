/*
 * Checks which actions an after-sales case offers and what each one sends. A table test hands JSON
 * cases straight to the page's rule function and compares labels and placement. The other tests
 * show the page against a fake server, press an action, fill in the dialog it opens, and compare
 * the path, body and header of the request. They also follow what comes afterwards: the case is
 * read again after an accepted write or one without an answer, and kept as it stands after a
 * refusal.
 */
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/utils/background_write.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/snack_bar.h"
#include "webshop/sav_case_page.h"
#include "webshop/webshop_loader.h"

#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Serves the page from a fake server with a test session. A test registers its answers first and
// then calls show(), which already sends the first read.
class SavCaseActionsTest : public ::testing::Test {
protected:
    // The base address ends in /w, which is why the paths registered below begin with it.
    void SetUp() override { AppConfig::loadText(QStringLiteral("WEBSHOP_API_BASE_URL=%1/w\n").arg(backend.baseUrl())); }
    void TearDown() override
    {
        // The page goes first, so that the check after it can tell whether its requests ended with
        // it. The configuration is unloaded last because it is shared by the whole process.
        page.reset();
        EXPECT_TRUE(kit::requestsEnded());
        AppConfig::unload();
    }

    // Returns once the title is visible, which means that the case was read and its actions can be
    // looked up. Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a
    // value. The fixture keeps ownership of the page.
    SavCasePage* show(qint64 id)
    {
        page = std::make_unique<SavCasePage>(id, service);
        page->resize(1200, 900);
        page->show();
        EXPECT_TRUE(kit::waitUntil([this] { return kit::byKey(page.get(), "webshop-sav-title", true); }));
        return page.get();
    }
    // The bar on screen (a replaced one waits hidden for its deletion).
    DetailActionBar* shownBar() const
    {
        // Asks for visibility relative to the page, so the result does not depend on whether the
        // window itself is on screen.
        for (auto* bar : page->findChildren<DetailActionBar*>(QStringLiteral("webshop-sav-action-bar")))
            if (bar->isVisibleTo(page.get()))
                return bar;
        return nullptr;
    }
    // Finds buttons on the bar itself, not entries of its menu, and returns null when the bar or
    // the label is absent. The pointer should be fetched again after a write, since the bar may
    // have been replaced.
    QPushButton* action(const QString& label) const
    {
        DetailActionBar* bar = shownBar();
        if (!bar)
            return nullptr;
        for (QPushButton* button : bar->buttons())
            if (button->text() == label)
                return button;
        return nullptr;
    }
    // A failed ASSERT leaves this helper but not the test that called it, so later steps still run
    // and may fail in turn.
    void openMenuEntry(const QString& label)
    {
        DetailActionBar* bar = shownBar();
        ASSERT_TRUE(bar && bar->moreButton());
        kit::click(bar->moreButton());
        // The menu opens through events, so it is polled for before its entries are read.
        ASSERT_TRUE(kit::waitUntil([bar] { return bar->openMenu() != nullptr; }));
        auto* menu = qobject_cast<DetailActionMenu*>(bar->openMenu());
        ASSERT_TRUE(menu);
        for (QPushButton* item : menu->items())
            if (item->text() == label) {
                // Leaves the loop right after the click, since the entry may close the menu whose
                // items are being walked.
                kit::click(item);
                return;
            }
        FAIL() << label.toStdString();
    }
    // Searches from the window and not from the page, because dialogs lie over the page and are
    // not necessarily among its children. Visibility is not checked, so a result means only that
    // the widget exists.
    template <typename T = QWidget> T* inWindow(const char* key) const
    {
        return page->window()->findChild<T*>(QString::fromLatin1(key));
    }
    // Gives a null value when fewer requests were sent, so a comparison fails with a readable
    // message instead of reading past the list.
    Json bodyOf(const QString& path, int index = 0) const
    {
        const QList<RecordedRequest> sent = backend.requests("POST", path);
        return index < sent.size() ? Json::parse(sent[index].body.toStdString()) : Json();
    }

    // Members are destroyed in reverse order, so the server outlives the page and the service that
    // talk to it.
    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    std::shared_ptr<WebshopService> service = std::make_shared<WebshopService>();
    std::unique_ptr<SavCasePage> page;
};

// Condenses an action into one word for the table: its place, then "!" if it is destructive, then
// " off" if it has no callback. A refusal in the menu becomes "menu!". The menu is tested first,
// so it wins over the primary flag.
QString kindOf(const DetailAction& action)
{
    QString kind = action.inMenu ? QStringLiteral("menu") : action.primary ? QStringLiteral("primary") : QStringLiteral("button");
    if (action.destructive)
        kind += QStringLiteral("!");
    if (!action.action && !action.press)
        kind += QStringLiteral(" off");
    return kind;
}

} // namespace

// Runs without the fixture: no server is involved, because the rules depend on the case, the
// return view and the issue lines that are passed in.
TEST(SavCaseActionsRules, TheTableFollowsTheCase)
{
    const struct {
        const char* name;
        const char* savCase;
        const char* view;
        // Written as "label|kind" in display order. Some pairs differ in one fact: with can_refund
        // false a failed refund loses its retry and transfer actions, and a customer return
        // without lines asks to choose the articles while a carrier return goes straight to
        // receiving. An empty return_label object still counts as a label.
        QStringList expected;
    } cases[] = {
        {"submitted complaint", R"({"status":"submitted","origin":"complaint","order_id":5,"requested_resolution":"voucher"})", "{}",
         {"Accepter|primary", "Redemander des photos|button", "Refuser|menu!", "Ouvrir la commande|menu"}},
        {"open withdrawal", R"({"status":"open","origin":"withdrawal"})", "{}", {"Action à mener|primary", "Renvoyer l’e-mail|menu"}},
        {"delivery awaiting the customer", R"({"status":"awaiting_customer","origin":"delivery"})", "{}",
         {"Action à mener|primary", "Renvoyer l’e-mail|menu"}},
        {"decided refund failed", R"({"status":"decided","resolution":"refund","refund_status":"failed","can_refund":true,"order_id":5})", "{}",
         {"Réessayer le remboursement|primary", "Passer au virement|menu", "Relancer le règlement|button", "Ouvrir la commande|menu"}},
        {"decided refund failed, no refund", R"({"status":"decided","resolution":"refund","refund_status":"failed","can_refund":false})", "{}",
         {"Relancer le règlement|button"}},
        {"decided refund to refund", R"({"status":"decided","resolution":"refund","refund_status":"to_refund","can_refund":true,
           "refund_plan":{"provider_label":"PayPal"},"replacement_status":"failed"})", "{}",
         {"Rembourser par PayPal|primary", "Relancer le remplacement|button"}},
        {"to pay", R"({"status":"decided","refund_status":"to_pay","can_refund":false})", "{}",
         {"Virement effectué|primary", "Relancer le règlement|button"}},
        {"customer return awaiting return", R"({"status":"awaiting_return","origin":"customer_return"})",
         R"({"case":{"order":{"lines":[{"id":11,"name":"Tasse"}]}},"returnAvailable":{"11":1}})",
         {"Choisir les articles|primary", "Annuler le retour|menu!"}},
        {"carrier return awaiting return", R"({"status":"awaiting_return","origin":"carrier_return"})",
         R"({"case":{"order":{"lines":[{"id":11,"name":"Tasse"}]}},"returnAvailable":{"11":1}})",
         {"Réceptionner le retour|primary", "Annuler le retour|menu!"}},
        {"withdrawal awaiting the form", R"({"status":"awaiting_form","origin":"withdrawal"})", "{}",
         {"Choisir les articles|primary", "Annuler le retour|menu!", "Envoyer le formulaire de rétractation|button", "Renvoyer l’e-mail|menu"}},
        {"return with lines, no label", R"({"status":"awaiting_return","origin":"customer_return","issues":[{"id":1,"status":"open"}]})", "{}",
         {"Réceptionner le retour|primary", "Annuler le retour|menu!", "Créer l’étiquette de retour|button"}},
        {"a label", R"({"status":"awaiting_return","origin":"customer_return","issues":[{"id":1,"status":"open"}],"return_label":{"tracking_number":"X"}})",
         "{}", {"Réceptionner le retour|primary", "Annuler le retour|menu!", "Voir l’étiquette de retour|button"}},
        {"a label once resolved", R"({"status":"resolved","origin":"complaint","return_label":{},"refund_status":"awaiting_bank_details"})", "{}",
         {"Voir l’étiquette de retour|button", "Redemander les coordonnées bancaires|button"}},
        {"submitted with a label and an order", R"({"status":"submitted","origin":"complaint","order_id":5,"return_label":{}})", "{}",
         {"Accepter|primary", "Redemander des photos|button", "Refuser|menu!", "Voir l’étiquette de retour|button",
          "Ouvrir la commande|menu"}},
    };
    auto service = std::make_shared<WebshopService>();
    for (const auto& entry : cases) {
        // Built but not shown; it is there only to call the rule function on.
        SavCasePage page(9, service);
        const Json savCase = Json::parse(entry.savCase);
        QList<Json> lines;
        // The rule function takes the lines as a separate argument, so they are copied out of the
        // case; without "issues" the list stays empty.
        if (savCase.contains("issues"))
            for (const Json& line : savCase["issues"])
                lines << line;
        QStringList got;
        for (const DetailAction& action : page._actions(savCase, Json::parse(entry.view), lines))
            got << action.label + QStringLiteral("|") + kindOf(action);
        // Lists are compared in order, so moving an action is a failure as well as adding or
        // losing one.
        EXPECT_EQ(got, entry.expected) << entry.name;
    }
}

TEST_F(SavCaseActionsTest, AcceptingWithTheCustomersWish)
{
    // The requested resolution is what the dialog should preselect; the order adds a menu entry
    // that plays no part here.
    backend.on("GET", "/w/pilotage/sav/41", 200, R"({"data":{"id":41,"origin":"complaint","status":"submitted","integration_id":4,
      "requested_resolution":"voucher","order_id":5}})");
    backend.on("POST", "/w/pilotage/sav/41/review", 200, R"({"data":{}})");
    show(41);
    ASSERT_TRUE(action(QStringLiteral("Accepter")));
    kit::click(action(QStringLiteral("Accepter")));
    QRadioButton* voucher = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (voucher = inWindow<QRadioButton>("webshop-sav-solution-voucher")) != nullptr; }));
    // The customer's wish is already checked and marked in its label, so the confirm button is
    // usable without a choice.
    EXPECT_TRUE(voucher->isChecked());
    EXPECT_EQ(voucher->text(), QStringLiteral("Bon d’achat (souhait de la cliente)"));
    EXPECT_EQ(inWindow<QRadioButton>("webshop-sav-solution-refund")->text(), QStringLiteral("Remboursement et note de crédit"));
    auto* confirm = inWindow<QPushButton>("webshop-sav-solution-confirm");
    EXPECT_TRUE(confirm->isEnabled());
    // The answer is capped.
    inWindow<QPlainTextEdit>("webshop-sav-solution-answer")->setPlainText(QString(2100, QLatin1Char('a')));
    // Text beyond 2000 characters is cut in the field itself, so the limit holds before anything
    // is sent.
    EXPECT_EQ(inWindow<QPlainTextEdit>("webshop-sav-solution-answer")->toPlainText().size(), 2000);
    // A blank answer must leave no key in the body, which the comparison with just the decision
    // and the resolution shows.
    inWindow<QPlainTextEdit>("webshop-sav-solution-answer")->setPlainText(QStringLiteral("   "));
    kit::click(confirm);
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("POST", "/w/pilotage/sav/41/review") == 1; }));
    EXPECT_EQ(bodyOf("/w/pilotage/sav/41/review"), Json::parse(R"({"decision":"accept","resolution":"voucher"})"));
    ASSERT_TRUE(kit::waitUntil([this] { return kit::byText(page->window(), QStringLiteral("Réclamation acceptée.")); }));
    // The first read came from show(); the second follows the accepted write and brings the new
    // state.
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("GET", "/w/pilotage/sav/41") == 2; }));
    // The title is waited for again because the page may be rebuilding itself from the second
    // read.
    ASSERT_TRUE(kit::waitUntil([this] { return kit::byKey(page.get(), "webshop-sav-title", true); }));
    EXPECT_FALSE(page->isBusy());
}

TEST_F(SavCaseActionsTest, TextsAreSentTrimmedAndBlankSendsNothing)
{
    backend.on("GET", "/w/pilotage/sav/42", 200, R"({"data":{"id":42,"origin":"complaint","status":"submitted","integration_id":4}})");
    backend.on("POST", "/w/pilotage/sav/42/review", 200, R"({"data":{}})");
    show(42);
    // Blank: nothing sent.
    kit::click(action(QStringLiteral("Redemander des photos")));
    QPlainTextEdit* field = nullptr;
    // The pointer is assigned inside the condition, so after a successful wait it refers to the
    // dialog that is open now.
    ASSERT_TRUE(kit::waitUntil([&] { return (field = inWindow<QPlainTextEdit>("webshop-sav-text-field")) != nullptr; }));
    field->setPlainText(QStringLiteral("  "));
    kit::click(inWindow<QPushButton>("webshop-sav-text-send"));
    // Waits for the dialog to be gone before counting, so that a request it might have sent has
    // had its chance to start.
    ASSERT_TRUE(kit::waitUntil([this] { return inWindow("webshop-sav-text-field") == nullptr; }));
    EXPECT_EQ(backend.count("POST", "/w/pilotage/sav/42/review"), 0);
    // Giving up on the text must also free the page, or no further action could be pressed.
    EXPECT_FALSE(page->isBusy());

    // Refusing is an entry of the menu and not a button on the bar, so it needs the helper.
    openMenuEntry(QStringLiteral("Refuser"));
    // The field of the first dialog no longer exists, so the pointer is fetched again.
    ASSERT_TRUE(kit::waitUntil([&] { return (field = inWindow<QPlainTextEdit>("webshop-sav-text-field")) != nullptr; }));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Motif envoyé à la cliente"));
    field->setPlainText(QStringLiteral("  Hors délai. "));
    kit::click(inWindow<QPushButton>("webshop-sav-text-send"));
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("POST", "/w/pilotage/sav/42/review") == 1; }));
    // Refusing uses the same address as accepting; the decision tells them apart, and the message
    // arrives without its outer spaces.
    EXPECT_EQ(bodyOf("/w/pilotage/sav/42/review"), Json::parse(R"({"decision":"refuse","message":"Hors délai."})"));
    ASSERT_TRUE(kit::waitUntil([this] { return kit::byText(page->window(), QStringLiteral("Réclamation refusée.")); }));
}

TEST_F(SavCaseActionsTest, DecideAndAdminPathsUnderTheShop)
{
    // The case names no wish, so unlike the complaint above nothing is preselected.
    backend.on("GET", "/w/pilotage/sav/43", 200, R"({"data":{"id":43,"origin":"delivery","status":"awaiting_customer","integration_id":4}})");
    backend.on("POST", "/w/pilotage/sav/43/decision", 200, R"({"data":{}})");
    show(43);
    kit::click(action(QStringLiteral("Action à mener")));
    QPushButton* confirm = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (confirm = inWindow<QPushButton>("webshop-sav-solution-confirm")) != nullptr; }));
    // Confirming has to wait for an explicit choice.
    EXPECT_FALSE(confirm->isEnabled());
    for (const char* word : {"webshop-sav-solution-refund", "webshop-sav-solution-voucher", "webshop-sav-solution-replacement", "webshop-sav-solution-none"})
        EXPECT_TRUE(inWindow(word)) << word;
    // "None" is a real choice: it enables the button and is sent as a resolution, not left out.
    inWindow<QRadioButton>("webshop-sav-solution-none")->setChecked(true);
    EXPECT_TRUE(confirm->isEnabled());
    inWindow<QPlainTextEdit>("webshop-sav-solution-answer")->setPlainText(QStringLiteral(" Vu au téléphone. "));
    kit::click(confirm);
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("POST", "/w/pilotage/sav/43/decision") == 1; }));
    // The text is sent trimmed under "answer", where a refusal uses "message".
    EXPECT_EQ(bodyOf("/w/pilotage/sav/43/decision"), Json::parse(R"({"resolution":"none","answer":"Vu au téléphone."})"));
    ASSERT_TRUE(kit::waitUntil([this] { return kit::byText(page->window(), QStringLiteral("Solution enregistrée.")); }));
}

TEST_F(SavCaseActionsTest, ItemSelectionSendsEveryCandidate)
{
    // Choosing articles needs two sources: the case itself, and a second view with the order lines
    // and the quantities that can still be returned.
    backend.on("GET", "/w/pilotage/sav/44", 200, R"({"data":{"id":44,"origin":"customer_return","status":"awaiting_return","integration_id":4}})");
    backend.on("GET", "/w/admin/sav/44", 200, R"({"data":{"case":{"order":{"lines":[{"id":11,"name":"Tasse"},{"id":12,"name":"Bol"},
      {"id":13,"name":"Port","picking_excluded":true},{"id":14,"name":"Plat"}]}},"returnAvailable":{"11":2,"12":1.5,"13":1}}})");
    backend.on("POST", "/w/admin/sav/44/retour/articles", 200, R"({"data":{}})");
    show(44);
    kit::click(action(QStringLiteral("Choisir les articles")));
    QPushButton* save = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (save = inWindow<QPushButton>("webshop-sav-items-save")) != nullptr; }));
    // Saving stays closed while each quantity is zero.
    EXPECT_FALSE(save->isEnabled());
    auto* tasse = inWindow<SavStepper>("webshop-sav-items-stepper-11");
    auto* bol = inWindow<SavStepper>("webshop-sav-items-stepper-12");
    ASSERT_TRUE(tasse && bol);
    // Two lines are left out for different reasons: 13 is excluded from picking although one could
    // be returned, and 14 has no returnable quantity.
    EXPECT_FALSE(inWindow("webshop-sav-items-stepper-13"));
    EXPECT_FALSE(inWindow("webshop-sav-items-stepper-14"));
    EXPECT_TRUE(kit::byText(page->window(), QStringLiteral("Jusqu’à 1.5")));
    // Starts at zero, so there is nothing to take away yet.
    EXPECT_FALSE(tasse->minus()->isEnabled());
    kit::click(bol->plus());
    EXPECT_EQ(bol->value(), 1);
    // Steps are whole: from 1 the next would be 2, above the 1.5 that is available, so the counter
    // stops short of its limit.
    EXPECT_FALSE(bol->plus()->isEnabled());
    EXPECT_TRUE(save->isEnabled());
    kit::click(save);
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("POST", "/w/admin/sav/44/retour/articles") == 1; }));
    // The untouched article is sent as 0 and not left out, so the server receives a quantity for
    // both candidates.
    EXPECT_EQ(bodyOf("/w/admin/sav/44/retour/articles"), Json::parse(R"({"items":{"11":0,"12":1}})"));
    // This path is given the shop through a header, taken from the integration_id of the case.
    EXPECT_EQ(backend.requests("POST", "/w/admin/sav/44/retour/articles")[0].header(QStringLiteral("x-webshop-integration")), QStringLiteral("4"));
    ASSERT_TRUE(kit::waitUntil([this] { return kit::byText(page->window(), QStringLiteral("Articles attendus enregistrés.")); }));
}

// An operation whose answer never came may stand (a settlement asked all
// the same): the case is read again before any action is offered again, and
// the operation went out once, with the press's handle.
TEST_F(SavCaseActionsTest, AnOperationWithoutAnswerReadsTheCaseAgainBeforeItIsOfferedAgain)
{
    // Shortens the wait for the start of an answer, so that the held request is given up within
    // the test's own waits.
    ScopedTunable quick{AuthenticatedHttpClient::kResponseHeadLimit, 2000ms};
    backend.on("GET", "/w/pilotage/sav/46", 200, R"({"data":{"id":46,"origin":"delivery","status":"decided","integration_id":4}})");
    HeldAnswers held;
    // The answer would be a success, so what the page does next comes from the silence and not
    // from an error status.
    backend.on("POST", "/w/pilotage/sav/46/settle", held.hold(FakeResponse::json(200, R"({"data":{}})")));
    // Created before the press so that it sees the whole operation.
    const kit_writes::Watch watch;
    show(46);
    kit::click(action(QStringLiteral("Relancer le règlement")));
    // Makes sure that the request reached the server before the page gives up: the operation may
    // have taken effect although no answer came back.
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    ASSERT_TRUE(page->isBusy());
    // Nothing has been released yet, so the page can only become free through the time limit.
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isBusy(); }));
    // Offered again only once the case was read again.
    ASSERT_TRUE(kit::waitUntil([&] {
        // Looked up on each poll because the second read can replace the bar and its buttons.
        QPushButton* again = action(QStringLiteral("Relancer le règlement"));
        return again && again->isEnabled();
    }));
    // One read from show() and one after the lost answer.
    EXPECT_EQ(backend.count("GET", "/w/pilotage/sav/46"), 2);
    // Let go only now, so the late answer had no part in the checks above.
    held.release();
    // The page must not repeat the operation by itself, since the first one may stand.
    EXPECT_EQ(backend.count("POST", "/w/pilotage/sav/46/settle"), 1);
    EXPECT_EQ(watch.outside(), QStringList());
}

TEST_F(SavCaseActionsTest, OneActionAtATimeAndAFailureKeepsTheCase)
{
    backend.on("GET", "/w/pilotage/sav/45", 200, R"({"data":{"id":45,"origin":"delivery","status":"decided","integration_id":4,
      "refund_status":"awaiting_bank_details","order_id":5}})");
    FakeResponse failure = FakeResponse::json(422, R"({"message":"Règlement impossible."})");
    // The delay keeps the operation running long enough for the busy state to be examined.
    failure.delayMs = 300;
    backend.on("POST", "/w/pilotage/sav/45/settle", [failure](const RecordedRequest&) { return failure; });
    show(45);
    kit::click(action(QStringLiteral("Relancer le règlement")));
    // Checked without waiting: the page has to be busy by the time the click returns, or a second
    // press could slip in.
    ASSERT_TRUE(page->isBusy());
    // While it runs: the writing actions are the page's one press, held
    // together; the order stays open to reach.
    const QList<DetailAction> actions = page->_actions(page->caseData(), page->returnView(), {});
    // In order: settle again, ask for the bank details, open the order. The checks below go by
    // these positions.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_TRUE(actions[0].press && actions[1].press);
    // A shared key ties the two writes together, so running one holds back the other as well.
    EXPECT_EQ(actions[0].pressKey, actions[1].pressKey);
    EXPECT_TRUE(actions[2].action && !actions[2].press);
    ASSERT_TRUE(action(QStringLiteral("Redemander les coordonnées bancaires")));
    // The button remains on the bar but cannot be pressed, so the layout does not jump during the
    // write.
    EXPECT_FALSE(action(QStringLiteral("Redemander les coordonnées bancaires"))->isEnabled());
    ASSERT_TRUE(kit::waitUntil([this] { return !page->isBusy(); }));
    EXPECT_EQ(backend.count("POST", "/w/pilotage/sav/45/settle"), 1);
    // The other write never went out.
    EXPECT_EQ(backend.count("POST", "/w/admin/sav/45/email-banque"), 0);
    EXPECT_TRUE(kit::byText(page->window(), QStringLiteral("Règlement impossible.")));
    // A refusal is a definite answer, so the case is not read again; compare the test above, where
    // the missing answer forces a second read.
    EXPECT_EQ(backend.count("GET", "/w/pilotage/sav/45"), 1);
    EXPECT_TRUE(kit::byKey(page.get(), "webshop-sav-title", true));
    ASSERT_TRUE(action(QStringLiteral("Relancer le règlement")));
    // After the refusal the same action can be tried again at once.
    EXPECT_TRUE(action(QStringLiteral("Relancer le règlement"))->isEnabled());
}
