/*
 * Loads a backend list page by page and shows it in a scrolling view that builds only the row
 * widgets near the visible part. PagedList asks its loadPage callback for a page and puts the
 * answer into PagedListModel, whose signals make PagedListView lay out again. The view's scrolled
 * signal comes back to PagedList, which requests the next page when the end is near. A request
 * counter decides which answer counts, so a reload can overtake a page under way. After each
 * change of state _redraw picks one of four stacked pages from the rows, loading and error fields.
 */
#include "core/widgets/paged_list.h"

#include "core/ui/icons.h"
#include "core/widgets/error_view.h"
#include "core/widgets/notices.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

// ---- PagedResult ------------------------------------------------------------

namespace {

// A whole decimal number in the value's text form: "5" and 5 read, 3.0 or
// "abc" do not (the text form of 3.0 is "3.0").
std::optional<qint64> wholeNumber(const Json& value)
{
    const QString text = json::textOf(value).trimmed();
    bool ok = false;
    qint64 number = 0;
    // The sign is taken off before the base is chosen, so "-0x10" reads as -16 and "+7" as 7.
    const bool negative = text.startsWith(QLatin1Char('-'));
    const QString unsigned_ = (negative || text.startsWith(QLatin1Char('+'))) ? text.mid(1) : text;
    if (unsigned_.isEmpty())
        return std::nullopt;
    if (unsigned_.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        number = unsigned_.mid(2).toLongLong(&ok, 16);
    } else {
        // Stops at a dot, an inner space or a second sign, so "3.0" and "--5" give no number.
        // QChar::isDigit also accepts digits of other scripts, hence the extra ASCII test.
        for (const QChar c : unsigned_)
            if (!c.isDigit() || c.unicode() > 0x7f)
                return std::nullopt;
        number = unsigned_.toLongLong(&ok, 10);
    }
    // Digits too large for qint64 end here as well and count as no number.
    if (!ok)
        return std::nullopt;
    return negative ? -number : number;
}

} // namespace

PagedResult PagedResult::fromResponse(const Json& body)
{
    PagedResult result;
    const Json& meta = json::at(body, "meta");
    // The choice is made once for both keys: when "meta" is an object without "last_page", the top
    // level is not consulted for it.
    const Json& paging = meta.is_object() ? meta : body;

    const Json& data = json::at(body, "data");
    if (json::has(body, "data") && !data.is_array())
        throw FormatException(QStringLiteral("Réponse inattendue du serveur : « data » n’est pas une liste."));
    // Elements that are not objects are dropped silently, so [{"id": 1}, 7] gives one item. A body
    // without "data" gives an empty page, not an error.
    if (data.is_array())
        for (const Json& element : data)
            if (element.is_object())
                result.items.append(element);

    // A value that is unreadable or outside int becomes 1, which ends the paging after the first
    // page: "abc" and 3000000000 both do.
    if (json::has(paging, "last_page")) {
        const auto last = wholeNumber(json::at(paging, "last_page"));
        result.lastPage = last && *last >= INT_MIN && *last <= INT_MAX ? int(*last) : 1;
    }
    // An unreadable total stays empty, and PagedList then hides its count line.
    if (json::has(paging, "total"))
        result.total = wholeNumber(json::at(paging, "total"));
    return result;
}

// ---- PagedListModel ---------------------------------------------------------

int PagedListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_items.size()); }

QVariant PagedListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= _items.size())
        return {};
    // Both roles give the item as JSON text. PagedListView does not come through here; it reads
    // item() directly.
    if (role == Qt::DisplayRole || role == JsonRole)
        return QString::fromUtf8(json::dump(_items.at(index.row())));
    return {};
}

void PagedListModel::append(QList<Json> items)
{
    if (items.isEmpty())
        return;
    // The last row is inclusive: 20 rows held and 5 new ones announce 20 to 24. An empty list
    // would announce a last row before the first, hence the early return.
    beginInsertRows({}, int(_items.size()), int(_items.size() + items.size() - 1));
    _items.append(std::move(items));
    endInsertRows();
}

void PagedListModel::replace(QList<Json> items)
{
    // A reset and not a row change, because every row number may now stand for another item; the
    // view drops all its widgets and heights in answer.
    beginResetModel();
    _items = std::move(items);
    endResetModel();
}

// ---- PagedListView ----------------------------------------------------------

namespace {
constexpr int kDefaultRowHeight = 56;
// Rows built beyond the visible part, above and below, so that a small
// scroll step shows a row that is already there.
constexpr int kOverscan = 200;
} // namespace

PagedListView::PagedListView(PagedListModel* model, ItemBuilder builder, int spacing, QMargins padding, QWidget* parent)
    : QAbstractScrollArea(parent), _model(model), _builder(std::move(builder)), _spacing(spacing), _padding(padding)
{
    setObjectName(QStringLiteral("paged-list-view"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(24);
    connect(_model, &QAbstractItemModel::rowsInserted, this, &PagedListView::_onRowsChanged);
    // Built widgets show the old items, so none can be reused. They go through deleteLater because
    // a handler of such a row may still be running.
    connect(_model, &QAbstractItemModel::modelReset, this, [this] {
        for (auto it = _rows.cbegin(); it != _rows.cend(); ++it) {
            it.value()->hide();
            it.value()->deleteLater();
        }
        _rows.clear();
        _heights.clear();
        _measuredSum = 0;
        _measuredCount = 0;
        _onRowsChanged();
    });
}

void PagedListView::setHeader(QWidget* header)
{
    // The view only places this widget, in relayout; showing and hiding it stays with the owner,
    // and a hidden one takes no height.
    _header = header;
    header->setParent(viewport());
}

void PagedListView::setFooter(QWidget* footer)
{
    _footer = footer;
    footer->setParent(viewport());
}

void PagedListView::_onRowsChanged()
{
    // Keeps the heights already measured and adds -1 for the new rows. This is right only because
    // the model inserts at the end; an insertion further up would shift rows against _heights and
    // the keys of _rows.
    _heights.resize(size_t(_model->rowCount()), -1);
    relayout();
}

int PagedListView::_estimate() const
{
    // The mean of the measured rows, rounded down: heights of 40 and 61 give 50. Before the first
    // measurement the default stands in.
    return _measuredCount > 0 ? int(_measuredSum / _measuredCount) : kDefaultRowHeight;
}

int PagedListView::_itemHeight(int row) const
{
    const int h = _heights[size_t(row)];
    return h >= 0 ? h : _estimate();
}

int PagedListView::_measure(QWidget* widget, int width) const
{
    // A widget without a layout can hint a height of -1, which in _heights would mean "not
    // measured"; the clamp keeps that value reserved.
    return std::max(0, widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height());
}

int PagedListView::_fixedHeight(QWidget* widget, int width) const
{
    if (!widget || widget->isHidden())
        return 0;
    // Applies pending changes inside the header or footer first, otherwise the height could be
    // that of the previous content.
    if (widget->layout())
        widget->layout()->activate();
    return _measure(widget, width);
}

void PagedListView::_dropRow(int row)
{
    QWidget* widget = _rows.take(row);
    widget->hide();
    widget->deleteLater();
}

int PagedListView::scrollOffset() const { return verticalScrollBar()->value(); }

void PagedListView::scrollToOffset(int offset) { verticalScrollBar()->setValue(offset); }

int PagedListView::contentHeight() const
{
    // Adds up the same parts as relayout but builds nothing. Unmeasured rows count with the
    // estimate, so the result can change while scrolling. Three unmeasured rows with spacing 10
    // and no padding, header or footer give 3 * 56 + 2 * 10 = 188.
    int total = _padding.top() + _padding.bottom();
    const int width = std::max(1, viewport()->width() - _padding.left() - _padding.right());
    total += _fixedHeight(_header, width) + _fixedHeight(_footer, width);
    const int n = int(_heights.size());
    for (int i = 0; i < n; ++i)
        total += _itemHeight(i);
    if (n > 1)
        total += _spacing * (n - 1);
    return total;
}

int PagedListView::remainingBelow() const
{
    // With 1500 pixels of content, an offset of 400 and a viewport of 600, 500 remain, which is
    // under PagedList's prefetch limit.
    return contentHeight() - (scrollOffset() + viewport()->height());
}

void PagedListView::relayout()
{
    // Building, showing or placing a widget can lead back here; a nested run would work on _rows
    // while the outer one is moving widgets out of it.
    if (_inLayout)
        return;
    _inLayout = true;
    const int width = std::max(1, viewport()->width() - _padding.left() - _padding.right());
    if (width != _measuredWidth) {
        // Wrapped rows change height with the width: measure them again.
        std::fill(_heights.begin(), _heights.end(), -1);
        _measuredSum = 0;
        _measuredCount = 0;
        _measuredWidth = width;
    }
    // Real heights can make the content shorter than estimated, and the new range then pulls the
    // position back. With an offset of 500 and a view of 600, content that shrinks to 900 allows
    // only 300, so the rows just placed are off and a second pass places them for 300.
    for (int pass = 0; pass < 2; ++pass) {
        const int offset = scrollOffset();
        const int viewHeight = viewport()->height();
        const int top = offset - kOverscan;
        const int bottom = offset + viewHeight + kOverscan;
        int y = _padding.top();

        if (const int h = _fixedHeight(_header, width); h > 0) {
            _header->setGeometry(_padding.left(), y - offset, width, h);
            y += h;
        }
        // Widgets still wanted move from _rows to kept. What is left in _rows after the loop has
        // scrolled out of the window and is deleted, so a widget must never stay in both.
        QHash<int, QWidget*> kept;
        const int n = int(_heights.size());
        for (int i = 0; i < n; ++i) {
            int h = _itemHeight(i);
            // Takes every row that touches the window: an offset of 1000 and a view of 600 cover
            // 800 to 1800. If the builder returns null, the row leaves a gap of its current height
            // and is tried again at the next layout.
            if (y + h > top && y < bottom && _builder) {
                QWidget* widget = _rows.take(i);
                if (!widget) {
                    widget = _builder(_model->item(i), viewport());
                    if (widget) {
                        widget->setParent(viewport());
                        widget->show();
                    }
                }
                if (widget) {
                    const int real = _measure(widget, width);
                    // Keeps sum and count in step with _heights. A first measurement raises the
                    // count; a later one only swaps the value, so a row going from 40 to 60 adds
                    // 20 to the sum.
                    if (_heights[size_t(i)] != real) {
                        if (_heights[size_t(i)] >= 0)
                            _measuredSum -= _heights[size_t(i)];
                        else
                            ++_measuredCount;
                        _measuredSum += real;
                        _heights[size_t(i)] = real;
                    }
                    // The rows below are placed from the real height in this same pass, not from
                    // the estimate.
                    h = real;
                    widget->setGeometry(_padding.left(), y - offset, width, h);
                    kept.insert(i, widget);
                }
            }
            y += h;
            if (i < n - 1)
                y += _spacing;
        }
        for (auto it = _rows.cbegin(); it != _rows.cend(); ++it) {
            it.value()->hide();
            it.value()->deleteLater();
        }
        _rows = std::move(kept);

        if (const int h = _fixedHeight(_footer, width); h > 0) {
            _footer->setGeometry(_padding.left(), y - offset, width, h);
            y += h;
        }
        y += _padding.bottom();

        QScrollBar* bar = verticalScrollBar();
        // A range change that moves the value would otherwise call scrollContentsBy and emit
        // scrolled in the middle of the layout. The loop notices the move itself by comparing the
        // value with offset.
        const QSignalBlocker block(bar);
        bar->setPageStep(std::max(1, viewHeight));
        bar->setRange(0, std::max(0, y - viewHeight));
        if (bar->value() == offset)
            break; // the range kept the position: the layout stands
    }
    _inLayout = false;
}

void PagedListView::scrollContentsBy(int, int)
{
    // The rows are not shifted by the delta but placed afresh from the new offset. The signal
    // comes afterwards, so listeners calling remainingBelow see the updated heights.
    relayout();
    emit scrolled();
}

void PagedListView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
    // A taller viewport can bring the end of the list within reach without any scrolling, so
    // listeners are told here too.
    emit scrolled();
}

bool PagedListView::viewportEvent(QEvent* event)
{
    // Arrives when a child of the viewport changes its size hint, for example a row whose text
    // grew; the built rows are then measured again.
    if (event->type() == QEvent::LayoutRequest)
        relayout();
    return QAbstractScrollArea::viewportEvent(event);
}

// ---- PagedList --------------------------------------------------------------

namespace {

} // namespace

PagedList::PagedList(LoadPage loadPage, ItemBuilder itemBuilder, QString emptyText, CountLabel countLabel, int spacing,
                     QMargins padding, QWidget* parent)
    : QWidget(parent), _loadPage(std::move(loadPage)), _countLabel(std::move(countLabel)), _emptyText(std::move(emptyText))
{
    setObjectName(QStringLiteral("paged-list"));
    _model = new PagedListModel(this);
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    const auto primary = [](const TiskrelColors& c) { return c.primary; };

    // Rows, with a thin bar across the top while a reload runs over them.
    _listPage = new QWidget(this);
    auto* listLayout = new QVBoxLayout(_listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    _reloadBar = tiskrelBusyBar(_listPage, "paged-list-reload-progress");
    _reloadBar->setFixedHeight(3);
    _reloadBar->hide();
    _view = new PagedListView(_model, std::move(itemBuilder), spacing, padding, _listPage);
    listLayout->addWidget(_reloadBar);
    listLayout->addWidget(_view, 1);

    _countLine = new QLabel(this);
    _countLine->setObjectName(QStringLiteral("paged-list-count"));
    _countLine->setTextFormat(Qt::PlainText);
    QFont bold = _countLine->font();
    bold.setBold(true);
    _countLine->setFont(bold);
    TiskrelTheme::setTextRole(_countLine, QStringLiteral("secondary"));
    _countLine->setContentsMargins(0, 0, 0, 8);
    _countLine->hide();
    _view->setHeader(_countLine);

    _footer = new QWidget(this);
    _footer->setObjectName(QStringLiteral("paged-list-footer"));
    auto* footerLayout = new QVBoxLayout(_footer);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    _footerRetry = new QPushButton(_footer);
    _footerRetry->setObjectName(QStringLiteral("paged-list-footer-retry"));
    TiskrelTheme::setVariant(_footerRetry, QStringLiteral("text"));
    tiskrelSetButtonIcon(_footerRetry, QStringLiteral("refresh"), 18, primary);
    _footerProgress = tiskrelBusyBar(_footer, "paged-list-footer-progress");
    _footerProgress->setFixedWidth(120);
    _footerGap = new QWidget(_footer);
    _footerGap->setFixedHeight(16);
    footerLayout->addWidget(_footerRetry, 0, Qt::AlignHCenter);
    footerLayout->addWidget(_footerProgress, 0, Qt::AlignHCenter);
    footerLayout->addWidget(_footerGap);
    connect(_footerRetry, &QPushButton::clicked, this, &PagedList::_retry);
    _view->setFooter(_footer);

    _loadingPage = new QWidget(this);
    auto* loadingLayout = new QVBoxLayout(_loadingPage);
    auto* centre = tiskrelBusyBar(_loadingPage, "paged-list-progress");
    centre->setFixedWidth(160);
    loadingLayout->addStretch();
    loadingLayout->addWidget(centre, 0, Qt::AlignCenter);
    loadingLayout->addStretch();

    // This page shows only while there are no rows, so its retry can simply start over from page
    // 1.
    _errorPage = new ErrorView(QString(), [this] { launch(this, reload()); }, this);
    _errorPage->messageLabel()->setObjectName(QStringLiteral("paged-list-error"));
    _errorPage->retryButton()->setObjectName(QStringLiteral("paged-list-retry"));

    _emptyPage = new QWidget(this);
    auto* emptyLayout = new QVBoxLayout(_emptyPage);
    emptyLayout->setContentsMargins(padding.left(), 80, padding.right(), 0);
    auto* empty = new QLabel(_emptyText, _emptyPage);
    empty->setObjectName(QStringLiteral("paged-list-empty"));
    empty->setTextFormat(Qt::PlainText);
    empty->setWordWrap(true);
    empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    emptyLayout->addWidget(empty);
    emptyLayout->addStretch();

    _stack->addWidget(_listPage);
    _stack->addWidget(_loadingPage);
    _stack->addWidget(_errorPage);
    _stack->addWidget(_emptyPage);

    // The desktop form of pull-to-refresh.
    _refreshAction = new QAction(QStringLiteral("Actualiser"), this);
    TiskrelTheme::keepFresh(this, [this] {
        _refreshAction->setIcon(materialIcon(QStringLiteral("refresh"), 18, TiskrelTheme::colors(this).primary));
    });
    _refreshAction->setObjectName(QStringLiteral("paged-list-refresh"));
    _refreshAction->setShortcut(QKeySequence::Refresh);
    // The shortcut works only while the focus is in this list, so that several lists in one window
    // do not compete for it.
    _refreshAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(_refreshAction, &QAction::triggered, this, [this] { launch(this, reload()); });
    addAction(_refreshAction);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    connect(_view, &PagedListView::scrolled, this, &PagedList::_maybeLoadMore);
    // Nothing is loaded or loading yet, so this selects the empty page; the first show event
    // replaces it.
    _redraw();
}

void PagedList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show loads; showing the list again later keeps its rows and position.
    if (!_started) {
        _started = true;
        launch(this, reload());
    }
}

QCoro::Task<void> PagedList::reload()
{
    // Only the page counters are reset. The rows and the total stay until the answer for page 1
    // replaces them, so a failed reload does not empty the list.
    _page = 0;
    _lastPage = 1;
    return _next(true);
}

QCoro::Task<void> PagedList::_next(bool reset)
{
    // A following page waits while any request runs. A reset goes ahead and makes the running
    // request stale through the counter below.
    if (_loading && !reset)
        co_return;
    _loading = true;
    _resetting = reset;
    _error.reset();
    _redraw();

    // _page moves on only after success, so a failed page 3 is asked for again as page 3.
    const int page = reset ? 1 : _page + 1;
    const int request = ++_requestCounter;
    // A copy in the coroutine frame keeps the callable alive across the suspension, even if the
    // list is destroyed meanwhile.
    const LoadPage load = _loadPage;
    PagedResult result;
    std::optional<QString> failure;
    // Cancelled must be caught before the catch-all, since no member may be touched once the list
    // is gone. Other failures are only noted here, so that the check below also discards the late
    // failure of a superseded request.
    try {
        result = co_await guarded(this, load(page));
    } catch (const Cancelled&) {
        co_return; // the list is gone
    } catch (...) {
        failure = stripExceptionPrefix(errorText(std::current_exception()));
    }
    // If a reload as request 5 overtakes page 3 as request 4, the answer to 4 leaves here without
    // clearing _loading, which by then belongs to 5.
    if (request != _requestCounter)
        co_return; // superseded by a later request
    _loading = false;
    _resetting = false;
    if (failure) {
        _error = failure;
        // Tells _retry which kind of request to repeat.
        _failedReset = reset;
        _redraw();
        emit pageHandled();
        co_return;
    }
    if (reset)
        _model->replace(std::move(result.items));
    else
        _model->append(std::move(result.items));
    _page = page;
    _lastPage = result.lastPage;
    _total = result.total;
    _redraw();
    // After the frame: a first page too short to fill the view asks for the next.
    QTimer::singleShot(0, this, &PagedList::_maybeLoadMore);
    emit pageHandled();
}

void PagedList::_maybeLoadMore()
{
    // An error stops the automatic loading, so that scrolling does not repeat a failing request;
    // _next clears it on a retry or reload.
    if (_page >= _lastPage || _loading || _error)
        return;
    // A list that is hidden or has no height would seem to need more rows and could fetch page
    // after page unseen.
    if (!isVisible() || _stack->currentWidget() != _listPage || _view->viewport()->height() <= 0)
        return;
    if (_view->remainingBelow() < kPrefetchPixels)
        launch(this, _next());
}

void PagedList::_retry()
{
    // After a failed reload _page is 0 and the old rows are still there. A plain _next would
    // append page 1 below them, so the reset has to be repeated.
    if (_failedReset)
        launch(this, reload());
    else
        launch(this, _next());
}

void PagedList::_redraw()
{
    // Rows take precedence: once there are some, loading and errors show in the bar and footer and
    // do not replace the list.
    if (_model->rowCount() > 0) {
        const bool counted = _total.has_value() && bool(_countLabel);
        if (counted)
            _countLine->setText(_countLabel(*_total));
        _countLine->setVisible(counted);
        _footerRetry->setVisible(_error.has_value());
        if (_error)
            _footerRetry->setText(QStringLiteral("Erreur : ") + *_error + QStringLiteral(" — réessayer"));
        // Exactly one footer part shows: retry after an error, progress while pages remain, even
        // between requests, and the gap at the end. Page 2 of 5 shows progress, page 5 of 5 the
        // gap.
        _footerProgress->setVisible(!_error && _page < _lastPage);
        _footerGap->setVisible(!_error && _page >= _lastPage);
        // The parts have just been switched, so the cached size is dropped before relayout below
        // measures the footer.
        _footer->layout()->invalidate();
        _reloadBar->setVisible(_loading && _resetting);
        _stack->setCurrentWidget(_listPage);
        _view->relayout();
    } else if (_loading) {
        _stack->setCurrentWidget(_loadingPage);
    } else if (_error) {
        _errorPage->setMessage(*_error);
        _stack->setCurrentWidget(_errorPage);
    } else {
        _stack->setCurrentWidget(_emptyPage);
    }
}
