#include "plugins/secure_storage_plugin.h"

#include "plugins/channels.h"
#include "plugins/plugin_support.h"
#include "plugins/plugins.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>

#include <qt6keychain/keychain.h>

#include <dlfcn.h>

#include <thread>

namespace plugins {

namespace {

const QString kService = QString::fromLatin1(kSecureStorageService);

// The keyring lives on the session bus. Without an address libdbus would
// try to autolaunch a bus of its own, which cannot hold a keyring anyway.
bool sessionBusConfigured()
{
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFile::exists(runtime + QStringLiteral("/bus"));
}

bool keyringReachable()
{
    if (!sessionBusConfigured())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* interface = bus.isConnected() ? bus.interface() : nullptr;
    if (!interface)
        return false;
    const QStringList activatable = interface->activatableServiceNames().value();
    for (const char* name : {"org.freedesktop.secrets", "org.kde.kwalletd6", "org.kde.kwalletd5"}) {
        const QString service = QString::fromLatin1(name);
        if (interface->isServiceRegistered(service).value() || activatable.contains(service))
            return true;
    }
    return false;
}

void answerUnavailable(const engine::MethodResult& result)
{
    result.error(QStringLiteral("unavailable"), QStringLiteral("aucun trousseau sécurisé n’est accessible sur ce poste"));
}

void answerFailure(const QKeychain::Job& job, const engine::MethodResult& result)
{
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
        return answerUnavailable(result);
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return result.error(QStringLiteral("access_denied"), QStringLiteral("l’accès au trousseau a été refusé"));
    default:
        if (!keyringReachable())
            return answerUnavailable(result);
        return result.error(QStringLiteral("failure"),
                            QStringLiteral("le trousseau a refusé l’opération (%1)").arg(job.errorString()));
    }
}

// Never a plain file: without a keyring the call fails.
template <typename JobType>
JobType* prepare(const QString& key)
{
    auto* job = new JobType(kService);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

void read(const QString& key, const engine::MethodResult& result)
{
    auto* job = prepare<QKeychain::ReadPasswordJob>(key);
    QObject::connect(job, &QKeychain::Job::finished, [result](QKeychain::Job* finished) {
        if (finished->error() == QKeychain::NoError)
            return result.success(static_cast<QKeychain::ReadPasswordJob*>(finished)->textData());
        if (finished->error() == QKeychain::EntryNotFound)
            return result.success(nullValue());
        answerFailure(*finished, result);
    });
    job->start();
}

void write(const QString& key, const QString& value, const engine::MethodResult& result)
{
    auto* job = prepare<QKeychain::WritePasswordJob>(key);
    job->setTextData(value);
    QObject::connect(job, &QKeychain::Job::finished, [result](QKeychain::Job* finished) {
        if (finished->error() == QKeychain::NoError)
            return result.success();
        answerFailure(*finished, result);
    });
    job->start();
}

void remove(const QString& key, const engine::MethodResult& result)
{
    auto* job = prepare<QKeychain::DeletePasswordJob>(key);
    QObject::connect(job, &QKeychain::Job::finished, [result](QKeychain::Job* finished) {
        // Removing what is not there leaves the store as asked.
        if (finished->error() == QKeychain::NoError || finished->error() == QKeychain::EntryNotFound)
            return result.success();
        answerFailure(*finished, result);
    });
    job->start();
}

// The few entry points of the Secret Service library and of GLib used to
// open it early, resolved at run time as the keychain library itself loads
// it (no headers). The keychain's reads and writes go through the library's
// one shared backend: made here, it is ready when they come.
using AsyncReady = void (*)(void* source, void* result, void* data);
using BackendGet = void (*)(int flags, void* cancellable, AsyncReady ready, void* data);
using BackendGetFinish = void* (*)(void* result, void** error);
using ContextNew = void* (*)();
using ContextCall = void (*)(void* context);
using ContextIteration = int (*)(void* context, int mayBlock);
using ErrorFree = void (*)(void* error);
constexpr int kSecretBackendOpenSession = 1 << 1;

struct KeyringOpening {
    BackendGetFinish finish = nullptr;
    bool done = false;
    void* error = nullptr;
};

void openKeyringConnection()
{
    void* secret = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (!secret)
        return;
    auto get = reinterpret_cast<BackendGet>(dlsym(secret, "secret_backend_get"));
    auto finish = reinterpret_cast<BackendGetFinish>(dlsym(secret, "secret_backend_get_finish"));
    auto contextNew = reinterpret_cast<ContextNew>(dlsym(secret, "g_main_context_new"));
    auto push = reinterpret_cast<ContextCall>(dlsym(secret, "g_main_context_push_thread_default"));
    auto pop = reinterpret_cast<ContextCall>(dlsym(secret, "g_main_context_pop_thread_default"));
    auto unref = reinterpret_cast<ContextCall>(dlsym(secret, "g_main_context_unref"));
    auto iterate = reinterpret_cast<ContextIteration>(dlsym(secret, "g_main_context_iteration"));
    auto freeError = reinterpret_cast<ErrorFree>(dlsym(secret, "g_error_free"));
    if (!get || !finish || !contextNew || !push || !pop || !unref || !iterate || !freeError)
        return;
    // As the library's own blocking calls do: a private context on this
    // thread, run until the backend is open. The library keeps the backend
    // and its session for every later caller, whatever their thread.
    KeyringOpening opening{finish};
    void* context = contextNew();
    push(context);
    get(kSecretBackendOpenSession, nullptr,
        [](void*, void* result, void* data) {
            auto* state = static_cast<KeyringOpening*>(data);
            state->finish(result, &state->error);
            state->done = true;
        },
        &opening);
    while (!opening.done)
        iterate(context, 1);
    pop(context);
    unref(context);
    if (opening.error)
        freeError(opening.error);
}

} // namespace

void openKeyringEarly()
{
    if (!sessionBusConfigured())
        return;
    std::thread(openKeyringConnection).detach();
}

void registerSecureStoragePlugin(engine::PluginRegistrar* registrar)
{
    channelFor(registrar, channels::kSecureStorage)
        .setMethodCallHandler([](const engine::MethodCall& call, const engine::MethodResult& result) {
            const bool known = call.method == u"read" || call.method == u"write" || call.method == u"delete";
            if (!known)
                return result.notImplemented();
            const QString key = textArgument(call, "key");
            if (key.isEmpty())
                return result.error(QStringLiteral("invalid_key"), QStringLiteral("la clé de stockage est vide"));
            const QCborValue value = argument(call, "value");
            if (call.method == u"write" && !value.isString())
                return result.error(QStringLiteral("invalid_value"),
                                    QStringLiteral("la valeur à enregistrer doit être un texte"));
            if (!sessionBusConfigured())
                return answerUnavailable(result);
            if (call.method == u"read")
                return read(key, result);
            if (call.method == u"write")
                return write(key, value.toString(), result);
            remove(key, result);
        });
}

} // namespace plugins
