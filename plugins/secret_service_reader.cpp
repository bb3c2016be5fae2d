/*
 * Fetches a stored secret from the desktop keyring over D-Bus, encrypted on the way. open() loads
 * the cryptographic functions, connects to the session bus, exchanges Diffie-Hellman public values
 * with the service and derives an AES key; the connection, session path and key then live in
 * State. lookUp() needs all three: it searches by attributes, asks for the first unlocked item's
 * secret under that session, and decrypts it with the key. A failure at any step ends in a null or
 * valueless result, which tells the caller to use another route. Requests block the calling thread
 * until the reply or a timeout.
 */
#include "plugins/secret_service_reader.h"

#include <QStringDecoder>

#include <dbus/dbus.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <dlfcn.h>

#include <cstring>
#include <vector>

namespace plugins {

namespace {

// The cryptographic library, opened at run time: the application library
// links it and loads it beside the toolkit anyway, while the program itself
// does not, so that a start on the sign-in page never waits for it.
struct Crypto {
    // The pointer types are taken from the library's own headers, so calls through them are
    // checked like direct ones; decltype does not evaluate its operand and adds no link
    // dependency.
    decltype(&BN_new) bnNew = nullptr;
    decltype(&BN_clear_free) bnClearFree = nullptr;
    decltype(&BN_dup) bnDup = nullptr;
    decltype(&BN_get_rfc2409_prime_1024) modpGroup2 = nullptr;
    decltype(&BN_set_word) setWord = nullptr;
    decltype(&BN_add_word) addWord = nullptr;
    decltype(&BN_sub_word) subWord = nullptr;
    decltype(&BN_priv_rand_range) randomBelow = nullptr;
    decltype(&BN_set_flags) setFlags = nullptr;
    decltype(&BN_cmp) compare = nullptr;
    decltype(&BN_value_one) one = nullptr;
    decltype(&BN_num_bits) bits = nullptr;
    decltype(&BN_CTX_new) contextNew = nullptr;
    decltype(&BN_CTX_free) contextFree = nullptr;
    decltype(&BN_mod_exp) modExp = nullptr;
    decltype(&BN_bin2bn) fromBytes = nullptr;
    decltype(&BN_bn2binpad) toBytes = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&HMAC) hmac = nullptr;
    decltype(&EVP_aes_128_cbc) aes128Cbc = nullptr;
    decltype(&EVP_CIPHER_CTX_new) cipherNew = nullptr;
    decltype(&EVP_CIPHER_CTX_free) cipherFree = nullptr;
    decltype(&EVP_DecryptInit_ex) decryptInit = nullptr;
    decltype(&EVP_DecryptUpdate) decryptUpdate = nullptr;
    decltype(&EVP_DecryptFinal_ex) decryptFinal = nullptr;
    decltype(&OPENSSL_cleanse) cleanse = nullptr;
};

// The target's declared type drives the cast, so each name must be paired with the member of the
// same function: a mismatch would compile and fail only when called.
template <typename Function>
bool resolve(void* library, Function& function, const char* name)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Loading happens once, on the first call, and the static's initialisation makes that call
// thread-safe. A failure is remembered too, so later calls return null without trying again. The
// library is never closed after a successful load, because the table's pointers lead into it.
const Crypto* crypto()
{
    static const std::optional<Crypto> loaded = []() -> std::optional<Crypto> {
        void* library = dlopen("libcrypto.so.3", RTLD_LAZY);
        if (!library)
            return std::nullopt;
        // Asked before any other call: the library's first use decides
        // whether it frees its state in an exit handler, which the program's
        // network threads, possibly in a handshake as it ends, must not see
        // (its TLS set-up asks the same, but the keyring is read first).
        decltype(&OPENSSL_init_crypto) init = nullptr;
        if (!resolve(library, init, "OPENSSL_init_crypto") || init(OPENSSL_INIT_NO_ATEXIT, nullptr) != 1)
            return std::nullopt;
        Crypto c;
        // One missing function refuses the whole table, so callers test only the table's pointer
        // and never a single member.
        const bool all = resolve(library, c.bnNew, "BN_new") && resolve(library, c.bnClearFree, "BN_clear_free") &&
                         resolve(library, c.bnDup, "BN_dup") &&
                         resolve(library, c.modpGroup2, "BN_get_rfc2409_prime_1024") &&
                         resolve(library, c.setWord, "BN_set_word") && resolve(library, c.addWord, "BN_add_word") &&
                         resolve(library, c.subWord, "BN_sub_word") &&
                         resolve(library, c.randomBelow, "BN_priv_rand_range") &&
                         resolve(library, c.setFlags, "BN_set_flags") && resolve(library, c.compare, "BN_cmp") &&
                         resolve(library, c.one, "BN_value_one") && resolve(library, c.bits, "BN_num_bits") &&
                         resolve(library, c.contextNew, "BN_CTX_new") &&
                         resolve(library, c.contextFree, "BN_CTX_free") && resolve(library, c.modExp, "BN_mod_exp") &&
                         resolve(library, c.fromBytes, "BN_bin2bn") && resolve(library, c.toBytes, "BN_bn2binpad") &&
                         resolve(library, c.sha256, "EVP_sha256") && resolve(library, c.hmac, "HMAC") &&
                         resolve(library, c.aes128Cbc, "EVP_aes_128_cbc") &&
                         resolve(library, c.cipherNew, "EVP_CIPHER_CTX_new") &&
                         resolve(library, c.cipherFree, "EVP_CIPHER_CTX_free") &&
                         resolve(library, c.decryptInit, "EVP_DecryptInit_ex") &&
                         resolve(library, c.decryptUpdate, "EVP_DecryptUpdate") &&
                         resolve(library, c.decryptFinal, "EVP_DecryptFinal_ex") &&
                         resolve(library, c.cleanse, "OPENSSL_cleanse");
        return all ? std::optional<Crypto>(c) : std::nullopt;
    }();
    return loaded ? &*loaded : nullptr;
}

// The Secret Service's encrypted session: Diffie-Hellman in the 1024-bit
// MODP group of RFC 2409 (generator 2), its secret through HKDF-SHA256 to an
// AES-128 key, each secret sent in CBC mode with PKCS#7 padding.
constexpr const char* kAlgorithm = "dh-ietf1024-sha256-aes128-cbc-pkcs7";
// Sizes in bytes of the 1024-bit group (1024 / 8 = 128) and, below, of the 128-bit key (128 / 8 =
// 16).
constexpr int kGroupBytes = 128;
constexpr int kKeyBytes = 16;

constexpr const char* kServiceName = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";

// Sole owner of a number that may be null, for instance after a failed allocation. It is wiped as
// it is freed, since some of these hold the private exponent or the shared secret. Copying is
// barred because two owners would free it twice.
struct BigNumber {
    const Crypto& c;
    BIGNUM* n;
    BigNumber(const Crypto& crypto, BIGNUM* number) : c(crypto), n(number) {}
    BigNumber(const BigNumber&) = delete;
    ~BigNumber()
    {
        if (n)
            c.bnClearFree(n);
    }
};

// Releases the message at the end of the scope. Pointers that libdbus hands out while reading lead
// into the message, so a Reply must outlive them; the read helpers below copy what they find.
struct Reply {
    DBusMessage* message = nullptr;
    explicit Reply(DBusMessage* m) : message(m) {}
    Reply(const Reply&) = delete;
    ~Reply()
    {
        if (message)
            dbus_message_unref(message);
    }
};

// The reply to a call, or null on any error (the request is released).
DBusMessage* callAndWait(DBusConnection* connection, DBusMessage* request)
{
    // A request that could not be built is passed in as null, so the callers need no error path of
    // their own between building and sending.
    if (!request)
        return nullptr;
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, request, DBUS_TIMEOUT_USE_DEFAULT, &error);
    // Sending does not take over the caller's reference, so it is dropped here whether or not a
    // reply came.
    dbus_message_unref(request);
    if (dbus_error_is_set(&error)) {
        dbus_error_free(&error);
        if (reply)
            dbus_message_unref(reply);
        return nullptr;
    }
    return reply;
}

// Leaves the iterator on the array, so the caller steps to the next field itself. The types are
// checked first because a fixed-array read is valid only inside an array of a fixed-size type. An
// empty array succeeds with an empty result.
bool readBytes(DBusMessageIter* iter, QByteArray* into)
{
    if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(iter) != DBUS_TYPE_BYTE)
        return false;
    DBusMessageIter bytes;
    dbus_message_iter_recurse(iter, &bytes);
    const unsigned char* data = nullptr;
    int size = 0;
    dbus_message_iter_get_fixed_array(&bytes, &data, &size);
    *into = QByteArray(reinterpret_cast<const char*>(data), size);
    return true;
}

// Paths are appended to what the vector already holds. An empty array is a success that adds
// nothing, which lookUp() relies on to tell "no entries" from a malformed reply.
bool readPaths(DBusMessageIter* iter, std::vector<std::string>* into)
{
    if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(iter) != DBUS_TYPE_OBJECT_PATH)
        return false;
    DBusMessageIter paths;
    dbus_message_iter_recurse(iter, &paths);
    while (dbus_message_iter_get_arg_type(&paths) == DBUS_TYPE_OBJECT_PATH) {
        const char* path = nullptr;
        dbus_message_iter_get_basic(&paths, &path);
        into->emplace_back(path);
        dbus_message_iter_next(&paths);
    }
    return true;
}

// The type must be one whose value is a C string, here a string or an object path: for another
// type libdbus would write something else through the pointer.
bool readText(DBusMessageIter* iter, int type, std::string* into)
{
    if (dbus_message_iter_get_arg_type(iter) != type)
        return false;
    const char* text = nullptr;
    dbus_message_iter_get_basic(iter, &text);
    *into = text;
    return true;
}

// Judges the whole secret, before lookUp() cuts it at a zero byte. Types not handled here give
// false, which lookUp() reports as no value rather than as an absent entry.
bool isPassword(const QByteArray& secret, const std::string& contentType)
{
    if (contentType == "text/plain")
        return true;
    // Stored by older keyrings without a type: text only if it reads as such.
    if (contentType.empty() || contentType == "application/octet-stream") {
        // Decoded only for the error flag: a byte such as FF, which cannot occur in UTF-8, marks
        // the secret as binary.
        QStringDecoder utf8(QStringDecoder::Utf8);
        (void)utf8.decode(secret);
        return !utf8.hasError();
    }
    return false;
}

} // namespace

QByteArray secretSessionKey(const QByteArray& sharedSecret)
{
    const Crypto* c = crypto();
    if (!c)
        return {};
    // HKDF: its extract step with an empty salt (that is, a hash's length of
    // zeros), then its first expand block, with no info.
    unsigned char zeros[32] = {};
    // The extract step's output keys the expand step, whose one 32-byte block is enough because
    // only its first 16 bytes are kept.
    unsigned char pseudoRandom[32];
    unsigned char block[32];
    unsigned int size = 0;
    // HKDF numbers its blocks from 1 and appends that number to the hashed input; with no info and
    // no previous block, the number is the entire input.
    const unsigned char counter = 1;
    const bool made =
        c->hmac(c->sha256(), zeros, sizeof zeros, reinterpret_cast<const unsigned char*>(sharedSecret.constData()),
                size_t(sharedSecret.size()), pseudoRandom, &size) &&
        size == sizeof pseudoRandom &&
        c->hmac(c->sha256(), pseudoRandom, sizeof pseudoRandom, &counter, 1, block, &size) && size == sizeof block;
    const QByteArray key = made ? QByteArray(reinterpret_cast<const char*>(block), kKeyBytes) : QByteArray();
    // Both buffers are wiped on success and on failure alike; the returned copy is then the
    // caller's to protect.
    c->cleanse(pseudoRandom, sizeof pseudoRandom);
    c->cleanse(block, sizeof block);
    return key;
}

std::optional<QByteArray> decryptSecret(const QByteArray& key, const QByteArray& iv, const QByteArray& encrypted)
{
    const Crypto* c = crypto();
    // The initial vector is one AES block. PKCS#7 adds between 1 and 16 bytes, so even an empty
    // secret arrives as 16 bytes, and an empty or uneven length cannot be valid.
    if (!c || key.size() != kKeyBytes || iv.size() != 16 || encrypted.isEmpty() || encrypted.size() % 16 != 0)
        return std::nullopt;
    EVP_CIPHER_CTX* context = c->cipherNew();
    if (!context)
        return std::nullopt;
    // Padding only shrinks the text, so the encrypted size is room enough. For 32 bytes holding a
    // 19-byte secret, the update writes 16 and holds back the last block, and the final call adds
    // 3.
    QByteArray plain(encrypted.size(), '\0');
    int written = 0, last = 0;
    const bool done =
        c->decryptInit(context, c->aes128Cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                       reinterpret_cast<const unsigned char*>(iv.constData())) == 1 &&
        c->decryptUpdate(context, reinterpret_cast<unsigned char*>(plain.data()), &written,
                         reinterpret_cast<const unsigned char*>(encrypted.constData()), int(encrypted.size())) == 1 &&
        c->decryptFinal(context, reinterpret_cast<unsigned char*>(plain.data()) + written, &last) == 1;
    c->cipherFree(context);
    // A wrong key usually shows only at the final padding check, when part of the output is
    // already written; it is wiped before being given up.
    if (!done) {
        c->cleanse(plain.data(), size_t(plain.size()));
        return std::nullopt;
    }
    // Drops the unused tail where the padding was: 16 + 3 leaves 19 of the 32 bytes.
    plain.truncate(written + last);
    return plain;
}

// Filled step by step by open(), so the destructor must cope with any stage: no connection yet, or
// a connection without a key.
struct SecretServiceReader::State {
    DBusConnection* connection = nullptr;
    std::string session;
    QByteArray key;

    // The service ends the session with the connection: no call to close it
    // first, which the program could end in the middle of.
    ~State()
    {
        if (connection) {
            // A private connection has to be closed before its last reference goes; libdbus
            // requires this of its owner, unlike with a shared connection.
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
        }
        if (const Crypto* c = crypto(); c && !key.isEmpty())
            c->cleanse(key.data(), size_t(key.size()));
    }
};

SecretServiceReader::SecretServiceReader(std::unique_ptr<State> state) : _state(std::move(state)) {}

SecretServiceReader::~SecretServiceReader() = default;

std::unique_ptr<SecretServiceReader> SecretServiceReader::open()
{
    const Crypto* c = crypto();
    if (!c)
        return nullptr;
    // Comes before the connection is made, as libdbus is used here beside the program's other
    // threads.
    dbus_threads_init_default();
    auto state = std::make_unique<State>();
    DBusError error;
    dbus_error_init(&error);
    // Private: the toolkit's own connection is its own business, and a bus
    // that goes away must not end the program (libdbus's default).
    state->connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (dbus_error_is_set(&error))
        dbus_error_free(&error);
    // From here on state owns the connection, so each early return below closes it.
    if (!state->connection)
        return nullptr;
    dbus_connection_set_exit_on_disconnect(state->connection, FALSE);

    // Given null, the function allocates a new number holding the prime, which the wrapper then
    // frees. The copy in below becomes p - 1 further down and serves twice: as the random range
    // and as the upper limit for the service's public value.
    BigNumber prime(*c, c->modpGroup2(nullptr));
    BigNumber generator(*c, c->bnNew());
    BigNumber below(*c, prime.n ? c->bnDup(prime.n) : nullptr);
    BigNumber mine(*c, c->bnNew());
    BigNumber ours(*c, c->bnNew());
    // Not wrapped like the numbers, so every return until the key exchange is over must free it by
    // hand.
    BN_CTX* context = c->contextNew();
    if (!prime.n || !generator.n || !below.n || !mine.n || !ours.n || !context) {
        if (context)
            c->contextFree(context);
        return nullptr;
    }
    // A private exponent in [1, p - 1), used in constant time.
    bool made = c->setWord(generator.n, 2) && c->subWord(below.n, 1) && c->randomBelow(mine.n, below.n) &&
                c->addWord(mine.n, 1);
    if (made) {
        // The flag sits on the exponent, so it also covers the second exponentiation, which
        // computes the shared secret from the same number.
        c->setFlags(mine.n, BN_FLG_CONSTTIME);
        made = c->modExp(ours.n, generator.n, mine.n, prime.n, context);
    }
    QByteArray ourPublic(kGroupBytes, '\0');
    // Written at full width with leading zeros: a value of 127 bytes gets one zero byte in front.
    // The call returns the width on success and -1 when the number does not fit.
    made = made && c->toBytes(ours.n, reinterpret_cast<unsigned char*>(ourPublic.data()), kGroupBytes) == kGroupBytes;
    if (!made) {
        c->contextFree(context);
        return nullptr;
    }

    DBusMessage* request = dbus_message_new_method_call(kServiceName, kServicePath, kServiceInterface, "OpenSession");
    if (request) {
        DBusMessageIter args, variant, bytes;
        dbus_message_iter_init_append(request, &args);
        const char* algorithm = kAlgorithm;
        const auto* data = reinterpret_cast<const unsigned char*>(ourPublic.constData());
        const int size = int(ourPublic.size());
        // The arguments are the algorithm's name and a variant holding our public value as a byte
        // array. The containers are closed in the reverse order of their opening, as libdbus
        // demands.
        const bool appended = dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &algorithm) &&
                              dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, "ay", &variant) &&
                              dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "y", &bytes) &&
                              dbus_message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &data, size) &&
                              dbus_message_iter_close_container(&variant, &bytes) &&
                              dbus_message_iter_close_container(&args, &variant);
        // A message left half built must not be sent; it is released, and the null then makes
        // callAndWait() return null.
        if (!appended) {
            dbus_message_unref(request);
            request = nullptr;
        }
    }
    const Reply opened(callAndWait(state->connection, request));
    QByteArray theirPublic;
    DBusMessageIter reply, variant;
    // The reply holds the service's public value in a variant, then the session's path. Recursing
    // returns nothing, hence the comma that keeps it in the chain, and each step runs only if the
    // one before succeeded.
    const bool answered = opened.message && dbus_message_iter_init(opened.message, &reply) &&
                          dbus_message_iter_get_arg_type(&reply) == DBUS_TYPE_VARIANT &&
                          (dbus_message_iter_recurse(&reply, &variant), readBytes(&variant, &theirPublic)) &&
                          dbus_message_iter_next(&reply) &&
                          readText(&reply, DBUS_TYPE_OBJECT_PATH, &state->session);
    if (!answered) {
        c->contextFree(context);
        return nullptr;
    }
    // Their public value must lie strictly between 1 and p - 1.
    BigNumber theirs(*c, c->fromBytes(reinterpret_cast<const unsigned char*>(theirPublic.constData()),
                                      int(theirPublic.size()), nullptr));
    BigNumber shared(*c, c->bnNew());
    QByteArray secret(kGroupBytes, '\0');
    // Values at the edges would fix the result whatever our exponent: 1 to any power is 1, and p -
    // 1 gives only 1 or p - 1. With p = 23, 22 squared is 484 = 21 x 23 + 1, so 1. An empty answer
    // reads as 0 and is refused as well.
    const bool agreed = theirs.n && shared.n && c->compare(theirs.n, c->one()) > 0 &&
                        c->compare(theirs.n, below.n) < 0 &&
                        c->modExp(shared.n, theirs.n, mine.n, prime.n, context) &&
                        c->toBytes(shared.n, reinterpret_cast<unsigned char*>(secret.data()), kGroupBytes) == kGroupBytes;
    c->contextFree(context);
    // The secret is hashed at its full 128 bytes, leading zeros included, since both sides must
    // feed the same bytes to the derivation.
    if (agreed)
        state->key = secretSessionKey(secret);
    c->cleanse(secret.data(), size_t(secret.size()));
    // Covers a refused exchange and a failed derivation together, as the key is empty after
    // either.
    if (state->key.size() != kKeyBytes)
        return nullptr;
    // The constructor is private, out of reach of std::make_unique, so the object is created
    // directly.
    return std::unique_ptr<SecretServiceReader>(new SecretServiceReader(std::move(state)));
}

std::optional<std::optional<QByteArray>> SecretServiceReader::lookUp(const std::map<std::string, std::string>& attributes)
{
    DBusMessage* search = dbus_message_new_method_call(kServiceName, kServicePath, kServiceInterface, "SearchItems");
    if (search) {
        DBusMessageIter args, dictionary, entry;
        dbus_message_iter_init_append(search, &args);
        bool appended = dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{ss}", &dictionary);
        for (const auto& [name, value] : attributes) {
            const char* n = name.c_str();
            const char* v = value.c_str();
            // Once one append fails, the remaining turns do nothing and the message is discarded
            // below. A dictionary entry takes no signature of its own, hence the null.
            appended = appended && dbus_message_iter_open_container(&dictionary, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) &&
                       dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &n) &&
                       dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &v) &&
                       dbus_message_iter_close_container(&dictionary, &entry);
        }
        appended = appended && dbus_message_iter_close_container(&args, &dictionary);
        if (!appended) {
            dbus_message_unref(search);
            search = nullptr;
        }
    }
    const Reply searched(callAndWait(_state->connection, search));
    // The service answers with two lists in this order, and both must be readable before either is
    // trusted to be empty.
    std::vector<std::string> unlocked, locked;
    DBusMessageIter reply;
    if (!searched.message || !dbus_message_iter_init(searched.message, &reply) || !readPaths(&reply, &unlocked) ||
        !dbus_message_iter_next(&reply) || !readPaths(&reply, &locked))
        return std::nullopt;
    // With 0 unlocked and 0 locked, the answer is a definite "no such entry": a value that holds
    // nothing. With 0 unlocked and 2 locked there is no value at all. One unlocked entry is enough
    // to go on, however many are locked.
    if (unlocked.empty())
        return locked.empty() ? std::optional<std::optional<QByteArray>>(std::optional<QByteArray>())
                              : std::nullopt;

    // The service's own call for it, as the Secret Service library makes it:
    // the secrets of these items, by item.
    DBusMessage* get = dbus_message_new_method_call(kServiceName, kServicePath, kServiceInterface, "GetSecrets");
    if (get) {
        DBusMessageIter args, items;
        dbus_message_iter_init_append(get, &args);
        // Only the first match is asked for, even if several carry the attributes. The session's
        // path goes along because the service encrypts the secret for that session, whose key is
        // in State.
        const char* item = unlocked.front().c_str();
        const char* session = _state->session.c_str();
        const bool appended = dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "o", &items) &&
                              dbus_message_iter_append_basic(&items, DBUS_TYPE_OBJECT_PATH, &item) &&
                              dbus_message_iter_close_container(&args, &items) &&
                              dbus_message_iter_append_basic(&args, DBUS_TYPE_OBJECT_PATH, &session);
        if (!appended) {
            dbus_message_unref(get);
            get = nullptr;
        }
    }
    const Reply sent(callAndWait(_state->connection, get));
    DBusMessageIter secrets, entry, fields;
    std::string path, from, contentType;
    QByteArray iv, encrypted;
    if (!sent.message || !dbus_message_iter_init(sent.message, &reply) ||
        dbus_message_iter_get_arg_type(&reply) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&reply) != DBUS_TYPE_DICT_ENTRY)
        return std::nullopt;
    dbus_message_iter_recurse(&reply, &secrets);
    bool found = false;
    // Ends on the requested item or at the end of the dictionary. The step to the next entry still
    // runs after a match, but moves only the outer iterator: entry stays on the matching item's
    // structure, which is read next.
    for (; !found && dbus_message_iter_get_arg_type(&secrets) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&secrets)) {
        dbus_message_iter_recurse(&secrets, &entry);
        found = readText(&entry, DBUS_TYPE_OBJECT_PATH, &path) && path == unlocked.front() &&
                dbus_message_iter_next(&entry) && dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRUCT;
    }
    if (!found)
        return std::nullopt;
    dbus_message_iter_recurse(&entry, &fields);
    // The structure's fields come in a fixed order: session path, initial vector, encrypted bytes,
    // content type. The path is read to check its type and get past it; its value is not used.
    if (!readText(&fields, DBUS_TYPE_OBJECT_PATH, &from) || !dbus_message_iter_next(&fields) ||
        !readBytes(&fields, &iv) || !dbus_message_iter_next(&fields) || !readBytes(&fields, &encrypted) ||
        !dbus_message_iter_next(&fields) || !readText(&fields, DBUS_TYPE_STRING, &contentType))
        return std::nullopt;
    std::optional<QByteArray> secret = decryptSecret(_state->key, iv, encrypted);
    // A failed decryption and a secret that is not text both leave the question open, so neither
    // is reported as a missing entry.
    if (!secret || !isPassword(*secret, contentType))
        return std::nullopt;
    // A password is text up to its first zero byte, as the keychain library reads it.
    secret->truncate(qstrnlen(secret->constData(), size_t(secret->size())));
    return std::optional<QByteArray>(*secret);
}

} // namespace plugins
