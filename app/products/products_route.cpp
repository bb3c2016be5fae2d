#include "products/products_route.h"

#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_stack.h"
#include "core/ui/screen_scaffold.h"

#include <QPointer>
#include <QTimer>

#include <coroutine>

namespace {

// Resumes once the page has gone, from the event loop (the page's own guard
// is cleared before its destroyed signal comes). Only a plain pointer inside:
// g++ 12 mishandles awaiters with members that have destructors.
struct ProductsRouteClosed {
    QObject* page;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        QObject::connect(page, &QObject::destroyed, [handle] { QTimer::singleShot(0, [handle] { handle.resume(); }); });
    }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<void> productsPushRoute(QWidget* from, QWidget* page)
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
        co_return;
    ProductsRouteClosed closed{page};
    co_await closed;
}

QCoro::Task<void> productsOpenRoute(QWidget* from, QString pageClass, PageArgs args, QString title)
{
    QWidget* page = PageRegistry::pageOrPlaceholder(pageClass, args, PageContext{title, nullptr});
    // A bare placeholder gets a header, whose back button closes the route.
    if (qobject_cast<ModulePlaceholderPage*>(page))
        page = new TiskrelScreenScaffold(title, page);
    co_await productsPushRoute(from, page);
}
