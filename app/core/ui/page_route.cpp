#include "core/ui/page_route.h"

#include "core/ui/page_stack.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <coroutine>
#include <memory>

namespace {

// The values routes were closed with, until their awaiter takes them.
QHash<const QObject*, QVariant>& pageRouteResults()
{
    static QHash<const QObject*, QVariant> results;
    return results;
}

// The values routes give when they are left without closePageWithResult.
QHash<const QObject*, QVariant>& pageRouteDefaults()
{
    static QHash<const QObject*, QVariant> defaults;
    return defaults;
}

// Resumes from the event loop once the page is gone (a popped page is
// deleted after the current event). Only plain members: g++ 12 mishandles
// awaiters whose members have destructors.
struct PageRouteClosed {
    QObject* page;
    QVariant* result;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        QVariant* into = result;
        QObject::connect(page, &QObject::destroyed, [handle, into](QObject* gone) {
            const QVariant fallback = pageRouteDefaults().take(gone);
            *into = pageRouteResults().contains(gone) ? pageRouteResults().take(gone) : fallback;
            QTimer::singleShot(0, [handle] { handle.resume(); });
        });
    }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<QVariant> pushPageForResult(QWidget* from, QWidget* page)
{
    QPointer<QWidget> alive(page);
    if (TiskrelPageStack* stack = TiskrelPageStack::of(from)) {
        stack->push(page);
    } else {
        page->setParent(nullptr);
        page->setAttribute(Qt::WA_DeleteOnClose);
        page->resize(1000, 720);
        page->show();
    }
    if (!alive)
        co_return QVariant();
    auto result = std::make_unique<QVariant>();
    PageRouteClosed closed{page, result.get()};
    co_await closed;
    co_return *result;
}

void closePageWithResult(QWidget* page, QVariant result)
{
    if (!page)
        return;
    const TiskrelRoute route = TiskrelPageStack::routeOf(page);
    QWidget* routePage = route.stack && route.page ? route.page : page->window();
    pageRouteResults().insert(routePage, std::move(result));
    if (route.stack && route.stack->top() == routePage && route.stack->canPop()) {
        route.stack->pop();
        return;
    }
    if (route.stack && route.page) {
        // The route stands alone on its navigator: nothing to go back to.
        pageRouteResults().remove(routePage);
        return;
    }
    routePage->close();
}

void setPageRouteResult(QWidget* page, QVariant result)
{
    if (!page)
        return;
    if (!pageRouteDefaults().contains(page))
        // After the awaiter, which reads it when the page goes.
        QObject::connect(page, &QObject::destroyed, [](QObject* gone) { QTimer::singleShot(0, [gone] { pageRouteDefaults().remove(gone); }); });
    pageRouteDefaults().insert(page, std::move(result));
}
