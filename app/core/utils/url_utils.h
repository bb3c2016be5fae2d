#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace url {

using Query = QList<QPair<QString, QString>>;

// An identifier from data that goes into a path: percent-encoded as one
// segment ("a/b" stays one segment). "", "." and ".." would name the parent
// collection or climb out of it, and the network layer would rewrite a few
// others (".a"): they throw ArgumentError with invalidIdentifier(), before
// any request is made.
QString segment(const QString& identifier);
QString invalidIdentifier();

// "k=v&k2=v2" with every key and value percent-encoded ("+" becomes %2B,
// a blank %20). QUrlQuery leaves "+" alone, which servers read as a blank.
QString encodeQuery(const Query& query);

// One query value as an HTML form writes it: percent-encoded, a blank as "+".
QString encodeFormValue(const QString& value);

// base with one trailing "/" removed, then path (which begins with "/"),
// then the encoded query when not empty.
QUrl join(const QString& base, const QString& path, const Query& query = {});

// One trailing "/" removed, if there is one.
QString withoutTrailingSlash(const QString& base);

// The base name of a local path, either separator.
QString baseName(const QString& path);

// A file name that came from a server, made safe to name a local file: no
// separators, no "..", no control characters, no leading dots; falls back
// to fallback when nothing is left.
QString sanitizeFileName(const QString& name, const QString& fallback = QStringLiteral("fichier"));

// True for http and https addresses with a host.
bool isWebAddress(const QUrl& url);

} // namespace url
