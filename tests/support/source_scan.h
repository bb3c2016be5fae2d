#pragma once

// Reading app/'s sources in a test: comments blanked (line breaks kept), and
// the small parsing steps the source scans share.

#include "support/source_dir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace source_scan {

struct SourceFile {
    QString path; // from the source root, for the messages
    QString text; // comments blanked, line breaks kept
};

inline bool identChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// The text with its comments turned into spaces, so that offsets keep their
// line and a name mentioned in a comment is not taken for a call.
inline QString blankComments(const QString& in)
{
    QString out = in;
    const qsizetype n = in.size();
    qsizetype i = 0;
    const auto blank = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to && k < n; ++k)
            if (out[k] != u'\n')
                out[k] = u' ';
    };
    while (i < n) {
        const QChar c = in[i];
        const QChar next = i + 1 < n ? in[i + 1] : QChar();
        if (c == u'/' && next == u'/') {
            const qsizetype end = in.indexOf(u'\n', i);
            blank(i, end < 0 ? n : end);
            i = end < 0 ? n : end;
        } else if (c == u'/' && next == u'*') {
            const qsizetype end = in.indexOf(QStringLiteral("*/"), i + 2);
            blank(i, end < 0 ? n : end + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == u'R' && next == u'"' && (i == 0 || !identChar(in[i - 1]) || QStringLiteral("u8LU").contains(in[i - 1]))) {
            const qsizetype open = in.indexOf(u'(', i + 2);
            const QString closing = u')' + in.mid(i + 2, open - i - 2) + u'"';
            const qsizetype end = in.indexOf(closing, open);
            i = end < 0 ? n : end + closing.size();
        } else if (c == u'"' || (c == u'\'' && (i == 0 || !in[i - 1].isLetterOrNumber()))) {
            for (++i; i < n && in[i] != c; ++i)
                if (in[i] == u'\\')
                    ++i;
            ++i;
        } else {
            ++i;
        }
    }
    return out;
}

inline int lineOf(const QString& text, qsizetype offset) { return int(QStringView(text).left(offset).count(u'\n')) + 1; }

// The arguments of the call whose "(" ends at open, split at its top-level commas.
inline QStringList callArguments(const QString& text, qsizetype open)
{
    QStringList arguments;
    int depth = 0;
    qsizetype start = open;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"' || (c == u'\'' && !text[i - 1].isLetterOrNumber())) {
            for (++i; i < text.size() && text[i] != c; ++i)
                if (text[i] == u'\\')
                    ++i;
        } else if (c == u'(' || c == u'[' || c == u'{') {
            ++depth;
        } else if (c == u')' || c == u']' || c == u'}') {
            if (--depth < 0) {
                arguments.append(text.mid(start, i - start).simplified());
                return arguments;
            }
        } else if (c == u',' && depth == 0) {
            arguments.append(text.mid(start, i - start).simplified());
            start = i + 1;
        }
    }
    return arguments;
}

// The text from from to the ";" that ends its statement.
inline QString untilStatementEnd(const QString& text, qsizetype from)
{
    int depth = 0;
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'(' || c == u'[' || c == u'{')
            ++depth;
        else if (c == u')' || c == u']' || c == u'}')
            --depth;
        else if (c == u';' && depth == 0)
            return text.mid(from, i - from).simplified();
    }
    return {};
}

// The body of the block whose "{" is at open.
inline QString blockAt(const QString& text, qsizetype open)
{
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        if (text[i] == u'{')
            ++depth;
        else if (text[i] == u'}' && --depth == 0)
            return text.mid(open + 1, i - open - 1);
    }
    return {};
}

inline QList<SourceFile> applicationSources()
{
    const QDir root(kit::sourceDir());
    QList<SourceFile> files;
    QDirIterator it(root.filePath(QStringLiteral("app")), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + file.fileName().toStdString());
        files.append({root.relativeFilePath(file.fileName()), blankComments(QString::fromUtf8(file.readAll()))});
    }
    return files;
}

inline SourceFile source(const char* path, const char* text) { return {QString::fromUtf8(path), blankComments(QString::fromUtf8(text))}; }

} // namespace source_scan
