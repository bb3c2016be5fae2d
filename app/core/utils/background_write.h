#pragma once

#include "core/utils/write_handle.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstddef>

// Every write the program sends is started by the kit: a press, a dialog's
// save step, an auto-saved field, or a named background job (a write no
// control starts: the till's print queue and sync, an outbox, the session's
// housekeeping). Each holds a scope for as long as its coroutine runs, awaits
// included; the HTTP clients check, as a write goes out, that one is held.
//
// The check is the program's: its entry turns it on, and a write sent while
// no scope is held prints one line on standard error,
//   tiskrel: write outside the kit: POST /path
// (method and path only). Tests of services call services directly and
// leave it off; a test that must show nothing goes out outside the kit holds
// a kit_writes::Watch.
namespace kit_writes {

// Counts a write of the kit for as long as it lives (the press's and the
// dialog save's RunningWrite hold one).
class Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// True while any kit write runs.
bool isRunning();

// Turns the check on for the rest of the process (the program's entry).
void checkEveryWrite();

// Called by every client as a request starts: a write (anything but GET,
// HEAD and OPTIONS) while no kit write runs is told, and so is one that
// carries no WriteHandle.
void noteRequest(const QByteArray& method, const QUrl& url, bool withHandle);

// For the reads built by hand (load): a method other than GET, HEAD and
// OPTIONS throws StateError, before anything is sent.
void refuseUnlessLoad(const QByteArray& method);

// What the line names: "METHOD /path", no query, no credentials.
QString describe(const QByteArray& method, const QUrl& url);

// For the kit's own tests: while it lives the check is on, and the writes
// sent outside the kit are kept here instead of told.
class Watch {
public:
    Watch();
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    const QStringList& outside() const;

private:
    friend void noteRequest(const QByteArray& method, const QUrl& url, bool withHandle);
    QStringList _outside;
    Watch* _previous;
};

} // namespace kit_writes

// A write no user control starts, named with the job it belongs to (the
// reason is for the reader of the code): while it lives, what the job sends
// counts as started by the kit. Held across the job's awaits, as a local of
// the coroutine that writes; a job that waits between its writes (a queue
// drained every minute) holds one for each drain, not across its waits,
// since what any screen sends meanwhile would pass as the job's.
//   const BackgroundWrite job("file d’impression du ticket");
class BackgroundWrite {
public:
    template <std::size_t N>
    explicit BackgroundWrite(const char (&reason)[N]) : _reason(reason)
    {
        static_assert(N > 8, "name the job the write belongs to");
    }
    BackgroundWrite(const BackgroundWrite&) = delete;
    BackgroundWrite& operator=(const BackgroundWrite&) = delete;

    const char* reason() const { return _reason; }
    // What the job's writes are sent with.
    WriteHandle handle() const { return WriteHandle(); }

private:
    const char* _reason;
    kit_writes::Scope _scope;
};
