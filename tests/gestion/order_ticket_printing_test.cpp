/*
 * Checks how an order becomes a printed ticket: first the plain conversions of quantities, dates,
 * settings and lines, then the whole path from the store choice to the bytes on a socket. The
 * printing tests script the store list and the settings of store s2 on the fake backend, let
 * printThrough press that store's button, and read the outcome from the snack bar that appears. A
 * loopback server plays the printer, so it must be listening before the settings that carry its
 * port are built.
 */
#include "gestion_test_support.h"

#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "gestion/order_ticket_printing.h"

#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace {

using namespace gestion_test;
using namespace std::chrono_literals;

TEST(OrderTicketTexts, QuantitiesDatesAndSettings)
{
    // Quantities may come as numbers or as quoted numbers, blanks around them included; the
    // decimal point becomes a comma and 1e3 is written out as 1000. Text, null and true are no
    // quantity and give 0.
    const std::pair<const char*, const char*> quantities[] = {{"2", "2"}, {"1.5", "1,5"}, {"0.125", "0,125"}, {"10", "10"},
                                                              {"\"2.5\"", "2,5"}, {"\"abc\"", "0"}, {"null", "0"}, {"100", "100"},
                                                              // Printed exactly, never to three decimals of a double.
                                                              {"1.0005", "1,0005"}, {"\" 2.0004 \"", "2,0004"}, {"0.33333", "0,33333"},
                                                              {"1.2345", "1,2345"}, {"1e3", "1000"}, {"true", "0"}};
    for (const auto& [value, text] : quantities)
        EXPECT_EQ(orderTicket::_orderQuantity(json::parse(value)), QString::fromUtf8(text)) << value;
    EXPECT_EQ(orderTicket::_orderDateLabel(QDate(2024, 5, 6)), QStringLiteral("lundi 6 mai"));
    EXPECT_EQ(orderTicket::_orderDateLabel(QDate(2026, 8, 16)), QStringLiteral("dimanche 16 août"));

    // The count is held between 1 and 20: 0 becomes 1 and 50 becomes 20. The text "3" is read as
    // 3, while "x" and an absent setting fall back to 1.
    const std::pair<const char*, int> copies[] = {{R"({"quick_order":{"ticket_copies":0}})", 1},
                                                  {R"({"quick_order":{"ticket_copies":50}})", 20},
                                                  {R"({"quick_order":{"ticket_copies":"3"}})", 3},
                                                  {R"({"quick_order":{"ticket_copies":"x"}})", 1},
                                                  {R"({})", 1}};
    for (const auto& [settings, count] : copies)
        EXPECT_EQ(orderTicket::copiesOf(json::parse(settings)), count) << settings;

    // The number 1 switches the printer on, the host loses its blanks, the absent port becomes
    // 9100 and the paper width may be text.
    const PrinterConfig one = orderTicket::printerOf(json::parse(R"({"printer":{"enabled":1,"host":" 10.0.0.9 ","paper_mm":"58"}})"), "Gare");
    EXPECT_EQ(one.host, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(one.port, 9100);
    EXPECT_EQ(quickOrderTicket::columnsFor(one.paperMm), 32);
    EXPECT_EQ(quickOrderTicket::columnsFor(80), 48);
    // The texts "1" and "true" do not switch a printer on, and a host of blanks counts as no host;
    // these refusals share one message that names the store.
    for (const char* refused : {R"({"printer":{"enabled":"1","host":"h"}})", R"({"printer":{"enabled":"true","host":"h"}})",
                                R"({"printer":{"enabled":true,"host":"  "}})"}) {
        try {
            orderTicket::printerOf(json::parse(refused), QStringLiteral("Gare"));
            // Reached only when printerOf returned normally; without it a missing refusal would
            // pass unseen.
            ADD_FAILURE() << refused;
        } catch (const std::exception& error) {
            EXPECT_EQ(errorText(error), QStringLiteral("Aucune imprimante de tickets configurée pour Gare.")) << refused;
        }
    }
}

TEST(OrderTicketTexts, TheTicketOfAnOrder)
{
    // An order of awkward values: no number, a note of blanks, an unreadable creation date, and
    // plain texts among the lines and the components. The texts are skipped, so four entries give
    // three ticket lines, and the missing names become "Commande" and "Produit".
    const Json order = json::parse(R"({"document_number":null,"total_minor":"1234.9","customer_note":"  ","created_at":"bad",
        "client_snapshot":{"name":"Jo","phone":" 0470 "},
        "metadata":{"for_date":"2024-05-06","delivery_point":{"label":"Gare","address":null},"seller_name":"Lou"},
        "lines":[{"quantity":2,"description":"Menu","metadata":{"components":[{"quantity":0.5,"name":"Sauce"},"x",{"quantity":1}]}},
                 "skip", {"quantity":"abc","product_name":"Frites","metadata":{"components":[{"quantity":0.5,"name":"Sel"}]}},
                 {"quantity":1,"metadata":{"components":[{"quantity":0.5,"name":"Sauce"}]}}]})");
    const QuickOrderTicket ticket = orderTicket::ticketOf(order, QStringLiteral("Gare"), json::parse(R"({"quick_order":{"show_prices":0}})"));
    EXPECT_EQ(ticket.orderNumber, QStringLiteral("Commande"));
    EXPECT_EQ(ticket.dateLabel, QStringLiteral("lundi 6 mai"));
    EXPECT_EQ(ticket.customerName, QStringLiteral("Jo"));
    // The phone keeps its blanks as received, unlike the printer's host.
    EXPECT_EQ(ticket.customerPhone, QStringLiteral(" 0470 "));
    EXPECT_EQ(ticket.lines, (QList<std::pair<QString, QString>>{{"2", "Menu"}, {"0", "Frites"}, {"1", "Produit"}}));
    // A component's total is its quantity times the line's: 0.5 × 2 = 1 for the sauce, and 1 × 2 =
    // 2 for the nameless one. The lines that count as 1 tell no total, as it would repeat the
    // component's own quantity.
    EXPECT_EQ(ticket.lineOptions.value(0), (QStringList{"0,5 × Sauce (1 au total)", "1 × Produit (2 au total)"}));
    EXPECT_EQ(ticket.lineOptions.value(1), QStringList{"0,5 × Sel"}); // an unreadable quantity counts as 1
    EXPECT_EQ(ticket.lineOptions.value(2), QStringList{"0,5 × Sauce"});
    // The total 1234.9 is cut to whole cents, not rounded to 1235.
    EXPECT_EQ(ticket.totalMinor, 1234);
    EXPECT_FALSE(ticket.showPrices);
    EXPECT_FALSE(ticket.note.has_value());
    EXPECT_EQ(ticket.deliveryLabel, QStringLiteral("Gare"));
    EXPECT_FALSE(ticket.deliveryAddress.has_value());
    EXPECT_EQ(ticket.sellerName, QStringLiteral("Lou"));
    // An unreadable created_at still leaves the ticket with a valid time.
    EXPECT_TRUE(ticket.takenAt.isValid());
    // The components' totals are the exact products, told once the line's quantity is 0,0001 or more from 1.
    const Json exactly = json::parse(R"({"lines":[
        {"quantity":1.0005,"metadata":{"components":[{"quantity":2,"name":"Sauce"},{"quantity":0.5,"name":"Sel"}]}},
        {"quantity":"1.00005","metadata":{"components":[{"quantity":2,"name":"Sauce"}]}},
        {"quantity":0.9999,"metadata":{"components":[{"quantity":0.125,"name":"Sel"}]}}]})");
    const QuickOrderTicket exact = orderTicket::ticketOf(exactly, QStringLiteral("Gare"), json::parse("{}"));
    EXPECT_EQ(exact.lines.value(0).first, QStringLiteral("1,0005"));
    EXPECT_EQ(exact.lines.value(1).first, QStringLiteral("1,00005"));
    // 1.0005 × 2 = 2.001 and 1.0005 × 0.5 = 0.50025. The next line is only 0.00005 away from 1, so
    // its total is left out; 0.9999 is exactly 0.0001 away, so 0.9999 × 0.125 = 0.1249875 is told.
    EXPECT_EQ(exact.lineOptions.value(0), (QStringList{"2 × Sauce (2,001 au total)", "0,5 × Sel (0,50025 au total)"}));
    EXPECT_EQ(exact.lineOptions.value(1), QStringList{"2 × Sauce"});
    EXPECT_EQ(exact.lineOptions.value(2), QStringList{"0,125 × Sel (0,1249875 au total)"});
    EXPECT_EQ(orderTicket::ticketOf(json::parse("{}"), "G", json::parse("{}")).dateLabel, QStringLiteral("—"));
    EXPECT_EQ(orderTicket::ticketOf(json::parse("{}"), "G", json::parse("{}")).customerName, QStringLiteral("Client non renseigné"));
}

// A loopback port that plays the ticket printer and keeps what it receives.
struct FakeTicketPrinter {
    QTcpServer server;
    QByteArray received;
    // Set when the sender has hung up; wait for it before reading received, which may be partial
    // until then.
    bool closed = false;
    FakeTicketPrinter()
    {
        // No port is named, so the system picks a free one and the tests read it back with
        // serverPort().
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            QTcpSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { received += socket->readAll(); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                // Bytes can still be buffered when the disconnection is told, so they are taken
                // before closed is set.
                received += socket->readAll();
                closed = true;
                // The socket is still emitting its own signal here, so it must not be deleted
                // directly.
                socket->deleteLater();
            });
        });
    }
};

class OrderTicketPrintingTest : public BackendTest {
protected:
    // Long enough that a message cannot vanish before the test has read it.
    ScopedTunable snack{kSnackBarDuration, 20s};
    ScopedTunable connect{kPrinterConnectTimeout, 2s};

    // Gives the texts of the bars anywhere under the page's window, hidden ones included, as
    // findChildren does not look at visibility.
    static QStringList snacks(QWidget& page)
    {
        QStringList texts;
        for (TiskrelSnackBar* bar : page.window()->findChildren<TiskrelSnackBar*>())
            texts.append(bar->text());
        return texts;
    }
    // Offers two stores but scripts settings for s2 alone, the one that printThrough chooses.
    void answerStores(const QString& settings)
    {
        backend.on("GET", "/g/stores", 200, R"({"data":[{"id":"s1","name":"Gare"},{"id":"s2","name":"Place"}]})");
        backend.on("GET", "/g/caisse/stores/s2/settings", 200, settings.toUtf8());
    }
    // Runs one print from the store choice to its closing message and returns that text. Orders
    // given to it must name s2 as their store, since the button's label is checked for that mark.
    QString printThrough(QWidget& page, const Json& order)
    {
        launch(&page, printOrderTicket(&page, GestionService(), order));
        EXPECT_TRUE(kit::waitUntil([&] { return kit::byKey(page.window(), QStringLiteral("order-ticket-store-s2"), true); }));
        auto* mine = qobject_cast<QPushButton*>(kit::byKey(page.window(), QStringLiteral("order-ticket-store-s2"), true));
        EXPECT_EQ(mine->text(), QStringLiteral("Place · magasin de la commande"));
        kit::click(mine);
        // Older bars may still be shown, so only a text that is not among them counts as the
        // outcome. Two prints in a row on one page must therefore end in different words.
        const QStringList before = snacks(page);
        QString text;
        EXPECT_TRUE(kit::waitUntil([&] {
            for (const QString& shown : snacks(page))
                if (!before.contains(shown))
                    text = shown;
            return !text.isEmpty();
        }));
        return text;
    }
};

TEST_F(OrderTicketPrintingTest, CopiesReachThePrinterInOneStreamInWindows1252)
{
    FakeTicketPrinter printer;
    answerStores(QStringLiteral(R"({"data":{"effective_settings":{"printer":{"enabled":true,"host":"127.0.0.1","port":%1,"paper_mm":58},)"
                                R"("quick_order":{"ticket_copies":3}}}})")
                     .arg(printer.server.serverPort()));
    QWidget page;
    page.resize(800, 600);
    page.show();
    // The store id has blanks around it and must still be matched to s2.
    const Json order = json::parse(R"({"document_number":"BC-9","metadata":{"store_uuid":" s2 "},"client_snapshot":{"display_name":"Zoé"},
                                       "lines":[{"quantity":1,"description":"Crème brûlée"}],"total_minor":450})");
    EXPECT_EQ(printThrough(page, order), QStringLiteral("Ticket envoyé à l’imprimante de Place."));
    // The message and the socket's closing reach the test as separate events, so the bytes are
    // read only after the second.
    ASSERT_TRUE(kit::waitUntil([&] { return printer.closed; }));
    QByteArray one;
    // The expected line is encoded one character at a time, because in UTF-8 each accented letter
    // takes two bytes and would not match the printer's single ones.
    for (const QChar c : QStringLiteral("1 x Crème brûlée"))
        one.append(escpos::_toCp1252(c.unicode()));
    EXPECT_EQ(printer.received.count(one), 3);
    EXPECT_EQ(printer.received.count("Total indicatif : 4,50 EUR"), 3);
    EXPECT_TRUE(printer.received.contains(char(0xE9))); // é as one byte
}

TEST_F(OrderTicketPrintingTest, ARefusedPortAndADisabledPrinterEndInASnackBar)
{
    quint16 closedPort = 0;
    {
        // The probe borrows a free port and gives it back at the end of the block, which leaves a
        // port number with no listener of ours.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        closedPort = probe.serverPort();
    }
    answerStores(QStringLiteral(R"({"data":{"effective_settings":{"printer":{"enabled":1,"host":"127.0.0.1","port":"%1"}}}})").arg(closedPort));
    QWidget page;
    page.resize(800, 600);
    page.show();
    const Json order = json::parse(R"({"metadata":{"store_uuid":"s2"}})");
    // Only the start is compared, since the port differs from run to run.
    EXPECT_TRUE(printThrough(page, order).startsWith(QStringLiteral("Imprimante injoignable (127.0.0.1:")));

    // The text "1" does not enable the printer, so the same order now ends in the other message.
    backend.on("GET", "/g/caisse/stores/s2/settings", 200, R"({"data":{"effective_settings":{"printer":{"enabled":"1","host":"h"}}}})");
    EXPECT_EQ(printThrough(page, order), QStringLiteral("Aucune imprimante de tickets configurée pour Place."));

    backend.on("GET", "/g/stores", 200, R"({"data":[]})");
    // With no store there is no button to press, so printThrough, which waits for one, cannot be
    // used here.
    launch(&page, printOrderTicket(&page, GestionService(), order));
    ASSERT_TRUE(kit::waitUntil([&] { return snacks(page).contains(QStringLiteral("Aucun magasin actif disponible.")); }));
}

} // namespace
