#include "plugins/secure_storage_plugin.h"

#include "plugins/channels.h"
#include "plugins/plugin_support.h"
#include "plugins/plugins.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>

#include <qt6keychain/keychain.h>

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

} // namespace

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
