#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

// The program's network ends with its event loop, before the application
// object goes: with requests held at a server, a round ends the object
// while they are in flight, many rounds in one process (the probe), and
// each finds every request ended before the object went and no network
// thread left after it, whose answers then come to a process without one.
// Under the sanitizers a thread handling an event after the object went
// would end the probe with a report.
TEST(NetworkExit, EndingTheApplicationWithRequestsInFlightLeavesNoThreadToHandleTheirAnswers)
{
    QProcess probe;
    probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/network_exit_probe"), {QStringLiteral("25")});
    ASSERT_TRUE(probe.waitForFinished(240000)) << probe.errorString().toStdString();
    const QByteArray told = probe.readAllStandardError();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << told.toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << told.toStdString();
    EXPECT_FALSE(told.contains("Sanitizer")) << told.toStdString();
    EXPECT_FALSE(told.contains("runtime error")) << told.toStdString();
}
