/*
 * Arranges content in one of two ways depending on the available width. The split layout runs a
 * single routine, _arrange, both to measure a height and to place its items, so the height it
 * reports and the geometry it applies cannot drift apart. The width switch holds two complete
 * widgets, shows one and hides the other, and takes its height from the one that fits the width.
 * Both report height for width, so a parent first offers a width, then asks for the height.
 */
#include "gestion/document_detail_layouts.h"

#include <QResizeEvent>

#include <algorithm>

GestionSplitLayout::GestionSplitLayout(int breakpoint, QWidget* parent) : QLayout(parent), _breakpoint(breakpoint)
{
    setContentsMargins(0, 0, 0, 0);
}

GestionSplitLayout::~GestionSplitLayout()
{
    // takeAt returns null once the list is empty, which ends the loop. Deleting a layout item does
    // not delete the widget it wraps.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void GestionSplitLayout::addItem(QLayoutItem* item)
{
    _items.append(item);
}

QLayoutItem* GestionSplitLayout::takeAt(int index)
{
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

int GestionSplitLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // Measures only: with apply false no item moves. The margins come off the width before
    // arranging and go back onto the height after.
    return _arrange(QRect(0, 0, width, 0).marginsRemoved(m), false) + m.top() + m.bottom();
}

QSize GestionSplitLayout::sizeHint() const
{
    int width = 0;
    for (QLayoutItem* item : _items)
        if (!item->isEmpty())
            width += item->sizeHint().width();
    // The preferred width is at least the breakpoint, so given its hint the layout puts the items
    // side by side.
    width = std::max(width, _breakpoint);
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), heightForWidth(width + m.left() + m.right())};
}

QSize GestionSplitLayout::minimumSize() const
{
    int width = 0;
    // The widest single item is enough, not the sum, because the items can be stacked.
    for (QLayoutItem* item : _items)
        if (!item->isEmpty())
            width = std::max(width, item->minimumSize().width());
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), 0};
}

void GestionSplitLayout::setGeometry(const QRect& rect)
{
    // The base class stores the rectangle that contentsRect, and so isBeside, reads.
    QLayout::setGeometry(rect);
    _arrange(rect.marginsRemoved(contentsMargins()), true);
}

namespace {

// The height an element needs at a width (its minimum height counts only
// for elements without a height for width: a wrapped label's minimum is
// measured at some narrow width of its own).
int gestionSplitItemHeight(QLayoutItem* item, int width)
{
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

} // namespace

int GestionSplitLayout::_arrange(const QRect& rect, bool apply) const
{
    QList<QLayoutItem*> shown;
    // Items of hidden widgets count as empty, so they take neither room nor a gap.
    for (QLayoutItem* item : _items)
        if (!item->isEmpty())
            shown.append(item);
    if (shown.isEmpty())
        return 0;
    QLayoutItem* first = shown[0];
    if (shown.size() == 1) {
        const int height = gestionSplitItemHeight(first, rect.width());
        if (apply)
            first->setGeometry(QRect(rect.left(), rect.top(), rect.width(), height));
        return height;
    }
    QLayoutItem* second = shown[1];
    const int secondWidth = std::min(second->sizeHint().width(), rect.width());
    if (besideAt(rect.width())) {
        const int firstWidth = std::max(0, rect.width() - secondWidth - kBesideGap);
        const int firstHeight = gestionSplitItemHeight(first, firstWidth);
        const int secondHeight = gestionSplitItemHeight(second, secondWidth);
        if (apply) {
            first->setGeometry(QRect(rect.left(), rect.top(), firstWidth, firstHeight));
            // QRect::right() is left + width - 1, hence the + 1. With a width of 700 and a second
            // item of 200, the first gets 700 - 200 - 16 = 484 and the second starts at 500.
            second->setGeometry(QRect(rect.right() + 1 - secondWidth, rect.top(), secondWidth, secondHeight));
        }
        return std::max(firstHeight, secondHeight);
    }
    const int firstHeight = gestionSplitItemHeight(first, rect.width());
    const int secondHeight = gestionSplitItemHeight(second, secondWidth);
    if (apply) {
        first->setGeometry(QRect(rect.left(), rect.top(), rect.width(), firstHeight));
        second->setGeometry(QRect(rect.left(), rect.top() + firstHeight + kStackGap, secondWidth, secondHeight));
    }
    return firstHeight + kStackGap + secondHeight;
}

// ---- width switch

namespace {

int gestionFormHeight(const QWidget* form, int width)
{
    if (form->hasHeightForWidth())
        return std::max(form->heightForWidth(width), form->minimumSizeHint().height());
    return form->sizeHint().height();
}

} // namespace

GestionWidthSwitch::GestionWidthSwitch(QWidget* wide, QWidget* narrow, int breakpoint, QWidget* parent)
    : QWidget(parent), _wide(wide), _narrow(narrow), _breakpoint(breakpoint)
{
    _wide->setParent(this);
    _narrow->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // setParent leaves both forms hidden, so a first choice is needed here for one to be shown and
    // for isWide to hold before any resize.
    _choose(width());
}

int GestionWidthSwitch::heightForWidth(int width) const
{
    return gestionFormHeight(width >= _breakpoint ? _wide : _narrow, width);
}

QSize GestionWidthSwitch::sizeHint() const
{
    const int width = std::max(_breakpoint, _wide->sizeHint().width());
    return {width, heightForWidth(width)};
}

QSize GestionWidthSwitch::minimumSizeHint() const
{
    // The narrow form sets the minimum, otherwise the widget could not shrink below the
    // breakpoint.
    return {_narrow->minimumSizeHint().width(), 0};
}

void GestionWidthSwitch::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _choose(event->size().width());
}

void GestionWidthSwitch::_choose(int width)
{
    const bool wide = width >= _breakpoint;
    _wideShown = wide;
    QWidget* shown = wide ? _wide : _narrow;
    QWidget* hidden = wide ? _narrow : _wide;
    hidden->hide();
    shown->setGeometry(0, 0, width, gestionFormHeight(shown, width));
    shown->show();
    // Asks the parent layout for a new height only when the current one differs, which spares a
    // layout pass when it already fits.
    if (height() != gestionFormHeight(shown, width))
        updateGeometry();
}
