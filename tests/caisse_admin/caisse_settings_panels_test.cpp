/*
 * Exercises the payment account and promotion settings from their text helpers up to whole panels
 * talking to a fake backend. The value tests call the panels' helpers directly on JSON; the dialog
 * tests fill in the fields and look at the body the dialog would send; the panel tests click and
 * then read the recorded requests. Panels load by themselves once shown, so a test registers its
 * answers first, shows the panel, and waits for its data or its widgets before touching them. The
 * last two tests build their own window per case, to check where a message appears and when a
 * control may be used again.
 */
#include "caisse/caisse_settings_panels.h"
#include "core/http/authenticated_http_client.h"
#include "core/utils/exceptions.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/settings_kit/settings_switch_line.h"
#include "core/utils/clock.h"
#include "core/widgets/choice_chip.h"

#include "caisse_admin_kit.h"
#include "support/held_answers.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Payment accounts.

TEST(PaymentAccountsValues, TitlesSubtitlesAndTheTerminalsOfAnAccount)
{
    // A label wins over the provider's name, except when it is empty. A provider without a display
    // name of its own, here stripe, shows its raw key, so an account of an unknown kind still has
    // a title.
    const std::pair<const char*, const char*> titles[] = {
        {R"({"provider":"sumup"})", "SumUp"},
        {R"({"provider":"mollie","label":"Boutique"})", "Boutique"},
        {R"({"provider":"fake"})", "Test"},
        {R"({"provider":"stripe","label":""})", "stripe"},
    };
    for (const auto& [account, title] : titles)
        EXPECT_EQ(PaymentAccountsPanel::_accountTitle(json::parse(account)), QString::fromUtf8(title)) << account;
    // The mode reads Production for live and Test for sandbox. Zero and one both take the
    // singular, as French does; 3 gives "terminaux".
    const Json live = json::parse(R"({"provider":"mollie","mode":"live"})");
    EXPECT_EQ(PaymentAccountsPanel::_accountSubtitle(live, 0), QStringLiteral("Mollie · Production · 0 terminal"));
    EXPECT_EQ(PaymentAccountsPanel::_accountSubtitle(live, 1), QStringLiteral("Mollie · Production · 1 terminal"));
    EXPECT_EQ(PaymentAccountsPanel::_accountSubtitle(json::parse(R"({"provider":"sumup","mode":"sandbox"})"), 3),
              QStringLiteral("SumUp · Test · 3 terminaux"));

    // Identifiers come as numbers or as strings and must match either way: account "12" gets
    // terminal 1, linked by the number 12, and terminal 3, linked by the string "12". Terminal 2
    // belongs to 13, and the entry that is no object is skipped.
    const Json data = json::parse(R"({"providers":["fake"],"terminals":[{"id":1,"provider_account_id":12},
        {"id":2,"provider_account_id":"13"},"junk",{"id":3,"provider_account_id":"12"}]})");
    const QList<Json> terminals = PaymentAccountsPanel::_terminalsOf(data, json::parse(R"({"id":"12"})"));
    ASSERT_EQ(terminals.size(), 2);
    EXPECT_EQ(terminals[0]["id"], 1);
    EXPECT_EQ(terminals[1]["id"], 3);
    // The test provider is not offered for new accounts, so a server that knows only this one
    // leaves nothing to choose.
    EXPECT_TRUE(PaymentAccountsPanel::_offered(data).isEmpty());
    EXPECT_EQ(PaymentAccountsPanel::_offered(json::parse(R"({"providers":["mollie","fake","sumup"]})")),
              (QStringList{QStringLiteral("mollie"), QStringLiteral("sumup")}));
}

// The flat values of the form are split in two: provider, mode and label stay at the top, the keys
// go under "credentials".
TEST(PaymentAccountsValues, TheCredentialsHoldOnlyWhatWasTyped)
{
    // A null label is sent as null, but a null key is left out altogether, and "credentials" stays
    // present as an empty object.
    EXPECT_EQ(PaymentAccountsPanel::_accountBody(json::parse(R"({"provider":"sumup","mode":"live","label":null,"api_key":null,"merchant_code":null})")),
              json::parse(R"({"provider":"sumup","mode":"live","label":null,"credentials":{}})"));
    EXPECT_EQ(PaymentAccountsPanel::_accountBody(json::parse(R"({"provider":"sumup","mode":"sandbox","label":"Kiosque","api_key":"sk_1","merchant_code":"M123"})")),
              json::parse(R"({"provider":"sumup","mode":"sandbox","label":"Kiosque","credentials":{"api_key":"sk_1","merchant_code":"M123"}})"));
}

namespace {

// Suite of the tests that show a whole panel; it adds nothing to the base fixture.
class PanelsTest : public CaisseAdminTest {};

} // namespace

TEST_F(PanelsTest, OnlyTheTestProviderOffersNoAddButtonButItsAccountIsListed)
{
    // The account has the string "12" and its terminal the number 12, so the row only appears if
    // the two are matched as text.
    on("GET", "/caisse/payment-providers", 200, R"({"data":{"providers":["fake"],
        "accounts":[{"id":"12","provider":"fake","mode":"sandbox","status":"active"}],
        "terminals":[{"id":7,"provider_account_id":12,"external_id":"TRM-7","status":"en ligne","enabled":true}]}})");
    // The answer to the write carries no state, so what the panel shows afterwards has to come
    // from reading the list again.
    backend.on("PUT", "/api/v1/caisse/payment-providers/terminals/7", 200, R"({"data":{}})");
    auto* panel = show(new PaymentAccountsPanel(nullptr));
    ASSERT_TRUE(kit::waitUntil([&] { return panel->data().has_value(); }));
    // Lets the work posted when the data arrived run, so the rows exist before they are looked up.
    kit::deliverPosted();
    EXPECT_EQ(kit::byKey(panel, QStringLiteral("payment-accounts-add")), nullptr);
    EXPECT_TRUE(kit::byText(panel, QStringLiteral("Test")));
    // Provider, mode, count: the first "Test" is the name of the fake provider, the second its
    // sandbox mode.
    EXPECT_TRUE(kit::byText(panel, QStringLiteral("Test · Test · 1 terminal")));
    auto* terminal = kit::byKey<SettingsSwitchLine>(panel, QStringLiteral("payment-terminal-7"), true);
    ASSERT_NE(terminal, nullptr);
    // This terminal has no name, so its external identifier is shown.
    EXPECT_TRUE(kit::byText(terminal, QStringLiteral("TRM-7")));
    kit::click(terminal->control());
    // One read at loading and one after the switch: the second shows that the write was followed
    // by a reload.
    ASSERT_TRUE(kit::waitUntil([&] { return count("GET", "/caisse/payment-providers") == 2; }));
    // The terminal was enabled, so one click must ask for false: the body holds the wanted state,
    // not a request to flip it.
    EXPECT_EQ(bodyOf("PUT", "/caisse/payment-providers/terminals/7"), json::parse(R"({"enabled":false})"));
}

TEST_F(PanelsTest, ANewAccountSendsItsCredentialsOnce)
{
    on("GET", "/caisse/payment-providers", 200, R"({"data":{"providers":["mollie","sumup","fake"],"accounts":[],"terminals":[]}})");
    on("POST", "/caisse/payment-providers/accounts", 201, R"({"data":{"id":1}})");
    auto* panel = show(new PaymentAccountsPanel(nullptr));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(panel, QStringLiteral("payment-accounts-add"), true) != nullptr; }));
    EXPECT_TRUE(kit::byText(panel, QStringLiteral("Aucun compte de paiement.")));
    kit::click(kit::byKey(panel, QStringLiteral("payment-accounts-add")));
    // Filled in by the wait below, which holds until the dialog has opened and its field is
    // visible.
    QLineEdit* key = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (key = kit::byKey<QLineEdit>(window.get(), QStringLiteral("settings-field-api_key"), true)); }));
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    auto* provider = kit::byKey<QComboBox>(window.get(), QStringLiteral("settings-field-provider"), true);
    ASSERT_NE(provider, nullptr);
    // Three providers were received and two are listed: the test one is left out.
    EXPECT_EQ(provider->count(), 2);
    // The first provider offered is preselected. The test does not touch this box, so the "mollie"
    // in the body below comes from that default.
    EXPECT_EQ(provider->currentText(), QStringLiteral("Mollie"));
    key->setText(QStringLiteral("live_abc"));
    kit::click(kit::byKey(window.get(), QStringLiteral("settings-dialog-save"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Compte de paiement ajouté."); }));
    // Only the key was typed: the label goes as null, the merchant code is absent, and the mode is
    // the default one, live.
    EXPECT_EQ(bodyOf("POST", "/caisse/payment-providers/accounts"),
              json::parse(R"({"provider":"mollie","mode":"live","label":null,"credentials":{"api_key":"live_abc"}})"));
}

TEST_F(PanelsTest, ALoadFailureShowsItsTextAlone)
{
    // The refusal carries a permission and no message, so the text shown has to be composed from
    // the permission.
    on("GET", "/caisse/payment-providers", 403, R"({"permission":"gestion.tills.manage"})");
    auto* panel = show(new PaymentAccountsPanel(nullptr));
    ASSERT_TRUE(kit::waitUntil([&] { return panel->error().has_value(); }));
    kit::deliverPosted();
    // Equality with a one-item list, not a search: a heading or the "no account" line shown beside
    // the error would fail here.
    EXPECT_EQ(kit::visibleTexts(panel), QStringList{QStringLiteral("Accès refusé (permission gestion.tills.manage).")});
    // No button of any kind is left, so nothing can be added over a list that was not read.
    EXPECT_TRUE(panel->findChildren<QPushButton*>().isEmpty());
}

// Promotions.

TEST(PromotionValues, PeriodsAndSubtitles)
{
    // The period depends on which days can be read: none, the end, the start, or both. A start
    // that is not a date counts as absent, which gives "Permanente". The label comes first when
    // there is one, and missing stores count as zero.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"name":"A"})", "Permanente · 0 magasin(s)"},
        {R"({"ends_at":"2026-12-24","stores":[]})", "Jusqu’au 24/12 · 0 magasin(s)"},
        {R"({"label":"-10 %","starts_at":"2026-12-05","stores":[{"id":1},{"id":2}]})", "-10 % · Dès le 05/12 · 2 magasin(s)"},
        {R"({"starts_at":"2026-12-01","ends_at":"2026-12-24","starts_at_x":1})", "Du 01/12 au 24/12 · 0 magasin(s)"},
        {R"({"starts_at":"pas une date","ends_at":null})", "Permanente · 0 magasin(s)"},
    };
    for (const auto& [promotion, subtitle] : cases)
        EXPECT_EQ(PromotionsPanel::_subtitle(json::parse(promotion)), QString::fromUtf8(subtitle)) << promotion;
    // The copy loses its id, which is what makes the dialog save it as a new promotion, and starts
    // inactive. The raw string needs the delimiter j because "(copie)" is followed by a quote,
    // which would end a plain raw string.
    EXPECT_EQ(duplicatePromotion(json::parse(R"({"id":4,"name":"Noël","active":true,"percent":10})")),
              json::parse(R"j({"name":"Noël (copie)","active":false,"percent":10})j"));
    // A JSON number loses a useless fraction, 15.0 giving 15, while a string is kept as received,
    // 12.50 included. Null leaves the field empty.
    EXPECT_EQ(_PromotionDialog::_numberText(json::parse("15.0")), QStringLiteral("15"));
    EXPECT_EQ(_PromotionDialog::_numberText(Json("12.50")), QStringLiteral("12.50"));
    EXPECT_EQ(_PromotionDialog::_numberText(Json(3)), QStringLiteral("3"));
    EXPECT_EQ(_PromotionDialog::_numberText(Json()), QString());
    // Received cents on exact decimals, half cents away from zero as Python's
    // decimal rounds them (ROUND_HALF_UP).
    const std::pair<Json, const char*> euros[] = {{1250, "12,50"}, {"x", "0,00"},  {451.5, "4,52"},   {100.5, "1,01"},
                                                  {28.5, "0,29"},  {-28.5, "-0,29"}, {"1250.5", "12,51"}, {1e20, "0,00"}};
    // For example 451.5 cents round to 452 and read 4,52. The value 28.5 is exact in binary but
    // 0.285 is not, so dividing before rounding could lose the half cent. Text that is no number
    // and a figure as large as 1e20 both give 0,00.
    for (const auto& [cents, text] : euros)
        EXPECT_EQ(_PromotionDialog::_euroText(cents), QString::fromUtf8(text)) << cents.dump();
    // A missing amount leaves the field empty; 0,00 would look like an amount somebody had
    // entered.
    EXPECT_EQ(_PromotionDialog::_euroText(Json()), QString());
}

namespace {

// One store has a numeric id and the other a string, to check that the dialog handles both as
// text. The rule percent_offer is written first and is the one a new promotion must start on; in
// alphabetical order basket_amount_off would come first.
const char* const kOptions = R"({"types":{"percent_offer":"Remise en %","threshold_percent":"Remise dès un seuil",
    "quantity_offer":"X achetés, Y offerts","basket_amount_off":"Remise sur le panier"},
    "stackings":{"best":"La meilleure","stack":"Cumulable"},
    "stores":[{"id":1,"name":"Centre"},{"id":"s-2","name":"Gare"}]})";

// Opens the dialog straight from given options, categories and promotion, without going through
// the panel or loading anything. A test therefore sees in the request log only what saving sends.
class PromotionDialogTest : public CaisseAdminTest {
protected:
    // No promotion means a new one; a promotion given without an id is also treated as new when it
    // is saved.
    _PromotionDialog* open(std::optional<Json> promotion, QList<Json> categories = {})
    {
        return show(new _PromotionDialog(std::make_shared<const BusinessSettingsService>(), json::parse(kOptions), std::move(categories),
                                         std::move(promotion)));
    }
    // Gives the body the dialog would send, without sending it. This name hides the fixture's
    // bodyOf(method, path), so a test that wants a recorded request has to name the base class.
    static Json bodyOf(_PromotionDialog* dialog)
    {
        QString error;
        const std::optional<Json> body = dialog->_body(&error);
        // A refused body fails the test with the dialog's own message, then a null value is
        // returned so that the remaining checks still run.
        EXPECT_TRUE(body.has_value()) << error.toStdString();
        return body.value_or(Json());
    }
};

} // namespace

TEST_F(PromotionDialogTest, ANewPromotionStartsOnEveryStoreAllProductsActiveTheFirstRuleAndBest)
{
    // Nothing is stored yet, so the values read below are the dialog's defaults.
    _PromotionDialog* dialog = open(std::nullopt);
    EXPECT_EQ(dialog->title(), QStringLiteral("Nouvelle promotion"));
    EXPECT_EQ(dialog->stores(), (QStringList{QStringLiteral("1"), QStringLiteral("s-2")}));
    EXPECT_TRUE(dialog->allProducts());
    EXPECT_TRUE(dialog->isActive());
    EXPECT_EQ(dialog->type(), QStringLiteral("percent_offer"));
    EXPECT_EQ(dialog->stacking(), QStringLiteral("best"));
    // The surrounding spaces must go, and the label, left empty, takes the trimmed name.
    dialog->field("promotion-name")->setText(QStringLiteral(" Noël "));
    // Typed with a comma, sent with a point: "7,5" becomes "7.5". It stays a string, so no binary
    // rounding touches it.
    dialog->field("promotion-percent")->setText(QStringLiteral("7,5"));
    EXPECT_EQ(bodyOf(dialog), json::parse(R"({"name":"Noël","label":"Noël","type":"percent_offer","stacking":"best","active":true,
        "starts_at":null,"ends_at":null,"stores":["1","s-2"],"target_scope":"all","categories":[],"products":[],"percent":"7.5"})"));
}

TEST_F(PromotionDialogTest, ABasketDiscountSendsItsAmountsAsTypedAndHidesTheProducts)
{
    // The stored promotion carries figures for several rules at once. The fields are filled
    // whatever the current type, so the percentage and the amount can be read although the rule is
    // quantity_offer.
    _PromotionDialog* dialog = open(json::parse(R"({"id":9,"name":"Panier","label":"-5 €","type":"quantity_offer",
        "buy_qty":5,"free_qty":1.0,"percent":15.0,"amount_minor":1250,"stores":[{"id":1}],"starts_at":"2026-12-01T00:00:00+01:00"})"));
    EXPECT_EQ(dialog->title(), QStringLiteral("Promotion"));
    EXPECT_EQ(dialog->field("promotion-percent")->text(), QStringLiteral("15"));
    EXPECT_EQ(dialog->field("promotion-free")->text(), QStringLiteral("1"));
    EXPECT_EQ(dialog->field("promotion-amount")->text(), QStringLiteral("12,50"));
    // The day is taken as written in the timestamp. Midnight at +01:00 is still 30 November in
    // UTC, so a conversion would move the start back by one day.
    EXPECT_EQ(dialog->starts(), QDate(2026, 12, 1));
    dialog->_setType(QStringLiteral("basket_amount_off"));
    // Showing and hiding the sections may wait for posted work, hence this call before the
    // visibility checks.
    kit::deliverPosted();
    EXPECT_FALSE(kit::byKey(dialog, QStringLiteral("promotion-all-products"), true));
    EXPECT_TRUE(kit::byKey(dialog, QStringLiteral("promotion-min-amount"), true));
    dialog->field("promotion-amount")->setText(QStringLiteral("5,00"));
    const Json body = bodyOf(dialog);
    // Amounts leave exactly as typed, comma included, unlike the percentage of the test above,
    // whose comma becomes a point.
    EXPECT_EQ(body["amount"], "5,00");
    // An optional amount left empty is omitted rather than sent as zero. The percentage is absent
    // for another reason: its field still holds 15, but this rule does not use it.
    EXPECT_FALSE(body.contains("min_amount"));
    EXPECT_FALSE(body.contains("percent"));
    // Only the day goes back, although a full timestamp was received.
    EXPECT_EQ(body["starts_at"], "2026-12-01");
    // Changing the rule back keeps what was typed.
    dialog->_setType(QStringLiteral("quantity_offer"));
    // The number 5 received for the quantity returns as the string "5", since bodies are built
    // from the text of the fields.
    EXPECT_EQ(bodyOf(dialog)["buy_qty"], "5");
    EXPECT_EQ(dialog->field("promotion-amount")->text(), QStringLiteral("5,00"));
}

// A figure of the rule that does not read is told in the dialog and nothing
// is sent; the fields of other rules are not read.
TEST_F(PromotionDialogTest, AFigureThatDoesNotReadIsToldAndNothingIsSent)
{
    // Each row names a rule, the field to spoil, the text typed and the refusal expected. "1e3"
    // would satisfy a floating point parser and is refused all the same; "1,2,5" has one comma too
    // many; the others mix in words or units.
    const struct {
        const char* type;
        const char* key;
        const char* typed;
        const char* refusal;
    } cases[] = {
        {"percent_offer", "promotion-percent", "dix", "Remise (%) : nombre attendu."},
        {"threshold_percent", "promotion-min-qty", "3 pièces", "Dès (quantité) : nombre attendu."},
        {"quantity_offer", "promotion-buy", "1e3", "Achetés : nombre attendu."},
        {"basket_amount_off", "promotion-amount", "5 €", "Remise (€) : nombre attendu."},
        {"basket_amount_off", "promotion-min-amount", "1,2,5", "ou dès (montant €) : nombre attendu."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The other figures are valid, so the refusal can only come from the field spoiled by the
        // row. A new dialog per row keeps one row's text out of the next.
        _PromotionDialog* dialog = open(json::parse(R"({"id":3,"name":"Essai","percent":10,"buy_qty":2,"free_qty":1,"amount_minor":500})"));
        dialog->_setType(QString::fromUtf8(c.type));
        dialog->field(c.key)->setText(QString::fromUtf8(c.typed));
        // A field the rule does not send is not read.
        const bool percentRead = qstrcmp(c.type, "percent_offer") == 0 || qstrcmp(c.type, "threshold_percent") == 0;
        // Rubbish goes into a field this rule does not send. Were it read, the refusal could name
        // the percentage instead of the expected field.
        if (!percentRead)
            dialog->field("promotion-percent")->setText(QStringLiteral("n’importe quoi"));
        // Goes through the real save, not just the building of the body, so the error text and the
        // saving state are checked as well.
        kit::await(dialog->_save());
        EXPECT_EQ(dialog->saveError(), QString::fromUtf8(c.refusal));
        // The text is left as typed, so it can be corrected in place.
        EXPECT_EQ(dialog->field(c.key)->text(), QString::fromUtf8(c.typed));
        EXPECT_FALSE(dialog->isSaving());
    }
    // The log is not cleared between rows, so one check after the loop covers them all.
    EXPECT_TRUE(backend.requests().isEmpty());
}

TEST_F(PromotionDialogTest, AllProductsHidesTheChosenCategoriesWithoutForgettingThem)
{
    // The two categories on offer; the promotion below starts with the first, and the click adds
    // the second.
    const QList<Json> categories{json::parse(R"({"id":3,"name":"Pains"})"), json::parse(R"({"id":8,"name":"Viennoiseries"})")};
    _PromotionDialog* dialog = open(json::parse(R"({"id":2,"name":"Matin","type":"percent_offer","percent":"10",
        "items":[{"item_type":"category","item_value":3},{"item_type":"product","item_value":"p-1"}]})"), categories);
    // Having items of its own is what makes the promotion start on a selection rather than on all
    // products.
    EXPECT_FALSE(dialog->allProducts());
    kit::click(kit::byKey(dialog, QStringLiteral("promotion-category-8")));
    EXPECT_EQ(dialog->categories(), (QStringList{QStringLiteral("3"), QStringLiteral("8")}));
    // The body must empty both lists while the dialog keeps its choice. The second half of the
    // test relies on this when it switches back and finds 3, 8 and p-1 again.
    dialog->_setAllProducts(true);
    Json body = bodyOf(dialog);
    EXPECT_EQ(body["target_scope"], "all");
    EXPECT_EQ(body["categories"], Json::array());
    EXPECT_EQ(body["products"], Json::array());
    dialog->_setAllProducts(false);
    body = bodyOf(dialog);
    EXPECT_EQ(body["target_scope"], "selection");
    // The dialog holds category ids as text, "3" and "8", but the body sends them as numbers;
    // product ids stay strings.
    EXPECT_EQ(body["categories"], json::parse("[3,8]"));
    EXPECT_EQ(body["products"], json::parse(R"(["p-1"])"));
}

TEST_F(PromotionDialogTest, ACategoryIdThatIsNoNumberIsASaveError)
{
    // Category ids are sent as numbers, and "pains" cannot become one. The conversion fails while
    // the body is built, so this has to end as a message in the dialog.
    _PromotionDialog* dialog = open(json::parse(R"({"id":2,"name":"Matin","items":[{"item_type":"category","item_value":"pains"}]})"));
    kit::await(dialog->_save());
    ASSERT_TRUE(dialog->saveError().has_value());
    EXPECT_EQ(*dialog->saveError(), QStringLiteral("Catégorie invalide : pains."));
    // The saving state must be lowered on this path too, or the dialog would stay busy after an
    // error.
    EXPECT_FALSE(dialog->isSaving());
    EXPECT_TRUE(backend.requests().isEmpty());
}

TEST_F(PromotionDialogTest, ADuplicateIsSavedAsANewPromotionAndARefusalStaysShown)
{
    // Two answers in order: the first save is refused with a field error, the second, identical
    // one is accepted.
    backend.onSequence("POST", "/api/v1/caisse/promotions",
                       {FakeResponse::json(422, R"({"errors":{"name":["Ce nom existe déjà."]}})"), FakeResponse::json(201, R"({"data":{}})")});
    // Passes through duplicatePromotion, so the id 5 is gone and the save must be a POST to the
    // collection. The empty label is there to see it replaced.
    _PromotionDialog* dialog = open(duplicatePromotion(json::parse(R"({"id":5,"name":"Noël","label":"","type":"percent_offer","percent":10,
        "active":true,"stores":[{"id":"s-2"}]})")));
    EXPECT_EQ(dialog->title(), QStringLiteral("Nouvelle promotion"));
    EXPECT_EQ(dialog->field("promotion-name")->text(), QStringLiteral("Noël (copie)"));
    EXPECT_FALSE(dialog->isActive());
    EXPECT_EQ(dialog->stores(), QStringList{QStringLiteral("s-2")});
    kit::await(dialog->_save());
    // The message is taken from the field's error list, since the answer has no general message.
    EXPECT_EQ(dialog->saveError(), QStringLiteral("Ce nom existe déjà."));
    kit::deliverPosted();
    EXPECT_TRUE(kit::byText(dialog, QStringLiteral("Ce nom existe déjà.")));
    // Saved again with nothing changed: a refusal must leave the dialog usable, and a success must
    // clear the old error.
    kit::await(dialog->_save());
    EXPECT_EQ(dialog->saveError(), std::nullopt);
    // Qualified with the base class because the fixture's own bodyOf takes a dialog; this one
    // reads the request that was sent.
    const Json body = CaisseAdminTest::bodyOf("POST", "/caisse/promotions");
    EXPECT_EQ(body["name"], "Noël (copie)");
    // The empty label is replaced by the name of the copy, suffix included.
    EXPECT_EQ(body["label"], "Noël (copie)");
    EXPECT_EQ(body["active"], false);
    EXPECT_EQ(body["percent"], "10");
}

TEST_F(PanelsTest, TheOptionsFailingOpensNoDialog)
{
    // The list itself loads normally; only the options, which the dialog needs before it can open,
    // fail.
    on("GET", "/caisse/promotions", 200, R"({"data":[{"id":1,"name":"Noël","active":true}]})");
    on("GET", "/caisse/promotions/options", 500, R"({"message":"Panne"})");
    auto* panel = show(new PromotionsPanel(nullptr));
    QPushButton* row = nullptr;
    // Waits for the row so that the panel is fully loaded before the editing starts.
    ASSERT_TRUE(kit::waitUntil([&] { return (row = kit::byKey<QPushButton>(panel, QStringLiteral("promotion-row-1"), true)); }));
    // Called directly, without a click, so its result can be checked: false when nothing was
    // saved.
    EXPECT_FALSE(kit::await(_editPromotion(panel, std::make_shared<const BusinessSettingsService>(), nullptr, std::nullopt)));
    EXPECT_EQ(kit::byKey(window.get(), QStringLiteral("promotion-dialog"), true), nullptr);
    EXPECT_EQ(snack(), QString());
}

TEST_F(PromotionDialogTest, AStoredDayOutsideThePickersRangeStillOpensIt)
{
    // The pickable range follows the clock, so it is fixed here: on 1 June 2026 it runs from 1
    // January 2025 to 1 January 2029.
    Clock::setForTesting(QDateTime(QDate(2026, 6, 1), QTime(9, 0), Qt::LocalTime));
    _PromotionDialog* dialog = open(json::parse(R"({"id":3,"name":"Ancienne","starts_at":"2015-03-01"})"));
    EXPECT_EQ(_PromotionDialog::firstPickable(), QDate(2025, 1, 1));
    EXPECT_EQ(_PromotionDialog::lastPickable(), QDate(2029, 1, 1));
    kit::click(kit::byKey(dialog, QStringLiteral("promotion-starts"), true));
    QCalendarWidget* calendar = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (calendar = kit::byKey<QCalendarWidget>(window.get(), QStringLiteral("date-pick-calendar"), true)); }));
    // The calendar is open and has its limits by now, so the real clock can come back before the
    // checks.
    Clock::setForTesting(std::nullopt);
    // The lower limit gives way to the stored day, 1 March 2015, while the upper one keeps its
    // usual value. A calendar widget keeps its selection within its limits, so with 2025 as
    // minimum the stored day could not be shown.
    EXPECT_EQ(calendar->minimumDate(), QDate(2015, 3, 1));
    EXPECT_EQ(calendar->maximumDate(), QDate(2029, 1, 1));
    EXPECT_EQ(calendar->selectedDate(), QDate(2015, 3, 1));
    // Selecting in the calendar is not enough: the dialog takes the day only once the choice is
    // confirmed.
    calendar->setSelectedDate(QDate(2026, 12, 5));
    kit::click(kit::byKey(window.get(), QStringLiteral("date-pick-confirm"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->starts() == QDate(2026, 12, 5); }));
    kit::deliverPosted();
    EXPECT_TRUE(kit::byText(dialog, QStringLiteral("Début : 05/12/2026")));
    // The end was not stored and not picked, so it stays a dash: the picker changes only the day
    // it was opened for.
    EXPECT_TRUE(kit::byText(dialog, QStringLiteral("Fin : —")));
}

// A row whose id no address takes still draws; its action sends nothing and
// tells why, in the window it was clicked in.
TEST_F(PanelsTest, ARowWithoutAnIdDrawsAndItsActionSendsNothing)
{
    // A list holding one row with an unusable id, and the control of that row to press.
    struct Case {
        const char* name;
        const char* list;
        const char* answer;
        const char* control;
    };
    // The ids are null, absent, empty or "..", the forms a path cannot take. The terminal's key
    // ends with its id, which is empty here, hence "payment-terminal-" with nothing after it.
    const Case cases[] = {
        {"account synced", "/caisse/payment-providers",
         R"({"data":{"providers":["fake"],"accounts":[{"id":null,"provider":"fake","status":"active"}],"terminals":[]}})",
         "payment-account-sync"},
        {"account deleted", "/caisse/payment-providers",
         R"({"data":{"providers":["fake"],"accounts":[{"provider":"fake","status":"active"}],"terminals":[]}})",
         "payment-account-delete"},
        {"terminal switched", "/caisse/payment-providers",
         R"({"data":{"providers":["fake"],"accounts":[{"id":"12","provider":"fake","status":"active"}],
             "terminals":[{"id":"","provider_account_id":12,"name":"TPE","enabled":true}]}})",
         "payment-terminal-"},
        {"promotion switched", "/caisse/promotions", R"({"data":[{"id":null,"name":"Noël","active":true}]})", "promotion-toggle"},
        {"promotion deleted", "/caisse/promotions", R"({"data":[{"id":"..","name":"Noël","active":true}]})", "promotion-delete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.clearRequests();
        on("GET", QString::fromUtf8(c.list), 200, c.answer);
        // A window separate from the fixture's own, so that a message shown in the wrong one would
        // be missed below. Being local, it takes its panel with it at the end of each case.
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        // The cast gives both branches a common type: pointers to two different panel classes have
        // none of their own.
        QWidget* panel = QString::fromUtf8(c.list) == u"/caisse/promotions" ? static_cast<QWidget*>(new PromotionsPanel(nullptr, &host))
                                                                           : new PaymentAccountsPanel(nullptr, &host);
        layout->addWidget(panel);
        host.show();
        QWidget* control = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] { return (control = kit::byKey(panel, QString::fromUtf8(c.control), true)); }));
        // For a terminal the key is on the whole line, and the part to click is the switch inside
        // it.
        if (auto* line = qobject_cast<SettingsSwitchLine*>(control))
            control = line->control();
        kit::click(control);
        TiskrelSnackBar* bar = nullptr;
        // Searched under the host only, which is how the test knows the message came up in the
        // clicked window.
        ASSERT_TRUE(kit::waitUntil([&] { return (bar = kit::byKey<TiskrelSnackBar>(&host, QStringLiteral("tiskrel-snack-bar"), true)); }));
        EXPECT_EQ(bar->text(), QStringLiteral("Identifiant invalide."));
        // Loading the list is a legitimate request, so the log is not empty; what must be absent
        // is a write.
        for (const RecordedRequest& request : backend.requests())
            EXPECT_EQ(request.method, QStringLiteral("GET")) << request.target.toStdString();
    }
}

// A row's switch whose write got no answer reads the list again, and only
// then is it live again, showing what was recorded; a press meanwhile sends
// nothing (the promotion's answer used to be swallowed, the account's status
// offered again over a state never read back).
TEST_F(PanelsTest, ASwitchWhoseAnswerNeverCameReadsTheListBeforeItIsLiveAgain)
{
    using namespace std::chrono_literals;
    // Shortens the wait for the response head to one second, so that a held answer becomes a
    // timeout quickly.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    // Besides the list and its control, a case names the write to hold back, so the same steps
    // serve a POST and a PUT.
    struct Case {
        const char* name;
        const char* list;
        const char* answer;
        const char* method;
        const char* write;
        const char* control;
    };
    const Case cases[] = {
        {"promotion switched", "/caisse/promotions", R"({"data":[{"id":4,"name":"Noël","active":true}]})", "POST",
         "/caisse/promotions/4/toggle", "promotion-toggle"},
        {"account status", "/caisse/payment-providers",
         R"({"data":{"providers":["fake"],"accounts":[{"id":"12","provider":"fake","status":"active"}],"terminals":[]}})", "PUT",
         "/caisse/payment-providers/accounts/12/status", "payment-account-status"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        on("GET", QString::fromUtf8(c.list), 200, c.answer);
        HeldAnswers late;
        // The write reaches the server but its answer is kept back, so the client cannot know
        // whether it was recorded.
        backend.on(c.method, QStringLiteral("/api/v1") + QString::fromUtf8(c.write), late.hold(FakeResponse::json(200, R"({"data":{}})")));
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        QWidget* panel = QString::fromUtf8(c.list) == u"/caisse/promotions" ? static_cast<QWidget*>(new PromotionsPanel(nullptr, &host))
                                                                           : new PaymentAccountsPanel(nullptr, &host);
        layout->addWidget(panel);
        host.show();
        // The control as drawn now, once live: never one on its way out.
        const auto live = [&]() -> QWidget* {
            // A reload replaces the rows, and a button waiting for deletion could still be found
            // by its key. Removing those first means the control returned is the one drawn now.
            kit::dropDeleted();
            QWidget* found = kit::byKey(panel, QString::fromUtf8(c.control), true);
            // Enabled alone is not enough: a control that is busy can still count as enabled, so
            // the busy property is checked too.
            return found && found->isEnabled() && !found->property("tkBusy").toBool() ? found : nullptr;
        };
        ASSERT_TRUE(kit::waitUntil([&] { return live() != nullptr; }));
        // Taken as a base because the log is not cleared between cases; only the difference
        // counts.
        const int reads = count("GET", QString::fromUtf8(c.list));
        // The reload may delete this button while the test still holds it. A QPointer turns null
        // then, which the second press below checks for.
        QPointer<QWidget> pressed = live();
        kit::click(pressed);
        // The second press must fall while the first write is pending, so the test waits until the
        // server has received it.
        ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
        if (pressed)
            kit::click(pressed);
        // Records how many reads had been made at the moment the control came back; -1 means it
        // has not yet. Counting after the wait instead could include a read that came too late.
        int readsWhenLive = -1;
        ASSERT_TRUE(kit::waitUntil([&] {
            if (live())
                readsWhenLive = count("GET", QString::fromUtf8(c.list));
            return readsWhenLive >= 0;
        }));
        // Exactly one more read. A control live again before the reload would have given the base
        // count.
        EXPECT_EQ(readsWhenLive, reads + 1);
        // The second press sent nothing. Each case has its own write path, so the total is 1
        // without clearing the log.
        EXPECT_EQ(count(c.method, QString::fromUtf8(c.write)), 1);
        TiskrelSnackBar* bar = kit::byKey<TiskrelSnackBar>(&host, QStringLiteral("tiskrel-snack-bar"), true);
        ASSERT_NE(bar, nullptr);
        // The message says the outcome is unknown, neither success nor failure, as the write may
        // have been recorded.
        EXPECT_EQ(bar->text(), outcomeUnknownMessage());
        // The held answer is let go and the requests are waited for while the window and the
        // holder still exist; both are destroyed at the end of this turn of the loop.
        late.release();
        ASSERT_TRUE(kit::requestsEnded());
    }
}
