#include "products/product_detail_page.h"

#include "core/ui/focus_palette.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/page_route.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/money.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/error_view.h"
#include "core/widgets/workspace.h"
#include "products/product_form_page.h"
#include "products/services/product_format.h"
#include "products/product_store_availability.h"
#include "products/products_access.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// ---- rules

namespace product_detail {

const QStringList& tabs()
{
    static const QStringList labels{QStringLiteral("Aperçu"), QStringLiteral("Stock"), QStringLiteral("Prix & fournisseurs"),
                                    QStringLiteral("Commandes & ventes"), QStringLiteral("Documents")};
    return labels;
}

QList<Json> rows(const Json& value) { return json::objects(value); }

std::optional<QString> firstReference(const ProductItem& product)
{
    for (const auto* reference : {&product.internalReference, &product.sku, &product.ean, &product.supplierReference})
        if (*reference)
            return **reference;
    return std::nullopt;
}

bool hasHorecaDetails(const Json& raw)
{
    const Json& saleMode = json::at(raw, "sale_mode");
    const bool piece = saleMode.is_null() || json::textOf(saleMode) == u"piece";
    const Json& ingredients = json::at(raw, "ingredients");
    return !productText(ingredients.is_null() ? std::nullopt : std::optional<QString>(json::textOf(ingredients))).isEmpty()
        || !json::at(raw, "shelf_life_days").is_null() || !productQuantity(json::at(raw, "order_min_quantity")).isEmpty()
        || !productQuantity(json::at(raw, "order_multiple")).isEmpty() || !json::at(raw, "order_lead_time_hours").is_null()
        || !piece || !json::objectsAt(raw, "allergens").isEmpty();
}

QString priceGap(const ProductItem& product)
{
    const std::optional<ProductPrice> sale = product.salePrice();
    const std::optional<ProductPrice> purchase = product.purchasePrice();
    if (!sale || !purchase || !sale->amount || !purchase->amount || *sale->amount <= 0)
        return QStringLiteral("—");
    // On the exact amounts, the hundredth rounded once: on doubles 8 and 3,47
    // gave 56,62 for 56,625.
    const std::optional<exact::Decimal> saleAmount = exact::Decimal::ofDouble(*sale->amount);
    const std::optional<exact::Decimal> purchaseAmount = exact::Decimal::ofDouble(*purchase->amount);
    const std::optional<qint64> hundredths =
        saleAmount && purchaseAmount ? (*saleAmount - *purchaseAmount).dividedBy(*saleAmount, 4) : std::nullopt;
    if (!hundredths)
        return QStringLiteral("—");
    return productNumber(Json(exact::Decimal::of(*hundredths, 2).toDouble())) + QStringLiteral(" %");
}

DocumentFile documentFile(const Json& row)
{
    QString name = json::optText(row, "title").value_or(QStringLiteral("document"));
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    for (QChar& c : name)
        if (forbidden.contains(c))
            c = QLatin1Char('_');
    const QString mimeType = json::optText(row, "mime_type").value_or(QStringLiteral("application/pdf"));
    if (mimeType == u"application/pdf" && !name.toLower().endsWith(u".pdf"))
        name += QStringLiteral(".pdf");
    return {name, mimeType};
}

QList<Json> chartPoints(const ProductItem& product, const std::optional<Json>& history)
{
    QList<Json> points;
    for (const Json& entry : rows(json::at(product.raw, "price_histories"))) {
        Json point = Json::object();
        point["date"] = json::at(entry, "changed_at");
        point["amount"] = json::at(entry, "new_amount");
        point["type"] = json::at(entry, "type");
        points.append(std::move(point));
    }
    if (history) {
        for (const Json& purchase : rows(json::at(*history, "purchases"))) {
            Json point = Json::object();
            point["date"] = json::at(purchase, "date");
            point["amount"] = json::at(purchase, "amount");
            point["type"] = "purchase";
            points.append(std::move(point));
        }
    }
    return points;
}

} // namespace product_detail

// ---- page

ProductDetailPage::ProductDetailPage(qint64 productId, ProductsService service, std::optional<bool> readOnly, QWidget* parent)
    : QWidget(parent), _productId(productId), _service(std::move(service)), _readOnlyGiven(readOnly.has_value()),
      _tab(product_detail::tabs().first()), _readOnly(readOnly.value_or(false))
{
    setObjectName(QStringLiteral("product-detail-page"));
    auto* body = new QWidget;
    _bodyLayout = new QVBoxLayout(body);
    _bodyLayout->setContentsMargins(24, 0, 24, 0);
    _bodyLayout->setSpacing(0);
    _scaffold = new TiskrelScreenScaffold(QStringLiteral("Détail du produit"), body, this);
    _scaffold->setEyebrow(QStringLiteral("Catalogue"));
    _scaffold->setIcon(QStringLiteral("inventory_2"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scaffold);
    _redraw();
}

void ProductDetailPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_started)
        return;
    _started = true;
    reload();
    if (!_readOnlyGiven)
        launch(this, _readAccess());
}

void ProductDetailPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int side = width() >= 600 ? 24 : 12;
    _bodyLayout->setContentsMargins(side, 0, side, 0);
}

void ProductDetailPage::reload() { launch(this, _load()); }
void ProductDetailPage::reloadStock() { launch(this, _loadStock()); }
void ProductDetailPage::reloadHistory()
{
    if (_product)
        launch(this, _loadHistory(_product->uuid));
}

void ProductDetailPage::selectTab(const QString& label)
{
    if (!product_detail::tabs().contains(label))
        return;
    _tab = label;
    _redraw();
}

void ProductDetailPage::selectImage(int index)
{
    _selectedImage = index;
    _redraw();
}

// ---- loads

QCoro::Task<void> ProductDetailPage::_load()
{
    const int request = ++_productRequest;
    _loading = true;
    _loadError.reset();
    _redraw();
    const ProductsService service = _service;
    try {
        ProductItem product = co_await guarded(this, service.get(_productId));
        if (request != _productRequest)
            co_return;
        _selectedImage = 0;
        for (int i = 0; i < product.images.size(); ++i) {
            if (product.images.at(i).isPrimary) {
                _selectedImage = i;
                break;
            }
        }
        _product = std::move(product);
        _redraw();
        launch(this, _loadStock());
        launch(this, _loadHistory(_product->uuid));
        launch(this, _loadHoreca());
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        if (request != _productRequest)
            co_return;
        _loadError = errorText(std::current_exception());
    }
    _loading = false;
    _redraw();
}

QCoro::Task<void> ProductDetailPage::_loadStock()
{
    const int request = ++_stockRequest;
    _stock.reset();
    _stockError.reset();
    _redraw();
    const ProductsService service = _service;
    try {
        Json answer = co_await guarded(this, service.stock(_productId));
        if (request != _stockRequest)
            co_return;
        _stock = std::move(answer);
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        if (request != _stockRequest)
            co_return;
        _stockError = errorText(std::current_exception());
    }
    _redraw();
}

QCoro::Task<void> ProductDetailPage::_loadHistory(QString uuid)
{
    const int request = ++_historyRequest;
    _history.reset();
    _historyError.reset();
    _redraw();
    const ProductsService service = _service;
    try {
        Json answer = co_await guarded(this, service.commercialHistory(std::move(uuid)));
        if (request != _historyRequest)
            co_return;
        _history = std::move(answer);
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        if (request != _historyRequest)
            co_return;
        _historyError = errorText(std::current_exception());
    }
    _redraw();
}

QCoro::Task<void> ProductDetailPage::_loadHoreca()
{
    const ProductsService service = _service;
    const bool horeca = co_await guarded(this, service.horeca());
    if (horeca != _horeca) {
        _horeca = horeca;
        _redraw();
    }
}

QCoro::Task<void> ProductDetailPage::_readAccess()
{
    const bool readOnly = co_await guarded(this, productsReadOnlyRight());
    if (readOnly && !_readOnly) {
        _readOnly = true;
        _redraw();
    }
}

// ---- actions

QCoro::Task<void> ProductDetailPage::_edit()
{
    if (!_product)
        co_return;
    const std::optional<ProductItem> saved = co_await guarded(this, ProductFormPage::open(this, _service, *_product));
    if (saved)
        co_await _load();
}

QCoro::Task<void> ProductDetailPage::_archive(WriteHandle write)
{
    if (!_product)
        co_return;
    const ProductItem product = *_product;
    const bool yes = co_await guarded(this, tiskrelConfirm(this, QStringLiteral("Archiver le produit ?"), product.name,
                                                           QStringLiteral("Archiver"), QStringLiteral("Annuler")));
    if (!yes)
        co_return;
    // A failure goes to the press that started this.
    const ProductsService service = _service;
    co_await guarded(this, service.archive(write, product.id));
    closePageWithResult(this);
}

// ---- drawing

void ProductDetailPage::_redraw()
{
    _scaffold->setTitle(_product ? _product->name : QStringLiteral("Détail du produit"));
    _scaffold->setSubtitle(_product ? product_detail::firstReference(*_product).value_or(QStringLiteral("—"))
                                    : QStringLiteral("Informations du produit"));
    const bool actions = _product && !_readOnly;
    if (_actionsShown != actions) {
        _actionsShown = actions;
        QList<TiskrelHeaderAction> list;
        if (actions) {
            list.append({.key = QStringLiteral("product-detail-edit"), .icon = QStringLiteral("edit"), .label = QStringLiteral("Modifier"),
                         .onPressed = [this] { launch(this, _edit()); }});
            list.append({.key = QStringLiteral("product-detail-archive"), .icon = QStringLiteral("archive"),
                         .label = QStringLiteral("Archiver"),
                         // One archiving at a time, the confirmation included; after an
                         // unknown outcome the product is read again before it is offered.
                         .onPressed = [this] {
                             runPress(nullptr, this, [this](WriteHandle write) { return _archive(write); },
                                      {.unknown = AfterUnknown::reload([this] { return _load(); }), .key = QStringLiteral("archive")});
                         }});
        }
        _scaffold->setActions(list);
    }

    QWidget* shown;
    if (_loading) {
        shown = new QWidget;
        auto* column = new QVBoxLayout(shown);
        auto* bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("product-detail-loading"));
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setMaximumWidth(240);
        column->addStretch();
        column->addWidget(bar, 0, Qt::AlignCenter);
        column->addStretch();
    } else if (_loadError) {
        shown = _errorState(*_loadError, [this] { reload(); }, "product-detail-error");
    } else if (!_product) {
        shown = _errorState(QStringLiteral("Produit introuvable"), {}, "product-detail-missing");
    } else {
        shown = _content();
    }
    // The store control lives as long as the product; it is only moved.
    if (_availability && _availability->parentWidget() != this) {
        _availability->hide();
        _availability->setParent(this);
    }
    if (_shown) {
        _bodyLayout->removeWidget(_shown);
        _shown->hide();
        _shown->deleteLater();
    }
    _shown = new TiskrelWorkspace(shown, 1180);
    _bodyLayout->addWidget(_shown, 1);
}

QWidget* ProductDetailPage::_errorState(const QString& message, std::function<void()> retry, const char* key)
{
    if (retry) {
        auto* error = new ErrorView(message, std::move(retry));
        error->setObjectName(QString::fromLatin1(key));
        error->messageLabel()->setObjectName(QString::fromLatin1(key) + QStringLiteral("-text"));
        error->retryButton()->setObjectName(QString::fromLatin1(key) + QStringLiteral("-retry"));
        return error;
    }
    auto* pane = new QWidget;
    pane->setObjectName(QString::fromLatin1(key));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(24, 32, 24, 32);
    column->setSpacing(12);
    column->addWidget(new TiskrelIconLabel(QStringLiteral("warning_amber"), 40, [](const TiskrelColors& colors) { return colors.error; }), 0, Qt::AlignHCenter);
    auto* text = new QLabel(message);
    text->setObjectName(QString::fromLatin1(key) + QStringLiteral("-text"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    column->addStretch();
    return pane;
}

QWidget* ProductDetailPage::_content()
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // The chips, in a row that scrolls sideways.
    auto* chips = new QWidget;
    auto* row = new QHBoxLayout(chips);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const QStringList& labels = product_detail::tabs();
    for (int i = 0; i < labels.size(); ++i) {
        // A lone "&" would make a mnemonic of the next letter.
        auto* chip = new TiskrelChoiceChip(QString(labels.at(i)).replace(QLatin1Char('&'), QStringLiteral("&&")));
        chip->setObjectName(QStringLiteral("product-detail-tab-%1").arg(i));
        chip->setSelected(labels.at(i) == _tab);
        const QString label = labels.at(i);
        connect(chip, &TiskrelChoiceChip::chosen, this, [this, label] { selectTab(label); });
        row->addWidget(chip);
    }
    row->addStretch();
    auto* bar = new QScrollArea;
    bar->setObjectName(QStringLiteral("product-detail-tabs"));
    bar->setWidget(chips);
    bar->setWidgetResizable(true);
    bar->setFrameShape(QFrame::NoFrame);
    bar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bar->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    bar->setFixedHeight(chips->sizeHint().height() + 4);
    column->addWidget(bar);

    // The tab itself scrolls and ends with a blank space.
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("product-detail-tab-content"));
    auto* blocks = new QVBoxLayout(tab);
    blocks->setContentsMargins(0, 0, 0, 32);
    blocks->setSpacing(16);
    QList<QWidget*> parts;
    if (_tab == labels.at(0))
        parts = {_overview()};
    else if (_tab == labels.at(1))
        parts = _stockContent();
    else if (_tab == labels.at(2))
        parts = _prices();
    else if (_tab == labels.at(3))
        parts = _commercial();
    else
        parts = _documents();
    for (QWidget* part : parts)
        if (part)
            blocks->addWidget(part);
    blocks->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("product-detail-scroll"));
    scroll->setWidget(tab);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(scroll, 1);
    return content;
}

QWidget* ProductDetailPage::_grid(const QList<QWidget*>& cards)
{
    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("product-detail-grid"));
    auto* layout = new TiskrelColumnsLayout([](int width, int) { return width >= kGridTwoColumnsFrom ? 2 : 1; }, 16, 16, grid);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* card : cards)
        if (card)
            layout->addWidget(card);
    return grid;
}

QWidget* ProductDetailPage::_kpi(const QString& label, const QString& value, const char* key)
{
    auto* figure = new QWidget;
    if (key)
        figure->setObjectName(QString::fromLatin1(key));
    auto* column = new QVBoxLayout(figure);
    column->setContentsMargins(0, 0, 12, 0);
    column->setSpacing(2);
    auto* small = new QLabel(label);
    small->setTextFormat(Qt::PlainText);
    small->setFont(TiskrelTheme::font(TiskrelTextStyle::labelMedium));
    // The cards keep a light fill in both themes: the muted ink of the palette in force.
    TiskrelTheme::keepFresh(small, [small] { small->setStyleSheet(QStringLiteral("color: %1;").arg(FocusPalette::of(small).muted.name())); });
    auto* big = new QLabel(value);
    big->setObjectName(QStringLiteral("product-kpi-value"));
    big->setTextFormat(Qt::PlainText);
    big->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, QFont::Bold));
    column->addWidget(small);
    column->addWidget(big);
    return figure;
}
