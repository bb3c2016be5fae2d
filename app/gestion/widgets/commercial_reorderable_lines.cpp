/*
 * Each line widget sits in a frame under a header with a drag handle, a numbered title and a move
 * menu. Mouse events on a handle reach eventFilter, which drives startDrag, dragTo and endDrag;
 * the menu goes through moveUp and moveDown. Both ways end in onReorder, and the entries keep
 * their order until the owner calls setLines. During a drag, _dragIndex holds the entry being
 * moved and _pointerY the last pointer height, which the scroll timer and the drop both read.
 */
#include "gestion/widgets/commercial_reorderable_lines.h"

#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "gestion/document_detail_parts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

CommercialReorderableLines::CommercialReorderableLines(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("commercial-reorderable-lines"));
    _column = docview::column(this, 0);
    connect(&_autoScroll, &QTimer::timeout, this, &CommercialReorderableLines::autoScrollTick);
}

CommercialReorderableLines::~CommercialReorderableLines() { _autoScroll.stop(); }

// Builds the frame and takes the line into it as a child. The title text and the menu's actions
// are left empty because they depend on the position; refreshHeaders fills them.
CommercialReorderableLines::Entry CommercialReorderableLines::makeEntry(QWidget* line)
{
    Entry entry;
    entry.line = line;
    entry.frame = new QWidget(this);
    auto* column = docview::column(entry.frame, 0);
    auto* header = new QWidget(entry.frame);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* handle = new TiskrelIconLabel(QStringLiteral("drag_indicator"), 20,
                                        [](const TiskrelColors& colors) { return colors.primary; }, header);
    handle->setObjectName(QStringLiteral("line-drag-handle"));
    handle->setContentsMargins(10, 10, 10, 10);
    handle->setToolTip(QStringLiteral("Glisser pour déplacer la ligne"));
    // The handle has no drag code of its own: its events come to eventFilter, which recognises the
    // entry by this pointer.
    handle->installEventFilter(this);
    auto* title = docview::text(QString(), header, TiskrelTextStyle::labelMedium, -1, false);
    title->setObjectName(QStringLiteral("line-title"));
    auto* menu = new QToolButton(header);
    menu->setObjectName(QStringLiteral("line-move-menu"));
    menu->setToolTip(QStringLiteral("Déplacer la ligne"));
    menu->setAutoRaise(true);
    menu->setPopupMode(QToolButton::InstantPopup);
    tiskrelSetButtonIcon(menu, QStringLiteral("swap_vert"), 18,
                         [](const TiskrelColors& colors) { return colors.onSurfaceVariant; });
    menu->setMenu(new QMenu(menu));
    row->addWidget(handle);
    row->addWidget(title, 1);
    row->addWidget(menu);
    column->addWidget(header);
    line->setParent(entry.frame);
    column->addWidget(line);
    column->addSpacing(12);
    // Changing a widget's parent hides it, so it has to be shown again.
    line->show();
    entry.handle = handle;
    entry.title = title;
    entry.menu = menu;
    return entry;
}

// Entries still wanted move from _entries to kept, so whatever remains in _entries afterwards
// belongs to lines that are gone.
void CommercialReorderableLines::setLines(const QList<QWidget*>& lines)
{
    QList<Entry> kept;
    for (QWidget* line : lines) {
        const auto found = std::find_if(_entries.begin(), _entries.end(), [line](const Entry& e) { return e.line == line; });
        if (found != _entries.end()) {
            kept.append(*found);
            _entries.erase(found);
        } else {
            kept.append(makeEntry(line));
        }
    }
    // A line still inside its frame is deleted with it, so the owner must not use a dropped line
    // widget afterwards.
    for (const Entry& gone : std::as_const(_entries))
        gone.frame->deleteLater();
    _entries = kept;
    // Taking a frame out of the layout leaves the widget and its parent as they are. Adding all
    // frames again in sequence therefore gives the new order without recreating anything.
    for (const Entry& entry : std::as_const(_entries))
        _column->removeWidget(entry.frame);
    for (const Entry& entry : std::as_const(_entries))
        _column->addWidget(entry.frame);
    refreshHeaders();
}

void CommercialReorderableLines::refreshHeaders()
{
    const int n = count();
    for (int i = 0; i < n; ++i) {
        const Entry& entry = _entries.at(i);
        static_cast<QLabel*>(entry.title)->setText(QStringLiteral("Ligne ") + QString::number(i + 1));
        // A single line has nowhere to go, so its handle is disabled.
        entry.handle->setEnabled(n > 1);
        entry.handle->setCursor(n > 1 ? Qt::OpenHandCursor : Qt::ArrowCursor);
        QMenu* menu = static_cast<QToolButton*>(entry.menu)->menu();
        menu->clear();
        if (i > 0) {
            QAction* up = menu->addAction(QStringLiteral("Monter"));
            up->setObjectName(QStringLiteral("line-move-up"));
            // The line widget is captured rather than its position, which is looked up when the
            // action fires.
            connect(up, &QAction::triggered, this, [this, line = entry.line] {
                for (int at = 0; at < count(); ++at)
                    if (_entries.at(at).line == line)
                        moveUp(at);
            });
        }
        if (i < n - 1) {
            QAction* down = menu->addAction(QStringLiteral("Descendre"));
            down->setObjectName(QStringLiteral("line-move-down"));
            connect(down, &QAction::triggered, this, [this, line = entry.line] {
                for (int at = 0; at < count(); ++at)
                    if (_entries.at(at).line == line)
                        moveDown(at);
            });
        }
    }
}

// True means the move exists at this position, even when no onReorder is set to receive it.
bool CommercialReorderableLines::moveUp(int index)
{
    if (index <= 0 || index >= count())
        return false;
    if (onReorder)
        onReorder(index, index - 1);
    return true;
}

// With lines A, B and C, moving A down reports (0, 2): A goes before C, counted while A is still
// in place.
bool CommercialReorderableLines::moveDown(int index)
{
    if (index < 0 || index >= count() - 1)
        return false;
    if (onReorder)
        onReorder(index, index + 2);
    return true;
}

// With middles at 50, 150 and 250, dragging the first entry to 200 passes only the middle at 150,
// so the place is 1.
int CommercialReorderableLines::targetIndex(int globalY) const
{
    // The final place: the number of other entries whose middle lies above the pointer.
    int place = 0;
    for (int i = 0; i < count(); ++i) {
        if (i == _dragIndex)
            continue;
        const QWidget* frame = _entries.at(i).frame;
        // Positions are read in screen coordinates at the time of the call, so scrolling during
        // the drag is taken into account.
        const int middle = frame->mapToGlobal(QPoint(0, frame->height() / 2)).y();
        if (globalY > middle)
            ++place;
    }
    return place;
}

void CommercialReorderableLines::startDrag(int index, int globalY)
{
    if (count() < 2 || index < 0 || index >= count())
        return;
    _dragIndex = index;
    _pointerY = globalY;
    _autoScroll.stop();
    // The timer runs for the whole drag; each tick decides from the pointer whether to scroll.
    _autoScroll.start(kReorderAutoScrollTick.ms());
}

void CommercialReorderableLines::dragTo(int globalY) { _pointerY = globalY; }

void CommercialReorderableLines::endDrag()
{
    _autoScroll.stop();
    if (_dragIndex < 0)
        return;
    const int from = _dragIndex;
    // The place is computed while _dragIndex is still set, because targetIndex leaves that entry
    // out. The index is cleared before the callback, so a setLines call made from it finds no drag
    // under way.
    const int place = targetIndex(_pointerY);
    _dragIndex = -1;
    if (place == from || !onReorder)
        return;
    // A final place below the start is shifted by one to count the moved line: from 0 to place 1
    // is reported as (0, 2), from 2 to place 0 as (2, 0).
    onReorder(from, place > from ? place + 1 : place);
}

void CommercialReorderableLines::cancelDrag()
{
    _autoScroll.stop();
    _dragIndex = -1;
}

QScrollArea* CommercialReorderableLines::scrollArea() const
{
    for (QWidget* up = parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up))
            return area;
    return nullptr;
}

// Works from the stored pointer height, so scrolling goes on while the mouse rests near an edge.
// For a viewport starting at 100 and 600 high, a pointer above 164 scrolls up by 10 and one below
// 636 scrolls down by 10.
void CommercialReorderableLines::autoScrollTick()
{
    QScrollArea* area = scrollArea();
    if (!area || !area->isVisible() || area->viewport()->height() <= 0)
        return;
    const int top = area->viewport()->mapToGlobal(QPoint(0, 0)).y();
    const int height = area->viewport()->height();
    int step = 0;
    if (_pointerY < top + autoScrollEdge)
        step = -autoScrollStep;
    else if (_pointerY > top + height - autoScrollEdge)
        step = autoScrollStep;
    if (step == 0)
        return;
    QScrollBar* bar = area->verticalScrollBar();
    bar->setValue(std::clamp(bar->value() + step, bar->minimum(), bar->maximum()));
}

// Qt keeps sending moves and the release to the widget where the button was pressed, so the handle
// receives the whole drag even when the pointer leaves it.
bool CommercialReorderableLines::eventFilter(QObject* watched, QEvent* event)
{
    int index = -1;
    for (int i = 0; i < count(); ++i)
        if (_entries.at(i).handle == watched)
            index = i;
    if (index < 0)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            startDrag(index, int(mouse->globalPosition().y()));
        return true;
    }
    case QEvent::MouseMove:
        if (_dragIndex >= 0)
            dragTo(int(static_cast<QMouseEvent*>(event)->globalPosition().y()));
        return true;
    case QEvent::MouseButtonRelease:
        if (_dragIndex >= 0) {
            // The release position replaces the last move's, so the drop uses the final pointer
            // height.
            dragTo(int(static_cast<QMouseEvent*>(event)->globalPosition().y()));
            endDrag();
        }
        return true;
    // A hidden handle, or one that lost the mouse, may not receive the release, so the drag ends
    // without reporting a move.
    case QEvent::Hide:
    case QEvent::UngrabMouse:
        cancelDrag();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
