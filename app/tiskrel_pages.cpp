#include "tiskrel_pages.h"

#include "agenda/agenda_pages.h"
#include "banque/banque_pages.h"
#include "caisse/caisse_admin_pages.h"
#include "caisse/caisse_pages.h"
#include "clients/clients_pages.h"
#include "clients/clients_service.h"
#include "gestion/gestion_documents_page.h"
#include "gestion/gestion_pages.h"
#include "intervention/intervention_pages.h"
#include "labels/labels_pages.h"
#include "products/products_pages.h"
#include "reminders/reminders_pages.h"
#include "rh/rh_pages.h"
#include "search/search_pages.h"
#include "settings/settings_pages.h"
#include "stock/screens/stock_screens_pages.h"
#include "technicians/technicians_pages.h"

namespace {

QCoro::Task<QList<std::pair<QString, QString>>> gestionResellersFromClients()
{
    const ClientsService clients;
    QList<std::pair<QString, QString>> resellers;
    const QList<ClientItem> found = co_await clients.resellers();
    for (const ClientItem& reseller : found)
        resellers.append({QString::number(reseller.id), reseller.displayName});
    co_return resellers;
}

} // namespace

// One line per area: an area's pages reach the shell and the other areas only
// through the registry, so the shell links no area and no area another's screens.
void registerTiskrelPages()
{
    registerClientsPages();
    registerProductsPages();
    registerLabelsPages();
    registerGestionPages();
    registerRemindersPages();
    registerSearchPages();
    registerSettingsPages();
    registerRhPages();
    registerCaissePages();
    registerCaisseAdminPages();
    registerBanquePages();
    // The orders page's reseller filter reads the clients area's resellers.
    GestionDocumentsPage::resellerLoader() = [] { return gestionResellersFromClients(); };
    registerStockScreensPages();
    registerInterventionPages();
    registerTechniciansPages();
    registerAgendaPages();
}
