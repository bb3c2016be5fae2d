/*
 * Drives the real application window, the sign-in page and the start-up failure page against a
 * scripted identity service and a fake HTTP backend. The script decides how signing in and out
 * ends, the session changes state, and the tests watch which screen the gate shows in answer.
 * Configuration, session and theme are global to the process, so the fixture sets up the first two
 * before a test and puts all three back after it. Answers arrive through the event loop, which is
 * why the checks wait for a condition or settle the window first.
 */
#include "core/config/app_config.h"
#include "core/reminders/reminder_models.h"
#include "core/session/app_session.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "engine/engine.h"
#include "engine/project.h"
#include "focus/focus_home_shell.h"
#include "focus/focus_task_view.h"
#include "login_page.h"
#include "scripted_auth.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/quiet_shell_backend.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/widget_kit.h"
#include "tiskrel_app.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Gives a test a session whose identity answers come from script, and a company backend that lists
// no companies until the test registers another answer. A test changes script or companies before
// the action that reads them.
class SessionGateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The company gate asks for the companies once signed in: none here.
        companies.on("GET", "/api/v1/me/companies", 200, R"({"data": []})");
        // The base URL is asked of the running fake, so the configuration can be loaded only once
        // companies exists.
        AppConfig::loadText(QStringLiteral("VORTAN_API_BASE_URL=") + companies.url("/api/v1"));
        // The service shares the script with the fixture, so what a test writes into script later
        // still reaches the session.
        AppSession::instance().resetForTesting(std::make_unique<ScriptedAuth>(script));
    }
    void TearDown() override
    {
        // These are process-wide: without this, the next test would start with this one's URLs,
        // session or dark theme.
        AppConfig::unload();
        AppSession::instance().resetForTesting();
        TiskrelTheme::apply(false);
    }

    static AppSession& session() { return AppSession::instance(); }

    FakeBackend companies;
    FakePlugins plugins;
    std::shared_ptr<AuthScript> script = std::make_shared<AuthScript>();
};

// Writes the widget to $TISKREL_ARTIFACTS/name.png when that folder is set.
void screenshot(QWidget* widget, const QString& name)
{
    kit::settle(); // the checks that follow look at the settled screen too
    const QString folder = qEnvironmentVariable("TISKREL_ARTIFACTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    EXPECT_TRUE(widget->grab().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
}

} // namespace

TEST_F(SessionGateTest, ShowsProgressThenSignInThenTheCompanyGate)
{
    TiskreLApp app;
    app.show();
    EXPECT_EQ(app.windowTitle(), QStringLiteral("TIskreL Suite"));
    // The gate is kept for the whole test because it stays the same widget; the page inside it is
    // what changes.
    auto* gate = kit::byKey<_SessionGate>(&app, QStringLiteral("session-gate"));
    ASSERT_TRUE(gate);
    // initialize() has not run yet, so it is not known whether someone is signed in, and the gate
    // can show neither the sign-in page nor the companies.
    EXPECT_EQ(gate->screen(), _SessionGate::Screen::progress);
    EXPECT_TRUE(kit::byKey(&app, QStringLiteral("progress-indicator"), true));

    kit::await(session().initialize());
    kit::settle();
    EXPECT_EQ(gate->screen(), _SessionGate::Screen::login);
    EXPECT_TRUE(kit::byKey(&app, QStringLiteral("login-page"), true));

    // Must be set before the click: with signInResult empty the scripted sign-in throws instead of
    // returning a session.
    script->signInResult = sessionWith(QStringLiteral("a"), std::nullopt);
    kit::click(kit::byKey(&app, QStringLiteral("login-sign-in")));
    EXPECT_EQ(gate->screen(), _SessionGate::Screen::progress); // the whole window while signing in
    ASSERT_TRUE(kit::waitUntil([&] { return gate->screen() == _SessionGate::Screen::company; }));
    // A QPointer turns null when its widget is destroyed, which lets the check after the sign-out
    // tell a deleted gate from a hidden one.
    QPointer<QWidget> first = gate->current();
    EXPECT_EQ(first->objectName(), QStringLiteral("company-gate"));

    // After a sign-out and a new sign-in the company gate is a new one.
    kit::await(session().signOut());
    kit::settle();
    EXPECT_EQ(gate->screen(), _SessionGate::Screen::login);
    // The pointer turns null only when the old gate is really destroyed, so the pending events get
    // another round before the check.
    kit::settle();
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(kit::await(session().signIn()));
    kit::settle();
    EXPECT_EQ(gate->screen(), _SessionGate::Screen::company);
}

TEST_F(SessionGateTest, ARefreshThatFailsBringsBackTheSignInPage)
{
    TestSession signedIn;
    signedIn.nextRefreshFails();
    TiskreLApp app;
    app.show();
    EXPECT_TRUE(kit::byKey(&app, QStringLiteral("company-gate"), true));
    // The failed refresh has two effects: the caller gets the exception, and the session ends,
    // which the gate answers by going back to the sign-in page.
    EXPECT_ANY_THROW(kit::await(session().validAccessToken(true, QStringLiteral("test-token"))));
    kit::settle();
    EXPECT_TRUE(kit::byKey(&app, QStringLiteral("login-page"), true));
}

TEST_F(SessionGateTest, TheSignInPageShowsTheLastErrorAndTheBusyButton)
{
    // The bar must still be there when looked at, however slow the machine.
    const ScopedTunable lastingBar(kSnackBarDuration, 60s);
    kit::await(session().initialize());
    LoginPage page;
    page.resize(1200, 800);
    page.show();
    EXPECT_FALSE(kit::byKey(&page, QStringLiteral("login-error"), true));
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("Connexion TiskrelID")));
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("Utilise ton compte central Tiskrel pour accéder à ton espace entreprise.")));
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("Se connecter avec TiskrelID")));
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("Client tiskrel")));

    // Outside the gate the page stays: the failure also comes as a snack bar.
    script->signInFailure = QStringLiteral("Connexion TiskrelID refusée.");
    // signInResult was left empty, so this press ends in an AuthException that carries the text
    // set above.
    auto* button = kit::byKey<QPushButton>(&page, QStringLiteral("login-sign-in"));
    kit::click(button);
    // The scripted answer takes a millisecond, so the button is looked at while the sign-in is
    // still under way.
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("Connexion…")));
    ASSERT_TRUE(kit::waitUntil([&] { return !session().isBusy(); }));
    kit::settle();
    EXPECT_TRUE(button->isEnabled());
    auto* error = kit::byKey<QLabel>(&page, QStringLiteral("login-error-text"), true);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), QStringLiteral("Connexion TiskrelID refusée."));
    // With Qt's default the label would guess the format, and a message containing tags could be
    // drawn as markup.
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
    auto* snack = kit::byKey<TiskrelSnackBar>(&page, QStringLiteral("tiskrel-snack-bar"));
    ASSERT_TRUE(snack);
    EXPECT_EQ(snack->text(), QStringLiteral("Connexion TiskrelID refusée."));
}

// The account page that asked for the sign-out is gone when the identity
// server's failure comes back: the sign-in page shows it, once.
TEST_F(SessionGateTest, AFailedSignOutIsShownOnTheSignInPageOnce)
{
    const ScopedTunable lastingBar(kSnackBarDuration, 60s);
    serveQuietShell(companies);
    // One company is enough to reach the home shell without a choice; the two companies in the
    // screenshot test bring up the chooser instead.
    companies.on("GET", "/vortan/me/companies", 200, R"({"data": [{"slug": "acme", "nom": "Acme"}]})");
    registerFocusHomeShell();
    script->signInResult = sessionWith(QStringLiteral("a"), std::nullopt);
    // The session is signed in before the window exists, so the application goes on to the home
    // shell and the sign-in page plays no part yet.
    kit::await(session().initialize());
    ASSERT_TRUE(kit::await(session().signIn()));
    TiskreLApp app;
    app.resize(1000, 700);
    app.show();
    FocusHomePage* shell = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (shell = kit::byKey<FocusHomePage>(&app, QStringLiteral("focus-home-page"), true)); }));
    shell->_openAccount();
    QWidget* logout = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (logout = kit::byKey(&app, QStringLiteral("focus-logout"), true)); }));

    // From here on the scripted sign-out throws this text after its delay.
    script->signOutFailure = QStringLiteral("Déconnexion TiskrelID indisponible.");
    kit::click(logout);
    TiskrelSnackBar* snack = nullptr;
    // Both must hold together: the bar has to be visible while the sign-in page is the one shown,
    // not on the account page that is closing.
    ASSERT_TRUE(kit::waitUntil([&] {
        snack = kit::byKey<TiskrelSnackBar>(&app, QStringLiteral("tiskrel-snack-bar"), true);
        return snack && kit::byKey(&app, QStringLiteral("login-page"), true);
    }));
    EXPECT_EQ(snack->text(), QStringLiteral("Déconnexion TiskrelID indisponible."));
    // The user is signed out here even though the identity server reported a failure.
    EXPECT_FALSE(session().user());
    EXPECT_FALSE(session().lastError()); // the sign-in error box stays for sign-ins

    // Once: the next sign-in page has nothing to tell.
    snack->deleteLater();
    kit::settle();
    LoginPage again;
    again.show();
    kit::settle();
    EXPECT_FALSE(kit::byKey(&again, QStringLiteral("tiskrel-snack-bar")));
    EXPECT_FALSE(kit::byKey(&app, QStringLiteral("tiskrel-snack-bar"), true));
    // The shell factory is static and TearDown does not touch it, so it is cleared here for the
    // tests that follow.
    CompanyContextGate::setShellFactory({});
}

// A task's module opens as a full-screen route of the application's root
// navigator, above the whole home shell, not inside the space; closing it
// reloads the tasks.
TEST_F(SessionGateTest, ATaskModuleOpensAboveTheShell)
{
    serveQuietShell(companies);
    companies.on("GET", "/vortan/me/companies", 200, R"({"data": [{"slug": "acme", "nom": "Acme"}]})");
    registerFocusHomeShell();
    script->signInResult = sessionWith(QStringLiteral("a"), std::nullopt);
    kit::await(session().initialize());
    ASSERT_TRUE(kit::await(session().signIn()));
    TiskreLApp app;
    app.resize(1000, 700);
    app.show();
    FocusHomePage* shell = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (shell = kit::byKey<FocusHomePage>(&app, QStringLiteral("focus-home-page"), true)); }));
    auto* routes = kit::byKey<TiskrelPageStack>(&app, QStringLiteral("tiskrel-routes"));
    ASSERT_TRUE(routes);
    // One route is the starting point: opening the module must raise it to 2 and closing it must
    // bring it back to 1.
    EXPECT_EQ(routes->count(), 1);

    // The action named in the task's context is what makes the task view offer the button looked
    // for below.
    shell->_openTask(ReminderItem::fromJson(Json::parse(R"({"id": 5, "title": "Prestation du jour",
                                                            "context": {"action": "prestations_journalieres"}})")));
    FocusActionButton* action = nullptr;
    // The task view appears after some event handling, and the button is recognised by its label
    // among the visible ones, so the search is repeated until it succeeds.
    ASSERT_TRUE(kit::waitUntil([&] {
        for (FocusActionButton* button : app.findChildren<FocusActionButton*>())
            if (button->isVisible() && button->text() == QStringLiteral("Valider la prestation"))
                action = button;
        return action != nullptr;
    }));
    // Taken before the click, to compare both navigators afterwards: the root one goes from 1 to 2
    // while the space's own one stays at 1.
    TiskrelPageStack* spaceNavigator = shell->activeSpace()->navigator();
    kit::click(action);
    ASSERT_TRUE(kit::waitUntil([&] { return routes->count() == 2; }));
    kit::settle();
    EXPECT_EQ(spaceNavigator->count(), 1);
    EXPECT_FALSE(shell->isVisible());
    QWidget* page = routes->top();
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->geometry().size(), routes->size()); // the whole window
    // Counted while the module is open, so whatever loads happened earlier do not matter: only a
    // request sent after closing can exceed this number.
    const int loads = companies.count("GET", "/main/reminders");

    // Its own back button closes it; the task list is loaded again.
    auto* back = kit::byKey(page, QStringLiteral("tiskrel-header-back"), true);
    ASSERT_TRUE(back);
    kit::click(back);
    ASSERT_TRUE(kit::waitUntil([&] { return routes->count() == 1 && shell->isVisible(); }));
    EXPECT_TRUE(kit::waitUntil([&] { return companies.count("GET", "/main/reminders") > loads; }));
    CompanyContextGate::setShellFactory({});
}

// Checks both sides of each limit: 699 is mobile and 700 tablet, 1099 is tablet and 1100 desktop.
// The pure width functions are checked first, then a real page of the same width, so a page that
// ignores the functions fails too.
TEST_F(SessionGateTest, WidthClasses)
{
    struct Case {
        int width;
        DeviceType type;
        double card;
        int padding;
        int brand;
    };
    for (const Case& c : {Case{699, DeviceType::mobile, 699 * 0.92, 16, 34}, Case{700, DeviceType::tablet, 460, 24, 34},
                          Case{1099, DeviceType::tablet, 460, 24, 34}, Case{1100, DeviceType::desktop, 520, 32, 44}}) {
        EXPECT_EQ(ResponsiveHelper::deviceTypeFor(c.width), c.type) << c.width;
        EXPECT_DOUBLE_EQ(ResponsiveHelper::loginCardWidthFor(c.width), c.card) << c.width;
        EXPECT_EQ(ResponsiveHelper::pageHorizontalPaddingFor(c.width), c.padding) << c.width;

        LoginPage page;
        page.resize(c.width, 900);
        page.show();
        kit::settle();
        EXPECT_EQ(ResponsiveHelper::screenWidth(&page), c.width);
        EXPECT_EQ(ResponsiveHelper::isDesktop(&page), c.type == DeviceType::desktop);
        // Widget widths are whole pixels, so the fraction is cut: 699 * 0.92 is 643.08 and the
        // card is 643 wide.
        EXPECT_EQ(kit::byKey(&page, QStringLiteral("login-card"))->width(), int(c.card)) << c.width;
        const int margin = kit::byKey(&page, QStringLiteral("login-card"))->mapTo(&page, QPoint(0, 0)).x();
        // The padding is a lower bound, not the exact margin: on mobile the 643 pixel card leaves
        // 56 of the 699 pixels to share between both sides, and 16 on the left is enough.
        EXPECT_GE(margin, c.padding) << c.width;
        EXPECT_EQ(kit::byKey<QLabel>(&page, QStringLiteral("login-brand"))->font().pixelSize(), c.brand) << c.width;
    }
}

// Runs the same screens in light and then in dark. Each pass has to leave the session signed out
// and the script without a result, because the next pass begins with a sign-in that must fail.
TEST_F(SessionGateTest, Screenshots)
{
    for (bool dark : {false, true}) {
        TiskrelTheme::apply(dark);
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        {
            // The first pass leaves an initialised session behind; a new one puts the progress
            // page back in its starting situation.
            AppSession::instance().resetForTesting(std::make_unique<ScriptedAuth>(script));
            ProgressPage progress;
            progress.resize(900, 640);
            progress.show();
            screenshot(&progress, QStringLiteral("progress-page-") + theme);
            EXPECT_TRUE(kit::drawnWellOnceLaidOut(&progress, {"progress-indicator"}));
        }
        kit::await(session().initialize());
        script->signInFailure = QStringLiteral("Connexion TiskrelID annulée.");
        // Fails on purpose to fill the error box that loginKeys expects. The session reports the
        // failure through its result and its last error rather than by throwing.
        kit::await(session().signIn());
        LoginPage page;
        page.resize(1200, 800);
        page.show();
        screenshot(&page, QStringLiteral("login-page-") + theme);
        const QStringList loginKeys{"login-brand", "login-card", "login-shield", "login-title", "login-subtitle",
                                    "login-error", "login-sign-in", "login-client"};
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, loginKeys, true));
        LoginPage phone;
        phone.resize(390, 760);
        phone.show();
        screenshot(&phone, QStringLiteral("login-page-phone-") + theme);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&phone, loginKeys, true));

        // The company chooser: each row whole, its name and VAT number uncut.
        companies.on("GET", "/api/v1/me/companies", 200,
                     R"({"data": [{"slug": "acme", "nom": "Acme Rénovation et Toitures", "numero_tva": "BE0123456789"},
                                  {"slug": "beta", "nom": "Beta"}]})");
        script->signInResult = sessionWith(QStringLiteral("a"), std::nullopt);
        ASSERT_TRUE(kit::await(session().signIn()));
        {
            // The inner scope destroys the chooser before the sign-out below, so it does not see
            // the session end.
            CompanyContextGate chooser;
            chooser.resize(900, 640);
            chooser.show();
            // The rows exist only after the companies have been answered, so the picture has to
            // wait for the last one.
            ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&chooser, QStringLiteral("company-choice-beta"), true) != nullptr; }));
            screenshot(&chooser, QStringLiteral("company-chooser-") + theme);
            EXPECT_TRUE(kit::drawnWellOnceLaidOut(&chooser, {"company-chooser", "company-choice-acme", "company-choice-beta"}, true));
        }
        kit::await(session().signOut());
        // If the result stayed, the next pass would sign in successfully and its sign-in page
        // would have no error to draw.
        script->signInResult.reset();
    }
}

// A desktop theme switch applies at once; the old look lies over the new one
// and fades out, then goes.
TEST_F(SessionGateTest, ADesktopThemeSwitchFadesTheOldLookOut)
{
    // Long enough to find the veil after the switch, short enough that waiting for its end costs
    // little.
    const ScopedTunable fade(kThemeSwitchFade, 60ms);
    TiskreLApp app;
    app.resize(800, 600);
    app.show();
    kit::settle();

    app.followDesktopTheme(true);
    EXPECT_TRUE(TiskrelTheme::isDark());
    // Held through a QPointer because the veil deletes itself: a null pointer below is the proof
    // that the fade ended.
    QPointer<QWidget> veil = kit::byKey(&app, QStringLiteral("theme-fade"), true);
    ASSERT_TRUE(veil);
    EXPECT_EQ(veil->geometry(), app.rect());
    // The veil covers the whole window, so without this attribute it would swallow clicks for as
    // long as it fades.
    EXPECT_TRUE(veil->testAttribute(Qt::WA_TransparentForMouseEvents));
    ASSERT_TRUE(kit::waitUntil([&] { return veil.isNull(); }));

    app.followDesktopTheme(true); // no change, nothing to fade
    // Looked up without the extra argument used above.
    EXPECT_FALSE(kit::byKey(&app, QStringLiteral("theme-fade")));
    app.followDesktopTheme(false);
    EXPECT_FALSE(TiskrelTheme::isDark());
    EXPECT_TRUE(kit::byKey(&app, QStringLiteral("theme-fade"), true));
}

TEST_F(SessionGateTest, AConfigurationMissingOrEmptyShowsWhyTheProgramCannotStart)
{
    QTemporaryDir dir;
    // Writes one file into the temporary folder and gives back its path. The QFile is local, so it
    // is closed and its content flushed before the caller uses the path.
    const auto file = [&](const char* name, const QByteArray& content) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        return path;
    };
    // A file holding only blanks and line breaks gets the same reason as one of zero bytes; a path
    // that does not exist gets its own.
    const struct {
        QString path;
        QString reason;
    } cases[] = {
        {dir.filePath(QStringLiteral("absent.env")), QStringLiteral("Fichier de configuration .env introuvable dans l’application.")},
        {file("vide.env", ""), QStringLiteral("Le fichier de configuration .env est vide.")},
        {file("blanc.env", " \n\t\n"), QStringLiteral("Le fichier de configuration .env est vide.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Engine and view are new for each case, so a failure page mounted for an earlier one
        // cannot satisfy the checks. The view is attached before the loading because the failure
        // is mounted in it.
        engine::Engine engine{engine::Project(QString())};
        auto view = std::make_unique<engine::View>();
        engine.attachView(view.get());
        // Capturing must be closed by GetCapturedStderr, so the check in between is an EXPECT,
        // which does not leave the test early.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(loadStartupConfiguration(&engine, c.path));
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_NE(errors.find(c.reason.toStdString()), std::string::npos) << errors;
        // In the window too, not on standard error only.
        QWidget* root = view->rootWidget();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->objectName(), QStringLiteral("startup-failure"));
        auto* text = kit::byKey<QLabel>(root, QStringLiteral("startup-failure-text"));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), c.reason);
        EXPECT_NE(kit::byKey<QPushButton>(root, QStringLiteral("startup-failure-close")), nullptr);
    }

    // A readable file starts the program: nothing is mounted for it.
    engine::Engine engine{engine::Project(QString())};
    auto view = std::make_unique<engine::View>();
    engine.attachView(view.get());
    EXPECT_TRUE(loadStartupConfiguration(&engine, file("bon.env", "RH_API_BASE_URL=https://rh.example/api\n")));
    // A null root shows that success leaves the view for the real program to fill.
    EXPECT_EQ(view->rootWidget(), nullptr);
    EXPECT_EQ(AppConfig::rhApiBaseUrl(), QStringLiteral("https://rh.example/api"));
}

TEST_F(SessionGateTest, WithoutTheSecureStorageTheReasonIsShownWithAWayToClose)
{
    // Set before initialize(), the call expected to fail because of it.
    plugins.failStorage = true;
    QString failure;
    try {
        kit::await(session().initialize());
    } catch (const std::exception& error) {
        failure = stripExceptionPrefix(errorText(error));
    }
    // Also catches the case where nothing was thrown: failure would then still be empty.
    EXPECT_EQ(failure, QStringLiteral("Stockage sécurisé indisponible : Aucun trousseau disponible."));

    StartupFailurePage page(failure);
    page.resize(800, 600);
    page.show();
    EXPECT_EQ(kit::byKey<QLabel>(&page, QStringLiteral("startup-failure-text"))->text(), failure);
    auto* close = kit::byKey<QPushButton>(&page, QStringLiteral("startup-failure-close"));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->text(), QStringLiteral("Fermer"));
    screenshot(&page, QStringLiteral("startup-failure"));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"startup-failure-text", "startup-failure-close"}, true));
    // Closing the page is what makes the engine end the program.
    kit::click(close);
    EXPECT_FALSE(page.isVisible());
}
