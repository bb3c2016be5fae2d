#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// Fake platform plug-ins on the real channel names, for tests. Install one
// per test (the fixture's constructor); the destructor removes the handlers.
class FakePlugins {
public:
    FakePlugins();
    ~FakePlugins();
    FakePlugins(const FakePlugins&) = delete;
    FakePlugins& operator=(const FakePlugins&) = delete;

    // Secure storage, in memory, and the keys it was asked to delete, in
    // order. failStorage makes every call fail.
    QMap<QString, QString> storage;
    QStringList storageDeletes;
    bool failStorage = false;

    // URL launcher: every opened address is recorded; onOpen may act as a
    // browser. launchResult is what the plug-in answers.
    QList<QUrl> openedUrls;
    std::function<void(const QUrl&)> onOpen;
    bool launchResult = true;

    // File dialogs answer from these queues (none = cancelled).
    QList<std::optional<QString>> openFileAnswers;
    QList<std::optional<QString>> savePathAnswers;
    // The names "getSavePath" suggested, in order.
    QStringList suggestedSaveNames;
    // "openFiles" answers from this queue (empty = cancelled).
    QList<QStringList> openFilesAnswers;

    // Printing: the PDFs handed over, the names of the jobs asked for;
    // false answers as a cancelled dialog.
    QList<QByteArray> printedPdfs;
    QStringList printedJobNames;
    bool printResult = true;
    qint64 printJobs = 0;

    // Gallery: saved pictures (name -> bytes), answering the path.
    QMap<QString, QByteArray> savedPictures;

    // Geolocation: the answer, or a failure code.
    double latitude = 50.85, longitude = 4.35;
    QString geolocationError;
};
