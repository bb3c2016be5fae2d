/*
 * Draws the tabs as a row of buttons that scrolls sideways, or hides that bar and publishes the
 * tabs when a host is found. Clicks on the buttons and calls through the published slot both end
 * in _choose(), which asks the leave guard before calling the page's callback. Neither path
 * changes _selected: the highlight moves only when the page calls setSelectedIndex(). The
 * published value is a snapshot, so the setters for tabs, index and callback call rebuild() to
 * publish a new one.
 */
#include "core/ui/section_tabs.h"

#include "core/ui/drag_scroll.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_stack.h"
#include "core/ui/theme.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

TiskrelSectionTabs::TiskrelSectionTabs(const QList<TiskrelSectionTab>& tabs, int selectedIndex, std::function<void(int)> onSelected,
                                       QWidget* parent)
    : TiskrelPublisher(parent), _tabs(tabs), _selected(selectedIndex), _onSelected(std::move(onSelected))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    _bar = new QFrame(this);
    TiskrelTheme::setRole(_bar, QStringLiteral("tabBar"));
    auto* barLayout = new QVBoxLayout(_bar);
    barLayout->setContentsMargins(5, 5, 5, 5);
    _scroll = new QScrollArea(_bar);
    _scroll->setObjectName(QStringLiteral("tiskrel-section-tabs-scroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget { background: transparent; border: none; }"));
    _row = new QWidget;
    _rowLayout = new QHBoxLayout(_row);
    _rowLayout->setContentsMargins(0, 0, 0, 0);
    _rowLayout->setSpacing(5);
    // This stretch stays last and holds the tabs to the left; _rebuildButtons() inserts the
    // buttons in front of it.
    _rowLayout->addStretch(1);
    _scroll->setWidget(_row);
    _scroll->viewport()->setAutoFillBackground(false);
    // No scroll bar over the tabs at narrow widths: the row moves by wheel and drag.
    _sideways = new TiskrelSidewaysScroll(_scroll);
    barLayout->addWidget(_scroll);
    outer->addWidget(_bar);

    connect(TiskrelTheme::notifier(), &TiskrelThemeNotifier::changed, this, &TiskrelSectionTabs::_refreshSelection);
    // Needs _row, _rowLayout and _sideways, which are all set by this point.
    _rebuildButtons();
    rebuild();
}

TiskrelSectionTabs::~TiskrelSectionTabs()
{
    // build() may have filled both slots, the second one only on a first page, so both are
    // withdrawn.
    tiskrel::_unpublish(ownerId(), _slots, &TiskrelHostSlots::sections, tiskrel::ownerOfSections);
    tiskrel::_unpublish(ownerId(), _slots, &TiskrelHostSlots::rootSections, tiskrel::ownerOfSections);
}

void TiskrelSectionTabs::setTabs(const QList<TiskrelSectionTab>& tabs)
{
    _tabs = tabs;
    _rebuildButtons();
    rebuild();
}

// Does not call _onSelected, so the page can call this from inside that callback without a loop.
// An index outside the list, such as -1, leaves no tab checked.
void TiskrelSectionTabs::setSelectedIndex(int index)
{
    _selected = index;
    _refreshSelection();
    rebuild();
}

void TiskrelSectionTabs::setOnSelected(std::function<void(int)> onSelected)
{
    _onSelected = std::move(onSelected);
    rebuild();
}

std::shared_ptr<const TiskrelSectionsSlot> TiskrelSectionTabs::_value() const
{
    auto slot = std::make_shared<TiskrelSectionsSlot>();
    slot->owner = const_cast<TiskrelSectionTabs*>(this);
    slot->ownerId = ownerId();
    slot->tabs = _tabs;
    slot->selectedIndex = _selected;
    if (_onSelected) {
        // Whoever shares the slot may keep it longer than this element lives; the guarded pointer
        // then turns a late choice into nothing.
        QPointer<TiskrelSectionTabs> self(const_cast<TiskrelSectionTabs*>(this));
        slot->onSelected = [self](int index) {
            if (self)
                self->_choose(index);
        };
    }
    return slot;
}

void TiskrelSectionTabs::build()
{
    // There is no nesting test as in the scaffold: finding a host is enough to publish.
    TiskrelHostSlots* found = TiskrelHeaderHost::maybeOf(this);
    if (_slots && _slots != found) {
        tiskrel::_unpublish(ownerId(), _slots, &TiskrelHostSlots::sections, tiskrel::ownerOfSections);
        tiskrel::_unpublish(ownerId(), _slots, &TiskrelHostSlots::rootSections, tiskrel::ownerOfSections);
    }
    _slots = found;
    _bar->setVisible(!found);
    if (!found)
        return;

    const TiskrelRoute route = TiskrelPageStack::routeOf(this);
    const auto value = _value();
    tiskrel::_publishWhenCurrent(this, ownerId(), route.current, found, &TiskrelHostSlots::sections, value, tiskrel::ownerOfSections);
    if (route.first) {
        // The first page's tabs, whatever lies above it: no owner or current test.
        QPointer<TiskrelHostSlots> target(found);
        // Queued with this as context, the call is dropped if the tabs are destroyed first; target
        // covers the slots going first. Two builds within one event queue two calls, and the later
        // value is set last.
        QMetaObject::invokeMethod(
            this,
            [target, value] {
                if (target)
                    target->rootSections.setValue(value);
            },
            Qt::QueuedConnection);
    }
}

// Choosing the tab already selected is not filtered out: it asks the guard and reports like any
// other.
void TiskrelSectionTabs::_choose(int index)
{
    if (!_onSelected)
        return;
    QPointer<TiskrelSectionTabs> self(this);
    QWidget* content = _content ? _content.data() : parentWidget();
    // A refusal ends this attempt. The function passed along lets the guard start the same choice
    // again, which then reads _content and _onSelected afresh.
    if (!TiskrelLeaveGuard::mayReplace(content, [self, index] {
            if (self)
                self->_choose(index);
        }))
        return;
    // Copied: the page may rebuild its tabs as it selects.
    const std::function<void(int)> onSelected = _onSelected;
    onSelected(index);
}

void TiskrelSectionTabs::_rebuildButtons()
{
    for (QPushButton* button : std::as_const(_buttons))
        delete button;
    _buttons.clear();
    for (int i = 0; i < _tabs.size(); ++i) {
        auto* button = new TiskrelSectionTabButton(_tabs[i].label, _row);
        button->setObjectName(QStringLiteral("tiskrel-section-tab-%1").arg(i));
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        TiskrelTheme::setVariant(button, QStringLiteral("tab"));
        _sideways->watch(button);
        // The captured i stays right because setTabs() remakes the buttons whenever the list
        // changes.
        connect(button, &QPushButton::clicked, this, [this, i] { _choose(i); });
        // The old buttons were deleted at once and have left the layout, so position i here
        // matches tab i.
        _rowLayout->insertWidget(i, button);
        _buttons.append(button);
    }
    _refreshSelection();
}

void TiskrelSectionTabs::_refreshSelection()
{
    for (int i = 0; i < _buttons.size(); ++i) {
        QPushButton* button = _buttons[i];
        const bool selected = i == _selected;
        // setChecked() does not emit clicked, so refreshing never leads back into _choose(). It
        // comes before the icon so that the colour function below sees the new state.
        button->setChecked(selected);
        // Relies on one button per tab, in the same order.
        const TiskrelSectionTab& tab = _tabs[i];
        // A tab without a selectedIcon keeps its plain icon when selected.
        const QString icon = selected && !tab.selectedIcon.isEmpty() ? tab.selectedIcon : tab.icon;
        if (icon.isEmpty())
            button->setIcon({});
        else
            tiskrelSetButtonIcon(button, icon, 18, [button](const TiskrelColors& c) {
                return button->isChecked() ? c.onPrimary : c.onSurfaceVariant;
            });
    }
}
