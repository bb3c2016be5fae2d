/*
 * Runs the print service against local TCP listeners and a real SQLite file, and compares the
 * exact bytes a printer receives with what the builders produce. A receipt goes through the queue
 * first: printTicket stores it, then drains the pending jobs of its scope, oldest first, and the
 * tests read the resulting states and attempt counts straight from the table. Reprints, orders,
 * labels and the drawer go to the printer directly. The last tests call the sending function
 * alone, to check its errors and long streams.
 */
#include "caisse/services/storage/app_database.h"
#include "caisse/services/printing/print_service.h"
#include "caisse_storage_kit.h"
#include "printer_listener.h"
#include "support/fake_plugins.h"
#include "support/widget_kit.h"
#include "ticket_kit.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using caisse_kit::PrinterListener;

namespace {

// One payment covers the whole total; its method is what the drawer tests vary, and the uuid is
// the key of the job in the queue.
Ticket paidTicket(const QString& saleUuid, const QString& method)
{
    Ticket ticket = ticket_kit::bareTicket();
    ticket.saleUuid = saleUuid;
    ticket.payments = {TicketPayment{method, ticket.totalMinor}};
    return ticket;
}

// The width decides the columns expected from the builders: 48 for the default 80 mm, 32 for 58
// mm.
PrinterConfig printerAt(quint16 port, qint64 paperMm = 80)
{
    PrinterConfig config;
    config.kind = PrinterKind::networkEscpos;
    config.host = QStringLiteral("127.0.0.1");
    config.port = port;
    config.paperMm = paperMm;
    return config;
}

class PrintServiceTest : public ::testing::Test {
protected:
    PrintServiceTest() : database(folder.path()) {}
    // Closed here, in the destructor's body, while the folder that holds the file still exists;
    // the members go only afterwards.
    ~PrintServiceTest() override { kit::await(database.close()); }

    // A loaded service without store, printing at config.
    std::unique_ptr<PrintService> serviceWith(PrinterConfig config)
    {
        // The lambda captures the fixture and hands out its single database, so a service must not
        // outlive the test that made it.
        return std::make_unique<PrintService>([this]() -> AppDatabase& { return database; }, std::nullopt, std::move(config), true);
    }
    std::unique_ptr<PrintService> storedService()
    {
        return std::make_unique<PrintService>([this]() -> AppDatabase& { return database; }, PrinterConfigStore{});
    }
    // Works on the file by its path rather than through the service, so tests can set up ages,
    // counts and damaged rows, and check what was really written.
    QString sql(const QString& input) { return caisse_kit::sqliteTool(database.filePath(), input); }

    FakePlugins plugins;
    QTemporaryDir folder;
    AppDatabase database;
};

TEST_F(PrintServiceTest, StoredSettingsReadAsTheirValuesOrAsTheDefaults)
{
    // Nearly all fields differ from the defaults, so one lost on the way to the storage or back
    // would show.
    PrinterConfig full = printerAt(9101, 58);
    full.openDrawerOnCash = false;
    full.labels = LabelPrinterConfig{.enabled = true, .host = QStringLiteral("10.0.0.9"), .port = 9200, .widthMm = 62, .heightMm = 29, .copies = 3};
    PrinterConfig kindOnly;
    kindOnly.kind = PrinterKind::networkEscpos;
    PrinterConfig wideLabel;
    wideLabel.labels.widthMm = 62;
    // Two kinds of fault are told apart. A kind out of range, 5 or -1, falls back alone and the
    // host is kept. A field of the wrong type, such as a port given as text or as 9100.5, or
    // labels given as a list, drops the whole configuration, valid host included. A label width of
    // 62.9 is accepted, however, and cut to 62.
    const struct {
        std::optional<QString> stored;
        PrinterConfig expected;
    } cases[] = {
        {std::nullopt, PrinterConfig{}},
        {QString::fromUtf8(json::dump(full.toJson())), full},
        {QStringLiteral(R"({"kind":1,"host":""})"), kindOnly},
        {QStringLiteral(R"({"kind":5,"host":"h"})"), PrinterConfig{.host = QStringLiteral("h")}},
        {QStringLiteral(R"({"kind":-1,"host":"h"})"), PrinterConfig{.host = QStringLiteral("h")}},
        {QStringLiteral(R"({"labels":{"width_mm":62.9}})"), wideLabel},
        {QStringLiteral(R"({"kind":1,"host":"h","port":"9100"})"), PrinterConfig{}},
        {QStringLiteral(R"({"kind":1,"host":"h","port":9100.5})"), PrinterConfig{}},
        {QStringLiteral(R"({"kind":1,"host":"h","labels":[]})"), PrinterConfig{}},
        {QStringLiteral("pas du JSON"), PrinterConfig{}},
        {QStringLiteral("[1]"), PrinterConfig{}},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that the absent one really finds no key.
        plugins.storage.clear();
        if (c.stored)
            plugins.storage[PrinterConfigStore::storageKey()] = *c.stored;
        EXPECT_EQ(kit::await(PrinterConfigStore{}.load()), c.expected) << c.stored.value_or("(absent)").toStdString();
    }
    // The stored text is fixed literally: renaming a key would make the settings already saved on
    // tills unreadable.
    EXPECT_EQ(json::dump(full.toJson()), QByteArray(R"({"kind":1,"host":"127.0.0.1","port":9101,"paper_mm":58,"open_drawer_on_cash":false,)"
                                                    R"("labels":{"enabled":true,"host":"10.0.0.9","port":9200,"width_mm":62,"height_mm":29,"copies":3}})"));
    // A storage that fails gives the defaults, not an exception, so the till can still start.
    plugins.failStorage = true;
    EXPECT_EQ(kit::await(PrinterConfigStore{}.load()), PrinterConfig{});

    // 58 is the only width tried here that gives 32 columns; even 57 gives 48, so this is no
    // "narrower than" rule.
    for (const auto& [paper, columns] : {std::pair{58, 32}, {57, 48}, {60, 48}, {76, 48}, {80, 48}})
        EXPECT_EQ(PrinterConfig{.paperMm = paper}.columns(), columns) << paper;
}

TEST_F(PrintServiceTest, AppliedSettingsAreSavedOnlyWithAStore)
{
    const PrinterConfig applied = printerAt(9101);
    // Neither a store nor the loaded flag is given: applyRemote itself must leave the service
    // loaded, as checked below.
    std::unique_ptr<PrintService> bare = std::make_unique<PrintService>([this]() -> AppDatabase& { return database; }, std::nullopt);
    kit::await(bare->applyRemote(applied));
    EXPECT_TRUE(plugins.storage.isEmpty());
    EXPECT_EQ(bare->config(), applied);
    EXPECT_TRUE(bare->loaded());

    std::unique_ptr<PrintService> stored = storedService();
    kit::await(stored->applyRemote(applied));
    // Read through a fresh store, which proves that the settings reached the storage and not just
    // the service's memory.
    EXPECT_EQ(kit::await(PrinterConfigStore{}.load()), applied);
    // A later opening starts from what was applied last.
    std::unique_ptr<PrintService> next = storedService();
    kit::await(next->ensureLoaded());
    EXPECT_EQ(next->config(), applied);

    // With the storage failing, the new settings still take effect in memory and the caller gets
    // no exception.
    plugins.failStorage = true;
    kit::await(stored->applyRemote(PrinterConfig{}));
    EXPECT_EQ(stored->config(), PrinterConfig{});
}

TEST_F(PrintServiceTest, CallersDuringTheFirstReadAwaitItAndTheDrawerGetsItsFiveBytes)
{
    PrinterListener printer;
    // Written before the service is first used, because that first use is what reads the storage.
    plugins.storage[PrinterConfigStore::storageKey()] = QString::fromUtf8(json::dump(printerAt(printer.port()).toJson()));
    std::unique_ptr<PrintService> service = storedService();
    // Both start before the storage has answered.
    auto first = std::make_shared<kit::detail::AwaitState<void>>();
    auto second = std::make_shared<kit::detail::AwaitState<void>>();
    // Driven by hand, since kit::await would finish the first call before the second one starts
    // and the shared first read would not be tested.
    QCoro::Task<void> one = kit::detail::drive<void>(service->openDrawer(), first);
    QCoro::Task<void> two = kit::detail::drive<void>(service->openDrawer(), second);
    ASSERT_TRUE(kit::waitUntil([&] { return first->done && second->done && printer.closed == 2; }));
    EXPECT_FALSE(first->error);
    EXPECT_FALSE(second->error);
    ASSERT_EQ(printer.streams.size(), 2);
    // The length is given because the third byte is zero and would otherwise end the string. Both
    // streams are equal, so the order of the connections does not matter.
    for (const QByteArray& stream : printer.streams)
        EXPECT_EQ(stream, QByteArray("\x1b\x70\x00\x19\xfa", 5));
}

TEST_F(PrintServiceTest, ARefusedSecondJobStopsTheDrainAndTheNextDrainPrintsTheRest)
{
    PrinterListener printer(1); // takes one connection, refuses the next
    std::unique_ptr<PrintService> service = serviceWith(printerAt(printer.port()));
    kit::await(database.enqueuePrintJob(QStringLiteral("till-a"), paidTicket(QStringLiteral("s-1"), QStringLiteral("card"))));
    kit::await(database.enqueuePrintJob(QStringLiteral("till-a"), paidTicket(QStringLiteral("s-2"), QStringLiteral("card"))));
    // Another till's job, which the drains of till-a must leave alone.
    kit::await(database.enqueuePrintJob(QStringLiteral("till-b"), paidTicket(QStringLiteral("other"), QStringLiteral("card"))));
    // Jobs queued within the same instant would have no sure order. s-1 is moved back by 11 in all
    // and s-2 by 10, so the drain takes s-1, s-2, then the new s-3. The 2 attempts on s-2 serve to
    // show whether a refused connection changes the count.
    sql(QStringLiteral("UPDATE print_queue SET attempts = 2 WHERE sale_uuid = 's-2';"
                       "UPDATE print_queue SET created_at = created_at - 10 WHERE sale_uuid IN ('s-1', 's-2');"
                       "UPDATE print_queue SET created_at = created_at - 1 WHERE sale_uuid = 's-1';"));

    const Ticket third = paidTicket(QStringLiteral("s-3"), QStringLiteral("card"));
    EXPECT_EQ(kit::await(service->printTicket(QStringLiteral("till-a"), third)), TicketPrintOutcome::failed);
    // s-1 took the only connection. s-2 was refused and is marked failed, but its count stays at
    // 2, since the printer and not the receipt was at fault. The drain stops there, so s-3 was
    // never tried and stays queued, although its caller is told that the print failed.
    EXPECT_EQ(sql(QStringLiteral("SELECT sale_uuid || ' ' || state || ' ' || attempts FROM print_queue ORDER BY sale_uuid;")),
              QStringLiteral("other queued 0\ns-1 printed 0\ns-2 failed 2\ns-3 queued 0"));
    // The bytes reach the listener through the event loop, so its streams are read only once the
    // connection has closed.
    ASSERT_TRUE(kit::waitUntil([&] { return printer.closed == 1; }));
    EXPECT_EQ(printer.streams.value(0), buildEscPos(paidTicket(QStringLiteral("s-1"), QStringLiteral("card")), 48));

    // The printer is back: the next drain prints every pending receipt of the scope, oldest first.
    PrinterListener back;
    // The same service is pointed at the new port; it has no store, so nothing is saved.
    kit::await(service->applyRemote(printerAt(back.port())));
    const Ticket fourth = paidTicket(QStringLiteral("s-4"), QStringLiteral("card"));
    EXPECT_EQ(kit::await(service->printTicket(QStringLiteral("till-a"), fourth)), TicketPrintOutcome::printed);
    // Three connections: s-2, left failed, s-3, left queued, and the new s-4.
    ASSERT_TRUE(kit::waitUntil([&] { return back.closed == 3; }));
    EXPECT_EQ(back.streams.value(0), buildEscPos(paidTicket(QStringLiteral("s-2"), QStringLiteral("card")), 48));
    EXPECT_EQ(back.streams.value(2), buildEscPos(fourth, 48));
    // Sorted by uuid, so "other" comes first, still queued. s-2 keeps its 2 attempts after
    // printing: success does not reset the count.
    EXPECT_EQ(sql(QStringLiteral("SELECT group_concat(state || '/' || attempts, ' ') FROM (SELECT * FROM print_queue ORDER BY sale_uuid);")),
              QStringLiteral("queued/0 printed/0 printed/2 printed/0 printed/0"));
}

TEST_F(PrintServiceTest, AnUnreadablePayloadIsSetAsideOnceAndNeverTriedAgain)
{
    PrinterListener printer;
    std::unique_ptr<PrintService> service = serviceWith(printerAt(printer.port()));
    kit::await(database.printJobState(QStringLiteral("none"))); // makes the tables
    // Cut short, and a receipt whose totals leave 64 bits (subtotal less discount).
    Json overflowing = paidTicket(QStringLiteral("x"), QStringLiteral("card")).toJson();
    // Changed in the JSON to imitate a stored row. Each amount fits in 64 bits, but -9e18 less
    // 9e18 is -1.8e19, beyond the lowest value of about -9.2e18.
    overflowing["sale_uuid"] = "wide";
    overflowing["subtotal_minor"] = -9000000000000000000LL;
    overflowing["discount_minor"] = 9000000000000000000LL;
    // The payload goes inside a quoted SQL literal, where a quote must be doubled.
    const QString wide = QString::fromUtf8(json::dump(overflowing)).replace(u'\'', QStringLiteral("''"));
    // A creation time of 0 puts both rows ahead of the new receipt, so the drain must get past
    // them to reach it.
    sql(QStringLiteral("INSERT INTO print_queue (sale_uuid, scope, payload, state, attempts, created_at, updated_at) "
                       "VALUES ('broken', 'till-a', '{\"sale_uuid\":', 'failed', 4, 0, 0), ('wide', 'till-a', '%1', 'queued', 0, 0, 0);")
            .arg(wide));
    const Ticket ticket = paidTicket(QStringLiteral("s-1"), QStringLiteral("card"));
    // Unlike a refused connection, an unreadable row does not stop the drain: the receipt behind
    // it is printed.
    EXPECT_EQ(kit::await(service->printTicket(QStringLiteral("till-a"), ticket)), TicketPrintOutcome::printed);
    const QString listed = QStringLiteral("SELECT group_concat(sale_uuid || ' ' || state || ' ' || attempts, ', ') FROM "
                                          "(SELECT * FROM print_queue ORDER BY sale_uuid);");
    // The single try is counted, from 4 to 5 and from 0 to 1. Below, the same numbers after
    // another drain prove that the rows were not picked up again.
    EXPECT_EQ(sql(listed), QStringLiteral("broken unreadable 5, s-1 printed 0, wide unreadable 1"));
    // The next drains pass them by.
    EXPECT_EQ(kit::await(service->printTicket(QStringLiteral("till-a"), paidTicket(QStringLiteral("s-2"), QStringLiteral("card")))),
              TicketPrintOutcome::printed);
    EXPECT_EQ(sql(listed), QStringLiteral("broken unreadable 5, s-1 printed 0, s-2 printed 0, wide unreadable 1"));
}

TEST_F(PrintServiceTest, OnlyAnExactCashPaymentOpensTheDrawerAndAReprintNever)
{
    // "cashdro" would betray a test on the beginning of the word and "Cash" one that ignores case;
    // the last case turns the setting off.
    const struct {
        const char* method;
        bool drawerOnCash;
        bool pulse;
    } cases[] = {{"cash", true, true}, {"cashdro", true, false}, {"card", true, false}, {"Cash", true, false}, {"cash", false, false}};
    for (const auto& c : cases) {
        // A new listener for each case, so streams 0 and 1 are the print and the reprint of that
        // case.
        PrinterListener printer;
        PrinterConfig config = printerAt(printer.port(), 58);
        config.openDrawerOnCash = c.drawerOnCash;
        std::unique_ptr<PrintService> service = serviceWith(config);
        // The first and last cases share the uuid "sale-cash" and the same database, so the last
        // one also checks that a sale already printed is sent again when printTicket is called for
        // it.
        const Ticket ticket = paidTicket(QStringLiteral("sale-") + QString::fromUtf8(c.method), QString::fromUtf8(c.method));
        EXPECT_EQ(kit::await(service->printTicket(QStringLiteral("till"), ticket)), TicketPrintOutcome::printed);
        kit::await(service->reprintTicket(ticket));
        ASSERT_TRUE(kit::waitUntil([&] { return printer.closed == 2; }));
        EXPECT_EQ(printer.streams.value(0), buildEscPos(ticket, 32, c.pulse)) << c.method;
        // The reprint carries no pulse, even for a cash sale with the setting on: no money changes
        // hands then.
        EXPECT_EQ(printer.streams.value(1), buildEscPos(ticket, 32, false)) << c.method;
    }
    // Guards the comparisons above: if the flag did not change the bytes, they would prove
    // nothing.
    EXPECT_NE(buildEscPos(ticket_kit::bareTicket(), 32, true), buildEscPos(ticket_kit::bareTicket(), 32, false));
}

TEST_F(PrintServiceTest, CopiesAndLabelsGoOutInOneConnection)
{
    PrinterListener printer;
    PrinterConfig config = printerAt(printer.port());
    // Labels and receipts share one listener, so the streams follow the order of the calls below.
    config.labels = LabelPrinterConfig{.enabled = true, .host = QStringLiteral("127.0.0.1"), .port = printer.port(), .widthMm = 62, .heightMm = 29, .copies = 2};
    std::unique_ptr<PrintService> service = serviceWith(config);
    QuickOrderTicket order;
    order.storeName = QStringLiteral("Boulangerie du Parc");
    order.orderNumber = QStringLiteral("C-12");
    order.lines = {{QStringLiteral("2"), QStringLiteral("Tarte aux pommes")}};
    const QByteArray one = buildQuickOrderEscPos(order, 48);
    const PriceLabel label{.name = QStringLiteral("Pain"), .barcode = QStringLiteral("5400000000001"), .currency = QStringLiteral("EUR"),
                           .priceTtcMinor = 250, .priceHtMinor = 236};

    kit::await(service->printQuickOrder(order, 3));
    // A count of 0 still prints one copy.
    kit::await(service->printQuickOrder(order, 0));
    // Without a count the configured 2 copies apply; the next call's 5 overrides them. The number
    // is written into the label's own commands, whereas an order is repeated byte for byte.
    kit::await(service->printPriceLabels(label));
    kit::await(service->printPriceLabels(label, 5));
    // Prints with the settings passed in, not the service's: 58 mm here, hence the 32 columns
    // expected at the end.
    kit::await(printQuickOrderDirect(order, 2, printerAt(printer.port(), 58)));
    ASSERT_TRUE(kit::waitUntil([&] { return printer.closed == 5; }));
    EXPECT_EQ(printer.streams.value(0), one + one + one);
    EXPECT_EQ(printer.streams.value(1), one);
    EXPECT_EQ(printer.streams.value(2), buildPriceLabelZpl(label, 2, 62, 29).toUtf8());
    EXPECT_EQ(printer.streams.value(3), buildPriceLabelZpl(label, 5, 62, 29).toUtf8());
    const QByteArray narrow = buildQuickOrderEscPos(order, 32);
    EXPECT_EQ(printer.streams.value(4), narrow + narrow);
}

TEST_F(PrintServiceTest, AMissingPrinterFailsLikeAnUnreachableOne)
{
    PrinterConfig hostless;
    hostless.kind = PrinterKind::networkEscpos;
    // Enabled but without a host, which counts as no label printer at all.
    hostless.labels = LabelPrinterConfig{.enabled = true};
    std::unique_ptr<PrintService> service = serviceWith(hostless);
    const Ticket ticket = paidTicket(QStringLiteral("s-1"), QStringLiteral("cash"));
    // The outcome differs from a failed print, yet the receipt is in the queue and can go out once
    // a printer is configured.
    EXPECT_EQ(kit::await(service->printTicket(QStringLiteral("till"), ticket)), TicketPrintOutcome::noPrinter);
    EXPECT_EQ(kit::await(database.printJobState(QStringLiteral("s-1"))), PrintJobState::queued);
    // No row: nothing changes and nothing fails.
    kit::await(service->markPrinted(paidTicket(QStringLiteral("never-queued"), QStringLiteral("cash"))));
    EXPECT_EQ(kit::await(database.printJobState(QStringLiteral("never-queued"))), std::nullopt);

    // Turns the way a task ends into a text. An error from the system is kept apart from the
    // service's own messages, so a real connection attempt cannot pass for a missing
    // configuration.
    const auto socketMessage = [](QCoro::Task<void> task) -> QString {
        try {
            kit::await(std::move(task));
        } catch (const SocketException& error) {
            return error.osError() ? QStringLiteral("(os error)") : error.message();
        } catch (...) {
            return QStringLiteral("(another error)");
        }
        return QStringLiteral("(no failure)");
    };
    const QString poste = QStringLiteral("Aucune imprimante réseau configurée pour ce poste.");
    EXPECT_EQ(socketMessage(service->reprintTicket(ticket)), poste);
    EXPECT_EQ(socketMessage(service->printGiftCardSale(QStringLiteral("Parc"), QStringLiteral("T-1"), 5000, {})), poste);
    EXPECT_EQ(socketMessage(service->printAvoir(QStringLiteral("Parc"), QString(), 5000, {})), poste);
    EXPECT_EQ(socketMessage(service->printReport(QStringLiteral("X"), {})), poste);
    EXPECT_EQ(socketMessage(service->printQuickOrder(QuickOrderTicket{}, 1)), poste);
    EXPECT_EQ(socketMessage(service->openDrawer()), poste);
    EXPECT_EQ(socketMessage(service->printPriceLabels(PriceLabel{})), QStringLiteral("Aucune imprimante d’étiquettes configurée pour ce poste."));
    // The direct call speaks of the shop ("magasin") and the service of the till ("poste"), so the
    // two texts must not be merged.
    EXPECT_EQ(socketMessage(printQuickOrderDirect(QuickOrderTicket{}, 1, hostless)),
              QStringLiteral("Aucune imprimante réseau configurée pour ce magasin."));
    // The reprint that failed above did not touch the state of the queued receipt.
    EXPECT_EQ(kit::await(database.printJobState(QStringLiteral("s-1"))), PrintJobState::queued);

    // A refused connection carries the system's error, no text of its own.
    const quint16 port = caisse_kit::closedPort();
    try {
        kit::await(sendToNetworkPrinter(QStringLiteral("127.0.0.1"), port, "x"));
        // Without this line, a send that wrongly succeeded would let the test pass with nothing
        // checked.
        ADD_FAILURE() << "no failure";
    } catch (const SocketException& error) {
        ASSERT_TRUE(error.osError());
        EXPECT_EQ(error.osError()->code, QAbstractSocket::ConnectionRefusedError);
        EXPECT_TRUE(error.message().isEmpty());
        // The message is empty, so the readable text, with host and port, comes from toString().
        EXPECT_EQ(error.toString(), QStringLiteral("Imprimante injoignable (127.0.0.1:%1)").arg(port));
    }
}

TEST_F(PrintServiceTest, APrinterWhoseBacklogIsFullFailsAtTheConnectLimit)
{
    // Shortened so that the test waits 300 ms for the connection to be given up.
    ScopedTunable limit{kPrinterConnectTimeout, std::chrono::milliseconds(300)};
    QTcpServer full;
    full.setListenBacklogSize(0);
    ASSERT_TRUE(full.listen(QHostAddress::LocalHost));
    // The server listens but takes nothing, so connections pile up in the system's queue.
    full.pauseAccepting();
    // Connections the printer never takes fill its queue; later SYNs go unanswered.
    std::vector<std::unique_ptr<QTcpSocket>> filling;
    for (int i = 0; i < 4; ++i) {
        filling.push_back(std::make_unique<QTcpSocket>());
        filling.back()->connectToHost(QHostAddress::LocalHost, full.serverPort());
    }
    // The system completes the handshake by itself, so the first socket counts as connected
    // although the server never accepts it.
    kit::waitUntil([&] { return filling.front()->state() == QAbstractSocket::ConnectedState; });
    try {
        kit::await(sendToNetworkPrinter(QStringLiteral("127.0.0.1"), full.serverPort(), "x"));
        ADD_FAILURE() << "no failure";
    } catch (const SocketException& error) {
        ASSERT_TRUE(error.osError());
        // A timeout, not a refusal: the port is open but does not answer, and the caller can tell
        // the two apart.
        EXPECT_EQ(error.osError()->code, QAbstractSocket::SocketTimeoutError);
    }
}

TEST_F(PrintServiceTest, ASlowOutsideReaderGetsEveryByteOfALongStream)
{
    // socat hands the bytes to a process that starts reading a second late,
    // so the stream waits in full buffers before it drains.
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("received.bin"));
    // Chosen before socat starts, so that it can be told where to listen.
    const quint16 port = caisse_kit::closedPort();
    QProcess socat;
    socat.setProcessChannelMode(QProcess::SeparateChannels);
    // The doubled -d makes socat log that it is listening, and -u passes bytes one way only. The
    // small receive buffer makes the sender wait sooner.
    socat.start(QStringLiteral("socat"), {QStringLiteral("-d"), QStringLiteral("-d"), QStringLiteral("-u"),
                                          QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,rcvbuf=4096").arg(port),
                                          QStringLiteral("SYSTEM:sleep 1; cat > '%1'").arg(file)});
    ASSERT_TRUE(socat.waitForStarted());
    QByteArray log;
    // The log is the signal to start: a trial connection would use up the only one socat takes.
    // The text is accumulated because the phrase may arrive in pieces.
    ASSERT_TRUE(kit::waitUntil([&] {
        log += socat.readAllStandardError();
        return log.contains("listening on");
    }));
    QByteArray stream(300 * 1024, Qt::Uninitialized);
    // i * 7 alone would repeat every 256 bytes, so i / 251 shifts the pattern: byte 0 is 0 and
    // byte 256 is 1. A lost or repeated block therefore shows in the comparison.
    for (qsizetype i = 0; i < stream.size(); ++i)
        stream[i] = char((i * 7 + i / 251) & 0xFF);
    kit::await(sendToNetworkPrinter(QStringLiteral("127.0.0.1"), port, stream));
    // socat ends after the connection has closed and cat has written the rest, so the file is
    // complete only from here on.
    ASSERT_TRUE(socat.waitForFinished(30'000));
    QFile received(file);
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_EQ(received.readAll(), stream);
}

} // namespace
