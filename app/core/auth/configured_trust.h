#pragma once

#include <QList>
#include <QSslCertificate>
#include <QUrl>

class QNetworkRequest;

// Certificate authorities trusted beside the system's (a local sandbox's),
// for the servers of the configuration they came with only: its identity
// server and backends. Nothing else in the process trusts them, neither the
// update download nor pictures fetched from elsewhere.
namespace configured_trust {

// Replaces the extra authorities and the origins (scheme, host and port of
// each address) they are trusted for; only https addresses count.
void set(QList<QSslCertificate> authorities, const QList<QUrl>& addresses);
// The same with the authorities of a PEM file, read when a request to one of
// those addresses first needs them: reading certificates loads the TLS
// library, which the program's first screen does not need. A file that
// holds none is reported then and trusts nothing.
void setFile(const QString& pemFile, const QList<QUrl>& addresses);
void clear();

// Gives request the extra authorities when its address is one of those
// origins. A redirect the request follows by itself stays on that origin.
void applyTo(QNetworkRequest& request);

} // namespace configured_trust
