// The till's print queue after an outage: 300 pending receipts of one till
// and a new one, drained by printTicket to a receipt printer on loopback
// (a QTcpServer that reads everything). Prints the time of the drain, per
// receipt, and the bytes the printer got.
// Run: QT_QPA_PLATFORM=offscreen bin/bench_print_queue
#include "caisse/services/storage/app_database.h"
#include "caisse/services/printing/print_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

// Fills a temporary database with a backlog of receipts, then prints one more through PrintService
// and times how long the whole queue takes to reach a fake printer. The database and the service
// work through coroutines, and runToEnd lets the plain code of main wait for them by running an
// event loop. The fake printer lives on the same thread, so it accepts and reads only while such a
// loop runs. The exit code is 0 only if the new receipt was printed and nothing is left pending.
constexpr int kBacklog = 300;

// The index makes each receipt distinct: 7 gives bench-0007 and T2026-000007, completed 7 seconds
// after nine. The amounts agree with each other: 8 items of 350 make 2800, which is also 2642 plus
// 158 of tax.
Ticket queueBenchTicket(int index)
{
    Ticket ticket;
    ticket.saleUuid = QStringLiteral("bench-%1").arg(index, 4, 10, QLatin1Char('0'));
    ticket.documentNumber = QStringLiteral("T2026-%1").arg(index, 6, 10, QLatin1Char('0'));
    ticket.storeName = QStringLiteral("Boulangerie du Parc");
    ticket.sellerName = QStringLiteral("Zoé");
    ticket.completedAt = MicroDateTime{QDateTime(QDate(2026, 3, 5), QTime(9, 0)).addSecs(index), 0};
    for (int i = 0; i < 8; ++i)
        ticket.items.append(TicketItem{.label = QStringLiteral("Pain de campagne %1").arg(i), .quantityMillis = 1000, .unitTtcMinor = 350,
                                       .lineTtcMinor = 350});
    ticket.vatBreakdown = {TicketVatLine{6.0, 158}};
    ticket.payments = {TicketPayment{index % 2 ? QStringLiteral("cash") : QStringLiteral("card"), 2800}};
    ticket.subtotalMinor = 2642;
    ticket.taxMinor = 158;
    ticket.totalMinor = 2800;
    return ticket;
}

// Parameters by value and no capturing coroutine lambda (g++ 12).
template <typename T>
QCoro::Task<void> driveValue(QCoro::Task<T> task, std::optional<T>* result, QEventLoop* loop)
{
    // The result is stored before the loop is told to quit, so runToEnd finds it filled when
    // exec() returns.
    result->emplace(co_await std::move(task));
    loop->quit();
}

// A void task leaves no value to test, so a flag takes the place of the optional.
QCoro::Task<void> driveVoid(QCoro::Task<void> task, bool* done, QEventLoop* loop)
{
    co_await std::move(task);
    *done = true;
    loop->quit();
}

template <typename T>
T runToEnd(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> result;
    QCoro::Task<void> running = driveValue<T>(std::move(task), &result, &loop);
    // A task that never suspends is already finished here, and its quit() came before the loop ran
    // and had no effect. Calling exec() then would wait forever.
    if (!result)
        loop.exec();
    return *result;
}

void runToEnd(QCoro::Task<void> task)
{
    QEventLoop loop;
    bool done = false;
    QCoro::Task<void> running = driveVoid(std::move(task), &done, &loop);
    if (!done)
        loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    AppDatabase database(folder.path());

    QTcpServer printer;
    // No port is given, so the system picks a free one, which the configuration below reads back
    // with serverPort().
    printer.listen(QHostAddress::LocalHost);
    qint64 received = 0;
    int connections = 0;
    QObject::connect(&printer, &QTcpServer::newConnection, &printer, [&] {
        // One signal may stand for several waiting connections, so they are taken until none is
        // left.
        while (QTcpSocket* socket = printer.nextPendingConnection()) {
            ++connections;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&received, socket] { received += socket->readAll().size(); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });

    // Each insertion is awaited before the next begins, so the backlog is queued in index order, 0
    // to 299; the receipt printed below takes index 300.
    for (int i = 0; i < kBacklog; ++i)
        runToEnd(database.enqueuePrintJob(QStringLiteral("till"), queueBenchTicket(i)));
    PrinterConfig config;
    config.kind = PrinterKind::networkEscpos;
    config.host = QStringLiteral("127.0.0.1");
    config.port = printer.serverPort();
    // The service gets the database by reference through this callable, so the database is
    // declared first and destroyed last.
    PrintService service([&database]() -> AppDatabase& { return database; }, std::nullopt, config, true);

    QElapsedTimer timer;
    timer.start();
    const TicketPrintOutcome outcome = runToEnd(service.printTicket(QStringLiteral("till"), queueBenchTicket(kBacklog)));
    const qint64 elapsed = timer.elapsed();
    // The remaining jobs must be read before the database is closed on the next line.
    const QList<PrintQueueData> left = runToEnd(database.pendingPrintJobs(QStringLiteral("till")));
    runToEnd(database.close());
    std::printf("drain of %d receipts: %lld ms (%.2f ms a receipt), %d connections, %lld bytes, outcome %s, %lld left\n", kBacklog + 1,
                static_cast<long long>(elapsed), double(elapsed) / (kBacklog + 1), connections, static_cast<long long>(received),
                outcome == TicketPrintOutcome::printed ? "printed" : "not printed", static_cast<long long>(left.size()));
    return outcome == TicketPrintOutcome::printed && left.isEmpty() ? 0 : 1;
}
