/*
 * Drives two widgets the way a cashier would, the page shown once a sale is complete and the
 * dialog that sends its ticket, with a fake backend and fake print actions behind them. Tests find
 * widgets by object name or text, click or type, wait until the page or dialog has settled, then
 * read what is visible. Print actions are held open by a shared gate, and the send request by a
 * gate in the backend's handler, so the busy state can be examined before the work is let go. Both
 * fixtures wait for running requests to end before they close the HTTP clients.
 */
#include "caisse/services/network/caisse_api.h"
#include "caisse/features/printing/ticket_pdf.h"
#include "caisse/features/sales/presentation/complete/sale_complete_screen.h"
#include "caisse/features/sales/presentation/complete/send_ticket_sheet.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "support/fake_backend.h"
#include "support/fake_gate.h"
#include "support/request_kit.h"
#include "support/fake_plugins.h"
#include "support/widget_kit.h"
#include "ticket_kit.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// An action that waits until the test opens its gate, then fails or not.
struct Gate {
    // Starts open, so an action runs straight through unless the test closes the gate before
    // clicking. It is read again at each poll and can be flipped while the action waits.
    bool open = true;
    // Read after the gate has opened, so a test may still choose the result while the action is
    // waiting.
    bool fail = false;
    // Counted on entry, before the wait, so a test can tell that an action has started while it is
    // still held.
    int calls = 0;
};

// Takes the shared pointer by value: the coroutine frame keeps its own share, and the gate stays
// alive for as long as an action is suspended.
QCoro::Task<void> gatedAction(std::shared_ptr<Gate> gate)
{
    ++gate->calls;
    // Polls every 5 ms instead of blocking, which hands control back to the event loop so the page
    // can redraw and take clicks meanwhile. With the gate open nothing is suspended here.
    while (!gate->open)
        co_await delay(5ms);
    if (gate->fail)
        throw NetworkException(QStringLiteral("refusée"));
}

// Finds a button by object name among those not hidden inside root. A button that exists but is
// hidden gives null, which is how the tests check that an action is not offered.
QPushButton* liveButton(QWidget* root, const QString& key)
{
    // Not in a summary the page has replaced (those are hidden at once).
    for (QPushButton* button : root->findChildren<QPushButton*>(key))
        if (button->isVisibleTo(root))
            return button;
    return nullptr;
}

QString liveText(QWidget* root, const QString& key)
{
    // isVisibleTo looks at hiding between the label and root, so the answer does not depend on
    // root itself being on screen.
    for (QLabel* label : root->findChildren<QLabel*>(key))
        if (label->isVisibleTo(root))
            return label->text();
    // A marker instead of an empty string, so a missing label is not mistaken for a label without
    // text.
    return QStringLiteral("(none)");
}

// Reads the tone from a dynamic property of the status box. A box without that property gives an
// empty string, distinct from the marker for no box at all.
QString liveTone(QWidget* root)
{
    for (QWidget* box : root->findChildren<QWidget*>(QStringLiteral("sale-complete-status")))
        if (box->isVisibleTo(root))
            return box->property("tone").toString();
    return QStringLiteral("(none)");
}

bool snackShown(QWidget* root, const QString& text)
{
    // Searches from the top-level window, because a bar need not be a child of the page that
    // caused it. Just the text is compared, so an earlier bar with the same words also matches.
    for (const TiskrelSnackBar* bar : root->window()->findChildren<TiskrelSnackBar*>())
        if (bar->text() == text)
            return true;
    return false;
}

// Holds a page together with the gates and counters behind its callbacks. The tests steer the page
// by changing what the shared pointers point to, never by replacing the pointers, since the
// callbacks hold copies of them.
class SaleCompleteScreenTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the backend and both clients exist by the time
    // api is given them.
    SaleCompleteScreenTest() : api(http, device, backend.url("/api")) {}
    void TearDown() override
    {
        // The page goes first, so it can start nothing more during the wait for requests; the
        // clients close after that wait.
        screen.reset();
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        http.close();
        device.close();
    }

    // Shows a new page and waits until its button for a new sale is live. The fixture owns the
    // page, and a further call deletes the one before, so pointers taken from an earlier page must
    // not be used afterwards.
    SaleCompleteScreen* open(Ticket ticket, TicketPrintOutcome outcome, int width = 700, bool withApi = true)
    {
        // This lambda is not a coroutine itself: it uses its captured pointer at once and returns
        // the task of a static function, so the suspended part does not depend on the lambda still
        // existing.
        SaleCompleteScreen::SystemPrint print = [this](Ticket printedTicket) -> QCoro::Task<bool> {
            // Recorded before the result is known, so cancelled and failed prints appear in the
            // list too.
            printedTickets.append(printedTicket);
            return systemPrintAnswer(systemPrintGate, systemPrintResult);
        };
        std::shared_ptr<Gate> reprint = reprintGate;
        std::shared_ptr<Gate> mark = markGate;
        screen = std::make_unique<SaleCompleteScreen>(std::move(ticket), outcome, [reprint] { return gatedAction(reprint); },
                                                      [mark] { return gatedAction(mark); }, std::move(print), withApi ? &api : nullptr,
                                                      [this] { ++left; });
        screen->resize(width, 900);
        screen->show();
        // EXPECT and not ASSERT, because ASSERT needs a function returning void.
        EXPECT_TRUE(kit::waitUntil([&] { return liveButton(screen.get(), QStringLiteral("sale-complete-new")); }));
        return screen.get();
    }
    // Static, with its state passed as shared pointers, so the suspended frame needs no fixture.
    // The result has three cases: true for printed, false for cancelled, and no value for a print
    // that throws.
    static QCoro::Task<bool> systemPrintAnswer(std::shared_ptr<Gate> gate, std::shared_ptr<std::optional<bool>> result)
    {
        co_await gatedAction(gate);
        // Looked at after the gate, so the result can be changed while the print is held.
        if (!*result)
            throw Exception(QStringLiteral("pas d’imprimante"));
        co_return **result;
    }

    // Keeps messages up for 60 seconds, so a slow run cannot lose one before a test looks for it.
    ScopedTunable snack{kSnackBarDuration, 60s};
    FakePlugins plugins;
    FakeBackend backend;
    PlainHttpClient http;
    AuthenticatedHttpClient device;
    CaisseApi api;
    std::shared_ptr<Gate> reprintGate = std::make_shared<Gate>();
    std::shared_ptr<Gate> markGate = std::make_shared<Gate>();
    std::shared_ptr<Gate> systemPrintGate = std::make_shared<Gate>();
    std::shared_ptr<std::optional<bool>> systemPrintResult = std::make_shared<std::optional<bool>>(true);
    QList<Ticket> printedTickets;
    int left = 0;
    // Declared last and so destroyed first, before the api and the counter that the page's
    // callbacks refer to.
    std::unique_ptr<SaleCompleteScreen> screen;
};

TEST_F(SaleCompleteScreenTest, EachOutcomeHasItsStatusAndTillButton)
{
    const struct {
        TicketPrintOutcome outcome;
        const char* status;
        const char* tone;
        const char* button; // null: no till button
    } cases[] = {
        {TicketPrintOutcome::printed, "Ticket imprimé sur l’imprimante de la caisse.", "primary", "Réimprimer sur la caisse"},
        {TicketPrintOutcome::failed, "L’imprimante de la caisse ne répond pas. Imprime le ticket sur ce poste, ou réessaie.", "error",
         "Réessayer sur la caisse"},
        {TicketPrintOutcome::noPrinter, "Pas d’imprimante de caisse sur ce poste : imprime le ticket ici si le client le souhaite.", "outline",
         nullptr},
        {TicketPrintOutcome::skipped, "Ticket non imprimé (impression automatique désactivée).", "outline", "Imprimer sur la caisse"},
    };
    // Each pass opens a fresh page in place of the one before, so no status carries over between
    // cases.
    for (const auto& c : cases) {
        SaleCompleteScreen* page = open(ticket_kit::bareTicket(), c.outcome);
        EXPECT_EQ(liveText(page, QStringLiteral("sale-complete-status-text")), QString::fromUtf8(c.status));
        EXPECT_EQ(liveTone(page), QString::fromUtf8(c.tone));
        QPushButton* till = liveButton(page, QStringLiteral("sale-complete-till-print"));
        // The case without a till printer must have no till button at all, while the other three
        // differ in its label.
        if (c.button) {
            ASSERT_NE(till, nullptr) << c.status;
            EXPECT_EQ(till->text(), QString::fromUtf8(c.button));
        } else {
            EXPECT_EQ(till, nullptr);
        }
        EXPECT_EQ(liveButton(page, QStringLiteral("sale-complete-device-print"))->text(), "Imprimer sur ce poste");
        EXPECT_EQ(liveButton(page, QStringLiteral("sale-complete-send"))->text(), "Envoyer le ticket");
        // Linux has no share sheet.
        EXPECT_EQ(liveButton(page, QStringLiteral("sale-complete-share")), nullptr);
    }
    // A page given a null api offers no sending, even though the ticket is the same.
    open(ticket_kit::bareTicket(), TicketPrintOutcome::printed, 700, false);
    EXPECT_EQ(liveButton(screen.get(), QStringLiteral("sale-complete-send")), nullptr);
}

// Amounts are in cents: 1850 must read 18,50 €, with a no-break space before the sign.
TEST_F(SaleCompleteScreenTest, TheSummaryGivesTotalPaymentsAndChange)
{
    Ticket ticket = ticket_kit::bareTicket();
    ticket.documentNumber = QStringLiteral("T2026-000123");
    // The spaces around the number must be gone in the details line, which expects "Facture F-42".
    ticket.invoiceNumber = QStringLiteral(" F-42 ");
    ticket.totalMinor = 1850;
    // The change must come from this field and not be worked out: payments of 8,50 and 20,00 less
    // the total of 18,50 would give 10,00, while 1,50 is expected.
    ticket.changeMinor = 150;
    ticket.payments = {TicketPayment{QStringLiteral("card"), 850}, TicketPayment{QStringLiteral("cash"), 2000}};
    SaleCompleteScreen* page = open(ticket, TicketPrintOutcome::printed);
    EXPECT_EQ(liveText(page, QStringLiteral("sale-complete-total")), "18,50\u00A0€");
    EXPECT_EQ(liveText(page, QStringLiteral("sale-complete-details")), "T2026-000123 · Facture F-42 · Carte bancaire 8,50\u00A0€ · Espèces 20,00\u00A0€");
    EXPECT_EQ(liveText(page, QStringLiteral("sale-complete-change-amount")), "1,50\u00A0€");
    EXPECT_NE(kit::byText(page, "Monnaie à rendre"), nullptr);

    // Without document and invoice numbers the details shrink to the payment, with no stray
    // separators, and without change to give back its caption is absent.
    SaleCompleteScreen* bare = open(ticket_kit::bareTicket(), TicketPrintOutcome::printed);
    EXPECT_EQ(liveText(bare, QStringLiteral("sale-complete-details")), "Espèces 2,40\u00A0€");
    EXPECT_EQ(kit::byText(bare, "Monnaie à rendre"), nullptr);
}

// Follows one page from skipped to printed to failed, checking that the status and the button
// label move with the latest attempt.
TEST_F(SaleCompleteScreenTest, TheTillPrintFollowsEachAttempt)
{
    SaleCompleteScreen* page = open(ticket_kit::bareTicket(), TicketPrintOutcome::skipped);
    // Closed before the click, so the reprint is sure to be still running when the busy state is
    // checked.
    reprintGate->open = false;
    kit::click(liveButton(page, QStringLiteral("sale-complete-till-print")));
    ASSERT_TRUE(kit::waitUntil([&] { return page->busy(); }));
    // While it runs every button waits and a back action is refused.
    for (const char* key : {"sale-complete-till-print", "sale-complete-device-print", "sale-complete-send", "sale-complete-new"})
        EXPECT_FALSE(liveButton(page, QString::fromUtf8(key))->isEnabled()) << key;
    EXPECT_TRUE(page->property("caisseBackRefused").toBool());
    reprintGate->open = true;
    ASSERT_TRUE(kit::waitUntil([&] { return !page->busy(); }));
    EXPECT_EQ(page->outcome(), TicketPrintOutcome::printed);
    // Looked up again instead of reusing a pointer, since the page may have replaced its summary
    // during the print.
    EXPECT_EQ(liveButton(page, QStringLiteral("sale-complete-till-print"))->text(), "Réimprimer sur la caisse");
    EXPECT_EQ(liveText(page, QStringLiteral("sale-complete-status-text")), "Ticket imprimé sur l’imprimante de la caisse.");
    EXPECT_FALSE(page->property("caisseBackRefused").toBool());

    // The gate is open by now, so this attempt throws without waiting. The earlier success does
    // not shield the page: the label goes from reprinting to retrying.
    reprintGate->fail = true;
    kit::click(liveButton(page, QStringLiteral("sale-complete-till-print")));
    ASSERT_TRUE(kit::waitUntil([&] { return snackShown(page, "L’imprimante de la caisse ne répond toujours pas."); }));
    // Waited for apart from the message, because the message may appear before the page has
    // stopped being busy.
    ASSERT_TRUE(kit::waitUntil([&] { return !page->busy(); }));
    EXPECT_EQ(liveButton(page, QStringLiteral("sale-complete-till-print"))->text(), "Réessayer sur la caisse");
    EXPECT_EQ(liveTone(page), "error");
    EXPECT_EQ(reprintGate->calls, 2);
}

// The two prints are one action: while one runs a press of either, on the
// buttons drawn again meanwhile, prints nothing more.
TEST_F(SaleCompleteScreenTest, APressWhileAPrintRunsPrintsNothingMore)
{
    // Each print takes a turn at being the one under way, so the lock is checked in both
    // directions.
    for (const char* first : {"sale-complete-till-print", "sale-complete-device-print"}) {
        SCOPED_TRACE(first);
        // The gates are shared by both passes, and the first one leaves a count of 1 behind.
        reprintGate->calls = 0;
        systemPrintGate->calls = 0;
        *systemPrintResult = false;
        // The failed outcome is one that has a till button, so both prints can be pressed.
        SaleCompleteScreen* page = open(ticket_kit::bareTicket(), TicketPrintOutcome::failed);
        reprintGate->open = false;
        systemPrintGate->open = false;
        kit::click(liveButton(page, QString::fromUtf8(first)));
        // Waits for the action itself and not just for the busy flag. The sum is 1 whichever print
        // was pressed first.
        ASSERT_TRUE(kit::waitUntil([&] { return page->busy() && reprintGate->calls + systemPrintGate->calls == 1; }));
        for (const char* again : {"sale-complete-till-print", "sale-complete-device-print"})
            kit::click(liveButton(page, QString::fromUtf8(again)));
        // Both gates open, since the held print may be behind either one.
        reprintGate->open = true;
        systemPrintGate->open = true;
        ASSERT_TRUE(kit::waitUntil([&] { return !page->busy(); }));
        EXPECT_EQ(reprintGate->calls + systemPrintGate->calls, 1);
    }
}

// Tries the three results of a print on this computer in turn: cancelled, failed, printed. Just
// the last may call the mark action.
TEST_F(SaleCompleteScreenTest, APrintOnTheComputerMarksTheReceiptPrinted)
{
    SaleCompleteScreen* page = open(ticket_kit::bareTicket(), TicketPrintOutcome::failed);
    // Cancelled: nothing changes, nothing is recorded.
    *systemPrintResult = false;
    kit::click(liveButton(page, QStringLiteral("sale-complete-device-print")));
    // Not being busy is also true before the print has begun, so the recorded ticket is needed to
    // show that it ran.
    ASSERT_TRUE(kit::waitUntil([&] { return printedTickets.size() == 1 && !page->busy(); }));
    EXPECT_EQ(markGate->calls, 0);
    EXPECT_FALSE(page->printedOnDevice());
    EXPECT_EQ(liveTone(page), "error");

    *systemPrintResult = std::nullopt; // the print dialog fails
    kit::click(liveButton(page, QStringLiteral("sale-complete-device-print")));
    ASSERT_TRUE(kit::waitUntil([&] { return snackShown(page, "Aucune imprimante disponible sur ce poste."); }));
    ASSERT_TRUE(kit::waitUntil([&] { return !page->busy(); }));
    EXPECT_EQ(markGate->calls, 0);

    *systemPrintResult = true;
    kit::click(liveButton(page, QStringLiteral("sale-complete-device-print")));
    // Waits for both, so that the mark count is read after the whole action has ended.
    ASSERT_TRUE(kit::waitUntil([&] { return page->printedOnDevice() && !page->busy(); }));
    EXPECT_EQ(markGate->calls, 1);
    EXPECT_EQ(printedTickets.last(), ticket_kit::bareTicket());
    // Once printed here, the status says so whatever the till printer does.
    kit::click(liveButton(page, QStringLiteral("sale-complete-till-print")));
    // The till print succeeds and changes the outcome, yet the status text must keep naming the
    // printer of this computer.
    ASSERT_TRUE(kit::waitUntil([&] { return page->outcome() == TicketPrintOutcome::printed && !page->busy(); }));
    EXPECT_EQ(liveText(page, QStringLiteral("sale-complete-status-text")), "Ticket imprimé sur l’imprimante du poste.");
}

// Calls the page's own print function directly, without a page, and lets the fake plugins stand in
// for the print dialog.
TEST_F(SaleCompleteScreenTest, TheSystemPrintNamesTheJobAndHandsTheRollPdf)
{
    Ticket numbered = ticket_kit::bareTicket();
    numbered.documentNumber = QStringLiteral("T-9");
    EXPECT_TRUE(kit::await(SaleCompleteScreen::_systemPrint(numbered)));
    // Makes the dialog answer as cancelled. Its job name is still recorded, so two names are
    // expected but a single PDF. The second ticket has no document number, and its name falls back
    // to "sale-bare".
    plugins.printResult = false;
    EXPECT_FALSE(kit::await(SaleCompleteScreen::_systemPrint(ticket_kit::bareTicket())));
    EXPECT_EQ(plugins.printedJobNames, QStringList({"Ticket T-9", "Ticket sale-bare"}));
    // The PDF goes only to the accepted dialog: the cancelled one got none.
    ASSERT_EQ(plugins.printedPdfs.size(), 1);
    // Compares bytes, so building the PDF twice from the same ticket must give identical output.
    EXPECT_EQ(plugins.printedPdfs[0], kit::await(buildTicketPdf(numbered)).bytes());
}

TEST_F(SaleCompleteScreenTest, EnterLeavesEvenWhileAPrintRuns)
{
    SaleCompleteScreen* page = open(ticket_kit::bareTicket(), TicketPrintOutcome::printed);
    // The page must take the focus by itself on opening, or Enter would not reach it without a
    // click first.
    ASSERT_TRUE(kit::waitUntil([&] { return page->hasFocus(); }));
    QTest::keyClick(page, Qt::Key_Return);
    // The callback just counts and closes nothing, which is why the same page can be left several
    // times here.
    EXPECT_EQ(left, 1);
    reprintGate->open = false;
    kit::click(liveButton(page, QStringLiteral("sale-complete-till-print")));
    ASSERT_TRUE(kit::waitUntil([&] { return page->busy(); }));
    // Qt gives the keypad's Enter a different key code from Return. The press goes to a button
    // that is disabled during a print, and must still leave the page.
    QTest::keyClick(liveButton(page, QStringLiteral("sale-complete-device-print")), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(left, 2);
    // Lets the held print finish before the last click, so the new sale button is enabled again.
    reprintGate->open = true;
    ASSERT_TRUE(kit::waitUntil([&] { return !page->busy(); }));
    kit::click(liveButton(page, QStringLiteral("sale-complete-new")));
    EXPECT_EQ(left, 3);
}

TEST_F(SaleCompleteScreenTest, TwoColumnsFrom860Pixels)
{
    // 859 and 860 sit on either side of the switch, so a limit off by one pixel fails.
    for (const auto& [width, key] : {std::pair{860, "sale-complete-two-columns"}, {859, "sale-complete-one-column"}, {1200, "sale-complete-two-columns"}}) {
        SaleCompleteScreen* page = open(ticket_kit::bareTicket(), TicketPrintOutcome::printed, width);
        QWidget* columns = nullptr;
        // The result is not checked here: the assertions below do so and name the width. Deleted
        // widgets are dropped at each poll so that a discarded layout is not found.
        kit::waitUntil([&] {
            kit::dropDeleted();
            columns = page->findChild<QWidget*>(QString::fromUtf8(key));
            return columns && columns->isVisible();
        });
        ASSERT_NE(columns, nullptr) << width;
        EXPECT_TRUE(columns->isVisible()) << width;
        QWidget* paper = page->findChild<QWidget*>(QStringLiteral("sale-complete-paper"));
        // The paper keeps to its maximum width even when the page is 1200 pixels wide.
        EXPECT_LE(paper->width(), 380);
        EXPECT_TRUE(paper->isVisible());
    }
}

// ---- sending

class SendTicketSheetTest : public ::testing::Test {
protected:
    // The host is shown before any test runs: the dialog is looked up under its window, and the
    // checks rely on widgets being really visible.
    SendTicketSheetTest() : api(http, device, backend.url("/api"))
    {
        host.resize(900, 800);
        host.show();
    }
    void TearDown() override
    {
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        http.close();
        device.close();
    }
    // Starts the sheet and returns its dialog once the load is over, judged by no progress bar
    // being left in the window. A test must close the dialog and await the task before it opens
    // another.
    SendTicketDialog* openFor(const QString& saleUuid)
    {
        // The task is kept and not awaited, because it runs for as long as the dialog is open;
        // awaiting it here would block the test.
        showing.emplace(openSendTicketSheet(&host, api, saleUuid));
        SendTicketDialog* dialog = nullptr;
        EXPECT_TRUE(kit::waitUntil([&] {
            dialog = host.window()->findChild<SendTicketDialog*>();
            return dialog && dialog->isVisible() && !host.window()->findChild<QProgressBar*>();
        }));
        kit::deliverPosted(); // what the load drew is shown
        return dialog;
    }
    // Looked up at each call, so the tests still reach the right field if the dialog has rebuilt
    // its form.
    QLineEdit* field() { return host.window()->findChild<QLineEdit*>(QStringLiteral("caisse-send-recipient")); }
    QPushButton* sendButton() { return host.window()->findChild<QPushButton*>(QStringLiteral("caisse-send-ticket-send")); }
    // Gives an empty string when the line is absent or hidden, so a text left in a hidden line
    // does not count as an error.
    QString errorText()
    {
        auto* line = host.window()->findChild<QLabel*>(QStringLiteral("caisse-send-error"));
        return line && line->isVisible() ? line->text() : QString();
    }

    ScopedTunable snack{kSnackBarDuration, 60s};
    FakeBackend backend;
    PlainHttpClient http;
    AuthenticatedHttpClient device;
    CaisseApi api;
    // Declared after the api and the clients, so it is destroyed before them, along with the
    // widgets it owns.
    QWidget host;
    // Empty until a sheet is opened. Awaiting moves the task out, and the next opening puts a new
    // one in its place.
    std::optional<QCoro::Task<void>> showing;
};

TEST_F(SendTicketSheetTest, OffersTheAvailableChannelsInOrderAndSends)
{
    // Two of these five are to be offered. "whatsapp" has the text "true" and not a boolean, "fax"
    // is available but not a channel the dialog offers, and "other" is not even an object. The
    // reply lists email first, yet sms must come first on screen.
    backend.on("GET", "/api/v1/terminal/sales/s-1/delivery", 200,
               R"({"data":{"channels":{"email":{"available":true,"recipient":"zoe@example.be"},"whatsapp":{"available":"true","recipient":"+32470"},
                  "sms":{"available":true},"fax":{"available":true},"other":1}}})");
    // Holds the reply to the send, so the dialog stays busy while it is examined. The handler
    // captures a copy, which works because copies share one state.
    FakeGate release;
    backend.on("POST", "/api/v1/terminal/sales/s-1/send", [release](const RecordedRequest&) {
        release.pass();
        return FakeResponse::json(200, R"({"data":{}})");
    });
    SendTicketDialog* dialog = openFor(QStringLiteral("s-1"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->_available(), QStringList({"sms", "email"}));
    auto* sms = dialog->findChild<QPushButton*>(QStringLiteral("caisse-send-channel-sms"));
    auto* email = dialog->findChild<QPushButton*>(QStringLiteral("caisse-send-channel-email"));
    EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("caisse-send-channel-whatsapp")), nullptr);
    ASSERT_TRUE(sms && email);
    // The first available channel is chosen at the start. The reply gave it no recipient, so the
    // field is empty.
    EXPECT_TRUE(sms->isChecked());
    EXPECT_EQ(field()->text(), "");
    EXPECT_NE(kit::byText(dialog, "Numéro de téléphone"), nullptr);
    EXPECT_EQ(field()->inputMethodHints(), Qt::ImhDialableCharactersOnly);
    // Nothing to send to yet.
    kit::click(sendButton());
    // Spaces alone count as no recipient.
    field()->setText(QStringLiteral("   "));
    kit::click(sendButton());
    // A send would have left on the press: once no request is left, it would have been received.
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/sales/s-1/send"), 0);

    // Changing channel swaps the recipient, the caption and the keyboard hint together; the spaces
    // typed for sms must not carry over.
    kit::click(email);
    EXPECT_TRUE(email->isChecked());
    EXPECT_EQ(field()->text(), "zoe@example.be");
    EXPECT_NE(kit::byText(dialog, "Adresse e-mail"), nullptr);
    EXPECT_EQ(field()->inputMethodHints(), Qt::ImhEmailCharactersOnly);
    field()->setText(QStringLiteral("  zoe@exemple.be "));
    // Return in the field sends just as the button does.
    QTest::keyClick(field(), Qt::Key_Return);
    ASSERT_TRUE(kit::waitUntil([&] { return sendButton()->property("tkBusy").toBool(); }));
    EXPECT_FALSE(sendButton()->isEnabled());
    EXPECT_FALSE(field()->isEnabled());
    EXPECT_FALSE(email->isEnabled());
    // Closing is locked as well, so the dialog cannot go away while its request is under way.
    EXPECT_FALSE(kit::byText(dialog, "Fermer")->isEnabled());
    release.open();
    ASSERT_TRUE(kit::waitUntil([&] { return !host.window()->findChild<SendTicketDialog*>(); }));
    // The message is found from the host's window, since the dialog that sent the ticket is gone
    // by now.
    EXPECT_TRUE(snackShown(&host, "Ticket envoyé par E-mail."));
    const QList<RecordedRequest> sent = backend.requests("POST", "/api/v1/terminal/sales/s-1/send");
    ASSERT_EQ(sent.size(), 1);
    // Compares the exact text: the channel's code is sent, not its label, and the spaces around
    // the address are removed.
    EXPECT_EQ(sent[0].body, R"({"channel":"email","recipient":"zoe@exemple.be"})");
    kit::await(std::move(*showing));
}

// Goes through the ways a sheet can fail to send, reusing one host: no channel, a load that fails,
// and a send that is refused.
TEST_F(SendTicketSheetTest, NoChannelAFailedLoadAndARefusal)
{
    backend.on("GET", "/api/v1/terminal/sales/none/delivery", 200, R"({"data":{"channels":{"sms":{"available":false}}}})");
    SendTicketDialog* dialog = openFor(QStringLiteral("none"));
    EXPECT_NE(kit::byText(dialog, "Aucun canal d’envoi n’est configuré (Gestion → Paramètres → SMS ou E-mails)."), nullptr);
    EXPECT_FALSE(sendButton()->isEnabled());
    kit::click(kit::byText(dialog, "Fermer"));
    kit::await(std::move(*showing));

    // An error status shows the server's own message. The other two answer 200 with the wrong
    // shape, a list for data and a bare true for a channel, and get the connection message. An odd
    // entry under an unknown name was simply ignored in the test above; under sms it fails the
    // load.
    const struct {
        const char* answer;
        int status;
        const char* error;
    } loads[] = {{R"({"message":"Vente inconnue."})", 404, "Vente inconnue."},
                 {R"({"data":[]})", 200, "Connexion indisponible. Vérifie le réseau du magasin."},
                 {R"({"data":{"channels":{"sms":true}}})", 200, "Connexion indisponible. Vérifie le réseau du magasin."}};
    for (const auto& load : loads) {
        // The route is set again at each pass, so the latest answer has to be the one served.
        backend.on("GET", "/api/v1/terminal/sales/bad/delivery", load.status, load.answer);
        SendTicketDialog* failed = openFor(QStringLiteral("bad"));
        EXPECT_EQ(errorText(), QString::fromUtf8(load.error));
        // A failed load must not be taken for a shop without channels, which would send the user
        // to the settings for nothing.
        EXPECT_EQ(kit::byText(failed, "Aucun canal d’envoi n’est configuré (Gestion → Paramètres → SMS ou E-mails)."), nullptr);
        kit::click(kit::byText(failed, "Fermer"));
        kit::await(std::move(*showing));
    }

    // The uuid travels as one segment; a refusal leaves the form as it was.
    backend.on("GET", "/api/v1/terminal/sales/a/b/delivery", 200, R"({"data":{"channels":{"sms":{"available":true,"recipient":"0470"}}}})");
    backend.on("POST", "/api/v1/terminal/sales/a/b/send", 422, R"({"message":"Numéro invalide.","errors":{"recipient":["Numéro invalide."]}})");
    SendTicketDialog* refused = openFor(QStringLiteral("a/b"));
    // The fake matches the decoded path, so the raw target is compared to see the slash sent as
    // %2F. If no request came, value(0) gives a default one and the check fails without an
    // out-of-range access.
    EXPECT_EQ(backend.requests("GET", "/api/v1/terminal/sales/a/b/delivery").value(0).target, "/api/v1/terminal/sales/a%2Fb/delivery");
    // The recipient filled in from the load is enough to send; nothing has to be typed.
    kit::click(sendButton());
    ASSERT_TRUE(kit::waitUntil([&] { return errorText() == "Numéro invalide."; }));
    EXPECT_TRUE(sendButton()->isEnabled());
    EXPECT_EQ(field()->text(), "0470");
    // A refusal leaves the dialog open, so it is closed by hand to let its task end.
    kit::click(kit::byText(refused, "Fermer"));
    kit::await(std::move(*showing));
}

} // namespace
