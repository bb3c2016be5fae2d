/*
 * Checks how a signed-in user gets to a company: the request for the company list and its
 * decoding, then the gate that opens a shell, offers a chooser or shows an error card. It also
 * covers the push registration that follows an opened company, and the address built for a web
 * page. Fixture tests sign in, register the fake's answers, and only then build a gate and wait
 * for its loading to end. The session, the push service, the configuration and the gate's shell
 * hooks are shared by the process, so they are reset between tests.
 */
#include "core/auth/secure_auth_store.h"
#include "core/company/company_access_service.h"
#include "core/company/company_context_gate.h"
#include "core/config/app_config.h"
#include "core/session/app_session.h"
#include "core/utils/exceptions.h"
#include "engine/engine.h"
#include "focus/gestion_web_page.h"
#include "reminders/services/reminder_push_service.h"
#include "reminders/reminders_pages.h"

#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

const QString kCompanyKey = QString::fromLatin1(SecureAuthStore::kCompanyKey);

// Wraps a list under the key a test wants: companies("data", "[]") gives {"data": []}. The tests
// vary the key because the decoder reads several.
QByteArray companies(const char* key, const char* list) { return QByteArray("{\"") + key + "\": " + list + "}"; }

// The two entries differ on purpose in shape: one is named by "nom", the other by "name" and
// without a VAT number, which is then read as an empty text.
const char* kTwo = R"([{"slug": "acme", "nom": "Acme SA", "numero_tva": "BE0123"}, {"slug": "beta", "name": "Beta"}])";

// Signed in with the real secure-storage store, on the fake plug-ins.
class CompanyGateTest : public ::testing::Test {
protected:
    FakePlugins plugins;
    FakeBackend backend;

    void SetUp() override
    {
        // Both base addresses lead to the same fake, and the path tells them apart: /api/v1/...
        // for the companies, /main/... for the reminder preferences.
        AppConfig::loadText(QStringLiteral("VORTAN_API_BASE_URL=%1/api/v1\nTISKREL_SERVER_API_URL=%1/main/\n").arg(backend.baseUrl()));
        // Push is off by default, so a registration started by an opened company ends without a
        // status. A test that needs another outcome registers its own answer before building the
        // gate.
        backend.on("GET", "/main/reminder-preferences", 200, R"({"data": {"push_enabled": false}})");
        ReminderPushService::instance().resetForTesting();
        // The program's start-up hands the gate the push registration.
        registerReminderPushRegistration();
        // With no factory set, the gate shows its own placeholder, a label holding the slug. The
        // factories in the tests below reuse its object name so that shownSlug() finds either.
        CompanyContextGate::setShellFactory({});
    }
    void TearDown() override
    {
        kit::settle(5);
        // A registration runs on its own and can outlast the gate that started it. It has to end
        // before the session and configuration it works with are reset below.
        EXPECT_TRUE(kit::waitUntil([] { return ReminderPushService::instance().syncsUnderWay() == 0; }));
        CompanyContextGate::setShellFactory({});
        AppSession::instance().resetForTesting();
        ReminderPushService::instance().resetForTesting();
        AppConfig::unload();
    }

    // A company is written both to the storage and to the session, as after a real earlier choice.
    // With nullopt nothing is remembered, and a value already in the storage is left there.
    void signIn(std::optional<QString> company)
    {
        AppSession::instance().resetForTesting(nullptr, nullptr);
        AuthSession session;
        session.accessToken = QStringLiteral("gate-token");
        session.user = TestSession::testUser();
        if (company)
            plugins.storage.insert(kCompanyKey, *company);
        AppSession::instance().setSignedInForTesting(session, company);
    }

    // Calling it again replaces the answer for later requests, which is how a test changes what
    // the server says between two loads.
    void serve(QByteArray body, int status = 200) { backend.on("GET", "/api/v1/me/companies", status, std::move(body)); }

    // Gives an empty text when no shell is shown, so comparing with "" checks that none is.
    static QString shownSlug(CompanyContextGate& gate)
    {
        auto* shell = kit::byKey<QLabel>(&gate, "home-shell-placeholder", true);
        return shell ? shell->text() : QString();
    }
    static QString errorText(CompanyContextGate& gate)
    {
        auto* label = kit::byKey<QLabel>(&gate, "company-error-text", true);
        return label ? label->text() : QString();
    }
    // True once loading is over, whatever came of it: a shell, the chooser or the error card.
    // Tests must still check which one.
    static bool settled(CompanyContextGate& gate) { return !gate.isLoading(); }
};

} // namespace

TEST(CompanyChoiceTest, FromJson)
{
    const CompanyChoice a = CompanyChoice::fromJson(Json::parse(R"({"slug": " acme ", "nom": " Acme ", "numero_tva": "BE1"})"));
    EXPECT_EQ(a, (CompanyChoice{"acme", "Acme", "BE1"}));
    // A null "slug" counts as missing, so "societe_slug" is read instead. The VAT number likewise
    // comes from "vat_number" when "numero_tva" is absent.
    const CompanyChoice b = CompanyChoice::fromJson(Json::parse(R"({"slug": null, "societe_slug": "beta", "vat_number": "FR2"})"));
    EXPECT_EQ(b, (CompanyChoice{"beta", "beta", "FR2"})); // listed under its slug
    // A numeric slug is taken as text: 42 becomes "42".
    const CompanyChoice c = CompanyChoice::fromJson(Json::parse(R"({"slug": 42, "nom": "", "name": "X"})"));
    EXPECT_EQ(c, (CompanyChoice{"42", "42", ""})); // an empty "nom" is still the one read
    // The whole dump is compared, so the order of the keys is checked too.
    EXPECT_EQ(a.toJson().dump(), R"({"slug":"acme","nom":"Acme","numero_tva":"BE1"})");
}

TEST(CompanyChoiceTest, DecodeTakesTheFirstKeyPresent)
{
    const auto companiesIn = [](const char* body) { return CompanyAccessService::_decode(HttpResponse{200, {}, body, {}, {}}); };
    // An empty "societes" is present and wins, so "companies" is not read. A null one, in the next
    // case, counts as absent and the following key is tried.
    EXPECT_TRUE(companiesIn(R"({"societes": [], "companies": [{"slug": "a"}]})").isEmpty());
    EXPECT_EQ(companiesIn(R"({"societes": null, "companies": [{"slug": "a"}]})").size(), 1);
    // Of the four entries, the one without a slug and the bare number are dropped without an
    // error, leaving "a" and "b".
    EXPECT_EQ(companiesIn(R"({"data": [{"slug": "a"}, {"nom": "sans slug"}, 3, {"societe_slug": "b"}]})").size(), 2);
    // A bare array or an object with no known key gives an empty list, while a known key holding
    // something other than a list, or a body that is not JSON, throws.
    EXPECT_TRUE(companiesIn(R"([{"slug": "a"}])").isEmpty());
    EXPECT_TRUE(companiesIn(R"({})").isEmpty());
    EXPECT_THROW(companiesIn(R"({"societes": {"slug": "a"}})"), FormatException);
    EXPECT_THROW(companiesIn("<html>"), FormatException);
}

TEST_F(CompanyGateTest, ServiceSendsTheApplicationAndReadsErrors)
{
    signIn(QStringLiteral("acme"));
    serve(companies("companies", kTwo));
    const QList<CompanyChoice> list = kit::await(CompanyAccessService().accessibleCompanies());
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1], (CompanyChoice{"beta", "Beta", ""}));
    const RecordedRequest sent = backend.requests("GET", "/api/v1/me/companies").last();
    EXPECT_EQ(sent.queryValue("application"), "tiskrel");
    EXPECT_EQ(sent.header("Accept"), "application/json");
    EXPECT_EQ(sent.header("Authorization"), "Bearer gate-token");

    // On a refused request the body's "message" becomes the text of the exception.
    serve(R"({"message": "Compte suspendu. "})", 403);
    try {
        kit::await(CompanyAccessService().accessibleCompanies());
        FAIL();
    } catch (const Exception& error) {
        EXPECT_EQ(error.toString(), "Compte suspendu. "); // not trimmed
    }
}

// The start-up asks for the companies before the gate exists; the gate's
// load takes that answer, once, and only for the user it was asked for.
TEST_F(CompanyGateTest, CompaniesAskedAheadServeTheNextLoadOfTheSameUser)
{
    const QString path = QStringLiteral("/api/v1/me/companies");
    signIn(QStringLiteral("acme"));
    serve(companies("companies", kTwo));
    CompanyAccessService::askAhead();
    // The request must have reached the fake before the answer is changed below, or it could be
    // given the one-company list.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", path) == 1; }));
    serve(companies("companies", R"([{"slug": "solo", "nom": "Solo"}])"));
    // Two companies and still one request: this is the answer asked ahead. It is used up by this
    // call, so the next one sends a second request and gets the new list of one.
    EXPECT_EQ(kit::await(CompanyAccessService().accessibleCompanies()).size(), 2);
    EXPECT_EQ(backend.count("GET", path), 1);
    EXPECT_EQ(kit::await(CompanyAccessService().accessibleCompanies()).size(), 1);
    EXPECT_EQ(backend.count("GET", path), 2);

    // This time the answer asked ahead holds one company and belongs to the first user. Another
    // login then signs in, so the load must ignore it: two companies, a fourth request, and the
    // new user's token.
    CompanyAccessService::askAhead();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", path) == 3; }));
    AuthSession other;
    other.accessToken = QStringLiteral("other-token");
    other.user = TestSession::testUser();
    other.user.login = QStringLiteral("autre.compte");
    AppSession::instance().setSignedInForTesting(other, QStringLiteral("acme"));
    serve(companies("companies", kTwo));
    EXPECT_EQ(kit::await(CompanyAccessService().accessibleCompanies()).size(), 2);
    EXPECT_EQ(backend.count("GET", path), 4);
    EXPECT_EQ(backend.requests("GET", path).last().header("Authorization"), "Bearer other-token");
}

TEST_F(CompanyGateTest, ARememberedCompanyStillReachedOpensAtOnce)
{
    signIn(QStringLiteral("beta"));
    serve(companies("societes", kTwo));
    // The number 1 counts as on, like true. It is registered before the gate is built because
    // opening the company starts the push registration.
    backend.on("GET", "/main/reminder-preferences", 200, R"({"data": {"push_enabled": 1}})");
    CompanyContextGate gate;
    gate.resize(900, 700);
    gate.show();
    ASSERT_TRUE(kit::waitUntil([&] { return settled(gate); }));
    EXPECT_EQ(shownSlug(gate), "beta");
    EXPECT_FALSE(kit::byKey(&gate, "company-chooser", true));
    EXPECT_EQ(gate.selectedCompany()->nom, "Beta");
    // The push registration runs on its own and records why it cannot work here.
    ASSERT_TRUE(kit::waitUntil([] { return ReminderPushService::instance().status().has_value(); }));
    EXPECT_EQ(*ReminderPushService::instance().status(), "Firebase indisponible : aucune configuration Firebase pour ce poste");
    EXPECT_EQ(shownSlug(gate), "beta");
}

TEST_F(CompanyGateTest, ARememberedCompanyNoLongerReachedIsForgotten)
{
    signIn(QStringLiteral("gone"));
    serve(companies("societes", kTwo));
    CompanyContextGate gate;
    gate.show();
    ASSERT_TRUE(kit::waitUntil([&] { return settled(gate); }));
    // "gone" is not in the list, so the slug is cleared from the session and from the storage.
    // Left in the storage, it would be tried again at the next start.
    EXPECT_FALSE(AppSession::instance().activeCompanySlug());
    EXPECT_FALSE(plugins.storage.contains(kCompanyKey));
    EXPECT_TRUE(kit::byKey(&gate, "company-chooser", true));
    EXPECT_TRUE(kit::byText(&gate, "Choisir une société"));
    EXPECT_TRUE(kit::byText(&gate, "Acme SA"));
    EXPECT_TRUE(kit::byText(&gate, "BE0123"));
    EXPECT_EQ(shownSlug(gate), "");
}

// While the list is asked for, the remembered company's shell is built hidden; it is shown and
// opened once the list reaches that company, and dropped unopened when it does not.
TEST_F(CompanyGateTest, TheRememberedCompanysShellIsBuiltAheadAndOpenedOnlyWhenReached)
{
    // One entry for each call of the factory. The QPointer turns null when the widget is
    // destroyed, which is how the test sees that a shell was dropped.
    struct Built {
        QPointer<QWidget> shell;
        bool ahead = false;
        int opened = 0;
    };
    for (const bool reached : {true, false}) {
        SCOPED_TRACE(reached ? "reached" : "no longer reached");
        signIn(reached ? QStringLiteral("beta") : QStringLiteral("gone"));
        // The list is held at the fake until the shell built ahead has been looked at.
        HeldAnswers list;
        // Registered before the gate exists, so its request cannot be answered until release() is
        // called.
        backend.on("GET", "/api/v1/me/companies", list.hold(FakeResponse::json(200, companies("societes", kTwo))));
        QList<Built> built;
        CompanyContextGate::setShellFactory([&built](const QString& slug, CompanyContextGate* gate) -> QWidget* {
            auto* shell = new QLabel(slug, gate);
            shell->setObjectName(QStringLiteral("home-shell-placeholder"));
            built.append({shell, gate->buildsAhead(), 0});
            return shell;
        });
        // When the opener runs, the gate must already hold the company read from the list: "Beta"
        // is its name there, while the remembered value is only the slug "beta".
        CompanyContextGate::setShellOpener([&built](QWidget* shell, CompanyContextGate* gate) {
            for (Built& entry : built)
                if (entry.shell == shell) {
                    ++entry.opened;
                    EXPECT_EQ(gate->selectedCompany()->nom, "Beta");
                }
        });
        CompanyContextGate gate;
        gate.resize(900, 700);
        gate.show();
        ASSERT_TRUE(kit::waitUntil([&] { return !built.isEmpty(); }));
        EXPECT_TRUE(gate.isLoading());
        // The waiting page, shown meanwhile, has its spinner drawn in its middle.
        auto* spinner = kit::byKey<QProgressBar>(&gate, "company-gate-progress", true);
        ASSERT_TRUE(spinner);
        EXPECT_EQ(spinner->width(), 160);
        // The two pixels allow for rounding. In a gate of 900 by 700, the centre may lie between
        // 448 and 452 across and between 348 and 352 down.
        EXPECT_LE(std::abs(spinner->geometry().center().y() - gate.height() / 2), 2);
        EXPECT_LE(std::abs(spinner->geometry().center().x() - gate.width() / 2), 2);
        EXPECT_TRUE(built.first().ahead);
        EXPECT_FALSE(built.first().shell->isVisible());
        // A shell built ahead is not yet the gate's shell: shell() stays null until the list has
        // confirmed the company.
        EXPECT_EQ(gate.shell(), nullptr);
        list.release();
        ASSERT_TRUE(kit::waitUntil([&] { return settled(gate); }));
        // Still one entry after the answer: the shell built ahead is the one opened, not a second
        // one built in its place.
        ASSERT_EQ(built.size(), 1);
        if (reached) {
            EXPECT_EQ(gate.shell(), built.first().shell);
            EXPECT_EQ(shownSlug(gate), "beta");
            EXPECT_EQ(built.first().opened, 1);
        } else {
            // The widget may be destroyed a little after loading has ended, hence the wait instead
            // of a direct check.
            EXPECT_TRUE(kit::waitUntil([&] { return built.first().shell.isNull(); }));
            EXPECT_EQ(built.first().opened, 0);
            EXPECT_TRUE(kit::byKey(&gate, "company-chooser", true));
        }
        // TearDown empties the factory but not the opener. This one refers to the round's own
        // list, so it is removed while that list still exists.
        CompanyContextGate::setShellOpener({});
    }
}

// The companies asked ahead go out from a thread of their own: the gate
// builds the remembered company's shell as it is made, while they are on
// their way, takes that answer, and holds the window's first frame until the
// answer has reached that company.
TEST_F(CompanyGateTest, WithTheCompaniesAskedAheadTheShellIsBuiltAtOnceAndTheFirstFrameWaitsForIt)
{
    signIn(QStringLiteral("beta"));
    const QString path = QStringLiteral("/api/v1/me/companies");
    // The list is held at the fake until the first frame has been looked at.
    HeldAnswers list;
    backend.on("GET", path, list.hold(FakeResponse::json(200, companies("societes", kTwo))));
    // Empty until the factory runs, which tells "never called" apart from "called with no request
    // in flight".
    std::optional<int> inFlightAtBuild;
    CompanyContextGate::setShellFactory([&inFlightAtBuild](const QString& slug, CompanyContextGate* gate) -> QWidget* {
        inFlightAtBuild = AuthenticatedHttpClient::requestsInFlight();
        auto* shell = new QLabel(slug, gate);
        shell->setObjectName(QStringLiteral("home-shell-placeholder"));
        return shell;
    });
    // With the wait raised to an hour, a first frame seen in this test comes from the answer and
    // not from the wait running out.
    ScopedTunable longWait(CompanyContextGate::kFirstScreenWait, std::chrono::hours(1));
    engine::Engine engine{engine::Project(QString())};
    engine::View view;
    view.resize(900, 700);
    engine.attachView(&view);
    int frames = 0;
    engine.setNextFrameCallback([&frames] { ++frames; });

    CompanyAccessService::askAhead();
    auto* gate = new CompanyContextGate;
    // Checked straight after the constructor, with no event loop run in between: the shell was
    // built inside it, while the request asked ahead was already counted as in flight.
    EXPECT_EQ(inFlightAtBuild, 1);
    engine.mountRootWidget(gate);
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", path) == 1; }));
    // The waits above let events run, so a frame that was not held back would have had its chance
    // to be counted.
    EXPECT_EQ(frames, 0);
    EXPECT_TRUE(gate->isLoading());
    list.release();
    ASSERT_TRUE(kit::waitUntil([&] { return frames == 1; }));
    EXPECT_TRUE(settled(*gate));
    // The view stays hidden here (the host shows its window): the shell is the gate's.
    auto* shell = qobject_cast<QLabel*>(gate->shell());
    ASSERT_TRUE(shell);
    EXPECT_EQ(shell->text(), "beta");
    // One request in all: the gate took the answer asked ahead and sent none of its own.
    EXPECT_EQ(backend.count("GET", path), 1);
}

TEST_F(CompanyGateTest, TheOnlyCompanyIsTakenAndRemembered)
{
    signIn(std::nullopt);
    serve(companies("data", R"([{"slug": "solo", "nom": "Solo"}])"));
    CompanyContextGate gate;
    gate.show();
    ASSERT_TRUE(kit::waitUntil([&] { return settled(gate); }));
    // With one company in the list there is nothing to choose: it is opened at once, then kept in
    // the session and the storage as if picked by hand.
    EXPECT_EQ(shownSlug(gate), "solo");
    EXPECT_EQ(AppSession::instance().activeCompanySlug(), "solo");
    EXPECT_EQ(plugins.storage.value(kCompanyKey), "solo");
}

TEST_F(CompanyGateTest, NoCompanyAndFailuresShowTheCardWithRetry)
{
    signIn(std::nullopt);
    // chopped(1) takes off the closing brace so that a second key can be added, giving
    // {"societes": [], "companies": [{"slug": "a"}]}. The empty "societes" wins, so the user has
    // no company.
    serve(companies("societes", "[]").chopped(1) + R"(, "companies": [{"slug": "a"}]})");
    CompanyContextGate gate;
    gate.show();
    ASSERT_TRUE(kit::waitUntil([&] { return settled(gate); }));
    EXPECT_EQ(errorText(gate), "Aucune société active n’est accessible pour ce compte.");

    serve(R"({"message": "Service en maintenance."})", 500);
    kit::click(kit::byText(&gate, "Réessayer"));
    // Waits for the new text and not for the end of loading, which could still be true from the
    // load before the click.
    ASSERT_TRUE(kit::waitUntil([&] { return errorText(gate) == "Service en maintenance."; }));

    // A failure whose body is not JSON has no message to show, so the text falls back to the
    // status code.
    serve("<html>oops</html>", 500);
    kit::click(kit::byText(&gate, "Réessayer"));
    ASSERT_TRUE(kit::waitUntil([&] { return errorText(gate) == "Impossible de charger les sociétés (HTTP 500)."; }));

    // A proxy's page with a success status: no parser text in English.
    serve("<html>oops</html>", 200);
    kit::click(kit::byText(&gate, "Réessayer"));
    ASSERT_TRUE(kit::waitUntil([&] { return errorText(gate) == "Réponse inattendue du serveur."; }));
    // The first load and three clicks make four requests, so the gate does not retry by itself.
    EXPECT_EQ(backend.count("GET", "/api/v1/me/companies"), 4);
}

TEST_F(CompanyGateTest, ChoosingSwitchesToAFreshShell)
{
    int built = 0;
    CompanyContextGate::setShellFactory([&built](const QString& slug, CompanyContextGate* gate) {
        ++built;
        auto* shell = new QLabel(slug, gate);
        shell->setObjectName(QStringLiteral("home-shell-placeholder"));
        return shell;
    });
    signIn(std::nullopt);
    serve(companies("societes", kTwo));
    CompanyContextGate gate;
    gate.show();
    ASSERT_TRUE(kit::waitUntil([&] { return settled(gate); }));
    kit::click(kit::byKey(&gate, "company-choice-acme"));
    ASSERT_TRUE(kit::waitUntil([&] { return shownSlug(gate) == "acme"; }));
    EXPECT_EQ(AppSession::instance().activeCompanySlug(), "acme");
    EXPECT_EQ(plugins.storage.value(kCompanyKey), "acme");
    // Serves twice: to check that the same shell is kept, and later that it has been destroyed.
    const QPointer<QWidget> first = gate.shell();

    // The active company again: nothing happens.
    gate.select(gate.companies().at(0));
    // Gives an unwanted rebuild the time to happen before its absence is checked.
    kit::settle(5);
    EXPECT_EQ(gate.shell(), first.data());
    EXPECT_EQ(built, 1);

    // The shell's switch: the progress page, then a new shell.
    gate.select(gate.companies().at(1));
    // Loading is already under way when select() returns, before any event is handled.
    EXPECT_TRUE(gate.isLoading());
    ASSERT_TRUE(kit::waitUntil([&] { return shownSlug(gate) == "beta"; }));
    // Lets the old shell's destruction finish, since it may come after the new one is shown.
    kit::settle(5);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(built, 2);

    // A switch made elsewhere reaches the gate through the session.
    kit::await(AppSession::instance().selectCompany(QStringLiteral("acme")));
    ASSERT_TRUE(kit::waitUntil([&] { return shownSlug(gate) == "acme"; }));
    kit::await(AppSession::instance().selectCompany(QStringLiteral("unknown")));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&gate, "company-chooser", true) != nullptr; }));
    // The three shells are acme, beta and acme again. The slug that is not in the list builds none
    // and brings back the chooser.
    EXPECT_EQ(built, 3);
}

TEST_F(CompanyGateTest, PushSyncNeedsAUserAndACompanyAndPushOn)
{
    // No gate is built in this test, so each sync is started by hand and the requests can be
    // counted exactly.
    AppSession::instance().resetForTesting(nullptr, nullptr);
    kit::await(ReminderPushService::instance().syncForActiveContext());
    EXPECT_EQ(backend.count("GET", "/main/reminder-preferences"), 0);

    signIn(QStringLiteral("acme"));
    kit::await(ReminderPushService::instance().syncForActiveContext());
    EXPECT_EQ(backend.count("GET", "/main/reminder-preferences"), 1);
    EXPECT_FALSE(ReminderPushService::instance().status()); // push off: nothing to do

    backend.on("GET", "/main/reminder-preferences", 500, R"({"message": "Préférences indisponibles."})");
    // A failed request does not throw out of the sync: the await returns and the server's message
    // is kept as the status.
    kit::await(ReminderPushService::instance().syncForActiveContext());
    EXPECT_EQ(ReminderPushService::instance().status(), "Préférences indisponibles.");

    // The reminders client's own reading of answers, not a second copy of it.
    backend.on("GET", "/main/reminder-preferences", 200, "<html>proxy</html>");
    kit::await(ReminderPushService::instance().syncForActiveContext());
    EXPECT_EQ(ReminderPushService::instance().status(), "Réponse inattendue du serveur.");
    backend.on("GET", "/main/reminder-preferences", 422, R"({"errors": {"a": ["Un"], "b": ["Deux"]}})");
    kit::await(ReminderPushService::instance().syncForActiveContext());
    // Messages of several fields are joined in order, one to a line.
    EXPECT_EQ(ReminderPushService::instance().status(), "Un\nDeux");
}

TEST(GestionWebPageTest, UrlFor)
{
    struct Case {
        const char* base;
        const char* expected;
    };
    // A final /api/v1, with or without a slash after it, is taken off the base before the path is
    // added. When more follows it, as in /api/v1/x, the base is kept whole.
    const QList<Case> cases{
        {"https://gestion.example/api/v1", "https://gestion.example/stock/magasins"},
        {"https://gestion.example/api/v1/", "https://gestion.example/stock/magasins"},
        {"https://gestion.example/", "https://gestion.example//stock/magasins"},
        {"https://gestion.example/api/v1/x", "https://gestion.example/api/v1/x/stock/magasins"},
    };
    for (const Case& c : cases) {
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=") + QString::fromLatin1(c.base));
        EXPECT_EQ(GestionWebPage::urlFor(QStringLiteral("/stock/magasins")).toString(), QString::fromLatin1(c.expected)) << c.base;
    }
    // The bracket opens an IPv6 host that is never closed, so the address cannot be parsed and
    // must be refused.
    AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=http://[bad"));
    EXPECT_THROW(GestionWebPage::urlFor(QStringLiteral("/commandes/7")), FormatException);
    // This test has no fixture, so it has to unload the configuration itself.
    AppConfig::unload();
}
