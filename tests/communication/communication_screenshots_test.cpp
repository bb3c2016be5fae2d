/*
 * Renders the journal, the message sheet and the composer with fixed answers, saves each as an
 * image and checks that named widgets are properly drawn. The fixture sets the journal answers and
 * the output folder, and each test loops over the light and dark themes, applying the theme before
 * it builds the widget. Widgets are filled and waited for before they are saved, since an earlier
 * grab would catch a loading state. The theme outlives a test, so the teardown puts the light one
 * back.
 */
#include "communication/communication_composer.h"
#include "communication/communication_journal_page.h"
#include "communication/communication_recipient_section.h"
#include "communication/communication_message_sheet.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/theme.h"
#include "core/widgets/paged_list.h"
#include "service_test_kit.h"
#include "support/screen_checks.h"

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

// One chip of each sort: a quota with a warning, at 188 of 200, one without, and a license count
// in place of daily figures.
const QByteArray kShotQuotas = R"js({"data":[
  {"channel":"sms","warning":true,"used_today":188,"per_day":200,"queued":3},
  {"channel":"email","warning":false,"used_today":42,"per_day":2000,"queued":0},
  {"channel":"peppol","license":{"messages_sent":12,"messages_limit":50}}]})js";

// Rows chosen to strain the layout: row 2 has neither kind nor subject, row 3 has a subject and an
// error too long for one line, and row 4 has an unknown channel. A last page of 1 makes a single
// request enough.
const QByteArray kShotJournal = R"js({"data":[
  {"id":1,"channel":"email","recipient":"compta@cafedumarche.example.test","status":"delivered","created_at":"2026-03-28T12:00:00Z",
   "kind":"invoice.issued","subject":"Votre facture F-2026-0142"},
  {"id":2,"channel":"sms","recipient":"+32470123402","status":"sending","created_at":"2026-03-27T12:00:00Z"},
  {"id":3,"channel":"whatsapp","recipient":"+32470123402","status":"failed","created_at":"2026-03-26T12:00:00Z",
   "kind":"webshop.shipment.tracking","subject":"Suivi de votre colis commandé le lundi 23 mars pour la boutique de Namur",
   "error":"Numéro sans WhatsApp : le destinataire n’a pas de compte sur ce numéro ou l’a désactivé depuis l’envoi précédent"},
  {"id":4,"channel":"courrier","recipient":"Fleuriste Rose, Rue Haute 3, 1000 Bruxelles","status":"queued","created_at":"2026-03-25T12:00:00Z"}],
  "meta":{"current_page":1,"last_page":1,"total":4}})js";

// Served for message 3, the row the test taps. The js delimiter is needed here: the error text
// ends in a parenthesis followed by a quote, which would close a plain raw string. Three events
// and one reply give the keys event-0 to event-2 and reply-0.
const QByteArray kShotMessage = R"js({"data":{"recipient":"compta@cafedumarche.example.test","channel":"email","status":"failed","attempts":3,
  "error":"Boîte de réception pleine (552)","subject":"Rappel de paiement F-2026-0098",
  "body":"<div style=\"display:none\">Rappel</div><p>Bonjour,</p><p>Sauf erreur de notre part, la facture F-2026-0098 de 112,35&nbsp;€ reste impayée.</p>",
  "events":[{"type":"queued","at":"2026-03-25T12:00:00Z"},{"type":"retry","at":"2026-03-25T12:05:00Z","detail":"Nouvel essai dans 5 min"},
            {"type":"failed","at":"2026-03-25T12:10:00Z","detail":"552 Mailbox full"}],
  "replies":[{"responded_at":"2026-03-26T12:00:00Z","body":"Je m’en occupe."}]}})js";

class CommunicationScreenshotsTest : public ServiceTestBase {
protected:
    void SetUp() override
    {
        ServiceTestBase::SetUp();
        backend.on("GET", "/g/communication/quotas", 200, kShotQuotas);
        backend.on("GET", "/g/communication/messages", 200, kShotJournal);
        backend.on("GET", "/g/communication/messages/3", 200, kShotMessage);
        // Images go under the folder named by this variable, or under the system's temporary
        // folder when it is unset or empty. mkpath creates missing parents and also succeeds when
        // the folder exists.
        const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
        folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/communication");
        QDir().mkpath(folder);
    }
    void TearDown() override
    {
        // The loops end on the dark theme, which would otherwise carry over to the next test in
        // the same process.
        TiskrelTheme::apply(false);
        ServiceTestBase::TearDown();
    }
    // Lets pending work finish before the grab. A file that cannot be written fails the test but
    // does not stop it. The name "journal" in dark gives communication-journal-dark.png.
    void save(QWidget* window, const QString& name, bool dark)
    {
        kit::settle(5);
        EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/communication-%1-%2.png").arg(name, dark ? "dark" : "light")));
    }

    QString folder;
};

} // namespace

TEST_F(CommunicationScreenshotsTest, JournalAndMessageSheet)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        TiskrelTheme::apply(dark);
        // The braces matter: with parentheses this line would declare a function instead of a
        // page.
        CommunicationJournalPage page{CommunicationService()};
        page.resize(1000, 760);
        page.show();
        // Rows and chips come from two separate requests that may finish in either order, so the
        // last item of each is waited for.
        ASSERT_TRUE(kit::waitUntil([&] {
            return kit::byKey(&page, QStringLiteral("communication-journal-row-4"), true) &&
                   kit::byKey(&page, QStringLiteral("communication-journal-quota-2"), true);
        }));
        save(&page, QStringLiteral("journal"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"communication-journal-quota-0", "communication-journal-quota-1", "communication-journal-quota-2",
                                                      "communication-journal-search", "communication-journal-channel", "communication-journal-status",
                                                      "communication-journal-row-1", "communication-journal-row-2", "communication-journal-row-3",
                                                      "communication-journal-row-4"}));

        // Must be row 3, the one message that has an answer registered in the fixture.
        kit::click(kit::byKey(&page, QStringLiteral("communication-journal-row-3")));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("communication-message-body"), true); }));
        save(&page, QStringLiteral("sheet"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"communication-message-recipient", "communication-message-summary", "communication-message-error",
                                                      "communication-message-subject", "communication-message-body", "communication-message-event-0",
                                                      "communication-message-event-2", "communication-message-replies",
                                                      "communication-message-reply-0"}));
        FocusRoute::of(kit::byKey(&page, QStringLiteral("communication-message-sheet")))->close();
        ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(&page, QStringLiteral("communication-message-sheet"), true); }));
        // The page is destroyed at the end of this pass, so its requests are left to finish first
        // and the next theme starts with none pending.
        ASSERT_TRUE(kit::waitUntil([&] { return AuthenticatedHttpClient::requestsInFlight() == 0; }));
    }
}

TEST_F(CommunicationScreenshotsTest, ComposerOnEmailAndANotification)
{
    // Gives email two methods, sms one and whatsapp none. The portal channel is not in this
    // answer, yet the test selects it and expects its button, so the composer offers it without
    // the server's help.
    backend.on("GET", "/g/communication/composer", 200, R"js({"data":{"channels":[
      {"value":"email","methods":[{"id":3,"name":"Gmail de la boulangerie","provider_key":"gmail","sender":"contact@boulangerie.example.test","provider":"Gmail"},
                                  {"id":4,"name":"Serveur SMTP","provider_key":"smtp","sender":"noreply@boulangerie.example.test"}]},
      {"value":"sms","methods":[{"id":5,"name":"SMS"}]},{"value":"whatsapp","methods":[]}]},"engine_error":null})js");
    backend.on("GET", "/g/communication/recipients", 200, R"js({"data":[
      {"id":2,"name":"Café du Marché","email":"compta@cafedumarche.example.test","phone":"+32470123402","detail":"Namur, client depuis 2019 et abonné aux tournées du matin"}]})js");
    // Cuts the wait before a recipient search to one millisecond while this object lives, as the
    // search runs again on each of the eight passes.
    ScopedTunable quick{kRecipientSearchDelay, std::chrono::milliseconds(1)};
    // Two themes, two widths and two channels give eight images. The name holds the channel and
    // width, as in composer-email-420, and save() adds the theme.
    for (const bool dark : {false, true}) {
        for (const int width : {420, 1200}) {
            for (const char* channel : {"email", "portal"}) {
                const QString name = QStringLiteral("composer-%1-%2").arg(QLatin1String(channel)).arg(width);
                SCOPED_TRACE(name.toStdString() + (dark ? " dark" : " light"));
                TiskrelTheme::apply(dark);
                CommunicationComposerBody composer{CommunicationService()};
                // Tall enough to catch the form in one grab. The narrow width gets more height,
                // 3000 against 2300, because its content wraps and stacks.
                composer.resize(width, width < 600 ? 3000 : 2300);
                composer.show();
                ASSERT_TRUE(kit::waitUntil([&] { return !composer.isLoading(); }));
                composer.chooseChannel(QString::fromLatin1(channel));
                composer.recipientSection()->searchField()->setText(QStringLiteral("café"));
                // The search answers later, and taking the first result from an empty list would
                // be out of range.
                ASSERT_TRUE(kit::waitUntil([&] { return !composer.recipientSection()->results().isEmpty(); }));
                composer.recipientSection()->choose(composer.recipientSection()->results()[0]);
                kit::byKey<QLineEdit>(&composer, QStringLiteral("composer-subject"))->setText(QStringLiteral("Votre commande de Noël"));
                kit::byKey<QPlainTextEdit>(&composer, QStringLiteral("composer-body"))
                    ->setPlainText(QStringLiteral("## Bonjour\nVotre **bûche** est prête.\n- retrait samedi\n- 12,345 € TTC"));
                // Wrapped in QByteArray to compare the characters; comparing two char pointers
                // would compare addresses.
                if (QByteArray(channel) == "email") {
                    // The id is the number 3 in the answer but is passed as text, and the same 3
                    // ends the key composer-method-3.
                    composer.chooseMethod(QStringLiteral("3"));
                    composer.chooseReplyMode(QStringLiteral("choices"));
                }
                save(&composer, name, dark);
                QStringList keys{"composer-recipient-card", "composer-channels", "composer-channel-email", "composer-channel-portal",
                                 "composer-subject", "composer-body", "composer-summary", "composer-send"};
                // The two channels show different parts. Email has its methods, attachments and
                // the reply choices selected above, while the portal has a note and a fixed
                // recipient.
                if (QByteArray(channel) == "email")
                    keys << "composer-method-3" << "composer-method-4" << "composer-attach" << "composer-reply-choice-1";
                else
                    keys << "composer-notification-note" << "composer-recipient-fixed";
                EXPECT_TRUE(kit::drawnWellOnceLaidOut(&composer, keys));
            }
        }
    }
    ASSERT_TRUE(kit::waitUntil([&] { return AuthenticatedHttpClient::requestsInFlight() == 0; }));
}
