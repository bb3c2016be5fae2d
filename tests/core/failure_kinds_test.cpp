/*
 * Builds a table of failures and checks that isUnanswered is true for timeouts and lost
 * connections and false for the others. Each row makes its exception on demand, without throwing
 * it, and its name identifies the row when a check fails.
 */
#include "core/http/failure_kinds.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

// Which failures got no answer from the server: the ones after which a write
// may have been recorded and a read is worth another attempt.

namespace {

struct FailureKind {
    const char* name;
    std::function<std::exception_ptr()> make;
    bool unanswered;
};

// Only E is named by the caller; Args are deduced and copied into the lambda, which can therefore
// outlive this call.
template <typename E, typename... Args>
std::function<std::exception_ptr()> thrown(Args... args)
{
    return [args...] { return std::make_exception_ptr(E(args...)); };
}

} // namespace

TEST(FailureKinds, OnlyAFailureWithoutAnAnswerIsUnanswered)
{
    const QString text = QStringLiteral("Texte");
    // ApiFailure is false with 422, with 503 and with no status, so a missing status is not taken
    // for a missing answer. The last two rows hold an int and a null pointer: a catch of
    // std::exception misses the first, and std::rethrow_exception must not be given the second.
    const QList<FailureKind> kinds = {
        {"read timed out", thrown<TimeoutException>(text), true},
        {"connection failed", thrown<NetworkException>(text), true},
        {"write timed out", thrown<WriteTimeoutException>(text), true},
        {"write's connection closed unanswered", thrown<WriteConnectionLost>(text), true},
        {"refused by the server", thrown<ApiFailure>(text, std::optional<int>(422)), false},
        {"server error", thrown<ApiFailure>(text, std::optional<int>(503)), false},
        {"unreadable answer", thrown<ApiFailure>(text), false},
        {"answer not JSON", thrown<FormatException>(text), false},
        {"signed out", thrown<AuthException>(text), false},
        {"owner gone", thrown<Cancelled>(), false},
        {"other failure", thrown<std::runtime_error>(std::string("x")), false},
        {"not a std::exception", [] { return std::make_exception_ptr(42); }, false},
        {"no failure", [] { return std::exception_ptr(); }, false},
    };
    for (const FailureKind& kind : kinds)
        EXPECT_EQ(isUnanswered(kind.make()), kind.unanswered) << kind.name;
}
