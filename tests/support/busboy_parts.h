/*
 * Passes a multipart body to a Node script through a temporary file and returns the parts it
 * prints as JSON, so a test can check a body with a parser other than its own.
 */
#pragma once

#include "core/utils/json.h"
#include "support/source_dir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <stdexcept>

namespace kit {

// The parts of a multipart body as busboy, the parser Node servers use, reads
// them: {"fields":[{"name","value"}],"files":[{"field","filename","mimeType","size","hex"}]}
inline Json busboyParts(const QByteArray& contentType, const QByteArray& body)
{
    if (!QDir(sourceDir() + QStringLiteral("/node_modules/busboy")).exists())
        throw std::runtime_error("node_modules/busboy is missing: run npm ci at the repository root");
    QTemporaryDir dir;
    QFile out(dir.filePath(QStringLiteral("body.bin")));
    if (!out.open(QIODevice::WriteOnly) || out.write(body) != body.size())
        throw std::runtime_error("cannot write the multipart body");
    // Closing flushes buffered bytes, so the child process reads the whole body.
    out.close();
    QProcess node;
    node.start(QStringLiteral("node"), {sourceDir() + QStringLiteral("/tests/support/parse_multipart.mjs"),
                                        QString::fromLatin1(contentType), out.fileName()});
    // The wait also fails when node cannot start or takes over 30 seconds. The exit code means
    // something only after a normal exit, so that is tested first.
    if (!node.waitForFinished(30000) || node.exitStatus() != QProcess::NormalExit || node.exitCode() != 0)
        throw std::runtime_error("busboy failed: " + node.readAllStandardError().toStdString());
    return json::parse(node.readAllStandardOutput());
}

} // namespace kit
