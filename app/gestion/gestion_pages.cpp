#include "gestion/gestion_pages.h"

#include "core/ui/page_registry.h"
#include "gestion/chantier_detail_page.h"
#include "gestion/chantiers_page.h"
#include "gestion/purchases/purchases_page.h"
#include "gestion/sav_page.h"
#include "gestion/stores/stores_page.h"
#include "products/product_stock_level.h"

namespace {

QCoro::Task<Json> gestionProductStockLevel(QString productId)
{
    const GestionService service;
    co_return co_await service.stockLevel(std::move(productId));
}

} // namespace

void registerGestionPages()
{
    // The work sites; with "create", the creation page opens at once (the create entry).
    PageRegistry::registerPage(QStringLiteral("ChantiersPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new ChantiersPage(args.value(PageArg::create).toBool(), GestionService(), context.parent);
    });
    // One work site, by its id ("id": a number or its text).
    PageRegistry::registerPage(QStringLiteral("ChantierDetailPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new ChantierDetailPage(args.value(PageArg::id).toString(), GestionService(), context.parent);
    });
    // The stores: full screen, or embedded in the sales settings ("variant"
    // "embedded"); "create" opens the creation dialog once shown.
    PageRegistry::registerPage(QStringLiteral("StoresPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new StoresPage(args.value(PageArg::variant).toString() == u"embedded", args.value(PageArg::create).toBool(), GestionService(),
                              context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("SavPage"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new SavPage(GestionService(), context.parent);
    });
    // The purchase orders; with "create", the editor opens at once (the create entry).
    PageRegistry::registerPage(QStringLiteral("PurchasesPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new PurchasesPage(args.value(PageArg::create).toBool(), GestionService(), context.parent);
    });
    // The product detail follows a reservation to its document through this backend.
    setProductStockLevelReader(gestionProductStockLevel);
}
