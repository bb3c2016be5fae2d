/*
 * Plays the invoice sheet through its widgets: look a ticket up, choose a client, issue the
 * invoice, then read the texts on screen and the requests the fake backend recorded. Opening the
 * sheet gives a task that is kept while the test works and awaited only after "Annuler" or
 * "Fermer" has been pressed. Steps are joined by waits on what is visible, because answers arrive
 * through the event loop. Where a test has to act during a request, a gate holds the answer back,
 * and a scoped tunable shortens a time limit around that step only.
 */
#include "caisse/services/network/caisse_api.h"
#include "caisse/features/sales/presentation/complete/ticket_invoice_sheet.h"
#include "core/http/authenticated_http_client.h"
#include "core/http/plain_http_client.h"
#include "core/ui/focus_dialog.h"
#include "core/utils/background_write.h"
#include "core/utils/exceptions.h"
#include "support/fake_backend.h"
#include "support/fake_gate.h"
#include "support/request_kit.h"
#include "support/time_zone_scope.h"
#include "support/widget_kit.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The sale's identifier holds a slash, which shows how it is written into the issue's path. The
// total is not a whole number of cents, and the sheet must still open its rows for it.
constexpr const char* kConfirmed =
    R"({"data":{"sale_uuid":"s/1","state":"completed","response":{"document_number":"T-2026-0001","created_at":"2025-03-03T08:05:00Z","totals":{"total_minor":1234.8}}}})";
// Enough to be invoiced. The e-mail is missing, which brings a notice but does not block the
// issue.
constexpr const char* kReadyClient =
    R"({"id":501,"display_name":"Marie Lambert","default_address":{"street":"Rue Haute","postal_code":"1000","city":"Bruxelles"}})";

// The sheet opens inside host, and the helpers look for texts and keys among host's children.
class TicketInvoiceTest : public ::testing::Test {
protected:
    // The host is shown at once: a child of a hidden window is never visible, and the helpers wait
    // for visible widgets.
    TicketInvoiceTest() : api(http, device, backend.url("/api")) { host.resize(1000, 900); host.show(); }
    void TearDown() override
    {
        // Comes before the closing, so that a request still running is seen and reported.
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        http.close();
        device.close();
    }

    // False once the wait gives up, so callers assert on it before they touch what should have
    // appeared.
    bool shows(const QString& text) { return kit::waitUntil([&] { return kit::byText(&host, text) != nullptr; }); }
    // The sheet must be open, as the field is used without a check for null. A failed assertion in
    // here leaves only this helper; the test itself goes on to its next step.
    void lookUp(const QString& number)
    {
        auto* field = kit::byKey<QLineEdit>(&host, "ticket-invoice-number");
        // An earlier look-up may still hold the field, so the text is entered only once it accepts
        // input.
        ASSERT_TRUE(kit::waitUntil([&] { return field->isVisible() && field->isEnabled(); }));
        field->setText(number);
        kit::click(kit::byKey<QWidget>(&host, "ticket-invoice-search"));
    }
    // Opens the client search and presses the row whose text begins with name. The fake's answer
    // is tied to the path, so "ma" brings Traiteur Janssens as well: the name decides, not the
    // query.
    void pick(const char* name)
    {
        kit::click(kit::byKey<QWidget>(&host, "ticket-invoice-choose"));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QWidget>(&host, "client-query", true) != nullptr; }));
        kit::byKey<QLineEdit>(&host, "client-query")->setText("ma");
        // The rows are drawn again for each answer: the row that stays is pressed.
        QAbstractButton* row = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] {
            // Rows already replaced but waiting for deletion are cleared first, otherwise one of
            // them could be found and pressed.
            kit::dropDeleted();
            for (QAbstractButton* w : host.findChildren<QAbstractButton*>())
                if (w->isVisible() && w->text().startsWith(QString::fromUtf8(name)))
                    return (row = w) != nullptr;
            return false;
        }));
        kit::click(row);
    }
    // Searched again on each call, so no pointer outlives a sheet that was closed and reopened.
    QPushButton* issueButton() { return kit::byKey<QPushButton>(&host, "ticket-invoice-issue"); }

    FakeBackend backend;
    PlainHttpClient http;
    AuthenticatedHttpClient device;
    CaisseApi api;
    // Declared last and so destroyed first: widgets still inside it go while api and the clients
    // exist.
    QWidget host;
};

} // namespace

TEST(TicketInvoiceSaleLine, LocalDateAndTotal)
{
    // 23:30 UTC on 2 March is 00:30 on 3 March in Brussels, so the line must show the 3rd.
    const TimeZoneScope brussels("Europe/Brussels");
    EXPECT_EQ(ticketInvoiceSaleLine(Json::parse(R"({"created_at":"2025-03-02T23:30:00Z","totals":{"total_minor":1234}})")),
              "03/03/2025 · 12,34\u00A0€");
    // A date that cannot be read is left out together with its separator, and a missing total
    // counts as zero.
    EXPECT_EQ(ticketInvoiceSaleLine(Json::parse(R"({"created_at":"jamais"})")), "0,00 €");
    EXPECT_EQ(ticketInvoiceSaleLine(Json::object()), "0,00\u00A0€");
}

TEST_F(TicketInvoiceTest, APendingTicketHidesTheRowsUntilAConfirmedOneIsFound)
{
    // The answers are used up in this order, so a look-up sent for the blank number would take the
    // pending one and shift the rest.
    backend.onSequence("GET", "/api/v1/terminal/sales/lookup",
                       {FakeResponse::json(200, R"({"data":{"sale_uuid":"s0","state":"pending"}})"), FakeResponse::json(200, kConfirmed),
                        FakeResponse::json(404, R"({"message":"Ticket introuvable."})")});
    // The sheet runs while the task is held here; awaiting it now would block until the sheet is
    // closed.
    QCoro::Task<void> showing = openTicketInvoiceSheet(&host, api);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QLineEdit>(&host, "ticket-invoice-number")->hasFocus(); }));
    lookUp("   ");
    // A look-up would have left on the press: once no request is left, it would have been received.
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(backend.requests().size(), 0);

    // The outer spaces are trimmed and the inner ones encoded. An "&" left bare would end
    // document_number and begin another parameter.
    lookUp(" T-2026 & 1 ");
    ASSERT_TRUE(shows("Ce ticket n’est pas encore confirmé."));
    EXPECT_EQ(backend.requests()[0].query, "document_number=T-2026%20%26%201");
    // The client row belongs to a confirmed sale, so it must be absent here.
    EXPECT_EQ(kit::byText(&host, "Aucun client choisi"), nullptr);

    lookUp("T-2026-0001");
    ASSERT_TRUE(shows("Aucun client choisi"));
    EXPECT_EQ(kit::byText(&host, "Ce ticket n’est pas encore confirmé."), nullptr);
    EXPECT_NE(kit::byText(&host, "T-2026-0001"), nullptr);
    // A confirmed sale alone is not enough: a client must be chosen too.
    EXPECT_FALSE(issueButton()->isEnabled());

    // A failed lookup keeps the sale on screen.
    lookUp("T-9");
    ASSERT_TRUE(shows("Ticket introuvable."));
    EXPECT_NE(kit::byText(&host, "Aucun client choisi"), nullptr);
    kit::click(kit::byText(&host, "Annuler"));
    kit::await(std::move(showing));
}

TEST_F(TicketInvoiceTest, ACompanyWithoutVatNumberOpensTheFormAndCancellingKeepsThePreviousClient)
{
    backend.on("GET", "/api/v1/terminal/sales/lookup", 200, kConfirmed);
    // The second client is a company with an e-mail but no VAT number, which is what brings up the
    // form.
    backend.on("GET", "/api/v1/terminal/clients/search", 200,
               QByteArray(R"({"data":[)") + kReadyClient +
                   R"(,{"id":502,"type":"entreprise","company_name":"Traiteur Janssens","display_name":"Traiteur Janssens","email":"t@j.be","addresses":[]}]})");
    QCoro::Task<void> showing = openTicketInvoiceSheet(&host, api);
    lookUp("T-2026-0001");
    ASSERT_TRUE(shows("Choisir"));
    pick("Marie Lambert");
    ASSERT_TRUE(shows("Changer"));
    ASSERT_NE(kit::byText(&host, "Marie Lambert"), nullptr);
    // The missing address is only announced; the issue stays open.
    EXPECT_NE(kit::byText(&host, "Manque une adresse e-mail (envoi de la facture)."), nullptr);
    EXPECT_TRUE(issueButton()->isEnabled());

    pick("Traiteur Janssens");
    ASSERT_TRUE(shows("Compléter la fiche"));
    // Taken from a widget of the form, so that the form's route is closed and not the sheet below
    // it.
    FocusRoute::of(kit::byText(&host, "Compléter la fiche"))->close();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "Compléter la fiche") == nullptr; }));
    kit::deliverPosted(); // what the closing queued has run
    // The new client would replace the old one only after the form is completed; once it is
    // cancelled, Marie Lambert remains and can still be invoiced.
    EXPECT_NE(kit::byText(&host, "Marie Lambert"), nullptr);
    EXPECT_TRUE(issueButton()->isEnabled());
    kit::click(kit::byText(&host, "Annuler"));
    kit::await(std::move(showing));
}

TEST_F(TicketInvoiceTest, TheIssueMayTakeLongerThanTheDefaultLimit)
{
    // The issue keeps its own, longer limit: its answer, held at the fake
    // until the request is there, comes long after a default limit of 1 ms.
    backend.on("GET", "/api/v1/terminal/sales/lookup", 200, kConfirmed);
    backend.on("GET", "/api/v1/terminal/clients/search", 200, QByteArray(R"({"data":[)") + kReadyClient + "]}");
    // The handler holds a copy of the gate, and the copies share one state: the test counts
    // arrivals and opens it from its own.
    FakeGate issued;
    // The route is given with the slash decoded, while the target recorded below keeps the form
    // that was sent.
    backend.on("POST", "/api/v1/terminal/sales/s/1/invoice-customer", [issued](const RecordedRequest&) {
        issued.pass();
        return FakeResponse::json(
            200, R"({"data":{"document_number":"F-88","client_name":"Marie Lambert","replaces_invoice_number":1201,"credit_note_number":"NC-4","emailed":true}})");
    });
    QCoro::Task<void> showing = openTicketInvoiceSheet(&host, api);
    lookUp("T-2026-0001");
    ASSERT_TRUE(shows("Choisir"));
    pick("Marie Lambert");
    ASSERT_TRUE(kit::waitUntil([&] { return issueButton()->isEnabled(); }));
    {
        // Narrowed only here, after the look-up and the search have been answered under the usual
        // limit.
        const ScopedTunable base(CaisseApi::kDefaultTimeout, 1ms);
        kit::click(issueButton());
        ASSERT_TRUE(kit::waitUntil([&] { return issued.arrived() == 1; }));
    }
    // The answer has been held until now, so the text below can only come from a request that was
    // still being waited for.
    issued.open();
    ASSERT_TRUE(shows("Facture F-88 émise au nom de Marie Lambert."));
    EXPECT_NE(kit::byText(&host, "La facture comptoir 1201 est annulée par la note de crédit NC-4."), nullptr);
    EXPECT_NE(kit::byText(&host, "La facture part par e-mail au client."), nullptr);
    const QList<RecordedRequest> sent = backend.requests("POST", "/api/v1/terminal/sales/s/1/invoice-customer");
    ASSERT_EQ(sent.size(), 1);
    // The slash of "s/1" stays inside its segment; bare, it would make two of it.
    EXPECT_EQ(sent[0].target, "/api/v1/terminal/sales/s%2F1/invoice-customer");
    // The search gave the identifier as the number 501, and it goes out as a string.
    EXPECT_EQ(sent[0].body, R"({"client_uuid":"501"})");
    kit::click(kit::byText(&host, "Fermer"));
    kit::await(std::move(showing));
}

// A server error may come after the invoice and its credit note were made:
// told as an unknown outcome, and "Émettre" is not offered again there.
// Opened anew, the sheet issues, and an answer without data shows the
// invoice with what it lacks left out.
TEST_F(TicketInvoiceTest, AServerErrorIsNotOfferedAgainAndAnAnswerWithoutDataShows)
{
    backend.on("GET", "/api/v1/terminal/sales/lookup", 200, kConfirmed);
    backend.on("GET", "/api/v1/terminal/clients/search", 200, QByteArray(R"({"data":[)") + kReadyClient + "]}");
    // Shared by both sheets of this test: the first gets the error, whose body is not JSON, and
    // the second the empty object.
    backend.onSequence("POST", "/api/v1/terminal/sales/s/1/invoice-customer",
                       {FakeResponse::json(500, "<html>"), FakeResponse::json(200, "{}")});
    {
        // This task ends with the block, so the first sheet is finished before another one opens.
        QCoro::Task<void> showing = openTicketInvoiceSheet(&host, api);
        lookUp("T-2026-0001");
        ASSERT_TRUE(shows("Choisir"));
        pick("Marie Lambert");
        ASSERT_TRUE(kit::waitUntil([&] { return issueButton()->isEnabled(); }));
        kit::click(issueButton());
        ASSERT_TRUE(shows(outcomeUnknownMessage()));
        ASSERT_TRUE(kit::requestsEnded());
        EXPECT_FALSE(issueButton()->isEnabled());
        kit::click(issueButton());
        // Leaves time for a request the second press might have sent, so that the count below
        // means something.
        ASSERT_TRUE(kit::requestsEnded());
        EXPECT_EQ(backend.count("POST", "/api/v1/terminal/sales/s/1/invoice-customer"), 1);
        kit::click(kit::byText(&host, "Annuler"));
        kit::await(std::move(showing));
    }
    QCoro::Task<void> showing = openTicketInvoiceSheet(&host, api);
    lookUp("T-2026-0001");
    ASSERT_TRUE(shows("Choisir"));
    pick("Marie Lambert");
    ASSERT_TRUE(kit::waitUntil([&] { return issueButton()->isEnabled(); }));
    kit::click(issueButton());
    ASSERT_TRUE(shows("Facture  émise au nom de du client."));
    // Without "emailed" in the answer, the invoice counts as not sent by e-mail.
    EXPECT_NE(kit::byText(&host, "Aucun envoi automatique : la facture est disponible dans Gestion."), nullptr);
    // This is how the line would read with both numbers blank; it must be left out altogether.
    EXPECT_EQ(kit::byText(&host, "La facture comptoir  est annulée par la note de crédit ."), nullptr);
    // One request from each sheet: the press on the disabled button added none.
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/sales/s/1/invoice-customer"), 2);
    kit::click(kit::byText(&host, "Fermer"));
    kit::await(std::move(showing));
}

// The invoice goes out from the kit's save step: while it runs, Escape on
// the route and a second press do nothing; unanswered, the invoice and its
// credit note may exist and the till cannot look them up, so "Émettre" is
// not offered again.
TEST_F(TicketInvoiceTest, AnUnansweredIssueHoldsTheDialogGoesOutOnceAndIsNotOfferedAgain)
{
    // Watches from before the first request, so that the check at the end covers the whole run.
    const kit_writes::Watch watch;
    backend.on("GET", "/api/v1/terminal/sales/lookup", 200, kConfirmed);
    backend.on("GET", "/api/v1/terminal/clients/search", 200, QByteArray(R"({"data":[)") + kReadyClient + "]}");
    // Holds the answer beyond the sheet's own limit, which makes the issue go unanswered.
    FakeGate late;
    backend.on("POST", "/api/v1/terminal/sales/s/1/invoice-customer", [late](const RecordedRequest&) {
        late.pass();
        return FakeResponse::json(200, R"({"data":{"document_number":"F-88","client_name":"Marie Lambert"}})");
    });
    QCoro::Task<void> showing = openTicketInvoiceSheet(&host, api);
    lookUp("T-2026-0001");
    ASSERT_TRUE(shows("Choisir"));
    pick("Marie Lambert");
    ASSERT_TRUE(kit::waitUntil([&] { return issueButton()->isEnabled(); }));
    FocusRoute* route = FocusRoute::of(issueButton());
    ASSERT_NE(route, nullptr);
    // Turns null if the route is deleted, so the check after Escape never touches a dead object.
    const QPointer<FocusRoute> open(route);
    {
        // Long enough for the request to arrive and for both key and press to fall while it runs,
        // short enough to wait for the limit to pass.
        const ScopedTunable quick(TicketInvoiceDialog::kIssueTimeout, 300ms);
        kit::click(issueButton());
        // From here the issue is under way, which is the state Escape and the second press must
        // meet.
        ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
        QTest::keyClick(route, Qt::Key_Escape);
        kit::click(issueButton());
        ASSERT_TRUE(shows(outcomeUnknownMessage()));
    }
    // Opened only after the unknown outcome is shown: the handler can finish, and its late answer
    // must not turn into a success message.
    late.open();
    // The route outlived the Escape sent during the issue.
    EXPECT_FALSE(open.isNull());
    EXPECT_FALSE(issueButton()->isEnabled());
    kit::click(issueButton());
    ASSERT_TRUE(kit::requestsEnded());
    // Three presses in all, during and after the issue, and one request.
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/sales/s/1/invoice-customer"), 1);
    EXPECT_EQ(kit::byText(&host, "Facture F-88 émise au nom de Marie Lambert."), nullptr);
    EXPECT_TRUE(watch.outside().isEmpty()) << watch.outside().join(QStringLiteral(", ")).toStdString();
    kit::click(kit::byText(&host, "Annuler"));
    kit::await(std::move(showing));
}
