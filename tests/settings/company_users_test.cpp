/*
 * Tests the management of a company's users: the settings section with its list and detail, the
 * invitation dialog, the profile card that saves by itself, and the password and PIN card. The
 * section tests open a whole settings page, while the dialog and card tests place one widget in a
 * small harness. In both, a fake backend or a recording callback shows what was sent. Saves run as
 * coroutines on the event loop, so the tests wait for a visible state, and they hold answers or
 * lengthen pauses when they need to look in the middle of one. In the section tests a change is
 * answered with the whole access record, which the section then shows.
 */
#include "core/utils/async.h"
#include "support/screen_checks.h"
#include "core/ui/theme.h"
#include "core/ui/snack_bar.h"
#include "settings/settings_color_picker.h"
#include "settings/settings_invite_dialog.h"
#include "settings/settings_user_cards.h"
#include "settings/settings_users_section.h"
#include "support/held_answers.h"

#include "rights_test_kit.h"
#include "support/test_write.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// Three active users (the signed-in one first), one deactivated, and the
// applications: one alone, two under one parent.
const char* const kAccess = R"({
  "utilisateurs": [
    {"keycloak_id": "u1", "prenom": "Marie", "nom": "Dubois", "email": "marie@acme.be", "principal": true, "applications": {}},
    {"keycloak_id": "u2", "prenom": "Jean", "nom": "Martin", "email": "jean@acme.be", "couleur": "#00AA55",
     "applications": {"crm": ["lecture"], "gestion": []}},
    {"keycloak_id": "u3"}
  ],
  "utilisateurs_desactives": [{"keycloak_id": "u9", "prenom": "Paul", "email": "paul@acme.be"}],
  "applications": [
    {"code": "crm", "nom": "CRM", "roles": [{"code": "lecture", "nom": "Lecture"}, {"code": "ecriture", "nom": "Écriture"}]},
    {"code": "gestion", "nom": "Gestion", "roles": [{"code": "vendeur", "nom": "Vendeur"}]},
    {"code": "stock", "nom": "Stock", "parent": {"code": "gestion", "nom": "Gestion commerciale"}, "roles": []}
  ]
})";

// The envelope is the same for the first read and for the answers to changes, so a test describes
// the result of a change by editing a copy of access.
QByteArray usersData(const Json& access) { return QByteArray("{\"data\":") + json::dump(access) + "}"; }

// Opens the users section as u1, who may manage the company. The routes are registered before the
// page opens, because opening it starts the loading.
class CompanyUsersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        f.backend.on("GET", "/main/company/profile", 200,
                     R"({"data":{"nom":"Acme SRL"},"meta":{"user":{"keycloak_id":"u1"},"can_manage_company":true}})");
        f.backend.on("GET", "/main/company/user-access", 200, usersData(access));
        // The wildcard covers reads below a single user, such as the PIN status the detail asks
        // for, so tests need not register them.
        f.backend.on("GET", "/main/company/users/*", 200, R"({"data":{"pin_enabled":false}})");
        f.open(SettingsArea::users);
        // A fatal failure in SetUp keeps the test body from running, so tests may use section()
        // without checking it first.
        ASSERT_TRUE(f.loaded());
        ASSERT_TRUE(kit::waitUntil([&] { return section() != nullptr; }));
    }
    // Null while another settings tab is shown. The section can be destroyed and built again, so
    // tests ask for it each time instead of keeping the pointer.
    SettingsUsersSection* section() { return f.content() ? f.content()->usersSection() : nullptr; }
    // Needs the list to be visible, since it clicks the user's row; it returns once the detail is
    // open.
    void openUser(const QString& id)
    {
        kit::click(kit::byKey<QWidget>(&f.window, QStringLiteral("user-row-") + id, true));
        ASSERT_TRUE(kit::waitUntil([&] { return section()->showsDetail(); }));
    }
    // Searches inside the application's own card, since a role code need not be unique across
    // applications. It gives null when the card or the box is not shown, so it can serve as a wait
    // condition, and tests ask again after a save.
    QCheckBox* check(const QString& app, const QString& role)
    {
        QWidget* card = f.shown(QStringLiteral("app-roles-") + app);
        return card ? kit::byKey<QCheckBox>(card, QStringLiteral("role-check-") + role, true) : nullptr;
    }

    Json access = Json::parse(kAccess);
    SettingsPageFixture f;
};

TEST_F(CompanyUsersTest, ListShowsNamesYouAndTheDeactivatedUsers)
{
    EXPECT_TRUE(kit::byText(f.shown("user-row-u1"), QStringLiteral("Vous")));
    EXPECT_FALSE(kit::byText(f.shown("user-row-u2"), QStringLiteral("Vous")));
    // u3 has neither name nor e-mail in the data, so both the label and the initial come from the
    // replacement word.
    auto* nameless = kit::byKey<UserRow>(&f.window, QStringLiteral("user-row-u3"));
    EXPECT_TRUE(kit::byText(nameless, QStringLiteral("Utilisateur")));
    EXPECT_EQ(nameless->initial(), QStringLiteral("U"));
    // u2 has crm with one role and gestion with an empty list; the count of 1 shows that the empty
    // one is not counted.
    EXPECT_TRUE(kit::byText(f.shown("user-row-u2"), QStringLiteral("jean@acme.be • 1 module(s) avec accès")));
    EXPECT_TRUE(kit::byText(&f.window, QStringLiteral("Utilisateurs désactivés")));
    EXPECT_TRUE(f.shown("user-reactivate-u9"));
}

TEST_F(CompanyUsersTest, SignedInUserHasNoDeactivation)
{
    openUser("u1");
    EXPECT_TRUE(kit::byText(f.shown("user-header"), QStringLiteral("Vous")));
    EXPECT_TRUE(kit::byText(f.shown("user-header"), QStringLiteral("Société principale")));
    // u1 is the signed-in user according to the company profile, and is not offered a way to
    // deactivate their own account.
    EXPECT_FALSE(f.shown("user-deactivate"));
    kit::click(f.shown("users-back"));
    EXPECT_TRUE(kit::waitUntil([&] { return !section()->showsDetail(); }));
}

TEST_F(CompanyUsersTest, RolesBlockGroupsByParent)
{
    openUser("u2");
    // The rights profiles cannot be read here: the card shows the roles block.
    ASSERT_TRUE(kit::waitUntil([&] { return f.shown("app-roles-crm") != nullptr; }));
    // Only stock names a parent, so exactly one heading is expected, with the parent's name; crm
    // belongs to no group and adds none.
    QStringList headings;
    for (QWidget* label : f.shown("user-roles-block")->findChildren<QWidget*>("app-group-heading"))
        headings.append(static_cast<QLabel*>(label)->text());
    EXPECT_EQ(headings, QStringList{QStringLiteral("Gestion commerciale")});
    EXPECT_TRUE(kit::byText(f.shown("app-roles-gestion"), QStringLiteral("Accès général")));
    EXPECT_TRUE(kit::byText(f.shown("app-roles-crm"), QStringLiteral("CRM")));
    // stock is listed with an empty list of roles, so its card has text in place of boxes.
    EXPECT_TRUE(kit::byText(f.shown("app-roles-stock"), QStringLiteral("Aucun rôle disponible")));
}

// Three changes reach the backend in turn: one held and then accepted, one accepted, one refused.
// Between them the test checks that a toggle made during a save is dropped and that a refusal puts
// the box back.
TEST_F(CompanyUsersTest, TogglesSendSortedCodesAndFailuresGoBack)
{
    openUser("u2");
    ASSERT_TRUE(kit::waitUntil([&] { return check("crm", "ecriture") != nullptr; }));
    Json after = access;
    // Index 1 is u2. This is the record after the first change, with both crm roles.
    after["utilisateurs"][1]["applications"]["crm"] = Json::array({"ecriture", "lecture"});
    // The first change is held at the fake while a second toggle is tried.
    HeldAnswers first;
    const FakeBackend::Handler heldFirst = first.hold(FakeResponse::json(200, usersData(after)));
    // Shared and atomic, so that copies of the handler count together, whichever thread calls
    // them.
    auto puts = std::make_shared<std::atomic<int>>(0);
    const FakeResponse restored = FakeResponse::json(200, usersData(access));
    const FakeResponse refused = FakeResponse::json(422, R"({"message":"Refusé."})");
    // The second answer is the original access, in which u2 has only lecture left. The third is
    // the refusal.
    f.backend.on("PUT", "/main/company/users/u2/applications/crm/roles", [puts, heldFirst, restored, refused](const RecordedRequest& request) {
        const int n = ++*puts;
        return n == 1 ? heldFirst(request) : n == 2 ? restored : refused;
    });
    kit::click(check("crm", "ecriture"));
    // Busy: a second toggle is ignored.
    ASSERT_TRUE(kit::waitUntil([&] { return f.page->isSaving(); }));
    // The box may be missing while the page is being saved, hence the check before the click.
    if (QCheckBox* other = check("crm", "lecture"))
        kit::click(other);
    first.release();
    ASSERT_TRUE(kit::waitUntil([&] { return !f.page->isSaving(); }));
    // One request, not two: the toggle made during the save was neither sent nor kept for later.
    auto sent = f.backend.requests("PUT", "/main/company/users/u2/applications/crm/roles");
    ASSERT_EQ(sent.size(), 1);
    // The codes are sorted: lecture was held first and ecriture added after it, yet ecriture comes
    // first.
    EXPECT_EQ(json::parse(sent[0].body), Json::parse(R"({"roles":["ecriture","lecture"]})"));
    EXPECT_EQ(f.snackBar(), QStringLiteral("Accès utilisateur mis à jour."));
    EXPECT_TRUE(kit::waitUntil([&] { return check("crm", "ecriture") && check("crm", "ecriture")->isChecked(); }));

    // Unticking both, one at a time: the last one sends [].
    kit::click(check("crm", "ecriture"));
    ASSERT_TRUE(kit::waitUntil([&] { return f.backend.count("PUT", "/main/company/users/u2/applications/crm/roles") == 2; }));
    // The save must be over and the box enabled again, or the next click would be ignored as the
    // one above was.
    ASSERT_TRUE(kit::waitUntil([&] { return !f.page->isSaving() && check("crm", "lecture") && check("crm", "lecture")->isEnabled(); }));
    kit::click(check("crm", "lecture"));
    ASSERT_TRUE(kit::waitUntil([&] { return f.snackBar() == QStringLiteral("Refusé."); }));
    sent = f.backend.requests("PUT", "/main/company/users/u2/applications/crm/roles");
    // The third request is at index 2. Removing the last role sends an empty list rather than
    // leaving the key out.
    EXPECT_EQ(json::parse(sent[2].body), Json::parse(R"({"roles":[]})"));
    // The server refused, so the box is ticked again, and no unsaved choice may remain in the
    // section.
    EXPECT_TRUE(kit::waitUntil([&] { return check("crm", "lecture") && check("crm", "lecture")->isChecked(); }));
    EXPECT_TRUE(section()->pendingRoles().isEmpty());
}

TEST_F(CompanyUsersTest, DeactivatingTheOpenUserReturnsToTheList)
{
    openUser("u2");
    Json after = access;
    // Copied to the deactivated users before being erased: in the other order index 1 would
    // already be u3.
    after["utilisateurs_desactives"].push_back(after["utilisateurs"][1]);
    after["utilisateurs"].erase(1);
    f.backend.on("PUT", "/main/company/users/u2/active", 200, usersData(after));
    kit::click(f.shown("user-deactivate"));
    ASSERT_TRUE(kit::waitUntil([&] { return f.shown("inactive-user-u2") != nullptr; }));
    EXPECT_FALSE(section()->showsDetail());
    // Hiding the detail is not enough: the selection has to be forgotten too, since u2 is no
    // longer among the active users.
    EXPECT_FALSE(section()->selectedUserId().has_value());
    EXPECT_EQ(json::parse(f.backend.requests("PUT", "/main/company/users/u2/active")[0].body), Json::parse(R"({"actif":false})"));
    EXPECT_EQ(f.snackBar(), QStringLiteral("Utilisateur désactivé"));
}

TEST_F(CompanyUsersTest, FailedDeactivationClosesTheDetailToo)
{
    openUser("u2");
    f.backend.on("PUT", "/main/company/users/u2/active", 500, R"({"message":"Non."})");
    kit::click(f.shown("user-deactivate"));
    ASSERT_TRUE(kit::waitUntil([&] { return f.snackBar() == QStringLiteral("Non."); }));
    // The detail closes on failure as well, and u2 is still in the list of active users because
    // the record did not change.
    EXPECT_TRUE(kit::waitUntil([&] { return !section()->showsDetail(); }));
    EXPECT_TRUE(f.shown("user-row-u2"));
}

// The contact card saves a moment after typing stops; a change typed just
// before another user (or the list) is chosen goes with the card all the same.
TEST_F(CompanyUsersTest, AChangeTypedJustBeforeLeavingTheUserIsSaved)
{
    // The pause outlasts the test: only the card's going can send the change.
    ScopedTunable longPause{kUserProfileSaveDelay, std::chrono::seconds(60)};
    f.backend.on("PUT", "/main/company/users/u2/profile", 200, usersData(access));
    struct Case {
        const char* name;
        // Leaves the open user in one particular way, right after the typing.
        std::function<void()> leave;
    };
    const QList<Case> cases{
        {"another user", [this] { section()->select(QStringLiteral("u1")); }},
        {"back to the list", [this] { kit::click(f.shown("users-back")); }},
        {"another settings tab", [this] { f.content()->_select(0); }},
        // Another module, another company or signing out: the navigator is asked, then the page goes.
        {"the page left", [this] {
             // Asked first, as the navigator does before it replaces a page; the answer must be
             // yes even with a change waiting.
             ASSERT_TRUE(f.stack->mayLeave());
             f.stack->setRoot(new QWidget);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the count of 1 below belong to this case alone.
        f.backend.clearRequests();
        // Choosing another tab destroyed the section in the case before, so the page is opened
        // again when there is none.
        if (!section()) {
            f.open(SettingsArea::users);
            ASSERT_TRUE(f.loaded());
            ASSERT_TRUE(kit::waitUntil([&] { return section() != nullptr; }));
        }
        // The first case ends on u1's detail, where the list's rows cannot be clicked, so each
        // case starts from the list.
        section()->select(std::nullopt);
        openUser("u2");
        auto* first = qobject_cast<QLineEdit*>(f.shown("user-profile-prenom"));
        ASSERT_NE(first, nullptr);
        // The backend keeps answering with the unchanged record, so the first name is Jean again
        // at the start of each case and this is a real change.
        first->setText(QStringLiteral("Jeanne"));
        c.leave();
        ASSERT_TRUE(kit::waitUntil([&] { return f.backend.count("PUT", "/main/company/users/u2/profile") == 1; }));
        // Only the field that changed is sent, not the whole profile.
        EXPECT_EQ(json::parse(f.backend.requests("PUT", "/main/company/users/u2/profile")[0].body),
                  Json::parse(R"({"prenom":"Jeanne"})"));
    }
}

// A change sent as the card goes (another settings tab chosen) and refused,
// or never sent for an invalid address, is told on the page the user is on.
TEST_F(CompanyUsersTest, AChangeSentAsTheCardGoesThatDoesNotSaveIsTold)
{
    ScopedTunable longPause{kUserProfileSaveDelay, std::chrono::seconds(60)};
    f.backend.on("PUT", "/main/company/users/u2/profile", 422, R"({"message":"Prénom refusé."})");
    // Takes the newest bar, since the one from the previous case may still be there.
    const auto told = [this] {
        const QList<TiskrelSnackBar*> bars = f.window.findChildren<TiskrelSnackBar*>();
        return bars.isEmpty() ? QString() : bars.constLast()->text();
    };
    const struct {
        const char* field;
        const char* typed;
        const char* text;
        // Requests expected: the first name goes out and is refused by the server, while the
        // incomplete address is stopped before sending.
        int sent;
    } cases[] = {{"user-profile-prenom", "Jeanne", "Profil non enregistré : Prénom refusé.", 1},
                 {"user-profile-email", "jeanne@", "Profil non enregistré : adresse e-mail invalide.", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        f.backend.clearRequests();
        // The first case finds the section open from SetUp; the second has to come back from the
        // tab chosen to leave it.
        if (!section()) {
            f.content()->_select(SettingsContent::kUsersTab);
            ASSERT_TRUE(kit::waitUntil([&] { return section() != nullptr; }));
        }
        openUser("u2");
        auto* field = qobject_cast<QLineEdit*>(f.shown(c.field));
        ASSERT_NE(field, nullptr);
        field->setText(QString::fromLatin1(c.typed));
        // Leaving the tab removes the card, so the message has to appear on the page that remains.
        f.content()->_select(0);
        const QString text = QString::fromUtf8(c.text);
        ASSERT_TRUE(kit::waitUntil([&] { return told() == text; })) << told().toStdString();
        EXPECT_EQ(f.backend.count("PUT", "/main/company/users/u2/profile"), c.sent);
    }
}

TEST(CompanyUsersUnavailableTest, WithoutTheUserAccessTheSectionOnlyShows)
{
    // Does not use the fixture, because these answers must differ before the page opens: the
    // profile gives no right to manage, and the access record fails. The names then come from the
    // plain list of users.
    SettingsPageFixture f;
    f.backend.on("GET", "/main/company/profile", 200, R"({"data":{"nom":"Acme"},"meta":{"user":{"keycloak_id":"u1"}}})");
    f.backend.on("GET", "/main/company/user-access", 500, R"({"message":"Non."})");
    f.backend.on("GET", "/main/company/users", 200, R"({"data":[{"keycloak_id":"u1","prenom":"Marie"},{"keycloak_id":"u2","prenom":"Jean"}]})");
    f.open(SettingsArea::users);
    ASSERT_TRUE(f.loaded());
    ASSERT_TRUE(kit::waitUntil([&] { return f.shown("user-row-u2") != nullptr; }));
    // Everything that would change a user is either disabled, as the invitation and the profile
    // fields are, or not shown at all, as the security card, the rights and the deactivation are.
    EXPECT_FALSE(f.shown("users-invite")->isEnabled());
    kit::click(f.shown("user-row-u2"));
    ASSERT_TRUE(kit::waitUntil([&] { return f.shown("user-header") != nullptr; }));
    EXPECT_FALSE(f.shown("security-u2"));
    EXPECT_FALSE(f.shown("rights-u2"));
    EXPECT_FALSE(f.shown("user-deactivate"));
    EXPECT_FALSE(f.shown("user-profile-prenom")->isEnabled());
    EXPECT_TRUE(kit::byText(&f.window, QStringLiteral("Aucun module disponible")));
}

TEST_F(CompanyUsersTest, AddUserOutcomeTexts)
{
    // A created user without invitation_sent counts as one whose invitation did not go out, so the
    // missing key gives the warning text.
    const struct {
        const char* meta;
        QString text;
    } cases[] = {
        {R"({"status":"created","invitation_sent":true})", QStringLiteral("Utilisateur créé et invitation envoyée.")},
        {R"({"status":"created"})", QStringLiteral("Utilisateur créé. L’invitation par e-mail n’a pas pu être envoyée.")},
        {R"({"status":"already_member"})", QStringLiteral("L’utilisateur était déjà lié à cette société. Ses rôles ont été mis à jour.")},
        {R"({"status":"attached"})", QStringLiteral("Utilisateur existant ajouté à la société.")},
    };
    for (const auto& c : cases) {
        f.backend.on("POST", "/main/company/users", 201, QByteArray("{\"data\":") + json::dump(access) + ",\"meta\":" + c.meta + "}");
        // Calls the page's method without the dialog; its answer is returned whole, so the caller
        // can read the meta part.
        const Json answer = kit::await(f.page->_addCompanyUser(testWrite(), Json::object()));
        EXPECT_EQ(f.snackBar(), c.text) << c.meta;
        EXPECT_EQ(answer["meta"], Json::parse(c.meta));
    }
}

TEST_F(CompanyUsersTest, PasswordResetTexts)
{
    // The first answer names the address used and the second does not, which must shorten the
    // sentence instead of leaving a gap in it.
    f.backend.onSequence("POST", "/main/company/users/u2/password-reset",
                         {FakeResponse::json(200, R"({"email":"jean@acme.be"})"), FakeResponse::json(200, R"({})")});
    kit::await(f.page->_sendUserPasswordReset(testWrite(), "u2"));
    EXPECT_EQ(f.snackBar(), QStringLiteral("Mail de réinitialisation envoyé à jean@acme.be."));
    kit::await(f.page->_sendUserPasswordReset(testWrite(), "u2"));
    EXPECT_EQ(f.snackBar(), QStringLiteral("Mail de réinitialisation envoyé."));
}

TEST_F(CompanyUsersTest, InvitationAnswerOpensTheNewUser)
{
    Json after = access;
    after["utilisateurs"].push_back(Json::parse(R"({"keycloak_id":"u4","prenom":"Zoé","email":"zoe@acme.be"})"));
    // Both answers report a created user, but only the second says which one. Without that id the
    // section stays on its list; with it, u4 is opened, whom the second record contains.
    f.backend.onSequence("POST", "/main/company/users",
                         {FakeResponse::json(201, QByteArray("{\"data\":") + json::dump(access) + ",\"meta\":{\"status\":\"created\"}}"),
                          FakeResponse::json(201, QByteArray("{\"data\":") + json::dump(after) +
                                                      R"(,"meta":{"status":"created","utilisateur":{"keycloak_id":"u4"}}})")});
    // The order matters: the first pass must leave the list open, because the second starts from
    // its invite button.
    for (const bool named : {false, true}) {
        kit::click(f.shown("users-invite"));
        auto* dialog = kit::byKey<AddCompanyUserDialog>(&f.window, "invite-dialog");
        ASSERT_TRUE(kit::waitUntil([&] { return (dialog = kit::byKey<AddCompanyUserDialog>(&f.window, "invite-dialog", true)); }));
        // No rights data here: roles mode.
        EXPECT_EQ(dialog->mode(), InviteRightsMode::roles);
        EXPECT_FALSE(kit::byText(dialog, QStringLiteral("Droits")));
        kit::typeText(dialog->field("email"), QStringLiteral("zoe@acme.be"));
        // The role boxes are waited for before the click, as they need not be there as soon as the
        // dialog is.
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QCheckBox>(dialog, "invite-role-lecture", true) != nullptr; }));
        kit::click(kit::byKey<QCheckBox>(dialog, "invite-role-lecture", true));
        kit::click(kit::byKey<QPushButton>(&f.window, "invite-send", true));
        ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey<AddCompanyUserDialog>(&f.window, "invite-dialog", true); }));
        // The new user would be opened after the dialog has closed, so the events are run before
        // checking that it did or did not happen.
        kit::settle();
        EXPECT_EQ(section()->showsDetail(), named);
    }
    EXPECT_EQ(section()->selectedUserId(), std::optional<QString>(QStringLiteral("u4")));
}

// ---------------------------------------------------------------------------

const char* const kProfiles = R"({"profils":[{"id":7,"nom":"Vente"},{"id":2,"nom":"Direction"},{"id":5,"nom":"Stock"}],
  "applications":[], "applications_personnalisables":[], "utilisateurs":[]})";

// One row: the mode and address to set, the choices to make in the open dialog, and either the
// error or the rights part of the body that must result.
struct InviteCase {
    InviteRightsMode mode;
    const char* email;
    std::function<void(AddCompanyUserDialog&)> choose;
    const char* error; // nullptr: sent
    const char* body;  // the rights part when sent
};

TEST(InviteDialogTest, ChecksAndBodiesOverTheThreeModes)
{
    RightsHarness h;
    // The crm roles are listed with b before a, so the sorted result expected below cannot come
    // from the list's own order.
    const QList<Json> applications{Json::parse(R"({"code":"crm","nom":"CRM","roles":[{"code":"b"},{"code":"a"}]})"),
                                   Json::parse(R"({"code":"rh","nom":"RH","roles":[{"code":"x"}]})")};
    const UserColleagues colleagues{{"u1", "Marie"}, {"u2", "Jean"}};
    auto none = [](AddCompanyUserDialog&) {};
    const InviteCase cases[] = {
        {InviteRightsMode::profiles, "  Zoe@Acme.BE ", none, "Choisis au moins un profil.", nullptr},
        {InviteRightsMode::profiles, "zoe@acme", none, "Saisis une adresse e-mail valide.", nullptr},
        {InviteRightsMode::profiles, "zo e@acme.be", none, "Saisis une adresse e-mail valide.", nullptr},
        {InviteRightsMode::profiles, "  Zoe@Acme.BE ",
         [](AddCompanyUserDialog& d) { d._setProfiles({7, 2, 5}); }, nullptr, R"({"profils":[2,5,7]})"},
        {InviteRightsMode::copy, "zoe@acme.be", none, "Choisis le collègue dont copier les droits.", nullptr},
        {InviteRightsMode::copy, "zoe@acme.be", [](AddCompanyUserDialog& d) { d._setColleague("u2"); }, nullptr,
         R"({"copier_de":"u2"})"},
        {InviteRightsMode::roles, "zoe@acme.be",
         [](AddCompanyUserDialog& d) {
             // A role ticked and then unticked must count as no choice at all.
             d._toggleRole("rh", "x", true);
             d._toggleRole("rh", "x", false);
         },
         "Choisis au moins un rôle.", nullptr},
        {InviteRightsMode::roles, "zoe@acme.be",
         [](AddCompanyUserDialog& d) {
             d._toggleRole("crm", "b", true);
             d._toggleRole("crm", "a", true);
             // An application left without a role must be absent from the body, not sent with an
             // empty list.
             d._toggleRole("rh", "x", true);
             d._toggleRole("rh", "x", false);
             d._setProfiles({2}); // kept, but not sent in this mode
         },
         nullptr, R"({"roles":{"crm":["a","b"]}})"},
    };
    for (const InviteCase& c : cases) {
        AddCompanyUserDialog dialog("Acme", applications, UserProfilesData::fromJson(Json::parse(kProfiles)), colleagues, {});
        // With profiles data present the dialog starts in profiles mode; the next test passes none
        // and gets roles mode.
        EXPECT_EQ(dialog.mode(), InviteRightsMode::profiles);
        dialog._setMode(c.mode);
        dialog.field("email")->setText(QString::fromUtf8(c.email));
        dialog.field("nom")->setText(QStringLiteral(" Martin "));
        c.choose(dialog);
        // Either gives the body or sets the dialog's error; the two outcomes are checked apart
        // below.
        const std::optional<Json> body = dialog._payload();
        if (c.error) {
            EXPECT_FALSE(body.has_value()) << c.error;
            EXPECT_EQ(dialog.error(), std::optional<QString>(QString::fromUtf8(c.error)));
            continue;
        }
        ASSERT_TRUE(body.has_value()) << c.body;
        // The common part: the address and the name come out trimmed, and fields left blank are
        // sent as empty strings. The rights of the row are added to it, so an extra key left by
        // another mode would make the comparison fail.
        Json expected = Json::parse(R"({"email":"zoe@acme.be","prenom":"","nom":"Martin","telephone":""})");
        const Json rights = Json::parse(c.body);
        for (const auto& [key, value] : rights.items())
            expected[key] = value;
        EXPECT_EQ(*body, expected);
    }
}

TEST(InviteDialogTest, ColourOnlyWhenChosenAndChangesClearTheError)
{
    RightsHarness h;
    AddCompanyUserDialog dialog("Acme", {}, std::nullopt, {}, {});
    EXPECT_EQ(dialog.mode(), InviteRightsMode::roles);
    dialog.field("email")->setText("a@b.be");
    // Fails because no role is chosen. The error has to survive typing in a text field, which does
    // not answer it, and go when a role changes.
    EXPECT_FALSE(dialog._payload());
    ASSERT_TRUE(dialog.error());
    dialog.field("prenom")->setText("Typing keeps it");
    EXPECT_TRUE(dialog.error());
    dialog._toggleRole("crm", "a", true);
    EXPECT_FALSE(dialog.error());
    dialog.colorController()->setText("#AA0011");
    // The bodies in the previous test have no "couleur" key: it appears only once a colour was
    // given.
    EXPECT_EQ((*dialog._payload())["couleur"], "#AA0011");
}

TEST(InviteDialogTest, RefusedSendKeepsTheDialogWithItsError)
{
    RightsHarness h;
    h.backend.on("POST", "/main/company/users", 422, R"({"message":"Adresse déjà invitée."})");
    SettingsService service(false);
    // Holds its own copy of the service, so the dialog's submit does not depend on the local
    // variable.
    AddCompanyUserDialog::Submit submit = [service](WriteHandle write, Json body) { return service.addCompanyUser(write, std::move(body)); };
    auto* dialog = new AddCompanyUserDialog("Acme", {Json::parse(R"({"code":"crm","roles":[{"code":"a"}]})")}, std::nullopt, {}, submit);
    h.window.show();
    bool closed = false;
    // The lambda captures nothing on purpose. Captures would live in the temporary closure, which
    // is gone once this statement ends, while the coroutine is still waiting; parameters are
    // copied into its frame.
    launch(&h.window, [](QWidget* context, AddCompanyUserDialog* d, bool* done) -> QCoro::Task<void> {
        co_await showAddCompanyUserDialog(context, d);
        *done = true;
    }(&h.window, dialog, &closed));
    ASSERT_TRUE(h.waitShown("invite-dialog"));
    dialog->field("email")->setText("zoe@acme.be");
    dialog->_toggleRole("crm", "a", true);
    kit::click(kit::byKey<QPushButton>(&h.window, "invite-send", true));
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->error().has_value(); }));
    EXPECT_EQ(*dialog->error(), QStringLiteral("Adresse déjà invitée."));
    EXPECT_FALSE(dialog->isBusy());
    // Gives a mistaken close the time to happen before it is ruled out.
    kit::settle();
    EXPECT_FALSE(closed);
    EXPECT_EQ(dialog->field("email")->text(), QStringLiteral("zoe@acme.be"));
    // Also ends the waiting coroutine, which writes to the local variable closed and so has to
    // finish before the test returns.
    kit::click(kit::byKey<QPushButton>(&h.window, "invite-cancel", true));
    EXPECT_TRUE(kit::waitUntil([&] { return closed; }));
}

// ---------------------------------------------------------------------------

class ProfileCardTest : public ::testing::Test {
protected:
    // The colour "bad" is invalid on purpose, to show what the card does with a stored value it
    // cannot use.
    VortanUserProfileCard* card(bool editable = true)
    {
        const Json user = Json::parse(R"({"keycloak_id":"u2","prenom":"Jean","nom":"Martin","email":"jean@acme.be","couleur":"bad"})");
        // The lambdas only forward to static coroutines and pass the fixture as a parameter, so
        // the coroutine frame holds that pointer and does not depend on the lambda object.
        VortanUserProfileCard::Save save = [this](Json changes) { return _save(this, std::move(changes)); };
        VortanUserProfileCard::Reset reset = [this]() { return _reset(this); };
        return h.place(new VortanUserProfileCard(user, editable, save, reset));
    }
    // Records the changes before waiting and before refusing, so saves holds refused attempts too:
    // after one refusal and one success its size is 2.
    static QCoro::Task<void> _save(ProfileCardTest* self, Json changes)
    {
        self->saves.append(changes);
        co_await delay(std::chrono::milliseconds(self->saveTime));
        if (self->refuse)
            throw Exception(QStringLiteral("Refusé"));
    }
    static QCoro::Task<void> _reset(ProfileCardTest* self)
    {
        ++self->resets;
        co_return;
    }

    // Declared before the harness, so it is destroyed after it and the short pause holds for as
    // long as the card exists. Some tests lay a longer one over it.
    ScopedTunable quick{kUserProfileSaveDelay, std::chrono::milliseconds(200)};
    RightsHarness h;
    QList<Json> saves;
    // Milliseconds a save takes; a test raises it to act while one is under way.
    int saveTime = 0;
    bool refuse = false;
    int resets = 0;
};

TEST_F(ProfileCardTest, ChangesCloseTogetherGiveOneSave)
{
    // The pause lasts until the test ends it.
    ScopedTunable longPause{kUserProfileSaveDelay, std::chrono::seconds(60)};
    VortanUserProfileCard* c = card();
    EXPECT_EQ(c->statusText(), QStringLiteral("Enregistré automatiquement"));
    // The unusable colour is replaced before it becomes the saved state, so the card sees no
    // difference and no colour appears in the save below.
    EXPECT_EQ(c->lastSaved().value("couleur"), QStringLiteral("#3157A4"));
    c->field("prenom")->setText("Jeanne");
    ASSERT_TRUE(c->hasPendingTimer());
    // The second change comes while the pause runs.
    kit::settle();
    c->field("telephone")->setText("0470");
    // The second change must leave one pause running and nothing sent; were the first sent by
    // itself, saves would already hold an entry.
    EXPECT_TRUE(c->hasPendingTimer());
    EXPECT_TRUE(saves.isEmpty());
    launch(c, c->_autoSave()); // the pause ends
    ASSERT_TRUE(kit::waitUntil([&] { return saves.size() == 1 && c->isSaved(); }));
    EXPECT_EQ(saves[0], Json::parse(R"({"prenom":"Jeanne","telephone":"0470"})"));
}

TEST_F(ProfileCardTest, ChangeDuringSaveGoesAfterWithOnlyItsKeys)
{
    // Makes the first save last long enough for the second change to fall inside it.
    saveTime = 200;
    VortanUserProfileCard* c = card();
    c->field("prenom")->setText("Jeanne");
    ASSERT_TRUE(kit::waitUntil([&] { return c->isSaving(); }));
    // Typed while the first save is in flight. Scheduling and saving are both asked for directly,
    // and still the second save must come after the first and carry the last name alone, because
    // the first name has been sent.
    c->field("nom")->setText("Durand");
    c->_scheduleSave();
    launch(c, c->_autoSave());
    ASSERT_TRUE(kit::waitUntil([&] { return saves.size() == 2 && c->isSaved() && !c->isSaving(); }));
    EXPECT_EQ(saves[0], Json::parse(R"({"prenom":"Jeanne"})"));
    EXPECT_EQ(saves[1], Json::parse(R"({"nom":"Durand"})"));
}

// Three stages: an invalid address sends nothing, a valid one is refused by the server, and the
// next change sends the refused one again.
TEST_F(ProfileCardTest, InvalidEmailSendsNothingAndFailuresResend)
{
    VortanUserProfileCard* c = card();
    c->field("email")->setText("jean@acme");
    ASSERT_TRUE(kit::waitUntil([&] { return c->error().has_value(); }));
    EXPECT_EQ(c->statusText(), QStringLiteral("Adresse e-mail invalide"));
    EXPECT_TRUE(saves.isEmpty());
    refuse = true;
    c->field("email")->setText("jean@acme.com");
    ASSERT_TRUE(kit::waitUntil([&] { return c->statusText() == QStringLiteral("Enregistrement impossible"); }));
    refuse = false;
    // Trimmed, "Jean " equals the saved name, so it starts a save without adding a key. The e-mail
    // refused before is still unsaved and is the one thing sent.
    c->field("prenom")->setText("Jean ");
    ASSERT_TRUE(kit::waitUntil([&] { return saves.size() == 2 && c->isSaved(); }));
    EXPECT_EQ(saves[1], Json::parse(R"({"email":"jean@acme.com"})"));
}

TEST_F(ProfileCardTest, ANewRecordIsTakenOnlyWhenIdle)
{
    VortanUserProfileCard* c = card();
    const Json renamed = Json::parse(R"({"keycloak_id":"u2","prenom":"Jeannot","nom":"Martin","email":"jean@acme.be"})");
    c->field("nom")->setText("Durand");
    ASSERT_TRUE(c->hasPendingTimer());
    // A change is waiting, so the new record must be ignored: taking it would overwrite the last
    // name being typed.
    c->setUser(renamed);
    EXPECT_EQ(c->field("prenom")->text(), QStringLiteral("Jean"));
    ASSERT_TRUE(kit::waitUntil([&] { return saves.size() == 1 && c->isSaved(); }));
    // Nothing is waiting now, so the same record is taken whole, and its Martin replaces the
    // Durand saved just before.
    c->setUser(renamed);
    EXPECT_EQ(c->field("prenom")->text(), QStringLiteral("Jeannot"));
    EXPECT_EQ(c->field("nom")->text(), QStringLiteral("Martin"));
    // Taking it starts no save.
    EXPECT_FALSE(c->hasPendingTimer());
}

TEST_F(ProfileCardTest, ReadOnlyCardSavesNothing)
{
    VortanUserProfileCard* c = card(false);
    // Asks for a save directly, since the disabled fields cannot be typed in; the card itself has
    // to refuse.
    c->_scheduleSave();
    EXPECT_FALSE(c->hasPendingTimer());
    EXPECT_FALSE(kit::byKey<QPushButton>(c, "user-profile-reset")->isEnabled());
    EXPECT_FALSE(c->field("prenom")->isEnabled());
}

// A reset saves the waiting changes first, so that the mail goes to the address on screen. An
// address that cannot be saved therefore stops the reset even after the confirmation.
TEST_F(ProfileCardTest, ConfirmedResetWithAnInvalidEmailSendsNoReset)
{
    VortanUserProfileCard* c = card();
    c->field("email")->setText("nope");
    kit::click(kit::byKey<QPushButton>(c, "user-profile-reset"));
    ASSERT_TRUE(h.waitShown("settings-confirm-ok"));
    kit::click(h.shown("settings-confirm-ok"));
    ASSERT_TRUE(kit::waitUntil([&] { return c->error().has_value(); }));
    // Leaves time for a reset sent by mistake to be counted.
    kit::settle();
    EXPECT_EQ(resets, 0);
    c->field("email")->setText("jean@acme.org");
    kit::click(kit::byKey<QPushButton>(c, "user-profile-reset"));
    ASSERT_TRUE(h.waitShown("settings-confirm-ok"));
    kit::click(h.shown("settings-confirm-ok"));
    ASSERT_TRUE(kit::waitUntil([&] { return resets == 1; }));
    // The new address was saved as part of the same confirmed press.
    EXPECT_EQ(saves.last(), Json::parse(R"({"email":"jean@acme.org"})"));
}

// ---------------------------------------------------------------------------

TEST(UserSecurityTest, DialogChecks)
{
    // The form is checked before the two entries are compared: "12345" twice gives the length
    // error. Spaces in a password count and are not trimmed, so " 234567 " has 8 characters and
    // passes the length, then differs from its copy without the last space. For a PIN, "12a456"
    // has the right length but is not all digits.
    const struct {
        QString first, second;
        bool pin;
        std::optional<QString> error;
    } cases[] = {
        {"12345", "12345", true, QStringLiteral("Exactement 6 chiffres.")},
        {"12a456", "12a456", true, QStringLiteral("Exactement 6 chiffres.")},
        {"123456", "123457", true, QStringLiteral("Les deux codes diffèrent.")},
        {"123456", "123456", true, std::nullopt},
        {"1234567", "1234567", false, QStringLiteral("8 caractères minimum.")},
        {" 234567 ", " 234567", false, QStringLiteral("Les deux mots de passe diffèrent.")},
        {"12345678", "12345678", false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.pin ? UserSecurityCard::_pinError(c.first, c.second) : UserSecurityCard::_passwordError(c.first, c.second), c.error)
            << c.first.toStdString();
}

// The PIN's removal is the card's press: while it is held at the fake the
// card's buttons wait, a second press sends nothing, and they come back once
// it ended.
TEST(UserSecurityTest, AHeldPinRemovalKeepsTheCardsButtonsWaiting)
{
    RightsHarness h;
    HeldAnswers removal;
    h.backend.on("GET", "/main/company/users/u2/pin", 200, R"({"data":{"pin_enabled":true}})");
    // The answer is kept back until release(), which gives the test a removal that is certainly
    // still running.
    h.backend.on("PUT", "/main/company/users/u2/pin", removal.hold(FakeResponse::json(200, R"({"data":{"pin_enabled":false}})")));
    auto* card = h.place(new UserSecurityCard(SettingsService(false), "u2"));
    ASSERT_TRUE(kit::waitUntil([&] { return card->pinStatusText() == QStringLiteral("Défini"); }));
    kit::click(h.shown("user-pin-remove"));
    // Waits until the request has reached the fake; before that, the checks below might look at a
    // card that had not started.
    ASSERT_TRUE(kit::waitUntil([&] { return removal.arrived() == 1; }));
    kit::settle();
    EXPECT_TRUE(card->isBusy());
    // The password button waits too, although the request concerns the PIN: the card is busy as a
    // whole.
    for (const char* key : {"user-password-set", "user-pin-remove", "user-pin-set"}) {
        QWidget* button = h.shown(QString::fromLatin1(key));
        ASSERT_TRUE(button) << key;
        EXPECT_FALSE(button->isEnabled()) << key;
    }
    kit::click(h.shown("user-pin-remove"));
    kit::settle();
    // Counts arrivals at the fake, so a second request would show even while the first is still
    // held.
    EXPECT_EQ(removal.arrived(), 1);
    removal.release();
    ASSERT_TRUE(h.waitSnackBar(QStringLiteral("Code PIN retiré.")));
    ASSERT_TRUE(kit::waitUntil([&] { return !card->isBusy() && h.shown("user-pin-set") && h.shown("user-pin-set")->isEnabled(); }));
    EXPECT_TRUE(h.shown("user-password-set")->isEnabled());
    // The backend's PIN status read would still say enabled, so this text comes from the answer to
    // the removal.
    EXPECT_EQ(card->pinStatusText(), QStringLiteral("Aucun code"));
    EXPECT_EQ(h.backend.count("PUT", "/main/company/users/u2/pin"), 1);
}

// Goes through a removal, a PIN the server refuses and the same PIN accepted, in the order of the
// prepared answers.
TEST(UserSecurityTest, PinStatusRemovalAndARefusedPinKeepsTheDialog)
{
    RightsHarness h;
    h.backend.on("GET", "/main/company/users/u2/pin", 200, R"({"data":{"pin_enabled":true}})");
    h.backend.onSequence("PUT", "/main/company/users/u2/pin",
                         {FakeResponse::json(200, R"({"data":{"pin_enabled":false}})"), FakeResponse::json(422, R"({"message":"PIN refusé."})"),
                          FakeResponse::json(200, R"({"data":{"pin_enabled":true}})")});
    auto* card = h.place(new UserSecurityCard(SettingsService(false), "u2"));
    ASSERT_TRUE(kit::waitUntil([&] { return card->pinStatusText() == QStringLiteral("Défini"); }));
    kit::click(h.shown("user-pin-remove"));
    ASSERT_TRUE(h.waitSnackBar(QStringLiteral("Code PIN retiré.")));
    // Removing is the same request as setting, with null for both the code and its confirmation.
    EXPECT_EQ(json::parse(h.backend.requests("PUT", "/main/company/users/u2/pin")[0].body),
              Json::parse(R"({"pin":null,"pin_confirmation":null})"));
    EXPECT_EQ(card->pinStatusText(), QStringLiteral("Aucun code"));

    kit::click(h.shown("user-pin-set"));
    // A static_cast keeps a null pointer null, so the ASSERT below still notices that the field
    // did not appear.
    auto* field = static_cast<QLineEdit*>(h.waitShown("user-pin-field"));
    ASSERT_TRUE(field);
    field->setText("123456");
    static_cast<QLineEdit*>(h.shown("user-pin-confirm"))->setText("123456");
    kit::click(h.shown("user-secret-save"));
    // Refused: told in the dialog, once.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&h.window, QStringLiteral("PIN refusé.")) != nullptr; }));
    // The button comes back after the refusal; pressing it earlier would do nothing.
    ASSERT_TRUE(kit::waitUntil([&] { return h.shown("user-secret-save") && h.shown("user-secret-save")->isEnabled(); }));
    EXPECT_NE(h.snackBar(), QStringLiteral("PIN refusé."));
    // The code stays in the field, so the second press sends it again without typing.
    EXPECT_EQ(field->text(), QStringLiteral("123456"));
    kit::click(h.shown("user-secret-save"));
    ASSERT_TRUE(h.waitSnackBar(QStringLiteral("Code PIN enregistré.")));
    EXPECT_TRUE(kit::waitUntil([&] { return !h.shown("user-pin-field"); }));
    EXPECT_EQ(card->pinStatusText(), QStringLiteral("Défini"));
    // The status was read once, when the card opened; the later texts follow from the answers to
    // the changes.
    EXPECT_EQ(h.backend.count("GET", "/main/company/users/u2/pin"), 1);
}

TEST(UserSecurityTest, PasswordIsSentAsTypedWithTheSwitch)
{
    RightsHarness h;
    // A PIN status that cannot be read gives its own text and must not keep a password from being
    // set.
    h.backend.on("GET", "/main/company/users/u2/pin", 500, R"({})");
    h.backend.on("PUT", "/main/company/users/u2/password", 200, R"({})");
    auto* card = h.place(new UserSecurityCard(SettingsService(false), "u2"));
    ASSERT_TRUE(kit::waitUntil([&] { return card->pinStatusText() == QStringLiteral("Statut indisponible"); }));
    kit::click(h.shown("user-password-set"));
    auto* field = static_cast<QLineEdit*>(h.waitShown("user-password-field"));
    ASSERT_TRUE(field);
    // The leading space is part of the password and has to reach the server unchanged, which the
    // body below shows. "temporary" is true unless the switch is turned off.
    field->setText(" secret 1");
    static_cast<QLineEdit*>(h.shown("user-password-confirm"))->setText(" secret 1");
    kit::click(h.shown("user-secret-save"));
    ASSERT_TRUE(h.waitSnackBar(QStringLiteral("Mot de passe défini.")));
    EXPECT_EQ(json::parse(h.backend.requests("PUT", "/main/company/users/u2/password")[0].body),
              Json::parse(R"({"password":" secret 1","password_confirmation":" secret 1","temporary":true})"));

    // Too short, then the switch off.
    ASSERT_TRUE(kit::waitUntil([&] { return !h.shown("user-password-field") && h.shown("user-password-set")->isEnabled(); }));
    kit::click(h.shown("user-password-set"));
    field = static_cast<QLineEdit*>(h.waitShown("user-password-field"));
    ASSERT_TRUE(field);
    // Seven characters, with the confirmation left empty: the length is reported first, and no
    // request goes out, since the count below reaches 2 only with the corrected password.
    field->setText("1234567");
    kit::click(h.shown("user-secret-save"));
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byText(&h.window, QStringLiteral("8 caractères minimum.")) != nullptr; }));
    field->setText("12345678");
    static_cast<QLineEdit*>(h.shown("user-password-confirm"))->setText("12345678");
    // The switch is looked up inside its own row, because its key is a general one shared by
    // settings switches.
    kit::click(kit::byKey<QWidget>(h.shown("user-password-temporary"), "settings-switch", true));
    kit::click(h.shown("user-secret-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return h.backend.count("PUT", "/main/company/users/u2/password") == 2; }));
    EXPECT_EQ(json::parse(h.backend.requests("PUT", "/main/company/users/u2/password")[1].body)["temporary"], false);
}

TEST(UserSecurityTest, TheCardTakesTheSchemeOfTheProfileCardBesideIt)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Applied before the cards are built, so that both are made under the theme being tested.
        TiskrelTheme::apply(dark);
        RightsHarness h;
        h.backend.on("GET", "/main/company/users/u2/pin", 200, R"({"data":{"pin_enabled":true}})");
        // The card is not editable, so it can be given empty callbacks.
        auto* profile = h.place(new VortanUserProfileCard(Json::parse(R"({"keycloak_id":"u2","prenom":"Léa"})"), false, {}, {}));
        auto* card = h.place(new UserSecurityCard(SettingsService(false), "u2"));
        ASSERT_TRUE(kit::waitUntil([&] { return card->pinStatusText() == QStringLiteral("Défini") && h.shown("user-pin-remove"); }));
        kit::settle();
        // Taken near the top edge at half the width, where the card's ground shows; it is the
        // reference for the other card and for its labels.
        const QColor ground = kit::drawnColorAt(profile, {profile->width() / 2, 4});
        EXPECT_EQ(kit::drawnColorAt(card, {card->width() / 2, 2}), ground) << ground.name().toStdString();
        // Its buttons' labels read on that ground.
        for (const char* key : {"user-password-set", "user-pin-remove", "user-pin-set"}) {
            QWidget* button = h.shown(QString::fromLatin1(key));
            ASSERT_TRUE(button) << key;
            // A label drawn in a colour too close to the ground would leave almost no differing
            // pixels; more than 20 shows that something can be seen there.
            EXPECT_GT(kit::pixelsStandingOut(card, kit::rectIn(card, button), ground), 20) << key;
        }
    }
    // The theme is global and no fixture puts it back here, so the test returns to light for those
    // that follow.
    TiskrelTheme::apply(false);
}

} // namespace
