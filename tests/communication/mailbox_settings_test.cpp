/*
 * Runs the mailbox settings panel and its form page as real widgets against the fake backend. A
 * test registers answers, opens a page, waits until it has stopped loading, edits fields found by
 * their key, then calls _save() or _test() and reads the recorded request bodies, the field errors
 * and the snack bar. The fixture owns the current form and panel and destroys them before the base
 * class tears down, so they do not outlive what it set up.
 */
#include "communication/mail/mailboxes_settings_panel.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_route.h"
#include "core/ui/snack_bar.h"
#include "core/widgets/form_fields.h"
#include "service_test_kit.h"
#include "support/held_answers.h"
#include "support/test_write.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Tests below depend on its odd values: a user name equal to the address, an encryption named
// starttls-old, "true" as text, null and empty folders, spaces before the signature and a user
// that is not an object. In the raw string, \n stays a JSON escape and turns into a line feed on
// parsing.
const QByteArray kStored = R"({"data":{"id":2,"label":"Commandes","email":"commandes@exemple.test","username":"commandes@exemple.test",
  "imap_host":"imap.exemple.test","imap_port":993,"imap_encryption":"tls","smtp_host":"smtp.exemple.test","smtp_port":587,
  "smtp_encryption":"starttls-old","sent_folder":"INBOX.Sent","archive_folder":null,"trash_folder":"","signature":"  L’équipe\n",
  "active":"true","last_error":"","users":[{"user_ref":"u-1","name":"Marie Dupont","email":"marie@exemple.test"},"x"]}})";

class MailboxSettingsTest : public ServiceTestBase {
protected:
    void SetUp() override
    {
        ServiceTestBase::SetUp();
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\nMAIL_DEFAULT_SERVER_HOST=mail.hebergeur.test\n").arg(backend.baseUrl()));
        backend.on("GET", "/g/mail/settings/mailboxes/2", 200, kStored);
        for (const char* method : {"PUT", "POST", "DELETE"})
            backend.on(method, "/g/mail/settings/mailboxes*", 200, R"({"data":{}})");
    }
    // The order matters. form is reset first because the loop deletes any MailboxFormPage still at
    // top level, and would otherwise delete one that the unique_ptr deletes again. What the loop
    // finds are pages opened by the panel, which the fixture does not own.
    void TearDown() override
    {
        form.reset();
        panel.reset();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<MailboxFormPage*>(top))
                delete top;
        kit::dropDeleted();
        ServiceTestBase::TearDown();
    }
    // The pointer returned is owned by the fixture and dies at the next open() or in TearDown().
    // No id means a new mailbox.
    MailboxFormPage* open(std::optional<QString> id)
    {
        form = std::make_unique<MailboxFormPage>(MailService(), std::move(id));
        form->resize(800, 1400);
        form->show();
        // EXPECT and not ASSERT, since ASSERT can only be used in a function returning void.
        EXPECT_TRUE(kit::waitUntil([&] { return !form->isLoading(); }));
        return form.get();
    }
    QLineEdit* line(const char* key) const { return kit::byKey<QLineEdit>(form.get(), QString::fromLatin1(key)); }
    QString error(const char* key) const
    {
        for (auto* box : form->findChildren<TiskrelDecoratedField*>())
            if (box->field() && box->field()->objectName() == QString::fromLatin1(key))
                return box->errorText();
        return QStringLiteral("<none>");
    }
    Json saved(const char* method, const char* path) const
    {
        // The last request counts, because a test that saves in a loop adds one per pass. With
        // none sent the result is a null Json, which matches no expected object.
        const QList<RecordedRequest> sent = backend.requests(method, path);
        return sent.isEmpty() ? Json() : json::parse(sent.last().body);
    }
    QString snack() const
    {
        // The page closes after a save: its bar is found hidden.
        auto* bar = kit::byKey<TiskrelSnackBar>(form.get(), QStringLiteral("tiskrel-snack-bar"));
        return bar ? bar->text() : QString();
    }
    // Fills just the three fields a new mailbox requires. The saved body is expected without the
    // spaces around the label and the address.
    void fillNew()
    {
        line("mailbox-label")->setText(QStringLiteral(" Contact "));
        line("mailbox-email")->setText(QStringLiteral(" contact@exemple.test "));
        line("mailbox-password")->setText(QStringLiteral("s3cret"));
    }

    std::unique_ptr<MailboxFormPage> form;
    std::unique_ptr<MailboxesSettingsPanel> panel;
};

} // namespace

// Both functions work from the JSON they are given, so no fixture is needed. The state is decided
// in order: not active, then an error, then a check date, then never tested; a disabled mailbox
// with an error therefore shows as disabled. Only a boolean true counts as active, not the text
// "true".
TEST(MailboxCards, StatesAndPeople)
{
    const struct {
        const char* mailbox;
        const char* state;
        const char* icon;
        // Counts list entries without looking at what they are, so [1,2] is two people; a missing
        // list reads as an empty one.
        const char* people;
    } cases[] = {
        {R"({"active":true,"last_checked_at":"2026-12-16T08:00:00Z","users":[1,2]})", "Connexion vérifiée", "check_circle", "2 personnes"},
        {R"({"active":true,"last_error":"Refusé","last_checked_at":"2026-12-16T08:00:00Z","users":[1]})", "Connexion en échec", "error",
         "1 personne"},
        {R"({"active":true,"last_error":"","last_checked_at":null})", "Jamais testée", "help", "Personne n’y a accès"},
        {R"({"active":false,"last_error":"Refusé","users":[]})", "Désactivée", "pause_circle", "Personne n’y a accès"},
        {R"({"active":"true","last_checked_at":"x"})", "Désactivée", "pause_circle", "Personne n’y a accès"},
    };
    for (const auto& c : cases) {
        const Json mailbox = json::parse(c.mailbox);
        EXPECT_EQ(mailboxState(mailbox).text, QString::fromUtf8(c.state)) << c.mailbox;
        EXPECT_EQ(mailboxState(mailbox).icon, QString::fromUtf8(c.icon)) << c.mailbox;
        EXPECT_EQ(mailboxPeopleText(mailbox), QString::fromUtf8(c.people)) << c.mailbox;
    }
}

TEST_F(MailboxSettingsTest, ThePanelListsItsCardsAndReadsAgainWhenTheFormCloses)
{
    backend.on("GET", "/g/mail/settings/mailboxes", 200, R"({"data":[{"id":2,"label":"Commandes","email":"c@exemple.test","active":true,
      "last_error":"Refusé","users":[{"user_ref":"u-1"}]},{"id":4,"label":"Ancienne","active":false,"last_error":"Refusé"}]})");
    panel = std::make_unique<MailboxesSettingsPanel>();
    panel->resize(700, 600);
    panel->show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(panel.get(), QStringLiteral("mailbox-4"), true); }));
    EXPECT_EQ(kit::byKey<QLabel>(panel.get(), QStringLiteral("mailbox-2-state"))->text(), "Connexion en échec");
    EXPECT_EQ(kit::byKey<QLabel>(panel.get(), QStringLiteral("mailbox-4-state"))->text(), "Désactivée");
    EXPECT_EQ(kit::byKey(panel.get(), QStringLiteral("mailbox-4-state-icon"))->accessibleName(), "Désactivée");
    EXPECT_EQ(kit::byKey<QLabel>(panel.get(), QStringLiteral("mailbox-2-people"))->text(), "1 personne");
    kit::click(kit::byKey(panel.get(), QStringLiteral("mailbox-2"), true));
    // The click opens the page as a window of its own, with no pointer handed back, so it is
    // looked for among the top-level widgets until it is visible and loaded.
    MailboxFormPage* opened = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* page = qobject_cast<MailboxFormPage*>(top); page && page->isVisible() && !page->isLoading())
                opened = page;
        return opened != nullptr;
    }));
    EXPECT_EQ(opened->title(), "Commandes");
    closePageWithResult(opened);
    // Two list reads: one for the first display, one after the form closed. Waiting for the load
    // to end as well keeps that second read from picking up the error answer registered next.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.requests("GET", "/g/mail/settings/mailboxes").size() == 2 && !panel->isLoading(); }));

    backend.on("GET", "/g/mail/settings/mailboxes", 500, R"({"message":"Serveur indisponible"})");
    panel->_reload();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(panel.get(), QStringLiteral("mailboxes-error"), true); }));
    backend.on("GET", "/g/mail/settings/mailboxes", 200, R"({"data":[]})");
    kit::click(kit::byKey(panel.get(), QStringLiteral("mailboxes-retry"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(panel.get(), QStringLiteral("mailboxes-empty"), true); }));
}

TEST_F(MailboxSettingsTest, ANewFormStartsFromTheDefaultsAndSendsNoUsersUnlessChosen)
{
    open(std::nullopt);
    EXPECT_EQ(form->title(), "Nouvelle boîte mail");
    const struct {
        const char* key;
        const char* value;
    } defaults[] = {{"mailbox-imap-host", "mail.hebergeur.test"}, {"mailbox-imap-port", "993"}, {"mailbox-smtp-host", "mail.hebergeur.test"},
                    {"mailbox-smtp-port", "465"}, {"mailbox-username", ""}, {"mailbox-password", ""}};
    for (const auto& d : defaults)
        EXPECT_EQ(line(d.key)->text(), QString::fromUtf8(d.value)) << d.key;
    EXPECT_EQ(kit::byKey<QComboBox>(form.get(), QStringLiteral("mailbox-imap-security"))->currentData().toString(), "ssl");
    EXPECT_EQ(kit::byKey<QComboBox>(form.get(), QStringLiteral("mailbox-smtp-security"))->currentData().toString(), "ssl");
    EXPECT_TRUE(kit::byKey<QAbstractButton>(form.get(), QStringLiteral("mailbox-active"))->isChecked());
    EXPECT_EQ(line("mailbox-password")->echoMode(), QLineEdit::Password);
    // Testing and deleting need a mailbox id in their path, so a form for a new mailbox has
    // neither button.
    EXPECT_EQ(kit::byKey(form.get(), QStringLiteral("mailbox-test")), nullptr);
    EXPECT_EQ(kit::byKey(form.get(), QStringLiteral("mailbox-delete")), nullptr);
    EXPECT_FALSE(form->serversOpen());
    EXPECT_FALSE(form->foldersOpen());
    EXPECT_EQ(kit::byKey<QLabel>(form.get(), QStringLiteral("mailbox-people-none"))->text(), "Sans choix, vous y serez inscrit.");

    // Nothing typed: the required fields say so and nothing is sent.
    kit::await(form->_save(testWrite()));
    EXPECT_EQ(error("mailbox-label"), "Champ obligatoire.");
    EXPECT_EQ(error("mailbox-email"), "Adresse e-mail invalide.");
    EXPECT_EQ(error("mailbox-password"), "Champ obligatoire.");
    EXPECT_TRUE(backend.requests("POST", "/g/mail/settings/mailboxes").isEmpty());

    fillNew();
    kit::await(form->_save(testWrite()));
    // The whole object is compared, so a users key would fail the check: with nobody chosen it is
    // left out rather than sent empty. The blank user name becomes the trimmed address, and ports
    // go out as numbers.
    EXPECT_EQ(saved("POST", "/g/mail/settings/mailboxes"), json::parse(R"({"label":"Contact","email":"contact@exemple.test","password":"s3cret",
      "username":"contact@exemple.test","imap_host":"mail.hebergeur.test","imap_port":993,"imap_encryption":"ssl",
      "smtp_host":"mail.hebergeur.test","smtp_port":465,"smtp_encryption":"ssl","sent_folder":"","archive_folder":"","trash_folder":"",
      "signature":"","active":true})"));
    EXPECT_EQ(snack(), "Boîte ajoutée. Testez la connexion pour vérifier le mot de passe.");
}

// The port fields sit in a section that starts closed, so a refused port has to open it, or the
// message would stay out of sight. 0, 99x, an empty text and -1 are refused; " 143 " is trimmed
// and sent as 143.
TEST_F(MailboxSettingsTest, PortsAreValidatedWithTheServersClosedAndTheSectionOpens)
{
    const struct {
        const char* imap;
        const char* smtp;
        const char* imapError;
        const char* smtpError;
    } cases[] = {
        {"0", "465", "Port invalide.", ""},
        {"99x", "465", "Port invalide.", ""},
        {"993", "", "", "Port invalide."},
        {"993", "-1", "", "Port invalide."},
        {" 143 ", "70000", "", ""},
    };
    for (const auto& c : cases) {
        open(std::nullopt);
        fillNew();
        line("mailbox-imap-port")->setText(QString::fromUtf8(c.imap));
        line("mailbox-smtp-port")->setText(QString::fromUtf8(c.smtp));
        // Checked first, so that a section found open after the save can only have been opened by
        // that save.
        ASSERT_FALSE(form->serversOpen());
        kit::await(form->_save(testWrite()));
        EXPECT_EQ(error("mailbox-imap-port"), QString::fromUtf8(c.imapError)) << c.imap;
        EXPECT_EQ(error("mailbox-smtp-port"), QString::fromUtf8(c.smtpError)) << c.smtp;
        // An empty C string starts with its terminating zero, so this is true when either column
        // expects a message.
        const bool refused = c.imapError[0] || c.smtpError[0];
        EXPECT_EQ(form->serversOpen(), refused) << c.imap << " " << c.smtp;
        if (!refused) {
            const Json body = saved("POST", "/g/mail/settings/mailboxes");
            EXPECT_EQ(body["imap_port"], 143);
            EXPECT_EQ(body["smtp_port"], 70000);
        }
    }
    // Five rows, one request: the four refused ones sent nothing.
    EXPECT_EQ(backend.requests("POST", "/g/mail/settings/mailboxes").size(), 1);
}

TEST_F(MailboxSettingsTest, AStoredMailboxReadsBackAndSavesItsPasswordUserNameAndUsersByTheRules)
{
    open(QStringLiteral("2"));
    EXPECT_EQ(form->title(), "Commandes");
    EXPECT_EQ(line("mailbox-username")->text(), ""); // equal to the address
    EXPECT_EQ(line("mailbox-password")->text(), "");
    EXPECT_EQ(line("mailbox-smtp-port")->text(), "587");
    EXPECT_EQ(kit::byKey<QComboBox>(form.get(), QStringLiteral("mailbox-imap-security"))->currentData().toString(), "tls");
    EXPECT_EQ(kit::byKey<QComboBox>(form.get(), QStringLiteral("mailbox-smtp-security"))->currentData().toString(), "starttls-old");
    EXPECT_FALSE(kit::byKey<QAbstractButton>(form.get(), QStringLiteral("mailbox-active"))->isChecked()); // "true" is not true
    // The "x" entry in the stored list is not an object and is dropped.
    EXPECT_EQ(form->users().size(), 1);
    EXPECT_NE(kit::byKey(form.get(), QStringLiteral("mailbox-test")), nullptr);
    EXPECT_EQ(kit::byKey<QLabel>(form.get(), QStringLiteral("mailbox-last-error"))->isVisibleTo(form.get()), false);

    const struct {
        const char* password;
        const char* username;
        bool removeUser;
        // No value means the password key must be absent. Unlike the user name, a password is not
        // trimmed: three spaces are sent as three spaces, and " n0uveau " keeps both of its own.
        std::optional<const char*> sentPassword;
        // Trimmed, so " cmd " gives cmd; a blank one falls back to the mailbox address.
        const char* sentUsername;
        const char* users;
    } cases[] = {
        {"", "", false, std::nullopt, "commandes@exemple.test", R"([{"user_ref":"u-1","name":"Marie Dupont","email":"marie@exemple.test"}])"},
        {"   ", " cmd ", false, "   ", "cmd", R"([{"user_ref":"u-1","name":"Marie Dupont","email":"marie@exemple.test"}])"},
        {" n0uveau ", "   ", true, " n0uveau ", "commandes@exemple.test", "[]"},
    };
    for (const auto& c : cases) {
        // Reopening loads the stored mailbox afresh, so edits and a removed user do not carry over
        // to the next row.
        open(QStringLiteral("2"));
        line("mailbox-password")->setText(QString::fromUtf8(c.password));
        line("mailbox-username")->setText(QString::fromUtf8(c.username));
        if (c.removeUser)
            kit::click(kit::byKey(form.get(), QStringLiteral("mailbox-user-remove-0")));
        kit::await(form->_save(testWrite()));
        const Json body = saved("PUT", "/g/mail/settings/mailboxes/2");
        EXPECT_EQ(body.contains("password"), c.sentPassword.has_value()) << c.password;
        if (c.sentPassword) {
            EXPECT_EQ(body["password"], *c.sentPassword);
        }
        EXPECT_EQ(body["username"], c.sentUsername) << c.username;
        // Removing the only user sends an empty list, whereas a new form with nobody chosen sends
        // no users key at all.
        EXPECT_EQ(body["users"], json::parse(c.users)) << c.removeUser;
        EXPECT_EQ(body["signature"], "  L’équipe\n");
        EXPECT_EQ(body["archive_folder"], "");
        EXPECT_EQ(body["smtp_encryption"], "starttls-old");
    }
}

TEST_F(MailboxSettingsTest, ATestRefillsTheFormAndShowsTheLastErrorAndADismissedDeleteDeletesNothing)
{
    open(QStringLiteral("2"));
    backend.on("POST", "/g/mail/settings/mailboxes/2/test", 422, R"({"ok":false,"message":"Connexion impossible.","errors":{"imap":["Identifiants refusés."]}})");
    // Registered after open(), so the first load still sees the original mailbox. The form is
    // expected to read the mailbox again once the test has run, and this second answer carries the
    // new last_error.
    backend.on("GET", "/g/mail/settings/mailboxes/2", 200,
               R"({"data":{"id":2,"label":"Commandes","email":"commandes@exemple.test","active":true,"last_error":"Identifiants refusés.","users":[]}})");
    kit::await(form->_test(testWrite()));
    EXPECT_FALSE(snack().isEmpty());
    EXPECT_EQ(line("mailbox-label")->text(), "Commandes");
    auto* last = kit::byKey<QLabel>(form.get(), QStringLiteral("mailbox-last-error"), true);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->text(), "Dernier test en échec : Identifiants refusés.");
    EXPECT_FALSE(form->isBusy());
    EXPECT_EQ(backend.requests("GET", "/g/mail/settings/mailboxes/2").size(), 2);

    // Over an edit not saved yet, the test reads nothing back: what was typed stays.
    TiskrelLeaveGuard::trackInputs(form.get());
    // Selecting first makes the typed text replace the label rather than join it.
    line("mailbox-label")->selectAll();
    kit::typeText(line("mailbox-label"), QStringLiteral("Pas enregistre"));
    kit::await(form->_test(testWrite()));
    EXPECT_EQ(line("mailbox-label")->text(), "Pas enregistre");
    EXPECT_EQ(backend.requests("GET", "/g/mail/settings/mailboxes/2").size(), 2);
    EXPECT_FALSE(form->isBusy());

    kit::click(kit::byKey(form.get(), QStringLiteral("mailbox-delete")));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(form.get(), QStringLiteral("mailbox-delete-dialog"), true); }));
    kit::click(kit::byKey(form.get(), QStringLiteral("mailbox-delete-cancel"), true));
    // The dialog has to be gone before looking for a DELETE, so that the cancel has run its
    // course.
    ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(form.get(), QStringLiteral("mailbox-delete-dialog"), true); }));
    EXPECT_TRUE(backend.requests("DELETE", "/g/mail/settings/mailboxes/2").isEmpty());
}

TEST_F(MailboxSettingsTest, ThePersonSearchWaitsDropsStaleAnswersAndLeavesListedUsersOut)
{
    // The pause before a search is cut to one millisecond, so the test need not sit through the
    // normal one for each text.
    ScopedTunable quick(kMailboxPersonSearchWait, std::chrono::milliseconds(1));
    open(QStringLiteral("2"));
    HeldAnswers held;
    // Only the answer for "ma" is held back, so it can be released after the one for "mar" and
    // arrive as a stale answer.
    backend.on("GET", "/g/mail/settings/collaborators", [&](const RecordedRequest& request) {
        if (valuesOf(request, "q").value(0) == "ma")
            return held.hold(FakeResponse::json(200, R"({"data":[{"id":"u-9","name":"Ancienne réponse"}]})"))(request);
        return FakeResponse::json(200, R"({"data":[{"id":"u-1","name":"Marie Dupont"},{"id":"u-4","name":"Marc Dubois","email":"marc@exemple.test"}]})");
    });
    auto* search = line("mailbox-person-search");
    search->setText(QStringLiteral("m")); // one character: nothing is asked
    // Leaves time for a wrong request to go out; the count of two further down would show it.
    kit::settle();
    search->setText(QStringLiteral("ma"));
    // The request must have reached the backend before more is typed, or the next text could
    // replace this one during the pause and there would be no late answer to drop.
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    // Sent as "mar", without the space. The answer lists Marie (u-1) and Marc (u-4); u-1 is among
    // the stored users, so one result remains.
    search->setText(QStringLiteral("mar "));
    ASSERT_TRUE(kit::waitUntil([&] { return form->results().size() == 1; }));
    held.release();
    // Being answered is not enough: the client must have finished with the reply too, or the check
    // below could pass before the stale answer was handled.
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    kit::settle();
    ASSERT_EQ(form->results().size(), 1); // the earlier answer is dropped; Marie is already listed
    EXPECT_EQ(json::text(form->results()[0], "id"), "u-4");
    EXPECT_EQ(backend.requests("GET", "/g/mail/settings/collaborators").size(), 2);
    EXPECT_EQ(valuesOf(backend.requests("GET", "/g/mail/settings/collaborators").last(), "q").value(0), "mar");

    // Picking a result adds it to the users and clears both the results and the search text.
    kit::click(kit::byKey(form.get(), QStringLiteral("mailbox-result-u-4"), true));
    EXPECT_EQ(form->users().size(), 2);
    EXPECT_TRUE(form->results().isEmpty());
    EXPECT_EQ(search->text(), "");
    search->setText(QStringLiteral("x"));
    EXPECT_TRUE(form->results().isEmpty());
}
