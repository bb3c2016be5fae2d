/*
 * Drives the agenda settings page, the settings hub around it and the colour swatch as real
 * widgets, with a local fake backend supplying the HTTP answers. Most tests follow one path:
 * register an answer, show a page, poll until it is settled, press or type by control key, then
 * compare the widgets, the request counts and the exact JSON bodies. Answers must be registered
 * before the page is shown, since showing it leads to the first read. Where timing matters, held
 * answers keep a request open so the state in between can be checked. The swatch test has no
 * backend and takes its reference figures from node.
 */
#include "agenda/agenda_company_settings.h"
#include "agenda/agenda_settings_page.h"
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/page_registry.h"
#include "core/ui/snack_bar.h"
#include "core/utils/background_write.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "settings/settings_page.h"
#include "settings/settings_pages.h"
#include "core/settings_kit/settings_workspace.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/source_dir.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QCheckBox>
#include <QChildEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace std::chrono_literals;

// Two workers (the user first), three visibilities, a palette, two types and a resource.
QByteArray agendaSettingsBody(bool canManage = true, const char* visibility = "selected", const char* types = nullptr)
{
    // A null list selects the default: one type with a known icon and 45 minutes, and one inactive
    // type with an accented name and an icon the page does not know.
    const char* typeList = types ? types
                                 : R"([{"id":"4","name":"Visite client","color":"#1a2b3c","duration_minutes":45,"icon":"home"},
                                       {"id":"5","name":"Électricité","color":"#FFD600","duration_minutes":60,"icon":"licorne","active":false}])";
    // The odd entries are deliberate inputs. "ghost" and "gone" match no listed worker, and the
    // palette holds the same green in two letter cases. The three-argument arg() fills all the
    // markers in one pass, so a percent sign inside the types is not taken for a marker.
    return QStringLiteral(R"({"data":{"visibility":"%1","visible_workers":["w2","ghost"],"columns":["gone","w1"],
        "palette":["#1A2B3C","#17695c","#17695C"],
        "visibilities":{"nobody":"Moi seul","selected":"Sélection","all":"Tous"},
        "workers":[{"keycloak_id":"w1","name":"Marie Dupont","is_me":true},{"keycloak_id":"w2","name":"Jean Martin"}],
        "types":%2,"resources":[{"id":9,"name":"Camion","category_label":"Véhicule","color":"#F57C00","active":false}],
        "can_manage":%3}})")
        .arg(QString::fromLatin1(visibility), QString::fromUtf8(typeList), canManage ? QStringLiteral("true") : QStringLiteral("false"))
        .toUtf8();
}

// Gives each test a fresh backend, session and plugins, and the helpers that find controls by key.
// GoogleTest builds a new fixture per test, so answers and request counts do not carry over from
// one to the next.
class AgendaSettingsPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The same base URL goes into all four settings, each with its own path prefix, so the
        // prefix tells which service a request was meant for. The backend is a member and already
        // exists when SetUp runs, so its address is available here.
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\nTISKREL_SERVER_API_URL=%1/main\nINTERVENTIONS_API_BASE_URL=%1/int\n"
                                           "VORTAN_API_BASE_URL=%1/vortan\n")
                                .arg(backend.baseUrl()));
        // Catch-all answers for the other services, so that requests the pages make on the side
        // get a plain empty success. The last one returns a list under "data" where the first two
        // return an object.
        backend.on("GET", "/main/*", 200, R"({"data":{}})");
        backend.on("GET", "/int/*", 200, R"({"data":{}})");
        backend.on("GET", "/vortan/*", 200, R"({"data":[]})");
    }
    // The configuration is loaded through a static call and is not tied to the fixture's lifetime,
    // so it is unloaded here or the next test would start with this backend's address.
    void TearDown() override { AppConfig::unload(); }

    // True once the page neither loads nor saves and the HTTP client has nothing open. The
    // client's count is static and not tied to this page, so a request started by another widget
    // also delays it.
    static bool settled(const AgendaSettingsPage& page)
    {
        return !page.isLoading() && !page.isSaving() && AuthenticatedHttpClient::requestsInFlight() == 0;
    }
    // Searches from the window rather than from root, which is how a test holding only the page
    // can press the buttons of a confirmation. A missing control fails with the visible texts
    // listed, but ASSERT_TRUE returns from this helper only: the calling test carries on.
    static void press(QWidget* root, const QString& key)
    {
        QWidget* target = kit::waitForControl(root->window(), key);
        ASSERT_TRUE(target) << key.toStdString() << " in " << kit::visibleTexts(root->window()).join(QStringLiteral(" | ")).toStdString();
        kit::click(target);
    }
    // Answers for the present moment and does not wait for the control. To wait for one, call it
    // inside waitUntil, as the load checks do.
    static bool shows(QWidget* root, const QString& key)
    {
        redrawn();
        return kit::byKey(root->window(), key, true) != nullptr;
    }
    // The widgets a redraw made are shown, those it dropped gone.
    static void redrawn()
    {
        // Posted events go first: handling them can rebuild part of the page and schedule old
        // widgets for deletion, which the second call then clears.
        kit::deliverPosted();
        kit::dropDeleted();
    }
    static bool showsText(QWidget* root, const QString& text)
    {
        redrawn();
        return kit::byText(root->window(), text) != nullptr;
    }
    // Gives an empty string while no bar is up, so a poll comparing it with an expected message
    // simply stays false until the bar appears.
    static QString snackText(QWidget* root)
    {
        auto* bar = kit::byKey<TiskrelSnackBar>(root->window(), QStringLiteral("tiskrel-snack-bar"), true);
        return bar ? bar->text() : QString();
    }
    // Searches under root itself, unlike press, so passing one form keeps the typing inside that
    // form when several are open. The field is cleared first: the text replaces what was there,
    // and an empty text just empties it.
    static void typeInto(QWidget* root, const QString& key, const QString& text)
    {
        auto* field = qobject_cast<QLineEdit*>(kit::waitForControl(root, key));
        ASSERT_TRUE(field) << key.toStdString();
        field->clear();
        kit::typeText(field, text);
    }

    // Members are destroyed in reverse order, so the backend declared first outlives the session
    // and the plugins.
    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
};

// Every snack bar shown over a window, in order: a failure told twice shows twice.
class SnackLog : public QObject {
public:
    // Filters the window's own events, so it sees only bars that are direct children of that
    // window. Create it before the action whose messages are to be counted.
    explicit SnackLog(QWidget* window) { window->installEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // ChildPolished comes once the child is fully built. At ChildAdded the object may still be
        // under construction, and the cast to the snack bar type could fail.
        if (event->type() == QEvent::ChildPolished)
            if (auto* bar = qobject_cast<TiskrelSnackBar*>(static_cast<QChildEvent*>(event)->child()))
                texts << bar->text();
        // Returning false lets the event continue to the window, so logging changes nothing in
        // what it does.
        return false;
    }
};

// The luminance chroma-js gives each colour, from the checkout's node tools.
QList<double> chromaLuminances(const QStringList& colors)
{
    QProcess node;
    // Node resolves require() for an -e script from the working directory, so it has to run in the
    // checkout to find chroma-js.
    node.setWorkingDirectory(kit::sourceDir());
    // The double dash ends node's own options. With -e there is no script path in process.argv, so
    // the colours begin at index 1, hence slice(1).
    QStringList arguments{QStringLiteral("-e"),
                          QStringLiteral("const c=require('chroma-js');for(const h of process.argv.slice(1))console.log(c(h).luminance())"),
                          QStringLiteral("--")};
    arguments += colors;
    node.start(QStringLiteral("node"), arguments);
    QList<double> values;
    // A node that cannot start, runs beyond 30 seconds or exits with an error gives an empty list.
    // The caller has to compare sizes before indexing.
    if (!node.waitForFinished(30000) || node.exitCode() != 0)
        return values;
    // The script prints one number per line in the order of the arguments, so values[i] belongs to
    // colors[i]. Skipping empty parts drops the piece after the last newline.
    for (const QString& line : QString::fromUtf8(node.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        values.append(line.toDouble());
    return values;
}

} // namespace

// Seven agenda tabs come first, then the nine intervention tabs, so hub tab 7 + i is section i of
// the field service page. The test walks across that border in both directions and checks that
// neither page is rebuilt or read again.
TEST_F(AgendaSettingsPageTest, TheHubListsSixteenTabsAndKeepsBothPages)
{
    registerSettingsPages();
    backend.on("GET", "/g/agenda/parametres", 200, agendaSettingsBody());
    AgendaSettingsHubPage hub;
    hub.resize(1200, 800);
    hub.show();
    auto* workspace = qobject_cast<SettingsWorkspace*>(hub.workspace());
    ASSERT_TRUE(workspace);
    ASSERT_EQ(workspace->sections().size(), 16);
    EXPECT_EQ(workspace->sections()[0].label, QStringLiteral("Mon agenda"));
    EXPECT_EQ(workspace->sections()[6].label, QStringLiteral("Horaires de travail"));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(workspace->sections()[7 + i].label, SettingsPage::interventionTabs()[i].label);
    // A group is given by its first index and runs up to the next one: 6 lies between 0 and 7, so
    // it is still "Agenda".
    const SettingsGroups groups{{0, QStringLiteral("Agenda")}, {7, QStringLiteral("Interventions")}};
    EXPECT_EQ(SettingsWorkspace::_group(groups, 6), QStringLiteral("Agenda"));
    ASSERT_TRUE(kit::waitUntil([&] { return settled(*hub.agendaPage()); }));
    EXPECT_EQ(backend.count("GET", "/g/agenda/parametres"), 1);
    // The field service page is made only when one of its tabs is first opened.
    EXPECT_FALSE(hub.fieldServicePage());

    workspace->picker()->_choose(workspace->picker()->entries().indexOf(SettingsPage::interventionTabs()[0].label));
    ASSERT_EQ(hub.selectedTab(), 7);
    auto* fieldService = qobject_cast<SettingsPage*>(hub.fieldServicePage());
    ASSERT_TRUE(fieldService);
    EXPECT_EQ(fieldService->section(), 0);
    EXPECT_EQ(workspace->selectedIndex(), 7);

    // Going back to an agenda tab switches the section of the existing page. The count staying at
    // 1 shows that the settings were not fetched a second time.
    hub.selectTab(2);
    EXPECT_EQ(workspace->selectedIndex(), 2);
    EXPECT_EQ(hub.agendaPage()->section(), AgendaSettingsSection::resources);
    EXPECT_TRUE(hub.agendaPage()->isVisible());
    EXPECT_EQ(backend.count("GET", "/g/agenda/parametres"), 1);

    // Hub tab 8 is section 8 - 7 = 1 of the field service page, and the pointer comparison below
    // shows it is the same page as before.
    hub.openOfficeAddress();
    EXPECT_EQ(hub.selectedTab(), 8);
    EXPECT_EQ(workspace->selectedIndex(), 8);
    EXPECT_EQ(hub.fieldServicePage(), fieldService);
    EXPECT_EQ(fieldService->section(), 1);
    EXPECT_TRUE(fieldService->isVisible());
    // Lets the requests of the field service page end before the hub and the backend are
    // destroyed.
    EXPECT_TRUE(kit::waitUntil([&] { return !fieldService->isLoading() && AuthenticatedHttpClient::requestsInFlight() == 0; }));
}

// Saves twice with the same choices: the first PUT is accepted, the second refused. Follows what
// is sent, what is read again and what stays on the page.
TEST_F(AgendaSettingsPageTest, PersonalChoicesAreSentWholeAndKeptOnARefusal)
{
    // A long display time keeps the bar up while the polls below look for its text.
    ScopedTunable snack(kSnackBarDuration, 20s);
    backend.on("GET", "/g/agenda/parametres", 200, agendaSettingsBody());
    backend.onSequence("PUT", "/g/agenda/parametres",
                       {FakeResponse::json(200, "{}"), FakeResponse::json(422, R"({"message":"Visibilité refusée"})")});
    AgendaSettingsPage page(AgendaSettingsSection::personal);
    page.resize(1000, 900);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return settled(page) && shows(&page, QStringLiteral("agenda-visible-w1")); }))
        << kit::visibleTexts(&page).join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(showsText(&page, QStringLiteral("Marie Dupont (moi)")));
    EXPECT_TRUE(kit::byKey<QCheckBox>(&page, QStringLiteral("agenda-visible-w2"))->isChecked());
    press(&page, QStringLiteral("agenda-visible-w1"));
    // Spaces and capitals in the search are ignored: "  JEAN " matches "Jean Martin" and leaves
    // Marie's column out.
    typeInto(&page, QStringLiteral("agenda-columns-search"), QStringLiteral("  JEAN "));
    ASSERT_TRUE(kit::waitUntil([&] { kit::dropDeleted(); return !kit::byKey(&page, QStringLiteral("agenda-column-w1"), true); }));
    press(&page, QStringLiteral("agenda-column-w2"));
    press(&page, QStringLiteral("agenda-visibility-nobody"));
    // With "nobody" there are no workers to pick, so the search for visible workers goes away
    // while the one for columns stays.
    ASSERT_TRUE(kit::waitUntil([&] { kit::dropDeleted(); return !kit::byKey(&page, QStringLiteral("agenda-visible-search"), true); }));
    // The rebuilt field shows the search in its normalised form, trimmed and in lower case, and no
    // longer as typed.
    EXPECT_EQ(kit::byKey<QLineEdit>(&page, QStringLiteral("agenda-columns-search"), true)->text(), QStringLiteral("jean"));

    press(&page, QStringLiteral("agenda-settings-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return snackText(&page) == QStringLiteral("Paramètres d’agenda enregistrés."); }));
    ASSERT_EQ(backend.count("PUT", "/g/agenda/parametres"), 1);
    // Traces the presses: visible workers started as w2 and ghost, w1 was added and the unknown
    // ghost left out. Columns started as gone and w1, and w2 was added, but here the unknown entry
    // is kept. The hidden worker choice is still sent with "nobody".
    EXPECT_EQ(backend.requests("PUT", "/g/agenda/parametres")[0].body,
              QByteArray(R"({"visibility":"nobody","visible_workers":["w1","w2"],"columns":["gone","w1","w2"]})"));
    // An accepted save does not read the settings again; the page goes on with the values it
    // holds.
    EXPECT_EQ(backend.count("GET", "/g/agenda/parametres"), 1);

    // The save must be over before the second press, because the control does not act while a
    // write is running.
    ASSERT_TRUE(kit::waitUntil([&] { return settled(page); }));
    press(&page, QStringLiteral("agenda-settings-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return snackText(&page) == QStringLiteral("Visibilité refusée"); }));
    ASSERT_TRUE(kit::waitUntil([&] { return settled(page); }));
    // After the refusal the page keeps the user's choices instead of going back to the values
    // first loaded, so they can be sent again.
    EXPECT_EQ(page.visibility(), QStringLiteral("nobody"));
    EXPECT_EQ(page.columnsSet(), (QStringList{"gone", "w1", "w2"}));
    EXPECT_TRUE(kit::waitForControl(&page, QStringLiteral("agenda-settings-save")));
}

// The first read fails and the second succeeds. While the error is up there is no save button, so
// settings that were never loaded cannot be sent.
TEST_F(AgendaSettingsPageTest, ALoadErrorShowsTheWholeTextAndRetries)
{
    backend.onSequence("GET", "/g/agenda/parametres",
                       {FakeResponse::json(500, R"({"message":"Base indisponible"})"), FakeResponse::json(200, agendaSettingsBody())});
    AgendaSettingsPage page(AgendaSettingsSection::personal);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return settled(page) && page.error(); }));
    EXPECT_EQ(kit::byKey<QLabel>(&page, QStringLiteral("agenda-settings-error-text"))->text(), QStringLiteral("Base indisponible"));
    EXPECT_FALSE(shows(&page, QStringLiteral("agenda-settings-save")));
    press(&page, QStringLiteral("agenda-settings-retry"));
    ASSERT_TRUE(kit::waitUntil([&] { return settled(page) && shows(&page, QStringLiteral("agenda-settings-save")); }));
}

TEST_F(AgendaSettingsPageTest, ManagersAndOthersSeeTheirBlocks)
{
    // One row per section and role: texts that must be on the page and texts that must not. An
    // empty list leaves that side unchecked.
    struct Case {
        AgendaSettingsSection section;
        bool manager;
        QStringList shown;
        QStringList hidden;
    };
    const QString reserved = QStringLiteral("Réservé à la gestion de l’agenda");
    // The rows follow from the default body: two types give "2 types" for a manager, 45 minutes
    // give "45 min" for the others, and the single resource gives "1 ressources", with no singular
    // form. As that resource is inactive, "désactivée" appears in the read-only view.
    const Case cases[] = {
        {AgendaSettingsSection::types, true, {"Nom, couleur, durée par défaut, messages au client.", "2 types"}, {"Définis par la société."}},
        {AgendaSettingsSection::types, false, {"Définis par la société.", "Visite client", "45 min"}, {"2 types"}},
        {AgendaSettingsSection::resources, false, {"Camion", "Véhicule", "désactivée"}, {reserved}},
        {AgendaSettingsSection::resources, true, {"Véhicules, salles et matériel du planning.", "1 ressources", "Camion"}, {"désactivée"}},
        {AgendaSettingsSection::calendars, false, {"Ton agenda dans Apple Agenda, en lecture seule."}, {reserved}},
        {AgendaSettingsSection::messages, false, {reserved}, {"Envoyés par le moteur de communication."}},
        {AgendaSettingsSection::messages, true, {}, {reserved, "Messages au client"}},
        {AgendaSettingsSection::travel, false, {reserved}, {}},
        {AgendaSettingsSection::travel, true, {"Calculés par Ruvio pour chaque rendez-vous avec adresse."}, {reserved}},
        {AgendaSettingsSection::hours, false, {reserved}, {}},
        {AgendaSettingsSection::hours, true, {}, {reserved, "Horaires de travail"}},
        {AgendaSettingsSection::all, false, {"Agendas visibles", "Colonnes du planning", "Visite client", "Camion"}, {reserved}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(int(c.section)).arg(c.manager).toStdString());
        // Registered anew for each row, since can_manage comes from the server's answer and not
        // from the session.
        backend.on("GET", "/g/agenda/parametres", 200, agendaSettingsBody(c.manager));
        AgendaSettingsPage page(c.section);
        page.resize(1000, 1200);
        page.show();
        ASSERT_TRUE(kit::waitUntil([&] { return settled(page); }));
        kit::deliverPosted();
        for (const QString& text : c.shown)
            EXPECT_TRUE(showsText(&page, text)) << text.toStdString();
        for (const QString& text : c.hidden)
            EXPECT_FALSE(showsText(&page, text)) << text.toStdString();
        // The personal section has no row here, so "all" is the one case that should offer the
        // save button.
        const bool personal = c.section == AgendaSettingsSection::all;
        EXPECT_EQ(shows(&page, QStringLiteral("agenda-settings-save")), personal);
    }
}

// Two loads overlap and are answered in reverse order. The older answer says "all" and the newer
// "nobody", so the visibility tells which one the page applied.
TEST_F(AgendaSettingsPageTest, OnlyTheLatestLoadStartedApplies)
{
    HeldAnswers first;
    HeldAnswers second;
    // Atomic so that the handler may count from a thread other than the test's.
    std::atomic<int> calls = 0;
    const auto older = first.hold(FakeResponse::json(200, agendaSettingsBody(true, "all")));
    const auto newer = second.hold(FakeResponse::json(200, agendaSettingsBody(true, "nobody")));
    backend.on("GET", "/g/agenda/parametres", [&](const RecordedRequest& request) { return ++calls == 1 ? older(request) : newer(request); });
    AgendaSettingsPage page(AgendaSettingsSection::personal);
    page.show();
    // The first request must have arrived before the second load starts; otherwise the counter
    // could give the older answer to the newer request.
    ASSERT_TRUE(kit::waitUntil([&] { return first.arrived() == 1; }));
    page.load();
    ASSERT_TRUE(kit::waitUntil([&] { return second.arrived() == 1; }));
    second.release();
    ASSERT_TRUE(kit::waitUntil([&] { return page.data() && !page.isLoading(); }));
    EXPECT_EQ(page.visibility(), QStringLiteral("nobody"));
    // The older answer comes last. Without a check on which load is current, it would overwrite
    // "nobody" with "all".
    first.release();
    ASSERT_TRUE(kit::waitUntil([&] { return first.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    // Gives the page a chance to handle the late answer, so the checks below do not pass merely by
    // running too early.
    kit::settle();
    EXPECT_EQ(page.visibility(), QStringLiteral("nobody"));
    EXPECT_EQ(page.data()->visibility, QStringLiteral("nobody"));
}

// Goes through one types page from top to bottom: search, colours and icon, a cancelled delete,
// then a new type that is checked, refused and finally created. Later steps depend on forms opened
// and values typed earlier.
TEST_F(AgendaSettingsPageTest, TypesCountSearchAndCheckTheirForm)
{
    ScopedTunable snack(kSnackBarDuration, 20s);
    backend.on("GET", "/g/agenda/parametres", 200, agendaSettingsBody());
    backend.onSequence("POST", "/g/agenda/types", {FakeResponse::json(422, R"({"message":"Nom déjà pris"})"), FakeResponse::json(201, "{}")});
    AgendaSettingsPage page(AgendaSettingsSection::types);
    page.resize(1000, 1400);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return settled(page) && shows(&page, QStringLiteral("agenda-type-4")); }));
    EXPECT_TRUE(showsText(&page, QStringLiteral("2 types")));

    typeInto(&page, QStringLiteral("agenda-settings-types-search"), QStringLiteral("  VISITE "));
    EXPECT_TRUE(shows(&page, QStringLiteral("agenda-type-4")));
    EXPECT_FALSE(shows(&page, QStringLiteral("agenda-type-5")));
    // The search ignores case but not accents: "electricite" does not find "Électricité". The card
    // for a new type stays even when nothing matches.
    typeInto(&page, QStringLiteral("agenda-settings-types-search"), QStringLiteral("electricite"));
    EXPECT_FALSE(shows(&page, QStringLiteral("agenda-type-5")));
    EXPECT_TRUE(showsText(&page, QStringLiteral("Aucun résultat. Ajoutez un élément ou modifiez la recherche.")));
    EXPECT_TRUE(shows(&page, QStringLiteral("agenda-type-new")));
    typeInto(&page, QStringLiteral("agenda-settings-types-search"), QString());
    redrawn();

    // An icon outside the catalogue is "calendar"; #1a2b3c is the palette's #1A2B3C, once.
    press(&page, QStringLiteral("agenda-type-5-header"));
    press(&page, QStringLiteral("agenda-type-4-header"));
    auto* card = kit::byKey(&page, QStringLiteral("agenda-type-4"));
    auto* form = card->findChild<_TypeForm*>();
    ASSERT_TRUE(form);
    QStringList choices;
    QStringList selected;
    for (AgendaColorSwatch* swatch : form->findChild<_ColorChoice*>()->swatches()) {
        choices << swatch->choice();
        if (swatch->isSelectedSwatch())
            selected << swatch->choice();
    }
    // The three palette entries become two: all are put in upper case, and #17695c then equals
    // #17695C.
    EXPECT_EQ(choices, (QStringList{"#1A2B3C", "#17695C"}));
    EXPECT_EQ(selected, (QStringList{"#1A2B3C"}));
    // The form of type 5 is still there after type 4 was opened, so opening a card does not close
    // another.
    auto* other = kit::byKey(&page, QStringLiteral("agenda-type-5"))->findChild<_TypeForm*>();
    ASSERT_TRUE(other);
    EXPECT_EQ(other->icon(), QStringLiteral("calendar"));
    // A colour outside the palette is added at the end, in upper case, so the current colour can
    // still be shown as chosen.
    EXPECT_EQ(_ColorChoice::_choices({"#1A2B3C"}, QStringLiteral("#abcdef")), (QStringList{"#1A2B3C", "#ABCDEF"}));

    // The delete dialog's "Garder" sends nothing.
    kit::click(kit::waitForControl(card, QStringLiteral("agenda-type-delete")));
    press(&page, QStringLiteral("confirm-cancel"));
    kit::settle();
    EXPECT_EQ(backend.count("DELETE", "/g/agenda/types/4"), 0);

    // The new type: the palette's first entry as sent; durations checked at the edges.
    press(&page, QStringLiteral("agenda-type-new-header"));
    auto* creating = kit::byKey(&page, QStringLiteral("agenda-type-new"))->findChild<_TypeForm*>();
    ASSERT_TRUE(creating);
    EXPECT_EQ(creating->color(), QStringLiteral("#1A2B3C"));
    // The order matters: 1440 comes last, stays in the field and is the duration sent further
    // down. The range is 5 to 1440 inclusive, so 4 and 1441 are the nearest values refused, along
    // with an empty field.
    const std::pair<const char*, bool> durations[] = {{"", false}, {"4", false}, {"1441", false}, {"5", true}, {"1440", true}};
    typeInto(creating, QStringLiteral("agenda-type-name"), QStringLiteral(" Pose "));
    for (const auto& [text, valid] : durations) {
        SCOPED_TRACE(text);
        typeInto(creating, QStringLiteral("agenda-type-duration"), QString::fromLatin1(text));
        // Valid durations are typed but not submitted, as that would send the form.
        if (valid)
            continue;
        kit::click(kit::waitForControl(creating, QStringLiteral("agenda-type-submit")));
        redrawn();
        EXPECT_TRUE(kit::byText(creating, QStringLiteral("Entre 5 et 1440")));
    }
    EXPECT_EQ(backend.count("POST", "/g/agenda/types"), 0);
    typeInto(creating, QStringLiteral("agenda-type-work-type"), QStringLiteral("Électricien"));
    press(creating, QStringLiteral("agenda-type-icon-solar"));
    kit::click(kit::waitForControl(creating, QStringLiteral("agenda-type-submit")));
    ASSERT_TRUE(kit::waitUntil([&] { return snackText(&page) == QStringLiteral("Nom déjà pris"); }));
    ASSERT_TRUE(kit::waitUntil([&] { return !creating->isSaving(); }));
    // The name is trimmed in the request only. After the refusal the field still holds " Pose "
    // with its spaces, and the settings are not read again.
    EXPECT_EQ(kit::byKey<QLineEdit>(creating, QStringLiteral("agenda-type-name"))->text(), QStringLiteral(" Pose "));
    EXPECT_EQ(backend.count("GET", "/g/agenda/parametres"), 1);
    EXPECT_EQ(backend.requests("POST", "/g/agenda/types")[0].body,
              QByteArray(R"({"name":"Pose","color":"#1A2B3C","icon":"solar","default_duration_minutes":1440,)"
                         R"("with_client":true,"notify_client":true,"active":true,"work_type":"Électricien"})"));

    kit::click(kit::waitForControl(creating, QStringLiteral("agenda-type-submit")));
    ASSERT_TRUE(kit::waitUntil([&] { return snackText(&page) == QStringLiteral("Type de rendez-vous créé."); }));
    // Unlike the refusal, a successful creation reads the settings again, which makes the second
    // GET.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/agenda/parametres") == 2 && settled(page); }));
}

// A type's delete is a press of its form, one action with its save: nothing
// goes out outside the kit, neither sends meanwhile, and a delete whose
// answer never came reads the settings again before the form is offered again.
TEST_F(AgendaSettingsPageTest, ADeleteWithoutAnAnswerReadsTheTypesAgain)
{
    // Cuts the wait for an answer to one second, so the held DELETE soon counts as unanswered.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    // Set up before the page exists, so it is already in place for the delete checked at the end.
    const kit_writes::Watch watch;
    backend.on("GET", "/g/agenda/parametres", 200, agendaSettingsBody());
    HeldAnswers late;
    backend.on("DELETE", "/g/agenda/types/4", late.hold(FakeResponse::json(200, "{}")));
    AgendaSettingsPage page(AgendaSettingsSection::types);
    page.resize(1000, 1400);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return settled(page) && shows(&page, QStringLiteral("agenda-type-4")); }));
    press(&page, QStringLiteral("agenda-type-4-header"));
    auto* form = kit::byKey(&page, QStringLiteral("agenda-type-4"))->findChild<_TypeForm*>();
    ASSERT_TRUE(form);
    // A redraw may delete these buttons. QPointer then turns null instead of pointing at freed
    // memory.
    QPointer<QWidget> remove = kit::waitForControl(form, QStringLiteral("agenda-type-delete"));
    QPointer<QWidget> submit = kit::waitForControl(form, QStringLiteral("agenda-type-submit"));
    kit::click(remove);
    press(&page, QStringLiteral("confirm-accept"));
    ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
    // The held read is installed only after the first load has finished, so it catches the read
    // that follows the lost delete and keeps the page loading while it is checked.
    HeldAnswers reading;
    backend.on("GET", "/g/agenda/parametres", reading.hold(FakeResponse::json(200, agendaSettingsBody())));
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_FALSE(submit->isEnabled());
    // This click falls on a disabled button; the PUT count of 0 below shows that it sent nothing.
    kit::click(submit);
    ASSERT_TRUE(kit::waitUntil([&] { return reading.arrived() == 1; }));
    EXPECT_TRUE(page.isLoading());
    EXPECT_EQ(backend.count("GET", "/g/agenda/parametres"), 2);
    reading.release();
    // The new read still lists type 4, so its card comes back although the delete was sent: the
    // page follows the server's list and does not assume the outcome.
    ASSERT_TRUE(kit::waitUntil([&] { return settled(page) && !isAnyWriteRunning() && shows(&page, QStringLiteral("agenda-type-4")); }));
    EXPECT_EQ(backend.count("DELETE", "/g/agenda/types/4"), 1);
    EXPECT_EQ(backend.count("PUT", "/g/agenda/types/4"), 0);
    EXPECT_EQ(watch.outside(), QStringList());
    // The late answer is let go and waited for, so no handler is still holding on when the local
    // objects are destroyed.
    late.release();
    ASSERT_TRUE(kit::waitUntil([&] { return late.answered() == 1; }));
}

TEST_F(AgendaSettingsPageTest, AClosedCardForgetsItsFormAndCountsReadAsWritten)
{
    // The count is followed by the same plural whatever the number, so a single type reads "1
    // types".
    const std::pair<const char*, const char*> counts[] = {{"[]", "0 types"}, {R"([{"id":"1","name":"Seul"}])", "1 types"}};
    for (const auto& [types, text] : counts) {
        backend.on("GET", "/g/agenda/parametres", 200, agendaSettingsBody(true, "nobody", types));
        AgendaSettingsPage page(AgendaSettingsSection::types);
        page.resize(1000, 1200);
        page.show();
        ASSERT_TRUE(kit::waitUntil([&] { return settled(page); }));
        EXPECT_TRUE(showsText(&page, QString::fromUtf8(text)));
    }
    // No new answer is registered: this page gets the one left by the last round of the loop, with
    // the single type "Seul".
    AgendaSettingsPage page(AgendaSettingsSection::types);
    page.resize(1000, 1200);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return settled(page) && shows(&page, QStringLiteral("agenda-type-1")); }));
    press(&page, QStringLiteral("agenda-type-1-header"));
    typeInto(&page, QStringLiteral("agenda-type-name"), QStringLiteral("Autre nom"));
    // The header works as a toggle: this second press closes the card and drops the form with its
    // unsaved name. The third press builds a new form from the loaded data.
    press(&page, QStringLiteral("agenda-type-1-header"));
    redrawn();
    EXPECT_FALSE(kit::byKey(&page, QStringLiteral("agenda-type-name"), true));
    press(&page, QStringLiteral("agenda-type-1-header"));
    auto* name = qobject_cast<QLineEdit*>(kit::waitForControl(&page, QStringLiteral("agenda-type-name")));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), QStringLiteral("Seul"));
    // The type was sent without a duration, which is read as 0.
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("0 min")));
}

TEST(AgendaColorChoice, TheCheckMarkFollowsChromaLuminance)
{
    // #9D9D9D and #9E9E9E are neighbouring greys on either side of the limit, so a small error in
    // the luminance formula would show there first.
    const QStringList colors{"#9D9D9D", "#9E9E9E", "#17695C", "#FFD600", "#1A2B3C", "#FFFFFF", "#000000", "#00FF00", "#FF0000"};
    const QList<double> luminances = chromaLuminances(colors);
    // Has to stop the test here, as the loop reads luminances by the index of colors.
    ASSERT_EQ(luminances.size(), colors.size()) << "node and chroma-js are needed (npm ci)";
    for (int i = 0; i < colors.size(); ++i) {
        SCOPED_TRACE(colors[i].toStdString());
        // For #9E9E9E the luminance is about 0.342, and 0.392 squared is about 0.154, above 0.15,
        // so the mark is black. For #9D9D9D it is about 0.337, and 0.387 squared is just under
        // 0.15, so the mark is white.
        const bool light = (luminances[i] + 0.05) * (luminances[i] + 0.05) > 0.15;
        AgendaColorSwatch swatch(colors[i], true);
        EXPECT_EQ(swatch.markColor(), light ? QColor(Qt::black) : QColor(Qt::white));
    }
    // States the two border greys outright, without going through the figures from node.
    EXPECT_EQ(AgendaColorSwatch(QStringLiteral("#9D9D9D"), true).markColor(), QColor(Qt::white));
    EXPECT_EQ(AgendaColorSwatch(QStringLiteral("#9E9E9E"), true).markColor(), QColor(Qt::black));
}

// The personal save and the CalDAV password are the kit's presses: a refusal
// is told once and nothing is read again; a write whose answer never came is
// told once, a press meanwhile sends nothing, and the page reads the settings
// again before the control is live again.
TEST_F(AgendaSettingsPageTest, AWriteRefusedIsToldOnceAndOneWithoutAnswerReadsThePageAgain)
{
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    ScopedTunable snack(kSnackBarDuration, 20s);
    struct Case {
        const char* name;
        AgendaSettingsSection section;
        const char* method;
        const char* path;
        const char* control;
    };
    // Two unrelated controls run through the same steps, so both have to treat refusals and lost
    // answers alike.
    const Case cases[] = {
        {"personal save", AgendaSettingsSection::personal, "PUT", "/g/agenda/parametres", "agenda-settings-save"},
        {"CalDAV password", AgendaSettingsSection::calendars, "POST", "/g/agenda/caldav/jeton", "agenda-caldav-issue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString control = QString::fromLatin1(c.control);
        // Also replaces the held answers registered by the previous round, whose objects ended
        // with that round.
        backend.on("GET", "/g/agenda/parametres", 200, agendaSettingsBody());
        backend.on(c.method, QString::fromLatin1(c.path), 422, R"({"message":"Refus du serveur"})");
        AgendaSettingsPage page(c.section);
        page.resize(1000, 1400);
        page.show();
        const SnackLog snacks(&page);
        // Looks the control up again at each call, because a redraw may have replaced the widget.
        const auto live = [&] {
            redrawn();
            QWidget* shown = kit::byKey(&page, control, true);
            return shown && shown->isEnabled();
        };
        ASSERT_TRUE(kit::waitUntil([&] { return settled(page) && live(); }));
        // The backend is shared by both cases, so reads are compared with this starting count. The
        // writes go to a different path in each case and can be checked as plain totals.
        const int reads = backend.count("GET", "/g/agenda/parametres");

        press(&page, control);
        ASSERT_TRUE(kit::waitUntil([&] { return settled(page) && !isAnyWriteRunning() && live(); }));
        EXPECT_EQ(snacks.texts, QStringList{QStringLiteral("Refus du serveur")});
        EXPECT_EQ(backend.count("GET", "/g/agenda/parametres"), reads);

        // From here the same write gets no answer within the one-second limit, and the read that
        // follows is held so the control can be checked before it completes.
        HeldAnswers never;
        backend.on(c.method, QString::fromLatin1(c.path), never.hold(FakeResponse::json(200, "{}")));
        HeldAnswers reading;
        backend.on("GET", "/g/agenda/parametres", reading.hold(FakeResponse::json(200, agendaSettingsBody())));
        press(&page, control);
        ASSERT_TRUE(kit::waitUntil([&] { return never.arrived() == 1; }));
        redrawn();
        QWidget* busy = kit::byKey(&page, control, true);
        ASSERT_TRUE(busy);
        EXPECT_FALSE(busy->isEnabled());
        // Pressing the busy control must not send a second write; the total below covers this.
        kit::click(busy);
        ASSERT_TRUE(kit::waitUntil([&] { return reading.arrived() == 1; }));
        EXPECT_FALSE(live()) << "offered again before the page was read again";
        reading.release();
        ASSERT_TRUE(kit::waitUntil([&] { return settled(page) && !isAnyWriteRunning() && live(); }));
        // Two writes in all: the refused one and the one without an answer.
        EXPECT_EQ(backend.count(c.method, QString::fromLatin1(c.path)), 2);
        EXPECT_EQ(backend.count("GET", "/g/agenda/parametres"), reads + 1);
        // The log keeps each bar shown, so an exact list of two proves that neither failure was
        // told twice.
        EXPECT_EQ(snacks.texts, (QStringList{QStringLiteral("Refus du serveur"), outcomeUnknownMessage()}));
        never.release();
        ASSERT_TRUE(kit::waitUntil([&] { return never.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    }
}
