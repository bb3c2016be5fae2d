/*
 * Checks the table that maps dock families to modules, create entries and page builders, and what
 * those builders open. The first tests compare the table with written-out lists: ids, order,
 * labels, icons, permissions and tabs. The later ones run the builders, which look up a page class
 * in the shared page registry at that moment and fall back to a placeholder page when none is
 * registered. What they open therefore depends on which pages were registered before, and the last
 * test puts the program's own registrations back when it ends.
 */
#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_registry.h"
#include "focus/focus_catalogue.h"
#include "focus/focus_module_table.h"
#include "focus/focus_pages.h"
#include "tiskrel_pages.h"

#include "focus_families.h"
#include "focus_test_print.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSet>

#include <memory>

namespace {

QStringList moduleIds(const FocusFamily& family)
{
    QStringList ids;
    for (const FocusModule& module : family.modules)
        ids.append(module.id);
    return ids;
}

// Throws instead of returning null, so a wrong id fails the test with its name and not by a null
// dereference. The reference stays valid because it points into the table itself.
const FocusModule& moduleById(const QString& id)
{
    const FocusModule* module = focusModuleById(id);
    if (!module)
        throw std::runtime_error("no module " + id.toStdString());
    return *module;
}

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

} // namespace

TEST(FocusModuleTable, SeventeenFamiliesAndEveryModuleInLayoutOrder)
{
    // Compared in order, so moving a module within its family or to another one fails here. A new
    // module needs its id in this list and a higher total below.
    const QList<QPair<QString, QStringList>> expected = {
        {"clients", {"clients", "codes_promo", "cartes_cadeaux", "stats_clients", "param_clients"}},
        {"communication", {"communication_mail", "communication_suivi", "communication_discussions", "communication_reception",
                           "rh_notifications", "param_communication"}},
        {"agenda", {"planning_semaine", "planning_jour", "planning_liste", "prestations", "interventions", "encodage",
                    "emplacement", "interventions_realisees", "stats_agenda", "param_agenda"}},
        {"devis", {"releves", "devis", "stats_devis", "param_devis"}},
        {"contrats", {"contrats", "stats_contrats", "param_contrats"}},
        {"ventes", {"commandes", "commandes_magasin", "commandes_recurrentes", "rapports_commandes", "bons_livraison",
                    "caisse_vente", "prise_commande", "caisse_ventes", "caisse_stock", "stats_caisse", "caisse_parametres"}},
        {"production", {"production_jour", "production_type", "param_production"}},
        {"projets", {"chantiers", "sav", "stats_chantiers", "param_chantiers"}},
        {"achats", {"achats", "frais", "commandes_achat", "sous_traitants", "fournisseurs", "factures_achat", "stats_achats",
                    "param_achats"}},
        {"facturation", {"factures_recurrentes", "proformas", "factures", "paiements", "relances", "notes_credit",
                         "stats_facturation", "param_facturation"}},
        {"banque", {"banque_a_traiter", "banque_extraits", "banque_mouvements"}},
        {"produits", {"produits", "stock", "transferts", "etiquettes", "ordre_produits", "inventaires", "abimes", "stats_stock",
                      "param_produits"}},
        {"webshop", {"webshop_apercu", "webshop_commandes", "webshop_sav", "webshop_stock", "param_webshop"}},
        {"prevention", {"prevention_dashboard", "prevention_analyses", "prevention_lmra", "prevention_incidents",
                        "prevention_ressources", "stats_prevention", "param_prevention"}},
        {"techniques", {"procedures", "stats_techniques", "param_techniques"}},
        {"rh", {"rh_travailleurs", "rh_corrections", "rh_absences", "rh_formations", "rh_documents", "rh_evaluations",
                "mon_pointage", "mon_espace", "rh_paie", "rh_dashboard", "stats_rh", "param_rh"}},
        {"rappels", {"mes_rappels", "rappels_recurrents", "rappels_bibliotheque", "stats_rappels", "param_rappels"}},
    };

    const QList<FocusFamily>& families = focusFamilies();
    // Asserted and not just expected, because the loop below uses the same index in both lists.
    ASSERT_EQ(families.size(), 17);
    int modules = 0;
    // An id may occur once in the whole table, not just once in a family: lookups go by id alone
    // and could not tell two apart.
    QSet<QString> seen;
    for (qsizetype i = 0; i < families.size(); ++i) {
        EXPECT_EQ(families[i].id, expected[i].first);
        EXPECT_EQ(moduleIds(families[i]), expected[i].second) << families[i].id.toStdString();
        for (const FocusModule& module : families[i].modules) {
            EXPECT_FALSE(seen.contains(module.id)) << module.id.toStdString();
            seen.insert(module.id);
            ++modules;
        }
    }
    EXPECT_EQ(modules, 106);
    // The layout names no module that does not exist.
    for (const char* gone : {"communication_contacts", "stats_communication"})
        EXPECT_EQ(focusModuleById(QString::fromLatin1(gone)), nullptr) << gone;
    // Built once: the same list on every read.
    EXPECT_EQ(&focusFamilies(), &families);
}

TEST(FocusModuleTable, FamilyLabelsIconsAndFlags)
{
    struct Case {
        const char* id;
        const char* label;
        const char* icon;
        bool horecaOnly;
        bool alwaysCreate;
        int creates;
    };
    // The last column counts the create entries. contrats and techniques carry the always-create
    // flag while having no create entry of their own; the other rows have the flag off.
    const QList<Case> cases = {
        {"clients", "Clients", "people", false, false, 1},
        {"contrats", "Contrats", "description", false, true, 0},
        {"techniques", "Techniques internes", "menu_book", false, true, 0},
        {"webshop", "Boutique en ligne / Picking", "storefront", false, false, 0},
        {"banque", "Banque", "account_balance", false, false, 0},
        {"production", "Production", "bakery_dining", true, false, 0},
        {"ventes", "Ventes", "point_of_sale", false, false, 4},
        {"facturation", "Facturation", "receipt_long", false, false, 5},
        {"rappels", "Rappels", "notifications", false, false, 1},
        {"prevention", "Prévention & sécurité", "health_and_safety", false, false, 1},
    };
    for (const Case& c : cases) {
        const FocusFamily& family = familyById(c.id);
        EXPECT_EQ(family.label, u(c.label)) << c.id;
        EXPECT_EQ(family.icon, u(c.icon)) << c.id;
        EXPECT_EQ(family.horecaOnly, c.horecaOnly) << c.id;
        EXPECT_EQ(family.alwaysCreate, c.alwaysCreate) << c.id;
        EXPECT_EQ(family.creates.size(), c.creates) << c.id;
    }
    // Adds up the booleans, so a third family given the flag fails here even if it is not in the
    // cases above.
    int alwaysCreate = 0;
    for (const FocusFamily& family : focusFamilies())
        alwaysCreate += family.alwaysCreate;
    EXPECT_EQ(alwaysCreate, 2);
}

TEST(FocusModuleTable, ModulesTakeLayoutLabelsAndLegacyDefinitions)
{
    // A null pointer for permission or tab group and -1 for the tab index stand for an empty
    // optional.
    struct Case {
        const char* id;
        const char* label;
        const char* icon;
        const char* application;
        const char* permission;
        bool available;
        const char* tabGroup;
        int tabIndex;
    };
    // The tab group is independent of the family: rh_notifications is listed under communication
    // but opens tab 5 of the rh group, and abimes is listed under produits but opens tab 1 of the
    // stock group. The application follows the module too, which is why rh_notifications belongs
    // to tiskrel-rh.
    const QList<Case> cases = {
        {"rappels_bibliotheque", "Bibliothèques", "library_add", "tiskrel", nullptr, true, nullptr, -1},
        {"commandes_magasin", "Commandes magasin", "shopping_bag", "tiskrel-gestion", "gestion.production.view", true, nullptr, -1},
        {"rh_notifications", "Communications", "campaign", "tiskrel-rh", "rh.notifications.manage", true, "rh", 5},
        {"param_devis", "Paramètres", "settings", "tiskrel-gestion", "gestion.surveys.view", true, nullptr, -1},
        {"stats_facturation", "Statistiques", "insights", "tiskrel-gestion", "gestion.dashboard.view", true, nullptr, -1},
        {"abimes", "Abîmés", "broken_image", "tiskrel-gestion", "gestion.suppliers.view", true, "stock", 1},
        {"param_prevention", "Paramètres", "settings", "tiskrel-gestion", "gestion.settings.manage", true, "prevention", 5},
        {"webshop_stock", "Stock", "inventory", "webshop", "webshop.products.view", true, "webshop", 3},
        {"param_produits", "Paramètres", "settings", "produits", "produits.manage", true, nullptr, -1},
        // Placeholders: application and permission of the family's first legacy module.
        {"param_clients", "Paramètres", "settings", "tiskrel", nullptr, false, nullptr, -1},
        {"stats_devis", "Statistiques", "insights", "tiskrel-gestion", "gestion.quotes.view", false, nullptr, -1},
        {"contrats", "Contrats", "article", "tiskrel-gestion", nullptr, false, nullptr, -1},
        {"param_contrats", "Paramètres", "settings", "tiskrel-gestion", nullptr, false, nullptr, -1},
        {"commandes_achat", "Bons de commande", "article", "tiskrel-gestion", "gestion.suppliers.view", false, nullptr, -1},
        {"procedures", "Procédures", "article", "tiskrel-gestion", nullptr, false, nullptr, -1},
        {"rh_evaluations", "Enquêtes / Évaluations", "article", "tiskrel-rh", "rh.workers.view", false, nullptr, -1},
    };
    for (const Case& c : cases) {
        const FocusModule& module = moduleById(c.id);
        EXPECT_EQ(module.label, u(c.label)) << c.id;
        EXPECT_EQ(module.icon, u(c.icon)) << c.id;
        EXPECT_EQ(module.application, u(c.application)) << c.id;
        // The null case is split off because converting a null pointer would give an optional that
        // holds an empty string, which is not equal to an empty optional.
        EXPECT_EQ(module.permission, c.permission ? std::optional<QString>(u(c.permission)) : std::nullopt) << c.id;
        EXPECT_EQ(module.available, c.available) << c.id;
        EXPECT_EQ(module.tabGroup, c.tabGroup ? std::optional<QString>(u(c.tabGroup)) : std::nullopt) << c.id;
        EXPECT_EQ(module.tabIndex, c.tabIndex >= 0 ? std::optional<int>(c.tabIndex) : std::nullopt) << c.id;
    }

    // Counts the modules marked as not available; making one available lowers this number.
    int placeholders = 0;
    for (const FocusFamily& family : focusFamilies())
        for (const FocusModule& module : family.modules)
            placeholders += !module.available;
    EXPECT_EQ(placeholders, 13);  // communication_contacts and stats_communication are gone
}

TEST(FocusModuleTable, FeatureAndLauncherFlagsAreKept)
{
    // The launcher flag is set for the two cash desk screens and not for commandes, which is in
    // the same family.
    EXPECT_TRUE(moduleById("caisse_vente").launcher);
    EXPECT_TRUE(moduleById("prise_commande").launcher);
    EXPECT_TRUE(moduleById("ordre_produits").needsProductOrder);
    EXPECT_TRUE(moduleById("commandes_magasin").needsHoreca);
    EXPECT_FALSE(moduleById("commandes").launcher);
}

TEST(FocusModuleTable, Lookups)
{
    // Asserted before the next line reads through the pointer; an unknown id gives null, as two
    // lines further down.
    ASSERT_NE(focusFamilyOf("commandes_magasin"), nullptr);
    EXPECT_EQ(focusFamilyOf("commandes_magasin")->id, "ventes");
    EXPECT_EQ(focusFamilyOf("fournisseurs")->id, "achats");
    EXPECT_EQ(focusFamilyOf("nothing_here"), nullptr);

    // An empty optional is accepted and finds nothing, so a caller with no current module need not
    // test for it first.
    EXPECT_EQ(focusModuleById(std::nullopt), nullptr);
    EXPECT_EQ(focusModuleById(QStringLiteral("nothing_here")), nullptr);
    const FocusModule* agenda = focusModuleById(QStringLiteral("param_agenda"));
    ASSERT_NE(agenda, nullptr);
    EXPECT_EQ(agenda->permission, "gestion.agenda.view");
    EXPECT_EQ(focusFamilyOf("param_agenda")->id, "agenda");

    // Reminder actions have their own names, which can differ from module ids: encodage_kolbrix
    // leads to encodage and discussion to communication_discussions. An unknown or empty action
    // gives null and not a default module.
    const FocusModule* encodage = focusModuleForReminderAction("encodage_kolbrix");
    ASSERT_NE(encodage, nullptr);
    EXPECT_EQ(encodage->id, "encodage");
    EXPECT_EQ(encodage->label, "Encodage");
    EXPECT_EQ(focusFamilyOf(encodage->id)->id, "agenda");
    EXPECT_EQ(focusModuleForReminderAction("prestations_journalieres")->id, "prestations");
    EXPECT_EQ(focusModuleForReminderAction("discussion")->id, "communication_discussions");
    EXPECT_EQ(focusModuleForReminderAction("autre"), nullptr);
    EXPECT_EQ(focusModuleForReminderAction(""), nullptr);
}

TEST(FocusModuleTable, CreateEntries)
{
    const FocusFamily& ventes = familyById("ventes");
    QStringList ids;
    for (const FocusCreate& create : ventes.creates)
        ids.append(create.id);
    // The order is checked before an entry is picked by position: magasin is taken at index 3.
    EXPECT_EQ(ids, QStringList({"bon_commande", "bon_livraison", "commande_type", "magasin"}));
    const FocusCreate& magasin = ventes.creates[3];
    // A create entry names the module it belongs to, and that module need not share its name:
    // magasin hangs on caisse_parametres, whose label and icon are checked below.
    EXPECT_EQ(magasin.module, "caisse_parametres");
    EXPECT_EQ(magasin.page, (FocusPageRef{"StoresPage", "", -1, true}));
    EXPECT_EQ(moduleById(magasin.module).label, "Paramètres");
    EXPECT_EQ(moduleById(magasin.module).icon, "tune");

    // The application of a create entry can differ from its family's: this one is under achats but
    // belongs to produits, and it asks for no permission.
    const FocusCreate& fournisseur = familyById("achats").creates[2];
    EXPECT_EQ(fournisseur.id, "fournisseur");
    EXPECT_EQ(fournisseur.application, "produits");
    EXPECT_EQ(fournisseur.permission, std::nullopt);
    // The module it names must lie in the family that shows the entry.
    EXPECT_EQ(focusFamilyOf(fournisseur.module)->id, "achats");

    // The create entry "communication" opens the page of the module it belongs to.
    const FocusCreate& communication = familyById("communication").creates[0];
    EXPECT_EQ(communication.page, moduleById("rh_notifications").page);
    EXPECT_EQ(communication.page.tab, 5);

    // Counted over the older family list from which definitions are taken, which has 15 families
    // where the layout has 17.
    int creates = 0;
    for (const FocusFamily& family : FocusCatalogue::_legacyFocusFamilies())
        creates += family.creates.size();
    EXPECT_EQ(creates, 22);
    EXPECT_EQ(FocusCatalogue::_legacyFocusFamilies().size(), 15);
}

TEST(FocusModuleTable, PlaceholderModulesAndMyRemindersBuildAnEmptyElement)
{
    // Both modules build a real widget whose maximum size is 0 by 0, so it takes no room, and not
    // the page that says the module is unavailable. The builder is given no parent, so the
    // unique_ptr is the owner.
    for (const char* id : {"param_clients", "mes_rappels"}) {
        std::unique_ptr<QWidget> page(moduleById(id).builder(FocusPageContext{QStringLiteral("x"), nullptr}));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->maximumSize(), QSize(0, 0)) << id;
        EXPECT_EQ(qobject_cast<ModulePlaceholderPage*>(page.get()), nullptr) << id;
    }
}

TEST(FocusModuleTable, PagesNotBuiltYetOpenThePlaceholderPage)
{
    // The pages the program registers at start-up.
    registerTiskrelPages();
    // Whole lists, in table order: a module whose area registers its page
    // leaves it, one whose page goes missing joins it.
    const QStringList modules = {};
    // Both expected lists are empty: with the program's pages registered, no module and no create
    // entry is left on the placeholder. The loops at the end of the test open a page only for ids
    // that the two functions report.
    const QStringList creates = {};
    const QString separator = QStringLiteral(", ");
    // Joined into one string so that a mismatch prints the ids side by side.
    EXPECT_EQ(focusModulesOnPlaceholder().join(separator), modules.join(separator));
    EXPECT_EQ(focusCreatesOnPlaceholder().join(separator), creates.join(separator));

    // Each of them opens the placeholder page under its own label.
    const auto expectPlaceholder = [](const FocusPageBuilder& builder, const QString& label) {
        std::unique_ptr<QWidget> page(builder(FocusPageContext{label, nullptr}));
        auto* placeholder = qobject_cast<ModulePlaceholderPage*>(page.get());
        // A failed assertion leaves only this lambda, so the ids after it are still checked.
        ASSERT_NE(placeholder, nullptr);
        EXPECT_EQ(placeholder->moduleName(), label);
        // The texts are collected from all labels below the page, wherever the layout puts them;
        // the module's name and the notice must both be there.
        QStringList texts;
        for (QLabel* text : placeholder->findChildren<QLabel*>())
            texts.append(text->text());
        EXPECT_TRUE(texts.contains(label));
        EXPECT_TRUE(texts.contains("Ce module n’est pas encore disponible dans cette version."));
    };
    for (const QString& id : focusModulesOnPlaceholder()) {
        // Names the id in any failure, since the checks are made inside the shared lambda.
        SCOPED_TRACE(id.toStdString());
        const FocusModule& module = moduleById(id);
        expectPlaceholder(module.builder, module.label);
    }
    for (const FocusFamily& family : focusFamilies())
        for (const FocusCreate& create : family.creates)
            if (focusCreatesOnPlaceholder().contains(create.id)) {
                // Only the create entries reported as being on the placeholder are opened; the
                // others have pages of their own.
                SCOPED_TRACE(create.id.toStdString());
                expectPlaceholder(create.builder, create.label);
            }
}

TEST(FocusModuleTable, ARegisteredPageOpensFromItsModulesAndTheOthersStayOnThePlaceholder)
{
    // An area's registration; the program's own table is put back at the end.
    struct Registration {
        // Swaps in stub pages for the length of the test. The work is done in a constructor and
        // destructor so that it is also undone when an assertion returns early.
        Registration()
        {
            // One stub serves both class names. It shows nothing, and keeps the arguments and
            // title it was given as properties, which lets the test read what the builder passed.
            for (const char* name : {"ClientsPage", "RhPage"})
                PageRegistry::registerPage(name, [](const PageArgs& args, const PageContext& context) -> QWidget* {
                    // Given to the parent when there is one; here the parent is null and the test
                    // owns the page.
                    auto* page = new QWidget(context.parent);
                    page->setObjectName(QStringLiteral("registered-page"));
                    page->setProperty("pageArgs", args);
                    page->setProperty("pageTitle", context.title);
                    return page;
                });
            // Whatever the program registers, this one stays without a page here.
            PageRegistry::unregisterPage(QStringLiteral("VouchersPage"));
        }
        // The stubs are removed first and the program's registrations made again after that, so
        // that later tests in the process find the real pages.
        ~Registration()
        {
            PageRegistry::unregisterPage(QStringLiteral("ClientsPage"));
            PageRegistry::unregisterPage(QStringLiteral("RhPage"));
            registerTiskrelPages();
        }
    };
    // Calls a builder the way the shell would, with a title and no parent, and takes ownership of
    // the page.
    const auto open = [](const FocusPageBuilder& builder, const QString& title) {
        return std::unique_ptr<QWidget>(builder(FocusPageContext{title, nullptr}));
    };

    // Has to stand before the first page is opened. As it is declared before the page, it is also
    // destroyed after it, so the stubs outlive the widget made from them.
    Registration registration;
    // The table was built before the registration: its builders ask the registry when they run.
    const FocusModule& clients = moduleById("clients");
    std::unique_ptr<QWidget> page = open(clients.builder, clients.label);
    ASSERT_EQ(page->objectName(), "registered-page");
    EXPECT_EQ(page->property("pageTitle").toString(), "Clients");
    // Opening a module plainly passes no arguments; the create entry below opens the same page
    // class with the create flag set.
    EXPECT_TRUE(page->property("pageArgs").toMap().isEmpty());

    // The arguments of the table: the create flag, the tab.
    const FocusCreate& client = familyById("clients").creates[0];
    ASSERT_EQ(client.id, "client");
    // Assigning the new page destroys the one before it, so there is one open page at a time.
    page = open(client.builder, client.label);
    ASSERT_EQ(page->objectName(), "registered-page");
    EXPECT_EQ(page->property("pageArgs").toMap(), (PageArgs{{PageArg::create, true}}));
    // The module's tab travels as an argument: rh_notifications has tab 5 in the table, and the
    // page receives exactly that and nothing else.
    page = open(moduleById("rh_notifications").builder, QStringLiteral("Communications"));
    ASSERT_EQ(page->objectName(), "registered-page");
    EXPECT_EQ(page->property("pageArgs").toMap(), (PageArgs{{PageArg::tab, 5}}));

    // A module of another page class still opens the placeholder page.
    const FocusModule& vouchers = moduleById("codes_promo");
    page = open(vouchers.builder, vouchers.label);
    // The cast gives null for any other widget, so the assertion also shows that the stub was not
    // used.
    auto* placeholder = qobject_cast<ModulePlaceholderPage*>(page.get());
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->moduleName(), "Codes promo");

    // The two lists ask the registry on each call too: registering one class takes its modules and
    // its create entries off them together, here the module clients and the create entry client.
    // codes_promo is listed because its class was unregistered above.
    EXPECT_FALSE(focusModulesOnPlaceholder().contains("clients"));
    EXPECT_FALSE(focusModulesOnPlaceholder().contains("rh_notifications"));
    EXPECT_TRUE(focusModulesOnPlaceholder().contains("codes_promo"));
    EXPECT_FALSE(focusCreatesOnPlaceholder().contains("client"));
}
