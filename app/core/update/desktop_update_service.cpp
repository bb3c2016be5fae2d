/*
 * Reads a JSON manifest from the update server, downloads the installer it names and starts it.
 * The calls go in that order: check() yields an update only if its build is newer, download()
 * stores the file and returns its path once the SHA-256 digest matches, and install() runs that
 * path. check() turns every failure into an empty result, while the other two throw. Copies of a
 * service share one network manager, and the coroutines hold it too, so it lasts as long as a
 * request needs it.
 */
#include "core/update/desktop_update_service.h"

#include "core/http/network_exit.h"
#include "core/utils/file_errors.h"
#include "engine/version.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <qcoro/qcoronetworkreply.h>

namespace {

// Nobody needs more than this for a manifest.
constexpr qint64 kManifestMaxBytes = 1 << 20;

// A reply may still be delivering its signals when the pointer lets go of it, so it is deleted
// later from the event loop. Through ReplyPtr this also happens on early returns and exceptions.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

} // namespace

// Every required field is checked before the result is filled, so a caller gets a complete update
// or none. Only the notes are optional.
std::optional<DesktopUpdate> DesktopUpdate::fromManifest(const Json& value, const QUrl& manifestUrl)
{
    if (!value.is_object())
        return std::nullopt;
    const Json& version = json::at(value, "version");
    if (!version.is_string() || version.get<std::string>().empty())
        return std::nullopt;
    const Json& build = json::at(value, "build");
    if (!build.is_number_integer())
        return std::nullopt;
    // Large unsigned values would turn negative if read as int64, so each kind is compared in its
    // own type. 3000000000 is above INT_MAX (2147483647) and is refused, which keeps the later
    // cast to int exact.
    if (build.is_number_unsigned() ? build.get<std::uint64_t>() > std::uint64_t(INT_MAX)
                                   : (build.get<std::int64_t>() <= 0 || build.get<std::int64_t>() > INT_MAX))
        return std::nullopt;
    const Json& url = json::at(value, "url");
    if (!url.is_string())
        return std::nullopt;
    const QUrl address(json::qstr(url.get<std::string>()), QUrl::TolerantMode);
    // The installer must come from the manifest's own host, compared without regard to case; its
    // path is free to differ.
    if (!address.isValid() || !DesktopUpdateService::passesSchemeRule(address) || address.host().isEmpty() ||
        address.host().compare(manifestUrl.host(), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const Json& sha = json::at(value, "sha256");
    if (!sha.is_string())
        return std::nullopt;
    // Lower case is needed for more than the pattern: download() compares this text with the
    // output of toHex(), which is lower case.
    const QString digest = json::qstr(sha.get<std::string>()).toLower();
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
    if (!hex64.match(digest).hasMatch())
        return std::nullopt;
    const Json& notes = json::at(value, "notes");

    DesktopUpdate update;
    update.version = json::qstr(version.get<std::string>());
    update.build = int(build.get<std::int64_t>());
    update.url = address;
    update.sha256 = digest;
    // Notes of another type count as empty, and the dialog then leaves their section out.
    update.notes = notes.is_string() ? json::qstr(notes.get<std::string>()).trimmed() : QString();
    return update;
}

// An empty value means that manifestAddress() uses the built-in address.
std::optional<QUrl>& DesktopUpdateService::_manifestOverride()
{
    static std::optional<QUrl> value;
    return value;
}

std::optional<QString>& DesktopUpdateService::_folderOverride()
{
    static std::optional<QString> value;
    return value;
}

// The one origin from which plain HTTP is accepted. While it is empty, passesSchemeRule() lets
// only https through.
std::optional<QUrl>& DesktopUpdateService::_plainHttpOrigin()
{
    static std::optional<QUrl> value;
    return value;
}

// The manager is held through a shared_ptr so that copying the service, as the gate and the dialog
// do, doesn't create another one.
DesktopUpdateService::DesktopUpdateService(QUrl manifestUrl)
    : _manifestUrl(std::move(manifestUrl)), _network(std::make_shared<QNetworkAccessManager>())
{
    network_exit::track(_network.get());
}

QUrl DesktopUpdateService::manifestAddress()
{
    return _manifestOverride().value_or(QUrl(QString::fromLatin1(kDefaultManifestUrl)));
}

// The override is used as it stands, without the subfolder appended. Otherwise the cache location
// is taken, or the local data location if Qt reports no cache.
QString DesktopUpdateService::downloadFolder()
{
    if (_folderOverride())
        return *_folderOverride();
    QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return base + QStringLiteral("/tiskrel-update");
}

bool DesktopUpdateService::passesSchemeRule(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return true;
    const auto& origin = _plainHttpOrigin();
    // Host and port must both match the origin. QUrl::port() gives -1 when the address names no
    // port, so an explicit 80 doesn't equal an omitted one.
    return origin && scheme == u"http" && origin->scheme() == u"http" &&
           url.host().compare(origin->host(), Qt::CaseInsensitive) == 0 && url.port() == origin->port();
}

// The caller can't tell a failed check from an up-to-date program: both give an empty result, so a
// background check never disturbs the user.
QCoro::Task<std::optional<DesktopUpdate>> DesktopUpdateService::check() const
{
    // Local copies keep manager and address valid while the coroutine is suspended, even if the
    // service object goes away.
    const std::shared_ptr<QNetworkAccessManager> network = _network;
    const QUrl manifestUrl = _manifestUrl;
    try {
        QNetworkRequest request(manifestUrl);
        // Asks caches on the way to confirm with the server, so that a new manifest isn't hidden
        // by a stored one.
        request.setRawHeader("Cache-Control", "no-cache");
        ReplyPtr reply(network->get(request));
        const bool finished = co_await qCoro(reply.get()).waitForFinished(kDesktopUpdateManifestTimeout.value());
        if (!finished) {
            reply->abort();
            co_return std::nullopt;
        }
        // A reply without any HTTP status reads as 0 and is dropped here as well.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            co_return std::nullopt;
        // One byte more than the limit is requested to tell full from too long: 1048576 bytes
        // pass, and a 1048577th shows that the body exceeds the limit.
        const QByteArray body = reply->read(kManifestMaxBytes + 1);
        if (body.size() > kManifestMaxBytes)
            co_return std::nullopt;
        const auto manifest = json::tryParse(body);
        if (!manifest)
            co_return std::nullopt;
        auto update = DesktopUpdate::fromManifest(*manifest, manifestUrl);
        // Only the build number decides, and it must be greater: with build 42 installed, 42 is
        // ignored and 43 is offered. The version text is for display.
        if (update && update->build > tiskrel::kBuildNumber)
            co_return update;
    } catch (...) {
    }
    co_return std::nullopt;
}

namespace {

// The per-user folder, created private; a folder that is not ours to write
// (a link, another kind of file) is refused.
QString preparedFolder()
{
    const QString folder = DesktopUpdateService::downloadFolder();
    const QFileInfo info(folder);
    // The link test stands on its own because exists() follows links and is false for one whose
    // target is missing.
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        throw Exception(QStringLiteral("Dossier de mise à jour inutilisable : ") + folder);
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (!info.exists()) {
        // Parent folders get default permissions; only the last folder is created for the owner
        // alone.
        QDir().mkpath(QFileInfo(folder).absolutePath());
        // mkdir() also fails when another process has just created the folder, so a directory that
        // is there now is accepted.
        if (!QDir().mkdir(folder, ownerOnly) && !QFileInfo(folder).isDir())
            throw Exception(QStringLiteral("Création du dossier de mise à jour impossible : ") + folder);
    }
    // Also narrows a folder left by an earlier run with wider permissions.
    QFile::setPermissions(folder, ownerOnly);
    return folder;
}

// Shared by the download coroutine and its chunk handler. A status of 0 means that no HTTP status
// has been seen yet.
struct DownloadState {
    QFile file;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    qint64 received = 0;
    int status = 0;
    bool writeFailed = false;
};

} // namespace

QCoro::Task<QString> DesktopUpdateService::download(DesktopUpdate update, std::function<void(std::optional<double>)> progress) const
{
    const std::shared_ptr<QNetworkAccessManager> network = _network;
    const QString folder = preparedFolder();
    // The name depends only on the build, so a repeated attempt replaces its own file: build 57
    // gives TIskreL-Setup-57.exe.
    const QString path = folder + QStringLiteral("/TIskreL-Setup-") + QString::number(update.build) + QStringLiteral(".exe");

    auto state = std::make_shared<DownloadState>();
    // A stale file of that name goes first; the new one must be created by us.
    QFile::remove(path);
    state->file.setFileName(path);
    // NewOnly makes the open fail if something appeared under this name after the removal, instead
    // of writing into it.
    if (!state->file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw Exception(QStringLiteral("Écriture du fichier impossible : ") + fileErrorText(state->file));

    QNetworkRequest request(update.url);
    // Zero switches off Qt's transfer timeout, so a large installer may take its time on a slow
    // line.
    request.setTransferTimeout(0);
    ReplyPtr reply(network->get(request));
    QNetworkReply* raw = reply.get();

    // Runs for each readyRead and once more by hand after the end. The status is fetched at the
    // first call, before any byte is used.
    auto takeChunk = [state, raw, progress] {
        if (state->status == 0)
            state->status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (state->status != 200) {
            // The body of an error answer is read and discarded, so it reaches neither the file
            // nor the digest.
            raw->readAll(); // not the installer
            return;
        }
        const QByteArray chunk = raw->readAll();
        if (chunk.isEmpty())
            return;
        // A short write counts as failure. abort() then finishes the reply, which wakes the
        // coroutine waiting below.
        if (!state->writeFailed && state->file.write(chunk) != chunk.size()) {
            state->writeFailed = true;
            raw->abort();
            return;
        }
        // Hashing follows a successful write, so digest and byte count cover just what went to the
        // file.
        state->hash.addData(chunk);
        state->received += chunk.size();
        if (progress) {
            const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
            const qint64 total = length.isValid() ? length.toLongLong() : 0;
            // Without a usable length the callback gets no value and the dialog's bar moves
            // without one. With 5 of 20 million bytes it gets 0.25, which the bar shows as 250 of
            // 1000.
            progress(total >= 1 ? std::optional<double>(double(state->received) / double(total)) : std::nullopt);
        }
    };
    const QMetaObject::Connection connection = QObject::connect(raw, &QIODevice::readyRead, raw, takeChunk);
    co_await raw;
    QObject::disconnect(connection);
    // Bytes that arrived with the end of the reply may not have been announced separately, so the
    // rest is taken here before the digest is computed.
    if (raw->bytesAvailable() > 0)
        takeChunk();

    state->file.close();
    const QString digest = QString::fromLatin1(state->hash.result().toHex());
    // An answer without a body may never have triggered the handler, so its status is still
    // missing.
    if (state->status == 0)
        state->status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Tested before raw->error(), because Qt reports a status such as 404 as an error too and the
    // server's code says more. A status of 0 means no HTTP answer and falls through to the network
    // error.
    if (state->status != 0 && state->status != 200) {
        QFile::remove(path);
        throw DesktopUpdateException(QStringLiteral("Le serveur a répondu %1.").arg(state->status));
    }
    // Must precede the network test: the handler's own abort() sets a network error that would
    // hide the real cause.
    if (state->writeFailed)
        throw Exception(QStringLiteral("Écriture du fichier impossible : ") + fileErrorText(state->file));
    if (raw->error() != QNetworkReply::NoError)
        throw NetworkException(raw->errorString());
    // A cut-off file fails here as well as a changed one. It is removed, so no file with a wrong
    // digest stays under the installer's name.
    if (digest != update.sha256) {
        QFile::remove(path);
        throw DesktopUpdateException(QStringLiteral("Le fichier téléchargé est incomplet ou altéré."));
    }
    co_return path;
}

void DesktopUpdateService::install(const QString& file) const
{
    QStringList arguments;
    for (const char* argument : kInstallerArguments)
        arguments << QString::fromLatin1(argument);
    // The installer was checked against its digest: it may now be run.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Detached, the installer keeps running after this program ends, which the dialog brings about
    // right after this call. If it can't start, the exception keeps the program open.
    if (!QProcess::startDetached(file, arguments))
        throw Exception(QStringLiteral("Impossible de démarrer l’installateur."));
}
