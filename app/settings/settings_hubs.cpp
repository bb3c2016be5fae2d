/*
 * Turns fixed tables into the settings pages of the modules. Each hub has a table of labelled
 * rows; _sectionsOf walks the rows and gives each one a builder, a closure that makes the
 * section's widget when it is called. Some builders make a panel directly on a shared service,
 * others ask PageRegistry for a page by class name and tell it through PageArgs what to draw. The
 * services are made first, once per hub page, and then shared by the page and its builders.
 * Several choices go by a row's position, so the tables and the code reading them have to change
 * together.
 */
#include "settings/settings_hubs.h"

#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_registry.h"
#include "settings/gestion_settings_panel.h"
#include "settings/settings_switches.h"
#include "settings/webshop_settings_panel.h"

namespace {

// The page class of the till's area that draws a section of the sales hub, if any.
QString settingsVentesPage(int index)
{
    // The index is the row's position in the sales table: 0 is Caisse, 6 Postes de caisse and 8
    // Objectifs vendeurs. Those three open the same page class and are told apart by the variant
    // from settingsVentesArgs. Rows 3 and 4 have no case because _sectionsOf handles them before
    // it asks here; an empty answer means that no till page draws the row.
    switch (index) {
    case 0:
    case 6:
    case 8:
        return QStringLiteral("CaisseSectionView");
    case 1:
        return QStringLiteral("QuickOrderDateShortcutsSettings");
    case 2:
        return QStringLiteral("QuickOrderDeliveryPointsSettings");
    case 5:
        return QStringLiteral("StoreCaisseSettingsList");
    case 7:
        return QStringLiteral("PaymentAccountsPanel");
    case 9:
        return QStringLiteral("PromotionsPanel");
    default:
        return {};
    }
}

// The till's pages know the route of the company's lists themselves.
PageArgs settingsVentesArgs(int index)
{
    // The cases go by the same row positions as settingsVentesPage and must move with them. Rows
    // 5, 7 and 9 have a page class but no argument of their own, so they take the empty default
    // and receive just the service that _sectionsOf adds.
    switch (index) {
    case 0:
        return {{PageArg::variant, QStringLiteral("settings")}};
    case 6:
        return {{PageArg::variant, QStringLiteral("tills")}};
    case 8:
        return {{PageArg::variant, QStringLiteral("objectives")}};
    case 1:
        return {{SettingsPageArg::title, QStringLiteral("Dates raccourcies · société")}};
    case 2:
        return {{SettingsPageArg::title, QStringLiteral("Points de livraison · société")}};
    default:
        return {};
    }
}

} // namespace

const QList<SettingsHub>& settingsHubs()
{
    // Made on the first call and kept for the life of the program, so the returned reference stays
    // valid for callers that hold on to it.
    static const QList<SettingsHub> hubs{SettingsHub::facturation, SettingsHub::achats, SettingsHub::devis, SettingsHub::ventes,
                                         SettingsHub::produits,    SettingsHub::rappels, SettingsHub::webshop};
    return hubs;
}

// Looks a hub's table up by its enum value. The tables are built once and never changed, so the
// references to a table and its entries can be kept.
const SettingsHubTable& settingsHubTable(SettingsHub hub)
{
    // The tables stand in the order of the SettingsHub values. A value put in the middle of the
    // enum needs its table at the same position, or the hubs after it open their neighbour's
    // table. In a row the fields are label, key, icon and scrollable; a row that leaves out the
    // last one keeps the default, true.
    static const QList<SettingsHubTable> tables{
        {QStringLiteral("FacturationSettingsPage"),
         QStringLiteral("Facturation"),
         {
             {QStringLiteral("Conditions de paiement"), QStringLiteral("payment_terms"), QStringLiteral("event_available")},
             {QStringLiteral("Types de devis"), QStringLiteral("quote_types"), QStringLiteral("sell")},
             {QStringLiteral("Automatismes"), QStringLiteral("commercial"), QStringLiteral("bolt")},
             {QStringLiteral("Clients"), QStringLiteral("clients"), QStringLiteral("people")},
             {QStringLiteral("Présentation"), QStringLiteral("documents"), QStringLiteral("palette")},
             {QStringLiteral("Envoi des factures"), QStringLiteral("sending"), QStringLiteral("outgoing_mail")},
             {QStringLiteral("Journaux"), QStringLiteral("journals"), QStringLiteral("format_list_numbered")},
             {QStringLiteral("Moyens de paiement"), QStringLiteral("payments"), QStringLiteral("payments")},
             {QStringLiteral("Relances"), QStringLiteral("reminders"), QStringLiteral("notifications_active")},
             {QStringLiteral("Taux de TVA"), QStringLiteral("tax_rates"), QStringLiteral("percent")},
         },
         {{0, QStringLiteral("Documents et envoi")},
          {4, QStringLiteral("Comptabilité")},
          {6, QStringLiteral("Suivi des paiements")},
          {7, QStringLiteral("Fiscalité")}}},
        {QStringLiteral("AchatsSettingsPage"),
         QStringLiteral("Achats"),
         {{QStringLiteral("Envoi au comptable"), QStringLiteral("purchases"), QStringLiteral("outgoing_mail")}},
         {}},
        {QStringLiteral("DevisSettingsPage"),
         QStringLiteral("Devis"),
         {
             {QStringLiteral("Devis"), QStringLiteral("quote"), QStringLiteral("request_quote")},
             {QStringLiteral("Modèles de relevé"), {}, QStringLiteral("dashboard_customize"), false},
             {QStringLiteral("Métiers"), {}, QStringLiteral("construction"), false},
             {QStringLiteral("Types de relevé"), {}, QStringLiteral("list"), false},
             {QStringLiteral("Pièces et équipements"), {}, QStringLiteral("meeting_room"), false},
         },
         {}},
        {QStringLiteral("VentesSettingsPage"),
         QStringLiteral("Ventes"),
         {
             {QStringLiteral("Caisse"), {}, QStringLiteral("tune")},
             {QStringLiteral("Dates raccourcies"), {}, QStringLiteral("calendar_month")},
             {QStringLiteral("Points de livraison"), {}, QStringLiteral("local_shipping")},
             {QStringLiteral("Magasins"), {}, QStringLiteral("storefront"), false},
             {QStringLiteral("Clients"), {}, QStringLiteral("people")},
             {QStringLiteral("Réglages par magasin"), {}, QStringLiteral("store")},
             {QStringLiteral("Postes de caisse"), {}, QStringLiteral("point_of_sale")},
             {QStringLiteral("Terminaux de paiement"), {}, QStringLiteral("credit_card")},
             {QStringLiteral("Objectifs vendeurs"), {}, QStringLiteral("flag")},
             {QStringLiteral("Promotions"), {}, QStringLiteral("local_offer")},
         },
         {}},
        {QStringLiteral("ProduitsSettingsPage"),
         QStringLiteral("Produits / Stock"),
         {
             {QStringLiteral("Général"), {}, QStringLiteral("tune")},
             {QStringLiteral("Catégories"), QStringLiteral("categories"), QStringLiteral("account_tree"), false},
             {QStringLiteral("Marques"), QStringLiteral("brands"), QStringLiteral("sell"), false},
             {QStringLiteral("Unités"), QStringLiteral("units"), QStringLiteral("straighten"), false},
             {QStringLiteral("Taux de TVA"), QStringLiteral("vat-rates"), QStringLiteral("percent"), false},
             {QStringLiteral("Allergènes"), QStringLiteral("allergens"), QStringLiteral("sell"), false},
             {QStringLiteral("Entrepôts"), QStringLiteral("warehouses"), QStringLiteral("warehouse"), false},
         },
         {}},
        {QStringLiteral("RappelsSettingsPage"),
         QStringLiteral("Rappels"),
         {
             {QStringLiteral("Tableau de bord"), QStringLiteral("dashboard"), QStringLiteral("dashboard")},
             {QStringLiteral("Notifications"), QStringLiteral("notifications"), QStringLiteral("notifications_active")},
         },
         {}},
        {QStringLiteral("WebshopSettingsPage"),
         QStringLiteral("Boutique en ligne"),
         {
             {QStringLiteral("Boutique"), QStringLiteral("general"), QStringLiteral("storefront")},
             {QStringLiteral("Synchronisation"), QStringLiteral("sync"), QStringLiteral("sync")},
             {QStringLiteral("Statuts"), QStringLiteral("workflow"), QStringLiteral("route")},
             {QStringLiteral("Correspondances"), QStringLiteral("mappings"), QStringLiteral("compare_arrows")},
             {QStringLiteral("SAV"), QStringLiteral("sav"), QStringLiteral("support_agent")},
             {QStringLiteral("Transporteurs"), QStringLiteral("carriers"), QStringLiteral("local_shipping")},
             {QStringLiteral("Impression"), QStringLiteral("printing"), QStringLiteral("print")},
             {QStringLiteral("Application préparation"), QStringLiteral("releases"), QStringLiteral("system_update")},
         },
         {}},
    };
    // The enum value is the index: ventes is 3 and picks the fourth table, VentesSettingsPage. A
    // hub without a table would index past the end of the list.
    return tables[int(hub)];
}

// Makes the services that the hub's builders in _sectionsOf capture and leaves the others null. A
// new kind of section that needs another service must have it added here too, or its builder
// captures a null pointer.
SettingsHubServices SettingsHubServices::madeFor(SettingsHub hub)
{
    SettingsHubServices services;
    // There is no default case, so a compiler that warns about unhandled enum values can point
    // here when a hub is added. Sales is the one hub with two services: the till pages take the
    // business one and the store customers' section the clients one.
    switch (hub) {
    case SettingsHub::facturation:
    case SettingsHub::achats:
    case SettingsHub::devis:
    case SettingsHub::webshop:
        services.business = std::make_shared<const BusinessSettingsService>();
        break;
    case SettingsHub::ventes:
        services.business = std::make_shared<const BusinessSettingsService>();
        services.clients = std::make_shared<const ClientsService>();
        break;
    case SettingsHub::produits:
        services.products = std::make_shared<const ProductsService>();
        break;
    // The reminder sections open a registered page with nothing but a variant, so this hub needs
    // no service and all three pointers stay null.
    case SettingsHub::rappels:
        break;
    }
    return services;
}

// Gives one section per table row, in table order. The branches run from the most specific to the
// most general, so their order counts: row 0 of the products hub has to be caught before the
// branch that treats every other products row as a catalog list.
QList<SettingsHubSection> SettingsModuleHub::_sectionsOf(SettingsHub hub, const SettingsHubServices& services)
{
    // The table is static, so the entry references taken below stay good. The services argument is
    // only borrowed from the caller, which is why each builder captures its own copy of the shared
    // pointer it needs.
    const SettingsHubTable& table = settingsHubTable(hub);
    QList<SettingsHubSection> sections;
    for (int index = 0; index < table.entries.size(); ++index) {
        const SettingsHubEntry& entry = table.entries[index];
        std::function<QWidget*()> builder;
        if (hub == SettingsHub::ventes && index == 3) {
            // The stores' own page, without its frame.
            builder = [] {
                PageArgs args;
                args.insert(PageArg::variant, QStringLiteral("embedded"));
                return PageRegistry::pageOrPlaceholder(QStringLiteral("StoresPage"), args);
            };
        } else if (hub == SettingsHub::ventes && index == 4) {
            // Copying the shared pointer keeps the clients service alive for as long as the
            // builder exists, whatever becomes of the services argument.
            const std::shared_ptr<const ClientsService> clients = services.clients;
            builder = [clients] { return new StoreCustomersSetting(clients); };
        } else if (hub == SettingsHub::ventes && !settingsVentesPage(index).isEmpty()) {
            // The till's back-office views, drawn by the till's area on the hub's service.
            const std::shared_ptr<const BusinessSettingsService> business = services.business;
            // Page class, arguments and label are worked out now and captured by value, so the
            // builder no longer depends on the loop's index or entry when it runs.
            const QString pageClass = settingsVentesPage(index);
            const PageArgs args = settingsVentesArgs(index);
            const QString label = entry.label;
            builder = [business, pageClass, args, label] {
                // The captured arguments are const inside the lambda, so the service goes into a
                // copy. Each call thus starts from the same arguments.
                PageArgs withService = args;
                withService.insert(SettingsPageArg::service, QVariant::fromValue(business));
                return PageRegistry::pageOrPlaceholder(pageClass, withService, PageContext{label, nullptr});
            };
        } else if (hub == SettingsHub::produits && index == 0) {
            // This row has an empty key in the table. It must not reach the next branch, which
            // would pass that key on as the kind of list.
            const std::shared_ptr<const ProductsService> products = services.products;
            builder = [products] { return new ProductOrderSettingsSection(products); };
        } else if (hub == SettingsHub::produits) {
            // The catalog's reference lists, each on its kind, drawn by the products area without its frame.
            const QString kind = entry.key;
            // The label travels in the page context, while the key alone chooses the list, so a
            // label can be reworded without changing what opens.
            const QString label = entry.label;
            builder = [kind, label] {
                PageArgs args;
                args.insert(PageArg::variant, kind);
                args.insert(QStringLiteral("embedded"), true);
                return PageRegistry::pageOrPlaceholder(QStringLiteral("CatalogSettingsPage"), args, PageContext{label, nullptr});
            };
        } else if (hub == SettingsHub::facturation || hub == SettingsHub::achats ||
                   (hub == SettingsHub::devis && entry.key == QLatin1String("quote"))) {
            // All rows of the invoicing and purchases hubs share this panel, and the key tells it
            // which part to show. In the quotes hub only the row keyed quote comes here; its other
            // rows have no key and are told apart by position.
            const std::shared_ptr<const BusinessSettingsService> business = services.business;
            const QString key = entry.key;
            builder = [business, key] { return new GestionSettingsPanel(business, key); };
        } else if (hub == SettingsHub::devis && index == 1) {
            builder = [] { return PageRegistry::pageOrPlaceholder(QStringLiteral("ReleveSettingsPage")); };
        } else if (hub == SettingsHub::devis && index >= 2 && index <= 4) {
            // The trades, the survey types and the references, one list each.
            static const QStringList variants{QStringLiteral("trades"), QStringLiteral("types"), QStringLiteral("references")};
            // The three variants belong to rows 2, 3 and 4, so row 4 reads variants[2], the
            // references. The branch condition keeps the index within the list; a longer range
            // needs more variants.
            const QString variant = variants[index - 2];
            builder = [variant] {
                PageArgs args;
                args.insert(PageArg::variant, variant);
                return PageRegistry::pageOrPlaceholder(QStringLiteral("SurveyDefinitionsPage"), args);
            };
        } else if (hub == SettingsHub::rappels) {
            // The reminders' preferences, one part per section.
            const QString key = entry.key;
            builder = [key] {
                PageArgs args;
                args.insert(PageArg::variant, key);
                return PageRegistry::pageOrPlaceholder(QStringLiteral("ReminderPreferencesPage"), args);
            };
        } else if (hub == SettingsHub::webshop) {
            const std::shared_ptr<const BusinessSettingsService> business = services.business;
            const QString key = entry.key;
            builder = [business, key] { return new WebshopSettingsPanel(business, key); };
        } else {
            // The panels of the other areas take their place as they come.
            const QString label = entry.label;
            // A row that no branch above claims ends here. An eleventh sales row, for instance,
            // has index 10, gets no class from settingsVentesPage and shows this page under its
            // label.
            builder = [label] { return new ModulePlaceholderPage(label); };
        }
        // The builder is declared anew on each turn of the loop, so it can be moved into the
        // section. No widget has been made at this point.
        sections.append({entry.label, entry.icon, std::move(builder), entry.scrollable});
    }
    return sections;
}

// Delegates so that the services exist before the base class is built: the base needs the
// sections, and their builders need the services.
SettingsModuleHub::SettingsModuleHub(SettingsHub hub, QWidget* parent)
    : SettingsModuleHub(hub, SettingsHubServices::madeFor(hub), parent)
{
}

// The base class is initialised before the members, so _sectionsOf reads the services argument
// before it is moved into _services. Passing _services to _sectionsOf instead would read a member
// that is not yet constructed. Afterwards the page and its builders share the same service
// objects.
SettingsModuleHub::SettingsModuleHub(SettingsHub hub, SettingsHubServices services, QWidget* parent)
    : SettingsHubPage(settingsHubTable(hub).title, _sectionsOf(hub, services), 0, settingsHubTable(hub).groups, parent),
      _hub(hub),
      _services(std::move(services))
{
}
