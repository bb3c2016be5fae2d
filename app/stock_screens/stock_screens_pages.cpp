/*
 * Ties four page names to callbacks that build the stock screens. registerStockScreensPages hands
 * the callbacks to PageRegistry; each makes a new page under the context's parent, and the two
 * pages about a single record take its id from the arguments.
 */
#include "stock_screens/stock_screens_pages.h"

#include "core/ui/page_registry.h"
#include "stock_screens/inventories_page.h"
#include "stock_screens/inventory_scan_page.h"
#include "stock_screens/stock_transfer_detail_page.h"
#include "stock_screens/stock_transfers_page.h"

void registerStockScreensPages()
{
    PageRegistry::registerPage(QStringLiteral("InventoriesPage"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new InventoriesPage(StockService(), context.parent);
    });
    // A count to continue, by its workflow id ("id"); without one, a new count or the resume.
    PageRegistry::registerPage(QStringLiteral("InventoryScanPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        bool ok = false;
        // A missing or unreadable id leaves ok false and id 0. Testing ok rather than the value
        // keeps such a call from continuing a workflow 0.
        const qint64 id = args.value(PageArg::id).toLongLong(&ok);
        return new InventoryScanPage(StockService(), ok ? std::optional<qint64>(id) : std::nullopt, context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("StockTransfersPage"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new StockTransfersPage(StockService(), ProductsService(), context.parent);
    });
    // One transfer, by its id ("id").
    PageRegistry::registerPage(QStringLiteral("StockTransferDetailPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new StockTransferDetailPage(args.value(PageArg::id).toLongLong(), std::nullopt, context.parent);
    });
}
