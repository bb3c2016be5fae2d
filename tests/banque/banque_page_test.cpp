/*
 * Runs the bank page and its service against a fake HTTP backend and compares the requests that
 * arrive, the texts on screen and the state of the buttons with expected values. The tests that
 * need the network share a fixture that points the application's configuration at the backend.
 * They register answers by method and path before building a page, wait until it has finished
 * loading, then press buttons found by key. Registering a path again changes the answer to the
 * next request, which is how a test moves from success to refusal. Where the order of answers
 * matters, handlers block on shared counters or on held answers that the test releases one by one.
 */
#include "banque/banque_page.h"
#include "core/widgets/busy_action.h"
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/exceptions.h"
#include "support/test_write.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Ties the configuration to the life of the fake backend: its address is only known once the
// backend member exists, so the text is loaded in SetUp, and unloaded afterwards so that the next
// test cannot call an address that is gone. The base URL ends in /g/, which is why the paths
// registered on the backend start with /g/.
class BanqueTest : public ::testing::Test {
protected:
    void SetUp() override { AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl())); }
    void TearDown() override { AppConfig::unload(); }

    // The page with the three lists answered.
    void answer(QByteArray toProcess, QByteArray statements = R"({"data":[]})", QByteArray movements = R"({"data":[]})")
    {
        // Registers all three lists even when a test cares about one, because a single refused
        // list is enough to put the page in its failure view. The statements and movements default
        // to empty lists.
        backend.on("GET", "/g/banque/a-traiter", 200, std::move(toProcess));
        backend.on("GET", "/g/banque/extraits", 200, std::move(statements));
        backend.on("GET", "/g/banque/mouvements", 200, std::move(movements));
    }
    static bool loaded(const BanquePage& page) { return !page.isLoading(); }
    static QString snack(QWidget* any)
    {
        // Searches from the top-level window rather than from the widget passed in. Without a bar
        // the result is an empty string, so a wait can compare the text repeatedly before the
        // message exists.
        auto* bar = kit::byKey<TiskrelSnackBar>(any->window(), QStringLiteral("tiskrel-snack-bar"), true);
        return bar ? bar->text() : QString();
    }
    static void clickKey(QWidget* root, const QString& key)
    {
        kit::settle();
        QWidget* target = nullptr;
        // The key is looked up again at each poll, since a reload may replace the button, and the
        // pointer kept is the one found in the last, successful poll. A button disabled by a
        // running action is waited for, not clicked. A failed assertion leaves only this helper:
        // the click is skipped and the calling test goes on.
        ASSERT_TRUE(kit::waitUntil([&] { return (target = kit::byKey(root->window(), key, true)) && target->isEnabled(); }))
            << key.toStdString() << kit::visibleTexts(root->window()).join(QStringLiteral(" | ")).toStdString();
        kit::click(target);
    }

    // Declared first, so it is built before the session and destroyed after it.
    FakeBackend backend;
    TestSession session;
    // Keeps a message up for 20 seconds, so that a slow machine still finds it when a test polls
    // for its text.
    ScopedTunable snackStays{kSnackBarDuration, 20s};
};

const QByteArray kCredit = R"({"data":[{"id":11,"counterparty_name":"Café du Marché","amount":12.345,"value_date":"2026-03-02",
    "communication":"+++123/4567/89012+++","proposal":{"invoice_id":501,"invoice_number":"F-2026-0012","amount":12.345,"confidence":"likely"}}]})";

TEST(BanqueEuro, WritesEurosWithGroupsAndTwoDecimals)
{
    // Thousands are grouped with U+202F and the euro sign follows U+00A0, so ordinary spaces would
    // fail the comparison. Halves move away from zero: 0.125 gives 0,13. Rounding follows the
    // decimal number as written: 1.005 is stored as a double slightly below that value, yet must
    // give 1,01. A negative amount that rounds to nothing loses its sign, as -0.001 does, and
    // 999.999 carries into a new group, 1 000,00.
    const std::pair<double, const char*> cases[] = {
        {1234.5, "1\u202f234,50\u00a0€"}, {-0.5, "-0,50\u00a0€"}, {0.0, "0,00\u00a0€"}, {-0.0, "0,00\u00a0€"}, {1000000, "1\u202f000\u202f000,00\u00a0€"},
        {-0.001, "0,00\u00a0€"}, {999.999, "1\u202f000,00\u00a0€"}, {0.125, "0,13\u00a0€"}, {2.675, "2,68\u00a0€"}, {1.005, "1,01\u00a0€"}, {12.3, "12,30\u00a0€"},
        {-4.515, "-4,52\u00a0€"},
    };
    // The amount is printed with a failure, because the loop runs every case through the same
    // expectation.
    for (const auto& [amount, text] : cases)
        EXPECT_EQ(BanquePage::_euro(amount), QString::fromUtf8(text)) << amount;
}

TEST_F(BanqueTest, ServiceSendsItsRequestsAndReadsRefusals)
{
    // Three shapes of answer for three readers. The list to process comes back whole, with its odd
    // "debits" text untouched; the statements keep only the object among an object, a number and a
    // null; a bare array instead of an object with "data" gives no movements at all.
    answer(R"({"data":[{"id":1}],"debits":"x"})", R"({"data":[{"id":2},3,null]})", R"([1,2])");
    backend.on("POST", "/g/banque/mouvements/7/lettrer", 200, "{}");
    // An empty body with status 200 counts as success. The debit match below is awaited outside
    // any try block, so an exception there would fail the test, whereas the HTML body registered
    // next, also with status 200, must be refused.
    backend.on("POST", "/g/banque/mouvements/7/rattacher", 200, "");
    backend.on("POST", "/g/banque/mouvements/7/ignorer", 200, "<html>proxy</html>");
    backend.on("POST", "/g/banque/mouvements/8/ignorer", 422, R"({"message":"M","errors":{"f":["E","F"],"g":["G"]}})");
    backend.on("POST", "/g/banque/mouvements/9/ignorer", 403, R"({"message":"Interdit"})");
    backend.on("POST", "/g/banque/mouvements/10/ignorer", 500, "");
    backend.on("POST", "/g/banque/mouvements/11/ignorer", 500, R"({"message":null})");
    backend.on("POST", "/g/banque/mouvements/12/ignorer", 422, R"({"message":null,"errors":{"f":[null],"g":["G"]}})");
    backend.on("POST", "/g/banque/mouvements/13/ignorer", 502, "<html><body>Bad gateway</body></html>");
    const BanqueService service;
    EXPECT_EQ(json::dump(kit::await(service.toProcess())), R"({"data":[{"id":1}],"debits":"x"})");
    EXPECT_EQ(kit::await(service.statements()).size(), 1);
    EXPECT_TRUE(kit::await(service.transactions()).isEmpty());
    kit::await(service.match(testWrite(), 7, 1235, QStringLiteral("501")));
    kit::await(service.matchDebit(testWrite(), 7, Json(44)));

    // Turns the outcome of a refusal into the text a user would read. A call that unexpectedly
    // succeeds gives "ok", so it shows up as a plain mismatch in the comparison.
    const auto failure = [&](qint64 id) {
        try {
            kit::await(service.ignore(testWrite(), id));
        } catch (const std::exception& error) {
            return errorText(error);
        }
        return QStringLiteral("ok");
    };
    // A success that is not JSON recorded nothing the page can trust.
    EXPECT_EQ(failure(7), QStringLiteral("Réponse inattendue du serveur."));
    // The message is followed by one field error only: the first text of the first field. "F",
    // second in the same field, and "G", from the next field, are left out.
    EXPECT_EQ(failure(8), QStringLiteral("M E"));
    EXPECT_EQ(failure(9), QStringLiteral("Interdit"));
    // With no body to quote, the sentence is built from the status alone. Statuses 500 and 502
    // share the wording that suggests trying later, while 422 has another one.
    EXPECT_EQ(failure(10), QStringLiteral("Le serveur a rencontré une erreur (500). Réessayez plus tard."));
    // A null message or field error is no text: never "null", never the JSON.
    EXPECT_EQ(failure(11), QStringLiteral("Le serveur a rencontré une erreur (500). Réessayez plus tard."));
    // The first field decides. Its null gives no text, and the "G" of the following field is not
    // taken in its place, so the general sentence for the status is used.
    EXPECT_EQ(failure(12), QStringLiteral("Réponse inattendue du serveur (erreur 422)."));
    EXPECT_EQ(failure(13), QStringLiteral("Le serveur a rencontré une erreur (502). Réessayez plus tard."));

    // Checks the headers of the reads recorded so far. They carry no content type, unlike the
    // write without a body checked further down, which still declares one.
    for (const RecordedRequest& get : backend.requests()) {
        if (get.method != QStringLiteral("GET"))
            continue;
        EXPECT_EQ(get.header("accept"), QStringLiteral("application/json")) << get.path.toStdString();
        EXPECT_FALSE(get.hasHeader("content-type")) << get.path.toStdString();
    }
    // Taking the first request with value(0) gives a default one when nothing was posted, so a
    // missing request fails a comparison instead of reading outside the list.
    const auto posted = [&](const char* path) { return backend.requests("POST", QString::fromLatin1(path)).value(0); };
    // Compared as text, so the order of the keys and the JSON types count: the invoice id stays a
    // quoted string and the amount is a whole number of cents. In the next body the batch line id
    // passed as a number stays unquoted.
    EXPECT_EQ(posted("/g/banque/mouvements/7/lettrer").body, R"({"invoice_id":"501","amount_minor":1235,"reason":"manual"})");
    EXPECT_EQ(posted("/g/banque/mouvements/7/rattacher").body, R"({"batch_line_id":44})");
    const RecordedRequest ignored = posted("/g/banque/mouvements/7/ignorer");
    EXPECT_TRUE(ignored.body.isEmpty());
    EXPECT_EQ(ignored.header("accept"), QStringLiteral("application/json"));
    EXPECT_EQ(ignored.header("content-type"), QStringLiteral("application/json; charset=utf-8"));
}

TEST_F(BanqueTest, TheThreeListsAreAskedAtOnceAndTheTabIsClamped)
{
    // Each answer waits until the three requests have arrived.
    auto arrived = std::make_shared<std::atomic<int>>(0);
    // The counters are shared with the handlers, which the backend keeps after this test's own
    // variables are gone. They are atomic because requests have to be served side by side for the
    // third one to arrive while two are waiting.
    auto together = std::make_shared<std::atomic<bool>>(true);
    for (const char* path : {"/g/banque/a-traiter", "/g/banque/extraits", "/g/banque/mouvements"}) {
        backend.on("GET", QString::fromLatin1(path), [arrived, together](const RecordedRequest&) {
            ++*arrived;
            // Bounded as the kit's waits are: sent one after the other, they would never be three.
            for (int i = 0; i < 1000 && *arrived < 3; ++i)
                std::this_thread::sleep_for(10ms);
            // Requests sent one after the other would leave the first handler waiting its full
            // 1000 × 10 ms with a count of 1. It then records the failure but still answers, so
            // the page finishes loading and the test ends with a clear mismatch instead of
            // hanging.
            if (*arrived < 3)
                *together = false;
            return FakeResponse::json(200, R"({"data":[]})");
        });
    }
    BanquePage page(5);
    page.show();
    // An index past the end becomes the last tab, 2, and a negative one becomes 0. Both are
    // already true before the lists have arrived.
    EXPECT_EQ(page.tab(), 2);
    ASSERT_TRUE(kit::waitUntil([&] { return loaded(page); }));
    EXPECT_TRUE(*together);
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("Aucun mouvement.")));

    // The arrival counter is already at 3 and is not reset, so this second page gets its answers
    // without waiting.
    BanquePage first(-1);
    EXPECT_EQ(first.tab(), 0);
    // A tab change sends nothing.
    first.show();
    ASSERT_TRUE(kit::waitUntil([&] { return loaded(first); }));
    // Counted once loading is over; a request still on its way would otherwise be blamed on the
    // tab change.
    const int sent = int(backend.requests().size());
    kit::click(kit::byKey(&first, QStringLiteral("banque-tab-1")));
    EXPECT_EQ(first.tab(), 1);
    EXPECT_TRUE(kit::byText(&first, QStringLiteral("Aucun extrait importé. L’import se fait dans Gestion.")));
    EXPECT_EQ(int(backend.requests().size()), sent);
}

TEST_F(BanqueTest, ToProcessVariants)
{
    // One answer for the list to process and what the page makes of it: the label of the first
    // tab, texts that must be found and texts that must be absent.
    struct Case {
        const char* answer;
        const char* segment;
        QStringList shown;
        QStringList hidden;
    };
    // An empty answer gives a count of 0 and neither section title. In the last case the count of
    // 3 is one credit plus two debits: the entry whose id is "x" and the one whose amount is the
    // text "1" are not counted. A proposal without a name or number reads simply "paiement", a
    // debit without a proposal says that no payment matches, and a missing or blank counterparty
    // gets a substitute label.
    const Case cases[] = {
        {kCredit.constData(), "À traiter (1)",
         {"Encaissements", "Café du Marché · 02/03/2026", "12,35\u00a0€", "Proposition : F-2026-0012 · 12,35\u00a0€ · à confirmer"},
         {"Décaissements"}},
        {R"({})", "À traiter (0)", {"Rien à traiter : tous les mouvements sont lettrés."}, {"Encaissements", "Décaissements"}},
        {R"({"data":[{"id":3,"amount":-40,"proposal":{"batch_line_id":5}},{"id":"x","amount":1},{"id":4,"amount":"1"}],
             "debits":[{"id":5,"amount":-40,"proposal":{"batch_line_id":5}},{"id":6,"amount":-2,"counterparty_name":""}]})",
         "À traiter (3)",
         {"Décaissements", "Proposition : paiement", "Aucun paiement correspondant dans les lots.", "Sans contrepartie", "-40,00\u00a0€"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        answer(c.answer);
        // A new page for each case, so that it loads the answer just registered and holds nothing
        // from the previous one.
        BanquePage page(0);
        page.show();
        ASSERT_TRUE(kit::waitUntil([&] { return loaded(page); }));
        EXPECT_EQ(kit::byKey<QPushButton>(&page, QStringLiteral("banque-tab-0"))->text(), QString::fromUtf8(c.segment));
        for (const QString& text : c.shown)
            EXPECT_TRUE(kit::byText(&page, text)) << text.toStdString() << " in " << kit::visibleTexts(&page).join(" | ").toStdString();
        for (const QString& text : c.hidden)
            EXPECT_FALSE(kit::byText(&page, text)) << text.toStdString();
    }
}

TEST_F(BanqueTest, StatementsAndMovements)
{
    // The second statement lacks most fields. Its IBAN stands in for the label, a dash for the
    // number, and the missing date and source leave their separators in place, hence the expected
    // line that starts and ends with a dot.
    answer(R"({})",
           R"({"data":[{"account_label":"Compte courant","date":"2026-03-01","number":"12","opening_balance":100,"closing_balance":1250.5,
               "source":"coda","continuity_gap":true},{"account_iban":"BE12","opening_balance":0,"closing_balance":0,"continuity_gap":"true"}]})",
           R"({"data":[{"id":1,"amount":5,"communication":"Loyer","status":"matched"},{"id":2,"amount":-5,"status":"ignored"},
               {"id":3,"amount":1,"status":"unmatched"},{"id":4,"amount":1,"status":"other"}]})");
    BanquePage page(1);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return loaded(page); }));
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("Compte courant")));
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("01/03/2026 · N° 12 · 100,00\u00a0€ → 1\u202f250,50\u00a0€ · CODA")));
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("BE12")));
    EXPECT_TRUE(kit::byText(&page, QStringLiteral(" · N° — · 0,00\u00a0€ → 0,00\u00a0€ · ")));
    // Both statements have a continuity_gap, but only the first one's is a JSON boolean. The text
    // "true" must not raise the marker.
    EXPECT_EQ(page.findChildren<QWidget*>(QStringLiteral("banque-continuity-gap")).size(), 1);
    kit::click(kit::byKey(&page, QStringLiteral("banque-tab-2")));
    QStringList subtitles;
    for (QLabel* label : page.findChildren<QLabel*>(QStringLiteral("banque-movement-subtitle")))
        subtitles.append(label->text());
    // The whole list is compared, so order counts too. The communication comes before the status
    // when there is one, and a status the page does not know is shown as received.
    EXPECT_EQ(subtitles, QStringList({"Loyer · Lettré", "Ignoré", "À traiter", "other"}));
}

TEST_F(BanqueTest, LettrerSendsTheProposalInCentsAfterTheConfirmation)
{
    struct Case {
        const char* amount;
        const char* cents;
    };
    // Amounts that go wrong when multiplied by 100 and cut or rounded naively: 0.29 × 100 falls
    // just under 29 and 1.005 × 100 just under 100.5, yet 29 and 101 cents must be sent.
    for (const Case& c : {Case{"12.345", "1235"}, Case{"0.29", "29"}, Case{"1.005", "101"}, Case{"4.515", "452"}}) {
        SCOPED_TRACE(c.amount);
        // The backend serves all four rounds, so the record is emptied for the counts and the
        // first request below to belong to this round.
        backend.clearRequests();
        // The amount is spliced in unquoted, so the page reads it as a JSON number with exactly
        // these decimals. The confidence "certain" must leave out the "à confirmer" suffix.
        answer(QByteArray(R"({"data":[{"id":11,"amount":1,"proposal":{"invoice_id":"u-9","invoice_number":"F-1","amount":)") + c.amount
               + R"(,"confidence":"certain"}}]})");
        backend.on("POST", "/g/banque/mouvements/11/lettrer", 200, "{}");
        BanquePage page(0);
        page.show();
        ASSERT_TRUE(kit::waitUntil([&] { return loaded(page); }));
        EXPECT_FALSE(kit::byText(&page, QStringLiteral(" · à confirmer"), false));
        clickKey(&page, QStringLiteral("banque-lettrer-11"));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.window(), QStringLiteral("banque-confirm"), true); }));
        // Checked while the confirmation is open: the first press alone must not have posted
        // anything.
        EXPECT_EQ(backend.count("POST", "/g/banque/mouvements/11/lettrer"), 0);
        clickKey(&page, QStringLiteral("banque-confirm"));
        ASSERT_TRUE(kit::waitUntil([&] { return snack(&page) == QStringLiteral("Mouvement traité."); }));
        EXPECT_EQ(backend.requests("POST", "/g/banque/mouvements/11/lettrer").value(0).body,
                  QByteArray(R"({"invoice_id":"u-9","amount_minor":)") + c.cents + R"(,"reason":"manual"})");
        // One read for the first load and one for the reload after the accepted write. The reload
        // has already been sent when the message appears, so no further wait is needed.
        EXPECT_EQ(backend.count("GET", "/g/banque/a-traiter"), 2);
    }
}

TEST_F(BanqueTest, ARefusalSnacksItsWholeTextAndAFailedReloadShowsTheFailureView)
{
    answer(kCredit);
    backend.on("POST", "/g/banque/mouvements/11/ignorer", 422, R"({"message":"M","errors":{"f":["E"]}})");
    BanquePage page(0);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return loaded(page); }));
    // Ignoring a movement goes straight to the server, without the confirmation step that matching
    // has.
    clickKey(&page, QStringLiteral("banque-ignorer-11"));
    ASSERT_TRUE(kit::waitUntil([&] { return snack(&page) == QStringLiteral("M E"); }));
    // The message may show while the action is still marked as running, so the end of the press is
    // awaited before the button is expected to be enabled again.
    ASSERT_TRUE(kit::waitUntil([&] { return !isPressRunning(&page, BanquePage::movementAction(11)); }));
    // Still the single read of the first load: a refused write changes nothing on the server and
    // must not trigger a reload.
    EXPECT_EQ(backend.count("GET", "/g/banque/a-traiter"), 1);
    EXPECT_TRUE(kit::byKey<QPushButton>(&page, QStringLiteral("banque-ignorer-11"))->isEnabled());

    // Accepted, then the reload is refused.
    backend.on("POST", "/g/banque/mouvements/11/ignorer", 200, "{}");
    // Only the statements are refused, while the other two lists still answer. That is enough to
    // replace the page's content with the failure view.
    backend.on("GET", "/g/banque/extraits", 403, R"({"message":"Extraits refusés"})");
    clickKey(&page, QStringLiteral("banque-ignorer-11"));
    ASSERT_TRUE(kit::waitUntil([&] { return snack(&page) == QStringLiteral("Mouvement traité."); }));
    // Read without another wait, so the failure view must already be up when the success message
    // appears. The write is reported as done even though the reload after it failed.
    EXPECT_EQ(kit::byKey<QLabel>(&page, QStringLiteral("banque-failure"))->text(),
              QStringLiteral("Banque indisponible : Extraits refusés"));
    EXPECT_TRUE(kit::byKey(&page, QStringLiteral("banque-retry"), true));
}

TEST_F(BanqueTest, OnlyTheLatestReloadSetsTheLists)
{
    answer(R"({"data":[{"id":1,"amount":1},{"id":2,"amount":2}]})");
    BanquePage page(0);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return loaded(page); }));
    // The first action's reload answers last, with an older picture: it is held until the second one is shown.
    HeldAnswers firstReload;
    const FakeBackend::Handler heldFirst = firstReload.hold(FakeResponse::json(200, R"({"data":[{"id":2,"amount":2,"counterparty_name":"Ancien"}]})"));
    // Starts at zero after the first load, so 1 means the first reload and not the page's initial
    // request.
    auto reloads = std::make_shared<std::atomic<int>>(0);
    backend.on("GET", "/g/banque/a-traiter", [reloads, heldFirst](const RecordedRequest& request) {
        if (++*reloads == 1)
            return heldFirst(request);
        return FakeResponse::json(200, R"({"data":[{"id":9,"amount":9,"counterparty_name":"Récent"}]})");
    });
    // Both actions are held too, so that each is pressed before a reload runs and the first one's reload starts first.
    HeldAnswers firstAction;
    HeldAnswers secondAction;
    backend.on("POST", "/g/banque/mouvements/1/ignorer", firstAction.hold(FakeResponse::json(200, "{}")));
    backend.on("POST", "/g/banque/mouvements/2/ignorer", secondAction.hold(FakeResponse::json(200, "{}")));
    clickKey(&page, QStringLiteral("banque-ignorer-1"));
    clickKey(&page, QStringLiteral("banque-ignorer-2"));
    // Both writes must have reached the backend before either is released. Otherwise the first
    // reload could run before the second button was pressed.
    ASSERT_TRUE(kit::waitUntil([&] { return firstAction.waiting() == 1 && secondAction.waiting() == 1; }));
    firstAction.release();
    ASSERT_TRUE(kit::waitUntil([&] { return firstReload.waiting() == 1; }));
    // Released only once the first reload is blocked in its handler, which fixes the order: the
    // older reload starts first and will finish last.
    secondAction.release();
    // The second action is over with its reload; the first waits for its own.
    ASSERT_TRUE(kit::waitUntil([&] { return isPressRunning(&page, BanquePage::movementAction(1)) && !isPressRunning(&page, BanquePage::movementAction(2)) && backend.count("GET", "/g/banque/a-traiter") == 3; }));
    // The newer answer must be on the page before the older one is let go, or the test would not
    // show that a late answer is dropped.
    ASSERT_TRUE(kit::waitUntil([&] { return !page.credits().isEmpty() && json::text(page.credits()[0], "counterparty_name") == u"Récent"; }));
    firstReload.release();
    ASSERT_TRUE(kit::waitUntil([&] { return !isAnyWriteRunning() && !page.isLoading(); }));
    // Proves that the late answer was really delivered. Without this wait the checks below could
    // pass merely because it had not arrived yet.
    ASSERT_TRUE(kit::waitUntil([&] { return firstReload.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    kit::settle();
    // Stops the test on an unexpected count, since the next line reads the first element. The
    // older answer also holds one credit, so only the name tells the two apart.
    ASSERT_EQ(page.credits().size(), 1);
    EXPECT_EQ(json::text(page.credits()[0], "counterparty_name"), QStringLiteral("Récent"));
}

// The three tabs, light and dark, for a look by eye.
TEST_F(BanqueTest, Screenshots)
{
    // Takes the credit list out of the shared sample and joins it with a debit, so the first tab
    // has both of its sections to draw.
    answer(QByteArray(R"({"data":)") + json::dump(json::at(json::parse(kCredit), "data"))
               + R"(,"debits":[{"id":21,"counterparty_name":"Moulins Dubois","amount":-310.2,"value_date":"2026-03-03",
               "proposal":{"beneficiary_name":"Moulins Dubois","invoice_number":"A-88","batch_line_id":4}}]})",
           R"({"data":[{"account_label":"Compte courant","date":"2026-03-01","number":"12","opening_balance":100,"closing_balance":1250.5,
               "source":"coda","continuity_gap":true}]})",
           R"({"data":[{"id":1,"amount":5,"communication":"Loyer","status":"matched"},{"id":2,"amount":-5,"status":"ignored"}]})");
    // The images go to the folder named by the environment variable, or to the system's temporary
    // folder when it is not set.
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/banque");
    QDir().mkpath(folder);
    for (const bool dark : {false, true}) {
        TiskrelTheme::apply(dark);
        for (int tab = 0; tab < 3; ++tab) {
            // Built anew for each theme and tab, after the theme is applied, which makes six
            // images in all.
            BanquePage page(tab);
            page.resize(900, 640);
            page.show();
            ASSERT_TRUE(kit::waitUntil([&] { return loaded(page); }));
            kit::settle(5);
            EXPECT_TRUE(page.grab().save(folder + QStringLiteral("/banque-%1-%2.png").arg(tab).arg(dark ? "dark" : "light")));
            EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"banque-tab-0", "banque-tab-1", "banque-tab-2", "banque-list"}));
        }
    }
    // The theme applies to the whole application, so the light one is put back for the tests that
    // follow.
    TiskrelTheme::apply(false);
}

} // namespace
