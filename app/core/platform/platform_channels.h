#pragma once

// Thin typed wrappers over the platform plug-ins' channels. A plug-in
// failure reaches the caller as an Exception with a French message.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class SecureStorage {
public:
    static QCoro::Task<std::optional<QString>> read(QString key);
    static QCoro::Task<void> write(QString key, QString value);
    static QCoro::Task<void> remove(QString key);
};

class UrlLauncher {
public:
    // True when the system opened the address.
    static QCoro::Task<bool> open(QUrl url);
};

class FileDialogs {
public:
    // The chosen path, or none when the user cancelled.
    static QCoro::Task<std::optional<QString>> openFile(QString title, QStringList filters = {},
                                                        QString initialDirectory = {});
    // The chosen paths, in order; empty when the user cancelled.
    static QCoro::Task<QStringList> openFiles(QString title, QStringList filters = {}, QString initialDirectory = {});
    static QCoro::Task<std::optional<QString>> savePath(QString title, QString suggestedName,
                                                        QStringList filters = {}, QString initialDirectory = {});
};

class Printing {
public:
    // True when sent to a printer, false when the user cancelled.
    static QCoro::Task<bool> printPdf(QByteArray pdf, QString jobName);
    // The same with a document made only once the dialog was accepted: a
    // cancelled dialog makes nothing. A failure to make it ends the job.
    static QCoro::Task<bool> printMadeOnAccept(QString jobName, std::function<QCoro::Task<QByteArray>()> document);
};

class Sharing {
public:
    static QCoro::Task<bool> isAvailable();
    static QCoro::Task<void> shareFiles(QStringList paths, QString text = {});
};

class GallerySaver {
public:
    // The path the picture was saved to.
    static QCoro::Task<QString> saveImage(QByteArray bytes, QString name);
};

struct GeoPosition {
    double latitude = 0;
    double longitude = 0;
    double accuracy = 0;
    qint64 timestampMs = 0;
};

class Geolocation {
public:
    // Fails with the plug-in's reason (refused, disabled, no fix in time).
    static QCoro::Task<GeoPosition> currentPosition(int timeoutMs);
    // The current position, or none on any failure on the way (refused,
    // location off, no fix within limit, no plug-in), without a message:
    // for callers that go on without one. Qt 6.4 has no permission API, so
    // a refusal is one of those failures.
    static QCoro::Task<std::optional<GeoPosition>> positionOrNone(std::chrono::milliseconds limit);
};

class FirebaseCore {
public:
    // Fails on the desktop build, which has no push configuration.
    static QCoro::Task<void> initializeApp();
};
