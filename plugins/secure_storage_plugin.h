#pragma once

#include <QStringList>

namespace plugins {

// The service name under which the entries live in the system keyring.
inline constexpr const char* kSecureStorageService = "tiskrel";

// Opens a connection to the desktop keyring (the session bus and an
// encrypted session with its Secret Service) on a thread of its own and
// returns at once, then reads the entries of readAheadKeys there. The program calls
// it first thing, so that the stored session is read while the window and
// the application load, instead of after them: the first read of each of
// those keys is answered with what the thread read (once it has), unless the
// key was written or deleted since. Nothing is written to the keyring.
// When the keyring held none of those keys, a note says so in the login
// session's runtime folder; while it is there, the next starts answer
// their first reads with nothing at once and open the keyring only on its
// first real use. Any write through the plug-in removes the note first.
void openKeyringEarly(const QStringList& readAheadKeys = {});
// Whether that thread has read its keys (for tests).
bool keyringReadAheadFinished();
// Forgets what was read ahead, as at a new start (for tests).
void forgetKeyringReadAhead();
// Whether the keyring held an entry for key when that thread read it, once
// it has: waits for it. False at once when no thread was started.
bool keyringHeldAhead(const QString& key);

} // namespace plugins
