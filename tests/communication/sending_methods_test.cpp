/*
 * Drives the sending methods panel and its dialog as a user would, against a scripted backend, and
 * checks both what is drawn and what is sent. A test scripts its answers first, then opens the
 * panel or the dialog, acts through widgets found by key, and waits for the loading or busy state
 * to end before it asserts. The fixture holds the panel, a host window for the dialog and the
 * dialog's outcome, which a coroutine writes once the dialog closes. Where a request must not
 * happen, the event loop is left to settle before requests are counted.
 */
#include "communication/provider_logo.h"
#include "communication/settings/sending_method_dialog.h"
#include "communication/settings/sending_methods_panel.h"
#include "core/http/authenticated_http_client.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/widgets/gestion_status_chip.h"
#include "service_test_kit.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/request_kit.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTest>

#include <mutex>

namespace {

// The order matters: a new method starts on the first entry, the one needing OAuth, and the third
// entry is read back by index. The SMTP entry has a null oauth and the last has no such key; both
// count as needing no account connection.
const char* kProviders = R"([
  {"channel":"email","provider":"gmail","label":"Gmail","oauth":{},"settings":{"from_address":{"type":"email"},"from_name":{"type":"text"}},"secrets":[]},
  {"channel":"email","provider":"smtp","label":"Serveur SMTP","oauth":null,
   "settings":{"host":{"type":"text","required":true},"port":{"type":"number","default":587},
               "encryption":{"type":"select","options":["tls","ssl","none"]},"from_address":{"type":"email","required":true}},
   "secrets":["password"]},
  {"channel":"courrier","provider":"pingen","label":"Pingen","settings":{"environment":{"type":"select","options":["production","staging"],"default":"production"}},
   "secrets":["client_id","client_secret"]}])";

// A stored secret comes as true, without its value. Port 465 and "ssl" differ from the provider's
// default 587 and first option "tls", so a body built from defaults instead of stored settings
// would show.
const char* kSmtpMethod = R"({"id":5,"name":"SMTP maison","channel":"email","provider":"smtp","active":true,
  "settings":{"host":"smtp.example.test","port":465,"encryption":"ssl","from_address":"info@example.test"},
  "secrets":{"password":true}})";

QList<Json> providers()
{
    QList<Json> list;
    for (const Json& entry : Json::parse(kProviders))
        list.append(entry);
    return list;
}

// The message handler is a plain function without captures, so what it catches has to sit in
// static storage. The list lasts from test to test and is cleared by the test that uses it.
QStringList& methodLogLines()
{
    static QStringList lines;
    return lines;
}
std::mutex& methodLogMutex()
{
    static std::mutex mutex;
    return mutex;
}
void catchMethodLogLine(QtMsgType, const QMessageLogContext&, const QString& line)
{
    // Logging can come from several threads at once, and appending to a QStringList is not
    // thread-safe.
    const std::lock_guard lock(methodLogMutex());
    methodLogLines() << line;
}

class SendingMethodsTest : public ServiceTestBase {
protected:
    void SetUp() override
    {
        ServiceTestBase::SetUp();
        // Writes get a harmless success by default, so a test scripts only the answers it cares
        // about. GET is left out because each list test supplies its own body.
        for (const char* method : {"PUT", "POST", "DELETE"})
            backend.on(method, "/g/communication/*", 200, R"({"data":{}})");
    }
    void TearDown() override
    {
        // Widgets go before the base fixture is torn down, and deletions still queued are run in
        // between, so that no widget outlives what the base provides.
        panel.reset();
        host.reset();
        kit::dropDeleted();
        ServiceTestBase::TearDown();
    }
    // Has to come before open(), since the panel asks for its list on being shown.
    void answer(const QByteArray& body) { backend.on("GET", "/g/communication/sending-methods", 200, body); }
    void open()
    {
        panel = std::make_unique<SendingMethodsPanel>(CommunicationService());
        panel->resize(900, 700);
        panel->show();
        // Not loading is also true before the first load starts, so a finished load is required as
        // well. ASSERT_TRUE returns from the enclosing function, which is why this helper is void.
        ASSERT_TRUE(kit::waitUntil([&] { return !panel->isLoading() && panel->loads() > 0; }));
    }
    QString text(const QString& key) const
    {
        auto* label = kit::byKey<QLabel>(panel.get(), key);
        return label ? label->text() : QStringLiteral("<none>");
    }
    // Counts what reached the backend, so a reload shows as a growing list even when the pane
    // looks the same afterwards.
    QList<RecordedRequest> loads() const { return backend.requests("GET", "/g/communication/sending-methods"); }
    QString snack() const
    {
        auto* bar = kit::byKey<TiskrelSnackBar>(panel.get(), QStringLiteral("tiskrel-snack-bar"), true);
        return bar ? bar->text() : QString();
    }

    // The dialog opened over a host window, its outcome kept.
    void openDialog(std::optional<Json> method)
    {
        // Assigning a new host destroys the former one, so a test may call this twice. Null as
        // method means a new one, a value means editing.
        host = std::make_unique<QWidget>();
        host->resize(900, 760);
        host->show();
        // Emptied before each opening: from here on, a value in it means that this dialog has
        // closed.
        outcome.reset();
        // The coroutine stays suspended for as long as the dialog is open, so it is launched
        // rather than awaited; awaiting it here would keep the test from ever pressing a button.
        launch(host.get(), runDialog(host.get(), std::move(method), &outcome));
        ASSERT_TRUE(kit::waitUntil([&] { return form(); }));
    }
    // Static, with its arguments by value, so the method lives in the coroutine frame and not in
    // the caller's expired locals. The result pointer must outlive the dialog, which the fixture's
    // member does.
    static QCoro::Task<void> runDialog(QWidget* context, std::optional<Json> method, std::optional<bool>* result)
    {
        *result = co_await showSendingMethodDialog(context, CommunicationService(), providers(), std::move(method));
    }
    // Null before a host exists and again once the dialog has gone. Tests look it up anew after
    // each wait instead of keeping a pointer that closing could leave dangling.
    SendingMethodDialog* form() const { return host ? kit::byKey<SendingMethodDialog>(host.get(), QStringLiteral("method-form"), true) : nullptr; }
    void save() { kit::click(form()->saveButton()); }

    FakePlugins plugins;
    std::unique_ptr<SendingMethodsPanel> panel;
    std::unique_ptr<QWidget> host;
    // Empty while the dialog is open, true after a save that went through, false after a cancel.
    std::optional<bool> outcome;
};

} // namespace

TEST_F(SendingMethodsTest, TheListFollowsTheAnswer)
{
    // Each row stands for one rule. Row 1 awaits its account, row 2 has neither account nor active
    // state, rows 3 and 5 lack a provider label, row 4 has an unknown channel. The last entry is
    // not an object, and must not keep the others from being listed.
    answer(QStringLiteral(R"({"data":[
      {"id":1,"name":"Gmail boutique","channel":"email","provider":"gmail","provider_label":"Gmail","active":true,"oauth":{},"oauth_connected":false,
       "settings":{"from_address":"boutique@example.test"}},
      {"id":2,"name":"Sans compte","channel":"sms","provider":"ovh","provider_label":"OVH SMS","active":false,"settings":{}},
      {"id":3,"name":"Pingen","channel":"courrier","provider":"pingen","active":true,"settings":{"organisation_id":"org-1"}},
      {"id":4,"name":"Fax","channel":"fax","provider":"efax","active":true},
      {"id":5,"name":"Connecté","channel":"email","provider":"gmail","active":true,"oauth":{},"oauth_connected":true,"connected_email":"moi@gmail.test",
       "settings":{"from_address":"autre@example.test"}},
      "pas un objet"],
      "providers":[{"channel":"email","provider":"smtp","label":"SMTP"}],
      "platform":{"in_use":false,"from_address":"no-reply@tiskrel.example"}})").toUtf8());
    open();
    EXPECT_TRUE(kit::byKey(panel.get(), QStringLiteral("sending-methods-add"))->isEnabled());
    EXPECT_EQ(text("settings-pane-title"), "Méthodes d’envoi");
    // Sections follow the channels of the listed methods: email, sms and courrier have rows,
    // whatsapp has none and so gets no heading.
    EXPECT_NE(kit::byKey(panel.get(), QStringLiteral("sending-methods-section-email")), nullptr);
    EXPECT_NE(kit::byKey(panel.get(), QStringLiteral("sending-methods-section-sms")), nullptr);
    EXPECT_EQ(kit::byKey(panel.get(), QStringLiteral("sending-methods-section-whatsapp")), nullptr);
    EXPECT_NE(kit::byKey(panel.get(), QStringLiteral("sending-methods-section-courrier")), nullptr);
    // The unknown channel is nowhere.
    EXPECT_EQ(kit::byKey(panel.get(), QStringLiteral("sending-method-4")), nullptr);

    EXPECT_EQ(text("sending-method-platform-text"),
              "Mailjet · no-reply@tiskrel.example\nInclus pour toutes les sociétés : sert quand aucune autre méthode e-mail n’est choisie.");
    // The platform entry says in_use false, so its chip tells of a reserve; the true case is
    // checked in the next test.
    EXPECT_EQ(kit::byKey<GestionStatusChip>(panel.get(), QStringLiteral("sending-method-platform-status"))->text(), "En réserve");
    // Not yet connected: said in the text; the chip follows "active" alone.
    EXPECT_EQ(text("sending-method-1-text"), "Gmail · boutique@example.test · Non connecté");
    EXPECT_EQ(kit::byKey<GestionStatusChip>(panel.get(), QStringLiteral("sending-method-1-status"))->text(), "Active");
    EXPECT_TRUE(kit::byKey<ProviderLogo>(kit::byKey(panel.get(), QStringLiteral("sending-method-1")), QStringLiteral("provider-logo"))->drawsMark());
    EXPECT_EQ(text("sending-method-5-text"), "gmail · moi@gmail.test");
    // No account key: the provider label alone, no trailing separator.
    EXPECT_EQ(text("sending-method-2-text"), "OVH SMS");
    EXPECT_EQ(kit::byKey<GestionStatusChip>(panel.get(), QStringLiteral("sending-method-2-status"))->status(), "cancelled");
    // For this provider the account part of the line comes from organisation_id, there being no
    // address to show.
    EXPECT_EQ(text("sending-method-3-text"), "pingen · org-1");
    // Courrier has no test, the others do.
    EXPECT_EQ(kit::byKey(panel.get(), QStringLiteral("sending-method-3-test")), nullptr);
    EXPECT_NE(kit::byKey(panel.get(), QStringLiteral("sending-method-3-delete")), nullptr);
    EXPECT_NE(kit::byKey(panel.get(), QStringLiteral("sending-method-2-test")), nullptr);
}

TEST_F(SendingMethodsTest, EdgeAnswersOfTheList)
{
    // Button, empty text and sections are expected apart from one another, because they depend on
    // different parts of the answer.
    struct Case {
        const char* name;
        const char* body;
        bool addEnabled;
        bool emptyText;
        QStringList sections;
    };
    // The button needs a provider, so the first row disables it although a method is listed. The
    // platform alone is enough for the email section and hides the empty text. In the last row the
    // answer is not empty, merely unknown, so neither a section nor the empty text shows.
    const QList<Case> cases{
        {"methods without providers", R"({"data":[{"id":1,"name":"SMS","channel":"sms","provider":"ovh"}]})", false, false, {"sms"}},
        {"only the platform", R"({"data":[],"providers":[{"channel":"sms","provider":"ovh"}],"platform":{"in_use":true}})", true, false, {"email"}},
        {"nothing at all", R"({"data":[],"providers":[]})", false, true, {}},
        {"only unknown channels", R"({"data":[{"id":9,"channel":"fax","name":"Fax"}]})", false, false, {}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        answer(entry.body);
        open();
        EXPECT_EQ(kit::byKey(panel.get(), QStringLiteral("sending-methods-add"))->isEnabled(), entry.addEnabled);
        EXPECT_EQ(kit::byKey(panel.get(), QStringLiteral("sending-methods-empty")) != nullptr, entry.emptyText);
        // Collected in the order of the panel's own table, so the comparison does not depend on
        // the order of methods in the answer.
        QStringList shown;
        for (const SendingMethodsPanel::Section& section : SendingMethodsPanel::sections())
            if (kit::byKey(panel.get(), QStringLiteral("sending-methods-section-") + QLatin1String(section.channel)))
                shown << QLatin1String(section.channel);
        EXPECT_EQ(shown, entry.sections);
        // The old panel and its queued deletions go before the next row, which would otherwise
        // share the application with a panel still alive.
        panel.reset();
        kit::dropDeleted();
    }
    answer(R"({"data":[],"providers":[],"platform":{"in_use":true,"provider_label":"Brevo"}})");
    open();
    // The platform has no from_address here, so the separator ends the line with nothing after it.
    // Only the first of the two lines is compared.
    EXPECT_EQ(text("sending-method-platform-text").section(u'\n', 0, 0), "Brevo · ");
    EXPECT_EQ(kit::byKey<GestionStatusChip>(panel.get(), QStringLiteral("sending-method-platform-status"))->text(), "Utilisé par défaut");
}

TEST_F(SendingMethodsTest, AFailedLoadOffersARefreshAndAReloadKeepsThePaneUntilItsAnswer)
{
    // Refuses the first load, so that the pane starts out on its error button.
    backend.on("GET", "/g/communication/sending-methods", 403, "");
    open();
    auto* retry = kit::byKey<QPushButton>(panel.get(), QStringLiteral("sending-methods-retry"), true);
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), "Accès refusé : permission Gestion manquante.");

    HeldAnswers held;
    // The handler below keeps a reference to this counter, so it must stay alive for as long as
    // requests can arrive.
    int calls = 0;
    const FakeBackend::Handler slow = held.hold(FakeResponse::json(200, R"({"data":[{"id":1,"name":"Ancienne","channel":"sms"}]})"));
    // The first request is held back and the second answered at once, which makes the answers
    // arrive in the reverse order of the requests.
    backend.on("GET", "/g/communication/sending-methods", [&calls, slow](const RecordedRequest& request) {
        if (++calls == 1)
            return slow(request);
        return FakeResponse::json(200, R"({"data":[{"id":2,"name":"Nouvelle","channel":"sms"}]})");
    });
    kit::click(retry);
    // Waits until the held request has reached the backend; otherwise the reload further down
    // could be the one counted as first.
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    // The error stays while its replacement loads.
    EXPECT_NE(kit::byKey(panel.get(), QStringLiteral("sending-methods-retry"), true), nullptr);
    // Starts a second load while the first is pending. Its answer, method 2, is drawn before the
    // first is let go.
    panel->_reload();
    ASSERT_TRUE(kit::waitUntil([&] { return !panel->isLoading() && kit::byKey(panel.get(), QStringLiteral("sending-method-2"), true); }));
    held.release();
    // An answer sent is not yet an answer handled: the client must have no request left, and the
    // loop then turns a few times, so that a wrongly accepted old list would have had time to
    // appear.
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    kit::settle(3);
    // The older answer came last and is dropped.
    EXPECT_EQ(kit::byKey(panel.get(), QStringLiteral("sending-method-1"), true), nullptr);
    EXPECT_NE(kit::byKey(panel.get(), QStringLiteral("sending-method-2"), true), nullptr);
}

TEST_F(SendingMethodsTest, ComingBackToTheForegroundReloadsWhileShown)
{
    answer(R"({"data":[],"providers":[]})");
    open();
    // The baseline of one load, against which the later counts are read.
    ASSERT_EQ(loads().size(), 1);
    // The signal is emitted by hand, since the test cannot make the system switch applications.
    // Only the step from inactive to active is meant to trigger a load.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(kit::waitUntil([&] { return loads().size() == 2 && !panel->isLoading(); }));
    // Active again without having left: no reload.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    // A request that must not come cannot be waited for. The loop is given some turns and requests
    // must have ended before the count is trusted.
    kit::settle(5);
    EXPECT_TRUE(kit::requestsEnded());
    EXPECT_EQ(loads().size(), 2);
    // Hidden, it does not listen.
    panel->hide();
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    // The same inactive and active pair as the one that reloaded before, so the unchanged count of
    // 2 comes from the panel being hidden.
    kit::settle(5);
    EXPECT_TRUE(kit::requestsEnded());
    EXPECT_EQ(loads().size(), 2);
}

TEST_F(SendingMethodsTest, TestSendsOnlyATypedRecipientAndDeleteAsksFirst)
{
    // No providers are needed here: testing and deleting work on rows that exist already.
    answer(R"({"data":[{"id":7,"name":"SMS OVH","channel":"sms","provider":"ovh"},{"id":8,"name":"Mail","channel":"email","provider":"smtp"}],"providers":[]})");
    open();
    // Goes through one whole dialog: opens it for a row, types, presses the given button and waits
    // for it to close. It suits only presses that do close it, so the refusal further down is
    // played step by step.
    const auto testWith = [&](const char* row, const QString& typed, const char* button) {
        kit::click(kit::waitForControl(panel.get(), QStringLiteral("sending-method-%1-test").arg(QLatin1String(row))));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(panel.get(), QStringLiteral("sending-method-test-dialog"), true); }));
        auto* field = kit::byKey<QLineEdit>(panel.get(), QStringLiteral("sending-method-test-recipient"), true);
        field->setText(typed);
        kit::click(kit::byKey(panel.get(), QString::fromLatin1(button), true));
        ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(panel.get(), QStringLiteral("sending-method-test-dialog"), true); }));
    };
    // Spaces alone count as no recipient: the dialog closes on "send" as it does on "cancel", and
    // neither press may reach the backend.
    testWith("7", QStringLiteral("   "), "sending-method-test-send");
    testWith("7", QStringLiteral("+32470000000"), "sending-method-test-cancel");
    kit::settle(5);
    EXPECT_TRUE(kit::requestsEnded());
    EXPECT_TRUE(backend.requests("POST", "/g/communication/sending-methods/7/test").isEmpty());

    // The typed spaces at both ends are gone from the body that is sent.
    testWith("7", QStringLiteral(" +32470000000 "), "sending-method-test-send");
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == "Message de test mis en file d’envoi."; }));
    EXPECT_EQ(backend.requests("POST", "/g/communication/sending-methods/7/test").first().body, R"({"recipient":"+32470000000"})");
    // Registered only now, over the fixture's general success for POST, so that row 8 meets a
    // refusal.
    backend.on("POST", "/g/communication/sending-methods/8/test", 422, R"({"errors":{"recipient":["Adresse invalide"]}})");
    // A refusal is told inside the dialog, which keeps what was typed.
    kit::click(kit::waitForControl(panel.get(), QStringLiteral("sending-method-8-test")));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(panel.get(), QStringLiteral("sending-method-test-dialog"), true); }));
    auto* recipient = kit::byKey<QLineEdit>(panel.get(), QStringLiteral("sending-method-test-recipient"), true);
    recipient->setText(QStringLiteral("x"));
    kit::click(kit::byKey(panel.get(), QStringLiteral("sending-method-test-send"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(panel->window(), QStringLiteral("Adresse invalide")) != nullptr; }));
    // The same pointer as before the refusal, so the field was kept and not rebuilt with its text
    // copied over.
    EXPECT_EQ(kit::byKey<QLineEdit>(panel.get(), QStringLiteral("sending-method-test-recipient"), true), recipient);
    EXPECT_EQ(recipient->text(), QStringLiteral("x"));
    kit::click(kit::waitForControl(panel.get(), QStringLiteral("sending-method-test-cancel")));
    ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(panel.get(), QStringLiteral("sending-method-test-dialog"), true); }));
    // Still the first load alone: neither a sent test nor a refused one changes the list, so
    // neither reloads it.
    EXPECT_EQ(loads().size(), 1);

    kit::click(kit::waitForControl(panel.get(), QStringLiteral("sending-method-7-delete")));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(panel.get(), QStringLiteral("sending-method-delete-dialog"), true); }));
    EXPECT_NE(kit::byText(panel.get(), QStringLiteral("Supprimer « SMS OVH » ?")), nullptr);
    kit::click(kit::byKey(panel.get(), QStringLiteral("sending-method-delete-cancel"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(panel.get(), QStringLiteral("sending-method-delete-dialog"), true); }));
    kit::settle(3);
    // Opening the question and cancelling it must leave the method untouched; only the confirm
    // button sends the deletion.
    EXPECT_TRUE(backend.requests("DELETE", "/g/communication/sending-methods/7").isEmpty());
    kit::click(kit::waitForControl(panel.get(), QStringLiteral("sending-method-7-delete")));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(panel.get(), QStringLiteral("sending-method-delete-confirm"), true); }));
    kit::click(kit::byKey(panel.get(), QStringLiteral("sending-method-delete-confirm"), true));
    // Deleting reloads the list, which brings the count from 1 to 2. The deletion is then counted
    // too, to show that it went out once.
    ASSERT_TRUE(kit::waitUntil([&] { return loads().size() == 2 && !panel->isLoading(); }));
    EXPECT_EQ(backend.requests("DELETE", "/g/communication/sending-methods/7").size(), 1);
}

TEST_F(SendingMethodsTest, TheDialogsBodies)
{
    const Json smtp = Json::parse(kSmtpMethod);
    struct Case {
        const char* name;
        std::optional<Json> method;
        // Acts on the form the way a user would before saving; the body is then read without
        // sending anything.
        std::function<void(SendingMethodDialog&)> act;
        const char* body;
    };
    // Bodies are written out in full, so a key too many fails a row as surely as one missing.
    const QList<Case> cases{
        {"edited with stored secrets, nothing typed", smtp, [](SendingMethodDialog&) {},
         R"({"name":"SMTP maison","active":true,"channel":"email","provider":"smtp","settings":{"host":"smtp.example.test","port":465,"encryption":"ssl","from_address":"info@example.test"},"secrets":{}})"},
        {"a secret of spaces is not sent, a typed one trimmed", smtp,
         [](SendingMethodDialog& form) { form.controller("secret:password")->setText(QStringLiteral("   ")); },
         R"({"name":"SMTP maison","active":true,"channel":"email","provider":"smtp","settings":{"host":"smtp.example.test","port":465,"encryption":"ssl","from_address":"info@example.test"},"secrets":{}})"},
        {"a number typed as text is null, an emptied one left out", smtp,
         [](SendingMethodDialog& form) {
             // The two fields differ on purpose: "25a" is not a number and gives null, while a
             // host of spaces counts as empty and its key disappears.
             form.controller("port")->setText(QStringLiteral("25a"));
             form.controller("host")->setText(QStringLiteral("  "));
         },
         R"({"name":"SMTP maison","active":true,"channel":"email","provider":"smtp","settings":{"port":null,"encryption":"ssl","from_address":"info@example.test"},"secrets":{}})"},
        {"a new method: the select on its first option, the default port", std::nullopt,
         [](SendingMethodDialog& form) {
             // Nothing else is filled in, so host and from_address are left out, port takes its
             // default 587 and encryption the first of its options. The password loses its outer
             // spaces.
             form.chooseProvider(QStringLiteral("email:smtp"));
             form.controller("secret:password")->setText(QStringLiteral(" s3cret "));
         },
         R"({"name":"","active":true,"channel":"email","provider":"smtp","settings":{"port":587,"encryption":"tls"},"secrets":{"password":"s3cret"}})"},
        {"switching keeps from_address and drops foreign keys", std::nullopt,
         [](SendingMethodDialog& form) {
             // Both providers know from_address, so it survives the switch; host, port, encryption
             // and the password belong to the first alone and go. Active turns false because the
             // second still needs its account connected.
             form.chooseProvider(QStringLiteral("email:smtp"));
             form.controller("from_address")->setText(QStringLiteral("contact@example.test"));
             form.controller("host")->setText(QStringLiteral("smtp.example.test"));
             form.controller("secret:password")->setText(QStringLiteral("pw"));
             form.chooseProvider(QStringLiteral("email:gmail"));
         },
         R"({"name":"","active":false,"channel":"email","provider":"gmail","settings":{"from_address":"contact@example.test"},"secrets":{}})"},
        {"a new courrier method: its select on the default", std::nullopt,
         [](SendingMethodDialog& form) { form.chooseProvider(QStringLiteral("courrier:pingen")); },
         R"({"name":"","active":true,"channel":"courrier","provider":"pingen","settings":{"environment":"production"},"secrets":{}})"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        SendingMethodDialog form(CommunicationService(), providers(), entry.method);
        entry.act(form);
        // Compared as bytes, so the order of the keys is part of what is expected.
        EXPECT_EQ(json::dump(form._body()), QByteArray(entry.body));
    }
    // Such a number is refused in the dialog, never sent.
    for (const char* typo : {"25a", "abc", "1e3", "-5", "1.234,5", "0,004", "12345678901234567890"}) {
        // Refusal goes beyond letters: a sign, an exponent, decimals and mixed separators are
        // turned down, and so are twenty digits, more than a signed 64-bit integer can hold.
        SendingMethodDialog refused(CommunicationService(), providers(), smtp);
        refused.controller("port")->setText(QString::fromLatin1(typo));
        EXPECT_TRUE(refused._numberRefusal().startsWith(sendingMethodSettingLabel(QStringLiteral("port")) + QStringLiteral(" : "))) << typo;
        kit::await(refused._save());
        // Saving must put the very text of the refusal into the dialog, so the user learns which
        // setting is meant.
        EXPECT_EQ(refused.errorText(), refused._numberRefusal()) << typo;
    }
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(backend.count("PUT", "/g/communication/sending-methods/7") + backend.count("POST", "/g/communication/sending-methods"), 0);

    // The edited method: stored secrets stay out of sight, with the help text.
    SendingMethodDialog form(CommunicationService(), providers(), smtp);
    EXPECT_EQ(form.title(), "SMTP maison");
    // The password is marked as stored, yet the field is empty: the form has only the flag to go
    // by, and an untouched field leaves the secret out of the body.
    EXPECT_EQ(form.controller("secret:password")->text(), "");
    EXPECT_EQ(form.controller("secret:password")->echoMode(), QLineEdit::Password);
    EXPECT_NE(kit::byKey(&form, QStringLiteral("method-secret-password-help")), nullptr);
    // The star marks a required setting; in the provider description host has required set to
    // true.
    EXPECT_EQ(kit::byKey<QLabel>(&form, QStringLiteral("method-setting-host-label"))->text(), "Serveur SMTP *");
    EXPECT_EQ(kit::byKey<QComboBox>(&form, QStringLiteral("method-setting-encryption"))->currentText(), "SSL");
    // Channel and provider are fixed once a method exists, so the menu to choose them is missing
    // when editing.
    EXPECT_EQ(kit::byKey(&form, QStringLiteral("method-channel")), nullptr);
    EXPECT_NE(kit::byKey(&form, QStringLiteral("method-active")), nullptr);
    SendingMethodDialog fresh(CommunicationService(), providers(), std::nullopt);
    EXPECT_EQ(fresh.title(), "Nouvelle méthode d’envoi");
    // Index 2 is the third provider of the description, shown as channel and label together.
    EXPECT_EQ(kit::byKey<QComboBox>(&fresh, QStringLiteral("method-channel"))->itemText(2), "Courrier · Pingen");
    // The help about a stored secret has no place on a new method, which has none.
    EXPECT_EQ(kit::byKey(&fresh, QStringLiteral("method-secret-password-help")), nullptr);
}

TEST_F(SendingMethodsTest, AStoredSelectValueOutsideTheOptionsIsShownAndKept)
{
    Json method = Json::parse(kSmtpMethod);
    // Set to a value the provider does not list, as a server could still hold one.
    method["settings"]["encryption"] = "starttls";
    SendingMethodDialog form(CommunicationService(), providers(), method);
    auto* menu = kit::byKey<QComboBox>(&form, QStringLiteral("method-setting-encryption"));
    // Three options from the provider plus the stored value. Without that extra entry the menu
    // would stand on another option, and saving would silently change the setting.
    ASSERT_EQ(menu->count(), 4);
    EXPECT_EQ(menu->currentText(), "STARTTLS");
    EXPECT_EQ(json::dump(form._body()["settings"]["encryption"]), R"("starttls")");
    menu->setCurrentIndex(0);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the signal
    // is sent by hand to stand in for the click.
    emit menu->activated(0);
    EXPECT_EQ(json::dump(form._body()["settings"]["encryption"]), R"("tls")");
}

TEST_F(SendingMethodsTest, AMethodNoProviderOffersKeepsItsOwn)
{
    // Its provider is not among those offered, so no description says which fields to draw.
    const Json method = Json::parse(R"({"id":9,"name":"Ancien Brevo","channel":"email","provider":"brevo","provider_label":"Brevo","active":true,
      "settings":{"from_address":"a@b.test","api_region":"eu"},"secrets":{"api_key":true}})");
    SendingMethodDialog form(CommunicationService(), providers(), method);
    EXPECT_TRUE(form.keepsItsOwnProvider());
    EXPECT_EQ(kit::byKey<QLabel>(&form, QStringLiteral("method-provider"))->text(), "Brevo");
    // With no fields drawn, the stored settings travel back unchanged, api_region included;
    // dropping them would wipe the configuration on a mere rename. The stored secret is again left
    // out.
    EXPECT_EQ(kit::byKey(&form, QStringLiteral("method-setting-from_address")), nullptr);
    EXPECT_EQ(json::dump(form._body()),
              R"({"name":"Ancien Brevo","active":true,"channel":"email","provider":"brevo","settings":{"from_address":"a@b.test","api_region":"eu"},"secrets":{}})");
}

TEST_F(SendingMethodsTest, OAuthOpensOnlyAnHttpsAddressAndARetryUpdatesTheCreatedMethod)
{
    // The id given on creation has to be remembered by the form, since the later update and the
    // OAuth start are both addressed to 77.
    backend.on("POST", "/g/communication/sending-methods", 201, R"({"data":{"id":77}})");
    backend.on("PUT", "/g/communication/sending-methods/77", 200, R"({"data":{"id":77}})");
    struct Case {
        const char* name;
        QByteArray url;
        bool opens;
    };
    // The rows share one dialog and run in order; the accepted address comes last because it
    // closes the dialog. The script row needs its own raw string delimiter, as its text holds a
    // parenthesis followed by a quote, which would end a plain one.
    const QList<Case> cases{
        {"http", R"({"data":{"url":"http://accounts.example.test/consent"}})", false},
        {"javascript", R"js({"data":{"url":"javascript:alert(1)"}})js", false},
        {"empty", R"({"data":{"url":""}})", false},
        {"no url", R"({"data":{}})", false},
        {"https", R"({"data":{"url":"https://accounts.example.test/consent?state=a%20b"}})", true},
    };
    openDialog(std::nullopt);
    // A new form stands on the first provider, which needs an account. The button says so, and the
    // active switch is hidden until there is a connection.
    EXPECT_TRUE(form()->_oauthPending());
    EXPECT_EQ(form()->saveButton()->text(), "Enregistrer et connecter Gmail");
    EXPECT_NE(kit::byKey(form(), QStringLiteral("method-oauth-note"), true), nullptr);
    EXPECT_EQ(kit::byKey(form(), QStringLiteral("method-active"), true), nullptr);
    form()->controller("from_address")->setText(QStringLiteral("boutique@gmail.test"));
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        backend.on("POST", "/g/communication/sending-methods/77/oauth/start", 200, entry.url);
        // Starts add up over the rows, so each row waits for one more than it found.
        const qsizetype starts = backend.requests("POST", "/g/communication/sending-methods/77/oauth/start").size();
        save();
        // The start request being recorded does not mean that its answer was handled. The row goes
        // on once the dialog has either closed or stopped being busy; form() is tested first
        // because it is null after closing.
        ASSERT_TRUE(kit::waitUntil([&] {
            return backend.requests("POST", "/g/communication/sending-methods/77/oauth/start").size() == starts + 1 &&
                   (outcome.has_value() || (form() && !form()->isBusy()));
        }));
        if (entry.opens) {
            ASSERT_TRUE(kit::waitUntil([&] { return outcome.has_value(); }));
            EXPECT_TRUE(*outcome);
            ASSERT_EQ(plugins.openedUrls.size(), 1);
            // Fully encoded, so that the %20 in the state is seen to reach the browser as it was
            // sent and not decoded into a space.
            EXPECT_EQ(plugins.openedUrls[0].toString(QUrl::FullyEncoded), "https://accounts.example.test/consent?state=a%20b");
        } else {
            EXPECT_EQ(form()->errorText(), "La connexion du compte e-mail a échoué. Réessayez.");
            EXPECT_TRUE(plugins.openedUrls.isEmpty());
            EXPECT_FALSE(outcome.has_value());
        }
    }
    // One creation; every retry updated the method it created, still inactive.
    ASSERT_EQ(backend.requests("POST", "/g/communication/sending-methods").size(), 1);
    // Five saves make one creation and four updates. Nothing was edited in between, so the first
    // update repeats the creation's body.
    const QList<RecordedRequest> updates = backend.requests("PUT", "/g/communication/sending-methods/77");
    ASSERT_EQ(updates.size(), 4);
    EXPECT_EQ(updates[0].body, backend.requests("POST", "/g/communication/sending-methods")[0].body);
    EXPECT_TRUE(updates[0].body.contains(R"("active":false)"));
}

TEST_F(SendingMethodsTest, CancellingAfterAFailedConnectionListsTheCreatedMethod)
{
    // The real provider list is spliced into the answer, so the add button is enabled and the new
    // form starts on the provider that needs OAuth.
    answer(QByteArray(R"({"data":[],"providers":)") + kProviders + "}");
    backend.on("POST", "/g/communication/sending-methods", 201, R"({"data":{"id":77}})");
    backend.on("POST", "/g/communication/sending-methods/77/oauth/start", 200, R"({"data":{"url":"http://accounts.example.test/consent"}})");
    open();
    kit::click(kit::waitForControl(panel.get(), QStringLiteral("sending-methods-add")));
    // The cast gives null for another kind of widget, which the next line turns into a clean stop.
    auto* dialog = qobject_cast<SendingMethodDialog*>(kit::waitForControl(panel->window(), QStringLiteral("method-form")));
    ASSERT_NE(dialog, nullptr);
    dialog->controller("from_address")->setText(QStringLiteral("boutique@gmail.test"));
    kit::click(dialog->saveButton());
    // The plain http address is refused, so the creation has succeeded while the connection has
    // not. The dialog stays open, which keeps the pointer usable.
    ASSERT_TRUE(kit::waitUntil([&] { return !dialog->isBusy() && !dialog->errorText().isEmpty(); }));
    kit::click(kit::byKey(panel.get(), QStringLiteral("method-cancel"), true));
    // The method exists on the server now: the list shows it before "Ajouter" is pressed again.
    ASSERT_TRUE(kit::waitUntil([&] { return loads().size() == 2 && !panel->isLoading(); }));
    // The second list request must come from closing the dialog, not from a second creation.
    EXPECT_EQ(backend.requests("POST", "/g/communication/sending-methods").size(), 1);
}

TEST_F(SendingMethodsTest, AConnectedMethodSavesWithoutBrowserAndAFailureStaysInTheDialog)
{
    // Connected already, so it saves like a method without OAuth: plain button text, active switch
    // shown, no browser.
    Json method = Json::parse(R"({"id":12,"name":"Gmail","channel":"email","provider":"gmail","active":true,"oauth":{},"oauth_connected":true,"settings":{}})");
    // The first save is refused and the second accepted, which lets one dialog show both the
    // failure and the retry.
    backend.onSequence("PUT", "/g/communication/sending-methods/12",
                       {FakeResponse::json(422, R"({"errors":{"from_address":["Adresse refusée"]}})"), FakeResponse::json(200, R"({"data":{"id":12}})")});
    openDialog(method);
    EXPECT_FALSE(form()->_oauthPending());
    EXPECT_EQ(form()->saveButton()->text(), "Enregistrer");
    EXPECT_NE(kit::byKey(form(), QStringLiteral("method-active"), true), nullptr);
    save();
    ASSERT_TRUE(kit::waitUntil([&] { return form() && !form()->isBusy() && !form()->errorText().isEmpty(); }));
    EXPECT_EQ(form()->errorText(), "Adresse refusée");
    EXPECT_TRUE(kit::byKey(form(), QStringLiteral("method-error"), true));
    // A press beside the dialog leaves it open.
    QTest::mouseClick(FocusRoute::of(form()), Qt::LeftButton, {}, QPoint(3, 3));
    // Gives a wrongly accepted press time to close the dialog before it is looked up again.
    kit::settle(3);
    ASSERT_NE(form(), nullptr);
    save();
    ASSERT_TRUE(kit::waitUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(*outcome);
    EXPECT_TRUE(plugins.openedUrls.isEmpty());
    EXPECT_TRUE(backend.requests("POST", "/g/communication/sending-methods/12/oauth/start").isEmpty());

    // Opened a second time to see the other outcome: cancelling yields false and not an empty
    // value.
    openDialog(method);
    kit::click(form()->cancelButton());
    ASSERT_TRUE(kit::waitUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(*outcome);
}

TEST_F(SendingMethodsTest, NoSecretShowsInALogLineOrAnErrorText)
{
    const QString secret = QStringLiteral("Sm7p-Pa55-9c1e");
    // The refusal quotes the password back, so even a text taken straight from the server has to
    // be masked before it is shown.
    backend.onSequence("PUT", "/g/communication/sending-methods/5",
                       {FakeResponse::json(422, QStringLiteral(R"({"message":"Mot de passe %1 refusé"})").arg(secret).toUtf8()),
                        FakeResponse::json(200, R"({"data":{"id":5}})")});
    methodLogLines().clear();
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true\n*.info=true"));
    // Installed before the dialog opens, so that opening, typing, both saves and closing are all
    // caught.
    const QtMessageHandler previous = qInstallMessageHandler(catchMethodLogLine);
    openDialog(Json::parse(kSmtpMethod));
    form()->controller("secret:password")->setText(secret);
    save();
    ASSERT_TRUE(kit::waitUntil([&] { return form() && !form()->isBusy() && !form()->errorText().isEmpty(); }));
    EXPECT_EQ(form()->errorText(), "Mot de passe ••• refusé");
    // A QPointer turns null when its widget is destroyed, so the field can still be asked about
    // after the dialog has gone.
    QPointer<QLineEdit> field = form()->controller("secret:password");
    // Masking concerns the message only: the field keeps what was typed, and the second save can
    // send it again.
    EXPECT_EQ(field->text(), secret);
    save();
    ASSERT_TRUE(kit::waitUntil([&] { return outcome.has_value(); }));
    // Closing may leave widgets queued for deletion; they are destroyed here so that the last
    // check sees the field that held the secret really gone.
    kit::dropDeleted();
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    // Proves that the secret was sent, without which its absence from the log would mean little.
    EXPECT_TRUE(backend.requests("PUT", "/g/communication/sending-methods/5").last().body.contains(secret.toUtf8()));
    const std::lock_guard lock(methodLogMutex());
    for (const QString& line : methodLogLines())
        EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    EXPECT_TRUE(field.isNull());
}
