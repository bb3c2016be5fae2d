/*
 * Drives the template list and the template editor as real widgets against the fake backend,
 * checking what they display and which request bodies they send. The fixture serves one stored
 * template and answers writes with an empty success; a test that needs a failing, held or computed
 * answer registers its own route over that. Editor tests open the page, wait for its form, act on
 * widgets found by key, then wait until the page is no longer busy before reading the recorded
 * requests. That last wait matters because a save or a reset is followed by a second read of the
 * template, which refills the form.
 */
#include "communication/settings/communication_settings_tabs.h"
#include "communication/settings/template_editor_page.h"
#include "core/ui/icons.h"
#include "core/ui/page_route.h"
#include "core/ui/snack_bar.h"
#include "core/widgets/html_text.h"
#include "service_test_kit.h"
#include "support/held_answers.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// One template with deliberate gaps: email/fr is custom at version 3, email/nl is an empty object,
// sms/fr is not custom, whatsapp has its own two fields, and no channel has "es". The expectations
// below repeat these texts, so a change here must be carried there.
const QByteArray kInvoice = R"({"data":{"label":"Facture émise","variables":{"client":"","montant":""},
  "channels":{
    "email":{"fr":{"custom":true,"version":3,"subject":"Votre facture","body":"<p>Bonjour {{client}}</p>"},"nl":{}},
    "sms":{"fr":{"custom":false,"body":"Facture {{montant}}"}},
    "whatsapp":{"fr":{"whatsapp_template":"facture_v1","whatsapp_parameters":["{{client}}","{{montant}}"]}}}}})";

// Owns the editor and the tab under test. A page that the tab opens by itself is not held here,
// which is why TearDown looks for such pages separately.
class TemplateEditorTest : public ServiceTestBase {
protected:
    // The base runs first because it loads the configuration that points the services at the
    // backend; the routes are in place before any page can ask for them.
    void SetUp() override
    {
        ServiceTestBase::SetUp();
        backend.on("GET", "/g/communication/templates/invoice.issued", 200, kInvoice);
        // The wildcard covers saves, resets, previews and test messages, so a test registers only
        // the answers whose content it cares about.
        for (const char* method : {"PUT", "POST", "DELETE"})
            backend.on(method, "/g/communication/templates/*", 200, R"({"data":{}})");
    }
    // Widgets go before the base's TearDown, which checks that the requests have ended and then
    // unloads the configuration.
    void TearDown() override
    {
        editor.reset();
        tab.reset();
        // Pages opened from the list are top-level windows outside both owning pointers.
        // topLevelWidgets returns its own list, so deleting a page does not disturb the loop.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<TemplateEditorPage*>(top))
                delete top;
        kit::dropDeleted();
        ServiceTestBase::TearDown();
    }
    // Replaces any editor opened earlier in the test; the returned pointer stays owned by the
    // fixture. The wait ends on a non-empty version, an error text or a visible form. The form
    // condition serves a template such as "nolabel", whose empty channels give no version to wait
    // for.
    TemplateEditorPage* open(const QString& key = QStringLiteral("invoice.issued"))
    {
        editor = std::make_unique<TemplateEditorPage>(CommunicationService(), key);
        editor->resize(900, 900);
        editor->show();
        EXPECT_TRUE(kit::waitUntil([&] { return editor->currentVersion() != Json::object() || !editor->errorText().isEmpty() ||
                                                kit::byKey(editor.get(), QStringLiteral("template-form"), true); }));
        return editor.get();
    }
    // Tests read a null result as "not on display", so a click on the result needs the form to
    // have been waited for first.
    template <typename T = QWidget>
    T* shown(const char* key) const
    {
        return kit::byKey<T>(editor.get(), QString::fromLatin1(key), true);
    }
    // Reads an input or a label through one call, trying line edit, text area, then label.
    QString text(const char* key) const
    {
        if (auto* line = kit::byKey<QLineEdit>(editor.get(), QString::fromLatin1(key)))
            return line->text();
        if (auto* area = kit::byKey<QPlainTextEdit>(editor.get(), QString::fromLatin1(key)))
            return area->toPlainText();
        if (auto* label = kit::byKey<QLabel>(editor.get(), QString::fromLatin1(key)))
            return label->text();
        // Distinct from "", so a missing widget cannot pass for an empty field where a test
        // expects "".
        return QStringLiteral("<none>");
    }
    // Gives an empty string when there is no bar, which the reset test relies on to show that
    // nothing was announced.
    QString snack() const
    {
        auto* bar = kit::byKey<TiskrelSnackBar>(editor.get(), QStringLiteral("tiskrel-snack-bar"), true);
        return bar ? bar->text() : QString();
    }
    // The index counts only requests with this method and path, in order of arrival. Past the end,
    // value() yields a default request instead of reading out of range.
    Json body(const char* method, const char* path, int index = 0) const
    {
        return json::parse(backend.requests(method, path).value(index).body);
    }

    // The helpers above search under this editor only. The list test leaves it null and looks
    // widgets up under the tab instead.
    std::unique_ptr<TemplateEditorPage> editor;
    std::unique_ptr<CommunicationTemplatesTab> tab;
};

} // namespace

TEST(CommunicationTemplateTables, SubtitlesAndWhatsAppPieces)
{
    // A missing "customized" and an empty one both mean the default; otherwise the entries are
    // joined with a comma and a space.
    EXPECT_EQ(communicationTemplateSubtitle(json::parse(R"({"key":"a"})")), "Modèle Tiskrel par défaut");
    EXPECT_EQ(communicationTemplateSubtitle(json::parse(R"({"customized":[]})")), "Modèle Tiskrel par défaut");
    EXPECT_EQ(communicationTemplateSubtitle(json::parse(R"({"customized":["email/fr","sms/nl"]})")), "Personnalisé : email/fr, sms/nl");
    // Text is cut at commas, each piece trimmed and blank pieces dropped. The last row cuts into
    // four pieces, of which the final two are blank, leaving two.
    const struct {
        const char* typed;
        QStringList pieces;
    } cases[] = {
        {"", {}},
        {" a , b ", {"a", "b"}},
        {"a,,b,", {"a", "b"}},
        {" , ,", {}},
        {"{{client}} ,  {{montant}},  ,", {"{{client}}", "{{montant}}"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(communicationTemplateParameters(QString::fromUtf8(c.typed)), c.pieces) << c.typed;
}

TEST_F(TemplateEditorTest, TheListShowsItsCardsAndReadsAgainHoweverTheEditorCloses)
{
    // The list has a path of its own without a key, which the fixture's route for a single
    // template does not answer.
    backend.on("GET", "/g/communication/templates", 200, R"({"data":[
      {"key":"invoice.issued","label":"Facture émise","priority":"transactional","customized":["email/fr"]},
      {"key":"newsletter","label":"Lettre","priority":"bulk"}]})");
    tab = std::make_unique<CommunicationTemplatesTab>(CommunicationService());
    tab->resize(700, 600);
    tab->show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(tab.get(), QStringLiteral("template-newsletter"), true); }));
    EXPECT_EQ(kit::byKey<QLabel>(tab.get(), QStringLiteral("template-invoice.issued-subtitle"))->text(), "Personnalisé : email/fr");
    EXPECT_EQ(kit::byKey<QLabel>(tab.get(), QStringLiteral("template-newsletter-subtitle"))->text(), "Modèle Tiskrel par défaut");
    EXPECT_EQ(kit::byKey<TiskrelIconLabel>(tab.get(), QStringLiteral("template-newsletter-icon"))->iconName(), "campaign");
    EXPECT_EQ(kit::byKey<TiskrelIconLabel>(tab.get(), QStringLiteral("template-invoice.issued-icon"))->iconName(), "receipt");

    kit::click(kit::byKey(tab.get(), QStringLiteral("template-invoice.issued"), true));
    // The tab creates this page itself, so it has to be found among the application's windows.
    TemplateEditorPage* opened = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* page = qobject_cast<TemplateEditorPage*>(top); page && page->isVisible())
                opened = page;
        return opened && opened->channel() == "email";
    }));
    // Still one read after the editor opened, so the second one awaited below can only come from
    // its closing.
    EXPECT_EQ(backend.requests("GET", "/g/communication/templates").size(), 1);
    // Closed without saving: the list still reads again.
    closePageWithResult(opened);
    ASSERT_TRUE(kit::waitUntil([&] { return backend.requests("GET", "/g/communication/templates").size() == 2; }));
    // The backend may record the request before the tab has handled the answer; waiting here keeps
    // the load from being cut off by TearDown.
    ASSERT_TRUE(kit::waitUntil([&] { return !tab->loader()->isLoading(); }));
}

TEST_F(TemplateEditorTest, TitleHeadingAndFieldsFollowTheChosenVersion)
{
    open();
    ASSERT_TRUE(kit::waitUntil([&] { return shown("template-form"); }));
    EXPECT_EQ(editor->title(), "Facture émise");
    // Custom content shows its version number in the heading and offers a reset; the SMS version
    // further down, with custom false, does neither.
    EXPECT_EQ(text("template-heading"), "Version personnalisée 3");
    // The names are the keys of "variables", displayed in single braces although the stored bodies
    // use double ones.
    EXPECT_EQ(text("template-variables"), "Variables : {client}  {montant}");
    EXPECT_EQ(text("template-subject"), "Votre facture");
    EXPECT_NE(shown("template-reset"), nullptr);
    EXPECT_NE(shown("template-preview"), nullptr);

    // A subject typed, then SMS and back: the stored subject again.
    kit::byKey<QLineEdit>(editor.get(), QStringLiteral("template-subject"))->setText(QStringLiteral("Tapé"));
    // No wait follows a channel or locale click: the form is refilled from the answer already
    // loaded, within the click itself.
    kit::click(shown("template-channel-sms"));
    EXPECT_EQ(shown("template-subject"), nullptr);
    EXPECT_EQ(text("template-text"), "Facture {{montant}}");
    EXPECT_EQ(text("template-heading"), "Modèle Tiskrel par défaut");
    EXPECT_EQ(shown("template-reset"), nullptr);
    kit::click(shown("template-channel-email"));
    EXPECT_EQ(text("template-subject"), "Votre facture");

    // An empty locale version and a missing one: the default, empty, no reset.
    for (const char* locale : {"template-locale-nl", "template-locale-es"}) {
        kit::click(shown(locale));
        EXPECT_EQ(text("template-heading"), "Modèle Tiskrel par défaut") << locale;
        EXPECT_EQ(text("template-subject"), "") << locale;
        EXPECT_EQ(text("template-text"), "") << locale;
        EXPECT_EQ(shown("template-reset"), nullptr) << locale;
    }

    // WhatsApp: its two fields, no preview.
    kit::click(shown("template-locale-fr"));
    // French is chosen first because the loop left "es" selected and whatsapp has content in "fr"
    // only.
    kit::click(shown("template-channel-whatsapp"));
    EXPECT_EQ(shown("template-preview"), nullptr);
    EXPECT_EQ(shown("template-text"), nullptr);
    EXPECT_EQ(text("template-whatsapp-name"), "facture_v1");
    // The stored list becomes one comma-separated line, the reverse of what
    // communicationTemplateParameters does on saving.
    EXPECT_EQ(text("template-whatsapp-parameters"), "{{client}}, {{montant}}");
}

TEST_F(TemplateEditorTest, AMissingLabelShowsTheKeyAndAFailedFirstLoadOnlyItsText)
{
    backend.on("GET", "/g/communication/templates/nolabel", 200, R"({"data":{"channels":{}}})");
    backend.on("GET", "/g/communication/templates/broken", 500, R"({"message":"Serveur indisponible"})");
    open(QStringLiteral("nolabel"));
    ASSERT_TRUE(kit::waitUntil([&] { return shown("template-form"); }));
    EXPECT_EQ(editor->title(), "nolabel");
    EXPECT_EQ(text("template-heading"), "Modèle Tiskrel par défaut");
    // Without variables the prefix remains, with its trailing space.
    EXPECT_EQ(text("template-variables"), "Variables : ");
    open(QStringLiteral("broken"));
    ASSERT_TRUE(kit::waitUntil([&] { return shown("template-load-error"); }));
    EXPECT_EQ(text("template-load-error"), "Serveur indisponible");
    // With nothing loaded yet there is no form to keep; compare the failed reload after a save,
    // which leaves the form in place.
    EXPECT_EQ(shown("template-form"), nullptr);
    EXPECT_EQ(shown("template-loading"), nullptr);
}

TEST_F(TemplateEditorTest, SaveBodiesPerChannel)
{
    open();
    ASSERT_TRUE(kit::waitUntil([&] { return shown("template-form"); }));
    // The outer spaces are there to show that subject and body are sent exactly as typed, while
    // the WhatsApp fields below are trimmed.
    kit::byKey<QLineEdit>(editor.get(), QStringLiteral("template-subject"))->setText(QStringLiteral(" Sujet "));
    kit::byKey<QPlainTextEdit>(editor.get(), QStringLiteral("template-text"))->setPlainText(QStringLiteral(" <p>x</p> "));
    kit::click(shown("template-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == "Modèle enregistré." && !editor->isBusy(); }));
    EXPECT_EQ(body("PUT", "/g/communication/templates/invoice.issued/email/fr"),
              json::parse(R"({"subject":" Sujet ","body":" <p>x</p> "})"));

    kit::click(shown("template-channel-sms"));
    kit::byKey<QPlainTextEdit>(editor.get(), QStringLiteral("template-text"))->setPlainText(QStringLiteral("Court "));
    kit::click(shown("template-save"));
    // The first save's snack has the same text, so it cannot signal this one. The recorded PUT
    // proves the save started, and the busy flag then tells when it ended.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.requests("PUT", "/g/communication/templates/invoice.issued/sms/fr").size() == 1; }));
    ASSERT_TRUE(kit::waitUntil([&] { return !editor->isBusy(); }));
    EXPECT_EQ(body("PUT", "/g/communication/templates/invoice.issued/sms/fr"), json::parse(R"({"body":"Court "})"));

    kit::click(shown("template-channel-whatsapp"));
    kit::byKey<QLineEdit>(editor.get(), QStringLiteral("template-whatsapp-name"))->setText(QStringLiteral("  facture_v2 "));
    // Cut at commas this gives " a ", "  b", "", " ", "c" and "", which leaves a, b and c.
    kit::byKey<QLineEdit>(editor.get(), QStringLiteral("template-whatsapp-parameters"))->setText(QStringLiteral(" a ,  b,, ,c,"));
    kit::click(shown("template-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.requests("PUT", "/g/communication/templates/invoice.issued/whatsapp/fr").size() == 1; }));
    ASSERT_TRUE(kit::waitUntil([&] { return !editor->isBusy(); }));
    EXPECT_EQ(body("PUT", "/g/communication/templates/invoice.issued/whatsapp/fr"),
              json::parse(R"({"whatsapp_template":"facture_v2","whatsapp_parameters":["a","b","c"]})"));
}

TEST_F(TemplateEditorTest, ASaveKeepsItsChoiceAndTheReloadRefillsTheCurrentOne)
{
    open();
    ASSERT_TRUE(kit::waitUntil([&] { return shown("template-form"); }));
    HeldAnswers held;
    // Holding the answer keeps the save in progress for as long as the test needs to change the
    // selection under it.
    backend.on("PUT", "/g/communication/templates/*", held.hold(FakeResponse::json(200, R"({"data":{}})")));
    kit::byKey<QPlainTextEdit>(editor.get(), QStringLiteral("template-text"))->setPlainText(QStringLiteral("Corps e-mail"));
    kit::click(shown("template-save"));
    // The request must have reached the backend before the channel changes, so that what it
    // carries belongs to email/fr.
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    EXPECT_TRUE(editor->isBusy());
    EXPECT_FALSE(shown<QPushButton>("template-save")->isEnabled());
    // The selector stays usable while busy.
    kit::click(shown("template-channel-sms"));
    EXPECT_EQ(editor->channel(), "sms");
    // This draft must neither leak into the email save nor survive the reload.
    kit::byKey<QPlainTextEdit>(editor.get(), QStringLiteral("template-text"))->setPlainText(QStringLiteral("brouillon"));
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return !editor->isBusy() && snack() == "Modèle enregistré."; }));
    const QList<RecordedRequest> puts = backend.requests("PUT", "/g/communication/templates/invoice.issued/email/fr");
    ASSERT_EQ(puts.size(), 1);
    // The untouched subject travels with the edited body: a save sends the channel's whole
    // content, not just the changes.
    EXPECT_EQ(json::parse(puts[0].body), json::parse(R"({"subject":"Votre facture","body":"Corps e-mail"})"));
    // The reload refills the channel selected now, not the one saved, so "brouillon" gives way to
    // the stored SMS text.
    EXPECT_EQ(text("template-text"), "Facture {{montant}}");
}

TEST_F(TemplateEditorTest, AFailedReloadAfterASaveShowsBothItsTextAndTheSavedSnack)
{
    open();
    ASSERT_TRUE(kit::waitUntil([&] { return shown("template-form"); }));
    // Swapped after the first load, so the failure hits only the read that follows the save.
    backend.on("GET", "/g/communication/templates/invoice.issued", 500, R"({"message":"Lecture impossible"})");
    kit::click(shown("template-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return !editor->isBusy() && snack() == "Modèle enregistré."; }));
    EXPECT_EQ(text("template-error"), "Lecture impossible");
    EXPECT_NE(shown("template-form"), nullptr);
    // The next action clears it; a failed action shows its own.
    backend.on("POST", "/g/communication/templates/invoice.issued/preview", 422, R"({"message":"Variable inconnue"})");
    kit::click(shown("template-preview"));
    // Waiting for the new text also shows that the reload's error was replaced.
    ASSERT_TRUE(kit::waitUntil([&] { return !editor->isBusy() && text("template-error") == "Variable inconnue"; }));
}

TEST_F(TemplateEditorTest, PreviewsOfAnEmailAndAnSms)
{
    // Both previews use the same path, so the answer is chosen from the channel in the request
    // body: email gets a subject and HTML, SMS gets its counts.
    backend.on("POST", "/g/communication/templates/invoice.issued/preview", [](const RecordedRequest& request) {
        const Json sent = json::parse(request.body);
        if (json::text(sent, "channel") == u"email")
            return FakeResponse::json(200, R"({"data":{"subject":"Votre facture F-12","body":"<p>Bonjour <b>Dupont</b></p>"}})");
        return FakeResponse::json(200, R"({"data":{"body":"Facture 12,50 €","sms":{"characters":15,"segments":1}}})");
    });
    open();
    ASSERT_TRUE(kit::waitUntil([&] { return shown("template-form"); }));
    kit::click(shown("template-preview"));
    ASSERT_TRUE(kit::waitUntil([&] { return shown("template-preview-html"); }));
    EXPECT_EQ(text("template-preview-subject"), "Votre facture F-12");
    EXPECT_NE(qobject_cast<HtmlText*>(shown("template-preview-html")), nullptr);
    EXPECT_EQ(shown("template-preview-counts"), nullptr);
    // The draft is taken from the form's fields, so a preview needs no save beforehand.
    EXPECT_EQ(body("POST", "/g/communication/templates/invoice.issued/preview"),
              json::parse(R"({"channel":"email","locale":"fr","draft":{"subject":"Votre facture","body":"<p>Bonjour {{client}}</p>"}})"));

    kit::click(shown("template-channel-sms"));
    EXPECT_EQ(shown("template-preview-box"), nullptr); // refilled: the preview is gone
    kit::click(shown("template-preview"));
    ASSERT_TRUE(kit::waitUntil([&] { return shown("template-preview-counts"); }));
    EXPECT_EQ(text("template-preview-counts"), "15 caractères, 1 SMS");
    EXPECT_EQ(text("template-preview-body"), "Facture 12,50 €");
    EXPECT_EQ(shown("template-preview-subject"), nullptr);
    // Index 1 is the second preview sent to this path; the email one was index 0.
    EXPECT_EQ(body("POST", "/g/communication/templates/invoice.issued/preview", 1),
              json::parse(R"({"channel":"sms","locale":"fr","draft":{"body":"Facture {{montant}}"}})"));
}

TEST_F(TemplateEditorTest, TheTestSendsOnlyARecipientAndNothingWhenItIsBlank)
{
    open();
    ASSERT_TRUE(kit::waitUntil([&] { return shown("template-form"); }));
    // Two blank recipients, then a real one. The dialog closes each time, so the loop can reopen
    // it for the next round.
    for (const char* typed : {"", "   ", "client@exemple.test"}) {
        kit::click(shown("template-test"));
        ASSERT_TRUE(kit::waitUntil([&] { return shown("template-test-dialog"); }));
        shown<QLineEdit>("template-test-recipient")->setText(QString::fromUtf8(typed));
        kit::click(shown("template-test-send"));
        ASSERT_TRUE(kit::waitUntil([&] { return !shown("template-test-dialog") && !editor->isBusy(); }));
    }
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == "Message de test envoyé."; }));
    const QList<RecordedRequest> tests = backend.requests("POST", "/g/communication/templates/invoice.issued/test");
    // One request after three rounds: the empty and the all-spaces recipient sent nothing.
    ASSERT_EQ(tests.size(), 1);
    // Unlike a preview, the test message carries no draft.
    EXPECT_EQ(json::parse(tests[0].body), json::parse(R"({"channel":"email","locale":"fr","recipient":"client@exemple.test"})"));
}

TEST_F(TemplateEditorTest, AResetAsksNothingAndFollowsTheNewAnswer)
{
    open();
    ASSERT_TRUE(kit::waitUntil([&] { return shown("template-form"); }));
    // Registered while the form still shows the custom version, so "Défaut" can only appear
    // through the read that follows the DELETE.
    backend.on("GET", "/g/communication/templates/invoice.issued", 200,
               R"({"data":{"label":"Facture émise","channels":{"email":{"fr":{"custom":false,"subject":"Défaut","body":"b"}}}}})");
    kit::click(shown("template-reset"));
    ASSERT_TRUE(kit::waitUntil([&] { return !editor->isBusy() && text("template-subject") == "Défaut"; }));
    // The reset is addressed to one channel and locale, not to the whole template.
    EXPECT_EQ(backend.requests("DELETE", "/g/communication/templates/invoice.issued/email/fr").size(), 1);
    EXPECT_EQ(text("template-heading"), "Modèle Tiskrel par défaut");
    EXPECT_EQ(shown("template-reset"), nullptr);
    EXPECT_EQ(snack(), "");
}
