/*
 * Drives the tab that lets the user choose one store and shows that store's products page. A plain
 * label registered as that page records the arguments of each creation in storePagesMade(), so a
 * test can see what the tab asked for. The answer for GET /g/product-store-availability must be
 * set before open(), which shows the tab and waits until its load has ended. The tests follow the
 * choice of a store, a reload, and refused, failed and empty answers.
 */
#include "catalog_screen_fixture.h"

#include "core/ui/page_registry.h"
#include "products/product_stores_tab.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>

namespace {

// The store products page, as the tab opens it through the registry.
struct StorePageSeen {
    PageArgs args;
    QWidget* page = nullptr;
};
// The list lives as long as the process, so SetUp empties it for each test. A recorded page may be
// deleted when the tab changes store: compare these pointers, but don't follow them.
QList<StorePageSeen>& storePagesMade()
{
    static QList<StorePageSeen> made;
    return made;
}

class ProductStoresTabTest : public CatalogScreenTest {
protected:
    void SetUp() override
    {
        CatalogScreenTest::SetUp();
        storePagesMade().clear();
        // The label gets the context's parent, which is how the tests find it by object name below
        // the tab.
        PageRegistry::registerPage(QStringLiteral("StoreProductsPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
            auto* page = new QLabel(QStringLiteral("Produits de ") + args.value(QStringLiteral("name")).toString(), context.parent);
            page->setObjectName(QStringLiteral("store-products-page"));
            storePagesMade().append({args, page});
            return page;
        });
    }
    void TearDown() override
    {
        PageRegistry::unregisterPage(QStringLiteral("StoreProductsPage"));
        CatalogScreenTest::TearDown();
    }

    std::unique_ptr<ProductStoresTab> open()
    {
        auto tab = std::make_unique<ProductStoresTab>(ProductsService());
        tab->resize(800, 500);
        tab->show();
        // EXPECT and not ASSERT: ASSERT returns without a value, which this function can't do.
        // After a timeout the test goes on with a tab that is still loading.
        EXPECT_TRUE(kit::waitUntil([&] { return !tab->isLoading(); }));
        return tab;
    }
};

// The bare 42 is no store object and must be skipped: three entries here give two rows in the
// test.
const QByteArray kTabStores = R"({"data":[
    {"store_uuid":"s-1","name":"Boulangerie Dupont – Grand-Place","reseller":false},
    {"store_uuid":"s-2","name":"Épicerie fine Lemaire","reseller":true},
    42],"can_manage":true})";

} // namespace

TEST_F(ProductStoresTabTest, OneStoreAtATimeWithAFreshPage)
{
    backend.on("GET", "/g/product-store-availability", 200, kTabStores);
    auto tab = open();
    EXPECT_EQ(backend.requests().last().query, ""); // without a product
    ASSERT_EQ(tab->rows().size(), 2);
    EXPECT_EQ(tab->selectedStore(), "s-1");
    auto* stores = kit::byKey<QComboBox>(tab.get(), QStringLiteral("product-stores-tab-store"));
    ASSERT_NE(stores, nullptr);
    EXPECT_EQ(stores->count(), 2);
    EXPECT_EQ(stores->currentText(), "Boulangerie Dupont – Grand-Place");
    EXPECT_NE(kit::byText(tab.get(), QStringLiteral("Point de vente")), nullptr);

    ASSERT_EQ(storePagesMade().size(), 1);
    const PageArgs first = storePagesMade().first().args;
    EXPECT_EQ(first.value(PageArg::id).toString(), "s-1");
    EXPECT_EQ(first.value(ProductStoresArg::name).toString(), "Boulangerie Dupont – Grand-Place");
    EXPECT_TRUE(first.value(ProductStoresArg::embedded).toBool());
    EXPECT_TRUE(first.value(ProductStoresArg::editable).toBool());
    EXPECT_EQ(tab->storePage(), storePagesMade().first().page);

    // Qt emits activated() only for a choice by the user, not for setCurrentIndex(), so the test
    // emits it itself.
    stores->setCurrentIndex(1);
    emit stores->activated(1);
    ASSERT_EQ(storePagesMade().size(), 2);
    EXPECT_EQ(tab->selectedStore(), "s-2");
    EXPECT_EQ(storePagesMade().last().args.value(PageArg::id).toString(), "s-2");
    EXPECT_EQ(tab->storePage(), storePagesMade().last().page);
    kit::settle(5);
    EXPECT_EQ(kit::byKey(tab.get(), QStringLiteral("store-products-page"))->property("text").toString(),
              "Produits de Épicerie fine Lemaire");
    // findChildren() finds hidden widgets too, so a size of 1 shows that the page of s-1 is gone
    // and not just covered.
    EXPECT_EQ(tab->findChildren<QLabel*>(QStringLiteral("store-products-page")).size(), 1);

    // Without the right to manage, the page may not edit.
    backend.on("GET", "/g/product-store-availability", 200,
               R"({"data":[{"store_uuid":7,"name":"Dépôt"}],"can_manage":"yes"})");
    // The numeric store_uuid 7 must arrive as the text "7", and "yes" is not the boolean true, so
    // it gives no right to edit.
    tab->reload();
    ASSERT_TRUE(kit::waitUntil([&] { return storePagesMade().size() == 3; }));
    EXPECT_EQ(storePagesMade().last().args.value(PageArg::id).toString(), "7");
    EXPECT_FALSE(storePagesMade().last().args.value(ProductStoresArg::editable).toBool());
}

TEST_F(ProductStoresTabTest, RefusedFailedAndEmpty)
{
    struct Case {
        int status;
        QByteArray body;
        QString key;
        QString text;
    };
    // The server's own message is not shown: "Panne" gives way to the tab's fixed text. A 200
    // without "data" counts as an empty list.
    const QList<Case> cases{
        {403, R"({"message":"Accès refusé."})", "product-stores-tab-error", QStringLiteral("Vous n’avez pas accès aux points de vente.")},
        {500, R"({"message":"Panne"})", "product-stores-tab-error", QStringLiteral("Impossible de charger les points de vente.")},
        {200, R"({"data":[],"can_manage":true})", "product-stores-tab-none", QStringLiteral("Aucun point de vente actif.")},
        {200, R"({})", "product-stores-tab-none", QStringLiteral("Aucun point de vente actif.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        backend.on("GET", "/g/product-store-availability", c.status, c.body);
        auto tab = open();
        auto* label = kit::byKey<QLabel>(tab.get(), c.key, true);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), c.text);
        EXPECT_EQ(tab->storePage(), nullptr);
        // Retry goes with the 403 and the 500 only; an empty list is a valid answer.
        EXPECT_EQ(kit::byKey(tab.get(), QStringLiteral("product-stores-tab-retry"), true) != nullptr, c.status != 200);
    }

    // "Réessayer" shows the first store again.
    backend.on("GET", "/g/product-store-availability", 403, "{}");
    auto tab = open();
    backend.on("GET", "/g/product-store-availability", 200, kTabStores);
    kit::click(kit::byKey(tab.get(), QStringLiteral("product-stores-tab-retry")));
    ASSERT_TRUE(kit::waitUntil([&] { return !tab->isLoading() && tab->selectedStore() == u"s-1"; }));
    EXPECT_FALSE(tab->error());
    EXPECT_NE(kit::byKey(tab.get(), QStringLiteral("store-products-page"), true), nullptr);
}
