#pragma once

#include "products/models/product_models.h"

#include <QAbstractButton>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class TiskrelColumnsLayout;

// How the catalogue writes a product's price: the sale price in force with
// its unit (" / kg"), with or without VAT for a horeca company, as stored
// for any other; "—" without a sale price.
QString productListPrice(const ProductItem& product, bool horeca, bool withoutVat);
// The amount part alone: the VAT added (rounded half away from zero to the
// cent) for a horeca company showing prices with VAT.
QString productListAmount(const ProductItem& product, const ProductPrice& price, bool horeca, bool withoutVat);
// " / " and the unit's symbol, else its name; nothing for no unit or "—".
QString productListUnitSuffix(const ProductItem& product);
// Internal reference, else SKU, else EAN, else supplier reference, else "—".
QString productListReference(const ProductItem& product);
// The brand and the category paths joined by ", ", the two joined by " · ".
QString productListDetails(const ProductItem& product);

// What the catalogue's list part draws, handed over whole at every redraw.
struct ProductListInputs {
    QList<ProductItem> items;
    bool loading = true;
    bool loadingMore = false;
    bool hasMore = false;
    std::optional<QString> error;
    bool gallery = false;
    bool horeca = false;
    bool withoutVat = false;
    bool readOnly = false;
    // A filter in force (active only, a weekday, a search text not blank).
    bool filtered = false;
};

// What the list part asks of its page.
struct ProductListActions {
    std::function<void(const ProductItem&)> open;
    std::function<void(const ProductItem&)> edit;
    std::function<void(const ProductItem&)> archive;
    std::function<void()> create;
    std::function<void()> showWholeCatalog;
    std::function<void()> retry;
    std::function<void()> loadMore;
    // The desktop form of pulling the list down: a reload that keeps the list shown.
    std::function<void()> refresh;
};

// One product of the rows: photo, name, reference, brand and categories,
// price (at the right, or under the texts when the row is narrow), the
// weekdays for a horeca company, the status, the actions menu and a chevron.
class ProductListRow : public QAbstractButton {
    Q_OBJECT
public:
    ProductListRow(const ProductItem& product, const ProductListInputs& inputs, const ProductListActions& actions,
                   QWidget* parent = nullptr);

    bool priceUnder() const { return _priceUnder; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kPriceUnderBelow = 560;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void _placePrice(int width);

    QLabel* _priceRight;
    QLabel* _priceBelow;
    bool _priceUnder = false;
};

// One product of the gallery: a card of fixed height with the photo, the
// name, the reference and the price; no menu, status or weekdays.
class ProductGalleryCard : public QAbstractButton {
    Q_OBJECT
public:
    ProductGalleryCard(const ProductItem& product, const ProductListInputs& inputs, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {240, kHeight}; }
    QSize minimumSizeHint() const override { return {120, kHeight}; }

    static constexpr int kHeight = 280;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The list part of the catalogue: a rounded panel with, by precedence, the
// progress indicator, the error, the empty state, or the rows or gallery.
// It owns only its scroll position, shared by the rows and the gallery, and
// asks for the next page when the end comes within 500 pixels.
class ProductList : public QFrame {
    Q_OBJECT
public:
    explicit ProductList(ProductListActions actions, QWidget* parent = nullptr);

    void setInputs(ProductListInputs inputs);
    const ProductListInputs& inputs() const { return _inputs; }

    QScrollArea* scrollArea() const { return _scroll; }
    // The row or card widgets shown, in order.
    QList<QWidget*> shownItems() const;
    // Columns of the gallery at a panel width: 4 from 1100, 3 from 750, 2 from 480, else 1.
    static int galleryColumns(int panelWidth);

    static constexpr int kLoadMoreWithin = 500;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _redraw();
    void _rebuildItems(bool keepScroll);
    void _appendItems(int from);
    QWidget* _itemWidget(const ProductItem& product, QWidget* parent);
    void _onScrolled(int value);
    QWidget* _emptyState();
    QWidget* _errorState();

    ProductListActions _actions;
    ProductListInputs _inputs;

    QStackedLayout* _stack;
    QWidget* _progressPage;
    QWidget* _messagePage;
    QVBoxLayout* _messageLayout;
    QPointer<QWidget> _message;
    QScrollArea* _scroll;
    QWidget* _content = nullptr;
    QVBoxLayout* _rowsLayout = nullptr;
    TiskrelColumnsLayout* _gridLayout = nullptr;
    QList<QWidget*> _shown;
    QList<qint64> _shownIds;
    // What the shown widgets were drawn with: another look rebuilds them.
    QString _shownLook;
};
