// Every test program starts a QApplication on the offscreen platform.
#include "core/http/authenticated_http_client.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLocale>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // No test may reach a real desktop service by accident.
    qputenv("QT_ACCESSIBILITY", "0");
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // A test may end on a request just sent. Its network thread would go on
    // connecting while the program's statics are destroyed: let it end first.
    const QDeadlineTimer deadline(5000);
    while (AuthenticatedHttpClient::requestsInFlight() > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return result;
}
