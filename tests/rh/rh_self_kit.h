#pragma once

#include "rh_test_kit.h"

#include "support/busboy_parts.h"
#include "support/source_dir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <stdexcept>

// Independent readers for the employee's own screens: Python, busboy and
// ImageMagick read what the clients send.
namespace rh_self {

inline QByteArray runTool(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        throw std::runtime_error(program.toStdString() + " is missing: run scripts/install-deps");
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        throw std::runtime_error(program.toStdString() + " did not finish");
    if (process.exitCode() != 0)
        throw std::runtime_error(program.toStdString() + " failed: " + process.readAllStandardError().toStdString());
    return process.readAllStandardOutput();
}

// What a Python script prints, trimmed; input on its standard input.
inline QString python(const QString& script, const QByteArray& input = {})
{
    return QString::fromUtf8(runTool(QStringLiteral("python3"), {QStringLiteral("-c"), script}, input)).trimmed();
}

using kit::busboyParts;

// What ImageMagick reads off an image: format arguments of identify.
inline QString identify(const QByteArray& bytes, const QString& format)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("picture"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the picture");
    out.write(bytes);
    out.close();
    return QString::fromUtf8(runTool(QStringLiteral("identify"), {QStringLiteral("-format"), format, file})).trimmed();
}

} // namespace rh_self
