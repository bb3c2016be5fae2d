/*
 * Renders the template editor page and the mailbox form page on canned backend answers and saves
 * each as a PNG, once in the light theme and once in the dark. SetUp registers the answers and
 * makes the output folder. Each test then applies the theme, builds the page, waits until its data
 * is in, saves the picture and checks that the named widgets are drawn well. No picture is
 * compared with a reference. The theme is shared by the whole program, so it must be set before a
 * page is built and put back afterwards.
 */
#include "communication/mail/mailboxes_settings_panel.h"
#include "communication/settings/template_editor_page.h"
#include "core/ui/theme.h"
#include "service_test_kit.h"
#include "support/screen_checks.h"

#include <QDir>

namespace {

// The {{...}} marks stay unfilled here. The fake fills in nothing: the preview answer registered
// in SetUp is a separate fixed text, so a change to this wording has to be made there too.
const QByteArray kShotTemplate = R"js({"data":{"label":"Facture émise","variables":{"client":"","numero":"","montant":"","lien":""},
  "channels":{"email":{"fr":{"custom":true,"version":2,"subject":"Votre facture {{numero}}",
    "body":"<p>Bonjour {{client}},</p><p>Voici votre facture <b>{{numero}}</b> de {{montant}}.</p><ul><li>Payer en ligne : {{lien}}</li></ul>"}}}}})js";

class TemplateScreenshotsTest : public ServiceTestBase {
protected:
    void SetUp() override
    {
        ServiceTestBase::SetUp();
        backend.on("GET", "/g/communication/templates/invoice.issued", 200, kShotTemplate);
        backend.on("POST", "/g/communication/templates/invoice.issued/preview", 200,
                   R"js({"data":{"subject":"Votre facture F-2026-0142","body":"<p>Bonjour Mme Janssens,</p><p>Voici votre facture <b>F-2026-0142</b> de 128,45 €.</p><ul><li>Payer en ligne : https://pay.example/F-2026-0142</li></ul><p><i>Boulangerie Dupont</i></p>"}})js");
        // The path ends in the id the form test opens, "2". That test also looks for
        // "mailbox-last-error" and "mailbox-user-0", which this answer backs with a last_error
        // text and a single user.
        backend.on("GET", "/g/mail/settings/mailboxes/2", 200,
                   R"js({"data":{"id":2,"label":"Commandes","email":"commandes@boulangerie-dupont.example","username":"cmd",
                     "imap_host":"imap.ancien-hebergeur.example","imap_port":993,"imap_encryption":"ssl","smtp_host":"smtp.ancien-hebergeur.example",
                     "smtp_port":587,"smtp_encryption":"tls","signature":"L’équipe Dupont","active":true,
                     "last_error":"Identifiants refusés par le serveur IMAP.","users":[{"user_ref":"u-1","name":"Marie Dupont","email":"marie@boulangerie-dupont.example"}]}})js");
        const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
        // An unset or empty variable means the temporary folder. With /tmp/out, the dark mailbox
        // form lands in /tmp/out/communication/communication-mailbox-form-dark.png.
        folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/communication");
        QDir().mkpath(folder);
    }
    void TearDown() override
    {
        // Each test ends its loop on the dark theme, which would otherwise carry over into the
        // next test of the same process.
        TiskrelTheme::apply(false);
        ServiceTestBase::TearDown();
    }
    void save(QWidget* window, const QString& name, bool dark)
    {
        kit::settle(5);
        // QPixmap::save returns false when the file cannot be written, so a folder that could not
        // be made shows up here. EXPECT lets the widget checks still run.
        EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/communication-%1-%2.png").arg(name, dark ? "dark" : "light")));
    }

    QString folder;
};

} // namespace

TEST_F(TemplateScreenshotsTest, TheEditorWithItsPreview)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        TiskrelTheme::apply(dark);
        TemplateEditorPage page(CommunicationService(), QStringLiteral("invoice.issued"));
        page.resize(900, 1300);
        page.show();
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("template-form"), true); }));
        kit::click(kit::byKey(&page, QStringLiteral("template-preview"), true));
        // Both conditions are needed: the preview must be there and the page idle, or the picture
        // could catch a request under way.
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("template-preview-html"), true) && !page.isBusy(); }));
        save(&page, QStringLiteral("template-editor"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"template-channel-email", "template-locale-fr", "template-heading", "template-variables",
                                                      "template-subject", "template-text", "template-save", "template-preview", "template-test",
                                                      "template-reset", "template-preview-subject", "template-preview-html"}));
    }
}

TEST_F(TemplateScreenshotsTest, TheMailboxFormWithItsLastError)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        TiskrelTheme::apply(dark);
        MailboxFormPage page(MailService(), QStringLiteral("2"));
        page.resize(900, 1300);
        page.show();
        ASSERT_TRUE(kit::waitUntil([&] { return !page.isLoading(); }));
        // Saved before the widget checks, so a picture exists to look at when they fail.
        save(&page, QStringLiteral("mailbox-form"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"mailbox-last-error", "mailbox-label", "mailbox-email", "mailbox-password", "mailbox-active",
                                                      "mailbox-servers", "mailbox-folders", "mailbox-signature", "mailbox-user-0",
                                                      "mailbox-person-search", "mailbox-save", "mailbox-test", "mailbox-delete"}));
    }
}
