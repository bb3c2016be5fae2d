#pragma once

namespace plugins {

// The service name under which the entries live in the system keyring.
inline constexpr const char* kSecureStorageService = "tiskrel";

// Opens the desktop keyring's connection (the Secret Service library, the
// session bus and an encrypted session) on a thread of its own and returns
// at once. The program calls it first thing, so that the stored session is
// read at start on a connection already made while the window and the
// application load, instead of after them. Nothing is read or written.
void openKeyringEarly();

} // namespace plugins
