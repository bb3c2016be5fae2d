// Every test program starts a QApplication on the offscreen platform.
#include "core/http/authenticated_http_client.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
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
// The leak check stops every thread; one met on its way out crashes it
// ("Tracer caught signal 11", "LeakSanitizer has encountered a fatal
// error"). Pool threads expire 30 s after their last job, so a group that
// ends about then met one. The pools' threads are ended first, then the
// check waits until the system has let them go: Qt's threads are detached,
// and a joined one may still be leaving.
void endPoolThreads(QApplication& app)
{
    for (QThreadPool* pool : app.findChildren<QThreadPool*>())
        pool->waitForDone(5000);
    QThreadPool::globalInstance()->waitForDone(5000);
    const auto threads = [] { return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };
    QElapsedTimer overall;
    overall.start();
    QElapsedTimer still;
    still.start();
    qsizetype last = threads();
    while (overall.elapsed() < 2000 && still.elapsed() < 20) {
        QThread::usleep(500);
        if (const qsizetype now = threads(); now != last) {
            last = now;
            still.restart();
        }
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
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new RequestsEndWithTheirTest);
    const int result = RUN_ALL_TESTS();
    // A test may end on a request just sent: its network thread would go on
    // connecting while the program's statics are destroyed, and crash. The
    // leak check runs now, then the process ends without destroying them.
#if defined(__SANITIZE_ADDRESS__)
    endPoolThreads(app);
    __lsan_do_leak_check();
#endif
    std::fflush(nullptr);
    _exit(result);
}
