/*
 * Checks the journal of damaged goods: its line texts, filter, export, totals and reloads. The
 * fixture opens the tab against the fake backend of the inventory tests, and fake plugins stand in
 * for the save dialog. Tests change what the backend answers, trigger a reload or an export, then
 * compare the labels shown with the requests recorded. The last test holds two overlapping loads
 * to control the order in which they finish.
 */
#include "inventory_wizard_fixture.h"

#include "core/http/authenticated_http_client.h"
#include "core/widgets/gestion_info_row.h"
#include "stock/screens/damaged_goods_tab.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"

#include <QLabel>

namespace {

class DamagedGoodsTest : public InventoryWizardTest {
protected:
    void SetUp() override
    {
        InventoryWizardTest::SetUp();
        AppConfig::loadText(QStringLiteral("PRODUCTS_API_BASE_URL=%1/p\nDEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
    }
    void TearDown() override
    {
        delete tab;
        kit::settle(5);
        InventoryWizardTest::TearDown();
    }

    // Returns once the first load has ended, so a test must set the backend's answers before
    // calling it. A test that holds the first answer has to build the tab itself.
    DamagedGoods* openJournal()
    {
        tab = new DamagedGoods(GestionService());
        tab->resize(900, 700);
        tab->show();
        kit::waitUntil([&] { return tab->isVisible() && !tab->isLoading(); });
        kit::settle();
        return tab;
    }

    // Flattens the totals into label, value, label, value. Hidden children are found too, so a row
    // missing from the list was not built at all.
    QStringList totals()
    {
        QStringList rows;
        for (auto* row : kit::byKey(tab, QStringLiteral("damaged-totals"))->findChildren<GestionInfoRow*>())
            for (auto* label : row->findChildren<QLabel*>())
                rows << label->text();
        return rows;
    }

    FakePlugins plugins;
    QTemporaryDir folder;
    QPointer<DamagedGoods> tab;
};

} // namespace

TEST(DamagedGoodsTexts, OriginLabelsAndLineDetails)
{
    // Two origins have their own label; null and unknown values fall back to the preparation
    // label.
    for (const auto& [origin, label] : QList<std::pair<Json, QString>>{{"delivery", "Reçu abîmé"}, {"manual", "Saisie manuelle"},
                                                                       {"preparation", "Casse en préparation"}, {Json(), "Casse en préparation"},
                                                                       {"autre", "Casse en préparation"}})
        EXPECT_EQ(DamagedGoods::originLabel(origin), label);
    // The ISO date is turned into day/month/year, and an absent shop or order leaves no stray
    // separator.
    EXPECT_EQ(DamagedGoods::lineDetails(Json::parse(R"({"occurred_on":"2026-03-05","origin":"manual"})")), "05/03/2026 · Saisie manuelle");
    EXPECT_EQ(DamagedGoods::lineDetails(Json::parse(R"({"occurred_on":"2026-03-05","origin":"delivery","shop_name":"Wavre","order_reference":"CMD-9"})")),
              "05/03/2026 · Reçu abîmé · Wavre · CMD-9");
}

TEST_F(DamagedGoodsTest, TheOriginIsAppliedByFilterButExportedAsShown)
{
    // The line has a cost but the answer has no totals, so the zeros expected below show that the
    // tab does not add up the lines itself.
    backend.on("GET", "/g/damaged-goods", 200, R"({"data":[{"product_name":"Farine","origin":"manual","total_cost_minor":123}]})");
    backend.on("GET", "/g/damaged-goods/export", 200, "a;b\r\n1;2\r\n");
    openJournal();
    // No totals: zeros, and no unvalued row.
    EXPECT_EQ(totals(), (QStringList{"Lignes", "0", "Unités perdues", "0", "Valeur au prix d’achat", "0,00\u00a0€"}));
    // The answer has no meta part, and the right to manage is off by default.
    EXPECT_FALSE(tab->canManage());

    kit::click(kit::byKey(tab, QStringLiteral("damaged-origin-manual")));
    kit::settle();
    // Choosing an origin sends nothing yet: the one request counted is the opening load.
    EXPECT_EQ(backend.count("GET", "/g/damaged-goods"), 1);

    Clock::setForTesting(QDateTime(QDate(2026, 3, 5), QTime(10, 0)));
    EXPECT_EQ(DamagedGoods::exportName(), "journal-abimes-2026-03-05.csv");
    // A cancelled save writes nothing and says nothing.
    kit::await(tab->_export());
    EXPECT_EQ(backend.requests("GET", "/g/damaged-goods/export").last().queryValue("origin"), "manual");
    EXPECT_FALSE(tab->isExporting());
    const QString path = folder.filePath(QStringLiteral("journal.csv"));
    EXPECT_FALSE(QFile::exists(path));
    plugins.savePathAnswers << path;
    kit::await(tab->_export());
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Read without text mode, so the CRLF line ends are compared byte for byte with the server's
    // answer.
    EXPECT_EQ(written.readAll(), "a;b\r\n1;2\r\n");

    // Applying is what reloads the list, this time with the origin in the query.
    kit::click(kit::byKey(tab, QStringLiteral("filters-apply")));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/damaged-goods") == 2 && !tab->isLoading(); }));
    EXPECT_EQ(backend.requests("GET", "/g/damaged-goods").last().queryValue("origin"), "manual");
}

TEST_F(DamagedGoodsTest, AddFollowsTheLastAnswerAndUnvaluedLinesShowWhenGiven)
{
    // Three loads in turn: no right to manage, then the right with unvalued lines, then a failure.
    backend.onSequence("GET", "/g/damaged-goods",
                       {FakeResponse::json(200, R"({"data":[],"totals":{"count":2,"quantity":2.5,"cost_minor":1234,"unvalued":0},"meta":{"can_manage":false}})"),
                        FakeResponse::json(200, R"({"data":[],"totals":{"count":4,"quantity":3,"cost_minor":99,"unvalued":3},"meta":{"can_manage":true}})"),
                        FakeResponse::json(500, R"({"message":"Journal indisponible."})")});
    openJournal();
    // Costs arrive in cents, 1234 giving 12,34. An unvalued count of 0 adds no fourth row.
    EXPECT_EQ(totals(), (QStringList{"Lignes", "2", "Unités perdues", "2,50", "Valeur au prix d’achat", "12,34\u00a0€"}));
    EXPECT_FALSE(kit::byKey(tab, QStringLiteral("damaged-add"), true));
    tab->_reload();
    ASSERT_TRUE(kit::waitUntil([&] { return !tab->isLoading(); }));
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byKey(tab, QStringLiteral("damaged-add"), true) != nullptr; }));
    // Skips the first three label and value pairs, so the rest is the fourth row alone.
    EXPECT_EQ(totals().mid(6), (QStringList{"Sans prix d’achat", "3"}));
    // A failed load shows its error and keeps the flag.
    tab->_reload();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(tab, QStringLiteral("damaged-error"), true) != nullptr; }));
    EXPECT_TRUE(kit::byText(tab, QStringLiteral("Journal indisponible.")));
    EXPECT_TRUE(tab->canManage());
}

TEST_F(DamagedGoodsTest, AReplacedLoadIsNeverShown)
{
    // Both loads are held; the replaced answer is let go first.
    HeldAnswers replaced;
    HeldAnswers newer;
    const FakeBackend::Handler heldReplaced = replaced.hold(FakeResponse::json(200, R"({"data":[{"product_name":"Ancien"}]})"));
    const FakeBackend::Handler heldNewer = newer.hold(FakeResponse::json(200, R"({"data":[{"product_name":"Récent"}]})"));
    // Counts requests so that the first gets the answer to be replaced and later ones the newer
    // answer. It is shared because the handler holds its own copy of the pointer.
    auto calls = std::make_shared<std::atomic<int>>(0);
    backend.on("GET", "/g/damaged-goods", [calls, heldReplaced, heldNewer](const RecordedRequest& request) {
        return ++*calls == 1 ? heldReplaced(request) : heldNewer(request);
    });
    tab = new DamagedGoods(GestionService());
    tab->show();
    // The first request must be waiting before the reload starts, or the two could take each
    // other's answers.
    ASSERT_TRUE(kit::waitUntil([&] { return replaced.waiting() == 1; }));
    tab->_reload();
    ASSERT_TRUE(kit::waitUntil([&] { return newer.waiting() == 1; }));
    bool oldShown = false;
    // Remembers a sighting instead of checking once at the end, since the newer list would cover
    // up an old one shown for a moment.
    const auto watch = [&] { oldShown = oldShown || kit::byText(tab, QStringLiteral("Ancien")) != nullptr; };
    replaced.release();
    ASSERT_TRUE(kit::waitUntil([&] {
        watch();
        // One request in flight means the client has finished with the replaced answer while the
        // newer one is still held.
        return replaced.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 1;
    }));
    kit::settle();
    // Looks again after settling, in case the old answer reached the screen later than the end of
    // its request.
    watch();
    newer.release();
    ASSERT_TRUE(kit::waitUntil([&] {
        watch();
        return kit::byText(tab, QStringLiteral("Récent")) != nullptr;
    }));
    EXPECT_FALSE(oldShown);
    EXPECT_TRUE(kit::byText(tab, QStringLiteral("Récent")));
}
