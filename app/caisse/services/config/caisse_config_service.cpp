/*
 * Loads the till's configuration from the server and falls back on a copy in secure storage. A
 * document is decoded before it is stored, and the stored copy is decoded again when read. The
 * notifier is separate: it starts with the built-in default and changes only through setState, so
 * the caller of load has to pass the result on.
 */
#include "caisse/services/config/caisse_config_service.h"

#include "caisse/services/network/terminal_catalog_service.h"
#include "core/platform/platform_channels.h"
#include "core/utils/exceptions.h"

namespace {

// What a failed load gives instead: rethrown (true) or the stored copy.
bool configFailureGoesToCaller(std::exception_ptr failure)
{
    // A 401 goes to the caller; a 503, a failure without a status or an undecodable document leads
    // to the stored copy.
    try {
        std::rethrow_exception(failure);
    } catch (const ApiFailure& refused) {
        return refused.status() && *refused.status() < 500;
    } catch (...) {
        return false;
    }
}

} // namespace

QCoro::Task<CaisseConfig> CaisseConfigService::load(CaisseApi api, QString scope)
{
    Json document;
    CaisseConfig config;
    // The exception is kept for later because C++ allows no co_await inside a catch handler, and
    // the fallback has to await.
    std::exception_ptr failure;
    // Tasks are made in statements of their own: g++ 12 destroys the
    // temporaries of a co_await expression inside a try block twice.
    try {
        QCoro::Task<Json> fetching = TerminalCatalogService(api).config();
        document = co_await std::move(fetching);
        config = CaisseConfig::fromJson(document);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (configFailureGoesToCaller(failure))
            std::rethrow_exception(failure);
        QCoro::Task<CaisseConfig> stored = cached(scope);
        co_return co_await std::move(stored);
    }
    try {
        // One key serves all scopes, so storing this document replaces the copy of any other till.
        const Json stored{{"scope", json::str(scope)}, {"document", document}};
        QCoro::Task<void> writing = SecureStorage::write(cacheKey(), QString::fromUtf8(json::dump(stored)));
        co_await std::move(writing);
    } catch (...) {
        // Kept nowhere else: the next offline start has the previous copy or the default.
    }
    co_return config;
}

QCoro::Task<CaisseConfig> CaisseConfigService::cached(QString scope)
{
    try {
        QCoro::Task<std::optional<QString>> reading = SecureStorage::read(cacheKey());
        const std::optional<QString> text = co_await std::move(reading);
        if (!text)
            co_return CaisseConfig::builtInDefault();
        const Json stored = json::parse(text->toUtf8());
        const Json& storedScope = json::at(stored, "scope");
        const Json& document = json::at(stored, "document");
        // A copy of another scope is passed over, not erased.
        if (!storedScope.is_string() || json::qstr(storedScope.get<std::string>()) != scope || !document.is_object())
            co_return CaisseConfig::builtInDefault();
        co_return CaisseConfig::fromJson(document);
    } catch (...) {
        co_return CaisseConfig::builtInDefault();
    }
}

CaisseConfigNotifier::CaisseConfigNotifier(QObject* parent) : QObject(parent), _state(CaisseConfig::builtInDefault()) {}

// The new state is in place before the signal, so listeners can read state(). The signal is sent
// even when nothing differs.
void CaisseConfigNotifier::setState(CaisseConfig config)
{
    _state = std::move(config);
    emit changed();
}
