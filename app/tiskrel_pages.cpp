/*
 * Start-up wiring that calls the areas' registration functions one after the other and keeps no
 * state of its own. Each function is declared in a header included here, so a new area needs both
 * its include and its call; the include alone registers nothing.
 */
#include "tiskrel_pages.h"

#include "agenda/agenda_pages.h"
#include "banque/banque_pages.h"
#include "caisse/caisse_admin_pages.h"
#include "caisse/caisse_pages.h"
#include "clients/clients_pages.h"
#include "clients/services/clients_service.h"
#include "communication/communication_pages.h"
#include "devis/devis_pages.h"
#include "emplacement/emplacement_pages.h"
#include "encodage_kolbrix/encodage_kolbrix_pages.h"
#include "focus/focus_pages.h"
#include "gestion/gestion_documents_page.h"
#include "gestion/gestion_pages.h"
#include "intervention/intervention_pages.h"
#include "labels/labels_pages.h"
#include "prevention/prevention_pages.h"
#include "products/products_pages.h"
#include "reminders/reminders_pages.h"
#include "rh/rh_pages.h"
#include "search/search_pages.h"
#include "settings/settings_pages.h"
#include "stats/stats_pages.h"
#include "stock/screens/stock_screens_pages.h"
#include "technicians/technicians_pages.h"
#include "webshop/webshop_pages.h"

// One line per area: an area's pages reach the shell and the other areas only
// through the registry, so the shell links no area and no area another's screens.
void registerTiskrelPages()
{
    // Nothing here catches an exception, so one thrown by a registration leaves the areas after it
    // unregistered.
    registerFocusPages();
    registerCommunicationPages();
    registerClientsPages();
    registerProductsPages();
    registerLabelsPages();
    registerGestionPages();
    registerRemindersPages();
    registerSearchPages();
    registerSettingsPages();
    registerRhPages();
    registerCaissePages();
    // The caisse area registers through two functions from two headers; removing one call leaves
    // the other's pages in place.
    registerCaisseAdminPages();
    registerBanquePages();
    registerStockScreensPages();
    registerInterventionPages();
    registerTechniciansPages();
    registerEmplacementPages();
    registerEncodageKolbrixPages();
    registerAgendaPages();
    registerDevisPages();
    registerStatsPages();
    registerWebshopPages();
    registerPreventionPages();
}
