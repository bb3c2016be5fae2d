// Every test program starts a QApplication on the offscreen platform.
#include "core/http/authenticated_http_client.h"
#include "core/http/http_exchange.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QLocale>
#include <QThreadPool>

#include <cstdio>
#include <unistd.h>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// A test that ends on a request still under way (its backend gone, it ends
// refused or timed out) must not count in the next test's requests in flight.
class RequestsEndWithTheirTest : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        if (AuthenticatedHttpClient::requestsInFlight() == 0)
            return;
        const std::chrono::milliseconds bound = AuthenticatedHttpClient::kResponseHeadLimit.value() + std::chrono::seconds(10);
        if (!kit::waitUntil([] { return AuthenticatedHttpClient::requestsInFlight() == 0; }, bound))
            std::fprintf(stderr, "%s.%s left %d request(s) in flight\n", test.test_suite_name(), test.name(),
                         AuthenticatedHttpClient::requestsInFlight());
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // No test may reach a real desktop service by accident.
    qputenv("QT_ACCESSIBILITY", "0");
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    QApplication app(argc, argv);
    // The leak check at the end stops every thread, and one met on its way
    // out crashes it ("Tracer caught signal 11"): the shared pool's threads,
    // which would leave 30 s after their last job, stay for the whole run.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new RequestsEndWithTheirTest);
    const int result = RUN_ALL_TESTS();
    // A test may end on a request just sent: its network thread would go on
    // connecting while the program's statics are destroyed, and crash. The
    // leak check runs now, then the process ends without destroying them.
#if defined(__SANITIZE_ADDRESS__)
    // The leak check stops every thread, and crashes on one that exits
    // meanwhile ("Tracer caught signal 11"): the exchanges' own threads end
    // just after their last answer.
    http_exchange::waitForOwnThreads(std::chrono::seconds(3));
    __lsan_do_leak_check();
#endif
    std::fflush(nullptr);
    _exit(result);
}
