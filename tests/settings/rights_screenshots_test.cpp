/*
 * Draws the profiles panel, its editor, the rights card and the translations screens from canned
 * answers, once in the light scheme and once in the dark. Each screen goes through the same steps:
 * wait for the data, open what should be seen, check that the named parts are drawn well, then
 * save a picture. The pictures are not compared with anything; the automatic verdict comes from
 * the drawing checks and from the files being written.
 */
#include "core/ui/theme.h"
#include "settings/translation_settings_panel.h"
#include "settings/user_profiles_panel.h"
#include "settings/user_profiles_parts.h"
#include "settings/user_rights_card.h"

#include "rights_test_kit.h"
#include "support/screen_checks.h"

#include <QDir>
#include <QPixmap>

#include <gtest/gtest.h>

#include <iostream>

// Renders the rights and translations screens in both schemes to PNG files
// for a look by eye: under $TISKREL_ARTIFACTS when set, else a temporary folder.
namespace {

// With the variable set to /out the pictures go to /out/settings; an empty value counts as unset.
// mkpath() creates the missing parents and accepts a folder that already exists.
QString rightsShotsFolder()
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-rights-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/settings");
    QDir().mkpath(base);
    return base;
}

// Lets pending layout and painting finish before the grab. False means an empty picture or a file
// that could not be written, and a picture of the same name is replaced.
bool saveRightsShot(QWidget* widget, const QString& name)
{
    kit::settle(8);
    const QPixmap shot = widget->grab();
    return !shot.isNull() && shot.save(rightsShotsFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The three profiles are chosen to look different: one with full access that matches its model,
// one that departs from its model and holds a role no longer available, and one with no
// description, no user and no model. Interventions is missing from the customizable applications,
// and user u-2 has roles of their own, which the rights card opens on.
const char* const kShotRights = R"({"data": {
  "profils": [
    {"id": 1, "nom": "Direction", "description": "Gérants de la boulangerie", "tous_les_acces": true, "roles": [],
     "utilisateurs": 1, "modele": "direction", "conforme_au_modele": true},
    {"id": 2, "nom": "Vente au comptoir", "description": "Caisse et commandes", "tous_les_acces": false, "utilisateurs": 3,
     "modele": "vente", "conforme_au_modele": false,
     "roles": [{"application": "gestion", "role": "vendeur", "disponible": true},
               {"application": "caisse", "role": "caissier", "disponible": true},
               {"application": "stock", "role": "inventaire", "disponible": false}]},
    {"id": 3, "nom": "Livreurs", "description": "", "tous_les_acces": false, "utilisateurs": 0, "modele": null,
     "roles": [{"application": "interventions", "role": "technicien", "disponible": true}]}
  ],
  "applications": [
    {"code": "gestion", "nom": "Gestion", "roles": [{"code": "admin", "nom": "Administrateur"}, {"code": "vendeur", "nom": "Vendeur"}]},
    {"code": "caisse", "nom": "Caisse", "roles": [{"code": "caissier", "nom": "Caissier"}, {"code": "responsable", "nom": "Responsable"}]},
    {"code": "interventions", "nom": "Interventions", "roles": [{"code": "manager", "nom": "Responsable"}, {"code": "technicien", "nom": "Technicien"}]}
  ],
  "applications_personnalisables": [
    {"code": "gestion", "nom": "Gestion", "roles": [{"code": "admin", "nom": "Administrateur"}, {"code": "vendeur", "nom": "Vendeur"}]},
    {"code": "caisse", "nom": "Caisse", "roles": [{"code": "caissier", "nom": "Caissier"}, {"code": "responsable", "nom": "Responsable"}]}
  ],
  "utilisateurs": [{"keycloak_id": "u-2", "personnalise": true, "roles": {"gestion": ["vendeur"], "caisse": ["caissier"]}, "profils": [2]}]
}})";

// The first text has three languages in three different states, the second a long source text, one
// language and no context. A last_page of 2 gives the panel a further page to offer.
const char* const kShotTranslations = R"({"data": [
  {"id": 1, "key": "invoice.title", "source_text": "Facture", "context": "Titre du document",
   "translations": {"nl": {"locale": "nl", "value": "Factuur", "status": "approved"},
                    "en": {"locale": "en", "value": "Invoice", "status": "review"},
                    "es": {"locale": "es", "value": "Factura", "status": "draft"}}},
  {"id": 2, "key": "quote.validity", "source_text": "Ce devis est valable trente jours à compter de sa date d’émission, sauf mention contraire sur le document.",
   "translations": {"nl": {"locale": "nl", "value": "Deze offerte is dertig dagen geldig vanaf de uitgiftedatum.", "status": "to_check"}}}
], "meta": {"current_page": 1, "last_page": 2}})";

// The parameter is true for the dark scheme. It also names the pictures, so the two runs do not
// overwrite each other.
class RightsScreenshots : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { TiskrelTheme::apply(GetParam()); }
    // The theme is set through a static call and outlives the test, so the light scheme is put
    // back for whatever runs next.
    void TearDown() override { TiskrelTheme::apply(false); }
    QString scheme() const { return GetParam() ? QStringLiteral("dark") : QStringLiteral("light"); }
};

} // namespace

TEST_P(RightsScreenshots, ProfilesPanelEditorAndRightsCard)
{
    {
        // The inner block ends this harness, with its window and backend, before the second one is
        // built for the rights card.
        RightsHarness h;
        h.backend.on("GET", "/main/company/user-profiles", 200, kShotRights);
        auto* panel = h.place(new UserProfilesPanel(true));
        ASSERT_TRUE(kit::waitUntil([&] { return panel->data().has_value(); }));
        kit::settle();
        // Both cards are unfolded before the check and the picture, so that their contents are
        // seen. The third stays folded and shows the closed look.
        for (const char* key : {"user-profile-1", "user-profile-2"})
            qobject_cast<UserProfileCard*>(h.shown(QString::fromLatin1(key)))->setExpanded(true);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&h.window, {"user-profiles-panel", "user-profiles-new", "user-profile-1", "user-profile-2",
                                                          "user-profile-edit", "user-profile-delete"}));
        EXPECT_TRUE(saveRightsShot(&h.window, "profiles-panel-" + scheme()));

        // The edit buttons share one key, so the search starts from the second profile's card, the
        // one with a description and several roles to fill the editor.
        kit::click(kit::byKey(h.shown("user-profile-2"), "user-profile-edit", true));
        ASSERT_NE(h.waitShown("profile-editor"), nullptr);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&h.window, {"profile-editor", "profile-editor-name", "profile-editor-description",
                                                          "profile-editor-all-access", "profile-editor-roles", "profile-editor-cancel",
                                                          "profile-editor-save"}));
        EXPECT_TRUE(saveRightsShot(&h.window, "profile-editor-" + scheme()));
        // Leaving through cancel sends no save, for which the backend has no answer set here.
        kit::click(h.shown("profile-editor-cancel"));
        ASSERT_TRUE(kit::waitUntil([&] { return h.shown("profile-editor") == nullptr; }));
    }

    RightsHarness c;
    c.backend.on("GET", "/main/company/user-profiles", 200, kShotRights);
    // "u-2" is the user listed in the canned answer with custom roles; the other colleague gives
    // the copy section someone to copy from.
    auto* card = c.place(new UserRightsCard(QStringLiteral("u-2"), UserColleagues{{"u-1", "Marie Dupont"}, {"u-2", "Sophie Lambert"}}, new QWidget));
    // The stretch takes the spare height, so the card keeps its natural size at the top of the
    // picture.
    c.column->addStretch(1);
    ASSERT_TRUE(kit::waitUntil([&] { return card->data().has_value(); }));
    kit::settle();
    // Both sections are opened first, because the parts checked below include the colleague choice
    // and the copy button.
    kit::click(c.shown("rights-copy-section"));
    kit::click(c.shown("rights-custom-section"));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&c.window, {"rights-card", "rights-copy-section", "rights-colleague", "rights-copy",
                                                      "rights-custom-section", "rights-save"}));
    EXPECT_TRUE(saveRightsShot(&c.window, "rights-card-" + scheme()));
    std::cout << "Screenshots in " << rightsShotsFolder().toStdString() << std::endl;
}

// The same steps for the translations: the list is checked and pictured first, then the editor
// opened from it.
TEST_P(RightsScreenshots, TranslationsPanelAndEditor)
{
    RightsHarness h;
    h.backend.on("GET", "/gestion/settings/translations", 200, kShotTranslations);
    auto* panel = h.place(new TranslationSettingsPanel());
    h.column->addStretch(1);
    // Waiting for the loaded state keeps a loading or failed panel out of the picture.
    ASSERT_TRUE(kit::waitUntil([&] { return panel->pageState() == TranslationSettingsPanel::PageState::loaded; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&h.window, {"translation-settings-panel", "translation-create", "translation-search", "translation-page",
                                                      "translation-invoice.title", "translation-quote.validity", "translation-edit"}));
    EXPECT_TRUE(saveRightsShot(&h.window, "translations-panel-" + scheme()));

    // Edit buttons share a key across rows here too. The row of the invoice title is used because
    // it has a context and several languages to show.
    kit::click(kit::byKey(h.shown("translation-invoice.title"), "translation-edit"));
    ASSERT_NE(h.waitShown("translation-editor"), nullptr);
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&h.window, {"focus-panel-title", "focus-dialog-scroll", "translation-key", "translation-context", "translation-locale", "translation-cancel",
                                                      "translation-save"}));
    EXPECT_TRUE(saveRightsShot(&h.window, "translation-editor-" + scheme()));
    kit::click(h.shown("translation-cancel"));
    // The editor has to be gone before the harness is torn down, which also proves that cancel
    // closes it.
    ASSERT_TRUE(kit::waitUntil([&] { return h.shown("translation-editor") == nullptr; }));
}

// Runs each test twice and ends its name with "light" or "dark" instead of a number, so a failure
// tells its scheme.
INSTANTIATE_TEST_SUITE_P(Schemes, RightsScreenshots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dark" : "light"; });
