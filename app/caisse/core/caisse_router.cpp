/*
 * Keeps the till's current route as the root of a page stack and lays full pages above it, each
 * push being a coroutine that sleeps until its page goes. A push files its page under both a name
 * and a waiting state. A pop, the page's destruction and the router's disposal all end in _finish,
 * which takes the state out, so the first of them to come decides the value.
 */
#include "caisse/core/caisse_router.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/page_stack.h"

#include <QTimer>

CaisseRouter::CaisseRouter(QObject* parent) : QObject(parent) {}

CaisseRouter::~CaisseRouter() { dispose(); }

void CaisseRouter::addRoute(const QString& path, Builder builder) { _routes.insert(path, std::move(builder)); }

TiskrelPageStack* CaisseRouter::view()
{
    if (!_view && !_disposed) {
        _view = new TiskrelPageStack();
        _view->setObjectName(QStringLiteral("caisse-router"));
        go(_location);
    }
    return _view;
}

void CaisseRouter::go(const QString& path, std::any extra)
{
    if (_disposed)
        return;
    if (!_view) {
        // The first screen shown is the one asked for, with its value.
        _view = new TiskrelPageStack();
        _view->setObjectName(QStringLiteral("caisse-router"));
    }
    QWidget* screen = nullptr;
    QString shown = path;
    if (const auto found = _routes.constFind(path); found != _routes.constEnd() && *found)
        screen = (*found)(extra);
    // An unknown path, an empty builder and a builder that gives null all land here, so location()
    // may differ from the path asked for. Without a "/" route a blank widget is shown.
    if (!screen) {
        shown = QStringLiteral("/");
        const Builder home = _routes.value(shown);
        screen = home ? home({}) : new QWidget();
    }
    _location = shown;
    _view->setRoot(screen);
    emit changed();
}

QCoro::Task<std::any> CaisseRouter::push(QString name, QWidget* page)
{
    auto state = std::make_shared<FocusRouteState>();
    if (_disposed || !view() || !page) {
        // The page was handed over, so one that cannot be shown is deleted here.
        delete page;
        co_return std::any();
    }
    _names.insert(page, name);
    _waiting.insert(page, state);
    // The page is already being torn down when this runs: its address serves only as a key.
    connect(page, &QObject::destroyed, this, [this, page] { _finish(page, {}); });
    _view->push(page);
    emit changed();
    FocusRouteAwaiter waiter{state};
    co_return co_await waiter;
}

bool CaisseRouter::canPop() const { return _view && _view->canPop(); }

bool CaisseRouter::topRefusesBack() const
{
    return canPop() && _view->top() && _view->top()->property("caisseBackRefused").toBool();
}

QString CaisseRouter::topName() const { return _view ? _names.value(_view->top()) : QString(); }

void CaisseRouter::pop(std::any result)
{
    if (!canPop())
        return;
    QWidget* leaving = _view->top();
    // Delivered before the stack lets the page go, otherwise its destruction could finish the push
    // first with an empty value.
    _finish(leaving, std::move(result));
    _view->pop();
    emit changed();
}

void CaisseRouter::_finish(QWidget* page, std::any value)
{
    _names.remove(page);
    const std::shared_ptr<FocusRouteState> state = _waiting.take(page);
    if (!state || state->done)
        return;
    state->done = true;
    state->value = std::move(value);
    if (const std::coroutine_handle<> waiter = state->waiter) {
        state->waiter = nullptr;
        // Resumed from the event loop, not from inside the pop.
        QTimer::singleShot(0, [waiter] { waiter.resume(); });
    }
}

void CaisseRouter::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    // A copy of the keys, because _finish removes entries from _waiting during the loop.
    const QList<QWidget*> pushed = _waiting.keys();
    for (QWidget* page : pushed)
        _finish(page, {});
    if (_view)
        _view->setRoot(nullptr);
}
