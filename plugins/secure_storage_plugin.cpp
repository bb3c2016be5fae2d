#include "plugins/secure_storage_plugin.h"

#include "plugins/channels.h"
#include "plugins/plugin_support.h"
#include "plugins/plugins.h"

#include <qt6keychain/keychain.h>

namespace plugins {

namespace {

const QString kService = QString::fromLatin1(kSecureStorageService);

void answerFailure(const QKeychain::Job& job, const engine::MethodResult& result)
{
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
        return result.error(QStringLiteral("unavailable"),
                            QStringLiteral("aucun trousseau sécurisé n’est accessible sur ce poste"));
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return result.error(QStringLiteral("access_denied"), QStringLiteral("l’accès au trousseau a été refusé"));
    default:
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
            if (call.method == u"read")
                return read(key, result);
            if (call.method == u"write") {
                const QCborValue value = argument(call, "value");
                if (!value.isString())
                    return result.error(QStringLiteral("invalid_value"),
                                        QStringLiteral("la valeur à enregistrer doit être un texte"));
                return write(key, value.toString(), result);
            }
            remove(key, result);
        });
}

} // namespace plugins
