/*
 * Exercises the vouchers page, which lists gift cards or promo codes, filters them by source,
 * opens the creation dialog and debits cards. The label and amount helpers are checked alone; the
 * other tests show the page against a fake backend that serves the list. Actions that change
 * something are followed through the page's reload counter, its snack bar and the requests
 * recorded. The list loads asynchronously, so the helpers wait for it to be idle before they touch
 * a card.
 */
#include "clients/vouchers_page.h"
#include "clients/widgets/voucher_create_dialog.h"
#include "core/config/app_config.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/json.h"
#include "core/widgets/quantity_dialog.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Each row covers a different case: a partly used card whose shop repeats the provider, a card
// with an unreadable date and amounts given as a number and as text, and a card with hardly any
// fields. Only the first has an integration_uuid.
const char* kGiftRows = R"({"data":[
  {"code":"CARTE-0001","customer_name":"  Café du Marché ","provider_label":"Tiskrel","shop_name":"Tiskrel","valid_until":"2027-03-31",
   "description":"Geste commercial","balance":"35.50","amount":50,"integration_uuid":"int-1"},
  {"code":"CARTE-0002","provider_label":"PrestaShop","shop_name":"Boutique de la Place","valid_until":"pas une date",
   "balance":20,"amount":"20.00"},
  {"code":"CARTE-0003","balance":10,"amount":10}],
  "meta":{"current_page":1,"last_page":1,"total":3}})";

// The page is created by open() and not by the fixture, so a test can replace the list's answer or
// add routes before the first request leaves.
class VouchersPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
        backend.on("GET", "/g/vouchers", 200, kGiftRows);
    }
    void TearDown() override
    {
        // The page goes first, while the backend and the configuration still exist; the event loop
        // then runs what its destruction left pending.
        page.reset();
        kit::settle(5);
        AppConfig::unload();
    }

    void open(bool giftCards = true)
    {
        page = std::make_unique<VouchersPage>(giftCards);
        page->resize(1000, 800);
        page->show();
        // A request counted by the backend may still be waiting for its answer, so the list must
        // also have stopped loading.
        ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/vouchers") >= 1 && !page->list()->isLoading(); }));
        kit::settle();
    }
    template <typename T = QWidget>
    T* key(const QString& name) const
    {
        return kit::byKey<T>(page.get(), name, true);
    }
    QString snack() const
    {
        auto* bar = page->findChild<TiskrelSnackBar*>();
        // A missing or hidden bar gives an empty text, which is how a test checks that nothing was
        // said.
        return bar && bar->isVisible() ? bar->text() : QString();
    }
    // Answers the debit dialog with text once it shows.
    void debit(int card, const QString& text)
    {
        QList<QPushButton*> buttons;
        // The card is a zero-based index. The buttons are looked up again at every poll because a
        // reload can replace them, and the click waits until no earlier debit dialog is showing.
        ASSERT_TRUE(kit::waitUntil([&] {
            buttons = page->findChildren<QPushButton*>(QStringLiteral("voucher-redeem"));
            return !page->list()->isLoading() && buttons.size() > card && buttons[card]->isEnabled() && !debitDialog();
        }));
        kit::click(buttons[card]);
        QuantityDialog* dialog = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] { return (dialog = page->findChild<QuantityDialog*>()) && dialog->isVisible(); }));
        kit::settle();
        // Sets the text directly rather than key by key, so what is tested is how the finished
        // value is handled when it is saved.
        dialog->field()->setText(text);
        kit::click(kit::byKey<QPushButton>(page.get(), QStringLiteral("quantity-save"), true));
    }

    // The debit dialog while it shows.
    QuantityDialog* debitDialog() const
    {
        // A dialog that was closed may remain a child of the page for a while, so only a visible
        // one counts.
        for (QuantityDialog* dialog : page->findChildren<QuantityDialog*>())
            if (dialog->isVisible())
                return dialog;
        return nullptr;
    }

    FakeBackend backend;
    TestSession session;
    std::unique_ptr<VouchersPage> page;
};

} // namespace

TEST(VouchersPageTexts, CountsAmountsAndPromoValues)
{
    // French uses the singular for zero as well as for one: "0 code actif", but "2 cartes
    // actives".
    EXPECT_EQ(VouchersPage::countLabel(true, 1), "1 carte active");
    EXPECT_EQ(VouchersPage::countLabel(true, 2), "2 cartes actives");
    EXPECT_EQ(VouchersPage::countLabel(false, 0), "0 code actif");
    EXPECT_EQ(VouchersPage::countLabel(false, 3), "3 codes actifs");
    // Through the kit's formatter: grouped, a no-break space before "€"; the
    // half cents as Python's decimal rounds them (ROUND_HALF_UP).
    const struct {
        // Amounts may come as numbers, as text or not at all. The number 2.675 is stored slightly
        // below that value in binary, so plain rounding would give 2,67; rounding its decimal
        // digits gives 2,68. Null and unreadable text count as zero, and "-0.004" rounds to zero
        // without keeping its minus sign.
        Json amount;
        const char* shown;
    } euros[] = {{1500, "1\u202F500,00\u00A0€"}, {Json(), "0,00\u00A0€"}, {"abc", "0,00\u00A0€"}, {2.675, "2,68\u00A0€"},
                 {"4.515", "4,52\u00A0€"}, {1.005, "1,01\u00A0€"}, {"1234.565", "1\u202F234,57\u00A0€"}, {"-0.004", "0,00\u00A0€"}};
    for (const auto& e : euros)
        EXPECT_EQ(VouchersPage::_euro(e.amount), QString::fromUtf8(e.shown)) << e.amount.dump();
    EXPECT_EQ(VouchersPage::_euro(Json(20)), VouchersPage::_euro(Json("20.00")));
    // A usable percentage is shown first, even beside an amount of 0. Otherwise a non-zero amount
    // is shown in euros, and a row with neither gets a dash.
    const struct {
        const char* row;
        const char* shown;
    } promos[] = {
        {R"({"amount":0,"reduction_percent":15})", "-15\u00a0%"},
        {R"({"reduction_percent":"12.5"})", "-12,5\u00a0%"},
        {R"({"amount":"7.5"})", "7,50\u00A0€"},
        {R"({})", "—"},
        {R"({"amount":0,"reduction_percent":"beaucoup"})", "—"},
    };
    for (const auto& promo : promos)
        EXPECT_EQ(VouchersPage::_promoValue(json::parse(promo.row)), QString::fromUtf8(promo.shown)) << promo.row;
    EXPECT_EQ(VouchersPage::_emptyText(false, true), "Aucun code promo actif pour cette source.");
}

TEST_F(VouchersPageTest, ShowsTheCardsWithTheirPillsAndAmounts)
{
    open();
    EXPECT_EQ(backend.requests("GET", "/g/vouchers").first().query, "kind=gift_card&page=1");
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), QStringLiteral("paged-list-count"), true)->text(), "3 cartes actives");
    QStringList shown;
    for (QLabel* label : page->findChildren<QLabel*>(QStringLiteral("voucher-pill-text")))
        shown << label->text();
    // The shop equal to the provider is not repeated; a date that is not one shows "—".
    EXPECT_EQ(shown, QStringList({"Tiskrel", "Jusqu’au 31/03/2027", "PrestaShop", "Boutique de la Place", "Jusqu’au —"}));
    // The initial amount appears only when it differs from the balance. The first card has 35.50
    // left of 50; the other two are untouched.
    const QList<QLabel*> initial = page->findChildren<QLabel*>(QStringLiteral("voucher-card-initial"));
    ASSERT_EQ(initial.size(), 1); // 20 and "20.00" are the same amount, 10 and 10 too
    EXPECT_EQ(initial.first()->text(), "Montant initial 50,00\u00A0€");
    EXPECT_EQ(page->findChildren<QLabel*>(QStringLiteral("voucher-card-value")).first()->text(), "35,50\u00A0€");
}

TEST_F(VouchersPageTest, AnAnswerWithoutTotalShowsNoCountLine)
{
    // Replaces the fixture's answer before the page opens. There is no "meta" and so no total, and
    // the page must leave the count out rather than count the rows itself.
    backend.on("GET", "/g/vouchers", 200, R"({"data":[{"code":"P-1","amount":0,"reduction_percent":10}]})");
    open(false);
    EXPECT_EQ(backend.requests("GET", "/g/vouchers").first().queryValue(QStringLiteral("kind")), "promo_code");
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), QStringLiteral("paged-list-count"), true), nullptr);
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("voucher-card-value"))->text(), QString::fromUtf8("-10\u00a0%"));
    // Promo codes offer no debit button.
    EXPECT_TRUE(page->findChildren<QPushButton*>(QStringLiteral("voucher-redeem")).isEmpty());
}

TEST_F(VouchersPageTest, TheSourceAppliesOnlyOnFilter)
{
    open();
    QComboBox* filter = page->sourceFilter();
    EXPECT_EQ(filter->objectName(), "voucher-provider-filter-all");
    // Qt emits activated only when a user picks an entry, not when the index is set from code, so
    // the test emits it itself. Entry 1 is Tiskrel and entry 2 is PrestaShop.
    emit filter->activated(2);
    EXPECT_EQ(filter->objectName(), "voucher-provider-filter-prestashop");
    kit::settle(5);
    // Still the opening request alone: choosing a source changes the filter's name but loads
    // nothing until it is applied.
    EXPECT_EQ(backend.count("GET", "/g/vouchers"), 1);
    kit::click(key<QPushButton>(QStringLiteral("voucher-filter-apply")));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/vouchers") == 2; }));
    EXPECT_EQ(backend.requests("GET", "/g/vouchers").last().query, "kind=gift_card&page=1&provider=prestashop");
    // Unchanged, it still starts again from page 1.
    kit::click(key<QPushButton>(QStringLiteral("voucher-filter-apply")));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/vouchers") == 3; }));
    EXPECT_EQ(backend.requests("GET", "/g/vouchers").last().query, "kind=gift_card&page=1&provider=prestashop");
}

TEST_F(VouchersPageTest, ACreationOfAnotherSourceShowsAllSources)
{
    backend.on("GET", "/g/clients/c-7/gift-card-shops", 200,
               R"({"data":[{"value":"shop-1","provider":"prestashop","name":"Boutique"},{"value":"tiskrel","provider":"tiskrel"}]})");
    backend.on("POST", "/g/clients/c-7/gift-cards", 200, R"({"data":{"code":"CARTE-NEW","provider":"tiskrel"}})");
    open();
    // Opens the dialog from the page's button. With finish false it cancels at once; otherwise it
    // goes through to a created gift card and closes with the finish button. The answer names
    // "tiskrel" as provider, whatever filter the page has applied.
    const auto createOne = [&](bool finish) {
        kit::click(key<QPushButton>(QStringLiteral("voucher-create-button")));
        VoucherCreateDialog* dialog = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] { return (dialog = page->findChild<VoucherCreateDialog*>()) && dialog->isVisible(); }));
        if (!finish) {
            kit::click(kit::byKey<QPushButton>(dialog, QStringLiteral("voucher-cancel"), true));
            return;
        }
        dialog->_selectClient(json::parse(R"({"uuid":"c-7","display_name":"Café"})"));
        // The sources come from the backend, and the next step needs one, so the selection is
        // awaited before moving on.
        ASSERT_TRUE(kit::waitUntil([&] { return dialog->selectedSource().has_value(); }));
        dialog->_nextStep();
        kit::typeText(kit::byKey<QLineEdit>(dialog, QStringLiteral("voucher-amount"), true), QStringLiteral("25"));
        dialog->_submit();
        ASSERT_TRUE(kit::waitUntil([&] { return dialog->created().has_value(); }));
        kit::click(kit::byKey<QPushButton>(dialog, QStringLiteral("voucher-finish"), true));
    };

    // Closed without a creation: nothing changes, nothing is said.
    createOne(false);
    ASSERT_TRUE(kit::waitUntil([&] { return !page->findChild<VoucherCreateDialog*>(); }));
    kit::settle(5);
    // The counter starts at 0 and has not moved, so the later checks can count each reload from
    // here.
    EXPECT_EQ(page->reloadCounter(), 0);
    EXPECT_EQ(snack(), "");

    // The same source as the applied one keeps the filter.
    emit page->sourceFilter()->activated(1);
    // Applying the filter is the first reload and the creation the second, hence the value 2
    // awaited below.
    page->_applyFilter();
    createOne(true);
    ASSERT_TRUE(kit::waitUntil([&] { return page->reloadCounter() == 2; }));
    EXPECT_EQ(page->appliedSource(), "tiskrel");
    EXPECT_EQ(snack(), "La carte cadeau a été ajoutée à la liste.");

    // Another one resets it to every source.
    emit page->sourceFilter()->activated(2);
    page->_applyFilter();
    createOne(true);
    // The filter accounts for the third reload and the creation for the fourth.
    ASSERT_TRUE(kit::waitUntil([&] { return page->reloadCounter() == 4; }));
    // The new card is from Tiskrel while PrestaShop was applied, so keeping the filter would have
    // hidden it. Both the applied and the chosen source are cleared, and the combo box follows.
    EXPECT_EQ(page->appliedSource(), "");
    EXPECT_EQ(page->chosenSource(), "");
    EXPECT_EQ(page->sourceFilter()->objectName(), "voucher-provider-filter-all");
    // The counter moves before the request is necessarily recorded, so the query is awaited. It
    // has no provider left in it.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.requests("GET", "/g/vouchers").last().query == u"kind=gift_card&page=1"; }));
}

TEST_F(VouchersPageTest, DebitsAGiftCard)
{
    // The first debit sent is accepted and the second refused. The debit of zero must not use up
    // an answer, or the two would be shifted.
    backend.onSequence("POST", "/g/gift-cards/redeem",
                       {FakeResponse::json(200, R"({"data":{"debited":12.5,"balance":"23.00"}})"),
                        FakeResponse::json(422, R"({"message":"Montant supérieur au solde."})")});
    open();
    // Nothing is sent for zero.
    debit(0, QStringLiteral("0"));
    kit::settle(5);
    EXPECT_EQ(backend.count("POST", "/g/gift-cards/redeem"), 0);

    debit(0, QStringLiteral("12,5"));
    ASSERT_TRUE(kit::waitUntil([&] { return page->reloadCounter() == 1; }));
    // The figures come from the answer, 12.5 as a number and "23.00" as text, and both are shown
    // in the same format.
    EXPECT_EQ(snack(), "Carte CARTE-0001 débitée de 12,50\u00A0€ — solde 23,00\u00A0€.");
    // Both sides are parsed, so the fields and their values are compared but not the spacing of
    // the body.
    EXPECT_EQ(json::parse(backend.requests("POST", "/g/gift-cards/redeem").first().body),
              json::parse(R"({"integration_uuid":"int-1","code":"CARTE-0001","amount":12.5})"));
    // The debit reloads the list. Waiting for it to finish keeps the next debit from working on
    // cards about to be replaced.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/vouchers") == 2 && !page->list()->isLoading(); }));
    kit::settle();

    // A row without its integration sends an empty one; a refusal is told in
    // the dialog, which keeps the amount, and the rows stay.
    debit(2, QStringLiteral("100"));
    // debitDialog() is tested first because it returns null while no dialog is visible.
    ASSERT_TRUE(kit::waitUntil([&] { return debitDialog() && kit::byText(debitDialog(), QStringLiteral("Montant supérieur au solde.")); }));
    EXPECT_EQ(debitDialog()->field()->text(), "100");
    const Json sent = json::parse(backend.requests("POST", "/g/gift-cards/redeem").last().body);
    // The default is null, so a missing field would not pass for the empty string expected here.
    EXPECT_EQ(sent.value("integration_uuid", Json()), Json(""));
    // The refusal causes no further reload: the counter keeps the 1 from the successful debit.
    EXPECT_EQ(page->reloadCounter(), 1);
    EXPECT_EQ(page->list()->model()->rowCount(), 3);
    QTest::keyClick(debitDialog(), Qt::Key_Escape);
    EXPECT_TRUE(kit::waitUntil([&] { return debitDialog() == nullptr; }));
}

// The debit goes out in whole cents, halves away from zero on the digits
// typed; below a cent nothing is sent and the dialog closes; below zero the
// dialog keeps what was typed.
TEST_F(VouchersPageTest, DebitsWholeCents)
{
    backend.on("POST", "/g/gift-cards/redeem", 200, R"({"data":{"debited":1,"balance":2}})");
    open();
    // "0,005" is half a cent and rounds up to 0.01, while "0,004" rounds to nothing and sends no
    // request. "2,675" and "1,005" would round down if they were taken as binary fractions first.
    const struct {
        const char* typed;
        const char* sent; // the amount sent, none when nothing is
    } cases[] = {
        {"0,004", nullptr}, {"-5", nullptr},     {"0,005", "0.01"}, {"12,345", "12.35"},
        {"2,675", "2.68"},  {"1,005", "1.01"},   {"0.3", "0.3"},    {"4,515", "4.52"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The backend keeps its requests across the rows, so each row compares with the count it
        // started from.
        const int before = backend.count("POST", "/g/gift-cards/redeem");
        debit(0, QString::fromUtf8(c.typed));
        if (c.typed[0] == '-') {
            // No quantity below zero: the dialog keeps it and sends nothing.
            kit::settle(5);
            ASSERT_TRUE(debitDialog());
            EXPECT_EQ(debitDialog()->field()->text(), QString::fromUtf8(c.typed));
            EXPECT_EQ(backend.count("POST", "/g/gift-cards/redeem"), before);
            // The refused dialog stays open, so it has to be dismissed by hand; debit() would
            // otherwise wait in vain for it to disappear on the next row.
            QTest::keyClick(debitDialog()->field(), Qt::Key_Escape);
            ASSERT_TRUE(kit::waitUntil([&] { return debitDialog() == nullptr; }));
            continue;
        }
        // An accepted amount and one below a cent both close the dialog. Only the request count
        // tells them apart.
        ASSERT_TRUE(kit::waitUntil([&] { return debitDialog() == nullptr; }));
        if (!c.sent) {
            kit::settle(5);
            EXPECT_EQ(backend.count("POST", "/g/gift-cards/redeem"), before);
            continue;
        }
        ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/g/gift-cards/redeem") == before + 1; }));
        // The number's text as the body carries it: 12.35, never 12.349999….
        const QByteArray body = backend.requests("POST", "/g/gift-cards/redeem").last().body;
        // Compares the raw bytes, because parsing would hide how the number was written. The
        // closing brace ends the match, so "12.35" cannot match the start of a longer number; it
        // also requires the amount to be the last field of the body.
        EXPECT_TRUE(body.contains(QByteArray(R"("amount":)") + c.sent + '}')) << body.toStdString();
    }
}
