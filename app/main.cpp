// The application library's entry point, called by the engine.
#include "core/config/app_config.h"
#include "core/session/app_session.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "engine/engine.h"
#include "tiskrel_app.h"

#include <QApplication>
#include <QLocale>

namespace {

QCoro::Task<void> appMain()
{
    // 1. The binding to the engine: the view to mount into and the messenger.
    engine::Engine* engine = engine::Engine::current();
    if (!engine || !qApp) {
        qCritical("The application must be started by the engine.");
        co_return;
    }
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    // 2. The configuration delivered with the application.
    try {
        AppConfig::loadResource();
    } catch (const std::exception& error) {
        engine->reportEntryFailure(stripExceptionPrefix(errorText(error)));
        co_return;
    }
    // 3. The stored session and company, renewed when expired.
    std::optional<QString> failure;
    try {
        co_await AppSession::instance().initialize();
    } catch (const std::exception& error) {
        failure = stripExceptionPrefix(errorText(error));
    }
    if (failure) {
        engine->reportEntryFailure(*failure);
        co_return;
    }
    // 4. The root application.
    engine->mountRootWidget(new TiskreLApp());
}

} // namespace

extern "C" __attribute__((visibility("default"))) void tiskrel_app_entry(int argc, const char* const* argv)
{
    // The arguments the host hands over are not used.
    (void)argc;
    (void)argv;
    launch(nullptr, appMain());
}
