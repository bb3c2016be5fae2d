// Every test program starts a QApplication on the offscreen platform.
#include "core/http/authenticated_http_client.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocale>
#include <QThread>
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

#if defined(__SANITIZE_ADDRESS__)
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The leak check stops every thread, and crashes on one that exits meanwhile
// ("Tracer caught signal 11"): the exchanges' own threads and the network
// threads of their managers end just after their last answer. Their ends
// are delivered, then the count is awaited until it holds still (bounded:
// a thread that never ends must not hold the run).
void threadsSettled()
{
    QDeadlineTimer bound(std::chrono::seconds(3));
    int last = -1;
    int still = 0;
    while (still < 5 && !bound.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const int now = threadCount();
        still = now == last ? still + 1 : 0;
        last = now;
        QThread::msleep(10);
    }
}
#endif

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
    threadsSettled();
    __lsan_do_leak_check();
#endif
    std::fflush(nullptr);
    _exit(result);
}
