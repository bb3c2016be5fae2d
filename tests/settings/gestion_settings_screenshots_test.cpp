/*
 * Builds the settings panel section by section with made-up company data, checks that the expected
 * widgets are drawn, and saves a picture of each window. Every test runs once per colour scheme
 * through its bool parameter. framed() adds a window to the shared list and saveShot() photographs
 * the last one, so a shot has to be saved before the next panel is framed. Between the two, a test
 * waits until the section has loaded; otherwise the picture would show a half-filled screen.
 */
#include "core/config/app_config.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/settings_kit/settings_form.h"
#include "core/settings_kit/settings_list_card.h"
#include "core/ui/theme.h"
#include "settings/documents_designer.h"
#include "settings/gestion_settings_panel.h"
#include "settings/legal_mentions_editor.h"
#include "core/settings_kit/settings_hub.h"
#include "support/fake_backend.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include "settings_test_kit.h"

#include <QDir>
#include <QPixmap>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// Renders the invoicing panel's forms, list cards and Peppol card in both
// schemes to PNG files for a look by eye (settingsShotsFolder).
namespace {

// The parameter is true for the dark scheme. SetUp registers answers for the sections the tests
// open; a test that needs other data registers the route again before framing its panel.
class GestionScreenshots : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // The theme is set before any widget is built, and TearDown puts the light one back so
        // that later tests in the same process do not inherit the dark one.
        TiskrelTheme::apply(GetParam());
        // The base path is /g, so each route below starts with it.
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
        backend.on("GET", "/g/settings/general", 200,
                   R"({"data":{"auto_generate_invoice_on_payment":true,"portal_quantity_rules":"guide","peppol_participant_id":"0208:0123456749",)"
                   R"("document_legal_name":"Boulangerie Dupont SRL","city":"Namur"}})");
        // One active default journal and one inactive journal, so that both looks of a row appear
        // in the picture.
        backend.on("GET", "/g/settings/journals", 200,
                   R"({"data":[{"id":1,"document_type":"invoice","label":"Factures","pattern":"F{YYYY}-{NNNN}","active":true,)"
                   R"("is_default":true,"next_number":142},{"id":3,"document_type":"ticket","label":"Boutique du centre",)"
                   R"("pattern":"T{NNNNN}","active":false,"next_number":1203}]})");
        // The two levels differ in the same way: one is active and sent automatically, the other
        // is inactive and has no auto_send at all.
        backend.on("GET", "/g/settings/reminder-levels", 200,
                   R"({"data":[{"id":1,"level":1,"label":"Rappel amical","days_after_due":7,"active":true,"auto_send":true},)"
                   R"({"id":2,"level":2,"label":"Mise en demeure","days_after_due":30,"active":false}],)"
                   R"("late_fees":{"enabled":true,"interest_rate":10.5,"b2b_flat_fee_minor":4000}})");
        // One rate without a legal mention and one with a long mention, to show both kinds of
        // subtitle.
        backend.on("GET", "/g/tax-rules", 200,
                   R"({"data":[{"id":1,"name":"TVA 21 %","rate":21},{"id":4,"name":"Autoliquidation","rate":0,)"
                   R"("legal_mention":"Autoliquidation — article 51 § 2 du Code de la TVA."}]})");
        // Mixes good and bad states so that the card has to draw both: one check passes and two
        // fail, the participant can receive but not send, and 92 of 100 messages are used, which
        // leaves 8 at the warning level.
        backend.on("GET", "/g/settings/peppol", 200,
                   R"({"data":{"can_fill_from_vat":true,"portal_url":"https://peppyrus.example/acme","checks":[)"
                   R"({"key":"vat","ok":true},{"key":"address","ok":false},{"key":"iban","ok":false}],)"
                   R"("account":{"configured":true,"active":true,"environment":"test","api_key_set":true,)"
                   R"("organization":{"name":"Boulangerie Dupont SRL","vat_number":"BE0123456749"},)"
                   R"("participants":[{"participant_id":"0208:0123456749","can_receive":true,"can_send":false}],)"
                   R"("license":{"plan":"active","level":"warning","messages_sent":92,"messages_limit":100,"messages_remaining":8},)"
                   R"("webhooks":{"incoming":"https://gestion.example/hooks/in","outgoing":"https://gestion.example/hooks/out"}}}})");
    }
    void TearDown() override
    {
        // The windows go first, while the backend and the configuration they use are still there
        // and before the theme changes under them.
        windows.clear();
        TiskrelTheme::apply(false);
        AppConfig::unload();
    }
    QString scheme() const { return GetParam() ? QStringLiteral("dark") : QStringLiteral("light"); }

    // Wraps the panel in its appearance and a centred frame, then puts it into a window of the
    // given size at the end of `windows`. That window owns the panel, so the returned pointer is
    // valid until TearDown clears the list.
    GestionSettingsPanel* framed(const QString& section, int width, int height)
    {
        auto* panel = new GestionSettingsPanel(std::make_shared<const BusinessSettingsService>(), section);
        settingsShotWindow(windows, settingsCentredFrame(new SettingsAppearance(panel), true), width, height);
        return panel;
    }

    // Builds names such as gestion-journals-dark. The scheme is part of the name, so the two runs
    // of a test do not overwrite each other's pictures.
    bool saveShot(const QString& name)
    {
        return saveSettingsShot(windows.back().get(), QStringLiteral("gestion-") + name + QLatin1Char('-') + scheme());
    }

    // Tells whether no form or list card under the root is still loading. It is also true when
    // there are none yet, so a caller has to check separately that the section has been built.
    static bool formsLoaded(QWidget* root)
    {
        for (SettingsForm* form : root->findChildren<SettingsForm*>())
            if (form->isLoading())
                return false;
        for (SettingsListCard* card : root->findChildren<SettingsListCard*>())
            if (card->isLoading())
                return false;
        return true;
    }

    TestSession session;
    FakeBackend backend;
    // Owns every window framed during a test. Being declared last, it is destroyed before the
    // backend and the session.
    std::vector<std::unique_ptr<QWidget>> windows;
};

} // namespace

TEST_P(GestionScreenshots, FormsAndListCards)
{
    // Each shot gives the section, the window size and the keys of the widgets that must be
    // visible in it.
    const struct {
        const char* section;
        int width;
        int height;
        QStringList keys;
    } shots[] = {
        {"commercial", 1000, 640, {"settings-form-title", "settings-form-save"}},
        {"journals", 900, 420, {"gestion-journal-row"}},
        {"reminders", 900, 900, {"settings-form-title", "settings-form-save", "settings-list-card", "settings-list-add", "gestion-reminder-row",
                                 "gestion-reminder-edit", "gestion-reminder-delete"}},
        {"tax_rates", 720, 380, {"tax-rate-row"}},
        {"company", 1000, 820, {"settings-form-title", "gestion-fill-from-vat", "settings-form-save"}},
    };
    for (const auto& shot : shots) {
        GestionSettingsPanel* panel = framed(QString::fromLatin1(shot.section), shot.width, shot.height);
        ASSERT_TRUE(kit::waitUntil([&] { return panel->findChild<QWidget*>() && formsLoaded(panel); })) << shot.section;
        // formsLoaded() accepts a panel with no form and no card, so this wait makes sure that at
        // least one of them exists before the picture is taken.
        ASSERT_TRUE(kit::waitUntil([&] { return !panel->findChildren<SettingsForm*>().isEmpty() || !panel->findChildren<SettingsListCard*>().isEmpty(); }));
        // The key of the section itself is checked too: for "journals" the list starts with
        // gestion-section-journals.
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(windows.back().get(), QStringList{"gestion-section-" + QString::fromLatin1(shot.section)} + shot.keys))
            << shot.section;
        EXPECT_TRUE(saveShot(QString::fromLatin1(shot.section))) << shot.section;
    }
}

TEST_P(GestionScreenshots, PeppolCard)
{
    GestionSettingsPanel* panel = framed(QStringLiteral("peppol"), 900, 1500);
    // The readiness card may not exist at first, hence the null test before asking whether it is
    // loading. The card and the form load separately, so both are waited for.
    ASSERT_TRUE(kit::waitUntil([&] { return panel->readinessCard() && !panel->readinessCard()->isLoading() && formsLoaded(panel); }));
    // The three peppol-check- keys match the vat, address and iban checks in the answer registered
    // by SetUp.
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(windows.back().get(), {"peppol-readiness-card", "peppol-account", "peppol-api-key", "peppol-environment",
                                                                 "peppol-active", "peppol-account-save", "peppol-checks", "peppol-check-vat",
                                                                 "peppol-check-address", "peppol-check-iban", "peppol-participant", "peppol-license",
                                                                 "peppol-webhooks", "settings-form-title", "settings-form-save"}));
    EXPECT_TRUE(saveShot(QStringLiteral("peppol")));
}

TEST_P(GestionScreenshots, DesignerAndLegalMentionsWideAndNarrow)
{
    // Replaces the general settings from SetUp with ones that carry legal mentions and payment
    // terms.
    backend.on("GET", "/g/settings/general", 200,
               R"({"data":{"common_legal_mentions":"Boulangerie Dupont SRL — BE0123456749 — RPM Namur","vat_legal_mentions":"",)"
               R"("invoice_legal_mentions":"Tout retard de paiement entraîne une indemnité forfaitaire de 40 €.","payment_terms_code":"net30",)"
               R"("payment_terms":"Payable à 30 jours."},"payment_terms_options":{"net30":"30 jours"}})");
    backend.on("GET", "/g/settings/documents", 200,
               R"({"data":{"templates":{"classique":{"name":"Classique"},"moderne":{"name":"Moderne"}},)"
               R"("fonts":{"inter":{"name":"Inter"},"serif":{"name":"Source Serif"}},"has_logo":true,)"
               R"("template":"moderne","profiles":{"moderne":{"primary":"#8A3B12","secondary":"#C9A27E","font":"serif"}}}})");
    // A minimal PDF with one blank page of 595 by 842 points, which is A4, so the designer has a
    // real document to preview.
    const QByteArray page = "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                            "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";
    // Answered by a function rather than a fixed JSON text, because the preview needs its own
    // content type. The page is captured by value, so the handler keeps its own copy.
    backend.on("POST", "/g/settings/documents/preview", [page](const RecordedRequest&) {
        FakeResponse answer;
        answer.body = page;
        answer.contentType = "application/pdf";
        return answer;
    });
    for (const auto& [section, width] : QList<QPair<QString, int>>{{QStringLiteral("documents"), 1200},
                                                                  {QStringLiteral("documents"), 640},
                                                                  {QStringLiteral("legal"), 1100},
                                                                  {QStringLiteral("legal"), 640}}) {
        GestionSettingsPanel* panel = framed(section, width, 1100);
        if (section == u"documents") {
            // The preview is tracked apart from the designer's own load, so the test also waits
            // until no preview is pending and some bytes have arrived. Otherwise the picture could
            // show an empty page area.
            ASSERT_TRUE(kit::waitUntil([&] {
                auto* designer = panel->findChild<DocumentsDesigner*>();
                return designer && !designer->isLoading() && !designer->isPreviewPending() && !designer->previewBytes().isEmpty();
            }));
        } else {
            ASSERT_TRUE(kit::waitUntil([&] {
                auto* editor = panel->findChild<LegalMentionsEditor*>();
                return editor && !editor->isLoading();
            }));
        }
        SCOPED_TRACE(width);
        if (section == u"documents")
            EXPECT_TRUE(kit::drawnWellOnceLaidOut(windows.back().get(), {"documents-type-invoice", "documents-type-quote", "documents-type-delivery_note",
                                                                         "documents-template-classique", "documents-template-moderne"}));
        // The limit of 900 separates the widths used here: 1200 and 1100 are wide, 640 is narrow.
        // Without the suffix the second shot of a section would replace the first.
        EXPECT_TRUE(saveShot(section + (width > 900 ? QStringLiteral("-wide") : QStringLiteral("-narrow"))));
    }
}

// Runs each of the three tests twice, first light and then dark.
INSTANTIATE_TEST_SUITE_P(Schemes, GestionScreenshots, ::testing::Values(false, true));
