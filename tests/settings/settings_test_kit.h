#pragma once

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "core/utils/exceptions.h"
#include "support/widget_kit.h"

#include <qcoro/qcorotask.h>

#include <stdexcept>

// The text form of a task's failure, or "<no failure>".
template <typename T>
QString settingsFailureOf(QCoro::Task<T> task)
{
    try {
        kit::await(std::move(task));
    } catch (const std::exception& error) {
        return errorText(error);
    }
    return QStringLiteral("<no failure>");
}

inline QString settingsSourceDir()
{
    const QString named = qEnvironmentVariable("TISKREL_SOURCE_DIR");
    if (!named.isEmpty())
        return named;
    QDir dir = QFileInfo(QString::fromUtf8(__FILE__)).absoluteDir();
    dir.cdUp();
    dir.cdUp();
    return dir.absolutePath();
}

// Runs one of this folder's Node checks and gives what it printed.
inline QByteArray runSettingsNodeCheck(const QString& script, const QStringList& arguments, const QByteArray& input = {})
{
    const QString root = settingsSourceDir();
    if (!QDir(root + QStringLiteral("/node_modules/busboy")).exists() || !QDir(root + QStringLiteral("/node_modules/ibantools")).exists())
        throw std::runtime_error("node_modules is missing: run npm ci at the repository root");
    QProcess node;
    node.start(QStringLiteral("node"), QStringList{root + QStringLiteral("/tests/settings/") + script} + arguments);
    if (!node.waitForStarted(10000))
        throw std::runtime_error("node could not be started");
    node.write(input);
    node.closeWriteChannel();
    if (!node.waitForFinished(30000) || node.exitCode() != 0)
        throw std::runtime_error("node check failed: " + node.readAllStandardError().toStdString());
    return node.readAllStandardOutput();
}
