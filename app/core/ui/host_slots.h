#pragma once

#include "core/widgets/after_unknown.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// One control of a page header. Both the page's own header card and the
// shell's top bar make their own button from it, so a page never hands a
// widget to the shell.
struct TiskrelHeaderAction {
    QString key{};     // objectName of the control
    QString icon{};    // icon name; may be empty when the label is given
    QString label{};   // shown beside the icon; empty gives an icon button
    QString tooltip{};
    std::function<void()> onPressed{};
    // A press that writes: run as the kit's busy action of pressOwner, keyed
    // by key, so the control is busy until it ends and a control built for
    // the same action meanwhile (the shell's copy, a redraw) comes busy.
    std::optional<PressWrite> press{};
    QPointer<QObject> pressOwner{};
    // The busy action's name when several controls are one action (a save
    // and a delete that must not run together); empty: key.
    QString pressKey{};
    bool enabled = true;
    bool filled = false;
    // A control of the page's own making, built anew for each place that shows it.
    std::function<QWidget*(QWidget* parent)> build{};
};

// Makes the control of an action (a button, or the action's own control).
QWidget* tiskrelMakeHeaderAction(const TiskrelHeaderAction& action, QWidget* parent);

struct TiskrelHeaderData {
    QString title{};
    QString icon{}; // empty: the shell falls back to its own icon
    QList<TiskrelHeaderAction> actions{};
};

// What a page published into `header`. A new object at every publication;
// Slots compare values by identity, so two publications never compare equal.
struct TiskrelHeaderSlot {
    QPointer<QObject> owner{}; // the publishing scaffold while it lives
    quint64 ownerId = 0;     // its identity, still known once it is gone
    TiskrelHeaderData data{};
};

struct TiskrelSectionTab {
    QString label{};
    QString icon{};
    QString selectedIcon{}; // shown while selected; `icon` when empty
};

struct TiskrelSectionsSlot {
    QPointer<QObject> owner{};
    quint64 ownerId = 0;
    QList<TiskrelSectionTab> tabs{};
    int selectedIndex = -1;
    std::function<void(int)> onSelected{};
};

// Pops an application's inner navigation when it can (true), else false.
using TiskrelBackHandler = std::function<QCoro::Task<bool>()>;

// An observable value slot: holds a shared value or nothing and notifies
// whenever it is given a value that is not the one it holds.
template <typename T>
class TiskrelValueSlot {
public:
    using Value = std::shared_ptr<const T>;

    const Value& value() const { return _value; }
    bool isEmpty() const { return !_value; }
    void setValue(Value value)
    {
        if (value == _value)
            return;
        _value = std::move(value);
        if (_notify)
            _notify();
    }
    void clear() { setValue(nullptr); }

private:
    friend class TiskrelHostSlots;
    Value _value;
    std::function<void()> _notify;
};

// The four slots of one shell space. Pages write `header` and the section
// slots; whole applications write `backHandler`; the shell reads them.
class TiskrelHostSlots : public QObject {
    Q_OBJECT
public:
    explicit TiskrelHostSlots(QObject* parent = nullptr);

    TiskrelValueSlot<TiskrelHeaderSlot> header;
    TiskrelValueSlot<TiskrelSectionsSlot> sections;
    TiskrelValueSlot<TiskrelSectionsSlot> rootSections;
    TiskrelValueSlot<TiskrelBackHandler> backHandler;

    // Empties all four, in the order header, sections, rootSections, backHandler.
    void clear();

signals:
    void headerChanged();
    void sectionsChanged();
    void rootSectionsChanged();
    void backHandlerChanged();
};

// The container the shell places around a space's page stack; pages below it
// find the space's slots. The lookup never crosses a window boundary (a dialog
// opened from a page is not in the space).
class TiskrelHeaderHost : public QWidget {
    Q_OBJECT
public:
    explicit TiskrelHeaderHost(TiskrelHostSlots* spaceSlots, QWidget* child = nullptr, QWidget* parent = nullptr);

    TiskrelHostSlots* hostSlots() const { return _slots; }
    void setHostSlots(TiskrelHostSlots* spaceSlots) { _slots = spaceSlots; }
    void setChild(QWidget* child);

    // The slots of the nearest enclosing host (a TiskrelHeaderHost or a page
    // stack given slots), or null outside the shell.
    static TiskrelHostSlots* maybeOf(const QWidget* widget);

private:
    QPointer<TiskrelHostSlots> _slots;
};

namespace tiskrel {

// A fresh owner identity (never reused, unlike addresses).
quint64 nextOwnerId();

// After the current frame: when `state` still lives, write `value` into the
// slot if the page was current, else empty the slot when `state` owns what it
// holds. Nothing is written now.
template <typename T, typename OwnerOf>
void _publishWhenCurrent(QObject* state, quint64 stateId, bool current, TiskrelHostSlots* spaceSlots,
                         TiskrelValueSlot<T> TiskrelHostSlots::*slot, std::shared_ptr<const T> value, OwnerOf ownerOf)
{
    if (!spaceSlots)
        return;
    QPointer<TiskrelHostSlots> target(spaceSlots);
    QMetaObject::invokeMethod(
        state,
        [target, slot, stateId, current, value, ownerOf] {
            if (!target)
                return;
            TiskrelValueSlot<T>& s = (*target).*slot;
            if (current)
                s.setValue(value);
            else if (s.value() && ownerOf(*s.value()) == stateId)
                s.clear();
        },
        Qt::QueuedConnection);
}

// After the current frame: empty the slot when `stateId` owns what it holds.
// Used while the state is being destroyed, so it runs without it.
template <typename T, typename OwnerOf>
void _unpublish(quint64 stateId, TiskrelHostSlots* spaceSlots, TiskrelValueSlot<T> TiskrelHostSlots::*slot, OwnerOf ownerOf)
{
    if (!spaceSlots)
        return;
    QPointer<TiskrelHostSlots> target(spaceSlots);
    QMetaObject::invokeMethod(
        spaceSlots,
        [target, slot, stateId, ownerOf] {
            if (!target)
                return;
            TiskrelValueSlot<T>& s = (*target).*slot;
            if (s.value() && ownerOf(*s.value()) == stateId)
                s.clear();
        },
        Qt::QueuedConnection);
}

// The owner accessors of the two published kinds.
inline quint64 ownerOfHeader(const TiskrelHeaderSlot& slot) { return slot.ownerId; }
inline quint64 ownerOfSections(const TiskrelSectionsSlot& slot) { return slot.ownerId; }

} // namespace tiskrel
