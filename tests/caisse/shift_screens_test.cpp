/*
 * Drives the session dialogs (opening, cash movement, closing, report) against a fake HTTP
 * backend, with no cash machine and without the rest of the app. Each test calls a dialog
 * function, which returns a task, acts on the widgets found under a bare host window, then awaits
 * the task for the dialog's result. What was sent is checked on the requests the backend recorded,
 * and refused input must leave no request there. A task ends only when its dialog does, so each
 * test closes what it opened before it awaits. The last test covers which dialogs a tap beside
 * them closes.
 */
#include "caisse/services/network/caisse_api.h"
#include "caisse/core/ui/caisse_dialog.h"
#include "caisse/features/sales/presentation/orders/order_dialog_kit.h"
#include "caisse/features/shifts/shift_screens.h"
#include "core/http/authenticated_http_client.h"
#include "core/http/plain_http_client.h"
#include "core/ui/focus_dialog.h"
#include "support/fake_backend.h"
#include "support/fake_gate.h"
#include "support/request_kit.h"
#include "support/widget_kit.h"

#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;

namespace {

// The slash in the id is deliberate: it shows whether the id is encoded when it becomes part of a
// path. The amounts agree with each other: 5000 of fund + 1000 in - 0 out = 6000 expected.
const QByteArray kShiftJson = R"({"id":"s/1","store_uuid":"st-1","till_uuid":"t-1","till_name":"Caisse 1","opening_fund_minor":5000,"cash_in_minor":1000,
    "cash_out_minor":0,"expected_cash_minor":6000,"movements":[]})";

// Makes a session with as many movements as asked. Even ones go in and odd ones out, with the
// amount 100 + i: movement 1 is "out", 101, "Motif 1". Without the email the report has to name
// the opener in another way.
Shift sampleShift(int movements = 0, bool withEmail = true)
{
    Json object = Json::parse(kShiftJson.toStdString());
    if (withEmail)
        object["opened_by_email"] = "anne@dupont.be";
    for (int i = 0; i < movements; ++i)
        object["movements"].push_back({{"id", std::to_string(i)}, {"type", i % 2 ? "out" : "in"},
                                       {"amount_minor", 100 + i}, {"reason", "Motif " + std::to_string(i)},
                                       {"source", "drawer"}});
    return Shift::fromJson(object);
}

// Builds the API client directly on two HTTP clients, without the app's providers, so a dialog has
// nothing but the host widget and the API to work with.
class ShiftScreensTest : public ::testing::Test {
protected:
    ShiftScreensTest() : api(http, device, backend.url("/api")) { host.resize(900, 800); host.show(); }
    // The clients are closed only after the requests have ended; closing them first could hide a
    // request that a dialog left running.
    void TearDown() override
    {
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        http.close();
        device.close();
    }

    bool shows(const QString& text) { return kit::waitUntil([&] { return kit::byText(&host, text) != nullptr; }); }
    // Looks once and returns null when the field is not there, so callers wait for it first.
    QLineEdit* field(const QString& key) { return kit::byKey<QLineEdit>(&host, key, true); }
    // Types into a field and then requires it to hold exactly that text. This matters for wrong
    // input such as "50,005": the field has to keep it, so that the refusal comes from the submit
    // and not from a key silently dropped.
    void setField(const QString& key, const QString& text)
    {
        ASSERT_TRUE(kit::waitUntil([&] { return field(key) != nullptr; }));
        // Key by key, as a cashier types: every key must stay in the field.
        field(key)->clear();
        // One character outside ASCII, such as the "è" in "pièce", sends the whole text through
        // setText instead of single keys.
        bool ascii = true;
        for (const QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii)
            QTest::keyClicks(field(key), text);
        else
            field(key)->setText(text); // keys the test kit cannot type
        ASSERT_EQ(field(key)->text(), text);
    }
    // Waits for the button to be enabled, which also waits out a send still in progress. The key
    // is added to the failure message because a failure is reported here and not at the calling
    // line.
    void press(const QString& key)
    {
        QPushButton* button = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] {
            kit::dropDeleted(); // a button drawn again is found as its new self
            button = kit::byKey<QPushButton>(&host, key, true);
            return button && button->isEnabled();
        })) << key.toStdString();
        kit::click(button);
    }
    Json sentBody(const QString& method, const QString& path, int index = 0)
    {
        return Json::parse(backend.requests(method, path).at(index).body.toStdString());
    }

    // The order of these members is part of the setup: the API is built from both clients and the
    // backend's address, so they come before it and are destroyed after it.
    FakeBackend backend;
    PlainHttpClient http;
    AuthenticatedHttpClient device;
    CaisseApi api;
    QWidget host;
};

} // namespace

// Covers the fund from prefill to request. An empty field and a typed zero are different answers:
// the first is refused, the second opens a session with no fund.
TEST_F(ShiftScreensTest, OpeningFundIsPrefilledAndAnEmptyFieldIsRefused)
{
    // A fund of 0 leaves the field empty instead of showing "0,00", so the cashier has to enter a
    // figure; 12345 is shown as "123,45".
    for (auto [fund, shown] : std::initializer_list<std::pair<qint64, const char*>>{{12345, "123,45"}, {5000, "50,00"},
                                                                                      {0, ""}}) {
        QCoro::Task<std::optional<Shift>> opening = openShiftSheet(&host, api, fund);
        ASSERT_TRUE(kit::waitUntil([&] { return field("caisse-shift-fund") != nullptr; }));
        EXPECT_EQ(field("caisse-shift-fund")->text(), QString::fromUtf8(shown));
        // Each dialog is left before the next is opened, so a lookup by key cannot find the field
        // of the one before.
        kit::click(kit::byText(&host, "Plus tard"));
        EXPECT_FALSE(kit::await(std::move(opening)).has_value());
    }

    backend.on("POST", "/api/v1/terminal/shifts", 201, "{\"data\":" + kShiftJson + "}");
    QCoro::Task<std::optional<Shift>> opening = openShiftSheet(&host, api, 0);
    press("caisse-open-shift-submit");
    ASSERT_TRUE(shows("Fond de caisse (€) : nombre attendu."));
    // A half cent is refused, never rounded into the fund.
    setField("caisse-shift-fund", "50,005");
    press("caisse-open-shift-submit");
    ASSERT_TRUE(shows("Fond de caisse (€) : au plus 2 décimales."));
    // The refused text stays in the field as typed, ready to be corrected.
    EXPECT_EQ(field("caisse-shift-fund")->text(), QStringLiteral("50,005"));
    // Counted after both refusals, so it shows that neither the empty field nor the half cent
    // reached the server.
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/shifts"), 0);
    setField("caisse-shift-fund", "0");
    press("caisse-open-shift-submit");
    const std::optional<Shift> opened = kit::await(std::move(opening));
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->id, "s/1");
    EXPECT_EQ(sentBody("POST", "/api/v1/terminal/shifts"), Json::parse(R"({"opening_fund_minor":0})"));
}

// Two parts: each wrong amount or reason is refused with its own message, then a send that times
// out is repeated and must carry the same movement id.
TEST_F(ShiftScreensTest, MovementChecksAndARetrySendsTheSameId)
{
    FakeGate late; // the first send gets no answer before it gives up
    // The counter is shared through a pointer because the handler holds its own copy of what it
    // captures, and it is atomic so that the handler need not run on the test's thread. The gate
    // is captured by copy as well, and both copies act on the same gate.
    const auto sends = std::make_shared<std::atomic<int>>(0);
    backend.on("POST", "/api/v1/terminal/shifts/s/1/movements", [late, sends](const RecordedRequest&) {
        // Only the first request finds the counter at 0 and is held at the gate; the repeat is
        // answered at once.
        if ((*sends)++ == 0)
            late.pass();
        return FakeResponse::json(201, R"({"data":{}})");
    });
    QCoro::Task<bool> moving = movementSheet(&host, api, sampleShift());
    ASSERT_TRUE(shows("Mouvement d’espèces"));
    // The sample session has no machine content and no machine is set up here, so the dialog must
    // not offer one.
    EXPECT_EQ(kit::byText(&host, "Monnayeur"), nullptr);
    // "0" is a number but moves nothing, "0,005" has one decimal too many, and "1e3" must not be
    // read as 1000. The dialog stays open between cases, so each message has to replace the one
    // before.
    for (const auto& [amount, refusal] : {std::pair{"0", "Montant invalide."}, std::pair{"0,005", "Montant (€) : au plus 2 décimales."},
                                          std::pair{"", "Montant (€) : nombre attendu."}, std::pair{"1e3", "Montant (€) : nombre attendu."}}) {
        setField("caisse-movement-amount", QString::fromUtf8(amount));
        press("caisse-movement-submit");
        ASSERT_TRUE(shows(QString::fromUtf8(refusal))) << amount;
    }
    setField("caisse-movement-amount", "12,50");
    // A reason made of spaces counts as none, because it is trimmed before the check.
    setField("caisse-movement-reason", "   ");
    press("caisse-movement-submit");
    ASSERT_TRUE(shows("Motif requis."));
    setField("caisse-movement-reason", "  achat de monnaie ");
    kit::click(kit::byText(&host, "Retrait"));
    {
        // Only that send runs under the short limit.
        ScopedTunable shortLimit(CaisseApi::kDefaultTimeout, 300ms);
        press("caisse-movement-submit");
        // The block lasts until the backend has the request, so the short limit is surely the one
        // in force when it is sent.
        ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
    }
    // The first send has given up once the button is enabled again. The count must still be 1 at
    // that point: the dialog does not repeat the request by itself, and the retry is the
    // cashier's.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "Montant invalide.") == nullptr &&
                                            kit::byText(&host, "Motif requis.") == nullptr &&
                                            kit::byKey<QPushButton>(&host, "caisse-movement-submit", true) &&
                                            kit::byKey<QPushButton>(&host, "caisse-movement-submit", true)->isEnabled() &&
                                            backend.count("POST", "/api/v1/terminal/shifts/s/1/movements") == 1; }));
    // Lets the held answer go; it comes too late for the first send, which has already timed out.
    late.open();
    press("caisse-movement-submit");
    EXPECT_TRUE(kit::await(std::move(moving)));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/api/v1/terminal/shifts/s/1/movements") == 2; }));
    const Json first = sentBody("POST", "/api/v1/terminal/shifts/s/1/movements", 0);
    const Json second = sentBody("POST", "/api/v1/terminal/shifts/s/1/movements", 1);
    // The whole bodies are equal, id included, so the dialog makes the id once and keeps it for
    // its retries. A new id would make the same cash look like two movements.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first["type"], "out");
    // The amount stays positive for a withdrawal, "12,50" becoming 1250; the direction is carried
    // by the type alone.
    EXPECT_EQ(first["amount_minor"], 1250);
    EXPECT_EQ(first["reason"], "achat de monnaie");
    EXPECT_EQ(first["id"].get<std::string>().size(), 36u);
    // The raw target has the id's slash as %2F, which keeps the id a single path segment. The
    // lookups above use the decoded path, so they could not show the difference.
    EXPECT_EQ(backend.requests("POST", "/api/v1/terminal/shifts/s/1/movements").at(0).target,
              "/api/v1/terminal/shifts/s%2F1/movements");
}

// Checks the variance shown while the cash is being counted, and when a note is needed: only if
// the session asks for one and the count differs from the 6000 expected.
TEST_F(ShiftScreensTest, ClosingVarianceAndTheNote)
{
    backend.on("POST", "/api/v1/terminal/shifts/s/1/close", 200,
               R"({"data":{"id":"s/1","store_uuid":"st-1","till_uuid":"t-1","opening_fund_minor":5000,"closed_at":"2026-03-14T18:00:00Z"}})");
    // One closing: what is typed, the variance line it must show, and either the body sent or,
    // when nothing may be sent, an empty body that is not read.
    struct Case {
        bool noteRequired;
        const char* counted;
        const char* note;
        const char* shown;
        bool sends;
        const char* body;
    };
    // The variance is counted less expected: 6001 - 6000 gives 0,01 € and 5900 - 6000 gives -1,00
    // €. A note of spaces is left out of the body, and a real one is trimmed. With no variance the
    // note may stay empty even where one is required.
    for (const Case& c : {Case{true, "60", "", "Écart prévu : aucun", true, R"({"counted_minor":6000})"},
                          Case{true, "60,01", "", "Écart prévu : 0,01\u00A0€", false, ""},
                          Case{false, "60,01", "   ", "Écart prévu : 0,01\u00A0€", true, R"({"counted_minor":6001})"},
                          Case{true, "59", " pièce perdue ", "Écart prévu : -1,00\u00A0€", true,
                               R"({"counted_minor":5900,"close_note":"pièce perdue"})"}}) {
        // The requests are cleared for each case, so that index 0 and a count of 0 speak of this
        // case and not of an earlier one.
        backend.clearRequests();
        QCoro::Task<std::optional<Shift>> closing = closeShiftSheet(&host, api, sampleShift(), c.noteRequired);
        ASSERT_TRUE(shows("Espèces théoriques"));
        EXPECT_NE(kit::byText(&host, "60,00\u00A0€"), nullptr);
        setField("caisse-close-counted", QString::fromUtf8(c.counted));
        setField("caisse-close-note", QString::fromUtf8(c.note));
        ASSERT_TRUE(shows(QString::fromUtf8(c.shown)));
        press("caisse-close-shift-submit");
        if (!c.sends) {
            ASSERT_TRUE(shows("Explique l’écart de caisse dans la note de clôture."));
            // A close would have left on the press: once no request is left, it would have been received.
            ASSERT_TRUE(kit::requestsEnded());
            EXPECT_EQ(backend.count("POST", "/api/v1/terminal/shifts/s/1/close"), 0);
            kit::click(kit::byText(&host, "Annuler"));
            EXPECT_FALSE(kit::await(std::move(closing)).has_value());
            continue;
        }
        const std::optional<Shift> closed = kit::await(std::move(closing));
        ASSERT_TRUE(closed.has_value()) << c.counted;
        // The server's answer carries closed_at, and the session returned is read from it; the
        // session passed in was still open.
        EXPECT_FALSE(closed->isOpen());
        EXPECT_EQ(sentBody("POST", "/api/v1/terminal/shifts/s/1/close"), Json::parse(c.body));
    }
    // Cash counted with a half cent is refused naming the field, nothing sent.
    backend.clearRequests();
    QCoro::Task<std::optional<Shift>> closing = closeShiftSheet(&host, api, sampleShift(), false);
    ASSERT_TRUE(shows("Espèces théoriques"));
    setField("caisse-close-counted", "60,005");
    // An amount that cannot be read exactly gets no variance line at all, since a rounded one
    // would mislead.
    EXPECT_EQ(kit::byKey(&host, "caisse-close-variance", true), nullptr);
    press("caisse-close-shift-submit");
    ASSERT_TRUE(shows("Espèces comptées (€) : au plus 2 décimales."));
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/shifts/s/1/close"), 0);
    kit::click(kit::byText(&host, "Annuler"));
    EXPECT_FALSE(kit::await(std::move(closing)).has_value());
}

// Walks through the report sheet and the dialogs opened from it. They stand on top of the report,
// which must still be there when they are left.
TEST_F(ShiftScreensTest, ReportSheetListsFiveMovementsTheCardAndPrintingWithoutAPrinter)
{
    backend.on("GET", "/api/v1/terminal/shifts/s/1/report", 200,
               R"({"data":{"kind":"X","report":{"sales":{"count":2,"total_minor":4550},"unconfirmed":{"sales":2,"returns":1}}}})");
    // Seven movements are two more than the sheet lists, so "Motif 0" to "Motif 4" appear and the
    // rest become "+ 2 autre(s)". The session has no email, hence "vendeur" as the opener.
    QCoro::Task<void> showing = reportSheet(&host, api, sampleShift(7, false));
    ASSERT_TRUE(shows("Rapport X · Caisse 1"));
    EXPECT_NE(kit::byText(&host, "Ouverte par vendeur · consultation sans clôture."), nullptr);
    EXPECT_NE(kit::byText(&host, "Motif 4"), nullptr);
    EXPECT_EQ(kit::byText(&host, "Motif 5"), nullptr);
    EXPECT_NE(kit::byText(&host, "+ 2 autre(s) mouvement(s)"), nullptr);
    // This is movement 1, 100 + 1 = 101, shown as negative because it went out.
    EXPECT_NE(kit::byText(&host, "-1,01\u00A0€"), nullptr);
    // The notice adds both kinds together: 2 sales + 1 return = 3.
    ASSERT_TRUE(shows("3 vente(s) ou retour(s) à confirmer : non comptés ici. Confirme-les avant de clôturer."));
    press("caisse-report-print");
    ASSERT_TRUE(shows("Impression impossible : vérifie l’imprimante dans les réglages."));
    kit::click(kit::byText(&host, "Clôturer la session (Z)"));
    // The refresh fails: the closing opens with the sheet's figures.
    QWidget* closing = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (closing = kit::byKey<QWidget>(&host, "caisse-close-shift", true)); }));
    // Searched inside the closing dialog only, because the report beneath belongs to the same
    // session and could show the same amount.
    EXPECT_NE(kit::byText(closing, "60,00\u00A0€"), nullptr);
    kit::click(kit::byText(closing, "Annuler"));
    // Waits until the closing is gone, so that the next "Annuler" can only be the movement
    // dialog's.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QWidget>(&host, "caisse-close-shift", true) == nullptr; }));
    kit::click(kit::byText(&host, "Mouvement d’espèces"));
    ASSERT_TRUE(shows("Motif"));
    kit::click(kit::byText(&host, "Annuler"));
    kit::deliverPosted(); // what the closing queued has run
    EXPECT_NE(kit::byText(&host, "Rapport X · Caisse 1"), nullptr);
    // The report's task ends when its route closes, so the sheet is closed here before the await.
    FocusRoute::of(kit::byKey<QWidget>(&host, "caisse-report-sheet"))->close();
    kit::await(std::move(showing));
}

// A failed load keeps the sheet open with a button to load again. The sheet shows its own wording
// and not the server's "Panne."; the second answer has no figures, and the sheet must cope with
// that too.
TEST_F(ShiftScreensTest, AFailedReportOffersARetry)
{
    backend.onSequence("GET", "/api/v1/terminal/shifts/s/1/report",
                       {FakeResponse::json(500, R"({"message":"Panne."})"),
                        FakeResponse::json(200, R"({"data":{"kind":"X"}})")});
    QCoro::Task<void> showing = reportSheet(&host, api, sampleShift());
    ASSERT_TRUE(shows("Rapport indisponible (réseau)."));
    kit::click(kit::byText(&host, "Réessayer"));
    ASSERT_TRUE(shows("Imprimer le rapport X"));
    FocusRoute::of(kit::byKey<QWidget>(&host, "caisse-report-sheet"))->close();
    kit::await(std::move(showing));
}

// A tap on the barrier leaves only a till dialog that asks for it by name
// (a report shown, a question whose dismissal is its safe answer); one with
// typed input, or any dialog by default, stays with what was typed.
TEST_F(ShiftScreensTest, ATapOutsideLeavesOnlyTheTillDialogsThatAskForIt)
{
    backend.on("GET", "/api/v1/terminal/shifts/s/1/report", 200, R"({"data":{"kind":"X"}})");
    // Clicks near the corner of the route, away from the dialog in its middle, and lets the posted
    // events run so that a closing has taken effect. It returns a QPointer because the tap may
    // delete the route; the pointer then reads null instead of dangling.
    const auto tapOutside = [&](const QString& title) {
        QWidget* shown = nullptr;
        // EXPECT and not ASSERT, because ASSERT needs a function that returns nothing; the null
        // check below then ends the helper early.
        EXPECT_TRUE(kit::waitUntil([&] { return (shown = kit::byText(&host, title)) != nullptr; })) << title.toStdString();
        FocusRoute* route = shown ? FocusRoute::of(shown) : nullptr;
        if (!route)
            return QPointer<FocusRoute>();
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
        kit::deliverPosted();
        return QPointer<FocusRoute>(route);
    };
    {
        QCoro::Task<bool> moving = movementSheet(&host, api, sampleShift());
        // An amount that would be refused on submit is enough here: what matters is that the text
        // survives the tap, valid or not.
        setField("caisse-movement-amount", "12,505");
        QPointer<FocusRoute> route = tapOutside("Mouvement d’espèces");
        ASSERT_TRUE(route && !route->isClosed()) << "a movement being typed";
        EXPECT_EQ(field("caisse-movement-amount")->text(), "12,505");
        route->close();
        EXPECT_FALSE(kit::await(std::move(moving)));
    }
    {
        // The smallest dialog possible, shown without any option, so the tap meets the default
        // behaviour. Its text serves only to find it again.
        const auto builder = [](FocusRoute*) -> QWidget* { return new QLineEdit(QStringLiteral("Note de caisse")); };
        QCoro::Task<std::optional<int>> asking = showCaisseDialog<int>(builder, &host);
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "Note de caisse") != nullptr; }));
        QPointer<FocusRoute> route(FocusRoute::of(kit::byText(&host, "Note de caisse")));
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
        kit::deliverPosted();
        ASSERT_TRUE(route && !route->isClosed()) << "any till dialog by default";
        route->close();
        // Closing the route without a value gives an empty optional, which the caller can tell
        // from any number.
        EXPECT_EQ(kit::await(std::move(asking)), std::nullopt);
    }
    {
        QCoro::Task<bool> asking = orderDialogAsk(&host, QStringLiteral("Remplacer la vente en cours ?"), QStringLiteral("Le panier sera remplacé."),
                                                  QStringLiteral("Garder"), QStringLiteral("Remplacer"));
        // The returned route is not needed: the task below completes only if the tap closed the
        // question, and its false is the same answer as keeping the current sale.
        tapOutside("Remplacer la vente en cours ?");
        EXPECT_FALSE(kit::await(std::move(asking))) << "a question: the tap is its safe answer";
    }
    {
        QCoro::Task<void> showing = reportSheet(&host, api, sampleShift());
        QPointer<FocusRoute> route = tapOutside("Rapport X · Caisse 1");
        // Nothing else closes the report, so the await itself shows that the tap did.
        kit::await(std::move(showing));
        EXPECT_TRUE(!route || route->isClosed()) << "a report shown";
    }
}
