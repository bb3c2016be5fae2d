/*
 * Checks the invoice list page in two layers. The first test hands JSON values to static text
 * helpers and needs no backend. The fixture test shows a real page against a fake HTTP backend,
 * reads the texts the cards fall back on, then changes the filters and inspects the query that is
 * sent. The configuration has to name the fake's address before a page is built, which SetUp takes
 * care of.
 */
#include "core/config/app_config.h"
#include "core/widgets/paged_list.h"
#include "gestion/invoices/factures_page.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

TEST(FacturesPageTexts, MoneyStatusBalanceAndCount)
{
    // Amounts are minor units cut toward zero: 99.9 becomes 99 and reads 0,99, and -450.5 becomes
    // -450 and reads -4,50. A quoted number or null counts as zero. An empty currency reads as
    // euro, while USD stays a code.
    const std::tuple<const char*, const char*, const char*> amounts[] = {
        {"-123456", "", "-1\u202f234,56\u00a0€"}, {"5", "EUR", "0,05\u00a0€"}, {"\"12.50\"", "", "0,00\u00a0€"}, {"1234567", "", "12\u202f345,67\u00a0€"},
        {"12345", "USD", "123,45\u00a0USD"}, {"99.9", "", "0,99\u00a0€"}, {"-450.5", "", "-4,50\u00a0€"}, {"null", "", "0,00\u00a0€"}};
    for (const auto& [amount, currency, text] : amounts)
        EXPECT_EQ(FacturesPage::_money(json::parse(amount), QString::fromLatin1(currency)), QString::fromUtf8(text)) << amount;
    EXPECT_EQ(FacturesPage::statusLabel(QStringLiteral("partially_paid")), QStringLiteral("partially paid"));
    EXPECT_EQ(FacturesPage::statusLabel(QString()), QStringLiteral("Statut inconnu"));
    EXPECT_EQ(FacturesPage::statusLabel(QStringLiteral("issued")), QStringLiteral("Émise"));
    EXPECT_EQ(FacturesPage::balanceLine(json::parse(R"({"status":"issued","balance_minor":12345})")), QStringLiteral("Reste 123,45\u00a0€"));
    // A draft shows no balance even with 12345 due, and neither does a zero balance or one given
    // as text.
    for (const char* none : {R"({"status":"draft","balance_minor":12345})", R"({"status":"issued","balance_minor":0})",
                             R"({"status":"issued","balance_minor":"12.5"})"})
        EXPECT_TRUE(FacturesPage::balanceLine(json::parse(none)).isEmpty()) << none;
    EXPECT_EQ(FacturesPage::countLabel(1), QStringLiteral("1 facture"));
    EXPECT_EQ(FacturesPage::countLabel(31), QStringLiteral("31 factures"));
    EXPECT_EQ(FacturesPage::infoLine(json::parse(R"({"document_date":"2026-03-05","metadata":{"shop_name":"Gare","order_number":"77"}})")),
              QStringLiteral("05/03/2026 · Gare · Cde 77"));
}

class FacturesPageTest : public ::testing::Test {
protected:
    // The /g/ ending supplies the prefix of the /g/invoices path registered below. The backend is
    // a member, so it exists before SetUp asks for its address.
    void SetUp() override { AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl())); }
    void TearDown() override { AppConfig::unload(); }
    FakeBackend backend;
    TestSession session;
};

TEST_F(FacturesPageTest, FiltersWaitForFiltrerAndCardsFallBack)
{
    backend.on("GET", "/g/invoices", 200,
               R"({"data":[{"id":1,"document_number":null,"status":"issued","balance_minor":500,"total_minor":1210,"locked":true},)"
               R"({"id":2,"document_number":"F-2","status":"draft","client_snapshot":{"display_name":"Dupont"}}],"meta":{"last_page":1,"total":2}})");
    FacturesPage page;
    page.resize(1100, 800);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&page, QStringLiteral("2 factures")); }));
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("Facture brouillon")));
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("Client non renseigné")));
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("Reste 5,00\u00a0€")));
    EXPECT_EQ(page.findChildren<QWidget*>(QStringLiteral("facture-card-lock")).size(), 1);

    kit::byKey<QLineEdit>(&page, QStringLiteral("factures-search"))->setText(QStringLiteral(" F-2 "));
    // Entries are chosen by position: index 2 sends issued for the status and 0 for the lock.
    kit::byKey<QComboBox>(&page, QStringLiteral("factures-status"))->setCurrentIndex(2);
    kit::byKey<QComboBox>(&page, QStringLiteral("factures-locked"))->setCurrentIndex(2);
    kit::settle();
    // Settling first gives a request started by a mere filter change the time to show up in this
    // count.
    EXPECT_EQ(backend.count("GET", "/g/invoices"), 1);
    kit::click(kit::byKey(&page, QStringLiteral("filters-apply"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/invoices") == 2; }));
    const RecordedRequest sent = backend.requests("GET", "/g/invoices").at(1);
    EXPECT_EQ(sent.queryValue(QStringLiteral("q")), QStringLiteral("F-2"));
    EXPECT_EQ(sent.queryValue(QStringLiteral("status")), QStringLiteral("issued"));
    EXPECT_EQ(sent.queryValue(QStringLiteral("locked")), QStringLiteral("0"));
}

} // namespace
