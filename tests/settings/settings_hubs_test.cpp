/*
 * Checks the settings hubs and the panels they host against one fake server that plays three
 * backends. The first tests compare the table of hubs and look at how a hub page picks, groups,
 * builds and discards its sections. The later ones cover the menu tab, the modules tab and two
 * switches, through their reads, writes, failures and retries. The usual course is to set the
 * answers, show the widget in the fixture's window, wait until it has loaded, then act and count
 * the requests. Pages of other modules are replaced by registered dummies that record the
 * arguments they were given.
 */
#include "core/config/app_config.h"
#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_registry.h"
#include "core/ui/snack_bar.h"
#include "core/utils/clock.h"
#include "focus/dock_customisation_page.h"
#include "focus/focus_pages.h"
#include "core/settings_kit/settings_appearance.h"
#include "focus/menu_settings_panel.h"
#include "settings/gestion_settings_panel.h"
#include "settings/settings_hubs.h"
#include "settings/settings_module_panels.h"
#include "settings/settings_page.h"
#include "settings/settings_pages.h"
#include "settings/settings_switches.h"
#include "core/http/authenticated_http_client.h"
#include "core/utils/exceptions.h"
#include "settings_test_kit.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"
#include "tiskrel_pages.h"

#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The main, management and clients backends on one fake server.
class HubsTest : public ::testing::Test {
protected:
    // The window gets its layout here because show() adds each widget to it.
    HubsTest()
    {
        // One address with three path prefixes, so a request's path tells which backend it was
        // meant for.
        AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=%1/main\nDEVIS_API_BASE_URL=%1/gestion\n"
                                           "CLIENTS_API_BASE_URL=%1/clients\n")
                                .arg(backend.baseUrl()));
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        window.resize(1200, 800);
    }
    // The configuration is shared by the whole process and must not leak into the next test.
    ~HubsTest() override { AppConfig::unload(); }

    // Adding the widget to the layout makes the window its parent, so tests need not delete what
    // they show. The same pointer comes back with its own type.
    template <typename T>
    T* show(T* widget)
    {
        window.layout()->addWidget(widget);
        window.show();
        kit::settle();
        return widget;
    }
    // Gives an empty text when there is no bar, which lets a test compare with an empty QString to
    // prove that nothing was announced.
    QString snackText()
    {
        auto* bar = kit::byKey<TiskrelSnackBar>(&window, QStringLiteral("tiskrel-snack-bar"));
        return bar ? bar->text() : QString();
    }

    TestSession session;
    FakeBackend backend;
    // Declared last and so destroyed first: the widgets inside go while the fake server and the
    // session still exist.
    QWidget window;
};

QStringList hubLabels(const SettingsHubTable& table)
{
    QStringList labels;
    for (const SettingsHubEntry& entry : table.entries)
        labels.append(entry.label);
    return labels;
}

QStringList hubKeys(const SettingsHubTable& table)
{
    QStringList keys;
    for (const SettingsHubEntry& entry : table.entries)
        keys.append(entry.key);
    return keys;
}

QList<bool> hubScrolling(const SettingsHubTable& table)
{
    QList<bool> flags;
    for (const SettingsHubEntry& entry : table.entries)
        flags.append(entry.scrollable);
    return flags;
}

// Makes sections whose content is a label with their own name. Even indexes scroll and odd ones do
// not, so with two sections index 0 has a scroll view and index 1 has none.
QList<SettingsHubSection> hubLabelSections(int count)
{
    QList<SettingsHubSection> sections;
    for (int index = 0; index < count; ++index) {
        const QString label = QStringLiteral("Section %1").arg(index);
        // The label is captured by value, because the builder runs long after this loop has ended,
        // and possibly more than once.
        sections.append({label, QStringLiteral("tune"), [label] { return new QLabel(label); }, index % 2 == 0});
    }
    return sections;
}

} // namespace

// Spells out the whole table of hubs, so an added, renamed or moved section has to be changed here
// as well. Then it opens each page through the registry, the way the application does.
TEST_F(HubsTest, EachHubHasItsSectionsInOrder)
{
    struct Case {
        SettingsHub hub;
        const char* pageClass;
        const char* title;
        QStringList labels;
        QStringList keys;
        QList<bool> scrolling;
    };
    // An empty key means the section has no key of its own, as for the sales sections. The number
    // of flags must match the number of labels.
    const QList<Case> cases{
        {SettingsHub::facturation, "FacturationSettingsPage", "Facturation",
         {"Conditions de paiement", "Types de devis", "Automatismes", "Clients", "Présentation", "Envoi des factures", "Journaux",
          "Moyens de paiement", "Relances", "Taux de TVA"},
         {"payment_terms", "quote_types", "commercial", "clients", "documents", "sending", "journals", "payments", "reminders",
          "tax_rates"},
         QList<bool>(10, true)},
        {SettingsHub::achats, "AchatsSettingsPage", "Achats", {"Envoi au comptable"}, {"purchases"}, {true}},
        {SettingsHub::devis, "DevisSettingsPage", "Devis",
         {"Devis", "Modèles de relevé", "Métiers", "Types de relevé", "Pièces et équipements"},
         {"quote", "", "", "", ""}, {true, false, false, false, false}},
        {SettingsHub::ventes, "VentesSettingsPage", "Ventes",
         {"Caisse", "Dates raccourcies", "Points de livraison", "Magasins", "Clients", "Réglages par magasin", "Postes de caisse",
          "Terminaux de paiement", "Objectifs vendeurs", "Promotions"},
         QStringList(10, QString()), {true, true, true, false, true, true, true, true, true, true}},
        {SettingsHub::produits, "ProduitsSettingsPage", "Produits / Stock",
         {"Général", "Catégories", "Marques", "Unités", "Taux de TVA", "Allergènes", "Entrepôts"},
         {"", "categories", "brands", "units", "vat-rates", "allergens", "warehouses"},
         {true, false, false, false, false, false, false}},
        {SettingsHub::rappels, "RappelsSettingsPage", "Rappels", {"Tableau de bord", "Notifications"}, {"dashboard", "notifications"},
         {true, true}},
        {SettingsHub::webshop, "WebshopSettingsPage", "Boutique en ligne",
         {"Boutique", "Synchronisation", "Statuts", "Correspondances", "SAV", "Transporteurs", "Impression", "Application préparation"},
         {"general", "sync", "workflow", "mappings", "sav", "carriers", "printing", "releases"}, QList<bool>(8, true)},
    };
    // Asserted first, so a hub added without a row here is noticed instead of being skipped.
    ASSERT_EQ(settingsHubs().size(), cases.size());
    // Has to come before the loop, which asks the registry for every page class.
    registerSettingsPages();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pageClass);
        const SettingsHubTable& table = settingsHubTable(c.hub);
        EXPECT_EQ(table.pageClass, QString::fromUtf8(c.pageClass));
        EXPECT_EQ(table.title, QString::fromUtf8(c.title));
        EXPECT_EQ(hubLabels(table), c.labels);
        EXPECT_EQ(hubKeys(table), c.keys);
        EXPECT_EQ(hubScrolling(table), c.scrolling);
        // Invoicing is the one hub with headings; the others must have an empty group list.
        EXPECT_EQ(table.groups.isEmpty(), c.hub != SettingsHub::facturation);
        EXPECT_TRUE(PageRegistry::hasPage(table.pageClass));

        // The page made through the registry, on its first section.
        std::unique_ptr<QWidget> page(PageRegistry::pageOrPlaceholder(table.pageClass, {}, PageContext{}));
        auto* hub = qobject_cast<SettingsModuleHub*>(page.get());
        ASSERT_NE(hub, nullptr);
        EXPECT_EQ(hub->title(), QStringLiteral("Paramètres"));
        EXPECT_EQ(hub->index(), 0);
        ASSERT_NE(hub->workspace(), nullptr);
        EXPECT_EQ(hub->workspace()->sections().size(), c.labels.size());
        // Whether the first section scrolls shows in the kind of frame: a scroll area when its
        // flag is set, something else when it is not.
        EXPECT_EQ(qobject_cast<QScrollArea*>(hub->frame()) != nullptr, c.scrolling[0]);
    }
}

// A section belongs to the last heading at or before its index, so the checks sit on both sides of
// the border between 3 and 4.
TEST_F(HubsTest, TheInvoicingHubOpensOnPaymentTermsUnderItsFirstHeading)
{
    auto* hub = show(new SettingsModuleHub(SettingsHub::facturation));
    EXPECT_EQ(hub->index(), 0);
    auto* panel = qobject_cast<GestionSettingsPanel*>(hub->content());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->section(), QStringLiteral("payment_terms"));
    EXPECT_EQ(SettingsWorkspace::_group(hub->groups(), 0), QStringLiteral("Documents et envoi"));
    EXPECT_EQ(SettingsWorkspace::_group(hub->groups(), 3), QStringLiteral("Documents et envoi"));
    EXPECT_EQ(SettingsWorkspace::_group(hub->groups(), 4), QStringLiteral("Comptabilité"));
    EXPECT_EQ(SettingsWorkspace::_group(hub->groups(), 5), QStringLiteral("Comptabilité"));
    // The last section, the VAT rates, stands under the tax heading.
    EXPECT_EQ(SettingsWorkspace::_group(hub->groups(), 9), QStringLiteral("Fiscalité"));
}

// Headings are given as the index of the section they stand before. In the narrow picker they
// become entries of their own, which shifts what follows.
TEST_F(HubsTest, HeadingsAtZeroAndFourGroupTheSections)
{
    auto* hub = show(new SettingsHubPage(QStringLiteral("Essai"), hubLabelSections(6), 0,
                                         {{0, QStringLiteral("Premier")}, {4, QStringLiteral("Second")}}));
    // The picker is looked for at this narrow width, after the layout has settled.
    window.resize(600, 700);
    kit::settle();
    ASSERT_NE(hub->workspace()->picker(), nullptr);
    // With headings before 0 and 4, "Section 4" is entry 6 of the list, not 4. Position in the
    // picker and section index must not be mixed up.
    EXPECT_EQ(hub->workspace()->picker()->entries(),
              (QStringList{"# Premier", "Section 0", "Section 1", "Section 2", "Section 3", "# Second", "Section 4", "Section 5"}));
}

// An index past the end is brought back to the last section: 7 with two sections opens 1.
TEST_F(HubsTest, AFirstIndexBeyondTheEndOpensTheLastSection)
{
    auto* hub = show(new SettingsHubPage(QStringLiteral("Essai"), hubLabelSections(2), 7));
    EXPECT_EQ(hub->index(), 1);
    EXPECT_EQ(qobject_cast<QLabel*>(hub->content())->text(), QStringLiteral("Section 1"));
    // Not scrollable: margins alone, no scroll view.
    EXPECT_EQ(qobject_cast<QScrollArea*>(hub->frame()), nullptr);
    ASSERT_NE(hub->frame()->layout(), nullptr);
    // Without a scroll view the margins are on the frame's own layout.
    EXPECT_EQ(hub->frame()->layout()->contentsMargins(), QMargins(20, 12, 20, 20));
}

// No sections means no workspace and no content, but there must still be a body to show.
TEST_F(HubsTest, AHubWithoutSectionsDrawsAnEmptyBody)
{
    auto* hub = show(new SettingsHubPage(QStringLiteral("Vide"), {}));
    EXPECT_EQ(hub->workspace(), nullptr);
    EXPECT_EQ(hub->content(), nullptr);
    ASSERT_NE(hub->body(), nullptr);
    EXPECT_EQ(hub->body()->objectName(), QStringLiteral("settings-hub-empty"));
}

// One section is built at a time: leaving it deletes its widget, and coming back calls the builder
// again, so unsaved state in a section does not survive a switch.
TEST_F(HubsTest, SwitchingSectionsDiscardsTheOldContent)
{
    int built = 0;
    QList<SettingsHubSection> sections = hubLabelSections(2);
    // Replaces the first section's builder with one that counts its calls.
    sections[0].builder = [&built] {
        ++built;
        return new QLabel(QStringLiteral("A"));
    };
    auto* hub = show(new SettingsHubPage(QStringLiteral("Essai"), sections));
    // A QPointer turns null when its widget is deleted, which is how the discard is seen.
    const QPointer<QWidget> first = hub->content();
    EXPECT_EQ(built, 1);
    auto* scroll = qobject_cast<QScrollArea*>(hub->frame());
    ASSERT_NE(scroll, nullptr);
    // The parent of the content caps the width, so the text does not stretch over a wide window.
    EXPECT_LE(hub->content()->parentWidget()->maximumWidth(), SettingsHubPage::kMaxWidth);

    hub->_select(1);
    // Waited for, as the old widget may be deleted on a later turn of the event loop.
    EXPECT_TRUE(kit::waitUntil([&] { return first.isNull(); }));
    hub->_select(0);
    EXPECT_EQ(built, 2);
    EXPECT_NE(hub->content(), nullptr);
    EXPECT_EQ(hub->workspace()->selectedIndex(), 0);
}

// The hub holds the services and its sections borrow them. Comparing raw pointers proves that it
// is the same object and not an equal one.
TEST_F(HubsTest, TheSalesAndProductsHubsHandOneServiceToTheirSwitches)
{
    backend.on("GET", "/clients/settings", 200, R"({"data":{"show_store_customers":true}})");
    auto* sales = show(new SettingsModuleHub(SettingsHub::ventes));
    ASSERT_TRUE(sales->services().business && sales->services().clients);
    sales->_select(4);
    auto* setting = qobject_cast<StoreCustomersSetting*>(sales->content());
    ASSERT_NE(setting, nullptr);
    EXPECT_EQ(setting->service().get(), sales->services().clients.get());
    // Leaving and coming back makes a new widget, which must be handed the same service again.
    sales->_select(0);
    sales->_select(4);
    EXPECT_EQ(qobject_cast<StoreCustomersSetting*>(sales->content())->service().get(), sales->services().clients.get());

    backend.on("GET", "/gestion/products/order-settings", 200, R"({"data":{"manage_product_order":false}})");
    // Not shown in the window and therefore without a parent, which is why it is deleted by hand
    // below.
    auto* products = new SettingsModuleHub(SettingsHub::produits);
    auto* section = qobject_cast<ProductOrderSettingsSection*>(products->content());
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->service().get(), products->services().products.get());
    delete products;
}

// The stores section takes its page from the registry and asks for the embedded variant.
TEST_F(HubsTest, TheSalesHubShowsTheStoresPageWithoutItsFrame)
{
    PageArgs seen;
    // The builder keeps a reference to a local variable, so it must not stay registered after the
    // test.
    PageRegistry::registerPage(QStringLiteral("StoresPage"), [&seen](const PageArgs& args, const PageContext&) -> QWidget* {
        seen = args;
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("stores-page"));
        return page;
    });
    // Runs even when an ASSERT leaves the test early, and before the local variable goes out of
    // scope.
    const auto unregister = qScopeGuard([] { PageRegistry::unregisterPage(QStringLiteral("StoresPage")); });
    auto* sales = show(new SettingsModuleHub(SettingsHub::ventes));
    // Index 3 is the stores section, one the hub does not wrap in a scroll view.
    sales->_select(3);
    ASSERT_NE(sales->content(), nullptr);
    EXPECT_EQ(sales->content()->objectName(), QStringLiteral("stores-page"));
    EXPECT_EQ(seen.value(PageArg::variant).toString(), QStringLiteral("embedded"));
}

// Records page name and variant for every build, so the final list proves both the arguments and
// the order of the calls.
TEST_F(HubsTest, TheQuotesHubAsksTheSurveyPagesOfEachSection)
{
    QStringList seen;
    // The pointer is captured by value; it points to a string literal, which lives as long as the
    // program.
    for (const char* name : {"ReleveSettingsPage", "SurveyDefinitionsPage"})
        PageRegistry::registerPage(QString::fromLatin1(name), [&seen, name](const PageArgs& args, const PageContext&) -> QWidget* {
            seen.append(QString::fromLatin1(name) + u' ' + args.value(PageArg::variant).toString());
            auto* page = new QWidget;
            page->setObjectName(QStringLiteral("survey-page"));
            return page;
        });
    const auto unregister = qScopeGuard([] {
        PageRegistry::unregisterPage(QStringLiteral("ReleveSettingsPage"));
        PageRegistry::unregisterPage(QStringLiteral("SurveyDefinitionsPage"));
    });
    auto* quotes = show(new SettingsModuleHub(SettingsHub::devis));
    // Index 0 is the hub's own quote section, so the registered pages start at 1.
    for (int index = 1; index <= 4; ++index) {
        quotes->_select(index);
        ASSERT_NE(quotes->content(), nullptr);
        EXPECT_EQ(quotes->content()->objectName(), QStringLiteral("survey-page"));
    }
    // Made anew at each choice.
    quotes->_select(1);
    // The survey templates page gets no variant, which leaves its entry ending in a space. It
    // appears twice because section 1 was chosen twice.
    EXPECT_EQ(seen, (QStringList{"ReleveSettingsPage ", "SurveyDefinitionsPage trades", "SurveyDefinitionsPage types",
                                 "SurveyDefinitionsPage references", "ReleveSettingsPage "}));
}

// The products hub's lists are the catalog's own page, embedded, on each kind:
// none opens the placeholder.
TEST_F(HubsTest, TheProductsHubShowsTheCatalogListsOfEachKind)
{
    QStringList seen;
    PageRegistry::registerPage(QStringLiteral("CatalogSettingsPage"), [&seen](const PageArgs& args, const PageContext&) -> QWidget* {
        // An argument that was not given reads as false, so a missing "embedded" shows in the
        // recorded text.
        seen.append(args.value(PageArg::variant).toString() + (args.value(QStringLiteral("embedded")).toBool() ? " embedded" : ""));
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("catalog-page"));
        return page;
    });
    const auto unregister = qScopeGuard([] { PageRegistry::unregisterPage(QStringLiteral("CatalogSettingsPage")); });
    backend.on("GET", "/gestion/products/order-settings", 200, R"({"data":{"manage_product_order":false}})");
    auto* products = show(new SettingsModuleHub(SettingsHub::produits));
    // Index 0 is the general section with the switch; the six lists follow it.
    for (int index = 1; index <= 6; ++index) {
        products->_select(index);
        ASSERT_NE(products->content(), nullptr);
        EXPECT_EQ(products->content()->objectName(), QStringLiteral("catalog-page")) << index;
        EXPECT_EQ(qobject_cast<ModulePlaceholderPage*>(products->content()), nullptr) << index;
    }
    // The variants are the section keys of this hub, so renaming a key also changes what the
    // catalog page is asked for.
    EXPECT_EQ(seen, (QStringList{"categories embedded", "brands embedded", "units embedded", "vat-rates embedded",
                                 "allergens embedded", "warehouses embedded"}));
}

// The menu tab.

namespace {

// Rights for one application alone, with four permissions: enough for some families and none for
// the bank.
const char* const kMenuNoBanque =
    R"({"data":{"applications":{"tiskrel-gestion":{"authorized":true,"permissions":["gestion.orders.view","gestion.tills.view",)"
    R"("gestion.production.view","gestion.settings.manage"]}}}})";

QStringList menuFamilyIds(const QList<FocusFamily>& families)
{
    QStringList ids;
    for (const FocusFamily& family : families)
        ids.append(family.id);
    return ids;
}

} // namespace

// A family must pass two filters, the user's rights and the company's features, before the menu
// offers it.
TEST_F(HubsTest, TheMenuOffersTheFamiliesTheRightsAndFeaturesAllow)
{
    backend.on("GET", "/main/access", 200, kMenuNoBanque);
    backend.on("GET", "/main/dock-preferences", 200, R"({"data":{"families":[],"modules":{}}})");
    backend.on("GET", "/gestion/company/features", 200, R"({"data":{"horeca":false,"product_order":false}})");
    auto* panel = show(new MenuSettingsPanel());
    ASSERT_TRUE(kit::waitUntil([&] { return !panel->isLoading(); }));
    ASSERT_NE(panel->editor(), nullptr);
    // Inside the settings the editor is used in its embedded form.
    EXPECT_TRUE(panel->editor()->isEmbedded());
    const QStringList ids = menuFamilyIds(panel->_families());
    EXPECT_TRUE(ids.contains("ventes"));
    EXPECT_FALSE(ids.contains("production")); // horeca only
    EXPECT_FALSE(ids.contains("banque"));     // no module within reach
    // The editor must offer exactly the families the panel worked out, in the same order.
    EXPECT_EQ(menuFamilyIds(panel->editor()->_families()), ids);
    // Loading the tab costs one read of each kind; the editor inside must not ask again.
    EXPECT_EQ(backend.count("GET", "/main/access"), 1);
    EXPECT_EQ(backend.count("GET", "/gestion/company/features"), 1);
}

// The reads run one after the other and stop at the first failure, after which the tab shows an
// error in place of the editor.
TEST_F(HubsTest, AMenuFailureShowsItsTextAndRetries)
{
    backend.on("GET", "/main/access", 200, R"({"data":{}})");
    backend.on("GET", "/main/dock-preferences", 500, R"({"message":"boom"})");
    backend.on("GET", "/gestion/company/features", 200, R"({"data":{}})");
    auto* panel = show(new MenuSettingsPanel());
    ASSERT_TRUE(kit::waitUntil([&] { return !panel->isLoading(); }));
    EXPECT_EQ(panel->editor(), nullptr);
    EXPECT_FALSE(panel->preferences().has_value());
    auto* error = kit::byKey<QLabel>(panel, QStringLiteral("settings-menu-error"));
    ASSERT_NE(error, nullptr);
    // The text names the HTTP status and leaves out the server's own "boom".
    EXPECT_EQ(error->text(), QStringLiteral("Menu non enregistré (HTTP 500)."));
    // The features are not read after a failed step.
    EXPECT_EQ(backend.count("GET", "/gestion/company/features"), 0);

    // Replaces the failing answer before the retry, which goes through the reads again.
    backend.on("GET", "/main/dock-preferences", 200, R"({"data":{}})");
    QWidget* retry = nullptr;
    // Waits for the button and keeps it in the same expression, hence the assignment inside the
    // lambda.
    ASSERT_TRUE(kit::waitUntil([&] { return (retry = kit::byText(panel, QStringLiteral("Réessayer"))) != nullptr; }));
    kit::click(retry);
    ASSERT_TRUE(kit::waitUntil([&] { return panel->editor() != nullptr; }));
    EXPECT_FALSE(panel->failure().has_value());
}

// The editor sends its changes without a save button, after a short delay.
TEST_F(HubsTest, TheMenuEditorSavesAChangeItself)
{
    // Shortens the delay before a change is sent, so the test need not wait for the usual one.
    ScopedTunable saveDelay{kDockSaveDelay, 50ms};
    backend.on("GET", "/main/access", 200, R"({"data":{}})");
    backend.on("GET", "/main/dock-preferences", 200, R"({"data":{}})");
    backend.on("PUT", "/main/dock-preferences", 200, R"({"data":{"families":[]}})");
    backend.on("GET", "/gestion/company/features", 200, R"({"data":{"horeca":true}})");
    auto* panel = show(new MenuSettingsPanel());
    ASSERT_TRUE(kit::waitUntil([&] { return panel->editor() != nullptr; }));
    EXPECT_TRUE(menuFamilyIds(panel->_families()).contains("production"));
    DockCustomizePage* editor = panel->editor();
    const QList<FocusFamily> families = editor->_families();
    ASSERT_GE(families.size(), 2);
    // Moves the first family to second place, so the former second one must lead.
    editor->_reorder(families, 0, 1);
    // The panel's preferences change at once, before the request has gone out.
    EXPECT_EQ(panel->preferences()->families().first().id, families[1].id);
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/main/dock-preferences") == 1; }));
    // Looks for the id in the body that was sent, as proof that the family reached the server.
    EXPECT_NE(backend.requests("PUT", "/main/dock-preferences").first().body.indexOf(families[1].id.toUtf8()), -1);
}

// The modules tab.

TEST_F(HubsTest, TheModulesTabListsTheCompanysModules)
{
    // The second module has no label and a description of blanks alone; the third has "enabled" as
    // a text and no description.
    backend.on("GET", "/gestion/settings/modules", 200,
               R"({"data":[{"key":"surveys","label":"Relevés","description":"Les relevés de chantier","enabled":true},)"
               R"({"key":"interventions","description":"   "},{"key":"stock","label":"Stock","enabled":"true"}]})");
    auto* panel = show(new ModulesSettingsPanel());
    ASSERT_TRUE(kit::waitUntil([&] { return !panel->isLoading(); }));
    ASSERT_EQ(panel->modules().size(), 3);

    struct Case {
        const char* key;
        const char* title;
        const char* description; // null: none shown
        bool enabled;
    };
    // What those entries become: a missing label is replaced by the key, a blank description is
    // not shown, and the text "true" does not count as enabled.
    const QList<Case> cases{{"surveys", "Relevés", "Les relevés de chantier", true},
                            {"interventions", "interventions", nullptr, false},
                            {"stock", "Stock", nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        QWidget* row = kit::byKey<QWidget>(panel, QStringLiteral("module-") + c.key);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(kit::byKey<QLabel>(row, QStringLiteral("settings-module-title"))->text(), QString::fromUtf8(c.title));
        auto* description = kit::byKey<QLabel>(row, QStringLiteral("settings-module-description"));
        // With no description expected, the label must not exist at all; an empty one would fail
        // the other branch.
        if (c.description)
            EXPECT_EQ(description ? description->text() : QString(), QString::fromUtf8(c.description));
        else
            EXPECT_EQ(description, nullptr);
        auto* badge = kit::byKey<ModuleBadge>(row, QStringLiteral("settings-module-badge"));
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(badge->text(), c.enabled ? QStringLiteral("Activé") : QStringLiteral("Non activé"));
    }
}

// An object where a list belongs is a failure, while an empty list is a valid answer with a text
// of its own.
TEST_F(HubsTest, TheModulesTabTellsAnEmptyListAndAFailure)
{
    backend.on("GET", "/gestion/settings/modules", 200, R"({"data":{"surveys":true}})");
    auto* panel = show(new ModulesSettingsPanel());
    ASSERT_TRUE(kit::waitUntil([&] { return !panel->isLoading(); }));
    ASSERT_TRUE(panel->failure().has_value());
    EXPECT_NE(kit::byKey<QLabel>(panel, QStringLiteral("settings-modules-error")), nullptr);

    // Changed while the error is shown, so the retry finds a proper list.
    backend.on("GET", "/gestion/settings/modules", 200, R"({"data":[]})");
    // The failure's view is added to a shown panel: it shows itself on a later turn.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(panel, QStringLiteral("Réessayer")) != nullptr; }));
    kit::click(kit::byText(panel, QStringLiteral("Réessayer")));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QLabel>(panel, QStringLiteral("settings-modules-empty"), true) != nullptr; }));
    EXPECT_EQ(kit::byKey<QLabel>(panel, QStringLiteral("settings-modules-empty"))->text(), QStringLiteral("Aucun module configuré."));
    EXPECT_FALSE(panel->failure().has_value());
    // Two reads in total, the first and the one from the retry.
    EXPECT_EQ(backend.count("GET", "/gestion/settings/modules"), 2);
}

// The store-customers switch.

TEST_F(HubsTest, TheStoreCustomersSwitchShowsWhatTheBackendAnswered)
{
    // The server accepts the write yet answers false, so the test can tell the server's value from
    // the one the user clicked.
    backend.on("GET", "/clients/settings", 200, R"({"data":{"show_store_customers":false}})");
    backend.on("PUT", "/clients/settings", 200, R"({"data":{"show_store_customers":false}})");
    auto* setting = show(new StoreCustomersSetting(std::make_shared<const ClientsService>()));
    ASSERT_TRUE(kit::waitUntil([&] { return setting->value().has_value(); }));
    EXPECT_FALSE(*setting->value());

    kit::click(setting->row()->control());
    // Counting the request is not enough: it is counted when it arrives, which is before its
    // answer has been taken in.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/clients/settings") == 1 && !setting->isSaving(); }));
    EXPECT_EQ(backend.requests("PUT", "/clients/settings").first().body, QByteArray(R"({"show_store_customers":true})"));
    // The click asked for true, but the answer said false and the answer wins, without an error.
    EXPECT_FALSE(*setting->value());
    EXPECT_FALSE(setting->row()->control()->isChecked());
    EXPECT_FALSE(setting->error().has_value());
}

// An answer without its data part is read as switched off and not as a failure.
TEST_F(HubsTest, AStoreCustomersAnswerWithoutDataReadsOff)
{
    backend.on("GET", "/clients/settings", 200, R"({"meta":{}})");
    auto* setting = show(new StoreCustomersSetting(std::make_shared<const ClientsService>()));
    // Also ends on an error, so a wrong outcome fails on the next line at once instead of running
    // into the time limit.
    ASSERT_TRUE(kit::waitUntil([&] { return setting->value().has_value() || setting->error().has_value(); }));
    ASSERT_TRUE(setting->value().has_value());
    EXPECT_FALSE(*setting->value());
}

// A failed write leaves the switch in place with its old value and adds an error line beneath it.
TEST_F(HubsTest, AFailedStoreCustomersWriteKeepsTheOldValueAndOffersARetry)
{
    backend.on("GET", "/clients/settings", 200, R"({"data":{"show_store_customers":true}})");
    backend.on("PUT", "/clients/settings", 500, R"({"message":"Réglage refusé."})");
    auto* setting = show(new StoreCustomersSetting(std::make_shared<const ClientsService>()));
    ASSERT_TRUE(kit::waitUntil([&] { return setting->value().has_value(); }));

    kit::click(setting->row()->control());
    // Both conditions, as the retry below should start once the write is fully over.
    ASSERT_TRUE(kit::waitUntil([&] { return setting->error().has_value() && !setting->isSaving(); }));
    EXPECT_TRUE(*setting->value());
    EXPECT_TRUE(setting->row()->isVisible());
    auto* error = kit::byKey<QLabel>(setting, QStringLiteral("settings-store-customers-error"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    EXPECT_FALSE(error->text().isEmpty());
    EXPECT_EQ(error->text(), *setting->error());

    kit::click(kit::byKey<QWidget>(setting, QStringLiteral("settings-store-customers-retry")));
    // The retry reads the setting again and does not repeat the write: it is the number of GET
    // requests that goes to 2.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/clients/settings") == 2 && !setting->error().has_value(); }));
    // The same label as before, hidden now and not deleted.
    EXPECT_FALSE(error->isVisible());
}

// The product-order switch.

TEST_F(HubsTest, TwoQuickProductOrderFlipsSendOneRequest)
{
    backend.on("GET", "/gestion/products/order-settings", 200, R"({"data":{"manage_product_order":false}})");
    FakeResponse slow = FakeResponse::json(200, R"({"data":{"manage_product_order":true}})");
    // Keeps the write open long enough for the second click to fall inside it.
    slow.delayMs = 300;
    backend.onSequence("PUT", "/gestion/products/order-settings", {slow});
    auto* section = show(new ProductOrderSettingsSection(std::make_shared<const ProductsService>()));
    ASSERT_TRUE(kit::waitUntil([&] { return section->value().has_value(); }));

    kit::click(section->row()->control());
    kit::click(section->row()->control());
    // Checked right after the clicks, before the slow answer can arrive.
    EXPECT_FALSE(section->row()->control()->isEnabled());
    ASSERT_TRUE(kit::waitUntil([&] { return !section->isSaving(); }));
    EXPECT_EQ(backend.count("PUT", "/gestion/products/order-settings"), 1);
    EXPECT_TRUE(*section->value());
    EXPECT_EQ(snackText(), ProductOrderSettingsSection::kEnabledText);

    // The answer leaves out the value, which reads as off, so the message for switching off
    // appears.
    backend.onSequence("PUT", "/gestion/products/order-settings", {FakeResponse::json(200, R"({"data":{}})")});
    kit::click(section->row()->control());
    ASSERT_TRUE(kit::waitUntil([&] { return snackText() == ProductOrderSettingsSection::kDisabledText; }));
    EXPECT_FALSE(*section->value());
}

// The product order switch: a refusal is told once and puts the switch
// back; a write whose answer never came is told so and reads the setting
// again before the switch is live, which then shows what was recorded (it
// used to be offered again over a state never read back).
TEST_F(HubsTest, AProductOrderWriteRefusedIsToldOnceAndOneWithoutAnswerReadsTheSettingAgain)
{
    using namespace std::chrono_literals;
    // Makes a write without an answer give up after a second.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    // Keeps messages on screen longer than the test runs, so none disappears between two checks.
    ScopedTunable snackStays{kSnackBarDuration, std::chrono::seconds(60)};
    // The two reads differ: the second says true, as if the unanswered write had been recorded
    // after all.
    backend.onSequence("GET", "/gestion/products/order-settings",
                       {FakeResponse::json(200, R"({"data":{"manage_product_order":false}})"),
                        FakeResponse::json(200, R"({"data":{"manage_product_order":true}})")});
    backend.on("PUT", "/gestion/products/order-settings", 422, R"({"message":"Écriture refusée"})");
    auto* section = show(new ProductOrderSettingsSection(std::make_shared<const ProductsService>()));
    SettingsSnacks snacks(&window);
    ASSERT_TRUE(kit::waitUntil([&] { return section->value().has_value(); }));
    QWidget* control = section->row()->control();
    // The switch is usable again when it is enabled and no write is under way.
    const auto live = [&] { return control->isEnabled() && !section->isSaving(); };

    kit::click(control);
    ASSERT_TRUE(kit::waitUntil([&] { return snacks.count(QStringLiteral("Écriture refusée")) == 1; }));
    ASSERT_TRUE(kit::waitUntil(live));
    // Leaves time for a second message to show up, so the exact list below proves that the refusal
    // was told once.
    kit::settle();
    EXPECT_EQ(snacks.texts, QStringList{QStringLiteral("Écriture refusée")});
    EXPECT_FALSE(section->row()->value());
    // A refusal is a definite answer, so the setting is not read again.
    EXPECT_EQ(backend.count("GET", "/gestion/products/order-settings"), 1);

    HeldAnswers late;
    // The answer is prepared but held back, so the request arrives and the client is left waiting.
    backend.on("PUT", "/gestion/products/order-settings", late.hold(FakeResponse::json(200, R"({"data":{"manage_product_order":true}})")));
    kit::click(control);
    ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
    // Clicked during the open write; the total of two PUT requests below, one refused and one
    // held, shows that it sent nothing.
    kit::click(control);
    // Catches the number of reads at the first moment the switch is live; -1 means that moment has
    // not come. Reading the count after the wait could miss a switch enabled too early.
    int readsWhenLive = -1;
    ASSERT_TRUE(kit::waitUntil([&] {
        if (live())
            readsWhenLive = backend.count("GET", "/gestion/products/order-settings");
        return readsWhenLive >= 0;
    }));
    EXPECT_EQ(readsWhenLive, 2);
    // Taken from the second read, not from the write, whose answer is still held.
    EXPECT_TRUE(section->row()->value());
    EXPECT_EQ(snacks.count(outcomeUnknownMessage()), 1);
    EXPECT_EQ(backend.count("PUT", "/gestion/products/order-settings"), 2);
    // Lets the held answer go, so that no request is left open when the fixture is taken down.
    late.release();
    ASSERT_TRUE(kit::requestsEnded());
}

// Without a first value there is nothing to flip, so the error replaces the row. This section
// offers no retry, unlike the customers switch.
TEST_F(HubsTest, AFailedProductOrderReadReplacesTheSection)
{
    backend.on("GET", "/gestion/products/order-settings", 503, R"({"message":"Service indisponible"})");
    auto* section = show(new ProductOrderSettingsSection(std::make_shared<const ProductsService>()));
    ASSERT_TRUE(kit::waitUntil([&] { return section->error().has_value(); }));
    auto* error = kit::byKey<QLabel>(section, QStringLiteral("settings-product-order-error"));
    EXPECT_TRUE(error->isVisible());
    // The user must see the message alone, without the prefix of an exception's text.
    EXPECT_FALSE(error->text().startsWith(QStringLiteral("Exception: ")));
    EXPECT_FALSE(section->row()->isVisible());
    EXPECT_EQ(kit::byText(section, QStringLiteral("Réessayer")), nullptr);
}

// Once the section is gone a success is of no interest, but a failure must still reach the user
// through the window's snack bar.
TEST_F(HubsTest, LeavingDuringAProductOrderWriteShowsOnlyAFailure)
{
    backend.on("GET", "/gestion/products/order-settings", 200, R"({"data":{"manage_product_order":false}})");
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failure" : "success");
        backend.onSequence("PUT", "/gestion/products/order-settings",
                           {fails ? FakeResponse::json(500, R"({"message":"Écriture refusée"})")
                                  : FakeResponse::json(200, R"({"data":{"manage_product_order":true}})")});
        QPointer<ProductOrderSettingsSection> section =
            show(new ProductOrderSettingsSection(std::make_shared<const ProductsService>()));
        ASSERT_TRUE(kit::waitUntil([&] { return section->value().has_value(); }));
        kit::click(section->row()->control());
        // Asserted because deleting an idle section would prove nothing.
        ASSERT_TRUE(section->isSaving());
        delete section.data();
        if (fails) {
            // The bar belongs to the window, so it can still speak after the section was deleted.
            ASSERT_TRUE(kit::waitUntil([&] { return snackText() == QStringLiteral("Écriture refusée"); }));
        } else {
            // A later round trip on the same loop: the write's answer came before it.
            kit::await(ProductsService().productOrderEnabled());
            kit::settle();
            EXPECT_EQ(snackText(), QString());
        }
        // Removes the bar between rounds, so a message from one cannot be taken for the other's.
        if (auto* bar = kit::byKey<TiskrelSnackBar>(&window, QStringLiteral("tiskrel-snack-bar")))
            delete bar;
    }
}

// Each of these menu entries must open a real page once the application's pages are registered.
TEST(SettingsHubRegistration, TheModulesSettingsEntriesOpenTheirHubs)
{
    registerTiskrelPages();
    // Asked after the registration, since it depends on which pages are known at that moment.
    const QStringList onPlaceholder = focusModulesOnPlaceholder();
    for (const char* id : {"param_facturation", "param_achats", "param_devis", "caisse_parametres", "param_produits", "param_rappels",
                           "param_webshop"})
        EXPECT_FALSE(onPlaceholder.contains(QString::fromLatin1(id))) << id;
}
