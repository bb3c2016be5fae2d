/*
 * Stands in for the platform plug-ins: the constructor puts one handler on each channel, and the
 * handlers answer from public fields that a test fills beforehand and reads afterwards. Most
 * handlers hold `this`, so the object has to live as long as a call can still arrive. For that
 * reason the destructor first waits for running HTTP requests, and only then clears the handlers.
 * Each handler answers its result exactly once on every path.
 */
#include "support/fake_plugins.h"

#include "core/http/authenticated_http_client.h"
#include "engine/method_channel.h"
#include "support/widget_kit.h"
#include "plugins/channels.h"

#include <QCborArray>
#include <QCborMap>
#include <QDateTime>

namespace {
engine::MethodChannel channel(const char* name) { return engine::MethodChannel(QString::fromLatin1(name)); }
// A key missing from the arguments reads as an empty string, so a handler can't tell it from one
// sent empty.
QString arg(const engine::MethodCall& call, const char* key) { return call.arguments.toMap().value(QString::fromLatin1(key)).toString(); }
} // namespace

// The handlers read the fields when a call arrives, not here, so a test may change an answer at
// any point after construction.
FakePlugins::FakePlugins()
{
    channel(channels::kSecureStorage).setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
        if (failStorage)
            return result.error(QStringLiteral("unavailable"), QStringLiteral("Aucun trousseau disponible."));
        const QString key = arg(call, "key");
        // An unknown key answers null and not an empty string, which keeps "never stored" apart
        // from "stored empty".
        if (call.method == u"read")
            return storage.contains(key) ? result.success(storage.value(key)) : result.success(QCborValue(QCborValue::Null));
        if (call.method == u"write") {
            storage.insert(key, arg(call, "value"));
            return result.success();
        }
        if (call.method == u"delete") {
            // Recorded even when nothing is stored under the key: deleting an absent key twice
            // leaves two entries.
            storageDeletes.append(key);
            storage.remove(key);
            return result.success();
        }
        result.notImplemented();
    });
    channel(channels::kUrlLauncher).setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
        const QUrl url = QUrl::fromEncoded(arg(call, "url").toUtf8());
        if (call.method == u"launch") {
            openedUrls.append(url);
            // The launch is answered before onOpen runs, so a callback that plays the browser acts
            // on a launch already finished. onOpen runs even when launchResult is false.
            result.success(launchResult);
            if (onOpen)
                onOpen(url);
            return;
        }
        if (call.method == u"canLaunch")
            return result.success(true);
        result.notImplemented();
    });
    channel(channels::kFileSelector).setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
        if (call.method == u"openFiles") {
            QCborArray paths;
            if (!openFilesAnswers.isEmpty())
                for (const QString& path : openFilesAnswers.takeFirst())
                    paths.append(path);
            return result.success(paths);
        }
        // The queue is picked before the method is checked. An unknown method lands on
        // savePathAnswers, but returns before anything is taken from it.
        auto& queue = call.method == u"openFile" ? openFileAnswers : savePathAnswers;
        if (call.method != u"openFile" && call.method != u"getSavePath")
            return result.notImplemented();
        if (call.method == u"getSavePath")
            suggestedSaveNames.append(call.arguments.toMap().value(QStringLiteral("suggestedName")).toString());
        // An empty queue and a queued nullopt both answer null. Queuing nullopt, then
        // "/tmp/a.pdf", cancels the first dialog and accepts the second.
        const std::optional<QString> answer = queue.isEmpty() ? std::nullopt : queue.takeFirst();
        result.success(answer ? QCborValue(*answer) : QCborValue(QCborValue::Null));
    });
    channel(channels::kFirebaseCore).setMethodCallHandler([](const engine::MethodCall&, const engine::MethodResult& result) {
        result.error(QStringLiteral("no-options"), QStringLiteral("aucune configuration Firebase pour ce poste"));
    });
    channel(channels::kPrinting).setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
        if (call.method == u"printPdf") {
            // Bytes and name are noted before the answer, so a printPdf answered with false still
            // shows up in both lists.
            printedPdfs.append(call.arguments.toMap().value(QStringLiteral("bytes")).toByteArray());
            printedJobNames.append(call.arguments.toMap().value(QStringLiteral("name")).toString());
            return result.success(printResult);
        }
        // A dialog first, the document once it is accepted.
        if (call.method == u"openPrintJob") {
            printedJobNames.append(call.arguments.toMap().value(QStringLiteral("name")).toString());
            // The number goes up before it is sent, so the first job is 1; a refused dialog
            // answers false and uses up no number. Its name is already noted, though, so after one
            // refusal printedJobNames is one entry longer than printedPdfs.
            return printResult ? result.success(++printJobs) : result.success(false);
        }
        if (call.method == u"printJob") {
            printedPdfs.append(call.arguments.toMap().value(QStringLiteral("bytes")).toByteArray());
            return result.success(true);
        }
        if (call.method == u"dropPrintJob")
            return result.success(QCborValue());
        if (call.method == u"info")
            return result.success(QCborMap{{QStringLiteral("canPrint"), true}});
        result.notImplemented();
    });
    channel(channels::kShare).setMethodCallHandler([](const engine::MethodCall& call, const engine::MethodResult& result) {
        if (call.method == u"isAvailable")
            return result.success(false);
        result.error(QStringLiteral("unavailable"), QStringLiteral("Le partage n’est pas disponible sur ce poste."));
    });
    channel(channels::kGallerySaver).setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
        const QString name = arg(call, "name");
        // Nothing is written to disk, and the path answered is made up. Saving under the same name
        // again replaces the earlier bytes.
        savedPictures.insert(name, call.arguments.toMap().value(QStringLiteral("bytes")).toByteArray());
        result.success(QStringLiteral("/fake/Pictures/") + name);
    });
    channel(channels::kGeolocation).setMethodCallHandler([this](const engine::MethodCall&, const engine::MethodResult& result) {
        // The one string serves as both error code and message; while it is empty, the coordinates
        // are answered.
        if (!geolocationError.isEmpty())
            return result.error(geolocationError, geolocationError);
        result.success(QCborMap{{QStringLiteral("latitude"), latitude},
                                {QStringLiteral("longitude"), longitude},
                                {QStringLiteral("accuracy"), 5.0},
                                {QStringLiteral("timestamp"), QDateTime::currentMSecsSinceEpoch()}});
    });
}

// The wait is bounded: after ten seconds the handlers go even if a request is still in flight, so
// a stuck request can't block the whole run.
FakePlugins::~FakePlugins()
{
    // Let what the test started end before the handlers go: a coroutine left
    // waiting for an answer would never be resumed (and never freed).
    kit::waitUntil([] { return AuthenticatedHttpClient::requestsInFlight() == 0; }, std::chrono::seconds(10));
    kit::settle(5);
    engine::BinaryMessenger::instance().clearHandlers();
}
