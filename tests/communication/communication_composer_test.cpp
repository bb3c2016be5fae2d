/*
 * Drives the composer widget, and the hub page that contains one, against a fake HTTP backend,
 * then checks the texts shown and the requests recorded. The usual path is open(), search(),
 * pickFirst(), fill() and send(), after which sentBodies() gives the JSON posted. Answers arrive
 * asynchronously, so a test waits on a condition before it reads a result. Registering a route
 * again changes the answer for later requests, while those already recorded stay countable. The
 * hub tests use the same fixture but build their own page instead of calling open().
 */
#include "communication/communication_composer.h"
#include "communication/communication_hub_page.h"
#include "communication/communication_journal_page.h"
#include "communication/communication_recipient_section.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/snack_bar.h"
#include "service_test_kit.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// The channel tests rest on these counts: email has one method, sms two and whatsapp none. The key
// given here is the one the first message must carry.
const QByteArray kComposerAnswer = R"({"data":{"idempotency_key":"engine-key-1","channels":[
  {"value":"email","methods":[{"id":3,"name":"Gmail pro","provider_key":"gmail","sender":"contact@cafe.test","provider":"Gmail"}]},
  {"value":"sms","methods":[{"id":4,"name":"SMS A"},{"id":5,"name":"SMS B"}]},
  {"value":"whatsapp","methods":[]}]},"engine_error":null})";

// The directory answers one entry named after the text searched.
FakeResponse directory(const RecordedRequest& request)
{
    // Searching "lea" answers "lea-result", so a name on screen tells which request it came from.
    const QString q = request.queryValue(QStringLiteral("q"));
    return FakeResponse::json(200, QStringLiteral(R"({"data":[{"id":21,"name":"%1-result","email":"%1@x.test","phone":"+3247","portal_id":"9"}]})")
                                       .arg(q)
                                       .toUtf8());
}

class ComposerTest : public ServiceTestBase {
protected:
    void SetUp() override
    {
        // The base goes first; the routes after it are defaults that a test may replace, before
        // open() when the first load matters.
        ServiceTestBase::SetUp();
        backend.on("GET", "/g/communication/composer", 200, kComposerAnswer);
        backend.on("GET", "/g/communication/recipients", directory);
        backend.on("POST", "/g/communication/composer", 200, R"({"data":{"status":"queued"}})");
    }
    void TearDown() override
    {
        // The widget must go before the base takes down its own set-up. Left to the member's
        // destructor, it would outlive TearDown.
        composer.reset();
        kit::dropDeleted();
        ServiceTestBase::TearDown();
    }
    void open()
    {
        composer = std::make_unique<CommunicationComposerBody>(CommunicationService());
        composer->resize(900, 900);
        composer->show();
        // A failed ASSERT leaves only this helper, not the test that called it; the same holds for
        // search() and pickFirst().
        ASSERT_TRUE(kit::waitUntil([&] { return !composer->isLoading(); }));
    }
    CommunicationRecipientSection* recipient() const { return composer->recipientSection(); }
    QList<RecordedRequest> searches() const { return backend.requests("GET", "/g/communication/recipients"); }
    QStringList searchedTexts() const
    {
        QStringList texts;
        for (const RecordedRequest& request : searches())
            texts << request.queryValue(QStringLiteral("q"));
        return texts;
    }
    // Both halves are needed: isSearching() is already true during the delay before a request is
    // sent, and the counter covers answers still on their way, including those of searches since
    // replaced.
    bool searchSettled() const { return !recipient()->isSearching() && AuthenticatedHttpClient::requestsInFlight() == 0; }
    void search(const QString& text)
    {
        // QLineEdit signals no change when the text stays the same, so a repeated search needs a
        // different text.
        recipient()->searchField()->setText(text);
        ASSERT_TRUE(kit::waitUntil([&] { return searchSettled(); }));
    }
    void pickFirst()
    {
        // Needs a finished search with at least one result.
        ASSERT_FALSE(recipient()->results().isEmpty());
        kit::click(kit::byKey<QWidget>(composer.get(), QStringLiteral("composer-recipient-result-0"), true));
        ASSERT_TRUE(recipient()->recipient().selected.has_value());
    }
    QString label(const char* key) const
    {
        auto* found = kit::byKey<QLabel>(composer.get(), QString::fromLatin1(key));
        // The marker keeps a missing label apart from one whose text is empty.
        return found ? found->text() : QStringLiteral("<none>");
    }
    bool shown(const char* key) const { return kit::byKey<QWidget>(composer.get(), QString::fromLatin1(key), true) != nullptr; }
    void fill(const QString& subject, const QString& body)
    {
        kit::byKey<QLineEdit>(composer.get(), QStringLiteral("composer-subject"))->setText(subject);
        kit::byKey<QPlainTextEdit>(composer.get(), QStringLiteral("composer-body"))->setPlainText(body);
    }
    // Holds the posts since the test began, in order, whatever answer each one got.
    QList<Json> sentBodies() const
    {
        QList<Json> bodies;
        for (const RecordedRequest& request : backend.requests("POST", "/g/communication/composer"))
            bodies << json::parse(request.body);
        return bodies;
    }
    // The count is a total for the whole test, not for the last send: the third send waits for 3.
    // The second condition lets the composer finish with the answer before the test reads its
    // texts.
    bool sendEnded(int count) const { return sentBodies().size() == count && !composer->isSending(); }

    // Cuts the wait after typing to one millisecond. Declared before the composer, it is in place
    // when the composer is built and still there when it is destroyed.
    ScopedTunable quick{kRecipientSearchDelay, std::chrono::milliseconds(1)};
    std::unique_ptr<CommunicationComposerBody> composer;
};

} // namespace

TEST_F(ComposerTest, SearchWaitsForTwoCharactersAndSendsTheLastText)
{
    open();
    // One character: nothing asked, nothing listed.
    recipient()->searchField()->setText(QStringLiteral("c"));
    EXPECT_FALSE(recipient()->isSearching());
    // Leaves time for a request to go out, so that the empty list below means something.
    kit::settle(5);
    EXPECT_TRUE(searches().isEmpty());

    // Three changes before the wait ends: one request, for the full text.
    recipient()->searchField()->setText(QStringLiteral("cl"));
    // Control does not return to the event loop between these calls, so the delay cannot run out
    // in between, however short it is.
    recipient()->searchField()->setText(QStringLiteral("cli"));
    recipient()->searchField()->setText(QStringLiteral(" clie "));
    ASSERT_TRUE(kit::waitUntil([&] { return searchSettled() && !recipient()->results().isEmpty(); }));
    // The outer spaces of " clie " are trimmed before the request.
    EXPECT_EQ(searchedTexts(), QStringList{"clie"});
    EXPECT_EQ(searches()[0].queryValue("type"), "client");
    EXPECT_TRUE(shown("composer-recipient-results"));
}

TEST_F(ComposerTest, AStaleAnswerIsDroppedAndChoosingStopsTheSearch)
{
    open();
    HeldAnswers held;
    // Replaces the directory with one that keeps its answers back until release(), so that two
    // requests are open together.
    backend.on("GET", "/g/communication/recipients", held.hold(directory));
    recipient()->searchField()->setText(QStringLiteral("du"));
    // The first request must have arrived before the text changes again; otherwise both changes
    // would fall into one wait and there would be no stale answer to drop.
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    recipient()->searchField()->setText(QStringLiteral("dup"));
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 2; }));
    held.release();
    // Waiting for both answers gives the one for "du" its chance to overwrite the list, which it
    // must not do.
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 2 && searchSettled(); }));
    ASSERT_EQ(recipient()->results().size(), 1);
    EXPECT_EQ(json::text(recipient()->results()[0], "name"), "dup-result");

    // Choosing sets the text without a search and drops the one waiting.
    recipient()->searchField()->setText(QStringLiteral("dupo"));
    // The request for "dupo" has not gone out yet, but the search already counts as running. The
    // list still holds the result of "dup", which is chosen next.
    ASSERT_TRUE(recipient()->isSearching());
    recipient()->choose(recipient()->results()[0]);
    EXPECT_FALSE(recipient()->isSearching());
    EXPECT_FALSE(shown("composer-recipient-spinner"));
    EXPECT_EQ(recipient()->searchField()->text(), "dup-result");
    EXPECT_TRUE(shown("composer-recipient-card"));
    EXPECT_EQ(label("composer-summary-recipient"), "dup-result");
    search(QStringLiteral("zz"));
    // "dupo" is absent because choosing cancelled the waiting search, and "dup-result" because
    // setting the chosen name started none. The search for "zz" comes first so that a stray
    // request would have had time to be recorded.
    EXPECT_EQ(searchedTexts(), (QStringList{"du", "dup", "zz"}));

    // Editing the chosen name drops the choice.
    pickFirst();
    // One letter less than the chosen name, "zz-result", is enough to drop the choice.
    recipient()->searchField()->setText(QStringLiteral("zz-resul"));
    EXPECT_FALSE(recipient()->recipient().selected.has_value());
    EXPECT_EQ(label("composer-summary-recipient"), "Non choisi");
}

TEST_F(ComposerTest, AFailureShowsTheEmptyLineAndOtherKeepsTheFreeFields)
{
    open();
    // Fills the list first, so that the later steps show it being emptied and not merely staying
    // empty.
    search(QStringLiteral("personne"));
    ASSERT_FALSE(recipient()->results().isEmpty());
    backend.on("GET", "/g/communication/recipients", 200, R"({"data":[]})");
    search(QStringLiteral("aucun"));
    EXPECT_TRUE(shown("composer-recipient-empty"));
    // A server error looks the same to the user as an empty answer: the list is cleared and the
    // same line points to the free contact.
    backend.on("GET", "/g/communication/recipients", 500, R"({"message":"Panne"})");
    search(QStringLiteral("panne"));
    EXPECT_TRUE(recipient()->results().isEmpty());
    EXPECT_TRUE(shown("composer-recipient-empty"));
    EXPECT_EQ(label("composer-recipient-empty"), "Aucun résultat. Utilisez « Autre » pour saisir un contact libre.");

    kit::click(kit::byKey<QWidget>(composer.get(), QStringLiteral("composer-recipient-type-other")));
    // Typed while "other" is selected; it must still be there after a detour through "client".
    kit::byKey<QLineEdit>(composer.get(), QStringLiteral("composer-recipient-name"))->setText(QStringLiteral("Jean"));
    EXPECT_EQ(label("composer-summary-recipient"), "Jean");
    kit::click(kit::byKey<QWidget>(composer.get(), QStringLiteral("composer-recipient-type-client")));
    backend.on("GET", "/g/communication/recipients", directory);
    search(QStringLiteral("lea"));
    pickFirst();
    kit::click(kit::byKey<QWidget>(composer.get(), QStringLiteral("composer-recipient-type-other")));
    // Going to "other" clears the search text and the chosen entry, unlike the free fields.
    EXPECT_EQ(recipient()->searchField()->text(), "");
    EXPECT_FALSE(recipient()->recipient().selected.has_value());
    EXPECT_EQ(kit::byKey<QLineEdit>(composer.get(), QStringLiteral("composer-recipient-name"))->text(), "Jean");
    EXPECT_EQ(recipient()->recipient().freeName, "Jean");
}

TEST_F(ComposerTest, ChannelsAndTheirMethods)
{
    open();
    // One e-mail method: chosen by itself.
    EXPECT_EQ(composer->methodId(), "3");
    EXPECT_EQ(label("composer-summary-method"), "Gmail pro");
    EXPECT_TRUE(shown("composer-method-3"));
    EXPECT_TRUE(shown("provider-logo"));

    struct Step {
        const char* name;
        const char* channel;
        const char* type;     // the recipient type after the step
        bool keepsSelection;  // the chosen entry stays
        const char* method;   // the summary's "Méthode"
    };
    // Before each step, a supplier or a collaborator is chosen as the step needs.
    const QList<Step> steps{
        {"sms with two methods", "sms", "client", true, "À choisir"},
        {"portal from a supplier", "portal", "client", false, "Notification"},
        {"my_tiskrel forces collaborator", "my_tiskrel", "collaborator", false, "Notification"},
        {"tiskrel after my_tiskrel keeps it", "tiskrel", "collaborator", true, "Notification"},
        {"back to e-mail keeps the type", "email", "collaborator", true, "Gmail pro"},
    };
    // The steps depend on their order, since each starts from the type and the selection left by
    // the one before. The portal step, for example, drops its entry, so the next one searches
    // again.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Matched by the start of the step's name, so renaming that step would skip this click.
        // Starting from a supplier shows that portal sets the type back to client.
        if (QByteArray(step.name).startsWith("portal"))
            kit::click(kit::byKey<QWidget>(composer.get(), QStringLiteral("composer-recipient-type-supplier")));
        // Makes sure an entry is chosen before the channel changes; a missing one afterwards was
        // then dropped by the change itself.
        if (!recipient()->recipient().selected) {
            search(QStringLiteral("ab"));
            pickFirst();
        }
        // Asks for replies before each change, so that "none" on a notification channel is the
        // channel's doing.
        composer->chooseReplyMode(QStringLiteral("free"));
        composer->chooseChannel(QString::fromLatin1(step.channel));
        EXPECT_EQ(recipient()->recipient().type, step.type);
        EXPECT_EQ(recipient()->recipient().selected.has_value(), step.keepsSelection);
        EXPECT_EQ(label("composer-summary-method"), step.method);
        if (isNotificationChannel(QString::fromLatin1(step.channel)))
            EXPECT_EQ(composer->draft().replyMode, "none");
    }

    // The same channel again clears the method, which comes back only alone.
    composer->chooseChannel(QStringLiteral("sms"));
    composer->chooseMethod(QStringLiteral("5"));
    EXPECT_EQ(label("composer-summary-method"), "SMS B");
    composer->chooseChannel(QStringLiteral("sms"));
    // sms has two methods, so none is chosen on the user's behalf; email gets its only one back
    // below.
    EXPECT_EQ(composer->methodId(), "");
    composer->chooseChannel(QStringLiteral("email"));
    EXPECT_EQ(composer->methodId(), "3");

    // No method: unavailable, with the sentence.
    EXPECT_FALSE(composer->isAvailable(QStringLiteral("whatsapp")));
    auto* option = kit::byKey<QWidget>(composer.get(), QStringLiteral("composer-channel-whatsapp"));
    EXPECT_TRUE(kit::byText(option, QStringLiteral("Indisponible")));
    // Being unavailable does not prevent the call from selecting the channel; the page then
    // explains what to configure.
    composer->chooseChannel(QStringLiteral("whatsapp"));
    EXPECT_EQ(label("composer-no-method"), "Aucune méthode active pour WhatsApp. Configurez-la dans Communication › Paramètres.");
}

TEST_F(ComposerTest, AFailedSendKeepsItsKeyAndASuccessMakesANewOne)
{
    open();
    search(QStringLiteral("lea"));
    pickFirst();
    // Stopped by the check on the subject. Nothing is posted, which is why the first real send
    // below waits for a count of 1.
    kit::click(kit::byKey<QWidget>(composer.get(), QStringLiteral("composer-send")));
    EXPECT_EQ(composer->errorText(), "Renseignez l’objet du message.");
    fill(QStringLiteral("Objet"), QStringLiteral("Bonjour **Léa**"));

    backend.on("POST", "/g/communication/composer", 403, R"({"message":"Non"})");
    composer->send();
    ASSERT_TRUE(kit::waitUntil([&] { return sendEnded(1); }));
    // The status 403 chooses this sentence; the server's own message, "Non", is not shown.
    EXPECT_EQ(composer->errorText(), "Accès refusé : permission Gestion manquante.");
    EXPECT_TRUE(shown("composer-error-banner"));
    // Sent again without refilling anything: a failure must leave the subject, the body and the
    // recipient in place.
    composer->send();
    ASSERT_TRUE(kit::waitUntil([&] { return sendEnded(2); }));

    backend.on("POST", "/g/communication/composer", 200, R"({"data":{"status":"queued"}})");
    composer->send();
    ASSERT_TRUE(kit::waitUntil([&] { return sendEnded(3); }));
    EXPECT_EQ(composer->successText(), "Message mis en file d’envoi (en file).");
    EXPECT_FALSE(shown("composer-error-banner"));
    // A success clears the subject and the body but keeps the recipient, so the next message needs
    // only fill().
    EXPECT_EQ(composer->draft().subject, "");
    EXPECT_EQ(composer->draft().body, "");
    EXPECT_TRUE(composer->recipientSection()->recipient().selected.has_value());

    fill(QStringLiteral("Encore"), QStringLiteral("Texte"));
    backend.on("POST", "/g/communication/composer", 200, R"({"data":{}})");
    composer->send();
    ASSERT_TRUE(kit::waitUntil([&] { return sendEnded(4); }));
    EXPECT_EQ(composer->successText(), "Message mis en file d’envoi (en attente).");

    const QList<Json> bodies = sentBodies();
    const auto key = [&](int i) { return json::text(bodies[i], "idempotency_key"); };
    // The first key comes from the composer's answer and both retries repeat it, which marks the
    // three posts as one message. After the success, the fourth post has a key made locally.
    EXPECT_EQ(key(0), "engine-key-1");
    EXPECT_EQ(key(1), key(0));
    EXPECT_EQ(key(2), key(0));
    EXPECT_TRUE(key(3).startsWith("manual-"));
    EXPECT_EQ(json::text(bodies[2], "body_html"), "<p>Bonjour <strong>Léa</strong></p>");
    // The composer holds the method as the text "3", but the body carries the number 3.
    EXPECT_EQ(json::at(bodies[2], "method_id"), Json(3));
}

TEST_F(ComposerTest, PortalSendsTheEntryIdAndANullPortalId)
{
    // The id is text and there is no portal_id, so the body must carry null there and no id in its
    // place.
    backend.on("GET", "/g/communication/recipients", 200, R"({"data":[{"id":"client-8","name":"Sans portail","email":"s@x.test"}]})");
    open();
    composer->chooseChannel(QStringLiteral("portal"));
    search(QStringLiteral("sans"));
    pickFirst();
    fill(QStringLiteral("Titre"), QStringLiteral("Votre devis est prêt."));
    composer->send();
    ASSERT_TRUE(kit::waitUntil([&] { return sendEnded(1); }));
    const Json body = sentBodies()[0];
    // The contact is the entry's id, not its address, although the entry has one.
    EXPECT_EQ(json::text(body, "recipient"), "client-8");
    EXPECT_TRUE(json::at(body, "recipient_portal_id").is_null());
    EXPECT_TRUE(json::at(body, "method_id").is_null());
    // A notification has its own sentence and leaves out the status, although the answer says
    // "queued".
    EXPECT_EQ(composer->successText(), "Notification déposée.");
}

TEST_F(ComposerTest, PickedFilesShowTheirCount)
{
    FakePlugins plugins;
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 6; ++i) {
        const QString path = dir.filePath(QStringLiteral("piece-%1.txt").arg(i));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 1536 bytes are one and a half times 1024, hence the 1,5 Ko looked for below.
        file.write(QByteArray(1536, 'x'));
        paths << path;
    }
    // One answer is used for each opening of the file dialog, in this order: the first file, the
    // second, then all six.
    plugins.openFilesAnswers = {paths.mid(0, 1), paths.mid(1, 1), paths};
    open();
    auto* button = kit::byKey<QPushButton>(composer.get(), QStringLiteral("composer-attach"));
    EXPECT_EQ(button->text(), "Pièces jointes");
    kit::await(composer->pickAttachments());
    EXPECT_EQ(button->text(), "1 pièce jointe");
    EXPECT_EQ(label("composer-summary-attachments"), "1 fichier(s)");
    EXPECT_TRUE(kit::byText(composer.get(), QStringLiteral("1,5\u00a0Ko")));
    kit::await(composer->pickAttachments());
    EXPECT_EQ(button->text(), "2 pièces jointes");
    // Two files are held and six more are offered; the total stops at five and the notice goes to
    // the snack bar.
    kit::await(composer->pickAttachments());
    EXPECT_EQ(composer->attachments().size(), 5);
    EXPECT_EQ(button->text(), "5 pièces jointes");
    // Looked up from the window, since the bar need not be a child of the composer.
    auto* bar = composer->window()->findChild<TiskrelSnackBar*>();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->text(), "Cinq pièces jointes au maximum.");
    // The files picked do not count on this channel, and the summary says so.
    composer->chooseChannel(QStringLiteral("sms"));
    EXPECT_EQ(label("composer-summary-attachments"), "Aucune");
}

using HubTest = ComposerTest;

// open() is not called, so the fixture's own composer stays null here; helpers that go through it,
// such as recipient() or label(), cannot be used with the hub.
TEST_F(HubTest, OpensOnSendWithBothBodiesLoadingAndKeepsTypedText)
{
    backend.on("GET", "/g/communication/quotas", 200, R"({"data":[]})");
    backend.on("GET", "/g/communication/messages", 200, R"({"data":[],"meta":{"current_page":1,"last_page":1,"total":0}})");
    CommunicationHubPage hub;
    hub.resize(1000, 800);
    hub.show();
    EXPECT_EQ(hub.segment(), 0);
    EXPECT_TRUE(hub.composer()->isVisible());
    // The journal's request goes out although its segment is still hidden, so both bodies load as
    // soon as the page opens.
    ASSERT_TRUE(kit::waitUntil([&] {
        return !backend.requests("GET", "/g/communication/composer").isEmpty() && !backend.requests("GET", "/g/communication/messages").isEmpty();
    }));
    kit::byKey<QLineEdit>(&hub, QStringLiteral("composer-subject"))->setText(QStringLiteral("À garder"));
    kit::click(kit::byKey<QWidget>(&hub, QStringLiteral("communication-hub-sent")));
    EXPECT_EQ(hub.segment(), 1);
    EXPECT_FALSE(hub.composer()->isVisible());
    kit::click(kit::byKey<QWidget>(&hub, QStringLiteral("communication-hub-send")));
    // Changing segment hides the composer and shows it again without rebuilding it, so the draft
    // survives.
    EXPECT_EQ(hub.composer()->draft().subject, "À garder");
    // The hub is local to the test; waiting here lets the open requests end before it is
    // destroyed.
    ASSERT_TRUE(kit::waitUntil([] { return AuthenticatedHttpClient::requestsInFlight() == 0; }));
}

TEST_F(HubTest, ARefusalShowsInEachSegment)
{
    for (const char* path : {"/g/communication/composer", "/g/communication/quotas", "/g/communication/messages"})
        backend.on("GET", QString::fromLatin1(path), 403, R"({"message":"Forbidden"})");
    CommunicationHubPage hub;
    hub.resize(1000, 800);
    hub.show();
    ASSERT_TRUE(kit::waitUntil([&] { return !hub.composer()->isLoading(); }));
    // Loading ends on a refusal too. The composer keeps the sentence as its engine error and shows
    // it after "Moteur indisponible", while the journal is only searched for the sentence itself.
    EXPECT_EQ(hub.composer()->engineError(), "Accès refusé : permission Gestion manquante.");
    EXPECT_TRUE(kit::byText(&hub, QStringLiteral("Moteur indisponible : Accès refusé : permission Gestion manquante.")));
    hub.selectSegment(1);
    ASSERT_TRUE(kit::waitUntil([&] {
        return kit::visibleTexts(hub.journal()).join(u'\n').contains(QStringLiteral("Accès refusé : permission Gestion manquante."));
    }));
    ASSERT_TRUE(kit::waitUntil([] { return AuthenticatedHttpClient::requestsInFlight() == 0; }));
}
