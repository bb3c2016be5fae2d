/*
 * Shows products as rows or gallery cards, with separate pages for loading and for an error or
 * empty result. setInputs replaces the whole state and _redraw picks the page; items that merely
 * extend those on screen are appended, while other changes rebuild the content. _content,
 * _shownIds and _shownLook describe what is on screen and must stay in step for that choice to
 * hold. User actions leave through the callbacks in ProductListActions, which may be unset and are
 * tested before the call. The text helpers at the top serve rows and cards alike, so both show the
 * same price and reference.
 */
#include "products/product_list.h"

#include "core/ui/elided_label.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/theme.h"
#include "core/utils/money.h"
#include "core/widgets/error_view.h"
#include "core/widgets/workspace.h"
#include "products/services/product_format.h"
#include "products/product_photo.h"
#include "products/product_weekdays.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Texts of a product.

QString productListUnitSuffix(const ProductItem& product)
{
    if (!product.unit)
        return {};
    // The symbol comes first and the name is the fallback. Trimming happens before the test, so a
    // symbol made of spaces also falls back to the name.
    QString label = product.unit->symbol ? product.unit->symbol->trimmed() : QString();
    if (label.isEmpty())
        label = product.unit->name.trimmed();
    // A dash counts as no unit, like an empty label, so that a price does not end in " / —". A
    // unit with the symbol "kg" gives " / kg".
    if (label.isEmpty() || label == u"—")
        return {};
    return QStringLiteral(" / ") + label;
}

QString productListAmount(const ProductItem& product, const ProductPrice& price, bool horeca, bool withoutVat)
{
    // A missing amount counts as 0 here, so a caller that wants to tell "no price" from "free" has
    // to test first, as productListPrice does.
    const double amount = price.amount.value_or(0);
    const QString currency = price.currency.isEmpty() ? QStringLiteral("EUR") : price.currency;
    // Outside horeca the stored amount is shown as it is; the VAT rate is applied solely in horeca
    // mode with VAT included.
    if (!horeca)
        return productMoney(Json(amount), currency);
    if (withoutVat)
        return productMoney(Json(amount), currency) + QStringLiteral(" HT");
    const double rate = product.vatRate ? product.vatRate->rate.value_or(0) : 0;
    // The exact price with VAT, rounded once: 3,50 at 21 % is 4,235, shown 4,24.
    const exact::Decimal none;
    // Decimal arithmetic avoids the binary error of doubles, which could tip a half cent the wrong
    // way. A number that cannot be converted falls back to the default Decimal.
    const exact::Decimal excl = exact::Decimal::ofDouble(amount).value_or(none);
    const exact::Decimal percent = exact::Decimal::ofDouble(rate).value_or(none);
    // Euros times (100 + rate) is already an amount in cents, so no division is needed: 1.99 at 6
    // % gives 1.99 × 106 = 210.94, rounded to 211 cents, shown as 2.11.
    const qint64 cents = (excl * (exact::Decimal::of(100) + percent)).rounded(0).value_or(0);
    return productMoney(Json(exact::euros(cents)), currency);
}

QString productListPrice(const ProductItem& product, bool horeca, bool withoutVat)
{
    const std::optional<ProductPrice> price = product.salePrice();
    // Without a price or an amount the dash stands alone, with no unit suffix. An amount of 0 is a
    // real price and goes on to be formatted.
    if (!price || !price->amount)
        return QStringLiteral("—");
    return productListAmount(product, *price, horeca, withoutVat) + productListUnitSuffix(product);
}

QString productListReference(const ProductItem& product)
{
    // The order of this list is the order of preference: the first reference that is set and not
    // empty wins.
    for (const auto& reference : {product.internalReference, product.sku, product.ean, product.supplierReference})
        if (reference && !reference->isEmpty())
            return *reference;
    return QStringLiteral("—");
}

QString productListDetails(const ProductItem& product)
{
    const QStringList categories = productCategoryPaths(
        product.records("categories"), product.category ? std::optional<QString>(product.category->name) : std::nullopt);
    QStringList parts;
    if (product.brand && !product.brand->name.trimmed().isEmpty())
        parts << product.brand->name.trimmed();
    if (!categories.isEmpty())
        parts << categories.join(QStringLiteral(", "));
    // Joining a list leaves no stray separator when the brand or the categories are missing. With
    // neither, the result is empty and the row leaves out the details line.
    return parts.join(QStringLiteral(" · "));
}

namespace {

// A cut label as tall as the lines its text takes at its width, up to its
// maximum: measured again whenever its width changes.
class ProductListLines : public TiskrelElidedLabel {
public:
    using TiskrelElidedLabel::TiskrelElidedLabel;

    QSize sizeHint() const override
    {
        QSize hint = TiskrelElidedLabel::sizeHint();
        // Labels limited to one line keep the height of the base class; the others are measured
        // against the current width.
        if (maximumLines() > 1)
            hint.setHeight(_heightAt(width()));
        return hint;
    }
    QSize minimumSizeHint() const override
    {
        QSize hint = TiskrelElidedLabel::minimumSizeHint();
        // The minimum height equals the hinted one, so a tight layout cannot squeeze a wrapped
        // line out of view.
        hint.setHeight(sizeHint().height());
        return hint;
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        TiskrelElidedLabel::resizeEvent(event);
        // A new width can change the number of wrapped lines. updateGeometry makes the parent
        // layout ask for the size hint again, and the comparison with height() ends the requests
        // once the label has the height it needs.
        if (maximumLines() > 1 && _heightAt(width()) != height())
            updateGeometry();
    }

private:
    int _heightAt(int width) const
    {
        const QFontMetrics metrics(font());
        const QMargins m = contentsMargins();
        // Until the label has a width there is nothing to wrap against, so the full number of
        // lines is reserved.
        int lines = maximumLines();
        if (width > 0) {
            // The very tall rectangle leaves the width as the sole limit on wrapping, and the
            // lower bound of 1 keeps that width positive when the margins take up the whole label.
            const QRect used =
                metrics.boundingRect(QRect(0, 0, std::max(1, width - m.left() - m.right()), 1 << 20), Qt::TextWordWrap, text());
            // Turns the measured height back into a line count. With a line spacing of 20 and a
            // maximum of 2, a height of 57 gives 2.85, rounded to 3 and cut to 2; an empty text
            // still counts as one line.
            lines = std::clamp(qRound(double(used.height()) / metrics.lineSpacing()), 1, maximumLines());
        }
        return lines * metrics.lineSpacing() + m.top() + m.bottom();
    }
};

TiskrelElidedLabel* productListText(const QString& text, const char* key, TiskrelTextStyle style, int weight, int lines)
{
    auto* label = new ProductListLines(text);
    label->setObjectName(QString::fromLatin1(key));
    // A negative weight means the style's own weight.
    label->setFont(weight < 0 ? TiskrelTheme::font(style) : TiskrelTheme::font(style, weight));
    label->setMaximumLines(lines);
    // Ignoring the width hint lets a long name be cut to the space it gets instead of widening the
    // row. The height is fixed to the hint worked out in ProductListLines.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Mouse events pass through to the row or card underneath, so a click on the text counts as a
    // click on the item. The other decorative children do the same.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QLabel* productListPriceLabel(const QString& text, const char* key)
{
    auto* label = new QLabel(text);
    label->setObjectName(QString::fromLatin1(key));
    label->setTextFormat(Qt::PlainText);
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::Bold));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QString productListStatus(const ProductItem& product)
{
    // Archived is tested first, so a product that is both archived and inactive reads "Archivé".
    // An active product gives an empty text, and with it no badge.
    if (product.archived)
        return QStringLiteral("Archivé");
    if (!product.active)
        return QStringLiteral("Inactif");
    return {};
}

QString productListLook(const ProductListInputs& inputs)
{
    // A key made of the flags that item widgets read when they are built; gallery alone gives
    // "1000". _redraw rebuilds when it changes, because existing widgets keep the old values. A
    // new flag that alters the look of an item belongs here too.
    return QStringLiteral("%1%2%3%4").arg(inputs.gallery).arg(inputs.horeca).arg(inputs.withoutVat).arg(inputs.readOnly);
}

} // namespace

// Row.

ProductListRow::ProductListRow(const ProductItem& product, const ProductListInputs& inputs, const ProductListActions& actions,
                               QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("product-row-") + QString::number(product.id));
    // This text is not painted by the button itself, since paintEvent draws just the hover
    // background; the child labels show the name.
    setText(product.name);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 10, 12);
    row->setSpacing(14);
    const std::optional<products::ProductImage> image = product.primaryImage();
    auto* photo = new ProductPhoto(image ? image->displayUrl() : std::nullopt, 64);
    photo->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(photo, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(productListText(product.name, "product-name", TiskrelTextStyle::titleSmall, QFont::Bold, 2));
    TiskrelElidedLabel* reference =
        productListText(productListReference(product), "product-reference", TiskrelTextStyle::bodySmall, -1, 1);
    TiskrelTheme::setTextRole(reference, QStringLiteral("secondary"));
    texts->addWidget(reference);
    const QString details = productListDetails(product);
    if (!details.isEmpty()) {
        TiskrelElidedLabel* line = productListText(details, "product-details", TiskrelTextStyle::bodySmall, -1, 2);
        TiskrelTheme::setTextRole(line, QStringLiteral("secondary"));
        texts->addWidget(line);
    }
    const QString price = productListPrice(product, inputs.horeca, inputs.withoutVat);
    // The price is built twice with the same text, here under the other texts and later at the
    // right edge. _placePrice shows one of the two according to the width.
    _priceBelow = productListPriceLabel(price, "product-price-below");
    texts->addWidget(_priceBelow);
    if (inputs.horeca) {
        auto* days = new ProductWeekdays(product);
        days->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(days, 0, Qt::AlignLeft);
    }
    row->addLayout(texts, 1);

    _priceRight = productListPriceLabel(price, "product-price");
    _priceRight->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(_priceRight, 0, Qt::AlignVCenter);

    if (const QString status = productListStatus(product); !status.isEmpty()) {
        auto* badge = new QLabel(status);
        badge->setObjectName(QStringLiteral("product-status"));
        badge->setTextFormat(Qt::PlainText);
        badge->setFont(TiskrelTheme::font(TiskrelTextStyle::labelSmall));
        // The archived flag is captured by value because this callback can run again after the
        // constructor's product reference is gone.
        TiskrelTheme::keepFresh(badge, [badge, archived = product.archived] {
            const TiskrelColors& colors = TiskrelTheme::colors(badge);
            badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 3px 8px;")
                                     .arg((archived ? colors.errorContainer : colors.surfaceContainerHigh).name(),
                                          (archived ? colors.onErrorContainer : colors.onSurfaceVariant).name()));
        });
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(badge, 0, Qt::AlignVCenter);
    }

    // A read-only row has no menu button at all, but clicking the row still opens the product.
    if (!inputs.readOnly) {
        // Unlike the other children, this button keeps its mouse events, so opening the menu does
        // not also click the row.
        auto* menuButton = new QToolButton;
        menuButton->setObjectName(QStringLiteral("product-actions"));
        menuButton->setToolTip(QStringLiteral("Actions"));
        menuButton->setAccessibleName(QStringLiteral("Actions"));
        menuButton->setPopupMode(QToolButton::InstantPopup);
        menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
        TiskrelTheme::setVariant(menuButton, QStringLiteral("icon"));
        TiskrelTheme::keepFresh(menuButton, [menuButton] {
            menuButton->setIcon(materialIcon(QStringLiteral("more_vert"), 20, TiskrelTheme::colors(menuButton).onSurfaceVariant));
        });
        // The button is the parent because QToolButton::setMenu does not take ownership; the menu
        // is deleted along with it.
        auto* menu = new QMenu(menuButton);
        QAction* edit = menu->addAction(QStringLiteral("Modifier"));
        edit->setObjectName(QStringLiteral("product-edit"));
        QAction* archive = menu->addAction(QStringLiteral("Archiver"));
        archive->setObjectName(QStringLiteral("product-archive"));
        // The callback and the product are copied into the connection. The reference passed in
        // points into the list's inputs, which the next setInputs replaces while the row may stay
        // on screen.
        connect(edit, &QAction::triggered, this, [toForm = actions.edit, product] {
            if (toForm)
                toForm(product);
        });
        connect(archive, &QAction::triggered, this, [ask = actions.archive, product] {
            if (ask)
                ask(product);
        });
        menuButton->setMenu(menu);
        row->addWidget(menuButton, 0, Qt::AlignVCenter);
    }

    auto* chevron = new TiskrelIconLabel(QStringLiteral("chevron_right"), 22, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chevron, 0, Qt::AlignVCenter);

    connect(this, &QAbstractButton::clicked, this, [toDetail = actions.open, product] {
        if (toDetail)
            toDetail(product);
    });
    // Has to come after both price labels and the layout exist, as it uses all three. It settles
    // which label is visible before the first resize.
    _placePrice(width());
}

// A layout leaves hidden widgets out, so both sizes depend on which price label is visible at the
// time.
QSize ProductListRow::sizeHint() const { return layout()->sizeHint(); }
QSize ProductListRow::minimumSizeHint() const { return layout()->minimumSize(); }

void ProductListRow::_placePrice(int width)
{
    const QMargins margins = layout()->contentsMargins();
    // The limit applies to the width inside the margins: with 14 on the left and 10 on the right,
    // a row of 500 is compared as 476.
    const bool under = width - margins.left() - margins.right() < kPriceUnderBelow;
    _priceUnder = under;
    _priceBelow->setVisible(under);
    _priceRight->setVisible(!under);
}

void ProductListRow::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    const bool wasUnder = _priceUnder;
    _placePrice(width());
    // Moving the price changes the height the row needs, so the parent layout is told. Resizes
    // that leave the price in place skip this.
    if (wasUnder != _priceUnder)
        updateGeometry();
}

void ProductListRow::paintEvent(QPaintEvent*)
{
    // Draws just the hover background; the child widgets paint themselves on top of it.
    if (!underMouse())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(TiskrelTheme::colors(this).surfaceContainer);
    painter.drawRect(rect());
}

// paintEvent depends on underMouse(), so entering and leaving must both ask for a repaint or the
// hover background would not follow the pointer.
void ProductListRow::enterEvent(QEnterEvent*) { update(); }
void ProductListRow::leaveEvent(QEvent*) { update(); }

// Gallery card.

ProductGalleryCard::ProductGalleryCard(const ProductItem& product, const ProductListInputs& inputs, QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("product-card-") + QString::number(product.id));
    setText(product.name);
    setCursor(Qt::PointingHandCursor);
    // One fixed height for the cards keeps the lines of the gallery even, whatever the length of
    // the names.
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // This stretch and the one after the photo share the spare height equally, which centres the
    // photo and keeps the texts at the bottom of the card.
    layout->addStretch(1);
    const std::optional<products::ProductImage> image = product.primaryImage();
    auto* photo = new ProductPhoto(image ? image->displayUrl() : std::nullopt, 130);
    photo->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(photo, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    layout->addWidget(productListText(product.name, "product-name", TiskrelTextStyle::titleSmall, QFont::Bold, 2));
    TiskrelElidedLabel* reference =
        productListText(productListReference(product), "product-reference", TiskrelTextStyle::bodySmall, -1, 1);
    TiskrelTheme::setTextRole(reference, QStringLiteral("secondary"));
    layout->addWidget(reference);
    layout->addWidget(productListPriceLabel(productListPrice(product, inputs.horeca, inputs.withoutVat), "product-price"));
    // The column and the card around it cover the whole button, so both have to let the mouse
    // through for clicks to register. The click itself is connected in ProductList::_itemWidget.
    column->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* card = new TiskrelFormCard(column, 14);
    card->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
}

void ProductGalleryCard::paintEvent(QPaintEvent*)
{
    if (!underMouse())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(TiskrelTheme::colors(this).primary, 2));
    painter.setBrush(Qt::NoBrush);
    // A pen 2 wide is centred on its path, so moving the path in by 1 keeps the full outline
    // inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 16, 16);
}

// List part.

int ProductList::galleryColumns(int panelWidth)
{
    // Tested from wide to narrow, with each limit belonging to the larger count: 749 gives 2
    // columns and 750 gives 3.
    if (panelWidth >= 1100)
        return 4;
    if (panelWidth >= 750)
        return 3;
    if (panelWidth >= 480)
        return 2;
    return 1;
}

ProductList::ProductList(ProductListActions actions, QWidget* parent) : QFrame(parent), _actions(std::move(actions))
{
    setObjectName(QStringLiteral("products-list"));
    _stack = new QStackedLayout(this);
    // One pixel is left free around the pages so that they do not cover the outline drawn in
    // paintEvent.
    _stack->setContentsMargins(1, 1, 1, 1);

    _progressPage = new QWidget;
    auto* progressLayout = new QVBoxLayout(_progressPage);
    progressLayout->addStretch(1);
    auto* progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("products-progress"));
    // An empty range turns the bar into a busy indicator, as the progress is not known.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(160, 4);
    progressLayout->addWidget(progress, 0, Qt::AlignHCenter);
    progressLayout->addStretch(1);
    _stack->addWidget(_progressPage);

    _messagePage = new QWidget;
    _messageLayout = new QVBoxLayout(_messagePage);
    _messageLayout->setContentsMargins(24, 24, 24, 24);
    _stack->addWidget(_messagePage);

    _scroll = new QScrollArea;
    _scroll->setObjectName(QStringLiteral("products-scroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Leaves the viewport unfilled so that the rounded background painted by the list shows
    // through.
    _scroll->viewport()->setAutoFillBackground(false);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ProductList::_onScrolled);
    _stack->addWidget(_scroll);

    // The desktop form of pulling the list down: the list stays shown meanwhile.
    auto* refresh = new QAction(QStringLiteral("Actualiser"), _scroll);
    refresh->setObjectName(QStringLiteral("products-pull-refresh"));
    refresh->setShortcut(QKeySequence::Refresh);
    // The shortcut answers while the focus is in the scroll area or one of its children, so it
    // does not act from elsewhere in the window.
    refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QAction::triggered, this, [this] {
        if (_actions.refresh)
            _actions.refresh();
    });
    _scroll->addAction(refresh);
    // Offers the same refresh action in the context menu of the scroll area.
    _scroll->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Picks a page from the default inputs, so the widget is in a valid state before the first
    // setInputs.
    _redraw();
}

void ProductList::setInputs(ProductListInputs inputs)
{
    _inputs = std::move(inputs);
    _redraw();
}

QList<QWidget*> ProductList::shownItems() const { return _shown; }

void ProductList::_redraw()
{
    // Loading takes priority over an error and over items. The rows already built stay alive
    // behind this page, so they can be shown again or extended when loading ends.
    if (_inputs.loading) {
        _stack->setCurrentWidget(_progressPage);
        return;
    }
    // An error hides the items even when there are some.
    if (_inputs.error || _inputs.items.isEmpty()) {
        if (_message)
            delete _message.data();
        // The message is made anew each time because its text and button depend on the inputs; the
        // former one is deleted first so that the page holds a single message.
        _message = _inputs.error ? _errorState() : _emptyState();
        _messageLayout->addWidget(_message);
        _message->show();
        _stack->setCurrentWidget(_messagePage);
        return;
    }

    // Only new products at the end of the same look: the rows shown stay, and so does the scroll position.
    const QString look = productListLook(_inputs);
    // Appending requires the ids on screen to be the start of the new list, in the same order.
    // With 4, 7, 9 shown, the list 4, 7, 9, 12 adds one item, while 7, 4, 9, 12 or the shorter 4,
    // 7 leads to a rebuild.
    bool appended = _content && look == _shownLook && _inputs.items.size() >= _shownIds.size();
    for (qsizetype i = 0; appended && i < _shownIds.size(); ++i)
        appended = _inputs.items[i].id == _shownIds[i];
    if (appended)
        _appendItems(int(_shownIds.size()));
    else
        _rebuildItems(_content != nullptr);
    _shownLook = look;
    _stack->setCurrentWidget(_scroll);
}

void ProductList::_rebuildItems(bool keepScroll)
{
    // Read before the content is replaced, because the scroll bar then belongs to the new widget's
    // size.
    const int offset = keepScroll ? _scroll->verticalScrollBar()->value() : 0;
    // The old items and layouts are destroyed along with the old content, so the pointers to them
    // are dropped before setWidget.
    _shown.clear();
    _shownIds.clear();
    _rowsLayout = nullptr;
    _gridLayout = nullptr;
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("products-content"));
    _content->setAutoFillBackground(false);
    if (_inputs.gallery) {
        // The 24 makes up for the left and right margins of 12, as galleryColumns expects a panel
        // width: 726 is looked up as 750 and gives 3 columns.
        _gridLayout = new TiskrelColumnsLayout([](int width, int) { return galleryColumns(width + 24); }, 12, 12, _content);
        _gridLayout->setContentsMargins(12, 12, 12, 12);
    } else {
        _rowsLayout = new QVBoxLayout(_content);
        _rowsLayout->setContentsMargins(0, 0, 0, 0);
        _rowsLayout->setSpacing(0);
        // Keeps a short list at the top. It must remain the last entry of the layout, as
        // _appendItems inserts just before it.
        _rowsLayout->addStretch(1);
    }
    _scroll->setWidget(_content); // the former content goes
    _appendItems(0);
    if (offset > 0) {
        QPointer<QScrollArea> scroll(_scroll);
        // Waits for the next turn of the event loop, since the scroll range is not up to date
        // until the new content is laid out. If the new list is shorter, the scroll bar limits the
        // offset to its maximum.
        QTimer::singleShot(0, _scroll, [scroll, offset] {
            if (scroll)
                scroll->verticalScrollBar()->setValue(offset);
        });
    }
}

void ProductList::_appendItems(int from)
{
    // The start index is the number of items already on screen: 0 after a rebuild, the size of
    // _shownIds when extending.
    for (qsizetype i = from; i < _inputs.items.size(); ++i) {
        const ProductItem& product = _inputs.items[i];
        QWidget* item = _itemWidget(product, _content);
        if (_gridLayout) {
            _gridLayout->addWidget(item);
        } else {
            // A thin divider between rows, before the closing stretch.
            if (!_shown.isEmpty()) {
                // Testing _shown rather than the loop index also puts a divider between the last
                // old row and the first appended one.
                auto* divider = new QFrame(_content);
                divider->setFixedHeight(1);
                TiskrelTheme::keepFresh(divider, [divider] {
                    divider->setStyleSheet(
                        QStringLiteral("background: %1;").arg(TiskrelTheme::colors(divider).outlineVariant.name()));
                });
                _rowsLayout->insertWidget(_rowsLayout->count() - 1, divider);
            }
            // The last index is the stretch. With one row and the stretch, the count is 2: the
            // divider goes in at 1, the count becomes 3 and the new row goes in at 2, which leaves
            // the stretch at the end.
            _rowsLayout->insertWidget(_rowsLayout->count() - 1, item);
        }
        // A widget created under a parent that is already visible starts out hidden, which is the
        // case when appending.
        item->show();
        _shown.append(item);
        // Grows together with _shown, one id per widget in the same order; the next _redraw
        // compares against it.
        _shownIds.append(product.id);
    }
}

QWidget* ProductList::_itemWidget(const ProductItem& product, QWidget* parent)
{
    if (_inputs.gallery) {
        auto* card = new ProductGalleryCard(product, _inputs, parent);
        // A card gets no callbacks of its own, so its click is connected here; a row receives
        // _actions and connects itself.
        connect(card, &QAbstractButton::clicked, this, [toDetail = _actions.open, product] {
            if (toDetail)
                toDetail(product);
        });
        return card;
    }
    return new ProductListRow(product, _inputs, _actions, parent);
}

void ProductList::_onScrolled(int value)
{
    const QScrollBar* bar = _scroll->verticalScrollBar();
    // Content that does not scroll asks for nothing.
    if (bar->maximum() <= 0)
        return;
    // Asks for the next page shortly before the end: at 1900 of 2000 there are 100 left to compare
    // with the limit. Scrolling fires this many times, so whoever handles loadMore has to pass
    // loadingMore back through setInputs to hold off repeated requests.
    if (bar->maximum() - value <= kLoadMoreWithin && _inputs.hasMore && !_inputs.loadingMore && _actions.loadMore)
        _actions.loadMore();
}

QWidget* ProductList::_errorState()
{
    // Retrying just calls out; the error stays on screen until new inputs arrive.
    auto* error = new ErrorView(_inputs.error.value_or(QString()), [this] {
        if (_actions.retry)
            _actions.retry();
    });
    error->setObjectName(QStringLiteral("products-error"));
    error->messageLabel()->setObjectName(QStringLiteral("products-error-text"));
    error->retryButton()->setObjectName(QStringLiteral("products-retry"));
    return error;
}

QWidget* ProductList::_emptyState()
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("products-empty"));
    auto* column = new QVBoxLayout(box);
    column->setSpacing(10);
    column->addStretch(1);
    column->addWidget(new TiskrelIconLabel(QStringLiteral("inventory_2"), 52, [](const TiskrelColors& c) { return c.primary; }), 0,
                      Qt::AlignHCenter);
    // Decides both the wording and the button. A filtered list offers the whole catalogue, even
    // when read-only; an unfiltered one offers to add a product, unless it is read-only, in which
    // case there is no button.
    const bool filtered = _inputs.filtered;
    auto* title = new QLabel(filtered ? QStringLiteral("Aucun produit pour cette recherche.")
                                      : QStringLiteral("Aucun produit dans le catalogue."));
    title->setObjectName(QStringLiteral("products-empty-title"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, QFont::Bold));
    column->addWidget(title);
    auto* text = new QLabel(
        filtered ? QStringLiteral("Élargissez la recherche ou affichez tout le catalogue, produits inactifs compris.")
                 : QStringLiteral("Créez un premier produit pour le retrouver ici, dans la caisse et dans la prise de commande."));
    text->setObjectName(QStringLiteral("products-empty-text"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    TiskrelTheme::setTextRole(text, QStringLiteral("secondary"));
    column->addWidget(text);
    QPushButton* button = nullptr;
    if (filtered) {
        button = new QPushButton(QStringLiteral("Tout le catalogue"));
        button->setObjectName(QStringLiteral("products-whole-catalog"));
        connect(button, &QPushButton::clicked, this, [this] {
            if (_actions.showWholeCatalog)
                _actions.showWholeCatalog();
        });
    } else if (!_inputs.readOnly) {
        button = new QPushButton(QStringLiteral("Ajouter un produit"));
        button->setObjectName(QStringLiteral("products-empty-add"));
        TiskrelTheme::setVariant(button, QStringLiteral("filled"));
        tiskrelSetButtonIcon(button, QStringLiteral("add"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
        connect(button, &QPushButton::clicked, this, [this] {
            if (_actions.create)
                _actions.create();
        });
    }
    if (button)
        column->addWidget(button, 0, Qt::AlignHCenter);
    // Twice the stretch used above the icon, so the block sits a little above the middle: of 300
    // spare pixels, 100 go above and 200 below.
    column->addStretch(2);
    return box;
}

void ProductList::paintEvent(QPaintEvent*)
{
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors.cardOutline(), 1));
    painter.setBrush(colors.surfaceContainerLowest);
    // The half-pixel inset centres the pen of width 1 on whole pixels, which keeps the straight
    // edges sharp and inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}
