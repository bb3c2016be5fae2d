/*
 * Runs StoreOrdersPage against a fake backend, with the clock fixed and the time zone set to
 * Brussels, and checks the requests it sends and the texts it shows. Each page test registers its
 * answer first and then calls open, which builds the page and waits for its first read to end.
 * From there the tests change the period, the store or an order's toggle and look at the texts and
 * named widgets. The wording helpers are checked apart, without a page.
 */
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "gestion/production/store_orders_page.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QComboBox>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Local time in Brussels for the test's length.
struct BrusselsTime {
    // Both members are read by their initialisers, before the constructor body changes the
    // variable. The flag is needed because an unset variable and an empty one both read as an
    // empty value.
    QByteArray before = qgetenv("TZ");
    bool had = qEnvironmentVariableIsSet("TZ");
    BrusselsTime() { qputenv("TZ", "Europe/Brussels"); }
    ~BrusselsTime()
    {
        if (had)
            qputenv("TZ", before);
        else
            qunsetenv("TZ");
    }
};

// Three orders over two days: 2 + 1 = 3, and 3000 + 1550 = 4550 minor units. Order 42 has no
// customer and a time that can't be parsed, and the second day has an empty label, so the fallback
// texts are covered too.
QByteArray storeOrdersAnswer(bool canEdit = true)
{
    QByteArray body = R"({"data":{"count":3,"total_minor":4550,"stores":[{"uuid":"s1","name":"Place"},{"uuid":"s2","name":"Épi d’or"}],
  "sellers":{"marie":"Marie"},"can_edit_orders":CAN,
  "categories":[{"name":"Pains","quantity":12,"products":[{"name":"Baguette","quantity":12,"unit":"Pièce"}]}],
  "days":[
   {"date":"2025-03-05","label":"mercredi 5 mars","count":2,"total_minor":3000,"stores":[
     {"name":"Place","count":2,"total_minor":3000,"balance_minor":1000,"orders":[
       {"id":41,"customer":"Dupont","number":"CM-41","taken_at":"2025-03-04T16:30:00Z","seller":"Marie","late":true,"balance_minor":1000,
        "deposit_minor":500,"editable":true,"lines":[{"quantity":2.5,"unit":"kg","description":"Farine","total_minor":750},
                                                     {"quantity":4,"unit":"Pièce","description":"Baguette","total_minor":1000}]},
       {"id":42,"customer":"","taken_at":"x","balance_minor":0,"lines":[]}]}]},
   {"date":"2025-03-06","label":"","count":1,"total_minor":1550,"stores":[
     {"name":"Épi d’or","reseller":true,"count":1,"total_minor":1550,"balance_minor":0,"orders":[]}]}]}})";
    // The body is not valid JSON until CAN is replaced; the capitals occur nowhere else in it.
    return body.replace("CAN", canEdit ? "true" : "false");
}

class StoreOrdersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Noon on 4 March: the page's first request is then for the next day, 5 March.
        Clock::setForTesting(QDateTime(QDate(2025, 3, 4), QTime(12, 0)));
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
    }
    void TearDown() override
    {
        // The page is destroyed while its configuration and the fixed clock still stand. Both are
        // set through static calls and would otherwise carry over into the next test.
        page.reset();
        kit::settle(5);
        AppConfig::unload();
        Clock::setForTesting(std::nullopt);
    }
    // The width decides the layout: at 1200 the quantities stand at the side, at 700 they do not.
    void open(int width = 1200)
    {
        page = std::make_unique<StoreOrdersPage>(GestionService());
        page->resize(width, 800);
        page->show();
        ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading() && page->isVisible(); }));
        kit::settle();
    }
    QStringList texts() { return kit::visibleTexts(page.get()); }

    // Declared first, so the zone is set before the other members are built and restored after
    // they are gone.
    BrusselsTime brussels;
    FakeBackend backend;
    TestSession session;
    std::unique_ptr<StoreOrdersPage> page;
};

} // namespace

TEST(StoreOrdersText, QuantitiesCountsAndTimes)
{
    const BrusselsTime brussels;
    // A unit that means pieces is dropped, even padded and in capitals as in " PC ", and a null
    // unit adds nothing. Other units stay, and the number takes a decimal comma: 1.5 with kg gives
    // "1,5 kg".
    const struct {
        const char* quantity;
        const char* unit;
        const char* text;
    } cases[] = {{"2", "\"Pièce\"", "2"}, {"1.5", "\"kg\"", "1,5 kg"}, {"3", "\" PC \"", "3"}, {"4", "null", "4"}, {"1", "\"UNIT\"", "1"}};
    for (const auto& c : cases)
        EXPECT_EQ(StoreOrdersPage::_quantity(json::parse(c.quantity), json::parse(c.unit)), QString::fromUtf8(c.text)) << c.unit;
    // Brussels is one hour ahead of UTC in early March, so 16:30Z is shown as 17:30.
    EXPECT_EQ(StoreOrdersPage::_takenAt(json::parse(R"("2025-03-04T16:30:00Z")")), QStringLiteral("prise le 04/03 à 17:30"));
    EXPECT_EQ(StoreOrdersPage::_takenAt(json::parse(R"("hier")")), QString());
    EXPECT_TRUE(StoreOrdersPage::_countText(json::parse("1"), json::parse("100")).startsWith(QStringLiteral("1 commande ·")));
    // Zero takes the singular in French; the plural starts at two. Only the start of the text is
    // compared, which leaves the amount after the dot open.
    EXPECT_TRUE(StoreOrdersPage::_countText(json::parse("0"), json::parse("0")).startsWith(QStringLiteral("0 commande ·")));
    EXPECT_TRUE(StoreOrdersPage::_countText(json::parse("2"), json::parse("0")).startsWith(QStringLiteral("2 commandes ·")));
}

TEST_F(StoreOrdersTest, APeriodIsGroupedByDayAndStoreAndAnOrderOpens)
{
    backend.on("GET", "/g/production/orders", 200, storeOrdersAnswer());
    open();
    EXPECT_EQ(backend.requests("GET", "/g/production/orders").first().queryValue(QStringLiteral("from")), QStringLiteral("2025-03-05"));
    // A single day: no day headers.
    EXPECT_EQ(page->findChildren<QWidget*>(QStringLiteral("store-orders-day")).size(), 0);
    page->changeRange({QDate(2025, 3, 5), QDate(2025, 3, 6)});
    // The count of two shows that the second read was sent, so the wait can't end on the state
    // left by the first one.
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading() && backend.count("GET", "/g/production/orders") == 2; }));
    kit::settle();
    EXPECT_EQ(backend.requests("GET", "/g/production/orders").last().queryValue(QStringLiteral("to")), QStringLiteral("2025-03-06"));
    // Both reads get the same two-day answer, so it is the period asked for that brings the
    // headers: none for one day, two for 5 to 6 March.
    EXPECT_EQ(page->findChildren<QWidget*>(QStringLiteral("store-orders-day")).size(), 2);
    const QStringList shown = texts();
    // The empty label falls back to the date and the empty customer to "Client". The long text
    // joins the number, the time, the seller and the late mark of order 41.
    for (const char* text : {"Épi d’or · revendeur", "2025-03-06", "Dupont", "Client", "CM-41 · prise le 04/03 à 17:30 · Marie · après la clôture",
                             "Quantités à produire"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text << "\n" << shown.join(u'|').toStdString();
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("store-order-41"))->property("late").toBool());
    // Wide: the quantities stand on the right.
    EXPECT_NE(kit::byKey<QWidget>(page.get(), QStringLiteral("store-orders-side"), true), nullptr);

    // The lines of an order are looked for once it is opened. The list is searched for whole
    // texts, so "4" must stand alone, without its "Pièce".
    kit::click(kit::byKey<QToolButton>(page.get(), QStringLiteral("store-order-toggle-41"), true));
    kit::settle();
    EXPECT_TRUE(texts().contains(QStringLiteral("2,5 kg")));
    EXPECT_TRUE(texts().contains(QStringLiteral("4")));
    EXPECT_NE(kit::byKey<QPushButton>(page.get(), QStringLiteral("store-order-edit-41"), true), nullptr);
}

TEST_F(StoreOrdersTest, NoEditWithoutTheRightAndNarrowPutsQuantitiesFirst)
{
    backend.on("GET", "/g/production/orders", 200, storeOrdersAnswer(false));
    open(700);
    EXPECT_EQ(kit::byKey<QWidget>(page.get(), QStringLiteral("store-orders-side"), true), nullptr);
    EXPECT_NE(kit::byKey<QWidget>(page.get(), QStringLiteral("store-orders-categories"), true), nullptr);
    // Order 41 is still marked editable in this answer; only can_edit_orders differs, and that
    // alone must keep the edit button away.
    kit::click(kit::byKey<QToolButton>(page.get(), QStringLiteral("store-order-toggle-41"), true));
    kit::settle();
    EXPECT_EQ(kit::byKey<QPushButton>(page.get(), QStringLiteral("store-order-edit-41"), true), nullptr);
}

TEST_F(StoreOrdersTest, AnAnswerForAnotherStoreIsDropped)
{
    // The answer for the first store is held until the second store's is shown.
    HeldAnswers slow;
    const FakeBackend::Handler heldSlow = slow.hold(FakeResponse::json(200, storeOrdersAnswer()));
    // Requests for any store but s1, the opening one included, get an empty period at once. The s1
    // answer holds orders, so showing it by mistake would replace the empty message checked at the
    // end.
    backend.on("GET", "/g/production/orders", [heldSlow](const RecordedRequest& request) {
        if (request.queryValue(QStringLiteral("store_uuid")) == u"s1")
            return heldSlow(request);
        return FakeResponse::json(200, R"({"data":{"count":0,"total_minor":0,"stores":[{"uuid":"s1","name":"Place"}],"days":[]}})");
    });
    open();
    page->chooseStore(QStringLiteral("s1"));
    page->chooseStore(QStringLiteral("s2"));
    // The page must count as loaded once the s2 answer is in, although the s1 request is still
    // waiting.
    ASSERT_TRUE(kit::waitUntil([&] { return slow.waiting() == 1 && !page->isLoading(); }));
    slow.release();
    // Waits until the late answer has gone through the client; checking sooner would pass before
    // the page had a chance to show it.
    ASSERT_TRUE(kit::waitUntil([&] { return slow.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    kit::settle();
    EXPECT_TRUE(texts().contains(QStringLiteral("Aucune commande magasin prévue ce jour-là."))) << texts().join(u'|').toStdString();
    // No sellers: the seller filter stays hidden.
    EXPECT_EQ(kit::byKey<QComboBox>(page.get(), QStringLiteral("store-orders-seller"), true), nullptr);
}
