#pragma once

#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

// Saves one photo given by its address through a save dialog and tells the
// user how it went in a snack bar. Never fails.
class PhotoSaver {
public:
    static constexpr qint64 kMaxBytes = 50 * 1024 * 1024;

    static QCoro::Task<void> saveFromUrl(QWidget* context, QUrl address);

    // The name suggested for an address: its last part, without the query.
    static QString fileNameFor(const QUrl& address);
};
