/*
 * Lays out the inventories screen around one button and opens the scan page from it. A click
 * launches _openWizard, which pushes an InventoryScanPage built with this page's service and waits
 * for its result.
 */
#include "stock_screens/inventories_page.h"

#include "core/ui/icons.h"
#include "core/ui/page_route.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/workspace.h"
#include "stock_screens/inventory_scan_page.h"

#include <QPushButton>
#include <QVBoxLayout>

InventoriesPage::InventoriesPage(StockService service, QWidget* parent) : QWidget(parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("inventories-page"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    auto* start = new QPushButton(QStringLiteral("Nouvel inventaire"));
    start->setObjectName(QStringLiteral("inventories-new"));
    TiskrelTheme::setVariant(start, QStringLiteral("filled"));
    tiskrelSetButtonIcon(start, QStringLiteral("qr_code_scanner"), 20, [](const TiskrelColors& c) { return c.onPrimary; });
    column->addWidget(start, 0, Qt::AlignLeft);
    column->addStretch(1);
    auto* scaffold = new TiskrelScreenScaffold(QStringLiteral("Inventaires"), new TiskrelWorkspace(body, 1240), this);
    scaffold->setEyebrow(QStringLiteral("Stock"));
    scaffold->setIcon(QStringLiteral("inventory"));
    auto* outer = new QVBoxLayout(this);
    // Without margins the scaffold fills the page to its edges.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);
    // With this as the context the connection ends with the page, so the lambda cannot run on a
    // deleted one.
    connect(start, &QPushButton::clicked, this, [this] { launch(this, _openWizard()); });
}

QCoro::Task<void> InventoriesPage::_openWizard()
{
    // The awaited result is not read: nothing on this page changes with how the count ended.
    co_await guarded(this, pushPageForResult(this, new InventoryScanPage(_service)));
}
