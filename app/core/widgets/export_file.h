#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

// Saves bytes through the platform's save dialog, the file name suggested
// (made safe first: it may come from a server). True when written, false
// when the user cancelled; a write failure is thrown. Shows no message.
QCoro::Task<bool> saveExportFile(QByteArray bytes, QString fileName, QString mimeType);
