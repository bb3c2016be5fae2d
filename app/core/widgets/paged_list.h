#pragma once

#include "core/utils/json.h"

#include <QAbstractListModel>
#include <QAbstractScrollArea>
#include <QHash>
#include <QMargins>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class ErrorView;
class QAction;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;

// One page of a backend list answer.
struct PagedResult {
    QList<Json> items; // JSON objects
    int lastPage = 1;
    std::optional<qint64> total;

    // Reads {"data": [...], "meta": {"last_page", "total"}} or the same keys
    // at the top level (a "meta" that is not an object counts as absent).
    // Throws FormatException when "data" is present and not a list.
    static PagedResult fromResponse(const Json& body);
};

// The rows loaded so far, in page order.
class PagedListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int JsonRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const QList<Json>& items() const { return _items; }
    const Json& item(int row) const { return _items.at(row); }
    void append(QList<Json> items);
    void replace(QList<Json> items);

private:
    QList<Json> _items;
};

// A scrolling viewport that builds row widgets only for the rows in view
// (plus a small margin) and drops them once they scroll away, so lists of
// thousands of rows cost what a screenful costs. Row heights are measured
// when a row is first built and estimated before.
class PagedListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    using ItemBuilder = std::function<QWidget*(const Json& item, QWidget* parent)>;

    PagedListView(PagedListModel* model, ItemBuilder builder, int spacing, QMargins padding, QWidget* parent = nullptr);

    // Fixed rows above and below the items (the count line and the footer).
    void setHeader(QWidget* header);
    void setFooter(QWidget* footer);

    // Pixels of content below the visible part (negative when the content is shorter).
    int remainingBelow() const;
    int contentHeight() const;
    int builtRowCount() const { return int(_rows.size()); }
    // The row widget of an item while it is built, else null.
    QWidget* rowWidget(int row) const { return _rows.value(row); }
    void scrollToOffset(int offset);
    int scrollOffset() const;

    void relayout();

signals:
    void scrolled();

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    int _itemHeight(int row) const;
    int _estimate() const;
    int _measure(QWidget* widget, int width) const;
    int _fixedHeight(QWidget* widget, int width) const;
    void _onRowsChanged();
    void _dropRow(int row);

    PagedListModel* _model;
    ItemBuilder _builder;
    int _spacing;
    QMargins _padding;
    QWidget* _header = nullptr;
    QWidget* _footer = nullptr;
    std::vector<int> _heights; // -1: not measured yet
    qint64 _measuredSum = 0;
    int _measuredCount = 0;
    int _measuredWidth = -1;
    QHash<int, QWidget*> _rows;
    bool _inLayout = false;
};

// The endless list of the back-office list pages: page 1 when first shown,
// the next page whenever the end comes within 600 pixels, a count line, a
// footer (retry / progress / gap), an empty text, and a reload (the refresh
// action, F5, or the owner's call) that supersedes any request under way.
class PagedList : public QWidget {
    Q_OBJECT
public:
    using LoadPage = std::function<QCoro::Task<PagedResult>(int page)>;
    using ItemBuilder = PagedListView::ItemBuilder;
    using CountLabel = std::function<QString(qint64 total)>;

    static constexpr int kPrefetchPixels = 600;

    // loadPage must not be a capturing coroutine lambda: let it call the
    // owner's service and return that task.
    PagedList(LoadPage loadPage, ItemBuilder itemBuilder, QString emptyText, CountLabel countLabel = {},
              int spacing = 10, QMargins padding = {}, QWidget* parent = nullptr);

    // Restarts from page 1; completes once that page has been handled
    // (loaded, failed or superseded).
    QCoro::Task<void> reload();

    PagedListModel* model() const { return _model; }
    PagedListView* view() const { return _view; }
    QAction* refreshAction() const { return _refreshAction; }
    int page() const { return _page; }
    int lastPage() const { return _lastPage; }
    std::optional<qint64> total() const { return _total; }
    bool isLoading() const { return _loading; }
    std::optional<QString> error() const { return _error; }

signals:
    // After every answer that was taken (success or failure).
    void pageHandled();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> _next(bool reset = false);
    void _maybeLoadMore();
    void _retry();
    void _redraw();

    LoadPage _loadPage;
    CountLabel _countLabel;
    QString _emptyText;

    PagedListModel* _model = nullptr;
    PagedListView* _view = nullptr;
    QStackedLayout* _stack = nullptr;
    QWidget* _listPage = nullptr;
    QWidget* _loadingPage = nullptr;
    ErrorView* _errorPage = nullptr;
    QWidget* _emptyPage = nullptr;
    QProgressBar* _reloadBar = nullptr;
    QLabel* _countLine = nullptr;
    QWidget* _footer = nullptr;
    QPushButton* _footerRetry = nullptr;
    QProgressBar* _footerProgress = nullptr;
    QWidget* _footerGap = nullptr;
    QAction* _refreshAction = nullptr;

    bool _started = false;
    int _page = 0;
    int _lastPage = 1;
    std::optional<qint64> _total;
    bool _loading = false;
    bool _resetting = false;
    bool _failedReset = false;
    int _requestCounter = 0;
    std::optional<QString> _error;
};
