/*
 * Builds the tables that describe the dock's menu: families with their modules and create entries,
 * a few modules kept outside any family, and a layout that arranges module ids into families.
 * Small helpers turn rows of char literals into records and attach a page builder to each module
 * and create entry. The tables are tied together by id text alone, which nothing here checks, so a
 * changed id must be followed through the other tables. Each accessor builds its table on the
 * first call and then returns the same list.
 */
#include "focus/focus_catalogue.h"

#include "focus/focus_pages.h"

// Icons are Material icon names; labels are shown as they stand.

namespace {

// The optional traits of a module row; the defaults describe a plain module. Rows set one trait by
// name, as in Flags{.launcher = true}, while tab() fills the fields by position, so a field added
// or moved here means changing tab() too.
struct Flags {
    bool launcher = false;
    bool needsHoreca = false;
    bool needsProductOrder = false;
    // Null means the module is no tab of a shared page. module() then ignores tabIndex as well, so
    // the index has no meaning without a group.
    const char* tabGroup = nullptr;
    int tabIndex = -1;
};

// The labels contain accents and typographic apostrophes, as in "Relevés" and "Aujourd’hui", so
// the bytes must be read as UTF-8. Read as Latin-1, "é" would become two characters.
QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// Keeps "no permission named" apart from an empty permission: null gives no value, while "" would
// give a present but empty string.
std::optional<QString> optText(const char* utf8)
{
    if (!utf8)
        return std::nullopt;
    return text(utf8);
}

// Describes a page by class name, variant, tab and create flag. The class name is plain text, so a
// misspelt one still compiles. The defaults stand for no variant, no particular tab (-1) and no
// creation: page("RhPage", "", 5) needs the empty variant only to reach the tab argument.
FocusPageRef page(const char* cls, const char* variant = "", int tab = -1, bool create = false)
{
    return FocusPageRef{text(cls), text(variant), tab, create};
}

// Works on its own copy and changes nothing but the create flag, so creating(page("DevisPage"))
// equals page("DevisPage", "", -1, true). This lets a create row repeat its module's page
// expression and differ only by the wrapper.
FocusPageRef creating(FocusPageRef ref)
{
    ref.create = true;
    return ref;
}

// Marks a module as one tab of a page shared by several modules. The rows give the index twice,
// once to page() and once here, as in page("StockPage", "", 1) with tab("stock", 1); the two
// numbers agree in each such row and must be changed together.
Flags tab(const char* group, int index) { return Flags{false, false, false, group, index}; }

// Builds one module from a table row. The parameters are mostly neighbouring char pointers, so the
// compiler cannot notice two swapped arguments; the order is id, label, icon, application,
// permission.
FocusModule module(const char* id, const char* label, const char* icon, const char* application,
                   const char* permission, FocusPageRef ref, Flags flags = {})
{
    FocusModule m;
    m.id = text(id);
    m.label = text(label);
    m.icon = text(icon);
    m.application = text(application);
    m.permission = optText(permission);
    // Set for each row alike: no entry of these tables is marked unavailable.
    m.available = true;
    m.page = ref;
    // Must come after the label is set, since the builder is made with it; moved higher, it would
    // get an empty label. It is also called with an empty FocusPageRef, for "mes_rappels", so
    // focusPageBuilder has to accept a reference without a class name.
    m.builder = focusPageBuilder(ref, m.label);
    m.launcher = flags.launcher;
    // Kept per module and not only per family, because the layout can move a module elsewhere:
    // "commandes_magasin" belongs to the horecaOnly family "production" here but is listed under
    // "ventes" in the layout. Its own flag goes with it.
    m.needsHoreca = flags.needsHoreca;
    m.needsProductOrder = flags.needsProductOrder;
    // Both tab fields are set together or not at all, so a module outside any group keeps the
    // defaults of FocusModule.
    if (flags.tabGroup) {
        m.tabGroup = text(flags.tabGroup);
        m.tabIndex = flags.tabIndex;
    }
    return m;
}

// Builds one create entry. moduleId links it to a module, and each row below names one from its
// own family. The permission is separate from that module's: the "devis" module asks for
// "gestion.quotes.view", its create entry for "gestion.quotes.manage". Create ids are not distinct
// from module ids ("devis" and "frais" are both), so the two kinds must not be looked up in one
// common index.
FocusCreate create(const char* id, const char* label, const char* icon, const char* application,
                   const char* permission, const char* moduleId, FocusPageRef ref)
{
    FocusCreate c;
    c.id = text(id);
    c.label = text(label);
    c.icon = text(icon);
    c.application = text(application);
    c.permission = optText(permission);
    c.module = text(moduleId);
    c.page = ref;
    // As in module(), the label has to be set first because the builder takes it.
    c.builder = focusPageBuilder(ref, c.label);
    return c;
}

// Groups modules and create entries in the order of their rows. alwaysCreate is not set here and
// keeps its default, so for a family with no create rows, such as "banque", dockHasCreateEntry
// depends on that default alone. Only "production" passes true for horecaOnly.
FocusFamily family(const char* id, const char* label, const char* icon, QList<FocusModule> modules,
                   QList<FocusCreate> creates, bool horecaOnly = false)
{
    FocusFamily f;
    f.id = text(id);
    f.label = text(label);
    f.icon = text(icon);
    f.modules = std::move(modules);
    f.creates = std::move(creates);
    f.horecaOnly = horecaOnly;
    return f;
}

// Application ids that many rows share, shortened to keep a row on one line. Ids used by fewer
// families, such as "caisse", "produits" and "webshop", are written out in the rows.
const char* const G = "tiskrel-gestion";
const char* const RH = "tiskrel-rh";
const char* const IV = "tiskrel-intervention";
const char* const T = "tiskrel";
// Stands in the permission column of rows that name no permission; optText turns it into an absent
// value.
const char* const none = nullptr;

// Row order is list order, both for families and for the modules inside them. Module ids are
// unique across the whole table and serve as keys elsewhere: DockPreferences matches stored
// entries by id and skips those it does not find, so renaming a module loses its stored place and
// visibility. An id that starts with "stats_" or "param_" also makes the entry impossible to hide.
// "caisse_vente" and "caisse_ventes" are two different modules.
QList<FocusFamily> buildLegacy()
{
    // A tab group is independent of the family: "rh_notifications" stands under "communication"
    // but is tab 5 of the "rh" group, whose other tabs are under "rh". The row order need not
    // follow the tab order either, as "rh_dashboard" is tab 0 but comes after the other tabs of
    // its family. The create rows "communication" and "incident" use a plain page, so a create
    // entry does not imply that its page has the create flag.
    return {
        family("clients", "Clients", "people",
               {
                   module("clients", "Clients", "people", T, none, page("ClientsPage")),
                   module("codes_promo", "Codes promo", "local_offer", G, "gestion.clients.view", page("VouchersPage", "promo")),
                   module("cartes_cadeaux", "Cartes cadeaux", "card_giftcard", G, "gestion.clients.view", page("VouchersPage", "gift")),
                   module("stats_clients", "Statistiques", "insights", T, none, page("StatsPage", "clients")),
               },
               {
                   create("client", "Client", "person_add", T, none, "clients", creating(page("ClientsPage"))),
               }),
        family("communication", "Communication", "forum",
               {
                   module("rh_notifications", "Communications", "campaign", RH, "rh.notifications.manage", page("RhPage", "", 5), tab("rh", 5)),
                   module("communication_mail", "Envoyer un message", "edit", G, "gestion.messages.send", page("CommunicationHubPage")),
                   module("communication_suivi", "Suivi", "list", G, "gestion.messages.view", page("CommunicationJournalPage")),
                   module("communication_discussions", "Discussions", "forum", G, "gestion.messages.discussions.view", page("DiscussionsPage")),
                   module("communication_reception", "Boîte de réception", "inbox", G, "gestion.messages.mail.view", page("MailInboxPage")),
                   module("param_communication", "Paramètres", "settings", G, "gestion.messages.configure", page("CommunicationSettingsPage")),
               },
               {
                   create("communication", "Communication", "campaign", RH, "rh.notifications.manage", "rh_notifications", page("RhPage", "", 5)),
               }),
        family("agenda", "Agenda", "calendar_month",
               {
                   module("planning_jour", "Aujourd’hui", "today", G, "gestion.agenda.view", page("AgendaPage", "jour")),
                   module("planning_semaine", "Cette semaine", "date_range", G, "gestion.agenda.view", page("AgendaPage", "semaine")),
                   module("planning_liste", "Liste", "list", G, "gestion.agenda.view", page("AgendaPage", "liste")),
                   module("interventions_realisees", "Réalisé", "task_alt", IV, none, page("TechnicianInterventionsPage", "agenda")),
                   module("stats_agenda", "Statistiques", "insights", IV, none, page("StatsPage", "agenda")),
               },
               {
                   create("rendez_vous", "Rendez-vous", "add", G, "gestion.agenda.manage", "planning_jour", creating(page("AgendaPage", "jour"))),
               }),
        family("devis", "Devis", "description",
               {
                   module("devis", "Devis", "description", G, "gestion.quotes.view", page("DevisPage")),
                   module("releves", "Relevés", "assignment", G, "gestion.surveys.view", page("RelevesPage")),
               },
               {
                   create("devis", "Devis", "description", G, "gestion.quotes.manage", "devis", creating(page("DevisPage"))),
               }),
        family("ventes", "Ventes", "point_of_sale",
               {
                   module("caisse_vente", "Lancer la caisse", "point_of_sale", "caisse", none, page("CaisseApp"), Flags{.launcher = true}),
                   module("prise_commande", "Prise de commande", "edit_note", "caisse", none, page("QuickOrderApp"), Flags{.launcher = true}),
                   module("commandes", "Bons de commande", "shopping_bag", G, "gestion.orders.view", page("GestionDocumentsPage", "orders")),
                   module("commandes_recurrentes", "Commandes récurrentes", "autorenew", G, "gestion.orders.view", page("RecurringOrdersPage")),
                   module("bons_livraison", "Bons de livraison", "local_shipping", G, "gestion.deliveries.view", page("GestionDocumentsPage", "deliveryNotes")),
                   module("caisse_ventes", "Ventes en caisse", "receipt", G, "gestion.tills.view", page("GestionDocumentsPage", "tickets")),
                   module("caisse_stock", "Attente stock", "sync_problem", G, "gestion.tills.view", page("CaisseAdminPage", "stockOutbox")),
                   module("stats_caisse", "Statistiques", "insights", G, "gestion.tills.view", page("StatsPage", "caisse")),
                   module("caisse_parametres", "Paramètres", "tune", G, "gestion.tills.view", page("VentesSettingsPage")),
               },
               {
                   create("bon_commande", "Bon de commande", "shopping_bag", G, "gestion.orders.manage", "commandes", creating(page("GestionDocumentsPage", "orders"))),
                   create("bon_livraison", "Bon de livraison", "local_shipping", G, "gestion.deliveries.manage", "bons_livraison", creating(page("GestionDocumentsPage", "deliveryNotes"))),
                   create("commande_type", "Commande type", "autorenew", G, "gestion.orders.manage", "commandes_recurrentes", creating(page("RecurringOrdersPage"))),
                   create("magasin", "Magasin", "storefront", G, "gestion.stores.manage", "caisse_parametres", creating(page("StoresPage"))),
               }),
        family("production", "Production", "bakery_dining",
               {
                   module("production_jour", "Production du jour", "assignment", G, "gestion.production.view", page("ProductionSheetPage")),
                   module("production_type", "Production type", "calendar_view_week", G, "gestion.production.view", page("ProductionPlanPage")),
                   module("commandes_magasin", "Commandes magasin", "shopping_bag", G, "gestion.production.view", page("StoreOrdersPage"), Flags{.needsHoreca = true}),
                   module("param_production", "Paramètres", "settings", G, "gestion.stores.view", page("StoresPage")),
               },
               {}, /*horecaOnly=*/true),
        family("projets", "Projets", "business_center",
               {
                   module("chantiers", "Chantiers", "business_center", G, "gestion.chantiers.view", page("ChantiersPage")),
                   module("prestations", "Validation interventions", "fact_check", IV, none, page("PrestationJournalierePage")),
                   module("interventions", "Historique interventions", "build", IV, none, page("InterventionsPage")),
                   module("encodage", "Encodage", "keyboard", IV, none, page("EncodageKolbrixPage")),
                   module("emplacement", "Historique emplacements", "place", IV, none, page("EmplacementPage")),
                   module("sav", "SAV", "handyman", G, "gestion.chantiers.view", page("SavPage")),
                   module("stats_chantiers", "Statistiques", "insights", G, "gestion.chantiers.view", page("StatsPage", "chantiers")),
                   module("param_chantiers", "Paramètres", "settings", IV, none, page("SettingsPage", "chantiers")),
               },
               {
                   create("chantier", "Chantier", "add_business", G, "gestion.chantiers.manage", "chantiers", creating(page("ChantiersPage"))),
               }),
        family("facturation", "Facturation", "receipt_long",
               {
                   module("factures_recurrentes", "Factures récurrentes", "event_repeat", G, "gestion.invoices.view", page("RecurringInvoicesPage")),
                   module("proformas", "Factures pro forma", "request_page", G, "gestion.invoices.view", page("GestionDocumentsPage", "proformas")),
                   module("factures", "Factures", "receipt_long", G, "gestion.invoices.view", page("FacturesPage")),
                   module("paiements", "Paiements", "account_balance", G, "gestion.payments.view", page("PaymentsPage")),
                   module("relances", "Relances", "notifications_active", G, "gestion.invoices.view", page("InvoiceRemindersPage")),
                   module("notes_credit", "Avoirs", "sticky_note_2", G, "gestion.credit_notes.view", page("GestionDocumentsPage", "creditNotes")),
                   module("stats_facturation", "Statistiques", "insights", G, "gestion.dashboard.view", page("StatsPage", "gestion")),
                   module("param_facturation", "Paramètres", "settings", G, "gestion.settings.manage", page("FacturationSettingsPage")),
               },
               {
                   create("proforma", "Pro forma", "request_page", G, "gestion.invoices.manage", "proformas", creating(page("GestionDocumentsPage", "proformas"))),
                   create("facture", "Facture", "receipt_long", G, "gestion.invoices.manage", "factures", creating(page("FacturesPage"))),
                   create("facture_recurrente", "Facture récurrente", "event_repeat", G, "gestion.invoices.manage", "factures_recurrentes", creating(page("RecurringInvoicesPage"))),
                   create("avoir", "Avoir", "sticky_note_2", G, "gestion.credit_notes.manage", "notes_credit", creating(page("GestionDocumentsPage", "creditNotes"))),
                   create("paiement", "Paiement", "account_balance", G, "gestion.payments.manage", "paiements", creating(page("PaymentsPage"))),
               }),
        family("achats", "Achats", "shopping_cart",
               {
                   module("achats", "Achats", "shopping_cart", G, "gestion.suppliers.view", page("PurchasesPage")),
                   module("frais", "Frais", "account_balance_wallet", G, "gestion.suppliers.view", page("ExpensesPage")),
                   module("factures_achat", "Factures d’achat", "receipt_long", G, "gestion.suppliers.view", page("PurchaseInvoicesPage")),
                   module("fournisseurs", "Fournisseurs", "local_shipping", "produits", none, page("SuppliersPage")),
                   module("param_achats", "Paramètres", "settings", G, "gestion.settings.manage", page("AchatsSettingsPage")),
               },
               {
                   create("achat", "Achat", "add_shopping_cart", G, "gestion.suppliers.manage", "achats", creating(page("PurchasesPage"))),
                   create("frais", "Frais", "account_balance_wallet", G, "gestion.suppliers.manage", "frais", creating(page("ExpensesPage"))),
                   create("fournisseur", "Fournisseur", "local_shipping", "produits", none, "fournisseurs", creating(page("SuppliersPage"))),
               }),
        family("produits", "Produits / Stock", "category",
               {
                   module("produits", "Produits", "category", "produits", none, page("ProductsPage")),
                   module("stock", "Stock", "inventory_2", G, "gestion.suppliers.view", page("StockPage", "", 0), tab("stock", 0)),
                   module("transferts", "Transferts", "compare_arrows", "produits", none, page("StockTransfersPage")),
                   module("etiquettes", "Étiquettes", "sell", G, "gestion.products.view", page("ProductLabelPage")),
                   module("ordre_produits", "Ordre des produits", "format_list_numbered", G, "gestion.products.manage", page("ProductOrderPage"), Flags{.needsProductOrder = true}),
                   module("inventaires", "Inventaires", "fact_check", "produits", none, page("InventoriesPage")),
                   module("abimes", "Abîmés", "broken_image", G, "gestion.suppliers.view", page("StockPage", "", 1), tab("stock", 1)),
                   module("stats_stock", "Statistiques", "insights", G, "gestion.suppliers.view", page("StatsPage", "stock")),
                   module("param_produits", "Paramètres", "settings", "produits", "produits.manage", page("ProduitsSettingsPage")),
               },
               {
                   create("produit", "Produit", "add_box", "produits", "produits.manage", "produits", creating(page("ProductsPage"))),
               }),
        family("webshop", "Boutique en ligne", "storefront",
               {
                   module("webshop_apercu", "Vue d’ensemble", "storefront", "webshop", "webshop.dashboard.view", page("WebshopPage", "", 0), tab("webshop", 0)),
                   module("webshop_commandes", "Commandes", "shopping_bag", "webshop", "webshop.orders.view", page("WebshopPage", "", 1), tab("webshop", 1)),
                   module("webshop_sav", "SAV", "support", "webshop", "webshop.orders.view", page("WebshopPage", "", 2), tab("webshop", 2)),
                   module("webshop_stock", "Stock", "inventory", "webshop", "webshop.products.view", page("WebshopPage", "", 3), tab("webshop", 3)),
                   module("param_webshop", "Paramètres", "settings", "webshop", "webshop.settings.view", page("WebshopSettingsPage")),
               },
               {}),
        family("banque", "Banque", "account_balance",
               {
                   module("banque_a_traiter", "À traiter", "rule", G, "gestion.banque.view", page("BanquePage", "", 0), tab("banque", 0)),
                   module("banque_extraits", "Extraits", "description", G, "gestion.banque.view", page("BanquePage", "", 1), tab("banque", 1)),
                   module("banque_mouvements", "Mouvements", "swap_vert", G, "gestion.banque.view", page("BanquePage", "", 2), tab("banque", 2)),
               },
               {}),
        family("prevention", "Prévention & sécurité", "health_and_safety",
               {
                   module("prevention_dashboard", "Tableau de bord", "dashboard", G, "gestion.dashboard.view", page("PreventionPage", "", 0), tab("prevention", 0)),
                   module("prevention_analyses", "Analyses", "analytics", G, "gestion.dashboard.view", page("PreventionPage", "", 1), tab("prevention", 1)),
                   module("prevention_lmra", "LMRA réalisées", "checklist", G, "gestion.dashboard.view", page("PreventionPage", "", 2), tab("prevention", 2)),
                   module("prevention_incidents", "Incidents", "report_problem", G, "gestion.dashboard.view", page("PreventionPage", "", 3), tab("prevention", 3)),
                   module("prevention_ressources", "Ressources", "folder_open", G, "gestion.dashboard.view", page("PreventionPage", "", 4), tab("prevention", 4)),
                   module("stats_prevention", "Statistiques", "insights", G, "gestion.dashboard.view", page("PreventionStatisticsPage")),
                   module("param_prevention", "Paramètres", "settings", G, "gestion.settings.manage", page("PreventionPage", "", 5), tab("prevention", 5)),
               },
               {
                   create("incident", "Incident", "report_problem", G, "gestion.dashboard.view", "prevention_incidents", page("SafetyIncidentFlowPage")),
               }),
        family("rh", "RH", "badge",
               {
                   module("rh_travailleurs", "Liste du personnel", "group", RH, "rh.workers.view", page("RhPage", "", 1), tab("rh", 1)),
                   module("rh_corrections", "Pointages", "rule", RH, "rh.time.validate", page("RhPage", "", 3), tab("rh", 3)),
                   module("mon_pointage", "Mon pointage", "fingerprint", RH, none, page("MyTimePage")),
                   module("mon_espace", "Mon espace", "location_history", RH, "rh.profile.self.view", page("MySpacePage")),
                   module("rh_absences", "Congés", "beach_access", RH, "rh.leave.view", page("RhPage", "", 2), tab("rh", 2)),
                   module("rh_formations", "Formations", "school", RH, "rh.qualifications.view", page("RhPage", "", 6), tab("rh", 6)),
                   module("rh_paie", "Paie", "euro", RH, "rh.payroll.view", page("RhPage", "", 4), tab("rh", 4)),
                   module("rh_dashboard", "Tableau de bord", "dashboard", RH, "rh.statistics.view", page("RhPage", "", 0), tab("rh", 0)),
                   module("stats_rh", "Statistiques", "insights", RH, "rh.statistics.view", page("StatsPage", "rh")),
                   module("param_rh", "Paramètres", "settings", RH, "rh.settings.view", page("SettingsPage", "rh")),
               },
               {
                   create("travailleur", "Travailleur", "person_add", RH, "rh.workers.create", "rh_travailleurs", creating(page("RhPage", "worker", 1))),
                   create("formation", "Formation", "school", RH, "rh.qualifications.manage", "rh_formations", creating(page("RhPage", "training", 6))),
               }),
        family("rappels", "Rappels", "notifications_none",
               {
                   // Opens the tasks panel instead of a page.
                   module("mes_rappels", "Mes rappels", "task_alt", T, none, FocusPageRef{}),
                   module("rappels_recurrents", "Récurrents", "repeat", T, none, page("ReminderRulesPage", "recurring")),
                   module("rappels_bibliotheque", "Bibliothèque", "library_add", T, none, page("ReminderTemplatesPage")),
                   module("stats_rappels", "Statistiques", "insights", T, none, page("StatsPage", "rappels")),
                   module("param_rappels", "Paramètres", "settings", T, none, page("RappelsSettingsPage")),
               },
               {
                   create("rappel", "Rappel", "add_alert", T, none, "rappels_recurrents", creating(page("ReminderRulesPage", "recurring"))),
               }),
    };
}

// A flat list of modules that belong to none of the families above. Only the layout gives them a
// place: "param_agenda" under "agenda", "param_devis" under "devis" and "rapports_commandes" under
// "ventes". A module added here without a layout entry has no family in these tables.
QList<FocusModule> buildAdded()
{
    // "rapports_commandes" opens a StatsPage, yet it can be hidden, because its id lacks the
    // "stats_" prefix. It shares its visibility with "commandes" and "commandes_recurrentes", so
    // hiding one of the three hides them all.
    return {
        module("param_agenda", "Paramètres", "settings", G, "gestion.agenda.view", page("AgendaSettingsHubPage")),
        module("param_devis", "Paramètres", "settings", G, "gestion.surveys.view", page("DevisSettingsPage")),
        module("rapports_commandes", "Rapports commandes", "receipt_long", G, "gestion.orders.view", page("StatsPage", "order_report")),
    };
}

// Takes the entries as pairs of module id and label, which lets buildLayout write them as nested
// braces. The pairs only point at literals and the list ends with the call, so the text is copied
// into the result.
FocusLayoutFamily layoutFamily(const char* id, const char* label, const char* icon,
                               std::initializer_list<std::pair<const char*, const char*>> entries)
{
    FocusLayoutFamily f{text(id), text(label), text(icon), {}};
    // Entries are appended in the order written, which is the order they keep in the family.
    for (const auto& [moduleId, entryLabel] : entries)
        f.entries.append(FocusLayoutEntry{text(moduleId), text(entryLabel)});
    return f;
}

// Arranges modules by id only: an entry has no page, icon or permission of its own, so these must
// come from the module with the same id. Families need not match the first table: "prestations" is
// under "projets" there and under "agenda" here, and "contrats" exists only here. The layout is
// also a selection, as modules such as "codes_promo" and "rh_paie" do not appear in it.
QList<FocusLayoutFamily> buildLayout()
{
    // Some ids, such as "contrats", "stats_devis" and "rh_documents", have no module in the other
    // two tables, so a lookup there can come back empty. Labels are given again and may differ
    // from the module's own: "rappels_bibliotheque" reads "Bibliothèques" here and "Bibliothèque"
    // in its module row. A change of wording therefore has to be made in both places.
    return {
        layoutFamily("clients", "Clients", "people",
                     {{"clients", "Clients"}, {"stats_clients", "Statistiques"}, {"param_clients", "Paramètres"}}),
        layoutFamily("communication", "Communication", "forum",
                     {{"communication_mail", "Envoyer un message"}, {"communication_suivi", "Suivi"},
                      {"communication_discussions", "Discussions"}, {"communication_reception", "Boîte de réception"},
                      {"param_communication", "Paramètres"}}),
        layoutFamily("agenda", "Agenda", "calendar_month",
                     {{"planning_semaine", "Cette semaine"}, {"planning_jour", "Aujourd’hui"}, {"planning_liste", "Liste"},
                      {"prestations", "Validation interventions"}, {"interventions", "Historique interventions"},
                      {"encodage", "Encodage"}, {"emplacement", "Historique emplacements"},
                      {"stats_agenda", "Statistiques"}, {"param_agenda", "Paramètres"}}),
        layoutFamily("devis", "Devis", "description",
                     {{"releves", "Relevés"}, {"devis", "Devis"}, {"stats_devis", "Statistiques"}, {"param_devis", "Paramètres"}}),
        layoutFamily("contrats", "Contrats", "description",
                     {{"contrats", "Contrats"}, {"stats_contrats", "Statistiques"}, {"param_contrats", "Paramètres"}}),
        layoutFamily("ventes", "Ventes", "point_of_sale",
                     {{"commandes", "Bons de commande"}, {"commandes_magasin", "Commandes magasin"},
                      {"commandes_recurrentes", "Commandes récurrentes"}, {"rapports_commandes", "Rapports commandes"},
                      {"bons_livraison", "Bons de livraison"}, {"stats_caisse", "Statistiques"},
                      {"caisse_parametres", "Paramètres"}}),
        layoutFamily("production", "Production", "bakery_dining",
                     {{"production_jour", "Production du jour"}, {"production_type", "Production type"},
                      {"param_production", "Paramètres"}}),
        layoutFamily("projets", "Projets", "business_center",
                     {{"chantiers", "Chantiers"}, {"stats_chantiers", "Statistiques"}, {"param_chantiers", "Paramètres"}}),
        layoutFamily("achats", "Achats", "shopping_cart",
                     {{"achats", "Achats"}, {"frais", "Frais"}, {"commandes_achat", "Bons de commande"},
                      {"sous_traitants", "Sous-traitants"}, {"fournisseurs", "Fournisseurs"},
                      {"stats_achats", "Statistiques"}, {"param_achats", "Paramètres"}}),
        layoutFamily("facturation", "Facturation", "receipt_long",
                     {{"factures_recurrentes", "Factures récurrentes"}, {"proformas", "Factures pro forma"},
                      {"factures", "Factures"}, {"paiements", "Paiements"}, {"relances", "Relances"},
                      {"notes_credit", "Avoirs"}, {"stats_facturation", "Statistiques"},
                      {"param_facturation", "Paramètres"}}),
        layoutFamily("banque", "Banque", "account_balance",
                     {{"banque_a_traiter", "À traiter"}, {"banque_extraits", "Extraits"}, {"banque_mouvements", "Mouvements"}}),
        layoutFamily("produits", "Produits / Stock", "category",
                     {{"produits", "Produits"}, {"stock", "Stock"}, {"stats_stock", "Statistiques"},
                      {"param_produits", "Paramètres"}}),
        layoutFamily("webshop", "Boutique en ligne / Picking", "storefront",
                     {{"webshop_apercu", "Vue d’ensemble"}, {"webshop_commandes", "Commandes"}, {"webshop_sav", "SAV"},
                      {"webshop_stock", "Stock"}, {"param_webshop", "Paramètres"}}),
        layoutFamily("prevention", "Prévention & sécurité", "health_and_safety",
                     {{"prevention_dashboard", "Tableau de bord"}, {"prevention_analyses", "Analyses"},
                      {"prevention_lmra", "LMRA réalisées"}, {"prevention_incidents", "Incidents"},
                      {"prevention_ressources", "Ressources"}, {"stats_prevention", "Statistiques"},
                      {"param_prevention", "Paramètres"}}),
        layoutFamily("techniques", "Techniques internes", "menu_book",
                     {{"procedures", "Procédures"}, {"stats_techniques", "Statistiques"}, {"param_techniques", "Paramètres"}}),
        layoutFamily("rh", "RH", "badge",
                     {{"rh_travailleurs", "Liste du personnel"}, {"rh_corrections", "Pointages"}, {"rh_absences", "Congés"},
                      {"rh_formations", "Formations"}, {"rh_documents", "Documents"},
                      {"rh_evaluations", "Enquêtes / Évaluations"}, {"stats_rh", "Statistiques"}, {"param_rh", "Paramètres"}}),
        layoutFamily("rappels", "Rappels", "notifications",
                     {{"mes_rappels", "Mes rappels"}, {"rappels_recurrents", "Récurrents"},
                      {"rappels_bibliotheque", "Bibliothèques"}, {"stats_rappels", "Statistiques"},
                      {"param_rappels", "Paramètres"}}),
    };
}

} // namespace

// The table is built on the first call, which also makes the page builders of all its rows. The
// language guarantees that this happens once even when several threads arrive together, and the
// reference stays valid until the program's static objects are destroyed.
const QList<FocusFamily>& FocusCatalogue::_legacyFocusFamilies()
{
    static const QList<FocusFamily> families = buildLegacy();
    return families;
}

// Kept apart from the families, so a search for a module by id has to look in both lists to find
// them all.
const QList<FocusModule>& FocusCatalogue::_addedModules()
{
    static const QList<FocusModule> modules = buildAdded();
    return modules;
}

// Gives ids and labels only; joining them with the modules of the other two lists is left to the
// caller.
const QList<FocusLayoutFamily>& FocusCatalogue::_navigationLayout()
{
    static const QList<FocusLayoutFamily> layout = buildLayout();
    return layout;
}
