/*
 * Shows the product catalog as two grids, categories above products, under a search field and a
 * switch. The owner hands over a full set of inputs and the browser adds three states of its own:
 * the search text, _byCategory and _path. A change of any of them runs _rebuild, which works out
 * the rows, fills the two models, redraws the heading and sizes the tiles. The delegates paint
 * from the models, the product one also from _inputs directly; taps, scans and requests for more
 * rows leave through callbacks.
 */
#include "caisse/features/sales/presentation/sale/catalog_browser.h"

#include "caisse/core/theme/caisse_theme.h"
#include "caisse/features/sales/presentation/sale/product_image.h"
#include "caisse/features/sales/presentation/sale/sale_screen_rules.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/figures.h"
#include "core/utils/money.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

// The gap is part of the cell: grid spacing is 0 and the delegates leave half a gap free on each
// side, so a 208 px tile with a gap of 10 needs a 218 px cell.
constexpr int kTileMaxWidth = 208;
constexpr int kTileGap = 10;
constexpr int kTileHeight = 198;
constexpr int kCategoryHeight = 96;
constexpr int kCategoryGap = 14;
constexpr int kTileHeaderHeight = 56;

enum CatalogRole { productRole = Qt::UserRole + 1, quantityRole, rankRole, nodeRole };

QColor catalogAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

QString catalogQuantityText(double units) { return saleQuantityText(exact::units(units, 3)); }

} // namespace

QString stockBadgeText(double quantity)
{
    // Written as a negation so that NaN counts as out of stock along with zero and negative
    // quantities.
    if (!(quantity > 0))
        return QStringLiteral("Rupture de stock");
    // A whole quantity shows no decimal and another one shows a single decimal: 12 gives "12", 2.5
    // keeps its half.
    const bool whole = std::floor(quantity) == quantity;
    return figures::fixed(quantity, whole ? 0 : 1) + QStringLiteral(" en stock");
}

StockBadge::StockBadge(double quantity, QWidget* parent) : QLabel(stockBadgeText(quantity), parent)
{
    setObjectName(QStringLiteral("caisse-stock-badge"));
    const TiskrelColors& colors = TiskrelTheme::colors(parent);
    const bool inStock = quantity > 0;
    const QColor fill = inStock ? colors.primaryContainer : colors.errorContainer;
    const QColor ink = inStock ? colors.onPrimaryContainer : colors.onErrorContainer;
    setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 9px; padding: 2px 8px; font-size: 11px;"
                                 " font-weight: 600; }")
                      .arg(fill.name(), ink.name()));
}

// The products of the grid, with what each tile shows beside the product.
class CatalogProductModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // There are two ways to take a new list. One that is longer and has the same uuid at row 0 and
    // at the old last row counts as a continuation; the rows between are not compared. Any other
    // list, one of equal length included, resets the model.
    void setProducts(QList<Product> products, QHash<QString, double> quantities, std::optional<QHash<QString, int>> ranks)
    {
        // More rows of the same list: inserted, so that the view keeps its place.
        const qsizetype had = _products.size();
        // had > 0 comes first: the tests after it read row 0 and row had - 1, which an empty model
        // does not have.
        if (had > 0 && products.size() > had && products[0].uuid == _products[0].uuid
            && products[had - 1].uuid == _products[had - 1].uuid) {
            // The last row is inclusive: growing from 50 to 100 products announces rows 50 to 99.
            // Qt requires this call before the list changes.
            beginInsertRows({}, int(had), int(products.size() - 1));
            _products = std::move(products);
            _quantities = std::move(quantities);
            _ranks = std::move(ranks);
            endInsertRows();
            // The old rows keep their place but may have new cart quantities or ranks, so they are
            // repainted.
            emit dataChanged(index(0), index(int(had - 1)));
            return;
        }
        beginResetModel();
        _products = std::move(products);
        _quantities = std::move(quantities);
        _ranks = std::move(ranks);
        endResetModel();
    }
    const QList<Product>& products() const { return _products; }

    // Rows given as the view asks for them: the owner appends, then sets the list again.
    std::function<bool()> hasMore;
    std::function<void()> askMore;
    // The model is flat, so a valid parent has nothing to fetch. Qt's views ask this as the end of
    // the list comes into sight.
    bool canFetchMore(const QModelIndex& parent) const override { return !parent.isValid() && hasMore && hasMore(); }
    void fetchMore(const QModelIndex& parent) override
    {
        if (!parent.isValid() && askMore)
            askMore();
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(_products.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= _products.size())
            return {};
        const Product& product = _products[index.row()];
        switch (role) {
        case Qt::DisplayRole:
            return product.name;
        case Qt::AccessibleTextRole:
            return product.name;
        case quantityRole:
            return _quantities.value(product.uuid, 0.0);
        // 999 stands for "no rank": it lies above the limit of 50 that the star in paint tests.
        case rankRole:
            return _ranks ? _ranks->value(product.uuid, 999) : 999;
        default:
            return {};
        }
    }

private:
    QList<Product> _products;
    QHash<QString, double> _quantities;
    std::optional<QHash<QString, int>> _ranks;
};

class CatalogCategoryModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setNodes(QList<caisse::CategoryNode> nodes, bool integrations)
    {
        beginResetModel();
        _nodes = std::move(nodes);
        _integrations = integrations;
        endResetModel();
    }
    const QList<caisse::CategoryNode>& nodes() const { return _nodes; }
    bool integrations() const { return _integrations; }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(_nodes.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= _nodes.size())
            return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return _nodes[index.row()].name;
        return {};
    }

private:
    QList<caisse::CategoryNode> _nodes;
    bool _integrations = false;
};

namespace {

// Where the information button of a product tile lies, inside the tile.
QRect tileInfoRect(const QRect& tile) { return QRect(tile.right() - 40, tile.top() + 8, 32, 32); }

// Holds pointers into the browser, to _inputs and to the price formatter, and reads them at each
// paint. A change there shows at the next repaint without telling the delegate, and both must
// outlive it.
class ProductTileDelegate : public QStyledItemDelegate {
public:
    ProductTileDelegate(CatalogProductModel* model, const CatalogBrowserInputs* inputs,
                        const std::function<QString(qint64)>* format, caisse::PictureLoader* pictures, QObject* parent)
        : QStyledItemDelegate(parent), _model(model), _inputs(inputs), _format(format), _pictures(pictures)
    {
    }
    QSize tile;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return tile; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const Product& product = _model->products()[index.row()];
        const TiskrelColors& colors = TiskrelTheme::colors(option.widget);
        // Cuts the gap off the cell: 218 by 208 px leaves a tile of 208 by 198 with 5 px free on
        // each side.
        const QRect r = option.rect.adjusted(kTileGap / 2, kTileGap / 2, -kTileGap / 2, -kTileGap / 2);
        const double inCart = index.data(quantityRole).toDouble();
        const auto money = [this](qint64 cents) { return *_format ? (*_format)(cents) : saleAmount(cents); };
        const std::optional<QString> late = _inputs->lateReason ? _inputs->lateReason(product) : std::nullopt;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (late)
            painter->setOpacity(0.6);
        QPainterPath card;
        card.addRoundedRect(QRectF(r), 16, 16);
        painter->fillPath(card, colors.surfaceContainerLow);
        painter->setPen(QPen(inCart > 0 ? colors.primary : colors.cardOutline(), inCart > 0 ? 2.5 : 1));
        painter->drawPath(card);
        if (option.state & QStyle::State_HasFocus) {
            painter->setPen(QPen(colors.primary, 1, Qt::DashLine));
            painter->drawRoundedRect(QRectF(r).adjusted(3, 3, -3, -3), 13, 13);
        }
        // The header strip, tinted with the category's colour.
        const QRect header(r.left(), r.top(), r.width(), kTileHeaderHeight);
        QPainterPath strip;
        strip.addRoundedRect(QRectF(header), 16, 16);
        painter->fillPath(strip, catalogAlpha(CaissePalette::category(colors.dark, product.category), 0.08));
        const QRect thumb(header.left() + 8, header.top() + 8, 40, 40);
        QPainterPath thumbPath;
        thumbPath.addRoundedRect(QRectF(thumb), 10, 10);
        painter->fillPath(thumbPath, colors.surfaceContainerHigh);
        // Only the tiles drawn ask for their picture: a long catalog fetches what is seen.
        const QString address = product.imageUrl.value_or(QString());
        std::optional<QImage> picture = address.isEmpty() ? std::nullopt : _pictures->picture(address);
        // Three cases: a loaded picture is drawn, a missing or failed one gives the icon, and one
        // still loading leaves the plain square until the loader's settled signal repaints the
        // grid.
        if (picture)
            caisse::drawCoverImage(painter, *picture, thumb, 10);
        else if (address.isEmpty() || _pictures->failed(address))
            painter->drawPixmap(thumb.adjusted(8, 8, -8, -8), materialPixmap(QStringLiteral("inventory_2"), 24, colors.primary));
        if (_inputs->sortByBestSellers && index.data(rankRole).toInt() <= 50)
            painter->drawPixmap(QRect(thumb.right() + 8, thumb.top() + 8, 22, 22),
                                materialPixmap(QStringLiteral("star"), 22, QColor(0xF5, 0xA6, 0x23)));
        // The tap handler in the constructor uses the same tileInfoRect on the same inset tile;
        // moving one without the other would part the button from its picture.
        painter->drawPixmap(tileInfoRect(r).adjusted(4, 4, -4, -4),
                            materialPixmap(QStringLiteral("info_outline"), 24, colors.onSurfaceVariant));

        // y runs down the tile. With a 198 px tile and a reference, the name starts 63 px from the
        // top, the reference at 103 and the stock pill at 121 to 138, clear of the price at 149.
        int y = header.bottom() + 8;
        const int textLeft = r.left() + 12;
        const int textWidth = r.width() - 24;
        QFont nameFont = option.font;
        nameFont.setPixelSize(14);
        nameFont.setWeight(QFont::Bold);
        painter->setFont(nameFont);
        painter->setPen(colors.onSurface);
        const QRect nameRect(textLeft, y, textWidth, 38);
        painter->drawText(nameRect, Qt::TextWordWrap | Qt::AlignTop | Qt::AlignLeft, product.name);
        y += 40;
        QFont small = option.font;
        small.setPixelSize(11);
        painter->setFont(small);
        if (_inputs->showReference && !product.reference.isEmpty()) {
            painter->setPen(colors.onSurfaceVariant);
            painter->drawText(QRect(textLeft, y, textWidth, 16), Qt::AlignLeft | Qt::AlignVCenter, product.reference);
            y += 16;
        }
        // The late text is placed in the same band, so a late product shows no stock pill; a
        // product without a known quantity shows none either.
        if (product.availableQty && !late) {
            const bool inStock = *product.availableQty > 0;
            const QString text = stockBadgeText(*product.availableQty);
            const int width = painter->fontMetrics().horizontalAdvance(text) + 16;
            const QRect pill(textLeft, y + 2, width, 18);
            QPainterPath pillPath;
            pillPath.addRoundedRect(QRectF(pill), 9, 9);
            painter->fillPath(pillPath, inStock ? colors.primaryContainer : colors.errorContainer);
            painter->setPen(inStock ? colors.onPrimaryContainer : colors.onErrorContainer);
            painter->drawText(pill, Qt::AlignCenter, text);
        }
        if (late) {
            painter->setPen(colors.error);
            painter->drawPixmap(QRect(textLeft, r.bottom() - 70, 16, 16), materialPixmap(QStringLiteral("schedule"), 16, colors.error));
            // Shortened with an ellipsis rather than cut through a letter on a narrow tile.
            painter->drawText(QRect(textLeft + 20, r.bottom() - 70, textWidth - 20, 16), Qt::AlignLeft | Qt::AlignVCenter,
                              painter->fontMetrics().elidedText(*late, Qt::ElideRight, textWidth - 20));
        }
        // The price, and the other one under it.
        const qint64 main = _inputs->pricesIncludeVat ? product.unitTtcMinor : product.unitHtMinor;
        const QString otherPrice = _inputs->pricesIncludeVat ? money(product.unitHtMinor) + QStringLiteral(" HT")
                                                             : money(product.unitTtcMinor) + QStringLiteral(" TTC");
        // The label in front names the large price above, the suffix the small one: with
        // pricesIncludeVat the line reads "TTC · ", then the unitHtMinor price and " HT". On a
        // narrow tile only the front label goes.
        const QString other = (_inputs->pricesIncludeVat ? QStringLiteral("TTC · ") : QStringLiteral("HT · ")) + otherPrice;
        QFont priceFont = option.font;
        priceFont.setPixelSize(17);
        priceFont.setWeight(QFont::ExtraBold);
        painter->setFont(priceFont);
        painter->setPen(colors.onSurface);
        // Counted from the bottom edge, so the price stays put whether or not a reference or a
        // pill is drawn above. The texts give up 40 px of their width to the badge on the right.
        const int priceTop = r.bottom() - 48;
        painter->drawText(QRect(textLeft, priceTop, textWidth - 40, 22), Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(money(main), Qt::ElideRight, textWidth - 40));
        painter->setFont(small);
        painter->setPen(colors.onSurfaceVariant);
        // A narrow tile drops the main price's label before it shortens the other price.
        const int otherWidth = textWidth - 40;
        const QString otherShown = painter->fontMetrics().horizontalAdvance(other) <= otherWidth ? other : otherPrice;
        painter->drawText(QRect(textLeft, priceTop + 22, otherWidth, 16), Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(otherShown, Qt::ElideRight, otherWidth));
        // The cart badge, or the plus.
        const QRect badge(r.right() - 44, priceTop + 4, 32, 32);
        QPainterPath badgePath;
        badgePath.addEllipse(QRectF(badge));
        painter->fillPath(badgePath, inCart > 0 ? colors.primary : colors.primaryContainer);
        if (inCart > 0) {
            QFont badgeFont = option.font;
            badgeFont.setPixelSize(13);
            badgeFont.setWeight(QFont::Bold);
            painter->setFont(badgeFont);
            painter->setPen(colors.onPrimary);
            painter->drawText(badge, Qt::AlignCenter, catalogQuantityText(inCart));
        } else {
            painter->drawPixmap(badge.adjusted(6, 6, -6, -6),
                                materialPixmap(late ? QStringLiteral("schedule") : QStringLiteral("add"), 20, colors.onPrimaryContainer));
        }
        // Undoes the pen, font and opacity. The view paints its tiles with one painter, so the 0.6
        // of a late tile would otherwise dim those after it.
        painter->restore();
    }

private:
    CatalogProductModel* _model;
    const CatalogBrowserInputs* _inputs;
    const std::function<QString(qint64)>* _format;
    caisse::PictureLoader* _pictures;
};

class CategoryTileDelegate : public QStyledItemDelegate {
public:
    CategoryTileDelegate(CatalogCategoryModel* model, QObject* parent) : QStyledItemDelegate(parent), _model(model) {}
    QSize tile;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return tile; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const caisse::CategoryNode& node = _model->nodes()[index.row()];
        const TiskrelColors& colors = TiskrelTheme::colors(option.widget);
        // Coloured by name through the same palette as the header strip of a product tile, so a
        // category and the products that carry its name match.
        const QColor tone = CaissePalette::category(colors.dark, node.name);
        const QRect r = option.rect.adjusted(kCategoryGap / 2, kCategoryGap / 2, -kCategoryGap / 2, -kCategoryGap / 2);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(QRectF(r), 16, 16);
        painter->fillPath(card, catalogAlpha(tone, 0.10));
        painter->setPen(QPen(catalogAlpha(tone, 0.35), 1));
        painter->drawPath(card);
        const QRect icon(r.left() + 14, r.center().y() - 20, 40, 40);
        QPainterPath iconPath;
        iconPath.addRoundedRect(QRectF(icon), 12, 12);
        painter->fillPath(iconPath, catalogAlpha(tone, 0.18));
        const QString glyph = _model->integrations() ? QStringLiteral("storefront") : QStringLiteral("category");
        painter->drawPixmap(icon.adjusted(8, 8, -8, -8), materialPixmap(glyph, 24, tone));
        QFont nameFont = option.font;
        nameFont.setPixelSize(15);
        nameFont.setWeight(QFont::Bold);
        painter->setFont(nameFont);
        painter->setPen(colors.onSurface);
        const int left = icon.right() + 12;
        const int width = r.right() - 36 - left;
        painter->drawText(QRect(left, r.center().y() - 20, width, 20), Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(node.name, Qt::ElideRight, width));
        QFont small = option.font;
        small.setPixelSize(12);
        painter->setFont(small);
        painter->setPen(colors.onSurfaceVariant);
        // French takes the plural from two: 0 and 1 give "produit", 2 gives "produits".
        painter->drawText(QRect(left, r.center().y() + 2, width, 18), Qt::AlignLeft | Qt::AlignVCenter,
                          QString::number(node.productCount) + (node.productCount >= 2 ? QStringLiteral(" produits")
                                                                                         : QStringLiteral(" produit")));
        painter->drawPixmap(QRect(r.right() - 32, r.center().y() - 10, 20, 20),
                            materialPixmap(QStringLiteral("chevron_right"), 20, colors.onSurfaceVariant));
        painter->restore();
    }

private:
    CatalogCategoryModel* _model;
};

// Both grids are lists in icon mode whose cells take the delegate's tile size. Uniform sizes let
// the view measure one item for all, which holds because sizeHint does not depend on the index.
QListView* catalogGrid(QWidget* parent, const char* key)
{
    auto* view = new QListView(parent);
    view->setObjectName(QString::fromLatin1(key));
    view->setViewMode(QListView::IconMode);
    view->setFlow(QListView::LeftToRight);
    view->setWrapping(true);
    view->setResizeMode(QListView::Adjust);
    // Icon mode lets the user drag items about by default; Static pins the tiles.
    view->setMovement(QListView::Static);
    view->setUniformItemSizes(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setFrameShape(QFrame::NoFrame);
    view->setSpacing(0);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setStyleSheet(QStringLiteral("QListView { background: transparent; } QListView::item { background: transparent; }"));
    return view;
}

// Taps on a grid: the index under the release, with the press on the same tile.
class CatalogTapFilter : public QObject {
public:
    // Watches the viewport for the mouse and the view itself for keys, because a scroll area
    // receives mouse events on its viewport and keyboard events on the view. The view is the
    // parent and deletes the filter.
    CatalogTapFilter(QListView* view, std::function<void(const QModelIndex&, const QPoint&)> tapped)
        : QObject(view), _view(view), _viewport(view->viewport()), _tapped(std::move(tapped))
    {
        _viewport->installEventFilter(this);
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Compared as addresses only: events also come while the view is being destroyed.
        if (watched == _viewport && event->type() == QEvent::MouseButtonRelease) {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            const QModelIndex index = _view->indexAt(at);
            if (index.isValid())
                _tapped(index, at);
        }
        if (watched == _view && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && _view->currentIndex().isValid()) {
                // (-1, -1) marks a tap from the keyboard: the product grid then skips the
                // information button test and goes on to add the product.
                _tapped(_view->currentIndex(), QPoint(-1, -1));
                return true;
            }
        }
        return false;
    }

private:
    QListView* _view;
    QObject* _viewport;
    std::function<void(const QModelIndex&, const QPoint&)> _tapped;
};

// Calls back when a grid's viewport changes size: the browser's own resize
// comes before its layout has given the grids their new widths.
class CatalogViewportResizes : public QObject {
public:
    CatalogViewportResizes(QListView* view, std::function<void()> resized) : QObject(view), _viewport(view->viewport()), _resized(std::move(resized))
    {
        _viewport->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == _viewport && event->type() == QEvent::Resize)
            _resized();
        return false;
    }

private:
    QObject* _viewport;
    std::function<void()> _resized;
};

} // namespace

// Builds the widgets from top to bottom and ends with a _rebuild on the default inputs. The
// owner's callbacks are tested when they are used, so they may be set after construction or left
// empty.
CatalogBrowser::CatalogBrowser(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("caisse-catalog-panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("caisse-search"));
    _search->setPlaceholderText(QStringLiteral("Rechercher ou scanner un produit"));
    _search->setClearButtonEnabled(true);
    _search->addAction(materialIcon(QStringLiteral("search"), 20, TiskrelTheme::colors(this).onSurfaceVariant),
                       QLineEdit::LeadingPosition);
    _search->addAction(materialIcon(QStringLiteral("qr_code_scanner"), 20, TiskrelTheme::colors(this).onSurfaceVariant),
                       QLineEdit::TrailingPosition);
    // A new search text leaves the category shown, so clearing the field returns to the top level
    // and not to the old path. The owner is told before the rebuild.
    connect(_search, &QLineEdit::textChanged, this, [this] {
        _path.clear();
        if (onSearch)
            onSearch();
        _rebuild();
    });
    connect(_search, &QLineEdit::returnPressed, this, [this] {
        if (onScan)
            onScan(_search->text());
    });
    column->addWidget(_search);

    _switch = new QWidget(this);
    auto* switchRow = new QHBoxLayout(_switch);
    switchRow->setContentsMargins(0, 0, 0, 0);
    _all = new QPushButton(QStringLiteral("Tous les produits"), _switch);
    _all->setObjectName(QStringLiteral("caisse-catalog-all"));
    _categories = new QPushButton(QStringLiteral("Par catégorie"), _switch);
    _categories->setObjectName(QStringLiteral("caisse-catalog-categories"));
    for (QPushButton* side : {_all, _categories})
        switchRow->addWidget(side, 1);
    connect(_all, &QPushButton::clicked, this, [this] { _setByCategory(false); });
    connect(_categories, &QPushButton::clicked, this, [this] { _setByCategory(true); });
    column->addWidget(_switch);

    _headingHost = new QWidget(this);
    _headingLayout = new QVBoxLayout(_headingHost);
    _headingLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_headingHost);

    _body = new QStackedWidget(this);
    _empty = new CaisseEmptyState(QStringLiteral("inventory_2"), QStringLiteral("Aucun produit disponible"),
                                  QStringLiteral("Actualise le catalogue ou modifie ta recherche."), _body);
    _body->addWidget(_empty);
    _gridsPage = new QWidget(_body);
    auto* grids = new QVBoxLayout(_gridsPage);
    grids->setContentsMargins(0, 0, 0, 0);
    grids->setSpacing(8);
    _categoryGrid = catalogGrid(_gridsPage, "caisse-category-grid");
    // _layoutGrids gives this grid the height of its rows, so it has nothing to scroll.
    _categoryGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _categoryModel = new CatalogCategoryModel(this);
    _categoryGrid->setModel(_categoryModel);
    auto* categoryDelegate = new CategoryTileDelegate(_categoryModel, _categoryGrid);
    _categoryGrid->setItemDelegate(categoryDelegate);
    grids->addWidget(_categoryGrid);
    _grid = catalogGrid(_gridsPage, "caisse-product-grid");
    _productModel = new CatalogProductModel(this);
    // Further rows have two sources. In a category read from the owner, more exist while the rows
    // held belong to the shown path and are fewer than its size, say 40 of 120. Otherwise the
    // product list itself may go on, but not while categories are browsed.
    _productModel->hasMore = [this] {
        if (_storedCategoryShown())
            return _inputs.categoryPath == _path && _inputs.categoryProducts.size() < _inputs.categorySize;
        return _listIncomplete() && !(_byCategory && _search->text().trimmed().isEmpty());
    };
    _productModel->askMore = [this] {
        if (_storedCategoryShown()) {
            // The number of rows already held is the offset of the next read: with 40 loaded, the
            // request starts at 40.
            if (onCategoryProducts && _inputs.categoryPath == _path)
                onCategoryProducts(_path, _inputs.categoryProducts.size());
        } else if (onMoreProducts) {
            // false asks for the next part of the list; _rebuild passes true where the categories
            // need the whole list.
            onMoreProducts(false);
        }
    };
    _grid->setModel(_productModel);
    auto* pictures = new caisse::PictureLoader(this);
    // The addresses given here stay good because setInputs moves into the same _inputs object
    // instead of making another.
    _grid->setItemDelegate(new ProductTileDelegate(_productModel, &_inputs, &formatAmount, pictures, _grid));
    connect(pictures, &caisse::PictureLoader::settled, _grid->viewport(), [this] { _grid->viewport()->update(); });
    grids->addWidget(_grid, 1);
    // Holds the category tiles at the top when no product is listed under them.
    grids->addStretch(0);
    _body->addWidget(_gridsPage);
    column->addWidget(_body, 1);

    for (QListView* view : {_grid, _categoryGrid})
        new CatalogViewportResizes(view, [this] {
            if (_productModel)
                _layoutGrids();
        });
    new CatalogTapFilter(_categoryGrid, [this](const QModelIndex& index, const QPoint&) {
        const QString name = _categoryModel->nodes().value(index.row()).name;
        QStringList path = _path;
        path.append(name);
        _setPath(path);
    });
    new CatalogTapFilter(_grid, [this](const QModelIndex& index, const QPoint& at) {
        // A copy, because onOpenSheet or onAdd may bring new inputs at once, and setProducts would
        // then replace the list a reference points into.
        const Product product = _productModel->products().value(index.row());
        // The information button works even while the tiles take no taps.
        if (at.x() >= 0 && tileInfoRect(_grid->visualRect(index).adjusted(kTileGap / 2, kTileGap / 2, -kTileGap / 2, -kTileGap / 2))
                               .contains(at)) {
            if (onOpenSheet)
                onOpenSheet(product);
            return;
        }
        if (_inputs.enabled && onAdd)
            onAdd(product);
    });
    _rebuild();
}

CatalogBrowser::~CatalogBrowser() = default;

const QList<Product>& CatalogBrowser::shownProducts() const { return _productModel->products(); }

void CatalogBrowser::setInputs(CatalogBrowserInputs inputs)
{
    _inputs = std::move(inputs);
    _rebuild();
}

// Also runs when the side already active is pressed, which brings the categories back to the top
// level.
void CatalogBrowser::_setByCategory(bool byCategory)
{
    _byCategory = byCategory;
    _path.clear();
    _rebuild();
}

void CatalogBrowser::_setPath(QStringList path)
{
    _path = std::move(path);
    _rebuild();
}

void CatalogBrowser::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (_productModel)
        _layoutGrids();
}

// Sizes the tiles of both grids to the room they have, then sets the height of the category grid
// from its row count. A rebuild must therefore fill the models before it calls this.
void CatalogBrowser::_layoutGrids()
{
    if (!_grid || !_categoryGrid)
        return;
    // The width the view lays its tiles in: while its scroll bar may come, it
    // keeps that bar's room free, so a row of tiles sized to the whole
    // viewport would wrap one tile early.
    int width = _grid->width() - 2 * _grid->frameWidth();
    if (_grid->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded)
        width -= _grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, _grid->verticalScrollBar());
    width = std::max(1, width);
    auto* products = static_cast<ProductTileDelegate*>(_grid->itemDelegate());
    QSize tile;
    // Under 360 px a single column takes the full width, in a cell 198 px high instead of 208,
    // because kTileGap is not added there.
    if (width < 360) {
        tile = QSize(width, kTileHeight);
    } else {
        // The fewest columns that keep a cell at or under 218 px: a width of 800 gives 4 columns
        // (800 / 218 is 3.67) and a cell of 199 px, so four of them take 796.
        const int across = std::max(1, qCeil(double(width) / double(kTileMaxWidth + kTileGap)));
        // A pixel spare: the view wraps a row that fills its width exactly.
        tile = QSize(std::min(kTileMaxWidth + kTileGap, width / across - 1), kTileHeight + kTileGap);
    }
    if (products->tile != tile) {
        products->tile = tile;
        _grid->doItemsLayout();
    }
    const int categoryWidth = std::max(1, _categoryGrid->viewport()->width());
    // 700 px gives 3 columns and cells of 232 by 110 px, 500 px gives 2 columns and 300 px gives
    // 1.
    const int columns = categoryWidth >= 680 ? 3 : categoryWidth >= 400 ? 2 : 1;
    auto* categories = static_cast<CategoryTileDelegate*>(_categoryGrid->itemDelegate());
    const QSize categoryTile(categoryWidth / columns - 1, kCategoryHeight + kCategoryGap);
    if (categories->tile != categoryTile) {
        categories->tile = categoryTile;
        _categoryGrid->doItemsLayout();
    }
    // Rounds up: 7 categories in 3 columns make (7 + 2) / 3 = 3 rows, or 330 px. No category makes
    // 0 rows and a height of 0.
    const int rows = int((_categoryModel->rowCount() + columns - 1) / columns);
    _categoryGrid->setFixedHeight(rows * categoryTile.height());
    // The rows fit the fixed height, so an offset left from an earlier size would hide the first
    // of them.
    _categoryGrid->scrollToTop();
}

// Without a catalogSize the products given count as the whole list. With one, 200 products of 5000
// are incomplete and 5000 of 5000 are not.
bool CatalogBrowser::_listIncomplete() const
{
    return _inputs.catalogSize && _inputs.products.size() < *_inputs.catalogSize;
}

// The same conditions as storedTree in _rebuild, plus a path that is not empty. hasMore and
// askMore choose their source by it, so the two must change together.
bool CatalogBrowser::_storedCategoryShown() const
{
    return _byCategory && !_path.isEmpty() && _search->text().trimmed().isEmpty() && _listIncomplete() && _inputs.categoryTree;
}

// Derives what is shown from _inputs, the search text, _byCategory and _path. The source of the
// categories is chosen first, then the rows; after that the models, visibility, heading and sizes
// are updated, and a question to the owner is left for the end.
void CatalogBrowser::_rebuild()
{
    const bool queryEmpty = _search->text().trimmed().isEmpty();
    _switch->setVisible(queryEmpty);
    TiskrelTheme::setVariant(_all, _byCategory ? QString() : QStringLiteral("filled"));
    TiskrelTheme::setVariant(_categories, _byCategory ? QStringLiteral("filled") : QString());
    // The categories are those of the whole list: from the owner's tree, or
    // from the whole list where it has none.
    const bool storedTree = _byCategory && queryEmpty && _listIncomplete() && _inputs.categoryTree;
    // The owner is asked once this build is drawn: its answer may come at
    // once (a read already done) and build again, which this one must not undo.
    std::function<void()> ask;
    // The list is incomplete and the owner has given no tree: it is asked for one, or for the rest
    // of the products where it sets no onCategories. Until then the categories of the products at
    // hand are shown.
    if (_byCategory && queryEmpty && _listIncomplete() && !storedTree) {
        ask = [this] {
            if (onCategories)
                onCategories();
            else if (onMoreProducts)
                onMoreProducts(true);
        };
    }

    // Rebuilt for a new product list only (the same shared list keeps its
    // tree), and only when the categories are shown.
    const bool sameList = _treeSource.constData() == _inputs.products.constData() && _treeSource.size() == _inputs.products.size();
    if (storedTree) {
        // The owner's tree serves.
    } else if (!(_byCategory && queryEmpty)) {
        // An empty tree is enough when no categories are shown; it only gives the reference below
        // something to refer to. A tree built earlier is kept for later.
        if (!_tree)
            _tree = std::make_unique<caisse::CategoryTree>(QList<Product>{}, _inputs.productOrder);
    } else if (!_treeBuilt || !sameList || _treeProductOrder != _inputs.productOrder) {
        _tree = std::make_unique<caisse::CategoryTree>(_inputs.products, _inputs.productOrder);
        // This copy shares the data of the list and keeps it alive, so no other list can come to
        // lie at the same address and pass the sameList test by chance.
        _treeSource = _inputs.products;
        _treeProductOrder = _inputs.productOrder;
        _treeBuilt = true;
    }

    const caisse::CategoryTree& tree = storedTree ? *_inputs.categoryTree : *_tree;
    // With an empty tree the plain product list is shown even though "Par catégorie" is chosen.
    const bool categoryView = _byCategory && queryEmpty && !tree.isEmpty();
    QList<Product> shown;
    QList<caisse::CategoryNode> nodes;
    if (categoryView) {
        nodes = tree.childrenOf(_path);
        // The products of a category come from the tree built here or from the owner's answer, and
        // are asked for when neither serves. The answer counts only for the same path: one for A
        // that arrives when B is open is not shown, and B is asked for from row 0.
        if (!_path.isEmpty() && !storedTree)
            shown = tree.productsAt(_path);
        else if (!_path.isEmpty() && _inputs.categoryPath == _path)
            shown = _inputs.categoryProducts;
        else if (!_path.isEmpty() && onCategoryProducts)
            ask = [this, path = _path] { onCategoryProducts(path, 0); };
    } else {
        shown = _inputs.products;
        // A list read as it scrolls comes with its best sellers first already.
        if (!_byCategory && queryEmpty && _inputs.sortByBestSellers && _inputs.bestSellerRanks && !_inputs.bestSellerRanks->isEmpty()
            && !_inputs.catalogSize) {
            const QHash<QString, int>& ranks = *_inputs.bestSellerRanks;
            // Ranked products come first by rank; the others keep their order because the sort is
            // stable. With c ranked 1 and a ranked 2, the list a, b, c, d becomes c, a, b, d.
            std::stable_sort(shown.begin(), shown.end(), [&ranks](const Product& a, const Product& b) {
                const bool ra = ranks.contains(a.uuid);
                const bool rb = ranks.contains(b.uuid);
                if (ra != rb)
                    return ra;
                return ra && ranks.value(a.uuid) < ranks.value(b.uuid);
            });
        }
    }
    _categoryModel->setNodes(nodes, categoryView && _path.isEmpty() && tree.multiIntegration());
    _categoryGrid->setVisible(!nodes.isEmpty());
    _productModel->setProducts(shown, _inputs.cartQuantities, _inputs.bestSellerRanks);
    // Hidden for a level that has only subcategories, and while a category's products are awaited;
    // the plain list keeps its grid even when empty.
    _grid->setVisible(!shown.isEmpty() || !categoryView);
    _body->setCurrentWidget(_inputs.products.isEmpty() ? _empty : _gridsPage);
    _rebuildHeading();
    _layoutGrids();
    if (ask)
        ask();
}

void CatalogBrowser::_rebuildHeading()
{
    while (QLayoutItem* item = _headingLayout->takeAt(0)) {
        // deleteLater, not delete: a press on a breadcrumb button comes here through _setPath
        // while that button is still sending its clicked signal.
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const bool queryEmpty = _search->text().trimmed().isEmpty();
    if (!(_byCategory && queryEmpty && !_path.isEmpty())) {
        // The heading counts the whole catalog where its size is known: 200 products loaded of
        // 5000 show 5000.
        auto* heading = new CaisseSectionHeading(
            QStringLiteral("grid_view"), QStringLiteral("Catalogue"),
            QString::number(_inputs.catalogSize.value_or(_inputs.products.size()))
                + QStringLiteral(" produits · Touchez un produit pour l’ajouter"),
            {},
            _headingHost);
        _headingLayout->addWidget(heading);
        heading->show();
        return;
    }
    auto* crumbs = new QWidget(_headingHost);
    crumbs->setObjectName(QStringLiteral("caisse-breadcrumb"));
    auto* row = new QHBoxLayout(crumbs);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* up = new QToolButton(crumbs);
    up->setObjectName(QStringLiteral("caisse-breadcrumb-up"));
    up->setToolTip(QStringLiteral("Niveau précédent"));
    TiskrelTheme::setVariant(up, QStringLiteral("icon"));
    tiskrelSetButtonIcon(up, QStringLiteral("arrow_back"), 22, [](const TiskrelColors& c) { return c.onSurface; });
    connect(up, &QToolButton::clicked, this, [this] {
        QStringList path = _path;
        // removeLast needs an element; the breadcrumb is built only for a path that is not empty.
        path.removeLast();
        _setPath(path);
    });
    row->addWidget(up);
    auto* top = new QPushButton(QStringLiteral("Catégories"), crumbs);
    top->setObjectName(QStringLiteral("caisse-breadcrumb-top"));
    TiskrelTheme::setVariant(top, QStringLiteral("text"));
    connect(top, &QPushButton::clicked, this, [this] { _setPath({}); });
    row->addWidget(top);
    for (int i = 0; i < _path.size(); ++i) {
        auto* chevron = new TiskrelIconLabel(QStringLiteral("chevron_right"), 18, {}, crumbs);
        row->addWidget(chevron);
        // The open level is a plain label; each level above it is a button that leads back there.
        if (i == _path.size() - 1) {
            auto* last = new QLabel(_path[i], crumbs);
            last->setTextFormat(Qt::PlainText);
            QFont font = last->font();
            font.setWeight(QFont::Bold);
            last->setFont(font);
            row->addWidget(last);
        } else {
            auto* segment = new QPushButton(_path[i], crumbs);
            TiskrelTheme::setVariant(segment, QStringLiteral("text"));
            // For the path A, B, C the button of B (i = 1) keeps the first 2 names and leads back
            // to A, B.
            const QStringList cut = _path.mid(0, i + 1);
            connect(segment, &QPushButton::clicked, this, [this, cut] { _setPath(cut); });
            row->addWidget(segment);
        }
    }
    row->addStretch();
    _headingLayout->addWidget(crumbs);
    crumbs->show();
}
