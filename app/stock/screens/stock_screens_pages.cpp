/*
 * Ties string names to the code that opens the stock dialogs and builds the stock pages, so that a
 * caller needs only a name and its arguments. The entries that take arguments turn them into typed
 * values before they pass them on. A dialog entry is a coroutine whose outcome comes back as a
 * QVariant; a page entry returns a new widget built under the context's parent. Nothing is opened
 * or loaded at registration, which only records the functions.
 */
#include "stock/screens/stock_screens_pages.h"

#include "core/ui/page_registry.h"
#include "stock/screens/damaged_goods_declare_sheet.h"
#include "stock/screens/inventories_page.h"
#include "stock/screens/inventory_scan_page.h"
#include "stock/screens/stock_adjustment_sheet.h"
#include "stock/screens/stock_page.h"
#include "stock/screens/stock_transfer_detail_page.h"
#include "stock/screens/stock_transfers_page.h"

namespace {

// "id": the product's id, "designation", "record": the depot row as JSON text.
QCoro::Task<QVariant> stockAdjustmentDialog(QWidget* context, PageArgs args)
{
    const qint64 productId = args.value(PageArg::id).toLongLong();
    const QString designation = args.value(QStringLiteral("designation")).toString();
    // The row arrives as text and is parsed back here; text that does not parse gives an empty
    // object, so the dialog still gets an object to read.
    const Json record = json::tryParse(args.value(QStringLiteral("record")).toString().toUtf8()).value_or(Json::object());
    QCoro::Task<std::optional<bool>> showing = showStockAdjustment(context, productId, designation, record);
    const std::optional<bool> changed = co_await std::move(showing);
    // Three outcomes stay apart for the caller: true and false come back as such, and a dialog
    // that gave no answer comes back as an invalid QVariant.
    co_return changed ? QVariant(*changed) : QVariant();
}

QCoro::Task<QVariant> damagedGoodsDeclareDialog(QWidget* context, PageArgs)
{
    QCoro::Task<bool> showing = showDamagedGoodsDeclareSheet(context, GestionService());
    co_return QVariant(co_await std::move(showing));
}

} // namespace

void registerStockScreensPages()
{
    PageRegistry::registerDialog(QStringLiteral("showDamagedGoodsDeclareSheet"), &damagedGoodsDeclareDialog);
    PageRegistry::registerDialog(QStringLiteral("showStockAdjustment"), &stockAdjustmentDialog);
    // The stock levels ("tab" 0) or the damaged goods (1).
    PageRegistry::registerPage(QStringLiteral("StockPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        // A missing "tab" reads as 0, which opens the stock levels.
        return new StockPage(args.value(PageArg::tab).toInt(), context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("InventoriesPage"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new InventoriesPage(StockService(), context.parent);
    });
    // A count to continue, by its workflow id ("id"); without one, a new count or the resume.
    PageRegistry::registerPage(QStringLiteral("InventoryScanPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        bool ok = false;
        // The flag, not the number, decides: without it a missing id would read as 0 and pass for
        // a workflow to continue.
        const qint64 id = args.value(PageArg::id).toLongLong(&ok);
        return new InventoryScanPage(StockService(), ok ? std::optional<qint64>(id) : std::nullopt, context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("StockTransfersPage"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new StockTransfersPage(StockService(), ProductsService(), context.parent);
    });
    // One transfer, by its id ("id").
    PageRegistry::registerPage(QStringLiteral("StockTransferDetailPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        // With no service given, the page makes its own StockService.
        return new StockTransferDetailPage(args.value(PageArg::id).toLongLong(), std::nullopt, context.parent);
    });
}
