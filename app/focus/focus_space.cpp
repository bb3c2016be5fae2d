/*
 * Ties a space's content to a widget tree that is built only when asked for. show takes a new
 * navigator key and drops the old tree; page compares that key with the one its tree was built
 * under and reuses or rebuilds it.
 */
#include "focus/focus_space.h"

#include "core/ui/page_stack.h"

namespace {

// The counter is shared by all spaces and starts at 1, so the -1 that _discardPage stores never
// matches a real key.
int nextNavigatorKey()
{
    static int next = 0;
    return ++next;
}

} // namespace

FocusSpace::FocusSpace(int id, QObject* parent)
    : QObject(parent), _id(id), _navigatorKey(nextNavigatorKey()), _slots(new TiskrelHostSlots(this))
{
}

FocusSpace::~FocusSpace()
{
    _discardPage();
}

void FocusSpace::show(FocusContent content)
{
    _content = std::move(content);
    _navigatorKey = nextNavigatorKey();
    _discardPage();
    _slots->clear();
    // Emitted last: a listener that calls page() must find the new content, the new key and empty
    // slots.
    emit contentChanged();
}

void FocusSpace::showKeepingHistory(FocusContent content)
{
    if (_content) {
        _history.append(*_content);
        while (_history.size() > kHistoryLimit)
            _history.removeFirst();
    }
    show(std::move(content));
}

std::optional<FocusContent> FocusSpace::takeLastHistory()
{
    if (_history.isEmpty())
        return std::nullopt;
    return _history.takeLast();
}

void FocusSpace::replaceContent(FocusContent content)
{
    _content = std::move(content);
    // The key is unchanged, so a page already built stays. The new content's builder runs only if
    // no page exists yet.
    emit contentChanged();
}

bool FocusSpace::mayLeave(int from, std::function<void()> retry) const
{
    return !_navigator || _navigator->mayLeave(from, std::move(retry));
}

QWidget* FocusSpace::page(QWidget* parent)
{
    if (!_content)
        return nullptr;
    // _page is a QPointer, so a tree deleted along with its parent reads as null here and is built
    // again.
    if (_page && _pageKey == _navigatorKey) {
        if (parent && _page->parentWidget() != parent)
            _page->setParent(parent);
        return _page;
    }
    _discardPage();
    auto* host = new TiskrelHeaderHost(_slots, nullptr, parent);
    host->setObjectName(QStringLiteral("focus-space-page-%1").arg(_id));
    auto* stack = new TiskrelPageStack(host);
    stack->setHostSlots(_slots);
    host->setChild(stack);
    QWidget* first = _content->builder ? _content->builder(FocusPageContext{_content->title, stack}) : nullptr;
    // The builder may be missing or return null, but the stack still needs a root.
    if (!first)
        first = new QWidget(stack);
    stack->setRoot(first);
    _page = host;
    _navigator = stack;
    _pageKey = _navigatorKey;
    return host;
}

void FocusSpace::_discardPage()
{
    if (_page) {
        // Hidden at once; deleted once the current event is done (the page
        // may be running the click that replaced it).
        _page->hide();
        _page->deleteLater();
    }
    // Cleared now rather than at the deferred deletion, so navigator() and builtPage() stop giving
    // out the old page at once.
    _page = nullptr;
    _navigator = nullptr;
    _pageKey = -1;
}
