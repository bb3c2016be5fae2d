#pragma once

// One fuzz target per reader of outside input. The same source builds two
// ways: with clang's libFuzzer (-DTISKREL_FUZZ=ON, scripts/fuzz), each target
// is a program of its own; in the normal test build, every target is linked
// into one replay program that feeds it the committed corpus.
//
// A target returns 0 and throws nothing the program would not catch: the
// failures a reader documents (the project's Exception family) are caught
// by the target, any other exception escapes and is a finding. A broken
// property is reported by fuzzCheck, which aborts with its reason.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

using FuzzEntry = int (*)(const uint8_t* data, size_t size);

#ifdef TISKREL_LIBFUZZER
#define TISKREL_FUZZ_TARGET(name)                                                                                   \
    static int name##FuzzOne(const uint8_t* data, size_t size);                                                      \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return name##FuzzOne(data, size); }   \
    static int name##FuzzOne(const uint8_t* data, size_t size)
#else
bool registerFuzzTarget(const char* name, FuzzEntry entry);
#define TISKREL_FUZZ_TARGET(name)                                                                                   \
    static int name##FuzzOne(const uint8_t* data, size_t size);                                                      \
    [[maybe_unused]] static const bool name##FuzzRegistered = registerFuzzTarget(#name, name##FuzzOne);             \
    static int name##FuzzOne(const uint8_t* data, size_t size)
#endif

// Aborts with the reason when a property does not hold.
void fuzzCheck(bool holds, const char* what);

// The input taken piece by piece: small numbers from the front, texts cut
// at a zero byte, the rest at the end. Never reads past the input.
class FuzzBytes {
public:
    FuzzBytes(const uint8_t* data, size_t size) : _data(data), _size(size) {}

    bool empty() const { return _size == 0; }
    uint8_t byte();
    bool flag() { return byte() & 1; }
    // A whole number of up to eight bytes, any value.
    qint64 number();
    // Up to the next zero byte (dropped), as UTF-8 (invalid sequences become U+FFFD).
    QString text();
    QByteArray bytesUntilZero();
    QByteArray rest();

private:
    const uint8_t* _data;
    size_t _size;
};

inline QByteArray fuzzBytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}
