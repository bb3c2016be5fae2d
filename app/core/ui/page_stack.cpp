#include "core/ui/page_stack.h"

#include "core/ui/host_slots.h"
#include "core/ui/leave_guard.h"
#include "core/ui/publisher.h"

#include <QApplication>
#include <QEvent>
#include <QStackedLayout>
#include <QTimer>

#include <algorithm>

namespace {

// A page's shortcuts (F5...) work while the focus is inside it. The focus
// left on a leaving page, on a button of the window around (the shell's
// bar) or nowhere goes into the page shown; a field the user types in
// elsewhere in the window keeps it.
void focusTopPage(TiskrelPageStack* stack)
{
    QWidget* page = stack->top();
    if (!page || !stack->isVisible())
        return;
    const QWidget* focused = QApplication::focusWidget();
    if (focused && (page == focused || page->isAncestorOf(focused)))
        return;
    if (focused && focused->window() != stack->window())
        return;
    if (focused && !stack->isAncestorOf(focused) && focused->isVisible() && focused->testAttribute(Qt::WA_InputMethodEnabled))
        return;
    // The field the page chose for itself, else the page.
    QWidget* chosen = page->focusWidget();
    (chosen && chosen->isVisible() ? chosen : page)->setFocus(Qt::OtherFocusReason);
}

// The stack shown again (another space chosen in the shell...): its page takes the focus.
class PageStackShown : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            focusTopPage(static_cast<TiskrelPageStack*>(watched));
        return false;
    }
};

} // namespace

TiskrelPageStack::TiskrelPageStack(QWidget* parent) : QWidget(parent), _layout(new QStackedLayout(this))
{
    _layout->setContentsMargins(0, 0, 0, 0);
    installEventFilter(new PageStackShown(this));
    // A page's inputs are its work without the page asking for it.
    TiskrelLeaveGuard::watchEveryInput();
}

TiskrelPageStack::~TiskrelPageStack()
{
    // Pages die with the stack; they must not call back into a half-destroyed one.
    for (QObject* child : children())
        disconnect(child, nullptr, this, nullptr);
}

void TiskrelPageStack::push(QWidget* page)
{
    if (!page || indexOf(page) >= 0)
        return;
    _pages.append(page);
    _layout->addWidget(page);
    _layout->setCurrentWidget(page);
    connect(page, &QObject::destroyed, this, [this, page] {
        _popRefused.remove(page);
        const qsizetype before = _pages.size();
        _pages.removeIf([](const QPointer<QWidget>& p) { return p.isNull(); });
        if (_pages.size() != before) {
            if (top())
                _layout->setCurrentWidget(top());
            _routesChanged();
        }
    });
    _routesChanged();
}

bool TiskrelPageStack::maybePop()
{
    if (!canPop() || _popRefused.contains(top()))
        return false;
    QPointer<QWidget> leaving = top();
    if (QWidget* owner = _refusingOwner(leaving)) {
        QPointer<TiskrelPageStack> self(this);
        _refusedBy = owner;
        _refusedMove = [self, leaving] {
            if (self && leaving && self->top() == leaving)
                self->maybePop();
        };
        return false;
    }
    pop();
    return true;
}

void TiskrelPageStack::pop()
{
    if (!canPop())
        return;
    QWidget* leaving = _pages.takeLast();
    _layout->setCurrentWidget(top());
    _removePage(leaving);
    _routesChanged();
}

void TiskrelPageStack::setRoot(QWidget* root)
{
    const QList<QPointer<QWidget>> old = _pages;
    _pages.clear();
    for (const QPointer<QWidget>& page : old)
        if (page && page != root)
            _removePage(page);
    if (root) {
        _pages.append(root);
        if (_layout->indexOf(root) < 0)
            _layout->addWidget(root);
        _layout->setCurrentWidget(root);
    }
    _routesChanged();
}

QWidget* TiskrelPageStack::pageAt(int index) const
{
    return index >= 0 && index < _pages.size() ? _pages[index].data() : nullptr;
}

int TiskrelPageStack::indexOf(const QWidget* page) const
{
    for (qsizetype i = 0; i < _pages.size(); ++i)
        if (_pages[i] == page)
            return int(i);
    return -1;
}

void TiskrelPageStack::setPopGuard(QWidget* owner, std::function<bool()> guard)
{
    if (!owner)
        return;
    _guards.removeIf([owner](const Guard& held) { return !held.owner || held.owner == owner; });
    if (guard)
        _guards.append(Guard{owner, std::move(guard)});
}

bool TiskrelPageStack::hasPopGuard(const QWidget* owner) const
{
    return std::any_of(_guards.begin(), _guards.end(), [owner](const Guard& held) { return held.owner && held.owner == owner; });
}

QWidget* TiskrelPageStack::_refusingOwner(QWidget* page)
{
    if (!page)
        return nullptr;
    // Copied: a guard may set or drop guards while it is asked.
    const QList<Guard> guards = _guards;
    for (const Guard& held : guards) {
        QWidget* owner = held.owner;
        if (owner && (owner == page || page->isAncestorOf(owner)) && held.ask && !held.ask())
            return owner;
    }
    return nullptr;
}

bool TiskrelPageStack::resumeLeave(QWidget* owner)
{
    TiskrelPageStack* stack = owner ? of(owner) : nullptr;
    if (!stack || stack->_refusedBy != owner || !stack->_refusedMove)
        return false;
    const std::function<void()> move = std::exchange(stack->_refusedMove, nullptr);
    stack->_refusedBy = nullptr;
    move();
    return true;
}

void TiskrelPageStack::dropLeave(QWidget* owner)
{
    TiskrelPageStack* stack = owner ? of(owner) : nullptr;
    if (stack && stack->_refusedBy == owner) {
        stack->_refusedBy = nullptr;
        stack->_refusedMove = nullptr;
    }
}

void TiskrelPageStack::refuseGenericPops(QWidget* page, bool refuse)
{
    if (refuse)
        _popRefused.insert(page);
    else
        _popRefused.remove(page);
}

bool TiskrelPageStack::mayLeave(int from, std::function<void()> retry)
{
    for (int i = count() - 1; i >= std::max(from, 0); --i) {
        if (QWidget* owner = _refusingOwner(pageAt(i))) {
            _refusedBy = owner;
            _refusedMove = std::move(retry);
            return false;
        }
    }
    return true;
}

void TiskrelPageStack::setHostSlots(TiskrelHostSlots* spaceSlots)
{
    _slots = spaceSlots;
    _routesChanged();
}

TiskrelHostSlots* TiskrelPageStack::hostSlots() const
{
    return _slots;
}

TiskrelRoute TiskrelPageStack::routeOf(const QWidget* widget)
{
    TiskrelRoute route;
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* stack = qobject_cast<TiskrelPageStack*>(w->parentWidget())) {
            route.stack = stack;
            route.page = const_cast<QWidget*>(w);
            const int index = stack->indexOf(w);
            // A page still parented to the stack but out of its list is leaving.
            route.current = index >= 0 && index == stack->count() - 1;
            route.first = index == 0;
            return route;
        }
        if (w->isWindow())
            break;
    }
    return route;
}

void TiskrelPageStack::_removePage(QWidget* page)
{
    _guards.removeIf([page](const Guard& held) { return !held.owner || held.owner == page || page->isAncestorOf(held.owner); });
    _popRefused.remove(page);
    _layout->removeWidget(page);
    page->hide();
    page->deleteLater();
}

void TiskrelPageStack::_routesChanged()
{
    // Every page's publishers see their route change: the covered page
    // withdraws, the uncovered one publishes again.
    for (const QPointer<QWidget>& page : std::as_const(_pages))
        if (page)
            TiskrelPublisher::rebuildAllBelow(page);
    // Later, from the event loop: a page being destroyed may still be on top
    // now, and the focus must never be handed to it.
    QTimer::singleShot(0, this, [this] { focusTopPage(this); });
    emit changed();
}
