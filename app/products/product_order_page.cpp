/*
 * Lets the user drag categories, and the products of the selected category, into order and saves
 * the complete order at once. _load puts a working copy of the answer in _categories, and _redraw
 * rebuilds both ProductOrderList widgets from it. A finished drag comes back through onMoved to
 * reorder, which changes the copy, marks it changed and redraws. _save numbers the copy with
 * orderRows and sends it. The lists keep no order of their own beyond a drag, so a change has to
 * reach _categories before the next _redraw or it is lost.
 */
#include "products/product_order_page.h"

#include "core/utils/checked_number.h"
#include "core/ui/elided_label.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/error_view.h"
#include "core/widgets/notices.h"
#include "core/widgets/product_segments.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// "Enregistrer l’ordre": one save at a time, the moves held meanwhile.
constexpr char kProductOrderSave[] = "product-order-save";

// A small turning ring, in place of the save button while the order is sent.
class ProductOrderSpinner : public QWidget {
public:
    explicit ProductOrderSpinner(QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("product-order-saving"));
        setFixedSize(18, 18);
        _timer.setInterval(80);
        connect(&_timer, &QTimer::timeout, this, [this] {
            // Twelve steps of 30 degrees make a full turn, so at 80 ms a step the ring goes round
            // in just under a second (960 ms).
            _step = (_step + 1) % 12;
            update();
        });
    }

protected:
    // The timer runs between show and hide, so a hidden spinner causes no repaints; _redraw starts
    // and stops it just by changing its visibility.
    void showEvent(QShowEvent*) override { _timer.start(); }
    void hideEvent(QHideEvent*) override { _timer.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(TiskrelTheme::colors(this).primary, 2.2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, and a negative start goes clockwise. At
        // step 3 the arc starts at -90 degrees (-1440) and spans 270 (4320), leaving a quarter of
        // the ring open.
        painter.drawArc(QRectF(2, 2, 14, 14), -_step * 30 * 16, 270 * 16);
    }

private:
    QTimer _timer;
    int _step = 0;
};

// One row: title, optional second line, and the drag handle at the end.
class ProductOrderRow : public QAbstractButton {
public:
    ProductOrderRow(const ProductOrderList::Row& row, QWidget* parent) : QAbstractButton(parent), _highlighted(row.highlighted)
    {
        setObjectName(row.key);
        // paintEvent doesn't draw this text, since the labels show the title; it gives the button
        // its accessible name.
        setText(row.title);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(14, 10, 8, 10);
        line->setSpacing(10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new TiskrelElidedLabel(row.title);
        title->setObjectName(QStringLiteral("product-order-title"));
        title->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, row.highlighted ? QFont::Bold : QFont::Medium));
        // The labels let the mouse through so that a click on the text reaches the button beneath.
        // The handle is left without this attribute because it must receive the events that start
        // a drag.
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(title);
        if (row.subtitle) {
            auto* second = new TiskrelElidedLabel(*row.subtitle);
            second->setObjectName(QStringLiteral("product-order-subtitle"));
            second->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
            TiskrelTheme::setTextRole(second, QStringLiteral("secondary"));
            second->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(second);
        }
        line->addLayout(texts, 1);
        _handle = new TiskrelIconLabel(QStringLiteral("drag_indicator"), 22, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
        _handle->setObjectName(QStringLiteral("product-order-handle"));
        _handle->setToolTip(QStringLiteral("Glisser pour déplacer"));
        _handle->setCursor(Qt::OpenHandCursor);
        _handle->setFixedSize(32, 32);
        line->addWidget(_handle, 0, Qt::AlignVCenter);
    }

    QWidget* handle() const { return _handle; }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
    void setDragged(bool dragged)
    {
        _dragged = dragged;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const TiskrelColors& colors = TiskrelTheme::colors(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The order of the tests decides which state wins: a dragged row looks dragged even if it
        // is also the selected one, and a selected row doesn't change under the pointer.
        QColor fill = Qt::transparent;
        if (_dragged)
            fill = colors.surfaceContainerHigh;
        else if (_highlighted)
            fill = colors.primaryContainer;
        else if (underMouse())
            fill = colors.surfaceContainer;
        painter.setPen(_dragged ? QPen(colors.primary, 1) : QPen(Qt::NoPen));
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -1), 10, 10);
    }
    // The fill depends on underMouse(), so entering and leaving must both ask for a repaint.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    TiskrelIconLabel* _handle;
    bool _highlighted;
    bool _dragged = false;
};

// Stricter than product_json::integer: an id that isn't a number, even the text "12", throws
// instead of becoming 0. orderRows calls this before _save sends its request, so one bad id stops
// the save with nothing sent.
qint64 productOrderId(const Json& row)
{
    const Json& id = json::at(row, "id");
    if (id.is_number_integer())
        return id.get<qint64>();
    if (id.is_number_float() && std::isfinite(id.get<double>()))
        return checked::truncated(id.get<double>()).value_or(0);
    throw FormatException(QStringLiteral("Identifiant non numérique : %1.").arg(json::textOf(id)));
}

QLabel* productOrderText(const QString& text, const char* key, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(key));
    // Headings include category names from the backend; as plain text, a name holding "<b>" is
    // shown as written and not read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// List.

ProductOrderList::ProductOrderList(const QString& key, QWidget* parent) : QWidget(parent)
{
    setObjectName(key);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _content = new QWidget;
    _content->setAutoFillBackground(false);
    _column = new QVBoxLayout(_content);
    _column->setContentsMargins(4, 4, 4, 4);
    _column->setSpacing(2);
    // This stretch stays the last item of the column. It pushes a short list to the top, and it is
    // why the layout index of a row equals its index in _rows.
    _column->addStretch(1);
    _scroll->setWidget(_content);
    outer->addWidget(_scroll);
}

QWidget* ProductOrderList::handleAt(int index) const
{
    // value() gives null for an index out of range, so the result is null too. The cast holds
    // because setRows puts nothing but ProductOrderRow objects in _rows.
    auto* row = static_cast<ProductOrderRow*>(_rows.value(index));
    return row ? row->handle() : nullptr;
}

void ProductOrderList::setRows(const QList<Row>& rows)
{
    // Replacing the rows ends a drag in progress, as the dragged row is about to go. Later move or
    // release events from its old handle find no dragged row and are swallowed by eventFilter.
    _dragged = nullptr;
    _dragFrom = -1;
    // Later: a drop that ends in a move rebuilds the rows from inside their handle's event.
    for (QAbstractButton* row : _rows) {
        row->hide();
        _column->removeWidget(row);
        row->deleteLater();
    }
    _rows.clear();
    for (const Row& data : rows) {
        auto* row = new ProductOrderRow(data, _content);
        row->handle()->installEventFilter(this);
        connect(row, &QAbstractButton::clicked, this, [this, row] {
            // The index is looked up at the click and not captured when the row is made, because a
            // drag moves rows within _rows.
            const int index = int(_rows.indexOf(row));
            if (index >= 0 && onTapped)
                onTapped(index);
        });
        // Inserting before the last item keeps the stretch at the end.
        _column->insertWidget(_column->count() - 1, row);
        _rows.append(row);
    }
}

void ProductOrderList::setDragEnabled(bool enabled)
{
    // The flag outlives setRows but the cursors don't: new rows start with the open hand. Call
    // this after setRows, as _redraw does, or the cursor won't match what a press will do.
    _dragEnabled = enabled;
    for (QAbstractButton* row : _rows)
        static_cast<ProductOrderRow*>(row)->handle()->setCursor(enabled ? Qt::OpenHandCursor : Qt::ForbiddenCursor);
}

// Finds the place by counting the other rows whose centre lies above the pointer. With centres at
// 20, 60 and 100, dragging the first row to 70 counts one row and gives index 1. The dragged row
// is left out, so the result is its index once it has been taken out and put back, which is what
// QList::move expects; it ranges from 0 to the last index.
int ProductOrderList::_targetIndex(int contentY) const
{
    int target = 0;
    for (QAbstractButton* row : _rows)
        if (row != _dragged && row->geometry().center().y() < contentY)
            ++target;
    return target;
}

bool ProductOrderList::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return QWidget::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (type == QEvent::MouseButtonPress) {
        // Returning true keeps the event from the handle and from the row under it, so grabbing
        // the handle doesn't count as a tap on the row, even while dragging is off.
        if (mouse->button() != Qt::LeftButton || !_dragEnabled)
            return true;
        for (int i = 0; i < _rows.size(); ++i)
            if (static_cast<ProductOrderRow*>(_rows[i])->handle() == watched) {
                _dragged = _rows[i];
                _dragFrom = i;
                static_cast<ProductOrderRow*>(_dragged)->setDragged(true);
            }
        return true;
    }
    if (!_dragged)
        return true;
    // The event's own position is relative to the handle, which moves along with its row. Mapping
    // from global coordinates gives a position in the content, the same system as the row geometry
    // used by _targetIndex, whatever the scroll offset.
    const int y = _content->mapFromGlobal(mouse->globalPosition().toPoint()).y();
    const int target = _targetIndex(y);
    // The row follows the pointer among the others until it is dropped.
    const int shown = int(_rows.indexOf(_dragged));
    if (target != shown) {
        // The list and the layout are moved together so that their indexes stay equal. Nothing is
        // reported yet: the page's data keeps the old order until the release.
        _rows.move(shown, target);
        _column->removeWidget(_dragged);
        _column->insertWidget(target, _dragged);
    }
    if (type == QEvent::MouseMove) {
        // Scrolls along with the drag, with 24 pixels of margin above and below, so that a row can
        // be taken beyond the part now visible.
        _scroll->ensureWidgetVisible(_dragged, 0, 24);
        return true;
    }
    QAbstractButton* dropped = _dragged;
    const int from = _dragFrom;
    // The drag state is cleared before onMoved runs, since that call can replace the rows and
    // delete the dropped one. Everything needed from the row is read before the call, and the row
    // isn't touched after it.
    _dragged = nullptr;
    _dragFrom = -1;
    static_cast<ProductOrderRow*>(dropped)->setDragged(false);
    // One move is reported for the whole drag, from the index at the press to the final one: a
    // first row taken down two places and back up one gives onMoved(0, 1). A row dropped where it
    // began reports nothing.
    const int to = int(_rows.indexOf(dropped));
    if (to != from && onMoved)
        onMoved(from, to); // may rebuild the rows
    return true;
}

// Page.

QList<Json> ProductOrderPage::workingCopy(const QList<Json>& answer)
{
    QList<Json> categories;
    for (const Json& category : answer) {
        Json copy = category;
        // Each copy gets a products array, empty when the answer has none, so reorder and
        // orderRows can index and iterate it without checking. Entries that aren't objects are
        // dropped here, which keeps the indexes of the shown list valid for this array.
        copy["products"] = Json::array();
        const Json& products = json::at(category, "products");
        if (products.is_array())
            for (const Json& product : products)
                if (product.is_object())
                    copy["products"].push_back(product);
        categories.append(std::move(copy));
    }
    return categories;
}

// Turns places in the lists into numbers starting at 1, with the product numbers starting again in
// each category. Category 7 with products 31 and 32, followed by category 4 with product 50, gives
// positions 7→1 and 4→2, and display orders 31→1, 32→2 and 50→1.
std::pair<Json, Json> ProductOrderPage::orderRows(const QList<Json>& categories)
{
    Json categoryRows = Json::array();
    Json productRows = Json::array();
    for (qsizetype i = 0; i < categories.size(); ++i) {
        Json row = Json::object();
        row["id"] = productOrderId(categories[i]);
        row["position"] = i + 1;
        categoryRows.push_back(std::move(row));
    }
    for (const Json& category : categories) {
        int order = 0;
        for (const Json& product : json::at(category, "products")) {
            Json row = Json::object();
            row["id"] = productOrderId(product);
            row["display_order"] = ++order;
            productRows.push_back(std::move(row));
        }
    }
    return {std::move(categoryRows), std::move(productRows)};
}

ProductOrderPage::ProductOrderPage(QWidget* parent) : TiskrelScreenScaffold(QStringLiteral("Ordre des produits"), nullptr, parent)
{
    setObjectName(QStringLiteral("product-order-page"));
    setIcon(QStringLiteral("format_list_numbered"));

    auto* body = new QWidget;
    _states = new QStackedLayout(body);

    _progressPage = new QWidget;
    auto* progressLayout = new QVBoxLayout(_progressPage);
    progressLayout->addStretch(1);
    progressLayout->addWidget(tiskrelBusyBar(_progressPage, "product-order-progress"), 0, Qt::AlignHCenter);
    progressLayout->addStretch(1);
    _states->addWidget(_progressPage);

    _messagePage = new QWidget;
    _messageLayout = new QVBoxLayout(_messagePage);
    _states->addWidget(_messagePage);

    _editor = new QWidget;
    auto* editor = new QVBoxLayout(_editor);
    editor->setContentsMargins(20, 4, 20, 20);
    editor->setSpacing(12);
    _narrowSwitch = new ProductSegments({{QStringLiteral("Catégories"), QStringLiteral("product-order-show-categories")},
                                         {QStringLiteral("Produits"), QStringLiteral("product-order-show-products")}},
                                        0, [this](int index) {
                                            _narrowProducts = index == 1;
                                            _redraw();
                                        });
    _narrowSwitch->setObjectName(QStringLiteral("product-order-view"));
    editor->addWidget(_narrowSwitch, 0, Qt::AlignLeft);

    _categoriesList = new ProductOrderList(QStringLiteral("product-order-categories"));
    _productsList = new ProductOrderList(QStringLiteral("product-order-products"));
    _categoriesList->onMoved = [this](int from, int to) { reorder(OrderList::categories, from, to); };
    _productsList->onMoved = [this](int from, int to) { reorder(OrderList::products, from, to); };
    _categoriesList->onTapped = [this](int index) { selectCategory(index); };
    auto* panels = new QHBoxLayout;
    panels->setSpacing(16);
    _categoriesPanel = _panel(_categoriesList, _categoriesHeading, _categoriesCount, "product-order-categories-panel");
    _productsPanel = _panel(_productsList, _productsHeading, _productsCount, "product-order-products-panel");
    panels->addWidget(_categoriesPanel, 1);
    panels->addWidget(_productsPanel, 2);
    editor->addLayout(panels, 1);

    auto* saveBar = new QHBoxLayout;
    saveBar->setSpacing(12);
    _changedText = productOrderText(QStringLiteral("Modifications non enregistrées"), "product-order-changed");
    TiskrelTheme::setTextRole(_changedText, QStringLiteral("error"));
    saveBar->addWidget(_changedText, 1);
    _saveProgress = new ProductOrderSpinner;
    saveBar->addWidget(_saveProgress, 0, Qt::AlignVCenter);
    _saveButton = new QPushButton(QStringLiteral("Enregistrer l’ordre"));
    _saveButton->setObjectName(QStringLiteral("product-order-save"));
    TiskrelTheme::setVariant(_saveButton, QStringLiteral("filled"));
    tiskrelSetButtonIcon(_saveButton, QStringLiteral("save"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    onPressRun(_saveButton, this, [this](WriteHandle write) { return _save(write); }, _savePress());
    saveBar->addWidget(_saveButton);
    editor->addLayout(saveBar);
    _states->addWidget(_editor);

    setBody(body);
    _redraw();
    // The order is dragged, not typed.
    TiskrelLeaveGuard::trackState(this, [this] { return _changed; });
    reload();
}

// heading and count are references to the page's own label pointers, filled in here; the labels
// stay empty until _redraw sets their text.
QWidget* ProductOrderPage::_panel(ProductOrderList* list, QLabel*& heading, QLabel*& count, const char* key)
{
    auto* card = new QFrame;
    card->setObjectName(QString::fromLatin1(key));
    TiskrelTheme::setRole(card, QStringLiteral("card"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 12, 0, 6);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(16, 0, 16, 0);
    heading = productOrderText(QString(), "product-order-heading", card);
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::Bold));
    top->addWidget(heading, 1);
    count = productOrderText(QString(), "product-order-count", card);
    count->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(count, QStringLiteral("secondary"));
    top->addWidget(count);
    column->addLayout(top);
    auto* divider = new QFrame(card);
    divider->setFixedHeight(1);
    TiskrelTheme::keepFresh(divider, [divider] {
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(TiskrelTheme::colors(divider).outlineVariant.name()));
    });
    column->addWidget(divider);
    column->addWidget(list, 1);
    return card;
}

QList<Json> ProductOrderPage::products() const
{
    if (!_categories || _categories->isEmpty())
        return {};
    // at() needs _selected to be a valid index: _load resets it, reorder and selectCategory keep
    // it in range, and _redraw clamps it before calling this.
    return json::objectsAt(_categories->at(_selected), "products");
}

void ProductOrderPage::reload() { launch(this, _load()); }

// Uses the same options as the button's press, so both ways of saving share one key and saving()
// reports either of them.
void ProductOrderPage::save() { runPress(_saveButton, this, [this](WriteHandle write) { return _save(write); }, _savePress()); }

bool ProductOrderPage::saving() const { return isPressRunning(this, QLatin1String(kProductOrderSave)); }

PressOptions ProductOrderPage::_savePress()
{
    // The whole order is put at once: sent again after a lost answer it
    // sets the same, and what was dragged since stays to be saved.
    return {.unknown = AfterUnknown::nothingToRead("the whole order is put: sending it again sets the same"),
            .key = QLatin1String(kProductOrderSave),
            .busy = [this](bool) { _redraw(); }};
}

QCoro::Task<void> ProductOrderPage::_load()
{
    // With the error cleared, this redraw shows the progress page on a first load, but on a later
    // one it keeps the current lists on screen until the answer comes.
    _error.reset();
    _redraw();
    const ProductsService service = _service;
    try {
        const QList<Json> answer = co_await guarded(this, service.catalogOrder());
        // A successful reload replaces the working copy, so moves not yet saved are dropped and
        // _changed goes back to false with them.
        _categories = workingCopy(answer);
        _selected = 0;
        _changed = false;
    } catch (const Cancelled&) {
        // Cancellation is caught ahead of the general case so that it isn't shown as an error;
        // rethrowing also skips the final _redraw.
        throw;
    } catch (const std::exception& failure) {
        _error = errorText(failure);
    }
    _redraw();
}

void ProductOrderPage::reorder(OrderList list, int from, int to)
{
    // Blocked while a save runs: what the save sent is what is shown as saved.
    if (saving() || !_categories || _categories->isEmpty())
        return;
    if (list == OrderList::categories) {
        const int size = int(_categories->size());
        if (from < 0 || from >= size || to < 0 || to >= size || from == to)
            return;
        // If category 2 is selected, moving 0 to 3 shifts it up to 1; if category 1 is selected,
        // moving 3 to 0 pushes it down to 2. A move entirely on one side of the selection leaves
        // it alone.
        _categories->move(from, to);
        // The selection follows its category.
        if (_selected == from)
            _selected = to;
        else if (from < _selected && _selected <= to)
            --_selected;
        else if (to <= _selected && _selected < from)
            ++_selected;
    } else {
        Json& products = (*_categories)[_selected]["products"];
        const int size = int(products.size());
        if (from < 0 || from >= size || to < 0 || to >= size || from == to)
            return;
        Json moved = products[from];
        // to is the index after removal, the same meaning as in QList::move. Taking a from [a, b,
        // c] to index 2 leaves [b, c], and inserting at 2, now the end, gives [b, c, a].
        products.erase(products.begin() + from);
        products.insert(products.begin() + to, std::move(moved));
    }
    _changed = true;
    _redraw();
}

void ProductOrderPage::selectCategory(int index)
{
    if (!_categories || index < 0 || index >= _categories->size())
        return;
    _selected = index;
    // In the narrow layout a tap on a category also switches to its products. Selecting changes no
    // order, so _changed is left as it is.
    _narrowProducts = true;
    _redraw();
}

QCoro::Task<void> ProductOrderPage::_save(WriteHandle write)
{
    if (!_categories || _categories->isEmpty())
        co_return;
    const TiskrelLeaveGuard::Writing writing(this);
    const ProductsService service = _service;
    // A failure is the press's to tell, the flag of unsaved changes kept.
    auto [categoryRows, productRows] = orderRows(*_categories);
    co_await guarded(this, service.saveCatalogOrder(write, std::move(categoryRows), std::move(productRows)));
    // Reached only when the request succeeded, since a failure leaves by exception. reorder
    // refuses moves while the save runs, so the order marked as saved here is the one that was
    // sent.
    _changed = false;
    showSnackBar(this, QStringLiteral("Ordre des produits enregistré."));
}

void ProductOrderPage::resizeEvent(QResizeEvent* event)
{
    TiskrelScreenScaffold::resizeEvent(event);
    _applyWidth();
}

void ProductOrderPage::_applyWidth()
{
    const bool wide = width() >= kSideBySideFrom;
    // Redraws only when the width crosses the limit. _redraw rebuilds the rows, so doing it at
    // each resize step would be wasteful and would break off a drag.
    if (wide == _wide)
        return;
    _wide = wide;
    _redraw();
}

void ProductOrderPage::_redraw()
{
    if (_error) {
        // The previous message is deleted first, otherwise the old and new ones would pile up in
        // the message layout.
        if (_message)
            delete _message.data();
        _message = (new ErrorView(ErrorView::Form::card, stripExceptionPrefix(*_error), [this] { reload(); }, QStringLiteral("Ordre indisponible"),
                                  QStringLiteral("error_outline")))
                       ->withKeys(QStringLiteral("product-order-error"));
        _messageLayout->addWidget(_message);
        _message->show();
        _states->setCurrentWidget(_messagePage);
        return;
    }
    if (!_categories) {
        _states->setCurrentWidget(_progressPage);
        return;
    }
    if (_categories->isEmpty()) {
        if (_message)
            delete _message.data();
        _message = new TiskrelMessageCard(QStringLiteral("inventory_2"), QStringLiteral("Aucun produit actif"),
                                          QStringLiteral("Les catégories apparaissent ici dès qu’elles contiennent des produits actifs."));
        _message->setObjectName(QStringLiteral("product-order-empty"));
        _messageLayout->addWidget(_message);
        _message->show();
        _states->setCurrentWidget(_messagePage);
        return;
    }

    // The return on an empty list above guarantees an upper bound of at least 0, which std::clamp
    // needs.
    _selected = std::clamp(_selected, 0, int(_categories->size()) - 1);
    QList<ProductOrderList::Row> categoryRows;
    for (qsizetype i = 0; i < _categories->size(); ++i) {
        const Json& category = _categories->at(i);
        // The prefixes keep the object names apart when a category and a product share an id: c12
        // and p12.
        categoryRows.append({QStringLiteral("c") + json::textOf(json::at(category, "id")), json::text(category, "name"),
                             QString::number(json::at(category, "products").size()) + QStringLiteral(" produit(s)"),
                             i == _selected});
    }
    QList<ProductOrderList::Row> productRows;
    const QList<Json> shownProducts = products();
    for (const Json& product : shownProducts)
        productRows.append({QStringLiteral("p") + json::textOf(json::at(product, "id")), json::text(product, "name"), std::nullopt, false});
    _categoriesList->setRows(categoryRows);
    _productsList->setRows(productRows);
    const bool running = saving();
    _categoriesList->setDragEnabled(!running);
    _productsList->setDragEnabled(!running);

    _categoriesHeading->setText(QStringLiteral("Catégories"));
    _categoriesCount->setText(QString::number(_categories->size()));
    _productsHeading->setText(QStringLiteral("Produits · ") + json::text(_categories->at(_selected), "name"));
    _productsCount->setText(QString::number(shownProducts.size()));

    _narrowSwitch->setVisible(!_wide);
    _narrowSwitch->setSelectedIndex(_narrowProducts ? 1 : 0);
    // Side by side both panels show; in the narrow layout exactly one does, chosen by
    // _narrowProducts.
    _categoriesPanel->setVisible(_wide || !_narrowProducts);
    _productsPanel->setVisible(_wide || _narrowProducts);

    // The text is emptied and the label left in place, because its stretch keeps the save button
    // at the right edge.
    _changedText->setText(_changed ? QStringLiteral("Modifications non enregistrées") : QString());
    // The button and the spinner swap places on the same flag, so one of the two is shown at a
    // time.
    _saveButton->setVisible(!running);
    setPressEnabled(_saveButton, _changed);
    _saveProgress->setVisible(running);
    _states->setCurrentWidget(_editor);
}
