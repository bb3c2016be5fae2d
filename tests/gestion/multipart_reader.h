#pragma once

#include "gestion_test_support.h"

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
    if (exitCode)
        *exitCode = process.exitCode();
    else if (process.exitCode() != 0)
        throw std::runtime_error(program.toStdString() + " failed: " + process.readAllStandardError().toStdString());
    return process.readAllStandardOutput();
}

// The parts of a multipart body as busboy reads them.
inline Json busboyParts(const QByteArray& contentType, const QByteArray& body)
{
    if (!QDir(sourceDir() + QStringLiteral("/node_modules/busboy")).exists())
        throw std::runtime_error("node_modules/busboy is missing: run npm ci at the repository root");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("body.bin"));
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(body);
    out.close();
    return json::parse(runTool(QStringLiteral("node"), {sourceDir() + QStringLiteral("/tests/gestion/parse_multipart.mjs"),
                                                       QString::fromLatin1(contentType), file}));
}

} // namespace gestion_test
