// The application library's entry point, called by the engine.
#include "core/auth/configured_trust.h"
#include "core/company/company_access_service.h"
#include "core/config/app_config.h"
#include "core/http/network_exit.h"
#include "core/session/app_session.h"
#include "core/ui/icons.h"
#include "core/ui/page_registry.h"
#include "core/utils/async.h"
#include "core/utils/background_write.h"
#include "core/utils/exceptions.h"
#include "engine/engine.h"
#include "focus/focus_dock.h"
#include "focus/focus_home_shell.h"
#include "reminders/reminders_pages.h"
#include "tiskrel_app.h"
#include "tiskrel_pages.h"

#include <QApplication>
#include <QLocale>

namespace {

// A run on the local sandbox points the program at its own ".env" and its
// certificate authority, for that process only.
QString configurationPath()
{
    const QByteArray file = qgetenv("TISKREL_ENV_FILE");
    return file.isEmpty() ? QString::fromLatin1(AppConfig::kResourcePath) : QString::fromLocal8Bit(file);
}

// The authority is trusted for the servers of the configuration it came
// with (identity server and backends), not for the rest of the process. Its
// file is read with the first request to one of them.
void trustExtraAuthorities()
{
    const QByteArray file = qgetenv("TISKREL_EXTRA_CA_FILE");
    if (file.isEmpty())
        return;
    QList<QUrl> servers;
    for (const QString& address :
         {AppConfig::keycloakBaseUrl(), AppConfig::tiskrelApiBaseUrl(), AppConfig::vortanApiBaseUrl(), AppConfig::devisApiBaseUrl(),
          AppConfig::clientsApiBaseUrl(), AppConfig::productsApiBaseUrl(), AppConfig::rhApiBaseUrl(),
          AppConfig::interventionsApiBaseUrl(), AppConfig::webshopApiBaseUrl(), AppConfig::caisseApiUrl()})
        servers.append(QUrl(address));
    configured_trust::setFile(QString::fromLocal8Bit(file), servers);
}

QCoro::Task<void> appMain()
{
    // 1. The binding to the engine: the view to mount into and the messenger.
    engine::Engine* engine = engine::Engine::current();
    if (!engine || !qApp) {
        qCritical("The application must be started by the engine.");
        co_return;
    }
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    // The system's fonts and the icon font every screen draws with are read
    // on a thread meanwhile: the stored session comes from another process.
    loadMaterialIconFontAhead();
    // 2. The configuration delivered with the application.
    if (!loadStartupConfiguration(engine, configurationPath()))
        co_return;
    trustExtraAuthorities();
    // 3. The stored session and company, renewed when expired.
    std::optional<QString> failure;
    try {
        co_await AppSession::instance().initialize();
    } catch (const std::exception& error) {
        failure = stripExceptionPrefix(errorText(error));
    }
    // Only the secure storage makes it fail: the program does not go on
    // without it, and says so in its window.
    if (failure) {
        showStartupFailure(engine, *failure);
        co_return;
    }
    // A restored session opens on the company gate: its companies are asked
    // for while the screens are built.
    CompanyAccessService::askAhead();
    // 4. The areas' pages, registered when a page is first asked for (no
    //    first screen opens one), then the root application, its company
    //    gate opening the home shell with its dock. The gate hands the
    //    reminders' push registration over as soon as a company is reached.
    PageRegistry::registerOnFirstUse(registerTiskrelPages);
    registerReminderPushRegistration();
    registerFocusHomeShell();
    registerFocusDock();
    //    It is built inside the view it is mounted in, so styled only once.
    engine->mountRootWidget(new TiskreLApp(engine->view()));
}

} // namespace

extern "C" __attribute__((visibility("default"))) void tiskrel_app_entry(int argc, const char* const* argv)
{
    // The arguments the host hands over are not used.
    (void)argc;
    (void)argv;
    // Every write the program sends is started by the kit: one that is not
    // says so on standard error, where the walks read it.
    kit_writes::checkEveryWrite();
    // The network ends with the event loop, before the application object
    // goes: no thread of it is left to handle an event after.
    if (qApp)
        network_exit::endWithLoopOf(*qApp);
    launch(nullptr, appMain());
}
