/*
 * Tests the rights profiles from the request up to the screen: the service's requests and
 * failures, the reading of the answer, the panel that manages profiles, the card with one user's
 * rights, and the settings tab that decides whether the panel may change anything. They share one
 * set of rights data, which small helpers alter and wrap as an answer. A successful change is
 * answered with rights data too, and panel and card then show that answer, so several tests let it
 * differ from the first load. The widget tests place the widget, wait for its data, press and wait
 * again before they compare.
 */
#include "core/http/authenticated_http_client.h"
#include "core/utils/clock.h"
#include "settings/user_profiles_panel.h"
#include "settings/user_profiles_parts.h"
#include "settings/services/user_profiles_service.h"
#include "settings/user_rights_card.h"
#include "support/held_answers.h"

#include "rights_test_kit.h"
#include "settings_test_kit.h"
#include "support/test_write.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// The rights data of the tests: an all-access profile with users, a
// template profile that was changed, and members that are no profile.
const char* const kRightsData = R"({
  "profils": [
    {"id": 1, "nom": "Direction", "description": "Tout", "tous_les_acces": true, "roles": [], "utilisateurs": 2,
     "modele": "direction", "conforme_au_modele": true},
    {"id": 2, "nom": "Vente", "description": "", "tous_les_acces": false, "utilisateurs": 0, "modele": "vente",
     "conforme_au_modele": false,
     "roles": [{"application": "gestion", "role": "vendeur", "disponible": true},
               {"application": "stock", "role": "ancien", "disponible": false}]},
    7, "x", null
  ],
  "applications": [
    {"code": "gestion", "nom": "Gestion", "roles": [{"code": "vendeur", "nom": "Vendeur"}, {"code": "admin", "nom": "Administrateur"}]},
    {"code": "caisse", "nom": "Caisse", "roles": [{"code": "caissier", "nom": "Caissier"}]}
  ],
  "applications_personnalisables": [
    {"code": "gestion", "nom": "Gestion perso", "roles": [{"code": "vendeur"}, {"code": "admin", "nom": "Admin"}]},
    {"code": "rh", "nom": "RH", "roles": [{"code": "pointage", "nom": "Pointage"}]}
  ],
  "utilisateurs": [
    {"keycloak_id": "u-1", "personnalise": false, "roles": {}, "profils": []},
    {"keycloak_id": "u-2", "personnalise": true, "roles": {"gestion": ["vendeur"]}, "profils": [2]},
    {"keycloak_id": "u-1", "personnalise": true, "roles": {"gestion": ["admin", 5], "caisse": null}, "profils": [3, "4", "x", 0, -2]}
  ]
})";

// Parses anew on each call, so a test may alter its copy without touching the data of another.
Json rightsData() { return Json::parse(kRightsData); }

// The data with other rights for u-1 (its later record); none keeps that part.
Json rightsWithUser(const char* profiles, const char* roles = nullptr)
{
    // Index 2 below is the later of the two records for u-1, the one that counts when the data is
    // read. A change to the record at index 0 would have no effect. With "[]" and no roles, u-1
    // has no profile but keeps the roles of the base data.
    Json data = rightsData();
    if (profiles)
        data["utilisateurs"][2]["profils"] = Json::parse(profiles);
    if (roles)
        data["utilisateurs"][2]["roles"] = Json::parse(roles);
    return data;
}

// {"data": data} with the given "meta"."erreurs".
QByteArray rightsAnswer(const Json& data, const char* errors = nullptr)
{
    Json answer = Json::object();
    answer["data"] = data;
    // The text is pasted in as JSON and must be valid by itself. "{}" gives an empty "erreurs",
    // while a null pointer leaves out "meta" altogether; both are forms of a full success.
    if (errors)
        answer["meta"] = Json::parse(std::string(R"({"erreurs":)") + errors + "}");
    return json::dump(answer);
}

// An empty body becomes JSON null, which is not equal to an empty object, so a comparison with {}
// still notices that no body was sent.
Json bodyOf(const RecordedRequest& request) { return request.body.isEmpty() ? Json() : Json::parse(request.body.toStdString()); }

class UserProfilesServiceTest : public ::testing::Test {
protected:
    // The service is a member and so exists before this line runs. It therefore has to look up the
    // address when a call is made, not when it is constructed.
    void SetUp() override { AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=%1/main/\n").arg(backend.baseUrl())); }
    // The configuration is shared by the whole process and names this fixture's fake, so it must
    // not stay for the next test.
    void TearDown() override { AppConfig::unload(); }

    FakeBackend backend;
    TestSession session;
    UserProfilesService service;
};

} // namespace

TEST_F(UserProfilesServiceTest, EachOperationSendsItsRequest)
{
    backend.on("GET", "/main/company/user-profiles", 200, rightsAnswer(rightsData()));
    // The star covers the profile and the user paths alike; the exact target is compared for each
    // case below.
    for (const char* method : {"POST", "PUT", "DELETE"})
        backend.on(method, "/main/company/*", 200, rightsAnswer(Json::object()));
    struct Case {
        const char* name;
        // A function, so that the request starts inside the loop, after the list of requests was
        // cleared.
        std::function<QCoro::Task<UserProfilesResult>()> call;
        const char* method;
        const char* target;
        const char* body;
    };
    // An id decides between creating and updating: without one the profile is posted, with 12 it
    // is put to ".../12". Changes without content still send "{}", and an empty list of roles such
    // as "rh" is kept, since it means that the user has none there.
    const Case cases[] = {
        {"templates", [&] { return service.addTemplates(testWrite()); }, "POST", "/main/company/user-profiles/templates", "{}"},
        {"create", [&] { return service.saveProfile(testWrite(), Json::parse(R"({"nom":"A"})")); }, "POST", "/main/company/user-profiles",
         R"({"nom":"A"})"},
        {"update", [&] { return service.saveProfile(testWrite(), Json::parse(R"({"nom":"B"})"), 12); }, "PUT", "/main/company/user-profiles/12",
         R"({"nom":"B"})"},
        {"delete", [&] { return service.deleteProfile(testWrite(), 12); }, "DELETE", "/main/company/user-profiles/12", "{}"},
        {"reset", [&] { return service.resetProfile(testWrite(), 3); }, "POST", "/main/company/user-profiles/3/reset",
         R"({"mettre_a_jour_utilisateurs":true})"},
        {"roles", [&] { return service.setRoles(testWrite(), "a/b", Json::parse(R"({"gestion":["admin"],"rh":[]})")); }, "PUT",
         "/main/company/users/a%2Fb/roles", R"({"roles":{"gestion":["admin"],"rh":[]}})"},
        {"copy", [&] { return service.copyRights(testWrite(), "u 1", "u-2"); }, "POST", "/main/company/users/u%201/copy-rights",
         R"({"copier_de":"u-2"})"},
        {"profiles", [&] { return service.applyProfiles(testWrite(), "u-1", {2, 5, 7}); }, "PUT", "/main/company/users/u-1/profiles",
         R"({"profils":[2,5,7]})"},
    };
    for (const Case& c : cases) {
        // Cleared before each call, so that a size of 1 means one request for this case alone.
        backend.clearRequests();
        kit::await(c.call());
        const QList<RecordedRequest> sent = backend.requests();
        ASSERT_EQ(sent.size(), 1) << c.name;
        EXPECT_EQ(sent[0].method, c.method) << c.name;
        EXPECT_EQ(sent[0].target, c.target) << c.name;
        EXPECT_EQ(sent[0].body, QByteArray(c.body)) << c.name;
        EXPECT_EQ(sent[0].header("accept"), "application/json") << c.name;
        EXPECT_EQ(sent[0].header("content-type"), "application/json") << c.name;
    }

    // Loading stands apart because it returns the data itself and not a result with errors, and
    // because its request must carry neither a body nor a content type.
    backend.clearRequests();
    const UserProfilesData data = kit::await(service.load());
    // "profils" has five members, but the number, the text and the null are skipped.
    EXPECT_EQ(data.profiles.size(), 2);
    const RecordedRequest load = backend.requests().value(0);
    EXPECT_EQ(load.method, "GET");
    EXPECT_EQ(load.header("accept"), "application/json");
    EXPECT_FALSE(load.hasHeader("content-type"));
    EXPECT_TRUE(load.body.isEmpty());
}

TEST_F(UserProfilesServiceTest, AnswersAndFailures)
{
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        QString failure; // empty: the profiles and errors below
        int profiles;
        QStringList errors;
    };
    // A 2xx answer with no usable data, be it empty, a list or null, reads as no profiles and is
    // no failure. For other statuses the "message" is shown if there is one, else the status:
    // field errors alone or an HTML page give "Erreur HTTP" with the number.
    const Case cases[] = {
        {"200 empty", 200, "", {}, 0, {}},
        {"200 list", 200, "[1,2]", {}, 0, {}},
        {"200 data null", 200, R"({"data":null})", {}, 0, {}},
        {"200 errors", 200, rightsAnswer(rightsData(), R"({"sophie":"x","caisse":"y"})"), {}, 2, {"sophie", "caisse"}},
        {"200 errors not an object", 200, R"({"data":{},"meta":{"erreurs":["a"]}})", {}, 0, {}},
        {"422 without message", 422, R"({"errors":{"nom":["Requis"]}})", "Erreur HTTP 422", 0, {}},
        {"403 message", 403, R"({"message":"Réservé aux administrateurs."})", "Réservé aux administrateurs.", 0, {}},
        {"500 empty", 500, "", "Erreur HTTP 500", 0, {}},
        {"502 page", 502, "<html>Bad gateway</html>", "Erreur HTTP 502", 0, {}},
    };
    for (const Case& c : cases) {
        backend.on("POST", "/main/company/user-profiles/templates", c.status, c.body);
        // A failed call has no result to compare, so the case ends after its text was checked.
        if (!c.failure.isEmpty()) {
            EXPECT_EQ(settingsFailureOf(service.addTemplates(testWrite())), c.failure) << c.name;
            continue;
        }
        const UserProfilesResult result = kit::await(service.addTemplates(testWrite()));
        EXPECT_EQ(result.data.profiles.size(), c.profiles) << c.name;
        // The names are the keys of "erreurs" in the order sent, "sophie" before "caisse"; their
        // values are not used.
        EXPECT_EQ(result.errors, c.errors) << c.name;
    }
    // An answer without a body stands for an empty object, so the code that reads it needs no
    // special case.
    EXPECT_EQ(UserProfilesService::_body(HttpResponse{200, {}, "", {}, {}}), Json::object());
    EXPECT_EQ(UserProfilesService::_body(HttpResponse{201, {}, R"({"a":1})", {}, {}}), Json::parse(R"({"a":1})"));
    EXPECT_EQ(UserProfilesService::_errorText(Exception(QStringLiteral("Erreur HTTP 422"))), "Erreur HTTP 422");
    // Without errors the success text is returned as given; with some, it gives way to the
    // sentence that names them.
    EXPECT_EQ(UserProfilesService::_partial({}, QStringLiteral("Profil enregistré.")), "Profil enregistré.");
    EXPECT_EQ(UserProfilesService::_partial({"sophie", "caisse"}, QStringLiteral("Profil enregistré.")),
              "Appliqué, sauf pour : sophie, caisse. Réessaie dans un instant.");
}

TEST(UserProfilesData, ReadsProfilesUsersAndNames)
{
    const UserProfilesData data = UserProfilesData::fromJson(rightsData());
    ASSERT_EQ(data.profiles.size(), 2); // 7, "x" and null are no profiles
    EXPECT_EQ(data.applications.size(), 2);
    EXPECT_EQ(data.customizableApplications.size(), 2);
    // Three records make two users, because u-1 appears twice.
    EXPECT_EQ(data.users.size(), 2);

    struct Case {
        const char* user;
        bool customized;
        QList<qint64> profiles;
        UserRoleSets roles;
    };
    // For u-1 the list [3, "4", "x", 0, -2] becomes {3, 4}: a number sent as text is accepted,
    // other text is dropped, and so are zero and negatives. Among the roles the number 5 becomes
    // "5", and the null for "caisse" keeps the application with no roles. A user without a record
    // gets empty values, not an error.
    const Case cases[] = {
        // The later record of u-1 replaces the earlier one.
        {"u-1", true, {3, 4}, {{"gestion", {"admin", "5"}}, {"caisse", {}}}},
        {"u-2", true, {2}, {{"gestion", {"vendeur"}}}},
        {"absent", false, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(data.isCustomized(c.user), c.customized) << c.user;
        EXPECT_EQ(data.profilesOf(c.user), c.profiles) << c.user;
        EXPECT_EQ(data.rolesOf(c.user), c.roles) << c.user;
    }

    // Customisable applications are searched first; the code when nothing matches.
    EXPECT_EQ(data.applicationName("gestion"), "Gestion perso");
    // "caisse" is missing from the customisable list, so the name comes from the plain one;
    // "stock" is in neither and keeps its code.
    EXPECT_EQ(data.applicationName("caisse"), "Caisse");
    EXPECT_EQ(data.applicationName("stock"), "stock");
    // The first entry found decides, even if it has no name: "vendeur" stays a code although the
    // plain list calls it "Vendeur".
    EXPECT_EQ(data.roleName("gestion", "admin"), "Admin");
    EXPECT_EQ(data.roleName("gestion", "vendeur"), "vendeur"); // the customisable entry has no "nom"
    EXPECT_EQ(data.roleName("caisse", "caissier"), "Caissier");
    EXPECT_EQ(data.roleName("stock", "ancien"), "ancien");
    EXPECT_EQ(data.roleName("caisse", "absent"), "absent");

    // An object or a text in the place of a list reads as an empty list, so a malformed part does
    // not fail the whole answer.
    const UserProfilesData none = UserProfilesData::fromJson(Json::parse(R"({"profils":{"a":1},"utilisateurs":"x"})"));
    EXPECT_TRUE(none.profiles.isEmpty());
    EXPECT_TRUE(none.users.isEmpty());
}

// ---------------------------------------------------------------------------

namespace {

class ProfilesPanelTest : public ::testing::Test {
protected:
    void SetUp() override { h.backend.on("GET", "/main/company/user-profiles", 200, rightsAnswer(rightsData())); }

    // Waits for data, so it suits tests whose first load succeeds. With a failing one it would run
    // into the timeout.
    UserProfilesPanel* open(bool manage = true)
    {
        panel = h.place(new UserProfilesPanel(manage));
        EXPECT_TRUE(kit::waitUntil([&] { return panel->data().has_value(); }));
        kit::settle();
        return panel;
    }
    // Null while no such card is shown, which the delete test uses to see that it has gone.
    QWidget* card(int id) { return h.shown(QStringLiteral("user-profile-%1").arg(id)); }
    // Opens a card and clicks one of its buttons.
    void cardAction(int id, const char* key)
    {
        QWidget* profile = card(id);
        ASSERT_NE(profile, nullptr);
        // The same button opens and closes the card, so it is pressed only when the card is
        // closed; otherwise the wanted button would vanish.
        if (!qobject_cast<UserProfileCard*>(profile)->isExpanded())
            kit::click(kit::byKey(profile, "user-profile-expand"));
        kit::click(kit::byKey(profile, key, true));
    }
    // The profile editor after "Nouveau profil" or a card's "Modifier".
    UserProfileEditor* editor() { return qobject_cast<UserProfileEditor*>(h.waitShown("profile-editor")); }

    RightsHarness h;
    UserProfilesPanel* panel = nullptr;
};

} // namespace

TEST_F(ProfilesPanelTest, LoadFailureOffersRetry)
{
    h.backend.onSequence("GET", "/main/company/user-profiles",
                         {FakeResponse::json(500, R"({"message":"Service indisponible"})"), FakeResponse::json(200, rightsAnswer(rightsData()))});
    // Placed by hand instead of through open(), because the first answer is a failure and brings
    // no data to wait for.
    panel = h.place(new UserProfilesPanel(true));
    ASSERT_NE(h.waitShown("user-profiles-message-text"), nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(h.shown("user-profiles-message-text"))->text(), "Service indisponible");
    kit::click(h.shown("user-profiles-retry"));
    ASSERT_NE(h.waitShown("user-profile-2"), nullptr);
    EXPECT_EQ(h.backend.count("GET", "/main/company/user-profiles"), 2);
    // The profile's description is empty and is left out of the line, and "Modifié" appears
    // because the profile differs from its template. The profile below has a description, which
    // comes first, and no mark.
    EXPECT_EQ(qobject_cast<UserProfileCard*>(card(2))->subtitle(), "0 utilisateur(s) · Modifié");
    EXPECT_EQ(qobject_cast<UserProfileCard*>(card(1))->subtitle(), "Tout · 2 utilisateur(s)");
}

TEST_F(ProfilesPanelTest, ChangesSendWhatTheyShouldAfterTheirConfirmation)
{
    h.backend.on("POST", "/main/company/user-profiles/templates", 200, rightsAnswer(rightsData(), "{}"));
    h.backend.on("POST", "/main/company/user-profiles/2/reset", 200, rightsAnswer(rightsData(), R"({"sophie":1,"caisse":2})"));
    // This answer has an empty list while a new load would still return the profile, so the two
    // can be told apart at the end.
    h.backend.on("DELETE", "/main/company/user-profiles/2", 200, rightsAnswer(Json::parse(R"({"profils":[]})")));
    open();

    // Only a changed template profile can be put back.
    kit::click(kit::byKey(card(1), "user-profile-expand"));
    EXPECT_EQ(kit::byKey(card(1), "user-profile-reset"), nullptr);

    // The templates need no confirmation; an empty "erreurs" is a full success.
    h.backend.clearRequests();
    kit::click(h.shown("user-profiles-templates"));
    ASSERT_TRUE(h.waitSnackBar("Modèles manquants ajoutés."));
    EXPECT_EQ(bodyOf(h.backend.requests("POST", "/main/company/user-profiles/templates").value(0)), Json::object());

    // Put back, with two items left out: the partial text in their order.
    cardAction(2, "user-profile-reset");
    QWidget* question = h.waitShown("settings-confirm-question");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(question)->text(),
              "Remettre ce profil comme le modèle de départ et mettre à jour ses utilisateurs ?");
    kit::click(h.shown("settings-confirm-ok"));
    // The change did go through for the rest, so this is a message of partial success and not a
    // failure.
    ASSERT_TRUE(h.waitSnackBar("Appliqué, sauf pour : sophie, caisse. Réessaie dans un instant."));
    EXPECT_EQ(bodyOf(h.backend.requests("POST", "/main/company/user-profiles/2/reset").value(0)),
              Json::parse(R"({"mettre_a_jour_utilisateurs":true})"));

    // Delete: "Annuler" sends nothing, "Supprimer" sends {} and the answer's data shows.
    cardAction(2, "user-profile-delete");
    ASSERT_NE(h.waitShown("settings-confirm-cancel"), nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(h.shown("settings-confirm-question"))->text(),
              "Supprimer ce profil ? Ceux qui l’ont gardent leurs droits actuels.");
    kit::click(h.shown("settings-confirm-cancel"));
    // The dialog has to be gone before the next attempt, whose wait would otherwise be met by the
    // old one.
    ASSERT_TRUE(kit::waitUntil([&] { return !h.shown("settings-confirm-cancel"); }));
    kit::settle();
    EXPECT_EQ(h.backend.count("DELETE", "/main/company/user-profiles/2"), 0);
    cardAction(2, "user-profile-delete");
    kit::click(h.waitShown("settings-confirm-ok"));
    ASSERT_TRUE(h.waitSnackBar("Profil supprimé."));
    EXPECT_EQ(h.backend.requests("DELETE", "/main/company/user-profiles/2").value(0).body, "{}");
    // The card goes because the panel takes over the data of the delete's answer.
    EXPECT_TRUE(kit::waitUntil([&] { return card(2) == nullptr; }));
}

TEST_F(ProfilesPanelTest, OneChangeAtATime)
{
    // The change is held at the fake while the panel is looked at.
    HeldAnswers change;
    h.backend.on("POST", "/main/company/user-profiles/templates", change.hold(FakeResponse::json(200, rightsAnswer(rightsData()))));
    open();
    kit::click(kit::byKey(card(1), "user-profile-expand"));
    // Makes sure that the button was there before the change, so that its absence below is due to
    // the change.
    ASSERT_NE(kit::byKey(card(1), "user-profile-edit", true), nullptr);
    kit::click(h.shown("user-profiles-templates"));
    ASSERT_TRUE(kit::waitUntil([&] { return panel->isBusy(); }));
    kit::settle();
    // The panel's own buttons stay visible but are disabled, while those inside a card are taken
    // away.
    EXPECT_FALSE(h.shown("user-profiles-templates")->isEnabled());
    EXPECT_FALSE(h.shown("user-profiles-new")->isEnabled());
    // The open card stays open, without its buttons.
    EXPECT_TRUE(qobject_cast<UserProfileCard*>(card(1))->isExpanded());
    EXPECT_EQ(kit::byKey(card(1), "user-profile-edit", true), nullptr);
    change.release();
    ASSERT_TRUE(kit::waitUntil([&] { return !panel->isBusy(); }));
    kit::settle();
    EXPECT_TRUE(h.shown("user-profiles-new")->isEnabled());
    EXPECT_NE(kit::byKey(card(1), "user-profile-edit", true), nullptr);
}

TEST_F(ProfilesPanelTest, WithoutTheManageFlagNothingChanges)
{
    // The profiles can still be read and opened, but the buttons that change them are not created
    // at all.
    open(false);
    EXPECT_EQ(h.shown("user-profiles-templates"), nullptr);
    EXPECT_EQ(h.shown("user-profiles-new"), nullptr);
    kit::click(kit::byKey(card(2), "user-profile-expand"));
    EXPECT_EQ(kit::byKey(card(2), "user-profile-edit"), nullptr);
    EXPECT_EQ(kit::byKey(card(2), "user-profile-delete"), nullptr);
}

TEST_F(ProfilesPanelTest, NewProfileIsCheckedThenSaved)
{
    h.backend.onSequence("POST", "/main/company/user-profiles",
                         {FakeResponse::json(422, R"({"message":"Ce nom existe déjà."})"), FakeResponse::json(201, rightsAnswer(rightsData()))});
    open();
    kit::click(h.shown("user-profiles-new"));
    UserProfileEditor* form = editor();
    ASSERT_NE(form, nullptr);
    // A new profile has no users yet, so the box that would update them has no place here, though
    // the request still carries the flag.
    EXPECT_EQ(h.shown("profile-editor-update-users"), nullptr);

    kit::typeText(h.shown("profile-editor-name"), QStringLiteral("   "));
    kit::click(h.shown("profile-editor-save"));
    // Read right after the press without a wait: the check is made in the editor, before a request
    // could start. The name is checked first and the roles after it, so one error shows at a time.
    EXPECT_EQ(form->errorText(), "Donne un nom au profil.");
    qobject_cast<QLineEdit*>(h.shown("profile-editor-name"))->setText(QStringLiteral("  Comptoir "));
    kit::click(h.shown("profile-editor-save"));
    EXPECT_EQ(form->errorText(), "Choisis au moins un rôle.");
    EXPECT_EQ(h.backend.count("POST", "/main/company/user-profiles"), 0);

    kit::click(h.shown("role-chip-gestion-vendeur"));
    kit::click(h.shown("role-chip-gestion-admin"));
    kit::click(h.shown("role-chip-caisse-caissier"));
    // The second press unticks the chip again. "caisse" is then left without a role and does not
    // appear in the body.
    kit::click(h.shown("role-chip-caisse-caissier"));
    // A refused save keeps the editor and its input, the failure told there once.
    kit::click(h.shown("profile-editor-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return form->errorText() == "Ce nom existe déjà."; }));
    EXPECT_NE(h.snackBar(), "Ce nom existe déjà.");
    EXPECT_NE(h.shown("profile-editor"), nullptr);
    // The field keeps what was typed, spaces included; trimming to "Comptoir" takes place in the
    // body alone.
    EXPECT_EQ(qobject_cast<QLineEdit*>(h.shown("profile-editor-name"))->text(), "  Comptoir ");

    // Nothing was entered again in between, so the kept input has to be enough for the second
    // attempt.
    kit::click(h.shown("profile-editor-save"));
    ASSERT_TRUE(h.waitSnackBar("Profil créé."));
    EXPECT_TRUE(kit::waitUntil([&] { return h.shown("profile-editor") == nullptr; }));
    const QList<RecordedRequest> sent = h.backend.requests("POST", "/main/company/user-profiles");
    ASSERT_EQ(sent.size(), 2);
    // Sorted codes per application that has some; true for a new profile.
    EXPECT_EQ(bodyOf(sent[1]), Json::parse(R"({"nom":"Comptoir","description":null,"tous_les_acces":false,
        "roles":{"gestion":["admin","vendeur"]},"mettre_a_jour_utilisateurs":true})"));
}

TEST_F(ProfilesPanelTest, EditedProfilesKeepTheirShapeRules)
{
    h.backend.on("PUT", "/main/company/user-profiles/*", 200, rightsAnswer(rightsData(), "{}"));
    open();

    // All access: the groups hide, and "roles" goes as {} even with roles ticked.
    cardAction(2, "user-profile-edit");
    ASSERT_NE(editor(), nullptr);
    // The editor starts with the profile's present roles. This also makes the next step
    // meaningful: there is a ticked role that must not be sent.
    EXPECT_TRUE(editor()->roles().value("gestion").contains("vendeur"));
    EXPECT_EQ(h.shown("profile-editor-update-users"), nullptr); // no user has it
    kit::click(h.shown("profile-editor-all-access"));
    EXPECT_EQ(h.shown("profile-editor-roles"), nullptr);
    kit::click(h.shown("profile-editor-save"));
    ASSERT_TRUE(h.waitSnackBar("Profil enregistré."));
    EXPECT_EQ(bodyOf(h.backend.requests("PUT", "/main/company/user-profiles/2").value(0)),
              Json::parse(R"({"nom":"Vente","description":null,"tous_les_acces":true,"roles":{},"mettre_a_jour_utilisateurs":true})"));
    // Both edits use the same keys, so the first editor must have closed before the second is
    // looked up.
    ASSERT_TRUE(kit::waitUntil([&] { return h.shown("profile-editor") == nullptr; }));

    // A profile with users: its box, unticked, sends false.
    cardAction(1, "user-profile-edit");
    ASSERT_NE(editor(), nullptr);
    auto* box = qobject_cast<QCheckBox*>(h.shown("profile-editor-update-users"));
    ASSERT_NE(box, nullptr);
    // The number is the profile's "utilisateurs" count from the data.
    EXPECT_EQ(box->text(), "Mettre à jour les 2 utilisateur(s) qui ont ce profil");
    EXPECT_TRUE(box->isChecked());
    kit::click(box);
    kit::click(h.shown("profile-editor-save"));
    // Waits for the request and not for the snack bar, since the first save showed the same text.
    ASSERT_TRUE(kit::waitUntil([&] { return h.backend.count("PUT", "/main/company/user-profiles/1") == 1; }));
    EXPECT_EQ(bodyOf(h.backend.requests("PUT", "/main/company/user-profiles/1").value(0)),
              Json::parse(R"({"nom":"Direction","description":"Tout","tous_les_acces":true,"roles":{},
                  "mettre_a_jour_utilisateurs":false})"));
}

// ---------------------------------------------------------------------------

namespace {

class RightsCardTest : public ::testing::Test {
protected:
    UserRightsCard* open(const QString& user = QStringLiteral("u-1"))
    {
        // A new label for each card, held by a QPointer: that does not own the label and turns
        // null if it is destroyed, so a card that is deleted leaves no dangling pointer here.
        fallback = new QLabel(QStringLiteral("Rôles par application"));
        fallback->setObjectName(QStringLiteral("rights-fallback"));
        // The list includes u-1, the user whose card is opened by default, so the card has an
        // entry to leave out.
        const UserColleagues colleagues{{"u-1", "Marie Dupont"}, {"u-2", "Sophie Lambert"}, {"u-3", "Jean Martin"}};
        card = h.place(new UserRightsCard(user, colleagues, fallback));
        return card;
    }
    // False when no data comes in time; after a success it lets the widgets settle and stays true.
    // A load that fails never satisfies it, so that test waits for the fallback instead.
    bool isLoaded() { return kit::waitUntil([&] { return card->data().has_value(); }) && (kit::settle(), true); }
    // The base class covers push buttons, check boxes and chips alike. The result is null when the
    // key is not shown or belongs to another kind of widget.
    QAbstractButton* button(const QString& key) { return qobject_cast<QAbstractButton*>(h.shown(key)); }
    void openSection(const char* key) { kit::click(h.shown(QString::fromLatin1(key))); }

    RightsHarness h;
    QPointer<QLabel> fallback;
    UserRightsCard* card = nullptr;
};

} // namespace

TEST_F(RightsCardTest, ProfilesApplyOnceChosenAndReplaceUnsentRoles)
{
    h.backend.on("GET", "/main/company/user-profiles", 200, rightsAnswer(rightsWithUser("[]")));
    // The answer differs from what was ticked: profiles 1 and 2 with a role in "rh" only. The card
    // must end up with exactly this, and "rh" is also named as left out.
    h.backend.on("PUT", "/main/company/users/u-1/profiles", 200,
                 rightsAnswer(rightsWithUser("[1, 2]", R"({"rh":["pointage"]})"), R"({"rh":true})"));
    // The user whose record is missing starts with nothing chosen.
    open(QStringLiteral("u-9"));
    ASSERT_TRUE(isLoaded());
    EXPECT_EQ(card->objectName(), "rights-u-9");
    EXPECT_EQ(h.shown("rights-customized"), nullptr);
    EXPECT_TRUE(card->chosenProfiles().isEmpty());
    EXPECT_TRUE(card->chosenRoles().isEmpty());
    // The first card is taken away before the second opens, because both use the same keys and a
    // lookup could find the wrong one.
    h.column->removeWidget(card);
    delete card;

    open();
    ASSERT_TRUE(isLoaded());
    EXPECT_NE(h.shown("rights-customized"), nullptr);
    // With no profile chosen there is nothing to apply; the first tick makes the button live.
    EXPECT_FALSE(button("rights-apply")->isEnabled());
    kit::click(h.shown("rights-profile-2"));
    EXPECT_TRUE(button("rights-apply")->isEnabled());
    kit::click(h.shown("rights-profile-1"));
    // A role ticked but not sent is replaced by the answer's rights.
    openSection("rights-custom-section");
    kit::click(h.shown("role-chip-gestion-vendeur"));
    EXPECT_TRUE(card->chosenRoles().value("gestion").contains("vendeur"));
    kit::click(button("rights-apply"));
    ASSERT_TRUE(h.waitSnackBar("Appliqué, sauf pour : rh. Réessaie dans un instant."));
    // Profile 2 was ticked before 1, but the ids are sent in ascending order.
    EXPECT_EQ(bodyOf(h.backend.requests("PUT", "/main/company/users/u-1/profiles").value(0)), Json::parse(R"({"profils":[1,2]})"));
    kit::settle();
    EXPECT_EQ(card->chosenProfiles(), (QSet<qint64>{1, 2}));
    // Both the unsent "vendeur" and the "admin" role held before are gone, so the answer replaces
    // the roles and is not merged into them.
    EXPECT_EQ(card->chosenRoles(), (UserRoleSets{{"rh", {"pointage"}}}));
    EXPECT_TRUE(button("role-chip-rh-pointage")->isChecked());
    EXPECT_FALSE(button("role-chip-gestion-vendeur")->isChecked());
}

TEST_F(RightsCardTest, CopiesAColleagueAndSavesEveryApplication)
{
    h.backend.on("GET", "/main/company/user-profiles", 200, rightsAnswer(rightsData()));
    h.backend.on("POST", "/main/company/users/u-1/copy-rights", 200,
                 rightsAnswer(rightsWithUser("[2]", R"({"gestion":["vendeur"]})")));
    h.backend.on("PUT", "/main/company/users/u-1/roles", 200, rightsAnswer(rightsWithUser(nullptr, "{}")));
    open();
    ASSERT_TRUE(isLoaded());
    openSection("rights-copy-section");
    auto* colleague = qobject_cast<QComboBox*>(h.shown("rights-colleague"));
    ASSERT_NE(colleague, nullptr);
    // The user's own entry is not offered.
    ASSERT_EQ(colleague->count(), 2);
    EXPECT_EQ(colleague->itemText(0), "Sophie Lambert");
    EXPECT_EQ(colleague->itemText(1), "Jean Martin");
    // Disabled until a colleague is chosen, since the request needs the id to copy from.
    EXPECT_FALSE(button("rights-copy")->isEnabled());
    colleague->setCurrentIndex(0);
    // Setting the index does not emit this signal, so it is sent by hand as a user's choice would
    // do.
    emit colleague->activated(0);
    EXPECT_TRUE(button("rights-copy")->isEnabled());
    kit::click(button("rights-copy"));
    ASSERT_TRUE(h.waitSnackBar("Droits recopiés."));
    EXPECT_EQ(bodyOf(h.backend.requests("POST", "/main/company/users/u-1/copy-rights").value(0)),
              Json::parse(R"({"copier_de":"u-2"})"));
    kit::settle();
    // The answer's profile is now ticked in place of those of the first load, while the chosen
    // colleague stays as it was.
    EXPECT_TRUE(button("rights-profile-2")->isChecked());
    EXPECT_FALSE(button("rights-profile-1")->isChecked());
    EXPECT_EQ(card->chosenColleague(), std::optional<QString>("u-2"));
    EXPECT_EQ(qobject_cast<QComboBox*>(h.shown("rights-colleague"))->currentText(), "Sophie Lambert");

    // Untick the copied role: every customisable application goes, empty lists too.
    openSection("rights-custom-section");
    ASSERT_TRUE(button("role-chip-gestion-vendeur")->isChecked());
    // After this "gestion" has no role left and must still be sent with an empty list: left out,
    // the server could not tell that the role was removed. "caisse" is not customisable and does
    // not go.
    kit::click(button("role-chip-gestion-vendeur"));
    kit::click(button("rights-save"));
    ASSERT_TRUE(h.waitSnackBar("Droits enregistrés."));
    EXPECT_EQ(bodyOf(h.backend.requests("PUT", "/main/company/users/u-1/roles").value(0)),
              Json::parse(R"({"roles":{"gestion":[],"rh":[]}})"));
}

// Profiles applied with no answer: the card reads the rights again before
// its button is offered again, and nothing is sent twice.
TEST_F(RightsCardTest, AnApplyWhoseAnswerNeverCameReadsTheRightsBeforeItIsLiveAgain)
{
    using namespace std::chrono_literals;
    // The fake holds its answer until after the wait below, so the card can become live again only
    // because the client gives up. One second keeps that short.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    HeldAnswers never;
    h.backend.on("GET", "/main/company/user-profiles", 200, rightsAnswer(rightsWithUser("[]")));
    h.backend.on("PUT", "/main/company/users/u-1/profiles", never.hold(FakeResponse::json(200, rightsAnswer(rightsWithUser("[2]")))));
    open();
    ASSERT_TRUE(isLoaded());
    // Counted after the load and before the change, so the difference is the read that follows the
    // lost answer.
    const int readsBefore = h.backend.count("GET", "/main/company/user-profiles");
    kit::click(h.shown("rights-profile-2"));
    kit::click(button("rights-apply"));
    ASSERT_TRUE(kit::waitUntil([&] { return never.arrived() == 1; }));
    EXPECT_TRUE(card->isBusy());
    int readsWhenLive = -1;
    ASSERT_TRUE(kit::waitUntil([&] {
        // The reads are counted in the same check that first finds the card live. A read that
        // began only later would be missing from the number, which is how the order is proved; -1
        // stands for not live yet.
        if (!card->isBusy())
            readsWhenLive = h.backend.count("GET", "/main/company/user-profiles");
        return readsWhenLive >= 0;
    }));
    never.release();
    EXPECT_EQ(readsWhenLive, readsBefore + 1);
    // The server may have applied the profiles before the answer was lost, so the card reads the
    // state and does not repeat the request.
    EXPECT_EQ(h.backend.count("PUT", "/main/company/users/u-1/profiles"), 1);
}

TEST_F(RightsCardTest, AFailedLoadShowsTheFallbackForGood)
{
    h.backend.on("GET", "/main/company/user-profiles", 403, R"({"message":"Accès refusé."})");
    open();
    ASSERT_TRUE(kit::waitUntil([&] { return card->showsFallback(); }));
    kit::settle();
    EXPECT_NE(h.shown("rights-fallback"), nullptr);
    // The card's own content and the fallback exclude each other. The failure is not announced in
    // the snack bar either, as the empty text below shows.
    EXPECT_EQ(h.shown("rights-card"), nullptr);
    EXPECT_EQ(h.snackBar(), "");
}

TEST_F(RightsCardTest, AFailedChangeKeepsTheChoices)
{
    h.backend.on("GET", "/main/company/user-profiles", 200, rightsAnswer(rightsData()));
    // The body has no "message", so the user sees the text made from the status.
    h.backend.on("PUT", "/main/company/users/u-1/profiles", 422, R"({"errors":{}})");
    open();
    ASSERT_TRUE(isLoaded());
    kit::click(h.shown("rights-profile-2"));
    kit::click(button("rights-apply"));
    ASSERT_TRUE(h.waitSnackBar("Erreur HTTP 422"));
    kit::settle();
    // The tick is kept in the card's state and on the button, so the user can try again without
    // choosing anew.
    EXPECT_TRUE(card->chosenProfiles().contains(2));
    EXPECT_TRUE(button("rights-profile-2")->isChecked());
}

TEST(UserProfilesTab, ManagedOnlyWhenTheUserAccessWasRead)
{
    // The two statuses differ only in the answer for the user access; the profiles themselves load
    // in both rounds.
    for (const int accessStatus : {200, 403}) {
        // Built inside the loop, so the second status starts with a page of its own and not with
        // what the first one loaded.
        SettingsPageFixture f;
        f.backend.on("GET", "/main/company/user-profiles", 200, rightsAnswer(rightsData()));
        f.backend.on("GET", "/main/company/user-access", accessStatus, R"({"data":{"utilisateurs":[],"applications":[]}})");
        f.open(SettingsArea::users);
        ASSERT_TRUE(f.loaded());
        kit::settle();
        kit::click(f.shown("settings-sidebar-row-4"));
        auto* panel = qobject_cast<UserProfilesPanel*>(f.content()->sectionWidget());
        ASSERT_NE(panel, nullptr) << accessStatus;
        // A refused access read does not hide the section. It opens without the right to manage:
        // the profiles are listed, but there is no button for a new one.
        EXPECT_EQ(panel->manage(), accessStatus == 200);
        ASSERT_TRUE(kit::waitUntil([&] { return f.shown("user-profile-2") != nullptr; })) << accessStatus;
        EXPECT_EQ(f.shown("user-profiles-new") != nullptr, accessStatus == 200);
    }
}
