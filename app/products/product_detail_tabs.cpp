/*
 * Builds the widgets of the stock, prices, orders and sales, and documents tabs, and runs the
 * actions their buttons start. The builders load nothing: they turn the product, the stock answer
 * and the commercial history held by the page into fresh widgets, and the retry buttons call the
 * page's reloads. Where an answer is loaded separately, its error is tested first, then its
 * absence, and only then are its rows read. The prices and orders tabs share the history answer,
 * while the stock tab and the sales by shop share the stock answer. Prices and documents read the
 * product directly, so it must be loaded before they are called.
 */
#include "products/product_detail_page.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/page_registry.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/money.h"
#include "core/widgets/error_view.h"
#include "core/widgets/pdf_viewer_page.h"
#include "core/widgets/product_section.h"
#include "products/services/product_format.h"
#include "products/product_info.h"
#include "products/product_price_chart.h"
#include "products/services/product_stock_level_service.h"
#include "products/products_route.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Label and JSON key of each stock quantity. The global totals and the depot cards both loop over
// this list, so a pair added here shows up in both, in the same place.
const QList<QPair<QString, const char*>>& detailQuantityKeys()
{
    static const QList<QPair<QString, const char*>> keys{
        {QStringLiteral("Physique"), "physical"},          {QStringLiteral("Réservé clients"), "reserved_customer"},
        {QStringLiteral("Réservé transferts"), "reserved_transfer"}, {QStringLiteral("En transit"), "in_transit"},
        {QStringLiteral("Non vendable"), "unsellable"},    {QStringLiteral("Disponible"), "available"},
    };
    return keys;
}

// Makes one wrapping line of text. The key becomes the widget's object name, and a null key leaves
// the label unnamed.
QLabel* detailLine(const QString& text, const char* key = nullptr, bool bold = false)
{
    auto* label = new QLabel(text);
    if (key)
        label->setObjectName(QString::fromLatin1(key));
    // QLabel guesses the format by default, so backend text that holds tags would be rendered as
    // rich text. Plain text shows it as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (bold)
        label->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, QFont::Bold));
    return label;
}

QFrame* detailDivider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

QProgressBar* detailBusy(const char* key)
{
    auto* bar = new QProgressBar;
    bar->setObjectName(QString::fromLatin1(key));
    // A range from 0 to 0 puts QProgressBar in its busy state, which fits a load whose progress is
    // unknown.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(4);
    return bar;
}

QString detailQuantity(const Json& value) { return productNumber(value); }

// Currency of one history, purchase or order row. Each row is read on its own, and EUR is used
// when it carries no currency text.
QString detailCurrency(const Json& row)
{
    return json::optText(row, "currency").value_or(QStringLiteral("EUR"));
}

// A tappable list row: the icon, title and subtitle, and a trailing icon.
QWidget* detailTapRow(const QString& icon, const QString& title, const QString& subtitle, const QString& trailing,
                      std::function<void()> onTap, const QString& key)
{
    // An empty trailing name passes no icon widget at all, rather than an icon label with nothing
    // in it.
    auto* row = new FocusRow(icon, title, subtitle, false, trailing.isEmpty() ? nullptr : new TiskrelIconLabel(trailing, 20));
    row->setObjectName(key);
    // The row is both sender and context, so the connection ends with it. The handler holds its
    // own copy of onTap, since the parameter is gone once this function returns.
    QObject::connect(row, &QAbstractButton::clicked, row, [onTap] { onTap(); });
    return row;
}

} // namespace

// ---- "Stock"

QList<QWidget*> ProductDetailPage::_stockContent()
{
    // The error comes before the answer, so a failed reload shows its message and retry even if an
    // earlier stock answer is still held.
    if (_stockError)
        return {_errorState(QStringLiteral("Stock indisponible : ") + *_stockError, [this] { reloadStock(); }, "product-stock-error")};
    if (!_stock) {
        auto* bar = detailBusy("product-stock-loading");
        // detailBusy caps the bar at 4 pixels high. QWIDGETSIZE_MAX is Qt's value for no limit, so
        // here the bar gets its natural height back and is limited in width instead.
        bar->setMaximumHeight(QWIDGETSIZE_MAX);
        bar->setMaximumWidth(240);
        return {bar};
    }
    const Json& stock = *_stock;
    QList<QWidget*> blocks;

    const Json totals = json::objectAt(stock, "totals");
    // The loop follows the key list and not the answer, so there are always six figures in a fixed
    // order, whatever keys the totals hold.
    QList<QWidget*> figures;
    for (const auto& [label, key] : detailQuantityKeys())
        figures.append(_kpi(label, detailQuantity(json::at(totals, key))));
    auto* wrap = new QWidget;
    auto* flow = new TiskrelFlowLayout(wrap, 16, 12);
    flow->setContentsMargins(0, 0, 0, 0);
    for (QWidget* figure : figures)
        flow->addWidget(figure);
    auto* global = new ProductSection(QStringLiteral("Stock global"), QStringLiteral("inventory_2"), {wrap});
    global->setObjectName(QStringLiteral("product-stock-global"));
    // The order of the appends is the order of the returned blocks: global stock, depots,
    // valuation, reservations.
    blocks.append(global);

    QList<QWidget*> depots;
    const QList<Json> warehouses = product_detail::rows(json::at(stock, "warehouses"));
    // The index goes into the object names and counts from 0 in the order of the answer: the
    // second depot has the card product-stock-depot-1 and the button product-stock-adjust-1.
    for (int i = 0; i < warehouses.size(); ++i) {
        const Json& depot = warehouses.at(i);
        QList<QWidget*> rows;
        for (const auto& [label, key] : detailQuantityKeys())
            rows.append(new ProductInfo(label, std::optional<QString>(detailQuantity(json::at(depot, key)))));
        auto* adjust = new QPushButton(QStringLiteral("Ajuster le stock"));
        adjust->setObjectName(QStringLiteral("product-stock-adjust-%1").arg(i));
        tiskrelSetButtonIcon(adjust, QStringLiteral("edit"), 18, [](const TiskrelColors& colors) { return colors.primary; });
        // The depot is captured by copy because the reference points into a list that ends with
        // this method, long before a click. The adjustment therefore starts from the record as it
        // was drawn.
        connect(adjust, &QPushButton::clicked, this, [this, depot] { launch(this, _adjustStock(depot)); });
        rows.append(adjust);
        auto* card = new ProductSection(json::textOf(json::at(depot, "warehouse_name")), QStringLiteral("warehouse"), rows);
        card->setObjectName(QStringLiteral("product-stock-depot-%1").arg(i));
        depots.append(card);
    }
    // Without any depot the grid is left out, rather than added empty.
    if (!depots.isEmpty())
        blocks.append(_grid(depots));

    // Unit prices and totals are shown as the backend sends them. Nothing is multiplied here, so
    // the totals need not match a product of the figures on screen.
    const Json valuation = json::objectAt(stock, "valuation");
    blocks.append(new ProductSection(QStringLiteral("Valorisation du stock"), QStringLiteral("euro"),
                                     {new ProductInfo(QStringLiteral("Coût unitaire"), std::optional<QString>(productMoney(json::at(valuation, "purchase_unit_price")))),
                                      new ProductInfo(QStringLiteral("Prix de vente unitaire"), std::optional<QString>(productMoney(json::at(valuation, "sale_unit_price")))),
                                      new ProductInfo(QStringLiteral("Valeur d’achat"), std::optional<QString>(productMoney(json::at(valuation, "purchase_total")))),
                                      new ProductInfo(QStringLiteral("Valeur de vente"), std::optional<QString>(productMoney(json::at(valuation, "sale_total"))))}));

    QList<QWidget*> reservations;
    const QList<Json> rows = product_detail::rows(json::at(stock, "reservations"));
    // An empty list gives this single line and the loop below adds nothing, so the section always
    // has at least one row.
    if (rows.isEmpty())
        reservations.append(detailLine(QStringLiteral("Aucune réservation active."), "product-stock-no-reservation"));
    for (int i = 0; i < rows.size(); ++i) {
        const Json& row = rows.at(i);
        // Only the exact kind "transfer" counts as a transfer. Any other value, a missing one
        // included, gets the client label and the bag icon.
        const bool transfer = json::textOf(json::at(row, "kind")) == u"transfer";
        const QString title = json::textOf(json::at(row, "warehouse_name")) + QStringLiteral(" · ")
                            + (transfer ? QStringLiteral("Transfert") : QStringLiteral("Client"));
        const QString subtitle = detailQuantity(json::at(row, "quantity")) + QStringLiteral(" · ") + productDate(json::at(row, "created_at"))
                               + QStringLiteral(" · ") + json::text(row, "reference_id");
        // The handler keeps a copy of the row, as the list it comes from is local.
        // _openReservation later needs the id in it.
        reservations.append(detailTapRow(transfer ? QStringLiteral("swap_horiz") : QStringLiteral("shopping_bag"), title, subtitle,
                                         QStringLiteral("chevron_right"), [this, row] { launch(this, _openReservation(row)); },
                                         QStringLiteral("product-reservation-%1").arg(i)));
    }
    blocks.append(new ProductSection(QStringLiteral("Réservations actives"), QStringLiteral("lock_clock"), reservations));
    return blocks;
}

// Opens the stock adjustment for one depot and reloads the stock if it reports a change. The depot
// is taken by value so that the coroutine owns it while the dialog is open.
QCoro::Task<void> ProductDetailPage::_adjustStock(Json depot)
{
    // The sheet belongs to the stock screens: opened by name, true when the stock changed.
    PageArgs args;
    args.insert(PageArg::id, _productId);
    args.insert(QStringLiteral("designation"), _product ? _product->name : QString());
    // The depot travels as JSON text inside a QString, so the dialog has to parse it back into a
    // record.
    args.insert(QStringLiteral("record"), QString::fromUtf8(json::dump(depot)));
    const QVariant changed = co_await guarded(this, PageRegistry::showDialog(QStringLiteral("showStockAdjustment"), this, args));
    // An invalid QVariant converts to false, so a result without a value triggers no reload. After
    // a change the whole answer is loaded again, because totals, depots, valuation and sales all
    // come from it.
    if (changed.toBool())
        co_await _loadStock();
}

// Finds the document behind a reservation and opens it. The tapped row only supplies an id: the
// link is read from a separate stock level answer, fetched on each tap, in which the reservation
// with that id is looked up.
QCoro::Task<void> ProductDetailPage::_openReservation(Json row)
{
    try {
        const Json answer = co_await guarded(this, readProductStockLevel(QString::number(_productId)));
        // Both ids are turned into text before they are compared, so the match does not compare
        // the raw JSON values.
        const QString wanted = json::textOf(json::at(row, "id"));
        Json link = Json::object();
        for (const Json& candidate : product_detail::rows(json::at(answer, "reservations"))) {
            const Json& found = json::at(candidate, "link");
            // A match also needs an object as its link. An entry with the right id but no such
            // link is passed over and the search goes on.
            if (json::textOf(json::at(candidate, "id")) == wanted && found.is_object()) {
                // Copied, because the candidates live in a temporary list that ends with the loop,
                // while the link is used after it.
                link = found;
                break;
            }
        }
        // Covers two cases: no entry matched, or the matching link is an object without fields.
        // Both end with a message and open nothing.
        if (link.empty()) {
            showSnackBar(this, QStringLiteral("Aucun document Gestion ne correspond à cette réservation."));
            co_return;
        }
        const QString title = _product ? _product->name : QString();
        // Only "order" leads to the order page. Every other kind is handled as a transfer, so a
        // new kind of link needs its own branch here.
        if (json::textOf(json::at(link, "kind")) == u"order") {
            const PageArgs args{{PageArg::variant, QStringLiteral("orders")}, {PageArg::id, json::textOf(json::at(link, "id"))}};
            co_await guarded(this, productsOpenRoute(this, QStringLiteral("GestionDocumentDetailPage"), args, QStringLiteral("Commande")));
        } else {
            const std::optional<qint64> id = json::intOf(json::at(link, "id"));
            // An order id is passed on as text, but the transfer page gets an integer. The
            // exception thrown without one is caught below in this same method and shown in the
            // snack bar.
            if (!id)
                throw Exception(QStringLiteral("Transfert introuvable."));
            const PageArgs args{{PageArg::id, *id}};
            co_await guarded(this, productsOpenRoute(this, QStringLiteral("StockTransferDetailPage"), args, QStringLiteral("Transfert")));
        }
    } catch (const Cancelled&) {
        // Cancelled must be caught ahead of the catch-all, which would otherwise report it to the
        // user as an error.
        throw;
    } catch (...) {
        showSnackBar(this, settingsError(std::current_exception()));
    }
}

// ---- "Prix & fournisseurs"

QList<QWidget*> ProductDetailPage::_prices()
{
    const ProductItem& product = *_product;
    // Tells two gaps apart: no price at all gives the dash at once, while a price without an
    // amount hands a null value and its currency to productMoney.
    const auto money = [](const std::optional<ProductPrice>& price) {
        return price ? productMoney(price->amount ? Json(*price->amount) : Json(), price->currency) : QStringLiteral("—");
    };
    auto* tariffs = new ProductSection(QStringLiteral("Tarifs actuels"), QStringLiteral("sell"),
                                       {new ProductInfo(QStringLiteral("Vente"), std::optional<QString>(money(product.salePrice()))),
                                        new ProductInfo(QStringLiteral("Achat HT"), std::optional<QString>(money(product.purchasePrice()))),
                                        new ProductInfo(QStringLiteral("Écart achat / vente"),
                                                        std::optional<QString>(product_detail::priceGap(product)))});
    tariffs->setObjectName(QStringLiteral("product-prices-current"));
    QList<QWidget*> supplierRows;
    // Each active supplier adds a bold title, its reference, its purchase price and a divider. The
    // availability row comes only when there is one, so a supplier takes four widgets or five.
    for (const ProductSupplier& supplier : product.suppliers) {
        if (!supplier.active)
            continue;
        supplierRows.append(detailLine(supplier.supplierName.value_or(QStringLiteral("Fournisseur"))
                                           + (supplier.preferred ? QStringLiteral(" · Préféré") : QString()),
                                       nullptr, true));
        supplierRows.append(new ProductInfo(QStringLiteral("Référence"), supplier.supplierReference, true));
        supplierRows.append(new ProductInfo(QStringLiteral("Achat HT"), std::optional<QString>(productMoney(
                                                                            supplier.purchasePrice ? Json(*supplier.purchasePrice) : Json()))));
        if (supplier.availability)
            supplierRows.append(new ProductInfo(QStringLiteral("Disponibilité"), supplier.availability));
        supplierRows.append(detailDivider());
    }
    // Tests the rows built and not the supplier list, so a product whose suppliers are all
    // inactive gets this line too.
    if (supplierRows.isEmpty())
        supplierRows.append(detailLine(QStringLiteral("Aucun fournisseur actif."), "product-no-supplier"));
    auto* suppliers = new ProductSection(QStringLiteral("Fournisseurs"), QStringLiteral("local_shipping"), supplierRows);

    // The history is handed over still optional, so the chart is built even while it is loading or
    // after it failed. Only the purchases section below waits for it.
    auto* chart = new ProductPriceChart(product_detail::chartPoints(product, _history));
    chart->setObjectName(QStringLiteral("product-price-chart"));

    const QList<Json> histories = product_detail::rows(json::at(product.raw, "price_histories"));
    QList<QWidget*> historyRows;
    if (histories.isEmpty())
        historyRows.append(detailLine(QStringLiteral("Aucun historique de prix.")));
    // Walks the list backwards: entries received as A, B, C are shown as C, B, A. Nothing is
    // sorted by date here, so the display relies on the order of the answer.
    for (auto it = histories.crbegin(); it != histories.crend(); ++it) {
        // Any type other than "sale" is labelled as a purchase.
        const QString label = productDate(json::at(*it, "changed_at")) + QStringLiteral(" · ")
                            + (json::textOf(json::at(*it, "type")) == u"sale" ? QStringLiteral("Vente") : QStringLiteral("Achat"));
        auto* info = new ProductInfo(label, std::optional<QString>(productMoney(json::at(*it, "new_amount"), detailCurrency(*it))));
        info->setObjectName(QStringLiteral("product-price-history-row"));
        historyRows.append(info);
    }
    auto* historySection = new ProductSection(QStringLiteral("Historique des prix"), QStringLiteral("history"), historyRows);
    historySection->setObjectName(QStringLiteral("product-price-history"));

    QList<QWidget*> purchaseRows;
    // A widget means there is no history to read, and it takes the place of the rows. Null
    // guarantees that _history is set, which the dereference in the else branch relies on.
    if (QWidget* state = _historyState("product-purchases")) {
        purchaseRows.append(state);
    } else {
        const QList<Json> purchases = product_detail::rows(json::at(*_history, "purchases"));
        if (purchases.isEmpty())
            purchaseRows.append(detailLine(QStringLiteral("Aucun achat fournisseur enregistré.")));
        for (const Json& purchase : purchases)
            purchaseRows.append(new ProductInfo(productDate(json::at(purchase, "date")) + QStringLiteral(" · ") + json::text(purchase, "supplier"),
                                                std::optional<QString>(productMoney(json::at(purchase, "amount"), detailCurrency(purchase))
                                                                       + QStringLiteral(" · ") + detailQuantity(json::at(purchase, "quantity"))
                                                                       + QStringLiteral(" unité(s)"))));
    }
    // Only the tariffs and the suppliers share a card grid. The chart, the price history and the
    // purchases are returned as blocks of their own.
    return {_grid({tariffs, suppliers}), new ProductSection(QStringLiteral("Évolution des prix"), QStringLiteral("show_chart"), {chart}),
            historySection, new ProductSection(QStringLiteral("Prix réellement achetés"), QStringLiteral("shopping_bag"), purchaseRows)};
}

// The history's error line with its retry, or its progress bar; null once it is there.
QWidget* ProductDetailPage::_historyState(const char* key)
{
    // The key gives both object names: "product-orders" becomes "product-orders-error" and
    // "product-orders-retry". This keeps the error views of the two calling tabs apart.
    if (_historyError) {
        const QString name = QString::fromLatin1(key);
        return (new ErrorView(ErrorView::Form::block, QStringLiteral("Historique indisponible : ") + *_historyError, [this] { reloadHistory(); }))
            ->withKeys(name + QStringLiteral("-error"), name + QStringLiteral("-retry"));
    }
    // The busy bar has the same name for every caller, as the key is only used for the error view.
    if (!_history)
        return detailBusy("product-history-loading");
    return nullptr;
}

// ---- "Commandes & ventes"

QList<QWidget*> ProductDetailPage::_commercial()
{
    // The two sections have separate sources, orders from the history and sales from the stock
    // answer. Each one loads, fails and retries without holding back the other.
    QList<QWidget*> orderRows;
    if (QWidget* state = _historyState("product-orders")) {
        orderRows.append(state);
    } else {
        const QList<Json> orders = product_detail::rows(json::at(*_history, "orders"));
        if (orders.isEmpty())
            orderRows.append(detailLine(QStringLiteral("Aucun devis ou commande pour ce produit.")));
        for (const Json& order : orders) {
            // Only "quote" is shown as a quote, and every other type as an order.
            const bool quote = json::textOf(json::at(order, "type")) == u"quote";
            orderRows.append(detailLine(json::text(order, "number", QStringLiteral("Sans numéro")) + QStringLiteral(" · ")
                                            + (quote ? QStringLiteral("Devis") : QStringLiteral("Commande")),
                                        "product-order-title", true));
            // The total is read as whole cents and goes through productCents, unlike the purchase
            // amounts, which go through productMoney. A total that cannot be read as whole cents
            // is shown as 0.
            auto* amount = new ProductInfo(
                productDate(json::at(order, "date")) + QStringLiteral(" · ") + json::text(order, "client"),
                std::optional<QString>(detailQuantity(json::at(order, "quantity")) + QStringLiteral(" unité(s) · ")
                                       + productCents(exact::wholeCentsOfJson(json::at(order, "total_minor")).value_or(0), detailCurrency(order))));
            amount->setObjectName(QStringLiteral("product-order-amount"));
            orderRows.append(amount);
            orderRows.append(new ProductInfo(QStringLiteral("Statut"), json::optText(order, "status")));
            orderRows.append(detailDivider());
        }
    }

    QList<QWidget*> salesRows;
    // The retry reloads the stock answer as a whole, so it also serves the stock tab.
    if (_stockError) {
        salesRows.append((new ErrorView(ErrorView::Form::block, QStringLiteral("Ventes indisponibles : ") + *_stockError, [this] { reloadStock(); }))
                             ->withKeys(QStringLiteral("product-sales-error"), QStringLiteral("product-sales-retry")));
    } else if (!_stock) {
        salesRows.append(detailBusy("product-sales-loading"));
    } else {
        const QList<Json> sales = product_detail::rows(json::at(*_stock, "sales_by_warehouse"));
        if (sales.isEmpty())
            salesRows.append(detailLine(QStringLiteral("Aucune vente webshop enregistrée.")));
        for (const Json& sale : sales) {
            salesRows.append(new ProductInfo(json::textOf(json::at(sale, "warehouse_name")),
                                             std::optional<QString>(detailQuantity(json::at(sale, "quantity_sold")) + QStringLiteral(" unité(s) · ")
                                                                    + json::text(sale, "sales_count") + QStringLiteral(" vente(s)"))));
            salesRows.append(new ProductInfo(QStringLiteral("Dernière vente"), std::optional<QString>(productDate(json::at(sale, "last_sale_at")))));
            // The divider follows every shop, the last one included.
            salesRows.append(detailDivider());
        }
    }
    return {new ProductSection(QStringLiteral("Devis & commandes"), QStringLiteral("receipt_long"), orderRows),
            new ProductSection(QStringLiteral("Ventes par boutique"), QStringLiteral("storefront"), salesRows)};
}

// ---- "Documents"

QList<QWidget*> ProductDetailPage::_documents()
{
    const ProductItem& product = *_product;
    QList<QWidget*> documentRows;
    // Documents and certifications are part of the product's raw record, so this tab has no
    // loading or error state of its own.
    const QList<Json> documents = product_detail::rows(json::at(product.raw, "documents"));
    if (documents.isEmpty())
        documentRows.append(detailLine(QStringLiteral("Aucun document associé.")));
    for (int i = 0; i < documents.size(); ++i) {
        const Json& row = documents.at(i);
        documentRows.append(detailTapRow(QStringLiteral("picture_as_pdf"), json::text(row, "title", QStringLiteral("Document")),
                                         json::text(row, "type", QStringLiteral("Document")) + QStringLiteral(" · ") + json::text(row, "language"),
                                         QStringLiteral("download"), [this, row] { launch(this, _document(row)); },
                                         QStringLiteral("product-document-%1").arg(i)));
    }
    QList<QWidget*> certificationRows;
    const QList<Json> certifications = product_detail::rows(json::at(product.raw, "certifications"));
    if (certifications.isEmpty())
        certificationRows.append(detailLine(QStringLiteral("Aucune certification renseignée.")));
    for (const Json& certification : certifications) {
        // Only text values are collected, so the separator appears just between two parts: number
        // "A1" with organization "B" gives "A1 · B", and "B" alone gives "B". With neither, the
        // joined text is empty.
        QStringList parts;
        for (const char* key : {"number", "organization"})
            if (json::at(certification, key).is_string())
                parts.append(json::qstr(json::at(certification, key).get<std::string>()));
        certificationRows.append(new ProductInfo(json::text(certification, "type", QStringLiteral("Certification")),
                                                 std::optional<QString>(parts.join(QStringLiteral(" · ")))));
    }
    return {new ProductSection(QStringLiteral("Documents"), QStringLiteral("description"), documentRows),
            new ProductSection(QStringLiteral("Certifications"), QStringLiteral("verified"), certificationRows)};
}

// Downloads one document and opens it. The row is taken by value because it is read again after
// the download, when the caller's copy may be gone.
QCoro::Task<void> ProductDetailPage::_document(Json row)
{
    // The coroutine keeps its own copy of the service for the whole request, instead of going
    // through the page's member.
    const ProductsService service = _service;
    try {
        const std::optional<qint64> id = json::intOf(json::at(row, "id"));
        const QByteArray bytes = co_await guarded(this, service.document(id.value_or(0)));
        // Name and MIME type are worked out from the row, not from the downloaded bytes.
        const product_detail::DocumentFile file = product_detail::documentFile(row);
        co_await guarded(this, openDocument(this, bytes, file.name, file.mimeType));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        showSnackBar(this, errorText(std::current_exception()));
    }
}
