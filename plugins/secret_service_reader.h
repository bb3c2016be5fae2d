#pragma once

#include <QByteArray>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace plugins {

// Reads entries of the system keyring straight from the Secret Service, on
// a private connection to the session bus and an encrypted session of its
// own (Diffie-Hellman, then AES): the start-up's first reads, made on a
// thread before the toolkit starts, without loading the Secret Service
// library and GLib's object and I/O libraries beside the toolkit's own
// start. Writes, and any case it does not settle, stay with the keychain
// library. Made and used on one thread.
class SecretServiceReader {
public:
    // Null when the bus, the service or its encrypted session is not there.
    static std::unique_ptr<SecretServiceReader> open();
    ~SecretServiceReader();

    // The secret of the first unlocked entry carrying these attributes;
    // nullopt inside when no entry carries them. No value at all when the
    // reader cannot tell: an error, only locked entries (unlocking may ask
    // the user), or a secret that is not text.
    std::optional<std::optional<QByteArray>> lookUp(const std::map<std::string, std::string>& attributes);

private:
    struct State;
    explicit SecretServiceReader(std::unique_ptr<State> state);
    std::unique_ptr<State> _state;
};

// The session key both sides derive from the Diffie-Hellman secret (padded to
// the group's 128 bytes): HKDF with SHA-256, no salt and no info, 16 bytes.
// Empty when the cryptographic library is not there. For tests.
QByteArray secretSessionKey(const QByteArray& sharedSecret);
// AES-128-CBC with PKCS#7 padding, as the service sends a secret; nullopt
// when it does not decrypt. For tests.
std::optional<QByteArray> decryptSecret(const QByteArray& key, const QByteArray& iv, const QByteArray& encrypted);

} // namespace plugins
