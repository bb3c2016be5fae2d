/*
 * Cuts one fuzz input into values and turns a broken property into an abort. A FuzzBytes keeps a
 * read position and a remaining size that each taking call moves together, so the order of a
 * target's calls decides which bytes become which value. An exhausted input gives zeros and empty
 * values, not an error.
 */
#include "fuzz_target.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

void fuzzCheck(bool holds, const char* what)
{
    if (holds)
        return;
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

uint8_t FuzzBytes::byte()
{
    if (_size == 0)
        return 0;
    const uint8_t value = *_data;
    ++_data;
    --_size;
    return value;
}

qint64 FuzzBytes::number()
{
    // The first byte gives a length of 0 to 8, then the value follows high byte first: 02 01 00
    // reads as 256.
    const int count = byte() % 9;
    quint64 value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | byte();
    return qint64(value);
}

QByteArray FuzzBytes::bytesUntilZero()
{
    const auto* end = static_cast<const uint8_t*>(std::memchr(_data, 0, _size));
    const size_t length = end ? size_t(end - _data) : _size;
    QByteArray out(reinterpret_cast<const char*>(_data), qsizetype(length));
    const size_t taken = end ? length + 1 : length;
    _data += taken;
    _size -= taken;
    return out;
}

QString FuzzBytes::text() { return QString::fromUtf8(bytesUntilZero()); }

QByteArray FuzzBytes::rest()
{
    QByteArray out(reinterpret_cast<const char*>(_data), qsizetype(_size));
    _data += _size;
    _size = 0;
    return out;
}

#ifdef TISKREL_LIBFUZZER
// Some readers use Qt's text codecs and the application's locale.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication application(*argc, *argv);
    return 0;
}
#endif
