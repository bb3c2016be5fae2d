#pragma once

// Reads an ESC/POS stream back as the printer would: its commands and its text runs.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace escpos_kit {

// Runs a tool on input; its standard output.
inline QByteArray toolOutput(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess tool;
    tool.start(program, arguments);
    tool.write(input);
    tool.closeWriteChannel();
    tool.waitForFinished(60'000);
    EXPECT_EQ(tool.exitCode(), 0) << program.toStdString() << ": " << tool.readAllStandardError().toStdString();
    return tool.readAllStandardOutput();
}

// The text of a stream as a printer on code page 1252 reads it, through iconv.
inline QString cp1252Text(const QByteArray& stream)
{
    return QString::fromUtf8(toolOutput(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("CP1252"), QStringLiteral("-t"), QStringLiteral("UTF-8")}, stream));
}

struct Token {
    QString command;  // "ESC a 1", "GS ! 17", "LF", "RASTER 48x100", "CODE128", or "TEXT" for a text run
    QByteArray bytes; // the text of a run, the data of a raster or a barcode
};

inline QList<Token> tokens(const QByteArray& stream)
{
    QList<Token> out;
    qsizetype i = 0;
    const auto at = [&stream](qsizetype index) { return index < stream.size() ? quint8(stream[index]) : 0; };
    while (i < stream.size()) {
        const quint8 byte = at(i);
        if (byte == 0x0A) {
            out.append({QStringLiteral("LF"), {}});
            i += 1;
        } else if (byte == 0x1B) {
            const char name = char(at(i + 1));
            if (name == '@') {
                out.append({QStringLiteral("ESC @"), {}});
                i += 2;
            } else if (name == 'p') {
                out.append({QStringLiteral("ESC p %1 %2 %3").arg(at(i + 2)).arg(at(i + 3)).arg(at(i + 4)), {}});
                i += 5;
            } else {
                out.append({QStringLiteral("ESC %1 %2").arg(QChar(name)).arg(at(i + 2)), {}});
                i += 3;
            }
        } else if (byte == 0x1D) {
            const char name = char(at(i + 1));
            if (name == 'v') {
                const int widthBytes = at(i + 4) + 256 * at(i + 5);
                const int height = at(i + 6) + 256 * at(i + 7);
                out.append({QStringLiteral("RASTER %1x%2").arg(widthBytes).arg(height), stream.mid(i + 8, qsizetype(widthBytes) * height)});
                i += 8 + qsizetype(widthBytes) * height;
            } else if (name == 'k') {
                const int length = at(i + 3);
                out.append({QStringLiteral("CODE128"), stream.mid(i + 4, length)});
                i += 4 + length;
            } else if (name == 'V') {
                out.append({QStringLiteral("GS V %1 %2").arg(at(i + 2)).arg(at(i + 3)), {}});
                i += 4;
            } else {
                out.append({QStringLiteral("GS %1 %2").arg(QChar(name)).arg(at(i + 2)), {}});
                i += 3;
            }
        } else {
            qsizetype end = i;
            while (end < stream.size() && stream[end] != 0x0A && stream[end] != 0x1B && stream[end] != 0x1D)
                ++end;
            out.append({QStringLiteral("TEXT"), stream.mid(i, end - i)});
            i = end;
        }
    }
    return out;
}

// The printed lines: each text run up to its line feed, in CP1252 read as Latin-1
// (the tests compare ASCII and the bytes they chose); empty lines included.
inline QStringList printedLines(const QByteArray& stream)
{
    QStringList lines;
    QString current;
    bool pending = false;
    for (const Token& token : tokens(stream)) {
        if (token.command == u"TEXT") {
            current += QString::fromLatin1(token.bytes);
            pending = true;
        } else if (token.command == u"LF") {
            lines.append(current);
            current.clear();
            pending = false;
        }
    }
    if (pending)
        lines.append(current);
    return lines;
}

// The commands alone, text runs as "TEXT:" + their Latin-1 reading.
inline QStringList commandsOf(const QByteArray& stream)
{
    QStringList out;
    for (const Token& token : tokens(stream))
        out.append(token.command == u"TEXT" ? QStringLiteral("TEXT:") + QString::fromLatin1(token.bytes) : token.command);
    return out;
}

} // namespace escpos_kit
