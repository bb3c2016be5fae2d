#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

#include <functional>
#include <optional>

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

// Starts the TLS library (and reads a waiting authorities file) on a thread
// of its own, for a session whose first requests are about to be sent while
// the interface thread builds its screens. Once started, applyTo() waits for
// it if it has not ended.
void prepareAhead();
// True from prepareAhead() until its end is handled on the interface thread.
bool pending();

// Gives request the extra authorities when its address is one of those
// origins. A redirect the request follows by itself stays on that origin.
void applyTo(QNetworkRequest& request);

// What applyTo() gives a request to one address, for a request made on
// another thread: taken on the interface thread, applied on that other one,
// where it waits for the set-up started ahead (never the interface thread).
class ThreadTrust {
public:
    void applyTo(QNetworkRequest& request) const;

private:
    friend ThreadTrust forAnotherThread(const QUrl& url);
    // Runs on the other thread; none when nothing extra is trusted there.
    std::function<std::optional<QSslConfiguration>()> _configuration;
};
ThreadTrust forAnotherThread(const QUrl& url);

// Asks the TLS library, before anything sets it up, to leave its state to
// the end of the process instead of tearing it down in an exit handler; the
// calls above ask first. Once per process; nothing when the library is
// missing (the toolkit reports that itself).
void keepTlsLibraryToTheEnd();

} // namespace configured_trust
