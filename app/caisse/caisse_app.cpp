#include "caisse/caisse_app.h"

#include "caisse/core/caisse_router.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/core/theme/caisse_theme.h"
#include "caisse/core/vortan/register_context.h"
#include "caisse/core/vortan/terminal_identity.h"
#include "caisse/features/enrollment/terminal_screen.h"
#include "caisse/features/enrollment/till_picker_screen.h"
#include "caisse/features/sales/presentation/sale/sale_screen.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_stack.h"
#include "core/utils/async.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace {

QCoro::Task<bool> caisseBack(std::weak_ptr<CaisseProviders> weak)
{
    const std::shared_ptr<CaisseProviders> providers = weak.lock();
    if (!providers || providers->isDisposed())
        co_return false;
    CaisseRouter& router = providers->router();
    if (!router.canPop())
        co_return false;
    if (router.topRefusesBack())
        co_return true; // handled: the page stays while its request runs
    router.pop();
    co_return true;
}

// Runs after the till's widgets are gone; owns the container until the lock ends.
// Set once the application's event loop has ended: a till closed from then
// on (the window going as the program ends) sends nothing. A request started
// then never gets its answer, and the task waiting for it would keep the
// till's network managers, and their threads, past the application itself.
bool& caisseQuitting()
{
    static bool quitting = false;
    return quitting;
}

QCoro::Task<void> caisseClose(std::shared_ptr<CaisseProviders> providers)
{
    // The seller's token lives in memory only: it ends with the program.
    if (!caisseQuitting() && providers->hasApi() && providers->api().accessToken()) {
        try {
            // No control is pressed as the window goes: a named job, whose
            // unknown outcome needs nothing read back (the token is dropped
            // here all the same, and the next unlock asks for a new one).
            const BackgroundWrite job("verrouillage de la caisse à la fermeture du programme");
            QCoro::Task<void> locking = providers->terminal().lock(job.handle());
            co_await std::move(locking);
        } catch (...) {
            // Closing goes on: the token is gone on this device.
        }
    }
    co_await providers->dispose();
}

} // namespace

CaisseApp::CaisseApp(QWidget* parent)
    : CaisseProviderScope(std::make_shared<CaisseProviders>(caisseOverridesStandIn().value_or(CaisseOverrides{})), parent)
{
    setObjectName(QStringLiteral("caisse-app"));
    // Once per application (a test's application outlives many tills).
    static QPointer<QCoreApplication> watched;
    if (QCoreApplication* application = QCoreApplication::instance(); application && watched != application) {
        watched = application;
        QObject::connect(application, &QCoreApplication::aboutToQuit, application, [] { caisseQuitting() = true; });
    }
    addRoutes(*providers());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(providers()->router().view());
    applyCaisseTheme(this);
    const std::weak_ptr<CaisseProviders> weak = providers();
    _backHandler = std::make_shared<const TiskrelBackHandler>([weak] { return caisseBack(weak); });
    // Another module, another company or signing out asks the till's own
    // screens first: the payment screen with payments taken asks its
    // question, and refuses while its checkout runs.
    TiskrelLeaveGuard::guardInnerStack(this, providers()->router().view());
}

CaisseApp::~CaisseApp()
{
    if (_hostSlots && _hostSlots->backHandler.value() == _backHandler)
        _hostSlots->backHandler.clear();
    launch(nullptr, caisseClose(providers()));
}

void CaisseApp::addRoutes(CaisseProviders& providers)
{
    CaisseProviders* shared = &providers;
    CaisseRouter& router = providers.router();
    router.addRoute(QStringLiteral("/"), [shared](const std::any&) -> QWidget* { return new TerminalScreen(*shared); });
    router.addRoute(QStringLiteral("/caisse"), [shared](const std::any& extra) -> QWidget* {
        const Json* unlockData = std::any_cast<Json>(&extra);
        if (!unlockData || !unlockData->is_object())
            return nullptr;
        return new TillPickerScreen(*shared, *unlockData);
    });
    router.addRoute(QStringLiteral("/vente"), [shared](const std::any& extra) -> QWidget* {
        const RegisterContext* context = std::any_cast<RegisterContext>(&extra);
        return context ? new SaleScreen(*shared, *context) : nullptr;
    });
}

CaisseRouter& CaisseApp::router() const { return providers()->router(); }

QCoro::Task<bool> CaisseApp::handleBack() { return (*_backHandler)(); }

bool CaisseApp::event(QEvent* event)
{
    const bool handled = CaisseProviderScope::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        _dependenciesChanged();
    return handled;
}

void CaisseApp::_dependenciesChanged()
{
    if (TiskrelHostSlots* found = TiskrelHeaderHost::maybeOf(this); found && found != _hostSlots) {
        _hostSlots = found;
        found->backHandler.setValue(_backHandler);
    }
    // The shell's generic back never removes the till; its back handler does the popping.
    const TiskrelRoute route = TiskrelPageStack::routeOf(this);
    if (route.stack && route.page == this)
        route.stack->refuseGenericPops(this);
}
