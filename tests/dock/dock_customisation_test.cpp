/*
 * Runs the dock customisation page against a fake server and checks what it shows, what it tells
 * its caller and what it saves. A change updates the page's arrangement, goes to the caller at
 * once and starts a pause; when the pause ends, one PUT carries the whole arrangement. Tests that
 * depend on this timing set a long pause and end it by hand with _endSavePause(). Resetting sends
 * a DELETE instead and takes the arrangement from its answer. The fixture holds the server, the
 * page and the list of arrangements the caller was told.
 */
#include "core/config/app_config.h"
#include "core/ui/focus_dialog.h"
#include "focus/dock_customisation_page.h"
#include "focus/focus_module_table.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Used both as the server's answer to DELETE and, in the reset test, as the source of the expected
// arrangement, so the two cannot drift apart.
const char* kDefaultAnswer =
    R"({"data": {"families": [{"id": "clients", "hidden": false, "color": null}], "modules": {}}})";

// The page is declared after the backend and the session. Members are destroyed in reverse order,
// so a page that still exists goes first.
class DockCustomisationTest : public ::testing::Test {
protected:
    // The fake backend is a member and already has its address here, which the configuration needs
    // before a page is opened. PUT sends the body back under "data", so a save answers with the
    // arrangement it was given.
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=%1/main/\n").arg(backend.baseUrl()));
        backend.on("PUT", "/main/dock-preferences", [](const RecordedRequest& request) {
            return FakeResponse::json(200, "{\"data\": " + request.body + "}");
        });
        backend.on("DELETE", "/main/dock-preferences", 200, kDefaultAnswer);
    }
    // Destroying a page with a change pending sends a save. The page therefore goes first, and
    // events are settled while the configuration is still loaded.
    void TearDown() override
    {
        page.reset();
        kit::settle();
        AppConfig::unload();
    }

    // Opening again replaces the previous page. The callback captures the fixture, which outlives
    // the page because TearDown destroys the page first.
    DockCustomizePage& open(DockPreferences initial = {}, bool embedded = false)
    {
        page = std::make_unique<DockCustomizePage>(
            focusFamilies(), std::move(initial), [this](DockPreferences changed) { told << changed; }, nullptr, embedded);
        page->resize(700, 900);
        page->show();
        kit::settle();
        return *page;
    }
    // Searches below the page only. The colour dialog opens elsewhere in the window, so its tests
    // look from page->window() instead.
    template <typename T = QWidget>
    T* key(const QString& name) const
    {
        return kit::byKey<T>(page.get(), name, true);
    }
    int puts() const { return backend.count("PUT", "/main/dock-preferences"); }
    // Needs at least one PUT, because last() on an empty list is not allowed. The request body is
    // the bare arrangement, without the "data" wrapper of the answers.
    DockPreferences lastSaved() const
    {
        const QList<RecordedRequest> sent = backend.requests("PUT", "/main/dock-preferences");
        return DockPreferences::fromJson(json::parse(sent.last().body));
    }
    // Looks in the named family's own list only, so it tells where a preference is stored. Gives
    // nullopt when the family has no list or the list lacks the id.
    std::optional<DockEntryPref> entry(const DockPreferences& prefs, const QString& family, const QString& id) const
    {
        if (const QList<DockEntryPref>* list = prefs.entriesOf(family))
            for (const DockEntryPref& pref : *list)
                if (pref.id == id)
                    return pref;
        return std::nullopt;
    }

    // Short enough for tests that let the pause run out by themselves. Tests that must control the
    // moment of the save put a longer value over it.
    ScopedTunable saveDelay{kDockSaveDelay, 80ms};
    FakeBackend backend;
    TestSession session;
    std::unique_ptr<DockCustomizePage> page;
    QList<DockPreferences> told;
};

} // namespace

TEST_F(DockCustomisationTest, ThreeQuickChangesSendOneSaveWithTheLastArrangementAfterThePause)
{
    // The pause lasts until the test ends it.
    ScopedTunable longPause{kDockSaveDelay, 60s};
    open();
    // Hidden families after each click: ventes; ventes and clients; clients alone. The last state
    // differs from both earlier ones, so the saved body shows which one was sent.
    kit::click(key("dock-family-visible-ventes"));
    kit::click(key("dock-family-visible-clients"));
    kit::click(key("dock-family-visible-ventes"));
    EXPECT_EQ(told.size(), 3); // the caller follows every change at once
    EXPECT_TRUE(page->isSavePending());
    kit::settle();
    EXPECT_EQ(puts(), 0);
    page->_endSavePause();
    ASSERT_TRUE(kit::waitUntil([&] { return puts() == 1; }));
    // Nothing is left to send once the pause is over.
    EXPECT_FALSE(page->isSavePending());
    // Gives a surplus second save the chance to show up before the count is checked again.
    kit::settle();
    EXPECT_EQ(puts(), 1);
    const DockPreferences saved = lastSaved();
    EXPECT_TRUE(saved.isFamilyHidden("clients"));
    EXPECT_FALSE(saved.isFamilyHidden("ventes"));
    // The saved side has been through JSON and back, so this also checks that the arrangement
    // survives the round trip unchanged.
    EXPECT_EQ(saved, told.last());
    EXPECT_EQ(backend.requests("PUT", "/main/dock-preferences").last().header("content-type"), "application/json");
}

TEST_F(DockCustomisationTest, ClosingThePageWithAChangePendingSendsItAtOnce)
{
    ScopedTunable longPause{kDockSaveDelay, 60s};
    open();
    kit::click(key("dock-family-visible-agenda"));
    ASSERT_TRUE(page->isSavePending());
    // The request has to outlive the page that started it: the page is gone when the server
    // receives the save.
    page.reset();
    ASSERT_TRUE(kit::waitUntil([&] { return puts() == 1; }));
    EXPECT_TRUE(lastSaved().isFamilyHidden("agenda"));
}

TEST_F(DockCustomisationTest, ResetSendsDeleteDropsThePendingSaveAndShowsTheDefault)
{
    // "ventes" starts hidden and coloured, so the reset has a visible effect: its switch goes from
    // off to on.
    DockPreferences initial({DockFamilyPref{"ventes", true, QColor(0xDC2626)}}, {});
    open(initial);
    EXPECT_FALSE(key<QAbstractButton>("dock-family-visible-ventes")->isChecked());
    // Leaves a save pending on purpose. If it went out after the DELETE, it would store the old
    // arrangement again over the default.
    kit::click(key("dock-family-visible-agenda"));
    kit::click(key("dock-reset"));
    EXPECT_FALSE(page->isSavePending());
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("DELETE", "/main/dock-preferences") == 1; }));
    const DockPreferences expected = DockPreferences::fromJson(json::parse(kDefaultAnswer)["data"]);
    // The server counts the DELETE before the page has handled the answer, so the page's own state
    // needs a second wait.
    ASSERT_TRUE(kit::waitUntil([&] { return page->preferences() == expected; }));
    EXPECT_EQ(told.last(), expected);
    kit::settle();
    EXPECT_TRUE(key<QAbstractButton>("dock-family-visible-ventes")->isChecked());
    // The dropped save has no pause left to end: it never goes.
    EXPECT_FALSE(page->isSavePending());
    page->_endSavePause();
    kit::settle();
    EXPECT_EQ(puts(), 0);
}

TEST_F(DockCustomisationTest, ARefusedSaveShowsItsTextUntilTheNextChange)
{
    // Takes the place of the PUT handler from SetUp. The pause is the fixture's short one, so the
    // save leaves without help.
    backend.on("PUT", "/main/dock-preferences", 500, R"({"message": "non"})");
    open();
    kit::click(key("dock-family-visible-ventes"));
    ASSERT_TRUE(kit::waitUntil([&] { return page->error().has_value(); }));
    // The text is built from the HTTP status; the server's own message, "non", does not appear in
    // it.
    EXPECT_EQ(*page->error(), "Menu non enregistré (HTTP 500).");
    EXPECT_TRUE(page->errorLabel()->isVisible());
    EXPECT_EQ(page->errorLabel()->text(), "Menu non enregistré (HTTP 500).");
    // The arrangement stays as the user made it.
    EXPECT_TRUE(page->preferences().isFamilyHidden("ventes"));
    kit::click(key("dock-family-visible-clients"));
    // No wait here: the change itself clears the error, before the next save has been sent or
    // answered.
    EXPECT_FALSE(page->error().has_value());
    EXPECT_FALSE(page->errorLabel()->isVisible());
}

TEST_F(DockCustomisationTest, SavesGoOneAtATimeAndTheLatestLandsLast)
{
    ScopedTunable longPause{kDockSaveDelay, 60s};
    // The saves are held at the fake until the test lets them go.
    HeldAnswers saves;
    // Atomic because the handler may run outside the test's thread, and shared because the backend
    // keeps the handler after the test body has ended.
    struct Counts {
        std::atomic<int> running{0};
        std::atomic<int> overlapped{0};
    };
    auto counts = std::make_shared<Counts>();
    const FakeBackend::Handler answer =
        saves.hold([](const RecordedRequest& request) { return FakeResponse::json(200, "{\"data\": " + request.body + "}"); });
    // The count goes up before the answer is held and down after it. A second save arriving during
    // the hold would find 1, raise it to 2 and be recorded as an overlap.
    backend.on("PUT", "/main/dock-preferences", [counts, answer](const RecordedRequest& request) {
        if (++counts->running > 1)
            ++counts->overlapped;
        FakeResponse response = answer(request);
        --counts->running;
        return response;
    });
    open();
    kit::click(key("dock-family-visible-ventes"));
    page->_endSavePause();
    ASSERT_TRUE(kit::waitUntil([&] { return saves.waiting() == 1; }));
    kit::click(key("dock-family-visible-clients"));
    page->_endSavePause(); // the second save is due, the first still running
    // Lets a save that wrongly ignored the running one reach the server. The count must still be
    // 1, with the second change waiting inside the page.
    kit::settle();
    EXPECT_EQ(puts(), 1);
    saves.release();
    // A request is counted as soon as it arrives, while its handler may still be running, so both
    // conditions are needed.
    ASSERT_TRUE(kit::waitUntil([&] { return puts() == 2 && counts->running == 0; }));
    EXPECT_EQ(counts->overlapped.load(), 0);
    // Both families are hidden in the last save because each save carries the full arrangement and
    // not just the latest change.
    EXPECT_TRUE(lastSaved().isFamilyHidden("clients"));
    EXPECT_TRUE(lastSaved().isFamilyHidden("ventes"));
}

TEST_F(DockCustomisationTest, TurningOffALinkedEntrySwitchesOffItsGroupEverywhere)
{
    // "stock" of the family "produits" already stores its own preference.
    DockPreferences initial({}, {{"produits", {DockEntryPref{"stock", false}}}, {"achats", {DockEntryPref{"commandes_recurrentes", false}}}});
    open(initial);
    // The family has to be expanded before its entry rows can be found and clicked.
    kit::click(key("dock-family-expand-ventes"));
    EXPECT_EQ(key("dock-family-expand-ventes")->toolTip(), "Replier");
    ASSERT_NE(key("dock-entry-ventes-commandes"), nullptr);
    EXPECT_NE(kit::byText(key("dock-entry-ventes-commandes"), "Visibilité partagée avec les rubriques liées"), nullptr);
    kit::click(key("dock-entry-visible-ventes-commandes"));

    const DockPreferences& prefs = page->preferences();
    // Neither entry had a stored preference; turning off "commandes" creates one under "ventes"
    // for itself and for the entry linked to it.
    for (const QString id : {"commandes", "rapports_commandes"}) {
        ASSERT_TRUE(entry(prefs, "ventes", id)) << id.toStdString();
        EXPECT_TRUE(entry(prefs, "ventes", id)->hidden) << id.toStdString();
    }
    // Held by another family's list: changed there, not appended here twice.
    EXPECT_TRUE(entry(prefs, "achats", "commandes_recurrentes")->hidden);
    // The preference is stored under "achats", yet asking through "ventes" gives the same answer:
    // a linked entry is found whichever family holds it.
    EXPECT_TRUE(prefs.isEntryHidden("ventes", "commandes_recurrentes"));
    // Not part of the linked group, so its stored value has to stay as it was.
    EXPECT_FALSE(entry(prefs, "produits", "stock")->hidden);
    EXPECT_FALSE(key<QAbstractButton>("dock-entry-visible-ventes-rapports_commandes")->isChecked());
}

TEST_F(DockCustomisationTest, RequiredEntriesAreAlwaysShownWithADisabledSwitch)
{
    // A stored "hidden" on a required entry must not be obeyed. "stats_caisse" covers the other
    // case, a required entry with nothing stored.
    DockPreferences initial({}, {{"ventes", {DockEntryPref{"caisse_parametres", true}}}});
    open(initial);
    kit::click(key("dock-family-expand-ventes"));
    for (const QString id : {"caisse_parametres", "stats_caisse"}) {
        auto* toggle = kit::byKey<QAbstractButton>(page.get(), "dock-entry-visible-ventes-" + id, true);
        ASSERT_NE(toggle, nullptr) << id.toStdString();
        EXPECT_TRUE(toggle->isChecked());
        EXPECT_FALSE(toggle->isEnabled());
        EXPECT_NE(kit::byText(key("dock-entry-ventes-" + id), "Toujours affiché"), nullptr);
    }
    // Any change writes them down as shown.
    kit::click(key("dock-entry-visible-ventes-commandes_magasin"));
    // The stored true has become false although the click was on another entry: a change rewrites
    // the required entries as visible.
    EXPECT_FALSE(entry(page->preferences(), "ventes", "caisse_parametres")->hidden);
}

TEST_F(DockCustomisationTest, ASwatchColoursTheFamilyAndTheDefaultRemovesTheColour)
{
    open();
    kit::click(key("dock-family-color-ventes"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page->window(), "dock-color-#DC2626", true) != nullptr; }));
    auto* route = kit::byKey<FocusRoute>(page->window(), "focus-dialog-route", true);
    ASSERT_NE(route, nullptr);
    EXPECT_NE(kit::byText(route, "Couleur de « Ventes »"), nullptr);
    // The pattern is anchored at the start and includes the "#", so it counts the swatches and
    // leaves out buttons named otherwise.
    EXPECT_EQ(route->findChildren<QAbstractButton*>(QRegularExpression("^dock-color-#")).size(), 60);
    kit::click(kit::byKey(route, "dock-color-#DC2626"));
    ASSERT_TRUE(kit::waitUntil([&] { return page->preferences().colorOf("ventes").has_value(); }));
    EXPECT_EQ(*page->preferences().colorOf("ventes"), QColor(0xDC2626));

    kit::click(key("dock-family-color-ventes"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page->window(), "dock-color-#DC2626", true) != nullptr; }));
    // Reopening the dialog must mark the family's present colour, which shows that the choice was
    // kept and not merely sent.
    EXPECT_TRUE(kit::byKey<QAbstractButton>(page->window(), "dock-color-#DC2626", true)->isChecked());
    kit::click(kit::byText(page->window(), "Couleur par défaut"));
    ASSERT_TRUE(kit::waitUntil([&] { return !page->preferences().colorOf("ventes").has_value(); }));
    ASSERT_TRUE(kit::waitUntil([&] { return puts() >= 1; }));
    EXPECT_FALSE(lastSaved().colorOf("ventes").has_value());
}

TEST_F(DockCustomisationTest, AFamilyNoLongerOfferedKeepsItsStoredPreference)
{
    // "ancienne" is not among the families given to the page, so it has no row, but its hidden
    // flag, colour and entries must survive a save caused by another family.
    DockPreferences initial({DockFamilyPref{"ancienne", true, QColor(0x2563EB)}}, {{"ancienne", {DockEntryPref{"x", true}}}});
    open(initial);
    kit::click(key("dock-family-visible-clients"));
    ASSERT_TRUE(kit::waitUntil([&] { return puts() == 1; }));
    const DockPreferences saved = lastSaved();
    EXPECT_TRUE(saved.isFamilyHidden("ancienne"));
    EXPECT_EQ(saved.colorOf("ancienne"), QColor(0x2563EB));
    ASSERT_NE(saved.entriesOf("ancienne"), nullptr);
    // Families that are not offered are written after the offered ones, so they do not disturb the
    // visible order.
    EXPECT_EQ(saved.families().last().id, "ancienne");
}

TEST_F(DockCustomisationTest, DraggingAFamilyByItsHandleMovesIt)
{
    open();
    const QList<FocusFamily> before = page->_families();
    QWidget* first = key("dock-family-" + before[0].id);
    QWidget* second = key("dock-family-" + before[1].id);
    QWidget* handle = first->findChild<QWidget*>("dock-handle");
    ASSERT_NE(handle, nullptr);
    const QPoint start = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, start);
    // The distance to drag, taken from the real rows. With rows at 0 to 59 and 60 to 119 it is 119
    // - 0 - 4 = 115, enough to carry the first row past the second.
    const int below = second->geometry().bottom() - first->geometry().top() - 4;
    const QPoint to = start + QPoint(0, below);
    // One large step, in the handle's own coordinates. The point lies outside the handle, which
    // still receives the move because the event is sent to it directly.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), handle->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, to);
    kit::settle();
    const QList<FocusFamily> after = page->_families();
    EXPECT_EQ(after[0].id, before[1].id);
    EXPECT_EQ(after[1].id, before[0].id);
    // A whole drag counts as one change for the caller, however the pointer travelled.
    EXPECT_EQ(told.size(), 1);

    // Moving by the API: old index and final index.
    page->_reorder(after, 0, 3);
    EXPECT_EQ(page->_families()[3].id, after[0].id);
    EXPECT_EQ(page->_families()[0].id, after[1].id);
}

TEST_F(DockCustomisationTest, EntriesMoveWithinTheirFamily)
{
    open();
    // Stays empty if no family has this id; the size check below then ends the test.
    FocusFamily ventes;
    for (const FocusFamily& family : focusFamilies())
        if (family.id == "ventes")
            ventes = family;
    const QStringList before = page->preferences().orderedEntries(ventes);
    ASSERT_GE(before.size(), 3);
    EXPECT_EQ(before.first(), DockPreferences::kCreateEntry);
    QStringList moved = before;
    // The first entry, the create one, goes to index 2: a, b, c becomes b, c, a. It can be moved
    // like any other entry.
    moved.move(0, 2);
    // _withEntries() only builds the new arrangement; it becomes the page's own when _update()
    // takes it.
    page->_update(page->_withEntries(ventes, moved));
    EXPECT_EQ(page->preferences().orderedEntries(ventes), moved);
}

TEST_F(DockCustomisationTest, TheEmbeddedBlockHasItsTitleTextAndResetButton)
{
    // The second argument selects the embedded form, which has to carry its own title, text and
    // reset button within the page.
    open({}, true);
    EXPECT_NE(kit::byText(page.get(), "Personnaliser le menu"), nullptr);
    EXPECT_NE(kit::byText(page.get(),
                          "Ordre, visibilité et couleurs des familles et de leurs rubriques. Chaque changement s’applique "
                          "tout de suite au menu."),
              nullptr);
    auto* reset = key<QAbstractButton>("dock-reset");
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->text(), "Réinitialiser");
    // The button must do the same as on the full page: send a DELETE to the server.
    kit::click(reset);
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("DELETE", "/main/dock-preferences") == 1; }));
}
