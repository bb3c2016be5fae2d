/*
 * Turns typed C++ calls into method-channel messages and the CBOR replies back into C++ values. A
 * public wrapper packs its arguments into a map and hands them to a shared coroutine, which awaits
 * the plug-in and converts the reply. Those coroutines all pass through call(), where a plug-in
 * failure becomes an Exception with a readable prefix; callers that can go on without a result
 * catch it further up. No state is kept here between calls, but a print job opened by one message
 * has to be printed or dropped by a later one.
 */
#include "core/platform/platform_channels.h"

#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "engine/method_channel.h"
#include "plugins/channels.h"

#include <QCborArray>
#include <QCborMap>

namespace {

engine::MethodChannel channel(const char* name) { return engine::MethodChannel(QString::fromLatin1(name)); }

// Awaits a call and turns a plug-in failure into our Exception.
QCoro::Task<QCborValue> call(const char* channelName, QString method, QCborMap arguments, QString failurePrefix)
{
    // A local of the coroutine frame, so the channel object lives until the awaited reply arrives.
    // The parameters are taken by value for the same reason: the caller's own variables may be
    // gone by then.
    const engine::MethodChannel target = channel(channelName);
    try {
        co_return co_await target.invokeMethod(method, arguments);
    } catch (const engine::PlatformException& error) {
        // The plug-in's text is appended directly, so a prefix brings its own " : " separator and
        // an empty prefix leaves the text alone. Other exception types pass through unchanged.
        throw Exception(failurePrefix + error.message());
    }
}

QCborArray toArray(const QStringList& list)
{
    // Order and duplicates are kept, and an empty list gives an empty array rather than null.
    QCborArray array;
    for (const QString& item : list)
        array.append(item);
    return array;
}

// g++ 12 miscompiles string literals inside coroutines' initialiser lists:
// the wrappers below build their arguments in plain functions and hand them
// to these few coroutines.
QCoro::Task<std::optional<QString>> callText(const char* channelName, QString method, QCborMap arguments, QString prefix)
{
    const QCborValue value = co_await call(channelName, method, arguments, prefix);
    // A reply that is not a string, such as CBOR null, means "no value"; an empty string still
    // counts as a value.
    if (value.isString())
        co_return value.toString();
    co_return std::nullopt;
}

QCoro::Task<bool> callBool(const char* channelName, QString method, QCborMap arguments, QString prefix)
{
    const QCborValue value = co_await call(channelName, method, arguments, prefix);
    // toBool() falls back to false when the reply is not a boolean, so even an integer 1 gives
    // false.
    co_return value.toBool();
}

QCoro::Task<void> callVoid(const char* channelName, QString method, QCborMap arguments, QString prefix)
{
    // The reply is discarded, but awaiting it still matters: the task ends after the plug-in has
    // answered, and a failure reaches the caller.
    co_await call(channelName, method, arguments, prefix);
}

QCoro::Task<bool> shareAvailable()
{
    // A failed query counts as "not available". The empty prefix is enough because the message is
    // dropped here.
    try {
        const QCborValue value = co_await call(channels::kShare, QStringLiteral("isAvailable"), {}, {});
        co_return value.toBool();
    } catch (const Exception&) {
        co_return false;
    }
}

QCoro::Task<QString> callSavedPath(QCborMap arguments)
{
    const QCborValue value = co_await call(channels::kGallerySaver, QStringLiteral("saveImage"), arguments,
                                           QStringLiteral("Enregistrement de l’image impossible : "));
    // A reply that is not a string gives an empty path, not an error.
    co_return value.toString();
}

GeoPosition toPosition(const QCborMap& value)
{
    // Entries that are missing or of another type become 0, and a reply that is not a map arrives
    // here as an empty one, giving a position of zeros. Whole numbers are accepted for the double
    // fields.
    return GeoPosition{value.value(QStringLiteral("latitude")).toDouble(),
                       value.value(QStringLiteral("longitude")).toDouble(),
                       value.value(QStringLiteral("accuracy")).toDouble(),
                       value.value(QStringLiteral("timestamp")).toInteger()};
}

QCoro::Task<GeoPosition> callPosition(QCborMap arguments)
{
    const QCborValue value = co_await call(channels::kGeolocation, QStringLiteral("getCurrentPosition"), arguments,
                                           QStringLiteral("Position indisponible : "));
    co_return toPosition(value.toMap());
}

const QString kStoragePrefix = QStringLiteral("Stockage sécurisé indisponible : ");
const QString kFilePrefix = QStringLiteral("Sélection de fichier impossible : ");

} // namespace

QCoro::Task<std::optional<QString>> SecureStorage::read(QString key)
{
    return callText(channels::kSecureStorage, QStringLiteral("read"), QCborMap{{QStringLiteral("key"), key}}, kStoragePrefix);
}

QCoro::Task<void> SecureStorage::write(QString key, QString value)
{
    return callVoid(channels::kSecureStorage, QStringLiteral("write"),
                    QCborMap{{QStringLiteral("key"), key}, {QStringLiteral("value"), value}}, kStoragePrefix);
}

QCoro::Task<void> SecureStorage::remove(QString key)
{
    return callVoid(channels::kSecureStorage, QStringLiteral("delete"), QCborMap{{QStringLiteral("key"), key}}, kStoragePrefix);
}

QCoro::Task<bool> UrlLauncher::open(QUrl url)
{
    // toEncoded() gives the percent-encoded form, so "é" travels as "%C3%A9" and the text sent is
    // plain ASCII.
    return callBool(channels::kUrlLauncher, QStringLiteral("launch"),
                    QCborMap{{QStringLiteral("url"), QString::fromUtf8(url.toEncoded())}},
                    QStringLiteral("Impossible d’ouvrir le lien : "));
}

QCoro::Task<std::optional<QString>> FileDialogs::openFile(QString title, QStringList filters, QString initialDirectory)
{
    // The map has the same three keys whatever the caller left out: default filters go as an empty
    // array and a default directory as an empty string.
    return callText(channels::kFileSelector, QStringLiteral("openFile"),
                    QCborMap{{QStringLiteral("title"), title},
                             {QStringLiteral("filters"), toArray(filters)},
                             {QStringLiteral("initialDirectory"), initialDirectory}},
                    kFilePrefix);
}

namespace {

QCoro::Task<QStringList> callTextList(const char* channelName, QString method, QCborMap arguments, QString prefix)
{
    const QCborValue value = co_await call(channelName, method, arguments, prefix);
    // Entries that are not strings are skipped, so ["a", 3, "b"] gives two texts; a reply that is
    // not an array gives an empty list.
    QStringList texts;
    for (const QCborValue& item : value.toArray())
        if (item.isString())
            texts.append(item.toString());
    co_return texts;
}

} // namespace

QCoro::Task<QStringList> FileDialogs::openFiles(QString title, QStringList filters, QString initialDirectory)
{
    return callTextList(channels::kFileSelector, QStringLiteral("openFiles"),
                        QCborMap{{QStringLiteral("title"), title},
                                 {QStringLiteral("filters"), toArray(filters)},
                                 {QStringLiteral("initialDirectory"), initialDirectory}},
                        kFilePrefix);
}

QCoro::Task<std::optional<QString>> FileDialogs::savePath(QString title, QString suggestedName, QStringList filters,
                                                          QString initialDirectory)
{
    // This yields just a path; writing the file is left to the caller.
    return callText(channels::kFileSelector, QStringLiteral("getSavePath"),
                    QCborMap{{QStringLiteral("title"), title},
                             {QStringLiteral("suggestedName"), suggestedName},
                             {QStringLiteral("filters"), toArray(filters)},
                             {QStringLiteral("initialDirectory"), initialDirectory}},
                    kFilePrefix);
}

QCoro::Task<bool> Printing::printPdf(QByteArray pdf, QString jobName)
{
    return callBool(channels::kPrinting, QStringLiteral("printPdf"),
                    QCborMap{{QStringLiteral("bytes"), pdf}, {QStringLiteral("name"), jobName}},
                    QStringLiteral("Impression impossible : "));
}

QCoro::Task<bool> Printing::printMadeOnAccept(QString jobName, std::function<QCoro::Task<QByteArray>()> document)
{
    const QString prefix = QStringLiteral("Impression impossible : ");
    // Maps made before the awaits: g++ 12 mishandles a braced list inside one.
    QCborMap asked;
    asked.insert(QStringLiteral("name"), jobName);
    // The reply is the job's number. It is sent back unchanged with the later message, either
    // printJob or dropPrintJob, so that the plug-in can match it to the job opened here.
    const QCborValue job = co_await call(channels::kPrinting, QStringLiteral("openPrintJob"), asked, prefix);
    // No integer means no job was opened, so the coroutine ends before document() runs and there
    // is nothing to drop.
    if (!job.isInteger())
        co_return false;
    QCborMap printed;
    printed.insert(QStringLiteral("job"), job);
    try {
        // document is a by-value parameter, so the closure and its captures stay alive in this
        // frame while the task it returned is running.
        const QByteArray pdf = co_await document();
        printed.insert(QStringLiteral("bytes"), pdf);
    } catch (...) {
        // The chosen printer is let go before the failure goes on.
        QCborMap dropped;
        dropped.insert(QStringLiteral("job"), job);
        // co_await is not allowed inside a catch handler, so the message is started through
        // launch() and its outcome is not awaited.
        launch(nullptr, callVoid(channels::kPrinting, QStringLiteral("dropPrintJob"), dropped, prefix));
        // Rethrows the original exception with its type intact, so the caller learns why the
        // document could not be made.
        throw;
    }
    // This stands outside the try block: a failure while printing goes straight to the caller and
    // sends no dropPrintJob.
    co_return co_await callBool(channels::kPrinting, QStringLiteral("printJob"), printed, prefix);
}

QCoro::Task<bool> Sharing::isAvailable() { return shareAvailable(); }

QCoro::Task<void> Sharing::shareFiles(QStringList paths, QString text)
{
    return callVoid(channels::kShare, QStringLiteral("shareFiles"),
                    QCborMap{{QStringLiteral("paths"), toArray(paths)}, {QStringLiteral("text"), text}},
                    QStringLiteral("Partage impossible : "));
}

QCoro::Task<QString> GallerySaver::saveImage(QByteArray bytes, QString name)
{
    return callSavedPath(QCborMap{{QStringLiteral("bytes"), bytes}, {QStringLiteral("name"), name}});
}

QCoro::Task<GeoPosition> Geolocation::currentPosition(int timeoutMs)
{
    return callPosition(QCborMap{{QStringLiteral("timeoutMs"), timeoutMs}});
}

QCoro::Task<std::optional<GeoPosition>> Geolocation::positionOrNone(std::chrono::milliseconds limit)
{
    QCborMap arguments;
    // count() returns the standard library's own integer type; the cast settles on the qint64 form
    // of a CBOR value.
    arguments.insert(QStringLiteral("timeoutMs"), qint64(limit.count()));
    try {
        // The co_await has to happen inside the try block. Returning the task itself would let its
        // failure escape the handlers below.
        co_return co_await callPosition(std::move(arguments));
    } catch (const Cancelled&) {
        // A cancellation has to stop the caller too, rather than read as "no position", so this
        // handler comes before the general one.
        throw;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> FirebaseCore::initializeApp()
{
    // With an empty prefix the exception carries the plug-in's own message alone.
    return callVoid(channels::kFirebaseCore, QStringLiteral("initializeApp"), {}, QString());
}
