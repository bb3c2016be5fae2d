#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>

class QStackedLayout;
class TiskrelHostSlots;
class TiskrelPageStack;

// Where a widget stands in its navigator: the page (direct child of the
// stack) that contains it, whether that page is the top one and whether it is
// the first one. A widget in no stack has no route and counts as current and first.
struct TiskrelRoute {
    TiskrelPageStack* stack = nullptr;
    QWidget* page = nullptr;
    bool current = true;
    bool first = true;
};

// A navigator: a stack of pages of which only the top one shows. The home
// shell keeps one per workspace; a route of its own outside the shell may use
// one too. Popped pages are deleted once the current event is done.
class TiskrelPageStack : public QWidget {
    Q_OBJECT
public:
    explicit TiskrelPageStack(QWidget* parent = nullptr);
    ~TiskrelPageStack() override;

    void push(QWidget* page);
    // Pops the top page when there is one below it and its guards agree; true when popped.
    bool maybePop();
    // Pops the top page when there is one below it, ignoring its guard.
    void pop();
    // Removes every page and shows `root` alone.
    void setRoot(QWidget* root);

    bool canPop() const { return _pages.size() > 1; }
    int count() const { return int(_pages.size()); }
    QWidget* top() const { return _pages.isEmpty() ? nullptr : _pages.last().data(); }
    QWidget* pageAt(int index) const;
    int indexOf(const QWidget* page) const;

    // A page, or a part of one (a form in it), may refuse to be left
    // (unsaved changes...): the guard answers false. It is asked before the
    // page is popped, and before the content it belongs to is replaced or
    // closed (mayLeave). One guard per owner; a null guard removes it.
    void setPopGuard(QWidget* owner, std::function<bool()> guard);
    bool hasPopGuard(const QWidget* owner) const;
    // Whether the pages from the top down to the one at index `from` may all
    // be discarded: their guards are asked in that order, and the first one
    // that refuses ends the question. The refusing guard's owner is usually
    // asking its user: `retry` is the move that was refused, kept for it
    // (see resumeLeave).
    bool mayLeave(int from = 0, std::function<void()> retry = {});

    // The owner of a guard that refused, once its user chose to leave
    // anyway: runs the move it refused (which asks the guards again) and
    // answers true; false when no move waits for it (the owner then closes
    // its page itself).
    static bool resumeLeave(QWidget* owner);
    // The owner's user chose to stay: the move it refused is dropped.
    static void dropLeave(QWidget* owner);
    // A whole application hosted as a page (the till) handles the back action
    // itself: maybePop() never removes it. Replacing or closing the content
    // it belongs to is not concerned.
    void refuseGenericPops(QWidget* page, bool refuse = true);

    // Slots of the space this stack belongs to, when it is a space of the shell.
    void setHostSlots(TiskrelHostSlots* spaceSlots);
    TiskrelHostSlots* hostSlots() const;

    static TiskrelRoute routeOf(const QWidget* widget);
    // The nearest stack above widget (not crossing windows), or null.
    static TiskrelPageStack* of(const QWidget* widget) { return routeOf(widget).stack; }

signals:
    void changed();

private:
    // The first guard of `page` (itself or a widget inside it) that refuses, or null.
    QWidget* _refusingOwner(QWidget* page);
    void _removePage(QWidget* page);
    void _routesChanged();

    QStackedLayout* _layout;
    QList<QPointer<QWidget>> _pages;
    // Owners held weakly: a guard goes with its owner, whichever dies first.
    struct Guard {
        QPointer<QWidget> owner;
        std::function<bool()> ask;
    };
    QList<Guard> _guards;
    QPointer<QWidget> _refusedBy;
    std::function<void()> _refusedMove;
    QSet<const QWidget*> _popRefused;
    QPointer<TiskrelHostSlots> _slots;
};
