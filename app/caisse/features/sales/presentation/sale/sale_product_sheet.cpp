// The sale screen's product sheet: picture band, prices, store stock, sheet details and description.
#include "caisse/core/providers.h"
#include "caisse/core/theme/caisse_theme.h"
#include "caisse/core/ui/caisse_dialog.h"
#include "caisse/services/config/caisse_config_service.h"
#include "caisse/features/printing/price_label_sheet.h"
#include "caisse/features/sales/presentation/sale/catalog_browser.h"
#include "core/widgets/html_text.h"
#include "caisse/features/sales/presentation/sale/product_image.h"
#include "caisse/features/sales/presentation/sale/product_sheet.h"
#include "caisse/features/sales/presentation/sale/sale_screen.h"
#include "caisse/features/sales/presentation/sale/sale_screen_entries.h"
#include "caisse/features/sales/presentation/sale/sale_screen_rules.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// Shows the sheet and adds the product only after it has closed. The product is taken by value
// because it is used again after the wait, when the caller's own may be gone.
QCoro::Task<void> SaleScreen::_openProductSheet(Product product)
{
    // The settings are copied, so the price order and the label button follow the state at
    // opening, even if the configuration changes while the sheet is open.
    const CaisseConfig config = _providers.caisseConfig().state();
    CaisseApi* api = &_providers.api();
    // The name must be qualified: inside its own initializer, a plain busy would already mean this
    // variable and hide the method.
    const bool busy = SaleScreen::busy();
    // Becomes null if the screen is destroyed, which the builder checks before asking it anything.
    // The two service pointers beside it have no such check, so those services must outlive the
    // sheet.
    QPointer<SaleScreen> self(this);
    PrintService* printing = &_providers.printService();
    std::function<QWidget*(FocusRoute*)> builder = [product, config, api, busy, self, printing](FocusRoute* route) -> QWidget* {
        auto* surface = new CaisseDialogSurface;
        surface->setObjectName(QStringLiteral("caisse-product-sheet"));
        surface->setMaximumSize(480, 640);
        surface->setMinimumSize(380, 560);
        auto* layout = new QVBoxLayout(surface);
        layout->setContentsMargins(0, 0, 0, 12);
        auto* scroll = new QScrollArea(surface);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // Everything down to the description goes in this scrolled part. The button bar is added
        // to the outer layout, so it stays in reach however long the description is.
        auto* inner = new QWidget;
        auto* column = new QVBoxLayout(inner);
        column->setContentsMargins(0, 0, 0, 0);
        // The picture band across the whole width.
        auto* band = new caisse::ProductImage(product.imageUrl, 220, inner);
        band->setObjectName(QStringLiteral("caisse-sheet-picture"));
        band->setMinimumWidth(0);
        // Lifts any upper limit on the picture's width, so the band can follow the sheet's width.
        band->setMaximumWidth(QWIDGETSIZE_MAX);
        column->addWidget(band);
        auto* body = new QWidget(inner);
        auto* texts = new QVBoxLayout(body);
        texts->setContentsMargins(20, 12, 20, 12);
        auto* name = new QLabel(product.name, body);
        name->setTextFormat(Qt::PlainText);
        name->setWordWrap(true);
        QFont nameFont = name->font();
        nameFont.setPixelSize(22);
        nameFont.setWeight(QFont::ExtraBold);
        name->setFont(nameFont);
        texts->addWidget(name);
        auto* facts = new QHBoxLayout;
        QStringList small;
        if (!product.reference.isEmpty())
            small << QStringLiteral("Réf. ") + product.reference;
        if (!product.category.isEmpty())
            small << QStringLiteral("· ") + product.category;
        if (!small.isEmpty()) {
            auto* factText = new QLabel(small.join(QLatin1Char(' ')), body);
            factText->setTextFormat(Qt::PlainText);
            TiskrelTheme::setTextRole(factText, QStringLiteral("secondary"));
            facts->addWidget(factText);
        }
        // The badge depends on the quantity being known, not on its value: a stock of 0 still
        // shows one, an unknown stock shows none.
        if (product.availableQty)
            facts->addWidget(new StockBadge(*product.availableQty, body));
        facts->addStretch();
        texts->addLayout(facts);
        const QString ttc = saleAmount(product.unitTtcMinor) + QStringLiteral(" TTC");
        const QString ht = saleAmount(product.unitHtMinor) + QStringLiteral(" HT");
        // Both amounts are shown either way; the setting decides which comes first. With prices
        // including VAT the line starts with TTC, otherwise with HT.
        auto* price = new QLabel(config.pricesIncludeVat ? ttc + QStringLiteral(" · ") + ht : ht + QStringLiteral(" · ") + ttc, body);
        price->setObjectName(QStringLiteral("caisse-sheet-price"));
        QFont priceFont = price->font();
        priceFont.setWeight(QFont::Bold);
        price->setFont(priceFont);
        texts->addWidget(price);
        texts->addWidget(new ProductStockPanel(*api, product.uuid, body));
        // Worked out once and used twice, so the details panel and the text below agree on whether
        // there is a description. One that is present but empty counts as none.
        const bool described = product.description && !product.description->isEmpty();
        texts->addWidget(new ProductSheetDetails(*api, product.uuid, described, body));
        // The description is rendered as HTML, unlike the name and the reference, which are set as
        // plain text.
        if (described)
            texts->addWidget(new HtmlText(*product.description, body));
        column->addWidget(body);
        column->addStretch();
        scroll->setWidget(inner);
        layout->addWidget(scroll, 1);
        auto* line = new QFrame(surface);
        line->setFrameShape(QFrame::HLine);
        layout->addWidget(line);
        auto* bar = new QHBoxLayout;
        bar->setContentsMargins(16, 0, 16, 0);
        auto* close = new QPushButton(QStringLiteral("Fermer"), surface);
        QObject::connect(close, &QPushButton::clicked, route, [route] { route->close(); });
        bar->addWidget(close);
        bar->addStretch();
        if (config.receiptPrinter.labels.available()) {
            auto* label = new QPushButton(QStringLiteral("Étiquette prix"), surface);
            tiskrelSetButtonIcon(label, QStringLiteral("label"), 20, [](const TiskrelColors& c) { return c.primary; });
            label->setObjectName(QStringLiteral("caisse-sheet-price-label"));
            const bool exclVat = !config.pricesIncludeVat;
            // The label sheet opens over this one, which stays open behind it. Handler and task
            // are tied to the surface, so the connection ends with it. The product is copied into
            // the handler, as the builder's own copy is not there to rely on at the press.
            QObject::connect(label, &QPushButton::clicked, surface, [surface, printing, product, exclVat] {
                launch(surface, openPriceLabelSheet(surface, *printing, product, exclVat));
            });
            bar->addWidget(label);
        }
        auto* add = new QPushButton(QStringLiteral("Ajouter au panier"), surface);
        add->setObjectName(QStringLiteral("caisse-sheet-add"));
        TiskrelTheme::setVariant(add, QStringLiteral("filled"));
        tiskrelSetButtonIcon(add, QStringLiteral("add"), 20, [](const TiskrelColors& c) { return c.onPrimary; });
        // Settled once, when the sheet is built: the button does not follow later changes of the
        // screen's state. The pointer is tested before busy() is called through it.
        add->setEnabled(!busy && self && !self->busy());
        // This is the only place that closes the sheet with a value; "Fermer" closes it without
        // one.
        QObject::connect(add, &QPushButton::clicked, route, [route] { route->closeWith(true); });
        bar->addWidget(add);
        layout->addLayout(bar);
        return surface;
    };
    QCoro::Task<std::optional<bool>> showing = showCaisseDialog<bool>(std::move(builder), this);
    const std::optional<bool> chosen = co_await guarded(this, std::move(showing));
    // Presence alone is tested, which is enough because true is the only value the sheet can give.
    if (chosen)
        _addProduct(product);
}
