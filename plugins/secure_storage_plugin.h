#pragma once

namespace plugins {

// The service name under which the entries live in the system keyring.
inline constexpr const char* kSecureStorageService = "tiskrel";

} // namespace plugins
