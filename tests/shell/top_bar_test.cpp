#include "shell_fixture.h"

#include "core/http/authenticated_http_client.h"
#include "core/reminders/reminder_models.h"
#include "core/session/app_session.h"
#include "core/ui/focus_dialog.h"
#include "focus/focus_home_shell.h"
#include "reminders/reminders_pages.h"
#include "reminders/services/reminder_push_service.h"
#include "support/held_answers.h"

#include <QPushButton>
#include <QWindow>

#include <memory>

using View = FocusHomePage::View;

namespace {

FocusRoute* openDialog(QWidget* root)
{
    return qobject_cast<FocusRoute*>(kit::byKey(root, "focus-dialog-route", true));
}

} // namespace

TEST_F(ShellTest, OnTheLauncherTheBarShowsHomeSelectedAndNoBack)
{
    FocusHomePage& home = make();
    FocusTopBar* bar = home.topBar();
    EXPECT_TRUE(bar->homeCell()->isSelected());
    EXPECT_EQ(bar->homeCell()->objectName(), "focus-home");
    EXPECT_EQ(bar->homeCell()->toolTip(), "Accueil");
    EXPECT_FALSE(bar->backCell()->isVisible());
    EXPECT_FALSE(bar->titleArea()->titleLabel()->isVisible());
    EXPECT_TRUE(bar->companyCell()->isVisible());
    EXPECT_EQ(bar->spacesCell()->toolTip(), "Espaces");
    auto* count = kit::byKey<QLabel>(bar, "focus-spaces-count", true);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text(), "1");
    EXPECT_EQ(bar->accountCell()->toolTip(), "Mon compte");
    EXPECT_FALSE(bar->accountCell()->isSelected());
}

TEST_F(ShellTest, TheTitleFallsBackOnTheContent)
{
    FocusHomePage& home = make();
    home._openPage("Sans en-tête", "article", plainPage("plain"));
    EXPECT_EQ(barTitle(), "Sans en-tête");
    EXPECT_EQ(home.topBar()->titleArea()->iconName(), "article");
    // The launcher has no title, so the title takes its font and its two
    // lines only now.
    const QLabel* title = home.topBar()->titleArea()->titleLabel();
    EXPECT_EQ(title->font().pixelSize(), 17);
    EXPECT_EQ(title->maximumHeight(), QFontMetrics(title->font()).lineSpacing() * 2 + 2);

    // A task content reads "Tâche" until its page publishes a header.
    ReminderItem task;
    task.id = 9;
    task.title = QStringLiteral("Rappeler M. Dupont");
    home._openTask(task);
    ASSERT_TRUE(kit::waitUntil([&] { return home.activeSpace()->content()->reminderId == 9; }));
    EXPECT_EQ(contentTitle(), "Rappeler M. Dupont");
    // The task page publishes its own header one frame later; until then "Tâche".
    if (home.activeSpace()->hostSlots()->header.isEmpty()) {
        EXPECT_EQ(barTitle(), "Tâche");
    }

    // Opening the same task again only brings the space forward.
    const qsizetype history = home.activeSpace()->history().size();
    home._openTask(task);
    kit::settle();
    EXPECT_EQ(home.activeSpace()->history().size(), history);
}

TEST_F(ShellTest, AnEmptySpaceInTheSpaceViewReadsNewSpace)
{
    FocusHomePage& home = make();
    FocusContent content;
    content.title = QString();
    content.builder = plainPage("untitled");
    home._show(content);
    EXPECT_EQ(barTitle(), "Nouvel espace");
    EXPECT_EQ(home.topBar()->titleArea()->iconName(), "add_box");
}

TEST_F(ShellTest, WithOneCompanyTheCellShowsTheNameAndDoesNothing)
{
    FocusHomePage& home = make({acme()});
    FocusCompanyCell* cell = home.topBar()->companyCell();
    EXPECT_EQ(cell->objectName(), "focus-company");
    EXPECT_FALSE(cell->isSwitchable());
    EXPECT_EQ(cell->toolTip(), "Acme");
    EXPECT_EQ(cell->nameLabel()->text(), "Acme");
    EXPECT_FALSE(cell->unfoldIcon()->isVisible());
    kit::click(cell);
    kit::settle();
    EXPECT_EQ(openDialog(&home), nullptr);

    shell.reset();
    FocusHomePage& two = make({acme(), beta()});
    EXPECT_TRUE(two.topBar()->companyCell()->isSwitchable());
    EXPECT_EQ(two.topBar()->companyCell()->toolTip(), "Changer de société");
    EXPECT_TRUE(two.topBar()->companyCell()->unfoldIcon()->isVisible());
}

TEST_F(ShellTest, SwitchingWithTwoOpenSpacesAsksFirst)
{
    FocusHomePage& home = make({acme(), beta()});
    home._openPage("Un", "article", plainPage("1"));
    home._newSpace();
    home._openPage("Deux", "article", plainPage("2"));

    // Refused: nothing happens.
    auto asking = home._chooseCompany();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&home, "focus-company-beta", true) != nullptr; }));
    kit::click(kit::byKey(&home, "focus-company-beta", true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&home, "focus-confirm", true) != nullptr; }));
    EXPECT_NE(kit::byText(&home, "Passer à Beta ?"), nullptr);
    auto* message = kit::byKey<QLabel>(&home, "focus-confirm-message", true);
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->text().contains("Les 2 espaces ouverts seront fermés.")) << message->text().toStdString();
    kit::click(kit::byText(&home, "Rester"));
    kit::await(std::move(asking));
    EXPECT_TRUE(selected.isEmpty());

    // Choosing the active company changes nothing.
    asking = home._chooseCompany();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&home, "focus-company-acme", true) != nullptr; }));
    kit::click(kit::byKey(&home, "focus-company-acme", true));
    kit::await(std::move(asking));
    EXPECT_EQ(openDialog(&home), nullptr);
    EXPECT_TRUE(selected.isEmpty());

    // Confirmed: the gate's selection runs with the chosen company.
    asking = home._chooseCompany();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&home, "focus-company-beta", true) != nullptr; }));
    kit::click(kit::byKey(&home, "focus-company-beta", true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&home, "focus-confirm", true) != nullptr; }));
    kit::click(kit::byKey(&home, "focus-confirm", true));
    kit::await(std::move(asking));
    EXPECT_EQ(selected, QStringList{"beta"});
}

TEST_F(ShellTest, WithOnlyEmptySpacesTheSwitchAsksNothing)
{
    FocusHomePage& home = make({acme(), beta()});
    auto asking = home._chooseCompany();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&home, "focus-company-beta", true) != nullptr; }));
    kit::click(kit::byKey(&home, "focus-company-beta", true));
    kit::await(std::move(asking));
    EXPECT_EQ(selected, QStringList{"beta"});
}

TEST_F(ShellTest, OneOpenSpaceIsNamedInTheSingular)
{
    FocusHomePage& home = make({acme(), beta()});
    home._openPage("Un", "article", plainPage("1"));
    auto asking = home._chooseCompany();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&home, "focus-company-beta", true) != nullptr; }));
    kit::click(kit::byKey(&home, "focus-company-beta", true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&home, "focus-confirm-message", true) != nullptr; }));
    EXPECT_TRUE(kit::byKey<QLabel>(&home, "focus-confirm-message")->text().contains("L’espace ouvert sera fermé."));
    openDialog(&home)->close();
    kit::await(std::move(asking));
    EXPECT_TRUE(selected.isEmpty());
}

TEST_F(ShellTest, TheAccountContentOpensOnceAndIsSelectedWhileShown)
{
    FocusHomePage& home = make();
    kit::click(home.topBar()->accountCell());
    EXPECT_TRUE(home.activeSpace()->content()->isAccount);
    EXPECT_EQ(contentTitle(), "Mon compte");
    EXPECT_TRUE(home.topBar()->accountCell()->isSelected());
    kit::click(home.topBar()->accountCell());
    EXPECT_TRUE(home.activeSpace()->history().isEmpty());

    home._openPage("Autre", "article", plainPage("autre"));
    EXPECT_FALSE(home.topBar()->accountCell()->isSelected());
    kit::click(home.topBar()->backCell());
    ASSERT_TRUE(kit::waitUntil([&] { return home.activeSpace()->content()->isAccount; }));
    EXPECT_TRUE(home.topBar()->accountCell()->isSelected());
    kit::click(home.topBar()->homeCell());
    EXPECT_EQ(home.view(), View::home);
    EXPECT_FALSE(home.topBar()->accountCell()->isSelected());
}

// Through the real company gate: a confirmed switch gives a fresh shell.
namespace {

// Whether the shell has asked for its rights for that company.
bool rightsAskedFor(const FakeBackend& backend, const char* slug)
{
    for (const RecordedRequest& request : backend.requests("GET", "/main/access"))
        if (request.header("x-vortan-company-slug") == QLatin1String(slug))
            return true;
    return false;
}

// The gate on screen, its company list held at the fake with that answer,
// once it has asked for the list and built the remembered company's shell
// meanwhile (ahead is that shell).
std::unique_ptr<CompanyContextGate> gateWithCompaniesHeld(FakeBackend& backend, HeldAnswers& companies, const char* answer,
                                                          QPointer<FocusHomePage>& ahead)
{
    backend.on("GET", "/vortan/me/companies", companies.hold(FakeResponse::json(200, answer)));
    registerFocusHomeShell();
    auto gate = std::make_unique<CompanyContextGate>();
    gate->resize(1000, 700);
    gate->show();
    kit::waitUntil([&] { return (ahead = gate->findChild<FocusHomePage*>()) && companies.arrived() >= 1; });
    return gate;
}

} // namespace

// Built while the company list is on its way, the home page asks for nothing until the gate opens it.
TEST_F(ShellTest, AShellBuiltAheadAsksNothingBeforeTheGateOpensIt)
{
    // A request of an earlier test's shell may still be ending at the fake: the count starts once it has.
    ASSERT_TRUE(kit::waitUntil([] { return AuthenticatedHttpClient::requestsInFlight() == 0; }));
    // The company list is held at the fake until the shell built ahead has been looked at.
    HeldAnswers companies;
    QPointer<FocusHomePage> ahead;
    const auto gate = gateWithCompaniesHeld(
        backend, companies, R"({"societes": [{"slug": "acme", "nom": "Acme"}, {"slug": "beta", "nom": "Beta"}]})", ahead);
    ASSERT_TRUE(ahead && companies.arrived() >= 1);
    ASSERT_TRUE(gate->isLoading());
    kit::settle(5);
    // Only the company list is on its way: a request of the shell would be in flight beside it.
    EXPECT_EQ(AuthenticatedHttpClient::requestsInFlight(), 1);
    EXPECT_EQ(backend.count("GET", "/main/access"), 0);
    EXPECT_FALSE(ahead->isVisible());
    companies.release();
    ASSERT_TRUE(kit::waitUntil([&] { return gate->shell() != nullptr; }));
    EXPECT_EQ(gate->shell(), ahead.data());
    EXPECT_EQ(ahead->company().nom, "Acme");
    EXPECT_EQ(ahead->topBar()->companyCell()->nameLabel()->text(), "Acme");
    EXPECT_TRUE(kit::waitUntil([&] { return rightsAskedFor(backend, "acme"); }));
    CompanyContextGate::setShellFactory({});
    CompanyContextGate::setShellOpener({});
}

namespace {

// What was under way at the fake when a widget was first painted, and how
// many times it was.
class FirstPaintWatch : public QObject {
public:
    explicit FirstPaintWatch(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }
    int paints = 0;
    int inFlightAtFirstPaint = -1;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && paints++ == 0)
            inFlightAtFirstPaint = AuthenticatedHttpClient::requestsInFlight();
        return false;
    }
};

} // namespace

// The shell opened on screen asks for its tasks, rights and dock arrangement,
// and the gate registers for push, once its first frame is drawn: their
// clients and connections are not set up before it.
TEST_F(ShellTest, TheShellOpenedOnScreenAsksTheBackendsAfterItsFirstFrame)
{
    ASSERT_TRUE(kit::waitUntil([] { return AuthenticatedHttpClient::requestsInFlight() == 0; }));
    // As at the program's start: the gate starts the push registration once the company is reached.
    registerReminderPushRegistration();
    HeldAnswers companies;
    QPointer<FocusHomePage> ahead;
    const auto gate = gateWithCompaniesHeld(backend, companies, R"({"societes": [{"slug": "acme", "nom": "Acme"}]})", ahead);
    ASSERT_TRUE(ahead && companies.arrived() >= 1);
    auto* watch = new FirstPaintWatch(ahead);
    companies.release();
    ASSERT_TRUE(kit::waitUntil([&] { return watch->paints > 0; }));
    EXPECT_EQ(watch->inFlightAtFirstPaint, 0);
    EXPECT_TRUE(kit::waitUntil([&] { return rightsAskedFor(backend, "acme"); }));
    EXPECT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/main/dock-preferences") == 1; }));
    // The registration ran: it records why the preferences could not be read.
    EXPECT_TRUE(kit::waitUntil([] { return ReminderPushService::instance().status().has_value(); }));
    EXPECT_TRUE(kit::waitUntil([] { return ReminderPushService::instance().syncsUnderWay() == 0; }));
    CompanyContextGate::setPushRegistration({});
    ReminderPushService::instance().resetForTesting();
    CompanyContextGate::setShellFactory({});
    CompanyContextGate::setShellOpener({});
}

// A shell on screen that is never drawn (here: its updates held) still asks,
// once the limit has run out; one off screen asks at once.
TEST_F(ShellTest, AShellNotDrawnStillAsksTheBackends)
{
    const ScopedTunable limit(FocusHomePage::kFirstLoadsAtTheLatest, std::chrono::milliseconds(20));
    for (const bool onScreen : {true, false}) {
        SCOPED_TRACE(onScreen ? "on screen, not drawn" : "off screen");
        backend.clearRequests();
        auto page = std::make_unique<FocusHomePage>(QList<CompanyChoice>{acme()}, acme(), [](CompanyChoice) { return done(); },
                                                    nullptr, false);
        auto* watch = new FirstPaintWatch(page.get());
        if (onScreen) {
            page->setUpdatesEnabled(false);
            page->resize(1000, 700);
            page->show();
            ASSERT_TRUE(kit::waitUntil([&] { return page->windowHandle() && page->windowHandle()->isExposed(); }));
        }
        page->open({acme()}, acme());
        EXPECT_TRUE(kit::waitUntil([&] { return rightsAskedFor(backend, "acme"); }));
        EXPECT_EQ(watch->paints, 0);
        page.reset();
        kit::settle();
    }
}

TEST_F(ShellTest, ASwitchConfirmedGivesAFreshShellForTheNewCompany)
{
    backend.on("GET", "/vortan/me/companies", 200,
               R"({"societes": [{"slug": "acme", "nom": "Acme"}, {"slug": "beta", "nom": "Beta"}]})");
    registerFocusHomeShell();
    CompanyContextGate gate;
    gate.resize(1000, 700);
    gate.show();
    FocusHomePage* first = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (first = qobject_cast<FocusHomePage*>(gate.shell())); }));
    EXPECT_EQ(first->company().slug, "acme");
    first->_openPage("Un", "article", plainPage("1"));
    first->_newSpace();
    QPointer<FocusHomePage> old(first);

    kit::click(first->topBar()->companyCell());
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&gate, "focus-company-beta", true) != nullptr; }));
    kit::click(kit::byKey(&gate, "focus-company-beta", true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&gate, "focus-confirm", true) != nullptr; }));
    EXPECT_NE(kit::byText(&gate, "Passer à Beta ?"), nullptr);
    kit::click(kit::byKey(&gate, "focus-confirm", true));

    FocusHomePage* fresh = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] {
        fresh = qobject_cast<FocusHomePage*>(gate.shell());
        return fresh && fresh->company().slug == "beta";
    }));
    EXPECT_TRUE(kit::waitUntil([&] { return old.isNull(); }));
    EXPECT_EQ(AppSession::instance().activeCompanySlug(), "beta");
    ASSERT_EQ(fresh->spaces().size(), 1);
    EXPECT_FALSE(fresh->activeSpace()->hasContent());
    EXPECT_EQ(fresh->view(), View::home);
    EXPECT_EQ(fresh->topBar()->companyCell()->nameLabel()->text(), "Beta");
    // The new shell loads its rights for the new company.
    EXPECT_TRUE(kit::waitUntil([&] { return rightsAskedFor(backend, "beta"); }));
    CompanyContextGate::setShellFactory({});
}
