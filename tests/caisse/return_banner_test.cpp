/*
 * Drives the dialog that finds a ticket to take back, by typed number or by camera, and that lists
 * the returns still awaiting confirmation. The fixture puts the dialog on a real host window, with
 * a fake backend for the answers and a fake scanner for the camera. Tests set the backend's
 * answers, open the dialog, press its controls and then wait for the drawing or the request they
 * expect. The scanner factory and the clock are shared by the whole process, so the teardown puts
 * both back.
 */
#include "caisse/services/network/caisse_api.h"
#include "caisse/features/returns/presentation/return_banner.h"
#include "core/utils/clock.h"
#include "core/widgets/barcode_scanner.h"
#include "support/fake_backend.h"
#include "support/request_kit.h"
#include "support/widget_kit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Stands in for the camera: a test sends codes and failures by hand, and the started flag tells
// whether the dialog has it running.
class FakeTicketScanner : public BarcodeScanner {
public:
    // The dialog owns the scanner, so the test reaches it through a QPointer, which turns null
    // once the scanner is destroyed.
    static inline QPointer<FakeTicketScanner> last;
    FakeTicketScanner() { last = this; }
    void start() override { started = true; }
    void stop() override { started = false; }
    void read(const QString& code) { emit detected(code); }
    void breakDown(Error error) { _fail(error, QStringLiteral("camera")); }
    bool started = false;
};

// Three baguettes for 1000 cents in all, a total that does not divide evenly, so one of them is
// worth about 333.
const char* kLookedUp = R"({"data":{"sale_uuid":"s-1","state":"completed","response":{"document_number":"A 12/3","totals":{"total_minor":1000},
    "quote":{"lines":[{"product_uuid":"p-1","description":"Baguette","quantity":3,"line_ttc_minor":1000}]}}}})";

TEST(ReturnBannerDates, PendingReturnsAreDatedInLocalTime)
{
    // The input is written in UTC from a local time, so the expected hour holds in whatever time
    // zone the test runs, provided the dialog converts back.
    const QDateTime local(QDate(2026, 3, 5), QTime(9, 7));
    EXPECT_EQ(ReturnBannerDialog::_formatAt(local.toUTC().toString(Qt::ISODateWithMs)), "Retour du 05/03 à 09:07");
    // An empty or unreadable date falls back to the plain label instead of showing a wrong day.
    EXPECT_EQ(ReturnBannerDialog::_formatAt(QString()), "Retour en attente");
    EXPECT_EQ(ReturnBannerDialog::_formatAt(QStringLiteral("hier")), "Retour en attente");
}

// Holds one host window and one backend per test. A test calls open() once, and the end of the
// dialog shows in state->done.
class ReturnBannerTest : public ::testing::Test {
protected:
    ReturnBannerTest() : api(http, device, backend.url("/api"))
    {
        host.resize(900, 800);
        host.show();
        // This pending return carries no date, so its row is titled "Retour en attente", with the
        // error below it.
        backend.on("GET", "/api/v1/terminal/sales/returns/pending", 200, R"({"data":[{"return_uuid":"r-1","error":"Gestion ne répond pas."}]})");
        // Must be in place before a test turns the camera on. It also checks that the dialog asks
        // for Code 128 and no other format.
        BarcodeScanner::setFactoryForTesting([](const QList<BarcodeFormat>& formats) -> std::unique_ptr<BarcodeScanner> {
            EXPECT_EQ(formats, QList<BarcodeFormat>({BarcodeFormat::code128}));
            return std::make_unique<FakeTicketScanner>();
        });
    }
    void TearDown() override
    {
        BarcodeScanner::setFactoryForTesting(std::nullopt);
        Clock::setForTesting(std::nullopt);
        // Checked before the clients are closed, since closing them first could hide a request
        // that was still running.
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        http.close();
        device.close();
    }
    // Starts the dialog's coroutine and returns once the dialog is visible and the pending returns
    // are drawn. The returned pointer belongs to the window, not to the test.
    ReturnBannerDialog* open(std::function<void(ExchangeCredit)> onExchange = {})
    {
        ReturnVoucherPrint print = [](ReturnOutcome, QString) -> QCoro::Task<void> { co_return; };
        // The task is kept in a member because the coroutine has to live on after this function
        // returns, until the dialog is closed.
        showing.emplace(kit::detail::drive<void>(showReturnBanner(&host, api, QStringLiteral("Parc"), std::move(onExchange), print, 12), state));
        ReturnBannerDialog* dialog = nullptr;
        // Two waits are needed: the dialog becomes visible before the answer with the pending
        // returns has been drawn.
        EXPECT_TRUE(kit::waitUntil([&] { return (dialog = host.window()->findChild<ReturnBannerDialog*>()) && dialog->isVisible(); }));
        EXPECT_TRUE(kit::waitUntil([&] { return kit::byText(dialog, "Retours en attente de confirmation"); }));
        kit::deliverPosted(); // the rest of that drawing is shown too
        return dialog;
    }
    // Several widgets can carry the same key, since a redraw may leave the old ones hidden until
    // they are deleted. Only the one on show counts; null means none is.
    QPushButton* live(const QString& key)
    {
        for (QPushButton* button : host.window()->findChildren<QPushButton*>(key))
            if (button->isVisibleTo(host.window()))
                return button;
        return nullptr;
    }
    // Empty when no error label is visible, so a test can also check that nothing is being said.
    QString errorText()
    {
        for (QLabel* label : host.window()->findChildren<QLabel*>(QStringLiteral("caisse-return-banner-error")))
            if (label->isVisibleTo(host.window()))
                return label->text();
        return QString();
    }
    int lookups() { return backend.count("GET", "/api/v1/terminal/sales/lookup"); }

    // Members are built in this order, and api takes its address from backend and is given both
    // clients, so those three come first. The running task is last and is therefore destroyed
    // first, while the window and api still exist.
    FakeBackend backend;
    PlainHttpClient http;
    AuthenticatedHttpClient device;
    CaisseApi api;
    QWidget host;
    std::shared_ptr<kit::detail::AwaitState<void>> state = std::make_shared<kit::detail::AwaitState<void>>();
    std::optional<QCoro::Task<void>> showing;
};

TEST_F(ReturnBannerTest, ATypedNumberOpensTheReturnAndCancellingComesBack)
{
    backend.on("GET", "/api/v1/terminal/sales/lookup", 200, kLookedUp);
    ReturnBannerDialog* dialog = open();
    EXPECT_NE(kit::byText(dialog, "Retour en attente"), nullptr);
    EXPECT_NE(kit::byText(dialog, "Gestion ne répond pas."), nullptr);
    auto* field = kit::byKey<QLineEdit>(dialog, "caisse-return-ticket");
    // Spaces alone count as no number: no request goes out and no error appears.
    field->setText(QStringLiteral("   "));
    QTest::keyClick(field, Qt::Key_Return);
    kit::deliverPosted(); // a blank number is refused on the key itself
    EXPECT_EQ(lookups(), 0);
    EXPECT_EQ(errorText(), QString());

    field->setText(QStringLiteral(" A 12/3 "));
    QTest::keyClick(field, Qt::Key_Return);
    ReturnDialog* returning = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (returning = host.window()->findChild<ReturnDialog*>()) && returning->isVisible(); }));
    // The number is trimmed, then encoded for the query: the inner space becomes %20 and the slash
    // %2F.
    EXPECT_EQ(backend.requests("GET", "/api/v1/terminal/sales/lookup").at(0).target, "/api/v1/terminal/sales/lookup?document_number=A%2012%2F3");
    EXPECT_NE(kit::byText(returning, "Ticket A 12/3 · Total 10,00\u00A0€"), nullptr);
    // Counted before cancelling, so the wait below can tell the reload that follows from the loads
    // already made.
    const int pendingLoads = backend.count("GET", "/api/v1/terminal/sales/returns/pending");
    kit::click(kit::byText(returning, "Annuler"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/api/v1/terminal/sales/returns/pending") > pendingLoads; }));
    ASSERT_TRUE(kit::waitUntil([&] { return field->text().isEmpty(); }));
    // Cancelling the return only leads back to the lookup, with its field emptied; the lookup
    // itself is still open.
    EXPECT_FALSE(state->done);

    // From here the same lookup fails. The typed number stays in the field so that the seller can
    // correct it.
    backend.on("GET", "/api/v1/terminal/sales/lookup", 404, R"({"message":"Ticket introuvable."})");
    field->setText(QStringLiteral("T-404"));
    kit::click(live(QStringLiteral("caisse-return-search")));
    ASSERT_TRUE(kit::waitUntil([&] { return errorText() == "Ticket introuvable."; }));
    EXPECT_EQ(field->text(), "T-404");
    kit::click(kit::byText(dialog, "Fermer"));
    ASSERT_TRUE(kit::waitUntil([&] { return state->done; }));
}

// Choosing an exchange ends both dialogs with one press: the return prices the credit, hands it to
// the callback and closes, and the lookup closes after it.
TEST_F(ReturnBannerTest, AnExchangeClosesTheReturnAndTheLookup)
{
    backend.on("GET", "/api/v1/terminal/sales/lookup", 200, kLookedUp);
    backend.on("POST", "/api/v1/terminal/sales/s-1/returns/preview", 200, R"({"data":{"due_minor":333}})");
    QList<ExchangeCredit> credits;
    ReturnBannerDialog* dialog = open([&](ExchangeCredit credit) { credits.append(std::move(credit)); });
    auto* field = kit::byKey<QLineEdit>(dialog, "caisse-return-ticket");
    field->setText(QStringLiteral("A 12/3"));
    QTest::keyClick(field, Qt::Key_Return);
    ReturnDialog* returning = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (returning = host.window()->findChild<ReturnDialog*>()) && returning->isVisible(); }));
    // The plus button may be missing or disabled while the return dialog is still being drawn, so
    // it is looked up afresh on each try.
    ASSERT_TRUE(kit::waitUntil([&] {
        kit::dropDeleted();
        QPushButton* plus = live(QStringLiteral("caisse-return-plus-0"));
        return plus && plus->isEnabled();
    }));
    kit::click(live(QStringLiteral("caisse-return-plus-0")));
    kit::click(live(QStringLiteral("caisse-return-mode-exchange")));
    kit::click(live(QStringLiteral("caisse-return-submit")));
    ASSERT_TRUE(kit::waitUntil([&] { return state->done; }));
    ASSERT_EQ(credits.size(), 1);
    EXPECT_EQ(credits[0].documentNumber, "A 12/3");
    // The amount due is the one the preview answered.
    EXPECT_EQ(credits[0].dueMinor, 333);
    // An exchange only asks for a price; the return itself is not posted from here.
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/sales/s-1/returns"), 0);
}

TEST_F(ReturnBannerTest, CameraDetectionsKeepAWindowOfOnePointTwoSeconds)
{
    backend.on("GET", "/api/v1/terminal/sales/lookup", 404, R"({"message":"Ticket introuvable."})");
    ReturnBannerDialog* dialog = open();
    kit::click(live(QStringLiteral("toggle-ticket-scanner")));
    ASSERT_TRUE(kit::waitUntil([&] { return FakeTicketScanner::last && FakeTicketScanner::last->started; }));
    EXPECT_EQ(live(QStringLiteral("toggle-ticket-scanner"))->text(), "Fermer la caméra");
    EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("caisse-return-camera"))->height(), 170);
    const QDateTime start = QDateTime(QDate(2026, 3, 5), QTime(10, 0)).toUTC();
    // The same code is read at 0, 500 and 1200 ms. The first is looked up, the second falls inside
    // the window, and the third is looked up again, so the limit itself is already outside. The
    // window counts from the accepted read: had the one at 500 restarted it, the third would come
    // only 700 ms later and be dropped.
    for (const int offset : {0, 500, 1200}) {
        // The clock is moved by hand, so the window is tested without waiting for it.
        Clock::setForTesting(start.addMSecs(offset));
        FakeTicketScanner::last->read(QStringLiteral("T-1"));
        // Waiting for the lookup to end makes sure the second read is dropped because of its time,
        // not because a lookup is still running.
        ASSERT_TRUE(kit::waitUntil([&] { return !dialog->busy(); }));
    }
    EXPECT_EQ(lookups(), 2);

    // The scanner's own failures, then one of another kind: the seller types the number.
    const struct {
        BarcodeScanner::Error error;
        const char* text;
    } failures[] = {{BarcodeScanner::Error::permissionDenied, "Accès à la caméra refusé. Autorise-la pour scanner, ou saisis le numéro."},
                    {BarcodeScanner::Error::noCamera, "Aucune caméra disponible sur ce poste : saisis le numéro du ticket."},
                    {BarcodeScanner::Error::cameraFailed, "Caméra indisponible : saisis le numéro du ticket."}};
    for (const auto& failure : failures) {
        // The first failure hits the camera left on by the reads above. Each failure turns it off,
        // so the later rounds have to press the button again.
        if (!dialog->scanning())
            kit::click(live(QStringLiteral("toggle-ticket-scanner")));
        ASSERT_TRUE(kit::waitUntil([&] { return dialog->scanning(); }));
        FakeTicketScanner::last->breakDown(failure.error);
        ASSERT_TRUE(kit::waitUntil([&] { return errorText() == QString::fromUtf8(failure.text); }));
        EXPECT_FALSE(dialog->scanning());
        EXPECT_EQ(live(QStringLiteral("toggle-ticket-scanner"))->text(), "Scanner");
    }
    kit::click(kit::byText(dialog, "Fermer"));
    ASSERT_TRUE(kit::waitUntil([&] { return state->done; }));
}

TEST_F(ReturnBannerTest, AFailedReplayShowsTheReturnStillPending)
{
    // Replaying asks the backend about the return. A 503 settles nothing, so the outcome dialog
    // shows the return as pending, with the server's message.
    backend.on("GET", "/api/v1/terminal/returns/r-1", 503, R"({"message":"Gestion indisponible."})");
    ReturnBannerDialog* dialog = open();
    kit::click(live(QStringLiteral("caisse-return-replay-r-1")));
    QWidget* outcome = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (outcome = host.window()->findChild<QWidget*>(QStringLiteral("caisse-return-outcome"))) && outcome->isVisible(); }));
    EXPECT_NE(kit::byText(outcome, "Retour en attente"), nullptr);
    EXPECT_NE(kit::byText(outcome, "Gestion indisponible."), nullptr);
    kit::click(kit::byText(outcome, "Fermer"));
    // The outcome has to be gone before the banner is closed, because both dialogs have a "Fermer"
    // button and the outcome lies on top.
    ASSERT_TRUE(kit::waitUntil([&] { return !host.window()->findChild<QWidget*>(QStringLiteral("caisse-return-outcome")); }));
    kit::click(kit::byText(dialog, "Fermer"));
    ASSERT_TRUE(kit::waitUntil([&] { return state->done; }));
}

} // namespace
