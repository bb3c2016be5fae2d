/*
 * Arranges items for the width they are given: in wrapped lines, in equal columns, or as one
 * centred item of limited width. The flow and column layouts each have a single _arrange that both
 * measures and places: heightForWidth runs it with apply off and setGeometry with apply on, so the
 * announced height and the real one come from the same arithmetic. Both skip hidden items. The
 * widths given to the layouts include the contents margins, which are taken off before anything is
 * placed. Each layout owns its items and deletes them when destroyed.
 */
#include "core/ui/layouts.h"

#include <QWidget>

#include <algorithm>

int tiskrelItemHeight(QLayoutItem* item, int width)
{
    // An item whose height follows its width never goes below its minimum height; for the others
    // the width plays no part.
    if (item->hasHeightForWidth())
        return std::max(item->heightForWidth(width), item->minimumSize().height());
    return item->sizeHint().height();
}

namespace {

bool shown(QLayoutItem* item)
{
    // A hidden widget's item counts as empty, so it takes neither a place nor a gap.
    return !item->isEmpty();
}

QRect inner(const QLayout* layout, const QRect& rect)
{
    return rect.marginsRemoved(layout->contentsMargins());
}

int marginsWidth(const QLayout* layout)
{
    const QMargins m = layout->contentsMargins();
    return m.left() + m.right();
}

int marginsHeight(const QLayout* layout)
{
    const QMargins m = layout->contentsMargins();
    return m.top() + m.bottom();
}

} // namespace

// ---- flow

TiskrelFlowLayout::TiskrelFlowLayout(QWidget* parent, int horizontalGap, int verticalGap)
    : QLayout(parent), _hGap(horizontalGap), _vGap(verticalGap)
{
    setContentsMargins(0, 0, 0, 0);
}

TiskrelFlowLayout::~TiskrelFlowLayout()
{
    // takeAt(0) gives null once the list is empty, which ends the loop. The items are deleted
    // here, not the widgets they wrap.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void TiskrelFlowLayout::addItem(QLayoutItem* item)
{
    _items.append(item);
}

QLayoutItem* TiskrelFlowLayout::takeAt(int index)
{
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

int TiskrelFlowLayout::heightForWidth(int width) const
{
    // Only the width matters when measuring; the rectangle's height of 0 is not read.
    return _arrange(QRect(0, 0, width, 0), false);
}

int TiskrelFlowLayout::lineCount(int width) const
{
    int lines = 0;
    _arrange(QRect(0, 0, width, 0), false, &lines);
    return lines;
}

QSize TiskrelFlowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    int n = 0;
    for (QLayoutItem* item : _items) {
        if (!shown(item))
            continue;
        const QSize hint = item->sizeHint();
        // The gap comes before every visible item but the first: three items 50 wide with a gap of
        // 10 give 50 + 60 + 60 = 170, the width of a single unwrapped line.
        width += hint.width() + (n++ ? _hGap : 0);
        height = std::max(height, hint.height());
    }
    return {width + marginsWidth(this), height + marginsHeight(this)};
}

// Lines can wrap down to one item each, so the largest single item sets the minimum; the height
// needed by several lines comes from heightForWidth.
QSize TiskrelFlowLayout::minimumSize() const
{
    QSize size;
    for (QLayoutItem* item : _items)
        if (shown(item))
            size = size.expandedTo(item->minimumSize());
    return size + QSize(marginsWidth(this), marginsHeight(this));
}

void TiskrelFlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    _arrange(rect, true);
}

// Splits the visible items into rows first, then walks the rows to place them, because an item can
// be centred only once its line's height is known. Returns the height with margins.
int TiskrelFlowLayout::_arrange(const QRect& rect, bool apply, int* lines) const
{
    const QRect area = inner(this, rect);
    struct Placed {
        QLayoutItem* item;
        QSize size;
    };
    QList<QList<Placed>> rows;
    QList<Placed> row;
    int x = 0;
    for (QLayoutItem* item : _items) {
        if (!shown(item))
            continue;
        // The minimum is applied last, so it wins if it exceeds the maximum.
        QSize size = item->sizeHint().boundedTo(item->maximumSize()).expandedTo(item->minimumSize());
        // An item wider than the whole line is narrowed to it, and keeps at least one pixel.
        size.setWidth(std::min(size.width(), std::max(1, area.width())));
        const int needed = row.isEmpty() ? size.width() : x + _hGap + size.width();
        // With 100 available and a gap of 10, items of 40, 40 and 30 reach 40, 90, then 130, so
        // the third opens a new line. An empty row takes its item without this test.
        if (!row.isEmpty() && needed > area.width()) {
            rows.append(row);
            row.clear();
            x = 0;
        }
        // Worked out again rather than taken from needed, since the row may just have been
        // emptied.
        x = row.isEmpty() ? size.width() : x + _hGap + size.width();
        row.append({item, size});
    }
    if (!row.isEmpty())
        rows.append(row);
    if (lines)
        *lines = int(rows.size());

    int y = area.top();
    for (const QList<Placed>& line : rows) {
        int lineHeight = 0;
        for (const Placed& p : line)
            lineHeight = std::max(lineHeight, p.size.height());
        int left = area.left();
        for (const Placed& p : line) {
            if (apply)
                p.item->setGeometry(QRect(left, y + (lineHeight - p.size.height()) / 2, p.size.width(), p.size.height()));
            left += p.size.width() + _hGap;
        }
        y += lineHeight + _vGap;
    }
    // Takes back the gap added after the last line; with no line there is none to take back.
    if (!rows.isEmpty())
        y -= _vGap;
    return y - area.top() + marginsHeight(this);
}

// ---- columns

TiskrelColumnsLayout::TiskrelColumnsLayout(ColumnRule columnsFor, int horizontalGap, int verticalGap, QWidget* parent)
    : QLayout(parent), _columnsFor(std::move(columnsFor)), _hGap(horizontalGap), _vGap(verticalGap)
{
    setContentsMargins(0, 0, 0, 0);
}

TiskrelColumnsLayout::~TiskrelColumnsLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void TiskrelColumnsLayout::setColumnRule(ColumnRule columnsFor)
{
    _columnsFor = std::move(columnsFor);
    invalidate();
}

int TiskrelColumnsLayout::columnsAt(int width) const
{
    const int n = int(_visible().size());
    // Calls the rule with the same inner width and visible count as _arrange, so the answer
    // matches the columns laid out.
    return std::max(1, _columnsFor ? _columnsFor(width - marginsWidth(this), n) : 1);
}

void TiskrelColumnsLayout::addItem(QLayoutItem* item)
{
    _items.append(item);
    invalidate();
}

QLayoutItem* TiskrelColumnsLayout::takeAt(int index)
{
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

QList<QLayoutItem*> TiskrelColumnsLayout::_visible() const
{
    QList<QLayoutItem*> out;
    for (QLayoutItem* item : _items)
        if (shown(item))
            out.append(item);
    return out;
}

int TiskrelColumnsLayout::heightForWidth(int width) const
{
    return _arrange(QRect(0, 0, width, 0), false);
}

QSize TiskrelColumnsLayout::sizeHint() const
{
    int width = 0;
    for (QLayoutItem* item : _visible())
        width = std::max(width, item->sizeHint().width());
    // The margins are added first because heightForWidth expects the outer width. The rule is thus
    // asked about a width of one item, the widest.
    width += marginsWidth(this);
    return {width, heightForWidth(width)};
}

QSize TiskrelColumnsLayout::minimumSize() const
{
    int width = 0;
    for (QLayoutItem* item : _visible())
        width = std::max(width, item->minimumSize().width());
    // The height is only the margins here; what the rows need is told by heightForWidth.
    return {width + marginsWidth(this), marginsHeight(this)};
}

void TiskrelColumnsLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    _arrange(rect, true);
}

int TiskrelColumnsLayout::_arrange(const QRect& rect, bool apply) const
{
    const QRect area = inner(this, rect);
    const QList<QLayoutItem*> items = _visible();
    // At least one column: 0 would divide by zero below and keep the row loop from advancing.
    const int columns = std::max(1, _columnsFor ? _columnsFor(area.width(), int(items.size())) : 1);
    // 325 wide in 3 columns with a gap of 10 gives 305 / 3 = 101; the 2 pixels left over stay at
    // the right.
    const int cell = std::max(0, (area.width() - _hGap * (columns - 1)) / columns);
    int y = area.top();
    for (qsizetype start = 0; start < items.size(); start += columns) {
        int rowHeight = 0;
        // The last row may be short; its items keep the common cell width.
        const qsizetype end = std::min(items.size(), start + columns);
        for (qsizetype i = start; i < end; ++i)
            rowHeight = std::max(rowHeight, tiskrelItemHeight(items[i], cell));
        // A second pass, because each item gets the full height of its row, known only after the
        // first.
        if (apply)
            for (qsizetype i = start; i < end; ++i)
                items[i]->setGeometry(QRect(area.left() + int(i - start) * (cell + _hGap), y, cell, rowHeight));
        y += rowHeight + _vGap;
    }
    if (!items.isEmpty())
        y -= _vGap;
    return y - area.top() + marginsHeight(this);
}

// ---- max width

TiskrelMaxWidthLayout::TiskrelMaxWidthLayout(int maxWidth, QWidget* parent) : QLayout(parent), _maxWidth(maxWidth)
{
    setContentsMargins(0, 0, 0, 0);
}

TiskrelMaxWidthLayout::~TiskrelMaxWidthLayout()
{
    delete _item;
}

void TiskrelMaxWidthLayout::setMaxWidth(int maxWidth)
{
    _maxWidth = maxWidth;
    invalidate();
}

void TiskrelMaxWidthLayout::setFillsHeight(bool fills)
{
    _fillsHeight = fills;
    invalidate();
}

void TiskrelMaxWidthLayout::addItem(QLayoutItem* item)
{
    // There is room for one item, so a new one replaces and deletes the old.
    delete _item;
    _item = item;
    invalidate();
}

QLayoutItem* TiskrelMaxWidthLayout::takeAt(int index)
{
    if (index != 0 || !_item)
        return nullptr;
    QLayoutItem* item = _item;
    // Ownership passes to the caller; forgetting the item keeps the destructor from deleting it
    // too.
    _item = nullptr;
    return item;
}

bool TiskrelMaxWidthLayout::hasHeightForWidth() const
{
    return _item && _item->hasHeightForWidth();
}

int TiskrelMaxWidthLayout::heightForWidth(int width) const
{
    if (!_item)
        return marginsHeight(this);
    const int available = width - marginsWidth(this);
    // Measured at the width setGeometry will give: with a maximum of 600, an inner width of 800 is
    // measured at 600.
    return tiskrelItemHeight(_item, std::min(available, _maxWidth)) + marginsHeight(this);
}

QSize TiskrelMaxWidthLayout::sizeHint() const
{
    if (!_item)
        return {};
    const QSize hint = _item->sizeHint();
    return {std::min(hint.width(), _maxWidth) + marginsWidth(this), hint.height() + marginsHeight(this)};
}

QSize TiskrelMaxWidthLayout::minimumSize() const
{
    if (!_item)
        return {};
    const QSize min = _item->minimumSize();
    // The maximum also caps the child's minimum width, so a wide child does not force the layout
    // beyond it.
    return {std::min(min.width(), _maxWidth) + marginsWidth(this), min.height() + marginsHeight(this)};
}

void TiskrelMaxWidthLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    if (!_item)
        return;
    const QRect area = inner(this, rect);
    const int width = std::min(area.width(), _maxWidth);
    int height = _item->hasHeightForWidth() ? tiskrelItemHeight(_item, width) : _item->sizeHint().height();
    // Filling replaces the content's height with the area's, though never less than the child's
    // minimum; a vertically expanding child only grows to the area and keeps its content's height
    // if that is larger.
    if (_fillsHeight)
        height = std::max(area.height(), _item->minimumSize().height());
    else if (_item->expandingDirections() & Qt::Vertical)
        height = std::max(height, area.height());
    // The child's height follows its content; a taller area leaves room below.
    _item->setGeometry(QRect(area.left() + (area.width() - width) / 2, area.top(), width, std::max(height, 0)));
}
