/*
 * Runs command-line programs for the gestion tests, turning a missing program, a run over 30
 * seconds or a failing exit code into an exception, and makes kit::busboyParts reachable from
 * gestion_test.
 */
#pragma once

#include "gestion_test_support.h"
#include "support/busboy_parts.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <stdexcept>

namespace gestion_test {

// Runs a program to its end; fails the test clearly when it is missing.
inline QByteArray runTool(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        throw std::runtime_error(program.toStdString() + " is missing: run scripts/install-deps");
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        throw std::runtime_error(program.toStdString() + " did not finish");
    // A caller that passes exitCode judges the result itself; a non-zero code throws only when
    // none is passed.
    if (exitCode)
        *exitCode = process.exitCode();
    else if (process.exitCode() != 0)
        throw std::runtime_error(program.toStdString() + " failed: " + process.readAllStandardError().toStdString());
    return process.readAllStandardOutput();
}

using kit::busboyParts;

} // namespace gestion_test
