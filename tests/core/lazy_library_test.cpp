/*
 * Exercises lazily loaded libraries through three wrappers that the macros build from a function
 * list: one whose library and functions exist, one whose library is absent, and one whose library
 * lacks the listed function. The program links and starts despite the last two, because a failure
 * arises only when a wrapper is used. It then surfaces as a MessageException whose text names what
 * is missing.
 */
#include "core/utils/exceptions.h"
#include "core/utils/lazy_library.h"

#include <zlib.h>

#include <gtest/gtest.h>

// Declared, never defined: the program must not link it.
extern "C" int tiskrel_never_defined(const char* text);

#define ZLIB_FUNCTIONS(X) X(adler32) X(zlibVersion)
TISKREL_LAZY_LIBRARY(lazy_zlib, "libz.so.1", ZLIB_FUNCTIONS)
#define ABSENT_FUNCTIONS(X) X(tiskrel_never_defined)
TISKREL_LAZY_LIBRARY(lazy_absent, "libtiskrel-absente.so.0", ABSENT_FUNCTIONS)
TISKREL_LAZY_LIBRARY(lazy_unknown_name, "libz.so.1", ABSENT_FUNCTIONS)

namespace {

// Returns an empty text when nothing is thrown, so a use that wrongly succeeds fails the
// comparison with the expected sentence.
QString failureOf(const std::function<void()>& use)
{
    try {
        use();
    } catch (const MessageException& failure) {
        return failure.message();
    }
    return {};
}

} // namespace

TEST(LazyLibrary, CallsTheLibraryWithTheDeclaredTypes)
{
    // 0 for the buffer and an int for the length, converted as the C declaration says.
    EXPECT_EQ(lazy_zlib::adler32(0, nullptr, 0), 1u);
    const Bytef bytes[] = {'a', 'b', 'c'};
    EXPECT_EQ(lazy_zlib::adler32(1, bytes, 3), 0x024d0127u);
    EXPECT_STREQ(lazy_zlib::zlibVersion(), ZLIB_VERSION);
    EXPECT_EQ(&lazy_zlib::library(), &lazy_zlib::library());
}

TEST(LazyLibrary, WhatIsMissingIsAFrenchFailureAtEachUse)
{
    const QString absent = QStringLiteral("La bibliothèque libtiskrel-absente.so.0 est introuvable sur cet ordinateur.");
    const QString unknownName =
        QStringLiteral("La bibliothèque libz.so.1 de cet ordinateur ne fournit pas tiskrel_never_defined.");
    // The second round checks that a failed load is reported again, not only on first use.
    for (int use = 0; use < 2; ++use) {
        EXPECT_EQ(failureOf([] { lazy_absent::tiskrel_never_defined("x"); }), absent);
        EXPECT_EQ(failureOf([] { lazy_absent::library().require(); }), absent);
        EXPECT_EQ(failureOf([] { lazy_unknown_name::tiskrel_never_defined("x"); }), unknownName);
    }
}
