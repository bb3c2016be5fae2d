#pragma once

#include "support/source_dir.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <stdexcept>

namespace stats_test {

inline QString sourceDir() { return kit::sourceDir(); }

// Runs a program to its end; fails the test clearly when it is missing or fails.
inline QByteArray runTool(const QString& program, const QStringList& arguments)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        throw std::runtime_error(program.toStdString() + " is missing: run scripts/install-deps");
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        throw std::runtime_error(program.toStdString() + " did not finish");
    if (process.exitCode() != 0)
        throw std::runtime_error(program.toStdString() + " failed: " + process.readAllStandardError().toStdString());
    return process.readAllStandardOutput();
}

} // namespace stats_test
