/*
 * Encodes the pieces of a request address, joins them, and reduces received names to usable file
 * names. Callers encode each identifier with segment before placing it in a path, because join
 * encodes the query but takes base and path as already encoded. baseName treats both slash styles
 * as separators on every platform, and sanitizeFileName starts from it.
 */
#include "core/utils/url_utils.h"

#include "core/utils/exceptions.h"

namespace url {

QString invalidIdentifier() { return QStringLiteral("Identifiant invalide."); }

QString segment(const QString& identifier)
{
    const QByteArray encoded = QUrl::toPercentEncoding(identifier);
    // The network layer removes dot segments before sending, and Qt 6.4 also
    // empties two-character ones that start with "." (".a" goes out as "//"):
    // a segment that would not travel as written is refused too.
    const QUrl probe = QUrl::fromEncoded("/s/" + encoded + "/e");
    // Percent-encoding leaves dots alone, so the segment is tried between two others: ".." gives
    // "/s/../e", which normalises to "/e" and is refused. An empty identifier is tested on its
    // own.
    if (identifier.isEmpty() ||
        probe.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyEncoded) != probe.path(QUrl::FullyEncoded))
        throw ArgumentError(invalidIdentifier());
    return QString::fromLatin1(encoded);
}

QString encodeQuery(const Query& query)
{
    QStringList parts;
    parts.reserve(query.size());
    // Pairs keep their order, and a repeated key is written each time.
    for (const auto& [key, value] : query)
        parts << QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=') +
                     QString::fromLatin1(QUrl::toPercentEncoding(value));
    return parts.join(QLatin1Char('&'));
}

QString encodeFormValue(const QString& value)
{
    // Blanks are left out of the encoding and replaced afterwards, when a typed "+" is already
    // "%2B": "a +b" becomes "a+%2Bb".
    return QString::fromLatin1(QUrl::toPercentEncoding(value, " ")).replace(QLatin1Char(' '), QLatin1Char('+'));
}

QString withoutTrailingSlash(const QString& base) { return base.endsWith(QLatin1Char('/')) ? base.chopped(1) : base; }

QUrl join(const QString& base, const QString& path, const Query& query)
{
    QString text = withoutTrailingSlash(base) + path;
    if (!query.isEmpty())
        text += QLatin1Char('?') + encodeQuery(query);
    // Parsed as encoded text, so a "%2F" written by segment stays as it is and does not become a
    // separator.
    return QUrl::fromEncoded(text.toUtf8(), QUrl::TolerantMode);
}

QString baseName(const QString& path)
{
    // The later of the two separators wins, and -1 from both means there is none: "a\b/c.txt"
    // gives "c.txt".
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? path : path.mid(cut + 1);
}

QString sanitizeFileName(const QString& name, const QString& fallback)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : baseName(name)) {
        if (c.unicode() < 0x20 || c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
            c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('"') || c == QLatin1Char('<') ||
            c == QLatin1Char('>') || c == QLatin1Char('|'))
            out += QLatin1Char('_');
        else
            out += c;
    }
    // Runs before the leading dots are stripped, so ".." becomes "_" and is kept as a name, while
    // a single "." ends up empty and gives the fallback.
    out.replace(QStringLiteral(".."), QStringLiteral("_"));
    // Leading dots and blanks go in whatever order they come: ". ." is "." once trimmed.
    for (QString before; before != out;) {
        // Trimming blanks can uncover another dot, so passes repeat until one changes nothing: ".
        // .a" becomes ".a", then "a".
        before = out;
        while (out.startsWith(QLatin1Char('.')))
            out.remove(0, 1);
        out = out.trimmed();
    }
    return out.isEmpty() ? fallback : out;
}

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // The host is required because a URL can have a web scheme and still name no server, as
    // "http:" does.
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

} // namespace url
