/*
 * Runs the rules page against a fake HTTP backend and checks both what it draws and which requests
 * it sends. The fixture registers default answers; a test replaces one by registering the same
 * route again, then calls open(), which builds the page and waits for its first load to end.
 * Widgets are found by key, and forms and dialogs are sought among the top-level windows because
 * they show outside the page. Tests about reloading record the request count before they act, then
 * wait for exactly one more.
 */
#include "core/config/app_config.h"
#include "core/ui/snack_bar.h"
#include "reminders/reminder_rule_form_page.h"
#include "reminders/reminder_rules_page.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Rule 2 has an empty recurrence, no scope and no pending_count, so it shows the defaults. Rule 3
// is inactive, so a click on its switch asks for true.
const QByteArray kRules =
    R"({"data":[{"id":1,"type":"automatic","title":"Interventions à valider","description":"Depuis plus de 2 jours","scope":"company","active":true,"pending_count":3},)"
    R"({"id":2,"type":"recurring","title":"Caisse","active":true,"recurrence":{}},)"
    R"({"id":3,"type":"recurring","title":"Relevé","active":false,"pending_count":1,"recurrence":{"frequency":"weekly","time":"07:30"}}]})";

class ReminderRulesPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The base address ends in /main, which is why the routes registered here start with it.
        AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=%1/main\n").arg(backend.baseUrl()));
        backend.on("GET", "/main/reminder-rules", 200, kRules);
        backend.on("GET", "/main/reminder-sources", 200, R"({"data":[],"can_view_company":true})");
        backend.on("PUT", "/main/reminder-rules/3", 200, R"({"data":{"id":3}})");
        backend.on("GET", "/main/reminder-templates", 200, R"({"data":[],"meta":{"categories":{}}})");
    }
    void TearDown() override
    {
        // forms() returns a list of its own, so deleting while looping does not disturb the
        // application's window list. A form left visible would be counted by the next test.
        for (ReminderRuleFormPage* form : forms())
            delete form;
        page.reset();
        AppConfig::unload();
    }

    // Builds a new page in place of the former one, so the pointer it returns is valid only until
    // the next open() or TearDown. The answers a test wants must be registered before the call, as
    // the page loads them at once.
    ReminderRulesPage* open(bool create = false, bool recurring = false)
    {
        page = std::make_unique<ReminderRulesPage>(create, recurring);
        page->resize(900, 800);
        page->show();
        EXPECT_TRUE(kit::waitUntil([this] { return !page->isLoading(); }));
        return page.get();
    }
    // Hidden forms are left out, so a form that was closed but not yet deleted does not count as
    // open.
    static QList<ReminderRuleFormPage*> forms()
    {
        QList<ReminderRuleFormPage*> found;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<ReminderRuleFormPage*>(top); form && form->isVisible())
                found.append(form);
        return found;
    }
    // A missing label gives an empty string, so the comparison fails with a message instead of
    // crashing on a null pointer.
    QString text(const QString& key) const
    {
        auto* label = kit::byKey<QLabel>(page.get(), key);
        return label ? label->text() : QString();
    }
    // A control of a dialog, wherever the dialog shows.
    static QWidget* anywhere(const QString& key)
    {
        // Assigned inside the polled condition: it holds the widget once one matches, and is null
        // again if the wait runs out, so callers must check it.
        QWidget* found = nullptr;
        kit::waitUntil([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if ((found = kit::byKey<QWidget>(top, key, true)))
                    return true;
            return false;
        });
        return found;
    }
    bool has(const QString& key) const { return kit::byKey<QWidget>(page.get(), key) != nullptr; }
    QString snackBar() const
    {
        auto* bar = kit::byKey<TiskrelSnackBar>(page.get(), QStringLiteral("tiskrel-snack-bar"), true);
        return bar ? bar->text() : QString();
    }

    FakeBackend backend;
    TestSession session;
    std::unique_ptr<ReminderRulesPage> page;
};

} // namespace

TEST_F(ReminderRulesPageTest, CardsShowTheRecurrenceAndTheirPills)
{
    open();
    EXPECT_EQ(page->tabIndex(), 0);
    EXPECT_EQ(text("rule-line-1"), QStringLiteral("Depuis plus de 2 jours"));
    // Rule 2 gives neither frequency nor time, and the page falls back to every day at 09:00.
    EXPECT_EQ(text("rule-line-2"), QStringLiteral("Chaque jour · 09:00"));
    EXPECT_EQ(text("rule-line-3"), QStringLiteral("Chaque semaine · 07:30"));
    EXPECT_EQ(text("rule-scope-1"), QStringLiteral("Toute la société"));
    EXPECT_EQ(text("rule-pending-1"), QStringLiteral("3 en attente"));
    EXPECT_EQ(text("rule-scope-2"), QStringLiteral("Mes éléments"));
    // No pending_count means no pill at all, while the inactive rule 3 still shows its single
    // pending item.
    EXPECT_FALSE(has("rule-pending-2"));
    EXPECT_EQ(text("rule-pending-3"), QStringLiteral("1 en attente"));
}

TEST_F(ReminderRulesPageTest, ShareButtonsOnlyWithTheCompanyRight)
{
    struct Case {
        const char* sources;
        int status;
        bool shown;
    };
    // Only the JSON value true grants the right: the number 1, a missing key and a failed request
    // all hide the buttons. The failed request must not put the page itself in error either.
    const QList<Case> cases{
        {R"({"can_view_company":true})", 200, true},
        {R"({"can_view_company":false})", 200, false},
        {R"({"can_view_company":1})", 200, false},
        {R"({})", 200, false},
        {R"({"message":"Indisponible"})", 500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sources);
        backend.on("GET", "/main/reminder-sources", c.status, c.sources);
        open();
        EXPECT_FALSE(page->error());
        for (const char* id : {"1", "2", "3"})
            EXPECT_EQ(has(QStringLiteral("rule-share-") + QLatin1String(id)), c.shown);
    }
}

// Each answer holds one rule of one type, so the other tab is the empty one. The second text is
// read without switching tabs.
TEST_F(ReminderRulesPageTest, EachTabSaysWhenItIsEmpty)
{
    backend.on("GET", "/main/reminder-rules", 200, R"({"data":[{"id":2,"type":"recurring","title":"Caisse"}]})");
    open();
    EXPECT_EQ(text("rules-empty-automatic"), QStringLiteral("Aucune règle automatique."));
    backend.on("GET", "/main/reminder-rules", 200, R"({"data":[{"id":1,"type":"automatic","title":"Suivi"}]})");
    open();
    EXPECT_EQ(text("rules-empty-recurring"), QStringLiteral("Créez votre premier rappel récurrent."));
}

TEST_F(ReminderRulesPageTest, ADoublePressOnCreerOpensOneForm)
{
    open();
    auto* create = kit::byKey<QPushButton>(page.get(), QStringLiteral("rules-create"));
    ASSERT_TRUE(create);
    // Both clicks come before any wait, so the second one arrives while the first is still being
    // handled.
    kit::click(create);
    kit::click(create);
    ASSERT_TRUE(kit::waitUntil([] { return !forms().isEmpty(); }));
    // Gives a second form the time to appear; checking at once could pass too early.
    kit::settle();
    EXPECT_EQ(forms().size(), 1);
    const int loads = backend.count("GET", "/main/reminder-rules");
    forms()[0]->close();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/main/reminder-rules") == loads + 1; }));
}

TEST_F(ReminderRulesPageTest, BothFlagsShowRecurringAndOpenTheFormOnce)
{
    open(true, true);
    EXPECT_EQ(page->tabIndex(), 1);
    ASSERT_TRUE(kit::waitUntil([] { return forms().size() == 1; }));
    EXPECT_EQ(forms()[0]->type(), QStringLiteral("recurring"));
    kit::settle();
    EXPECT_EQ(forms().size(), 1);
    const int loads = backend.count("GET", "/main/reminder-rules");
    forms()[0]->close();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/main/reminder-rules") == loads + 1; }));
    // The create flag counts once: showing the same page again must not open another form.
    page->hide();
    page->show();
    kit::settle();
    EXPECT_TRUE(forms().isEmpty());
}

TEST_F(ReminderRulesPageTest, ACancelledDeleteSendsNothing)
{
    open();
    const int loads = backend.count("GET", "/main/reminder-rules");
    kit::click(kit::byKey<QToolButton>(page.get(), QStringLiteral("rule-delete-1")));
    QWidget* cancel = anywhere(QStringLiteral("confirm-cancel"));
    ASSERT_TRUE(cancel);
    kit::click(cancel);
    kit::settle();
    EXPECT_EQ(backend.count("DELETE", "/main/reminder-rules/1"), 0);
    EXPECT_EQ(backend.count("GET", "/main/reminder-rules"), loads);
}

TEST_F(ReminderRulesPageTest, AFailedSwitchShowsWhyAndReloads)
{
    // Replaces the 200 answer from SetUp, so the change is refused.
    backend.on("PUT", "/main/reminder-rules/3", 403, R"({"message":"Règle verrouillée par l’administrateur."})");
    open();
    const int loads = backend.count("GET", "/main/reminder-rules");
    kit::click(kit::byKey<QWidget>(page.get(), QStringLiteral("rule-active-3")));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/main/reminder-rules") == loads + 1; }));
    EXPECT_EQ(backend.requests("PUT", "/main/reminder-rules/3")[0].body, R"({"active":true})");
    EXPECT_EQ(snackBar(), QStringLiteral("Règle verrouillée par l’administrateur."));
    // The switch shows the stored position again, from the reloaded list.
    EXPECT_TRUE(kit::waitUntil([this] {
        // The button is looked up anew on each poll because the reload may replace the card, and a
        // pointer kept from before could dangle.
        kit::dropDeleted();
        auto* active = kit::byKey<QAbstractButton>(page.get(), QStringLiteral("rule-active-3"));
        return active && !active->isChecked();
    }));
}

TEST_F(ReminderRulesPageTest, AnOlderLoadAnsweringLastChangesNothing)
{
    HeldAnswers held;
    std::atomic<int> calls{0};
    FakeBackend::Handler slow = held.hold(FakeResponse::json(200, R"({"data":[{"id":7,"type":"automatic","title":"Ancien"}]})"));
    // The first request gets the held answer with one rule, each later one gets the three of
    // kRules at once.
    backend.on("GET", "/main/reminder-rules", [&calls, slow](const RecordedRequest& request) {
        if (calls++ == 0)
            return slow(request);
        return FakeResponse::json(200, kRules);
    });
    // open() cannot serve here: it waits for the load to end, and the first answer is still held.
    page = std::make_unique<ReminderRulesPage>(false, false);
    page->show();
    // The first request must have arrived before the second load starts, or the two could swap
    // answers.
    ASSERT_TRUE(kit::waitUntil([&held] { return held.arrived() == 1; }));
    kit::await(page->_load());
    EXPECT_EQ(page->rules().size(), 3);
    held.release();
    ASSERT_TRUE(kit::waitUntil([&held] { return held.answered() == 1; }));
    // Leaves time for the late answer to be handled. Had it been applied, the list would hold one
    // rule instead of three.
    kit::settle(10);
    EXPECT_EQ(page->rules().size(), 3);
    EXPECT_TRUE(has("rule-card-1"));
}

TEST_F(ReminderRulesPageTest, ALibraryWithoutCategoriesOffersNothingToShare)
{
    open();
    kit::click(kit::byKey<QToolButton>(page.get(), QStringLiteral("rule-share-1")));
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("GET", "/main/reminder-templates") == 1; }));
    // The default template answer has an empty categories object, so there is no category to
    // choose and nothing may be posted.
    kit::settle(10);
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(kit::byKey<QWidget>(top, QStringLiteral("choice-general"), true));
    EXPECT_EQ(backend.count("POST", "/main/reminder-templates"), 0);
}

TEST_F(ReminderRulesPageTest, AFailedLoadShowsItsTextOnARetryButton)
{
    backend.on("GET", "/main/reminder-rules", 500, R"({"message":"Service des rappels indisponible."})");
    open();
    auto* retry = kit::byKey<QPushButton>(page.get(), QStringLiteral("rules-error"));
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->text(), QStringLiteral("Service des rappels indisponible."));
    // The good answer must be in place before the click, since the click sends the new request.
    backend.on("GET", "/main/reminder-rules", 200, kRules);
    kit::click(retry);
    ASSERT_TRUE(kit::waitUntil([this] { return has("rule-card-2"); }));
}
