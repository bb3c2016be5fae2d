/*
 * Walks one scripted path through the user settings against canned backend replies and saves a PNG
 * at five stops: the list, one record, a refused PIN change, and the invitation dialog before and
 * after a send with an incomplete address. The path runs once per colour scheme, and the scheme's
 * name ends each file name so the two runs don't overwrite each other. Each stop waits for its
 * widgets, checks that they are drawn well, then takes the picture. The steps depend on one
 * another, since each click starts from the screen the previous one left.
 */
#include "core/ui/theme.h"
#include "settings/settings_company.h"
#include "settings/settings_invite_dialog.h"
#include "settings/settings_users_section.h"

#include "settings_page_fixture.h"
#include "support/screen_checks.h"

#include <QDir>
#include <QLineEdit>
#include <QPixmap>

#include <gtest/gtest.h>

#include <iostream>

// Renders the users section, one user's record and the dialogs in both
// schemes for a look by eye: under $TISKREL_ARTIFACTS when set, else a
// temporary folder.
namespace {

QString usersShotsFolder()
{
    // An empty variable counts as unset. With /tmp/out the pictures go to /tmp/out/settings.
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-users-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/settings");
    // Creates missing parents too and succeeds when the folder already exists. Its result isn't
    // checked here; a folder that can't be made shows up as a failed save in saveUsersShot.
    QDir().mkpath(base);
    return base;
}

// Returns false for an empty grab as well as a failed write, so the caller's EXPECT covers both. A
// picture of the same name from an earlier run is replaced.
bool saveUsersShot(QWidget* widget, const QString& name)
{
    kit::settle(8);
    const QPixmap shot = widget->grab();
    return !shot.isNull() && shot.save(usersShotsFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The users differ on purpose: u1 is the principal one, u2 has a phone number and roles in two
// applications, u3 has neither a name nor any role, and u9 appears only among the deactivated. The
// application caisse names gestion as its parent. The test relies on u2 holding a caisse role and
// on gestion offering vendeur.
const char* const kShotAccess = R"({"data": {
  "utilisateurs": [
    {"keycloak_id": "u1", "prenom": "Marie", "nom": "Dupont", "email": "marie.dupont@example.test", "couleur": "#3157A4", "principal": true,
     "applications": {"gestion": ["admin"], "interventions": ["manager"]}},
    {"keycloak_id": "u2", "prenom": "Jean", "nom": "Martin", "email": "jean.martin@example.test", "telephone": "+32 475 98 76 54",
     "couleur": "#8E24AA", "applications": {"gestion": ["vendeur"], "caisse": ["caissier"]}},
    {"keycloak_id": "u3", "email": "sophie@example.test", "couleur": "#2E8B57", "applications": {}}
  ],
  "utilisateurs_desactives": [{"keycloak_id": "u9", "prenom": "Luc", "nom": "Lambert", "email": "luc.lambert@example.test"}],
  "applications": [
    {"code": "gestion", "nom": "Gestion", "roles": [{"code": "admin", "nom": "Administrateur", "description": "Tous les réglages."},
                                                  {"code": "vendeur", "nom": "Vendeur", "description": "Devis, commandes et caisse."}]},
    {"code": "caisse", "nom": "Caisse", "parent": {"code": "gestion", "nom": "Gestion commerciale"},
     "roles": [{"code": "caissier", "nom": "Caissier"}]},
    {"code": "interventions", "nom": "Interventions", "roles": [{"code": "manager", "nom": "Responsable"}, {"code": "technicien", "nom": "Technicien"}]}
  ]
}})";

const char* const kShotProfiles = R"({"data": {"profils": [{"id": 1, "nom": "Direction", "description": "Gérants"},
  {"id": 2, "nom": "Vente au comptoir", "description": "Caisse et commandes"}], "applications": [], "applications_personnalisables": [],
  "utilisateurs": []}})";

// The parameter is true for the dark scheme and false for the light one.
class UsersScreenshots : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { TiskrelTheme::apply(GetParam()); }
    // Runs even when an ASSERT ends the test early, so a later test in the same process doesn't
    // inherit the dark scheme.
    void TearDown() override { TiskrelTheme::apply(false); }
    QString scheme() const { return GetParam() ? QStringLiteral("dark") : QStringLiteral("light"); }
};

} // namespace

TEST_P(UsersScreenshots, ListDetailAndDialogs)
{
    SettingsPageFixture f;
    // The signed-in user is u1, the principal user of kShotAccess, with the right to manage the
    // company.
    f.backend.on("GET", "/main/company/profile", 200,
                 R"({"data":{"nom":"Boulangerie Dupont"},"meta":{"user":{"keycloak_id":"u1"},"can_manage_company":true}})");
    f.backend.on("GET", "/main/company/user-access", 200, kShotAccess);
    f.backend.on("GET", "/main/company/users/u2/pin", 200, R"({"data":{"pin_enabled":true}})");
    // Refuses the new PIN, so that the dialog can be pictured with the server's message in it.
    f.backend.on("PUT", "/main/company/users/u2/pin", 422, R"({"message":"Ce code est déjà utilisé."})");
    f.window.resize(1200, 1500);
    f.open(SettingsArea::users);
    // ASSERT guards what later steps need, such as a widget about to be clicked. Drawing checks
    // and saves use EXPECT, so one bad picture doesn't prevent the rest.
    ASSERT_TRUE(f.loaded());
    ASSERT_TRUE(kit::waitUntil([&] { return f.shown("user-row-u2") != nullptr; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&f.window, {"settings-users-section", "users-invite", "users-list", "user-row-u1", "user-row-u2",
                                                      "user-row-u3"}));
    EXPECT_TRUE(saveUsersShot(&f.window, "users-list-" + scheme()));

    kit::click(f.shown("user-row-u2"));
    // Waits for both the roles and the PIN controls, because the access list and the PIN state
    // come from separate replies.
    ASSERT_TRUE(kit::waitUntil([&] { return f.shown("app-roles-caisse") != nullptr && f.shown("user-pin-remove") != nullptr; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&f.window, {"users-back", "user-header", "user-header-name", "user-header-email", "user-roles-block",
                                                      "app-roles-caisse", "user-pin-status", "user-pin-set", "user-pin-remove"}));
    EXPECT_TRUE(saveUsersShot(&f.window, "user-detail-" + scheme()));

    kit::click(f.shown("user-pin-set"));
    ASSERT_TRUE(kit::waitUntil([&] { return f.shown("user-pin-field") != nullptr; }));
    // The cast isn't checked at run time, so both keys must stay on QLineEdit widgets. The two
    // entries match, leaving the stubbed 422 as the refusal to wait for.
    static_cast<QLineEdit*>(f.shown("user-pin-field"))->setText("123456");
    static_cast<QLineEdit*>(f.shown("user-pin-confirm"))->setText("123456");
    kit::click(f.shown("user-secret-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&f.window, QStringLiteral("Ce code est déjà utilisé.")) != nullptr; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&f.window, {"user-pin-dialog", "user-pin-field", "user-pin-confirm", "user-secret-cancel",
                                                      "user-secret-save"}));
    EXPECT_TRUE(saveUsersShot(&f.window, "user-pin-dialog-" + scheme()));
    kit::click(f.shown("user-secret-cancel"));
    // The dialog must be gone before the next click, which is meant for the record beneath it.
    ASSERT_TRUE(kit::waitUntil([&] { return f.shown("user-pin-field") == nullptr; }));

    kit::click(f.shown("users-back"));
    // Registered before the invite button is clicked, so the reply is ready by the time the dialog
    // opens.
    f.backend.on("GET", "/main/company/user-profiles", 200, kShotProfiles);
    ASSERT_TRUE(kit::waitUntil([&] { return f.shown("users-invite") != nullptr; }));
    kit::click(f.shown("users-invite"));
    ASSERT_TRUE(kit::waitUntil([&] { return f.shown("invite-dialog") != nullptr; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&f.window, {"focus-panel-title", "focus-dialog-scroll", "invite-company", "invite-email", "invite-cancel", "invite-send"}));
    EXPECT_TRUE(saveUsersShot(&f.window, "invite-dialog-" + scheme()));
    auto* dialog = kit::byKey<AddCompanyUserDialog>(&f.window, "invite-dialog");
    // Drives the dialog directly to reach its roles mode, with a role that exists in kShotAccess.
    dialog->_setMode(InviteRightsMode::roles);
    dialog->_toggleRole("gestion", "vendeur", true);
    // The address has no domain. The checks after the send expect the dialog to be still open, and
    // the test then leaves it through cancel.
    dialog->field("email")->setText("zoe@");
    kit::click(f.shown("invite-send"));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&f.window, {"focus-panel-title", "focus-dialog-scroll", "invite-email", "invite-cancel", "invite-send"}));
    EXPECT_TRUE(saveUsersShot(&f.window, "invite-dialog-roles-" + scheme()));
    kit::click(f.shown("invite-cancel"));
    std::cout << "Screenshots in " << usersShotsFolder().toStdString() << std::endl;
}

// The lambda turns the parameter into a readable suffix, giving
// Schemes/UsersScreenshots.ListDetailAndDialogs/light for false and /dark for true.
INSTANTIATE_TEST_SUITE_P(Schemes, UsersScreenshots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dark" : "light"; });
