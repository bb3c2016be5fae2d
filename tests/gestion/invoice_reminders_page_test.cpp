/*
 * Exercises the overdue-invoice reminder page twice over: its static rules are called directly on
 * JSON literals, and the live widget runs against a fake backend. The page tests script the
 * backend's answers before they build the page, because the page fetches its list without being
 * told to. They then press buttons and compare labels, card titles and the requests the backend
 * recorded. Loads and writes are asynchronous, so what follows a press is mostly polled for, and
 * request counts tell a reload or a repeated send from none.
 */
#include "gestion_test_support.h"

#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/http/authenticated_http_client.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "gestion/invoice_reminders_page.h"
#include "support/test_write.h"
#include "support/held_answers.h"

#include <QLabel>
#include <QPushButton>

namespace {

using namespace gestion_test;
using namespace std::chrono_literals;

// Three rows that differ in state: 7 has a due level and claimable fees, 8 is paused, 9 is
// excluded and has neither document number nor client name. Amounts come both as numbers and as
// strings, and row 8 carries the string "true" where row 7 has the JSON true, so a lenient reading
// of flags would change the fees and the postal buttons.
const char* const kReminders =
    R"({"data":[)"
    R"({"invoice":{"id":7,"document_number":"F-7","client_name":"Café du Marché","client_uuid":"c2","due_date":"2026-11-01","balance_minor":12345},)"
    R"("fees":{"allowed":true,"indemnity_minor":4000,"interest_minor":"125","customer":"business"},"due_level":{"id":2,"label":"Relance 2"},)"
    R"("last_reminder":{"level":"Relance 1","date":"2026-11-20","channel":"sms"},"postal":{"can_send":true,"addresses":[{"key":"a","complete":true}]},"days_late":1},)"
    R"({"invoice":{"id":8,"document_number":"F-8","client_uuid":"c3","balance_minor":"5000"},"fees":{"allowed":"true","indemnity_minor":4000,"reason":"Client particulier"},)"
    R"("next_level":{"id":3,"label":"Mise en demeure"},"next_date":"2026-12-20","paused":true,"days_late":12,"postal":{"can_send":true,"addresses":[{"key":"b","complete":"true"}]}},)"
    R"({"invoice":{"id":9,"balance_minor":1000},"excluded":true,"days_late":0}],)"
    R"("levels":[{"id":1,"label":"Relance 1"},{"id":3,"label":"Mise en demeure"}],"exclusions":[{"client_uuid":"c9","reason":"Litige"}]})";

// Titles come in the order findChildren walks the page's object tree, so comparing the whole list
// checks the order of the cards as well as their text.
QStringList cardTitles(QWidget* page)
{
    QStringList titles;
    for (QLabel* label : page->findChildren<QLabel*>(QStringLiteral("reminder-card-title")))
        titles.append(label->text());
    return titles;
}

TEST(InvoiceRemindersRules, NumbersLevelsAndDays)
{
    // An amount may be a whole number written as a string; a fraction or null counts as 0 instead
    // of being rounded or failing.
    EXPECT_EQ(InvoiceRemindersPage::_minor(json::parse(R"("125")")), 125);
    EXPECT_EQ(InvoiceRemindersPage::_minor(json::parse("12.5")), 0);
    EXPECT_EQ(InvoiceRemindersPage::_minor(json::parse("null")), 0);
    // French keeps the singular for 0 as well as for 1, so the plural starts at 2.
    EXPECT_EQ(InvoiceRemindersPage::daysLateText(0), QStringLiteral("0 jour de retard"));
    EXPECT_EQ(InvoiceRemindersPage::daysLateText(1), QStringLiteral("1 jour de retard"));
    EXPECT_EQ(InvoiceRemindersPage::daysLateText(12), QStringLiteral("12 jours de retard"));
    const Json levels = json::parse(R"([{"id":1,"label":"A"},{"id":3,"label":"C"}])");
    // The row's own next level wins even though id 2 is not in the list of levels; it is not
    // looked up there.
    EXPECT_EQ(json::text(*InvoiceRemindersPage::levelToSend(json::parse(R"({"next_level":{"id":2}})"), levels), "id"), QStringLiteral("2"));
    // A row that names no level falls back on the list, here to its last entry, id 3; with an
    // empty list there is no level to send at all.
    EXPECT_EQ(json::text(*InvoiceRemindersPage::levelToSend(json::parse("{}"), levels), "id"), QStringLiteral("3"));
    EXPECT_FALSE(InvoiceRemindersPage::levelToSend(json::parse("{}"), Json::array()).has_value());
    // Flags count only as the JSON true: neither the string "true" nor the number 1 puts a row
    // under the paused filter.
    EXPECT_FALSE(InvoiceRemindersPage::_matches(QStringLiteral("paused"), json::parse(R"({"paused":"true","excluded":1})")));
}

// Totals that pass what a whole number holds are none, never a wrapped sum;
// a row's fees are summed only where they may be claimed.
TEST(InvoiceRemindersRules, TotalsOnlyWhenTheyFit)
{
    const auto rowsOf = [](const char* text) {
        QList<Json> rows;
        // The parsed temporary is itself the range, so it lives until the loop ends; each row is
        // copied into the list before that.
        for (const Json& row : json::parse(QByteArray(text)))
            rows << row;
        return rows;
    };
    // In due and fees, nullopt means that no totals are given at all: one sum that overflows takes
    // the other with it.
    struct Case {
        const char* rows;
        std::optional<qint64> due, fees;
    };
    // The first case gives 12345 + 5000 = 17345 due and 4000 + 125 = 4125 in fees, the second
    // row's 4000 being left out. The next ones overflow in turn: the balances upwards, the
    // balances downwards, the fees within one row, and the fees across two rows that each fit
    // alone.
    const Case cases[] = {
        {R"([{"invoice":{"balance_minor":"12345"},"fees":{"allowed":true,"indemnity_minor":4000,"interest_minor":"125"}},
             {"invoice":{"balance_minor":5000},"fees":{"allowed":false,"indemnity_minor":4000}}])", 17345, 4125},
        {R"([{"invoice":{"balance_minor":9223372036854775807}},{"invoice":{"balance_minor":1}}])", std::nullopt, std::nullopt},
        {R"([{"invoice":{"balance_minor":"-9223372036854775808"}},{"invoice":{"balance_minor":-1}}])", std::nullopt, std::nullopt},
        {R"([{"invoice":{"balance_minor":1},"fees":{"allowed":true,"indemnity_minor":9223372036854775807,"interest_minor":1}}])",
         std::nullopt, std::nullopt},
        {R"([{"invoice":{"balance_minor":1},"fees":{"allowed":true,"indemnity_minor":9223372036854775807}},
             {"invoice":{"balance_minor":1},"fees":{"allowed":true,"interest_minor":1}}])", std::nullopt, std::nullopt},
        // Fees that may not be claimed are neither summed nor shown.
        {R"([{"invoice":{"balance_minor":1},"fees":{"allowed":false,"indemnity_minor":9223372036854775807,"interest_minor":1}}])", 1, 0},
    };
    for (const Case& c : cases) {
        const std::optional<InvoiceRemindersPage::Totals> totals = InvoiceRemindersPage::_totals(rowsOf(c.rows));
        // The optional is spelled out because a plain number and nullopt share no common type for
        // the conditional operator.
        EXPECT_EQ(totals ? std::optional<qint64>(totals->due) : std::nullopt, c.due) << c.rows;
        EXPECT_EQ(totals ? std::optional<qint64>(totals->fees) : std::nullopt, c.fees) << c.rows;
    }
    // The sum is also checked at the lower end, where the minimum plus -1 does not fit. Neither
    // object has an "allowed" flag, yet the second gives 4125, so _fees itself does not require
    // one.
    EXPECT_EQ(InvoiceRemindersPage::_fees(json::parse(R"({"indemnity_minor":"-9223372036854775808","interest_minor":-1})")), std::nullopt);
    EXPECT_EQ(InvoiceRemindersPage::_fees(json::parse(R"({"indemnity_minor":4000,"interest_minor":"125"})")), 4125);
}

class InvoiceRemindersPageTest : public BackendTest {
protected:
    // A long display time keeps a message on screen while the test waits and then reads it.
    ScopedTunable snack{kSnackBarDuration, 20s};
};

// The temporary service lives until the whole co_await expression is done, so it outlasts the call
// it started.
static QCoro::Task<void> pauseTheSecond() { co_await GestionService().pauseInvoiceReminders(testWrite(), QStringLiteral("8"), false); }

TEST_F(InvoiceRemindersPageTest, TotalsFiltersCardsAndActions)
{
    backend.on("GET", "/g/invoice-reminders", 200, kReminders);
    backend.on("POST", "/g/invoice-reminders/7/send", 200, "{}");
    backend.on("POST", "/g/invoice-reminders/8/pause", 422, R"({"message":"Relances verrouillées."})");
    InvoiceRemindersPage page;
    page.resize(1100, 900);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("reminders-totals"), true); }));
    // 12345 + 5000 + 1000 = 18345, so paused and excluded rows still count as money due. The fees
    // are row 7's alone, 4000 + 125, because row 8's "allowed" is a string.
    EXPECT_EQ(kit::byKey<QLabel>(&page, QStringLiteral("reminders-totals"))->text(),
              QStringLiteral("À encaisser : 183,45\u00a0€ · frais réclamables : 41,25\u00a0€"));
    EXPECT_EQ(kit::byKey<QPushButton>(&page, QStringLiteral("reminders-filter-to_send"))->text(), QStringLiteral("À relancer 1"));
    // Row 8 is paused and row 9 excluded; one filter gathers both.
    EXPECT_EQ(kit::byKey<QPushButton>(&page, QStringLiteral("reminders-filter-paused"))->text(), QStringLiteral("Suspendues / exclues 2"));
    // A missing document number or client name shows as a dash, and the cards keep the order of
    // the answer.
    EXPECT_EQ(cardTitles(&page), (QStringList{QStringLiteral("F-7 · Café du Marché"), QStringLiteral("F-8 · —"), QStringLiteral("— · —")}));
    // Row 8 offers its next level for sending although it is paused, and "c9" with "Litige" comes
    // from the exclusions list, not from a row.
    for (const char* text : {"+ 41,25\u00a0€ de frais", "Échéance 01/11/2026 · 1 jour de retard · Entreprise", "À envoyer : Relance 2",
                             "Dernière : Relance 1 · 20/11/2026 · SMS", "Mise en demeure le 20/12/2026", "Relances suspendues", "Client particulier",
                             "Client exclu", "Envoyer « Relance 2 »", "Envoyer « Mise en demeure »", "Reprendre", "Clients exclus des relances",
                             "c9", "Litige"})
        EXPECT_TRUE(kit::byText(&page, QString::fromUtf8(text))) << text;
    // The excluded client has no send button; only the JSON true counts for the letter.
    EXPECT_EQ(page.findChildren<QPushButton*>(QStringLiteral("reminder-send")).size(), 2);
    EXPECT_EQ(page.findChildren<QPushButton*>(QStringLiteral("reminder-postal")).size(), 1);
    // Row 9 is already excluded, so only the other two can be.
    EXPECT_EQ(page.findChildren<QPushButton*>(QStringLiteral("reminder-exclude")).size(), 2);

    kit::click(kit::byKey(&page, QStringLiteral("reminders-filter-to_send"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return cardTitles(&page) == QStringList{QStringLiteral("F-7 · Café du Marché")}; }));

    kit::click(kit::byKey(&page, QStringLiteral("reminder-send"), true));
    // Another action meanwhile: refused, nothing sent.
    const PressHandler other = &pauseTheSecond;
    // The page is busy as soon as the click returns, which is what makes the next press a
    // competing one.
    EXPECT_TRUE(page.isBusy());
    EXPECT_FALSE(runPress(nullptr, &page, other,
                          {.unknown = AfterUnknown::nothingToRead("refused before it is sent"), .key = QStringLiteral("reminder-action")}));
    // Waiting for the second GET alone would not do: the page must also be idle again before the
    // next press, or that press would be refused.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/invoice-reminders") == 2 && !page.isBusy(); }));
    // The due level's numeric id 2 is sent as a string.
    EXPECT_EQ(json::parse(backend.requests("POST", "/g/invoice-reminders/7/send")[0].body), json::parse(R"({"level_id":"2"})"));
    EXPECT_EQ(backend.count("POST", "/g/invoice-reminders/8/pause"), 0);
    auto* bar = kit::byKey<TiskrelSnackBar>(page.window(), QStringLiteral("tiskrel-snack-bar"));
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->text(), QStringLiteral("Enregistré."));
    EXPECT_TRUE(kit::byKey<QPushButton>(&page, QStringLiteral("reminders-filter-to_send"))->isChecked()); // the filter survives

    kit::click(kit::byKey(&page, QStringLiteral("reminders-filter-paused"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&page, QStringLiteral("Reprendre")); }));
    kit::click(kit::byText(&page, QStringLiteral("Reprendre")));
    // The bar may still show the earlier success, so the wait is for the text to become the
    // server's own message from the 422.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<TiskrelSnackBar>(page.window(), QStringLiteral("tiskrel-snack-bar"))->text() == QStringLiteral("Relances verrouillées."); }));
    ASSERT_TRUE(kit::waitUntil([&] { return !page.isBusy(); }));
    EXPECT_EQ(json::parse(backend.requests("POST", "/g/invoice-reminders/8/pause")[0].body), json::parse(R"({"paused":false})"));
    EXPECT_EQ(backend.count("GET", "/g/invoice-reminders"), 2); // no reload after a failure
}

TEST_F(InvoiceRemindersPageTest, AnEmptyAnswerAndAFailedLoad)
{
    // The first load fails and the retry gets an object without data, levels or exclusions, which
    // has to read as an empty list and not as an error.
    backend.onSequence("GET", "/g/invoice-reminders",
                       {FakeResponse::json(500, R"({"message":"Base indisponible."})"), FakeResponse::json(200, "{}")});
    InvoiceRemindersPage page;
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("reminders-retry"), true); }));
    kit::click(kit::byKey(&page, QStringLiteral("reminders-retry"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("reminders-totals"), true); }));
    EXPECT_EQ(kit::byKey<QLabel>(&page, QStringLiteral("reminders-totals"))->text(), QStringLiteral("À encaisser : 0,00\u00a0€ · frais réclamables : 0,00\u00a0€"));
    EXPECT_EQ(kit::byKey<QPushButton>(&page, QStringLiteral("reminders-filter-all"))->text(), QStringLiteral("Toutes 0"));
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("Aucune facture en retard")));
}

// An answer whose amounts pass a whole number when summed is unreadable,
// told with its retry, never a wrapped total.
TEST_F(InvoiceRemindersPageTest, TotalsPastAWholeNumberAreAnUnreadableAnswer)
{
    // The second balance is a string, so the sum passes the limit only if strings are added like
    // numbers.
    backend.on("GET", "/g/invoice-reminders", 200,
               R"({"data":[{"invoice":{"id":7,"balance_minor":9223372036854775807}},{"invoice":{"id":8,"balance_minor":"1"}}]})");
    InvoiceRemindersPage page;
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("reminders-error"), true); }));
    EXPECT_EQ(kit::byKey<QLabel>(&page, QStringLiteral("reminders-error"))->text(), QStringLiteral("Réponse inattendue du serveur."));
    // The error takes the place of the totals; no partial sum is left beside it.
    EXPECT_FALSE(kit::byKey(&page, QStringLiteral("reminders-totals"), true));
}

} // namespace

// A reminder whose answer never came may have gone out: the list is read
// again (its next level shows) before any action is offered, and nothing
// is sent a second time meanwhile.
TEST_F(InvoiceRemindersPageTest, AReminderWithoutAnAnswerReadsTheListAgainBeforeAnyActionIsOffered)
{
    // Shortens the wait for an answer, so the held send is given up after a second.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    backend.on("GET", "/g/invoice-reminders", 200, kReminders);
    HeldAnswers late;
    backend.on("POST", "/g/invoice-reminders/7/send", late.hold(FakeResponse::json(200, "{}")));
    InvoiceRemindersPage page;
    page.resize(1100, 900);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("reminder-send"), true); }));
    auto* send = kit::byKey<QPushButton>(&page, QStringLiteral("reminder-send"), true);
    kit::click(send);
    // Emitting the signal directly reaches the handler even if the button has been disabled by the
    // first press, so the refusal cannot rest on the button's state alone.
    emit send->clicked();
    ASSERT_TRUE(kit::waitUntil([&] {
        auto* bar = kit::byKey<TiskrelSnackBar>(page.window(), QStringLiteral("tiskrel-snack-bar"));
        return bar && bar->text() == outcomeUnknownMessage();
    }));
    // The second GET follows a send of unknown outcome, unlike the refused pause in the earlier
    // test, which leaves the list as it was.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/invoice-reminders") == 2 && !page.isBusy(); }));
    // One POST for two presses and a reload: neither the second press nor the lost answer led to
    // another send.
    EXPECT_EQ(backend.count("POST", "/g/invoice-reminders/7/send"), 1);
}
