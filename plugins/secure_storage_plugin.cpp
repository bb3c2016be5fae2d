#include "plugins/secure_storage_plugin.h"

#include "plugins/channels.h"
#include "plugins/plugin_support.h"
#include "plugins/plugins.h"
#include "plugins/secret_service_reader.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QHash>
#include <QList>
#include <QSet>

#include <qt6keychain/keychain.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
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

// What the keyring thread reads ahead for the program's first reads: each
// key's text (nullopt when the keyring has no such entry), answered once,
// to the first read of that key. A key written or deleted meanwhile is read
// from the keyring again; so is one the thread could not read.
struct ReadAhead {
    std::mutex mutex;
    bool started = false;
    bool done = false;
    QHash<QString, std::optional<QString>> values;
    QSet<QString> overtaken; // written or deleted since the thread was started
    QSet<QString> held;      // found in the keyring by the thread
    QList<std::pair<QString, engine::MethodResult>> waiting;
    std::condition_variable read; // once done
    bool wrote = false; // an entry was written through the plug-in since the program started
};

// Never destroyed: the thread may still run when the program ends.
ReadAhead& readAhead()
{
    static auto* state = new ReadAhead;
    return *state;
}

// A note that the keyring held none of the keys read ahead, with those keys,
// in the login session's runtime folder (beside its session bus, and gone
// with it): the next start answers their first reads with nothing at once,
// and opens the keyring on its first real use rather than before its first
// screen. It holds no secret, only that there was none; any write through
// the plug-in removes it first, so what is stored since is read from the
// keyring. An entry stored by another program meanwhile is seen once the
// note goes.
QString emptyKeyringNote()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? QString() : runtime + QStringLiteral("/tiskrel-keyring-empty");
}

// Read and written with the system's calls: it is read first thing in the
// program, before the toolkit's file machinery serves anything else, and a
// link put in its place is never followed.
bool notedEmpty(const QStringList& keys)
{
    const QString path = emptyKeyringNote();
    const int fd = path.isEmpty() ? -1 : ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[4096];
    const ssize_t size = ::read(fd, text, sizeof text);
    ::close(fd);
    if (size <= 0)
        return false;
    const QStringList noted = QString::fromUtf8(text, size).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& key : keys)
        if (!noted.contains(key))
            return false;
    return true;
}

// Under the read-ahead's lock, so that a write through the plug-in and the
// thread's note never cross.
void noteEmpty(const QStringList& keys)
{
    const QString path = emptyKeyringNote();
    const int fd = path.isEmpty() ? -1
                                  : ::open(QFile::encodeName(path).constData(),
                                           O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const QByteArray text = keys.join(u'\n').toUtf8() + '\n';
    const bool whole = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    // A note cut short would name fewer keys: never read as covering them all, but not left either.
    if (!whole)
        ::unlink(QFile::encodeName(path).constData());
}

void removeEmptyNote()
{
    const QString path = emptyKeyringNote();
    if (!path.isEmpty())
        ::unlink(QFile::encodeName(path).constData());
}

void dropEmptyNote()
{
    ReadAhead& ahead = readAhead();
    const std::lock_guard lock(ahead.mutex);
    ahead.wrote = true;
    removeEmptyNote();
}

void readFromKeyring(const QString& key, const engine::MethodResult& result);

void answerRead(const std::optional<QString>& value, const engine::MethodResult& result)
{
    result.success(value ? QCborValue(*value) : nullValue());
}

// True when the read is answered from what the thread read ahead, now or
// once it is done.
bool readAheadAnswers(const QString& key, const engine::MethodResult& result)
{
    ReadAhead& ahead = readAhead();
    const std::lock_guard lock(ahead.mutex);
    if (!ahead.started)
        return false;
    if (!ahead.done) {
        if (ahead.overtaken.contains(key))
            return false;
        ahead.waiting.append({key, result});
        return true;
    }
    const auto found = ahead.values.constFind(key);
    if (found == ahead.values.constEnd())
        return false;
    const std::optional<QString> value = *found;
    ahead.values.erase(found);
    answerRead(value, result);
    return true;
}

void forgetReadAhead(const QString& key)
{
    ReadAhead& ahead = readAhead();
    const std::lock_guard lock(ahead.mutex);
    ahead.values.remove(key);
    if (ahead.started && !ahead.done)
        ahead.overtaken.insert(key);
}

void read(const QString& key, const engine::MethodResult& result)
{
    if (!readAheadAnswers(key, result))
        readFromKeyring(key, result);
}

void readFromKeyring(const QString& key, const engine::MethodResult& result)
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
    forgetReadAhead(key);
    dropEmptyNote();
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
    forgetReadAhead(key);
    auto* job = prepare<QKeychain::DeletePasswordJob>(key);
    QObject::connect(job, &QKeychain::Job::finished, [result](QKeychain::Job* finished) {
        // Removing what is not there leaves the store as asked.
        if (finished->error() == QKeychain::NoError || finished->error() == QKeychain::EntryNotFound)
            return result.success();
        answerFailure(*finished, result);
    });
    job->start();
}

// The text of a key as the keychain library reads it: its plain text entry
// (attributes "user", the key; "server", the service; "type"), else its
// bytes entry decoded; nullopt when there is neither, no value at all when
// the reader could not tell (the keychain library then reads it).
std::optional<std::optional<QString>> lookUp(SecretServiceReader& reader, const QString& key)
{
    const std::string user = key.toStdString();
    for (const char* type : {"plaintext", "base64"}) {
        const std::optional<std::optional<QByteArray>> found =
            reader.lookUp({{"user", user}, {"server", kSecureStorageService}, {"type", type}});
        if (!found)
            return std::nullopt;
        if (*found) {
            const bool bytes = std::strcmp(type, "base64") == 0;
            return std::optional<QString>(QString::fromUtf8(bytes ? QByteArray::fromBase64(**found) : **found));
        }
    }
    return std::optional<QString>();
}

// The keys' entries read through the reader (none without it), handed to
// the reads waiting for them.
void readAheadFrom(SecretServiceReader* reader, const QStringList& keys)
{
    QHash<QString, std::optional<QString>> values;
    for (const QString& key : keys)
        if (reader)
            if (std::optional<std::optional<QString>> value = lookUp(*reader, key))
                values.insert(key, *value);
    ReadAhead& ahead = readAhead();
    QList<std::pair<QString, engine::MethodResult>> waiting;
    {
        const std::lock_guard lock(ahead.mutex);
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (!ahead.overtaken.contains(it.key()))
                ahead.values.insert(it.key(), it.value());
            if (it.value())
                ahead.held.insert(it.key());
        }
        // Every key read, none there, nothing written since: noted for the next start.
        const bool noneHeld = std::none_of(values.cbegin(), values.cend(), [](const std::optional<QString>& v) { return v.has_value(); });
        if (!keys.isEmpty() && values.size() == keys.size() && noneHeld && !ahead.wrote)
            noteEmpty(keys);
        else if (!noneHeld)
            removeEmptyNote();
        ahead.done = true;
        waiting.swap(ahead.waiting);
    }
    ahead.read.notify_all();
    if (waiting.isEmpty())
        return;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    // Answered on the interface thread, which asked; each key once, later
    // reads of the same key (and keys not read here) from the keyring.
    QMetaObject::invokeMethod(application, [waiting, values]() mutable {
        QSet<QString> answered;
        for (const auto& [key, result] : waiting) {
            const auto found = values.constFind(key);
            if (found != values.constEnd() && !answered.contains(key)) {
                answered.insert(key);
                forgetReadAhead(key);
                answerRead(*found, result);
            } else {
                readFromKeyring(key, result);
            }
        }
    });
}

void openKeyringAndReadAhead(const QStringList& keys)
{
    readAheadFrom(SecretServiceReader::open().get(), keys);
}

} // namespace

void openKeyringEarly(const QStringList& readAheadKeys)
{
    if (!sessionBusConfigured())
        return;
    if (!readAheadKeys.isEmpty() && notedEmpty(readAheadKeys)) {
        ReadAhead& ahead = readAhead();
        const std::lock_guard lock(ahead.mutex);
        ahead.started = true;
        ahead.done = true;
        for (const QString& key : readAheadKeys)
            ahead.values.insert(key, std::nullopt);
        return;
    }
    if (!readAheadKeys.isEmpty()) {
        ReadAhead& ahead = readAhead();
        const std::lock_guard lock(ahead.mutex);
        ahead.started = true;
    }
    std::thread(openKeyringAndReadAhead, readAheadKeys).detach();
}

void forgetKeyringReadAhead()
{
    ReadAhead& ahead = readAhead();
    const std::lock_guard lock(ahead.mutex);
    ahead.started = false;
    ahead.done = false;
    ahead.wrote = false;
    ahead.values.clear();
    ahead.overtaken.clear();
    ahead.held.clear();
    ahead.waiting.clear();
}

bool keyringReadAheadFinished()
{
    ReadAhead& ahead = readAhead();
    const std::lock_guard lock(ahead.mutex);
    return ahead.done;
}

bool keyringHeldAhead(const QString& key)
{
    ReadAhead& ahead = readAhead();
    std::unique_lock lock(ahead.mutex);
    ahead.read.wait(lock, [&ahead] { return !ahead.started || ahead.done; });
    return ahead.held.contains(key);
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
