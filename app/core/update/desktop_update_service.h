#pragma once

#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/utils/json.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

using namespace std::chrono_literals;

// The first check shortly after start, then one every six hours; the
// manifest request gives up after 15 seconds.
inline Tunable kDesktopUpdateFirstCheck{8s};
inline Tunable kDesktopUpdateInterval{std::chrono::hours(6)};
inline Tunable kDesktopUpdateManifestTimeout{15s};

// A newer build offered by the download site's manifest.
struct DesktopUpdate {
    QString version;
    int build = 0;
    QUrl url;
    QString sha256; // lower case
    QString notes;

    // None unless the value is an object meeting every rule: "version" a
    // non-empty text, "build" a JSON integer above 0, "url" an https address
    // on the manifest's host, "sha256" 64 hexadecimal digits.
    static std::optional<DesktopUpdate> fromManifest(const Json& value, const QUrl& manifestUrl);
};

// A download failure; its text is its French message.
class DesktopUpdateException : public MessageException {
    using MessageException::MessageException;
};

// The download site's client: a plain network manager, never the
// authenticated client (no token, no company header).
class DesktopUpdateService {
public:
    static constexpr const char* kDefaultManifestUrl = "https://www.tiskrel.app/telechargements/windows/latest.json";
    static constexpr const char* kInstallerArguments[] = {"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART",
                                                          "/CLOSEAPPLICATIONS", "/RELAUNCH=1"};

    explicit DesktopUpdateService(QUrl manifestUrl = manifestAddress());

    const QUrl& manifestUrl() const { return _manifestUrl; }

    // The update when the site offers a build above the running one; none
    // on any failure.
    QCoro::Task<std::optional<DesktopUpdate>> check() const;

    // Streams the installer into the per-user update folder while hashing
    // it; progress gets a fraction, or none without a known length. Returns
    // the file's path once its SHA-256 matches.
    QCoro::Task<QString> download(DesktopUpdate update, std::function<void(std::optional<double>)> progress) const;

    // Starts the installer detached with the silent-install switches.
    void install(const QString& file) const;

    // The manifest's address: the product's download site, unless a test set another.
    static QUrl manifestAddress();
    static void setManifestAddressForTesting(std::optional<QUrl> address);

    // Where installers are kept: a folder private to the user (0700) in the
    // user's cache, rather than the shared temporary folder.
    static QString downloadFolder();
    static void setDownloadFolderForTesting(std::optional<QString> folder);

    // Tests serve the manifest and installer over plain http from loopback:
    // this origin (scheme, host and port) then passes the https rule. Only
    // the scheme rule is relaxed; host and digest checks stay.
    static void setPlainHttpOriginForTesting(std::optional<QUrl> origin);
    static bool passesSchemeRule(const QUrl& url);
    // (The three ForTesting hooks are defined in the test kit only, never in the program.)

private:
    static std::optional<QUrl>& _manifestOverride();
    static std::optional<QString>& _folderOverride();
    static std::optional<QUrl>& _plainHttpOrigin();

    QUrl _manifestUrl;
    std::shared_ptr<QNetworkAccessManager> _network;
};
