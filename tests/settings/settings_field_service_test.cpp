/*
 * Tests the field-service settings at three levels: the functions that read stored JSON, the
 * dialogs whose _submit() turns typed text into a body or refuses it, and the whole page over a
 * fake backend. Page tests use FieldServicePage, which serves the JSON given to its constructor
 * and merges the body of a PUT into a state shared with the handler. They change a control, wait
 * until the PUT is recorded and isSaving() has ended, then compare bodies, request counts and
 * widgets. Raising hold leaves a save unanswered, which plays both a change made during a running
 * save and an answer that does not come.
 */
#include "core/http/authenticated_http_client.h"
#include "core/settings_kit/settings_editors.h"
#include "core/utils/background_write.h"
#include "core/utils/exceptions.h"
#include "core/utils/clock.h"
#include "core/settings_kit/settings_rows.h"
#include "core/utils/typed_number.h"
#include "settings/settings_config.h"
#include "settings/settings_config_editor.h"
#include "settings/settings_field_service.h"
#include "settings/settings_tracking_dialog.h"

#include "settings_page_fixture.h"
#include "support/held_answers.h"
#include "core/widgets/busy_action.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QPointer>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QSlider>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

using namespace settings_config;

namespace {

// The chantiers area of a page over the fake backend, on one tab.
struct FieldServicePage : SettingsPageFixture {
    // Both arguments are pasted into {"data":...}, so they must be valid JSON texts.
    explicit FieldServicePage(const char* application = R"({})", const char* config = R"({})")
    {
        // This read keeps answering the constructor's JSON, even after a save. What was saved
        // comes back in the PUT's own answer.
        backend.on("GET", "/int/settings/application", 200, QByteArray("{\"data\":") + application + "}");
        backend.on("GET", "/int/settings/mobile-config", 200, QByteArray("{\"data\":") + config + "}");
        // The saved keys merged into what is stored, answered as "data".
        // The state is shared with the handler, which may still answer a
        // last save while the fixture goes.
        putState->stored = Json::parse(application);
        backend.on("PUT", "/int/settings/application", [state = putState](const RecordedRequest& request) {
            // Kept until the answer is built, so PUTs are answered one after the other and a later
            // body merges into the result of the earlier one.
            std::lock_guard lock(state->mutex);
            const Json body = Json::parse(request.body.toStdString());
            for (auto& [key, value] : body.items())
                state->stored[key] = value;
            // The request is already recorded here, so a test can count a PUT that is still
            // unanswered. A test that raises hold must drop it again, or this loop does not end.
            while (state->hold.load())
                std::this_thread::yield();
            // Answers the whole merged state, not just the keys of this body.
            return FakeResponse::json(200, QByteArray("{\"data\":") + json::dump(state->stored) + "}");
        });
    }

    // Selects a tab by index. In the tests below 0 is general, 1 tracking, 2 daily service, 3
    // lateness, 4 trades, 5 work types and 7 job sheets. Returns null if the page did not load or
    // the tab shows another kind of section, so callers assert on it.
    SettingsFieldServiceSection* openTab(int tab)
    {
        open(SettingsArea::chantiers);
        if (!loaded())
            return nullptr;
        content()->_select(tab);
        kit::settle();
        return section();
    }
    // Needs a loaded page, as it goes through content(). The cast gives null for a section of
    // another class.
    SettingsFieldServiceSection* section() const { return qobject_cast<SettingsFieldServiceSection*>(content()->sectionWidget()); }
    // Looks through the whole window at each call. After a tab change or a save, ask again rather
    // than keep the pointer, since the section may have been rebuilt.
    template <typename T = QWidget>
    T* control(const QString& key) { return kit::byKey<T>(&window, key); }
    // The bodies in the order they arrived, including one whose answer is still held.
    QList<Json> puts() const
    {
        QList<Json> bodies;
        for (const RecordedRequest& request : backend.requests("PUT", "/int/settings/application"))
            bodies.append(Json::parse(request.body.toStdString()));
        return bodies;
    }
    // Keeps the order of the body, so comparing with a list checks the order of the keys as well
    // as their names.
    static QStringList keysOf(const Json& body)
    {
        QStringList keys;
        for (auto& [key, value] : body.items())
            keys << QString::fromStdString(key);
        return keys;
    }
    bool waitSnack(const QString& text)
    {
        return kit::waitUntil([this, text] { return snackBar() == text; });
    }

    // Owned by the fixture and by the handler together. The mutex guards stored. hold is atomic
    // and outside that lock because the handler keeps the mutex while it waits for hold to drop: a
    // test that had to lock first in order to clear it would block.
    struct PutState {
        std::mutex mutex;
        Json stored;
        std::atomic<bool> hold{false};
    };
    // Created by its initialiser, so it exists when the constructor's body fills stored and
    // registers the handler.
    std::shared_ptr<PutState> putState = std::make_shared<PutState>();
    // A short name for the tests. It is bound to putState, so it must stay declared after it.
    std::atomic<bool>& hold = putState->hold;
};

// Compact text of the JSON. Comparing it also covers the order of the keys and the form of
// numbers: 45.0 and 45 are equal as values but differ here.
QString dumped(const Json& value) { return QString::fromStdString(value.dump()); }

} // namespace

TEST(SettingsFieldServiceReaders, ApplicationValuesFallBackByKind)
{
    struct Case {
        const char* application;
        std::function<QString(const SettingsApplicationValues&)> read;
        QString expected;
    };
    auto minutes = [](const SettingsApplicationValues& v) { return QString::number(v._lunchMinutes); };
    auto km = [](const SettingsApplicationValues& v) { return QString::number(v._billingKmRate); };
    auto lunchTime = [](const SettingsApplicationValues& v) { return v._lunchTime; };
    auto deduct = [](const SettingsApplicationValues& v) { return QString(v._deductLunch ? "true" : "false"); };
    auto grace = [](const SettingsApplicationValues& v) { return QString::number(v._lateGraceMinutes); };
    // A number may come as text, with a comma ("0,42" gives 0.42), and minutes are cut, not
    // rounded (45.9 gives 45). A value that does not read falls back to its key's default: "abc"
    // to 30, true to 0, "9:30" without its leading zero to 12:00, "maybe" to true. "Non" and 0
    // both read as false, and a missing grace is 18.
    const QList<Case> cases{
        {R"({"lunch_break_minutes":"45"})", minutes, "45"},
        {R"({"lunch_break_minutes":45.9})", minutes, "45"},
        {R"({"lunch_break_minutes":"abc"})", minutes, "30"},
        {R"({"billing_km_rate":"0,42"})", km, "0.42"},
        {R"({"billing_km_rate":true})", km, "0"},
        {R"({"lunch_break_time":"9:30"})", lunchTime, "12:00"},
        {R"({"lunch_break_time":" 13:15 "})", lunchTime, "13:15"},
        {R"({"deduct_lunch_break_enabled":"Non"})", deduct, "false"},
        {R"({"deduct_lunch_break_enabled":"maybe"})", deduct, "true"},
        {R"({"deduct_lunch_break_enabled":0})", deduct, "false"},
        {R"({})", grace, "18"},
    };
    for (const Case& c : cases) {
        // Declared before the service that receives its address, so it is destroyed after it.
        QWidget context;
        SettingsFieldService service(&context, {});
        auto data = std::make_shared<SettingsData>();
        data->application = Json::parse(c.application);
        service.setData(data);
        EXPECT_EQ(c.read(service.values()), c.expected) << c.application;
    }
    EXPECT_EQ(SettingsDoubleSliderRow::_text(0.42, "€/km"), "0,42 €/km");
}

TEST(SettingsFieldServiceReaders, ListsLabelsIdsAndColours)
{
    // The start of the day plus the grace, shown as a clock time. 23:50 + 20 runs past midnight to
    // 00:10. With 500 the result is 12:00, four hours after 08:00, so the grace is capped at 240
    // minutes; uncapped it would be 16:20.
    EXPECT_EQ(_lateThresholdLabel("08:00", 18), "08:18");
    EXPECT_EQ(_lateThresholdLabel("23:50", 20), "00:10");
    EXPECT_EQ(_lateThresholdLabel("08:00", 500), "12:00");
    // Without a colon the text comes back as it is. With one, an hour that does not read becomes
    // 08 and the minutes are kept, as the next check shows.
    EXPECT_EQ(_lateThresholdLabel("0800", 10), "0800");
    EXPECT_EQ(_lateThresholdLabel("xx:30", 0), "08:30");

    // A list may stand directly under its key or inside a "data" object. Entries that are not
    // objects are skipped, so jobs gives 2 rows out of 3, and a value of another type counts as an
    // empty list.
    const Json config = Json::parse(R"({"jobs":[{"id":1},"skip",{"id":2}],"work_types":{"data":[{"id":3}]},"job_roles":"x"})");
    EXPECT_EQ(_configList(config, "jobs").size(), 2);
    EXPECT_EQ(_configList(config, "work_types").size(), 1);
    EXPECT_TRUE(_configList(config, "job_roles").isEmpty());
    EXPECT_TRUE(_configList(config, "missing").isEmpty());

    // A blank label is passed over for the next name, which is trimmed.
    EXPECT_EQ(_configLabel(Json::parse(R"({"label":" ","nom":" Four ","code":"F"})")), "Four");
    EXPECT_EQ(_configSubtitle(Json::parse(R"({"description":" Texte ","code":"F"})")), "Texte");
    // With no description the subtitle is put together from the code, the answer type and the
    // state. The text "0" counts as inactive.
    EXPECT_EQ(_configSubtitle(Json::parse(R"({"code":"F","response_type":"oui_non","active":"0"})")), "F • Oui / non • Inactif");
    // The answer types read by their labels, an unknown word as it came.
    for (const auto& [type, shown] : {std::pair{"texte", "Texte"}, std::pair{"texte_long", "Texte long"}, std::pair{"oui_non", "Oui / non"},
                                      std::pair{"choix_unique", "Choix unique"}, std::pair{"photos", "Photos"},
                                      std::pair{"signature", "signature"}}) {
        EXPECT_EQ(_configSubtitle(Json{{"response_type", type}}), QString::fromUtf8(shown)) << type;
        EXPECT_EQ(_configSubtitle(Json{{"type", type}}), QString::fromUtf8(shown)) << type;
    }
    EXPECT_EQ(_configSubtitle(Json::parse(R"({"enabled":true})")), "Actif");
    // A null flag says nothing; it is not the fallback "Actif".
    EXPECT_EQ(_configSubtitle(Json::parse(R"({"code":"F","active":null})")), "F");
    // A null "active" is skipped and "enabled" decides instead.
    EXPECT_EQ(_configSubtitle(Json::parse(R"({"active":null,"enabled":"0"})")), "Inactif");
    EXPECT_EQ(_configSubtitle(Json::parse(R"({})")), "");

    // Ids may be numbers or numeric text, and 7.8 is cut to 7. Other values give no id, and the
    // page then offers no delete for that row and saves it as a new one.
    EXPECT_EQ(_rowId(Json::parse(R"({"id":"12"})")), 12);
    EXPECT_EQ(_rowId(Json::parse(R"({"id":7.8})")), 7);
    EXPECT_EQ(_rowId(Json::parse(R"({"id":"abc"})")), std::nullopt);
    EXPECT_EQ(_rowId(Json::parse(R"({"id":true})")), std::nullopt);

    // rgba() is 0xAARRGGBB, so "3157a4" gives the opaque 0xFF3157A4. The "#" is optional and
    // blanks are ignored. A colour name is not looked up: "blue" gives the fallback 0xFF4D79E6,
    // not Qt's 0xFF0000FF.
    EXPECT_EQ(_colorFromHex(" 3157a4").rgba(), 0xFF3157A4u);
    EXPECT_EQ(_colorFromHex("#2E8B57").rgba(), 0xFF2E8B57u);
    EXPECT_EQ(_colorFromHex("blue").rgba(), 0xFF4D79E6u);
}

TEST(SettingsFieldService, DailyServiceSavesItsSixKeysAndKeepsAnUnclampedValue)
{
    FieldServicePage f(R"({"lunch_break_minutes":200,"daily_target_minutes":480})");
    SettingsFieldServiceSection* section = f.openTab(2);
    ASSERT_NE(section, nullptr);
    auto* lunch = f.control<QSlider>("settings-slider-lunch_break_minutes");
    ASSERT_NE(lunch, nullptr);
    // The stored 200 lies beyond the slider's range. The handle stops at the end of its track
    // while the text beside it still shows the stored value.
    EXPECT_EQ(lunch->value(), lunch->maximum());
    EXPECT_NE(kit::byText(section, "200 min", false), nullptr);

    kit::click(f.control("settings-switch-deduct_lunch_break_enabled"));
    ASSERT_TRUE(f.waitSnack("Réglages enregistrés."));
    ASSERT_EQ(f.puts().size(), 1);
    // Flipping one switch sends the whole group of the tab, in this order.
    EXPECT_EQ(FieldServicePage::keysOf(f.puts()[0]),
              (QStringList{"deduct_lunch_break_enabled", "lunch_break_minutes", "lunch_break_time", "lunch_break_auto_detect",
                           "daily_target_minutes", "billing_km_rate"}));
    EXPECT_EQ(f.puts()[0]["deduct_lunch_break_enabled"], false);
    // Not the slider's maximum: taking the value from the handle would change a setting that
    // nobody touched.
    EXPECT_EQ(f.puts()[0]["lunch_break_minutes"], 200);
    EXPECT_EQ(f.page->data()->application["deduct_lunch_break_enabled"], false);

    // A drag sends once, where it ends.
    auto* day = f.control<QSlider>("settings-slider-daily_target_minutes");
    // A change made during a save goes out only after it, so the first save must have ended for
    // the counts below to mean something.
    ASSERT_TRUE(kit::waitUntil([&f] { return !f.page->isSaving(); }));
    // With the slider down, setValue() acts as a drag: positions 3 and 7 send nothing, and letting
    // go sends the last one.
    day->setSliderDown(true);
    day->setValue(3);
    day->setValue(7);
    EXPECT_EQ(f.puts().size(), 1);
    day->setSliderDown(false);
    ASSERT_TRUE(kit::waitUntil([&f] { return f.puts().size() == 2; }));
    const qint64 target = f.puts()[1]["daily_target_minutes"].get<qint64>();
    // The slider counts steps, not minutes: position 7 is 60 + 7 * 15 = 165 minutes.
    EXPECT_EQ(target, 60 + 7 * 15);

    // A time row saves on each valid time only.
    ASSERT_TRUE(kit::waitUntil([&f] { return !f.page->isSaving(); }));
    auto* time = f.control<QLineEdit>("settings-time-lunch_break_time");
    // Selected first, so that the typed text replaces the old time instead of being added to it.
    time->selectAll();
    kit::typeText(time, "12:3");
    kit::settle();
    // "12:3" is not a full time yet, so nothing goes out. The "0" typed next makes it 12:30 and
    // sends it.
    EXPECT_EQ(f.puts().size(), 2);
    kit::typeText(time, "0");
    ASSERT_TRUE(kit::waitUntil([&f] { return f.puts().size() == 3; }));
    EXPECT_EQ(f.puts()[2]["lunch_break_time"], "12:30");
}

TEST(SettingsFieldService, LatenessAndGeneralSendTheirKeys)
{
    FieldServicePage f(R"({"assistant_late_day_start_time":"23:50","assistant_late_grace_minutes":20})");
    SettingsFieldServiceSection* section = f.openTab(3);
    ASSERT_NE(section, nullptr);
    // 23:50 plus the stored 20 minutes, past midnight.
    EXPECT_EQ(f.control<QLabel>("settings-late-threshold")->text(), "00:10");
    auto* grace = f.control<QSlider>("settings-slider-assistant_late_grace_minutes");
    grace->setSliderDown(true);
    // Position 2 is 10 minutes, as the body below confirms, so the label reads 23:50 + 10 = 00:00.
    // It follows the drag before anything is sent.
    grace->setValue(2);
    EXPECT_EQ(f.control<QLabel>("settings-late-threshold")->text(), "00:00");
    grace->setSliderDown(false);
    ASSERT_TRUE(f.waitSnack("Réglages enregistrés."));
    ASSERT_EQ(f.puts().size(), 1);
    // The question's switch is missing from the stored settings and goes out with its default,
    // true.
    EXPECT_EQ(dumped(f.puts()[0]),
              R"({"assistant_late_question_enabled":true,"assistant_late_day_start_time":"23:50","assistant_late_grace_minutes":10})");
    EXPECT_NE(kit::byText(section, "Aucune raison configurée", false), nullptr);

    ASSERT_TRUE(kit::waitUntil([&f] { return !f.page->isSaving(); }));
    f.content()->_select(0);
    kit::settle();
    kit::click(f.control("settings-switch-assistant_enabled"));
    ASSERT_TRUE(kit::waitUntil([&f] { return f.puts().size() == 2; }));
    // Neither key was stored. The assistant is on by default, so one click turns it off, while the
    // notification switch goes along untouched with its default, false.
    EXPECT_EQ(dumped(f.puts()[1]), R"({"assistant_enabled":false,"new_intervention_notification_enabled":false})");
}

TEST(SettingsFieldService, AChangeDuringARunningSaveIsSentAfterItAndStaysOnScreen)
{
    FieldServicePage f;
    ASSERT_NE(f.openTab(2), nullptr);
    // Raised before the click, so that the very first PUT is caught in the handler.
    f.hold = true;
    kit::click(f.control("settings-switch-deduct_lunch_break_enabled"));
    ASSERT_TRUE(kit::waitUntil([&f] { return f.page->isSaving() && f.puts().size() == 1; }));
    // While it runs, the lists stay usable and the tracking dialog waits.
    f.content()->_select(4);
    kit::settle();
    EXPECT_TRUE(f.control("settings-crud-add")->isEnabled());
    f.content()->_select(1);
    kit::settle();
    EXPECT_FALSE(f.control("settings-tracking-edit")->isEnabled());
    f.content()->_select(2);
    kit::settle();
    // Coming back to the tab shows the value being saved, not the one last read from the server.
    EXPECT_FALSE(f.control<QAbstractButton>("settings-switch-deduct_lunch_break_enabled")->isChecked());
    auto* detect = f.control<QAbstractButton>("settings-switch-lunch_break_auto_detect");
    kit::click(detect);
    EXPECT_TRUE(detect->isChecked());
    kit::settle();
    // The second flip waits, as the first save is still unanswered.
    EXPECT_EQ(f.puts().size(), 1);
    f.hold = false;
    ASSERT_TRUE(kit::waitUntil([&f] { return f.puts().size() == 2 && !f.page->isSaving(); }));
    // The follow-up carries the whole group as it stands by then, so the first change is in it as
    // well as the second.
    EXPECT_EQ(f.puts()[1]["deduct_lunch_break_enabled"], false);
    EXPECT_EQ(f.puts()[1]["lunch_break_auto_detect"], true);
    // The answer to the first save still had lunch_break_auto_detect as false. The switch must not
    // fall back to that when the answer is taken over.
    EXPECT_TRUE(f.control<QAbstractButton>("settings-switch-lunch_break_auto_detect")->isChecked());
    EXPECT_FALSE(f.control<QAbstractButton>("settings-switch-deduct_lunch_break_enabled")->isChecked());
    EXPECT_EQ(f.page->data()->application["lunch_break_auto_detect"], true);
    kit::settle();
    // Counted again after settling, to show that the follow-up did not start a third save.
    EXPECT_EQ(f.puts().size(), 2);
}

// The switches write as the kit's press: nothing goes out outside the kit;
// the switch flipped stays busy and disabled while its write is held, a
// second flip of it sends nothing, and what the other switch changes
// meanwhile goes once, after it.
TEST(SettingsFieldService, ASwitchWritesAsAPressBusyWhileItsWriteIsHeld)
{
    FieldServicePage f;
    ASSERT_NE(f.openTab(0), nullptr);
    // Created before the first click, so that the check at the end covers both writes.
    const kit_writes::Watch watch;
    f.hold = true;
    // A QPointer turns null if the widget is deleted, where a plain pointer would dangle. The
    // switch is looked up again below in case the section was rebuilt during the save.
    QPointer<QAbstractButton> assistant = f.control<QAbstractButton>("settings-switch-assistant_enabled");
    kit::click(assistant);
    ASSERT_TRUE(kit::waitUntil([&f] { return f.puts().size() == 1; }));
    kit::settle();
    assistant = f.control<QAbstractButton>("settings-switch-assistant_enabled");
    ASSERT_NE(assistant, nullptr);
    EXPECT_FALSE(assistant->isEnabled());
    EXPECT_TRUE(assistant->property("tkBusy").toBool());
    EXPECT_TRUE(f.page->isSaving());
    // The switch is disabled now, so this click must change nothing. If it did, the second body
    // would have the assistant on again.
    kit::click(assistant);
    kit::click(f.control("settings-switch-new_intervention_notification_enabled"));
    kit::settle();
    EXPECT_EQ(f.puts().size(), 1);
    f.hold = false;
    ASSERT_TRUE(kit::waitUntil([&f] { return f.puts().size() == 2 && !f.page->isSaving(); }));
    // One body for what happened during the hold: the assistant stays off, as its second click did
    // not count, and the other switch has its new value.
    EXPECT_EQ(dumped(f.puts()[1]), R"({"assistant_enabled":false,"new_intervention_notification_enabled":true})");
    ASSERT_TRUE(kit::waitUntil([&f] { return f.control("settings-switch-assistant_enabled")->isEnabled(); }));
    kit::settle();
    EXPECT_EQ(f.puts().size(), 2);
    EXPECT_TRUE(watch.outside().isEmpty()) << watch.outside().join(QStringLiteral(" | ")).toStdString();
}

// A switch whose write got no answer reads the settings again, and only
// then is it offered again.
TEST(SettingsFieldService, ASwitchWhoseAnswerNeverCameReadsTheSettingsBeforeItIsLiveAgain)
{
    using namespace std::chrono_literals;
    // Shortened to one second so that the held PUT soon runs into it. Set before the page exists,
    // so the limit is in place for its requests.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    FieldServicePage f;
    ASSERT_NE(f.openTab(0), nullptr);
    // The baseline: the reads made by opening the page.
    const int readsBefore = f.backend.count("GET", "/int/settings/application");
    f.hold = true;
    kit::click(f.control("settings-switch-assistant_enabled"));
    ASSERT_TRUE(kit::waitUntil([&f] { return f.puts().size() == 1; }));
    // Live again only once the page was read after the time-out.
    int readsWhenLive = -1;
    // The reads are counted in the same round that first finds the switch enabled. If it were
    // offered before the new read, readsWhenLive would equal readsBefore and the check below would
    // fail. -1 means not live yet.
    ASSERT_TRUE(kit::waitUntil([&f, &readsWhenLive] {
        QWidget* control = f.control("settings-switch-assistant_enabled");
        // The null check covers a round in which the section has no such switch.
        if (control && control->isEnabled() && !f.page->isSaving())
            readsWhenLive = f.backend.count("GET", "/int/settings/application");
        return readsWhenLive >= 0;
    }));
    // Lets the handler, still waiting on hold, return before the page goes.
    f.hold = false;
    EXPECT_EQ(readsWhenLive, readsBefore + 1);
    // With the outcome unknown the write is not repeated by itself; the settings are just read
    // again.
    EXPECT_EQ(f.puts().size(), 1);
    EXPECT_EQ(f.snackBar(), outcomeUnknownMessage());
}

TEST(SettingsFieldService, ARefusedSaveShowsWhyAndKeepsTheChange)
{
    struct Case {
        int status;
        const char* body;
        QString shown;
    };
    // The server's message is shown when the answer has one. An empty body gives a general text
    // with the status instead.
    for (const Case& c : {Case{422, R"({"message":"Valeur refusée"})", "Valeur refusée"}, Case{500, "{}", "Erreur HTTP 500"}}) {
        FieldServicePage f;
        // Takes the place of the merging handler that the constructor registered.
        f.backend.on("PUT", "/int/settings/application", c.status, c.body);
        ASSERT_NE(f.openTab(2), nullptr);
        kit::click(f.control("settings-switch-deduct_lunch_break_enabled"));
        ASSERT_TRUE(f.waitSnack(c.shown));
        // The switch is on by default, so off is the user's change, and the refusal does not undo
        // it.
        EXPECT_FALSE(f.control<QAbstractButton>("settings-switch-deduct_lunch_break_enabled")->isChecked());
    }
}

TEST(SettingsFieldService, WithoutTheApplicationSettingsNothingCanChange)
{
    FieldServicePage f;
    // Registered before openTab(), so the page's first read already fails. The page must still
    // open, just without anything to edit.
    f.backend.on("GET", "/int/settings/application", 500, "{}");
    ASSERT_NE(f.openTab(2), nullptr);
    for (const char* key : {"settings-switch-deduct_lunch_break_enabled", "settings-slider-lunch_break_minutes",
                            "settings-time-lunch_break_time", "settings-slider-billing_km_rate"})
        EXPECT_FALSE(f.control(key)->isEnabled()) << key;
    f.content()->_select(4);
    kit::settle();
    EXPECT_FALSE(f.control("settings-crud-add")->isEnabled());
    f.content()->_select(1);
    kit::settle();
    EXPECT_FALSE(f.control("settings-tracking-edit")->isEnabled());
    // Calls the save directly, past the disabled controls. It must refuse by itself, as otherwise
    // default values could be written over settings that were not read.
    f.content()->fieldService()->_saveInterventionSettings();
    kit::settle();
    EXPECT_TRUE(f.puts().isEmpty());
}

TEST(SettingsFieldService, TheTrackingCardShowsTheStoredValues)
{
    FieldServicePage f(R"({"office_name":" Dépôt ","office_latitude":50.8503,"office_longitude":4.3517,
        "tracking_min_interval_seconds":120,"detection_radius_meters":"","routing_vehicle":"camionnette",
        "tracking_moving_speed_threshold_kmh":7.5,"gps_ignore_speed_above_kmh":1234.25,
        "intervention_pdf_email_enabled":true,"intervention_pdf_email_recipient":"a@b.be"})");
    SettingsFieldServiceSection* section = f.openTab(1);
    ASSERT_NE(section, nullptr);
    const QStringList texts = kit::visibleTexts(section);
    // Coordinates have five decimals and a comma, so 50.8503 becomes "50,85030". Thousands are set
    // apart by U+202F, the narrow no-break space, and the empty radius is shown as a dash.
    for (const char* text : {"Dépôt", "50,85030 ; 4,35170", "120 s", "7,5 km/h", "1\u202F234,25 km/h", "—", "Camionnette",
                             "Envoyée à a@b.be"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    // The shown coordinates read back, through the kit's reader, as the stored ones.
    FieldServicePage west(R"({"office_latitude":-33.868819,"office_longitude":-0.000005})");
    ASSERT_NE(west.openTab(1), nullptr);
    const QStringList westTexts = kit::visibleTexts(west.section());
    const auto shown = std::find_if(westTexts.begin(), westTexts.end(), [](const QString& t) { return t.contains(u" ; "); });
    // Checked before it is dereferenced below, as find_if returns end() when no text has the
    // separator.
    ASSERT_NE(shown, westTexts.end());
    // Rounded to five decimals: -33.868819 gives -33,86882. -0.000005 lies halfway and goes away
    // from zero to -0,00001, keeping its sign.
    EXPECT_EQ(*shown, QStringLiteral("-33,86882 ; -0,00001"));
    const QStringList figures = shown->split(QStringLiteral(" ; "));
    ASSERT_EQ(figures.size(), 2);
    // Decimal::of(-3386882, 5) is -33.86882. Exact decimals leave no binary rounding to allow for
    // in the comparison.
    EXPECT_EQ(typed::number(figures[0], {.negative = true}), exact::Decimal::of(-3386882, 5));
    EXPECT_EQ(typed::number(figures[1], {.negative = true}), exact::Decimal::of(-1, 5));

    // One coordinate without the other does not count as a position. The missing e-mail flag and
    // vehicle show their defaults.
    FieldServicePage g(R"({"office_latitude":50.8503})");
    ASSERT_NE(g.openTab(1), nullptr);
    EXPECT_TRUE(kit::visibleTexts(g.section()).contains("Non localisé — vérifie l’adresse du bureau"));
    EXPECT_TRUE(kit::visibleTexts(g.section()).contains("Désactivée"));
    EXPECT_TRUE(kit::visibleTexts(g.section()).contains("Voiture"));
}

// ------------------------------------------------------------ mobile configuration

TEST(SettingsConfigEditor, EachKindSendsItsBody)
{
    // The job with id "x" has no usable id, which the choice list at the end of the test relies
    // on.
    const Json config = Json::parse(R"({"jobs":[{"id":4,"label":"Four"},{"id":"x","label":"Sans id"}],
        "encoding_destinations":[{"id":9,"label":"Atelier"}],
        "job_roles":[{"code":"tech","label":"Technicien"},{"code":"admin","name":"Admin","description":"Tout"}]})");
    // An empty row stands for a new item, an empty parent for one added from the top of its list.
    // A case without input submits the form just as it opened.
    struct Case {
        const char* kind;
        const char* row;    // "" for none
        const char* parent; // "" for none
        std::function<void(SettingsConfigEditor&)> input;
        const char* body;
    };
    // The pointer is captured, not the text. That holds because the callers pass string literals,
    // which last as long as the program.
    auto named = [](const char* name) {
        return [name](SettingsConfigEditor& e) { e.editor("name")->setText(name); };
    };
    // Together the rows show how loose stored values are put in order: an unknown pricing_mode
    // becomes "normal", "oui", "1" and "inactif" are read as flags, a number in text such as "45"
    // or "4" is sent as a number, and a missing colour becomes #3157A4. A destination that was not
    // chosen is left out of the body, whereas the unused rates of a trade are sent as null.
    const QList<Case> cases{
        {"job", R"({"id":1,"label":"Four","hourly_rate":"45","authorized_roles":["tech"]})", "",
         [](SettingsConfigEditor& e) {
             // Box 1 is "admin", the second role of config, and "tech" is already ticked from the
             // row. The body lists "admin" before "tech", which follows neither the order of
             // config nor that of ticking.
             e.roleBoxes()[1]->setChecked(true);
         },
         R"({"label":"Four","hourly_rate":45.0,"conditional_hourly_rate":null,"material_sale_threshold":null,"authorized_roles":["admin","tech"],"active":true})"},
        {"job", "", "",
         [](SettingsConfigEditor& e) {
             e.editor("name")->setText(" Livraison ");
             e.editor("hourly_rate")->setText(" 52,50 ");
             // Ticked so that the next two fields count. In the case above it stays unticked and
             // both go out as null.
             e.conditional()->setChecked(true);
             e.editor("material_sale_threshold")->setText("500");
             e.editor("conditional_hourly_rate")->setText(" 12,5 ");
         },
         R"({"label":"Livraison","hourly_rate":52.5,"conditional_hourly_rate":12.5,"material_sale_threshold":500.0,"authorized_roles":[],"active":true})"},
        {"job-subtype", "", R"({"id":4})", named("Détartrage"), R"({"label":"Détartrage","job_id":4,"active":true})"},
        {"work-type", R"({"id":2,"label":"SAV","color":"blue","pricing_mode":"bizarre","is_after_sales":"oui"})", "", {},
         R"({"label":"SAV","color":"blue","is_after_sales":true,"pricing_mode":"normal","active":true})"},
        {"work-type", R"({"id":2,"label":"Pose","encoding_destination_id":9,"actif":"inactif"})", "", {},
         R"({"label":"Pose","color":"#3157A4","encoding_destination_id":9,"is_after_sales":false,"pricing_mode":"normal","active":false})"},
        {"encoding-destination", R"({"label":"Atelier","couleur":" #2E8B57 "})", "", {},
         R"({"label":"Atelier","color":"#2E8B57","active":true})"},
        {"job-sheet", R"({"id":5,"title":"x","label":"Contrôle","job_id":"4","description":" Avant "})", "", {},
         R"({"label":"Contrôle","job_id":4,"description":"Avant","active":true})"},
        {"job-sheet-question", "", R"({"id":5})",
         [](SettingsConfigEditor& e) {
             e.editor("name")->setText("Couleur ?");
             // One option per line. The lines are trimmed and the blank one is dropped, which
             // leaves ["A","B"].
             e.editor("options")->setText(" A \n\n  B  ");
             e.editor("help")->setText(" Choisir ");
             e.editor("required")->setOn(true);
         },
         R"({"label":"Couleur ?","sheet_id":5,"help":"Choisir","response_type":"texte","required":true,"options":["A","B"]})"},
        {"startup-question", R"({"question":"Véhicule ?","obligatoire":"1"})", "", {},
         R"({"label":"Véhicule ?","required":true,"active":true})"},
        {"lateness-reason", R"({"label":"Bouchons","active":false})", "", {}, R"({"label":"Bouchons","active":false})"},
    };
    for (const Case& c : cases) {
        // The empty text must not reach the parser, which would refuse it, so it is turned into
        // nullopt first.
        std::optional<Json> row = *c.row ? std::optional<Json>(Json::parse(c.row)) : std::nullopt;
        std::optional<Json> parent = *c.parent ? std::optional<Json>(Json::parse(c.parent)) : std::nullopt;
        SettingsConfigEditor editor(c.kind, row, parent, config);
        if (c.input)
            c.input(editor);
        // A body if the entries are accepted, nullopt if not.
        const std::optional<Json> body = editor._submit();
        ASSERT_TRUE(body.has_value()) << c.kind;
        EXPECT_EQ(dumped(*body), c.body) << c.kind;
    }

    // A sub-trade added from its trade has that trade chosen; only trades with an id are offered.
    SettingsConfigEditor sub("job-subtype", std::nullopt, Json::parse(R"({"id":4})"), config);
    EXPECT_EQ(sub.editor("job_id")->selection(), "4");
    // One choice out of the two trades in config, as "x" is not an id.
    EXPECT_EQ(sub.editor("job_id")->choices().size(), 1);
    EXPECT_EQ(sub.title(), "Ajouter");
    // An empty name keeps the dialog open without a word.
    EXPECT_FALSE(sub._submit().has_value());
}

TEST(SettingsConfigEditor, ATradeRateThatDoesNotReadIsRefusedNamingTheField)
{
    // It used to be sent as no rate ("abc") or as a negative rate ("-5").
    const struct {
        // A case has either a refusal or a sent value, and the loop reads c.sent only when there
        // is a body.
        const char* typed;
        const char* refusal; // null: sent
        const char* sent;
    } cases[] = {
        {"abc", "Tarif horaire : nombre attendu.", nullptr},
        {"1e3", "Tarif horaire : nombre attendu.", nullptr},
        {"-5", "Tarif horaire : nombre positif attendu.", nullptr},
        {"1.234,5", "Tarif horaire : nombre attendu.", nullptr},
        {"0,004", "Tarif horaire : au plus 2 décimales.", nullptr},
        {"12345678901234567890", "Tarif horaire : nombre attendu.", nullptr},
        {"52,5 €", "Tarif horaire : nombre attendu.", nullptr},
        {"1 234,50", nullptr, "1234.5"},
        {"", nullptr, "null"},
    };
    // A blank may group thousands and a comma marks the decimals, so "1 234,50" is sent as 1234.5.
    // "1.234,5" mixes two styles and is refused. "0,004" is refused rather than rounded to 0, and
    // an empty field is a valid "no rate", sent as null.
    for (const auto& c : cases) {
        SettingsConfigEditor editor("job", std::nullopt, std::nullopt, Json::object());
        editor.editor("name")->setText("Four");
        editor.editor("hourly_rate")->setText(QString::fromUtf8(c.typed));
        const std::optional<Json> body = editor._submit();
        EXPECT_EQ(body.has_value(), c.refusal == nullptr) << c.typed;
        EXPECT_EQ(editor.editor("hourly_rate")->errorText().value_or(""), QString::fromUtf8(c.refusal ? c.refusal : "")) << c.typed;
        // The text stays as typed after a refusal, so it can be corrected.
        EXPECT_EQ(editor.editor("hourly_rate")->text(), QString::fromUtf8(c.typed));
        if (body)
            EXPECT_EQ(json::at(*body, "hourly_rate").dump(), c.sent) << c.typed;
    }
}

TEST(SettingsConfigEditor, TheConditionalRateNeedsAThresholdAndARate)
{
    struct Case {
        const char* threshold;
        const char* rate;
        bool accepted;
    };
    // The threshold must be above zero, while the rate may be zero: 0 with 12 is refused, 100 with
    // 0 is accepted. Exponents and units are refused in either field, and grouped thousands are
    // fine.
    for (const Case& c : {Case{"0", "12", false}, Case{"100", "", false}, Case{"-5", "1", false}, Case{"abc", "1", false},
                          Case{"100", "0", true}, Case{"0,5", "12,5", true}, Case{"1e3", "12", false}, Case{"100", "1E1", false},
                          Case{"1 000", "12 €", false}, Case{"1 000", "12,5", true}}) {
        SettingsConfigEditor editor("job", std::nullopt, std::nullopt, Json::object());
        editor.editor("name")->setText("Four");
        editor.conditional()->setChecked(true);
        editor.editor("material_sale_threshold")->setText(c.threshold);
        editor.editor("conditional_hourly_rate")->setText(c.rate);
        EXPECT_EQ(editor._submit().has_value(), c.accepted) << c.threshold << " " << c.rate;
        // One message serves both fields and stands under the rate, even when the threshold is
        // what was wrong.
        EXPECT_EQ(editor.editor("conditional_hourly_rate")->errorText().value_or(""),
                  c.accepted ? "" : "Indiquez un seuil positif et un tarif valide.");
        // Unticking takes the two fields out of the form, so their error must go as well.
        editor.conditional()->setChecked(false);
        EXPECT_FALSE(editor.editor("conditional_hourly_rate")->errorText().has_value());
    }
    // A stored rate without a threshold opens unticked and sends both as null.
    SettingsConfigEditor stored("job", Json::parse(R"({"id":1,"label":"Four","conditional_hourly_rate":30,"material_sale_threshold":null})"),
                                std::nullopt, Json::object());
    EXPECT_FALSE(stored.conditional()->isChecked());
    EXPECT_EQ(stored._submit().value()["conditional_hourly_rate"], nullptr);
    SettingsConfigEditor both("job", Json::parse(R"({"id":1,"label":"Four","conditional_hourly_rate":30,"material_sale_threshold":200})"),
                              std::nullopt, Json::object());
    // With both values stored the box opens ticked and the fields are filled, 200 without
    // decimals.
    EXPECT_TRUE(both.conditional()->isChecked());
    EXPECT_EQ(both.editor("material_sale_threshold")->text(), "200");
}

TEST(SettingsFieldService, ListsShowTheirFirstSixtyItemsInTheirColours)
{
    Json types = Json::array();
    // 75 items, 15 more than the list shows. The first has a colour name instead of a hex value,
    // which must not keep it from being listed.
    for (int i = 1; i <= 75; ++i)
        types.push_back({{"id", i}, {"label", "Type " + std::to_string(i)}, {"color", i == 1 ? "blue" : "#00A0FF"}});
    const std::string config = Json{{"work_types", types}}.dump();
    // config is a named string, so c_str() stays valid during the constructor, which copies the
    // text into its answers.
    FieldServicePage f("{}", config.c_str());
    SettingsFieldServiceSection* section = f.openTab(5);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->findChildren<SettingsCrudRow*>().size(), 60);
    EXPECT_NE(kit::byText(section, "Type 60", false), nullptr);
    EXPECT_EQ(kit::byText(section, "Type 61", false), nullptr);
}

TEST(SettingsFieldService, TradesAndJobSheetsAreGroupedByTrade)
{
    FieldServicePage f("{}", R"({"jobs":[{"id":1,"label":"Four","sub_types":[{"id":11,"label":"Entretien"}]},{"id":2,"label":"Livraison"}],
        "job_sheets":[{"id":5,"label":"Contrôle four","job_id":1,"questions":[{"id":51,"label":"Propre ?"}]},
                      {"id":6,"label":"Sans métier","job_id":0},{"id":7,"label":"Métier disparu","job_id":99}]})");
    SettingsFieldServiceSection* jobs = f.openTab(4);
    ASSERT_NE(jobs, nullptr);
    ASSERT_EQ(jobs->findChildren<SettingsExpandableCrudRow*>().size(), 2);
    // The single child is "Entretien", as the second trade has no sub_types.
    EXPECT_EQ(jobs->findChildren<SettingsInlineCrudChild*>().size(), 1);
    EXPECT_NE(kit::byText(jobs, "+ sous-métier", false), nullptr);

    // "+ sous-métier" of a trade opens the editor with that trade chosen.
    SettingsExpandableCrudRow* second = jobs->findChildren<SettingsExpandableCrudRow*>()[1];
    // The row is opened first, so that its add button can be clicked.
    second->setExpanded(true);
    kit::settle();
    kit::click(kit::byText(second, "+ sous-métier"));
    ASSERT_TRUE(kit::waitUntil([&f] { return f.shown("config-editor") != nullptr; }));
    auto* editor = kit::byKey<SettingsConfigEditor>(&f.window, "config-editor");
    EXPECT_EQ(editor->kind(), "job-subtype");
    // The id of the trade whose button was pressed, as text. It would be "1" if the editor just
    // took the first trade.
    EXPECT_EQ(editor->editor("job_id")->selection(), "2");
    kit::click(f.shown("config-editor-cancel"));
    ASSERT_TRUE(kit::waitUntil([&f] { return f.shown("config-editor") == nullptr; }));

    f.content()->_select(7);
    kit::settle();
    SettingsFieldServiceSection* sheets = f.section();
    const QStringList texts = kit::visibleTexts(sheets);
    // "Four" has one sheet and "Livraison" has none, yet both trades get a heading.
    EXPECT_NE(kit::byText(sheets, "1 fiche(s)", false), nullptr);
    EXPECT_NE(kit::byText(sheets, "0 fiche(s)", false), nullptr);
    EXPECT_NE(kit::byText(sheets, "Sans métier", false), nullptr);
    EXPECT_EQ(kit::byText(sheets, "Métier disparu", false), nullptr);
    // Sheets 5 and 6. A job_id of 0 means no trade and the sheet is listed, while 99 matches no
    // trade in jobs, so sheet 7 is left out.
    EXPECT_EQ(sheets->findChildren<SettingsJobSheetCrudChild*>().size(), 2);
}

// A delete whose answer never came is told once and reads the settings
// again before another delete is offered (the page used to swallow it, and
// the list stayed as it was before the delete).
TEST(SettingsFieldService, ADeleteWhoseAnswerNeverCameReadsTheSettingsAgainBeforeItEnds)
{
    using namespace std::chrono_literals;
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    FieldServicePage f("{}", R"({"work_types":[{"id":3,"label":"Pose"}]})");
    HeldAnswers late;
    // Replaces the answer to this DELETE by one that is kept back until release(), long after the
    // shortened limit has passed.
    f.backend.on("DELETE", "/int/settings/mobile-config/work-type/3", late.hold(FakeResponse::json(200, "{}")));
    SettingsFieldServiceSection* types = f.openTab(5);
    ASSERT_NE(types, nullptr);
    const int reads = f.backend.count("GET", "/int/settings/mobile-config");
    // value(0) gives null for an empty list, where an index would be out of range.
    kit::click(types->findChildren<QWidget*>("settings-row-delete").value(0));
    ASSERT_TRUE(kit::waitUntil([&f] { return f.shown("config-delete-confirm") != nullptr; }));
    kit::click(f.shown("config-delete-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
    // Asserted before the wait below, which looks for the end of the press and would otherwise be
    // met at once by one that had not started.
    ASSERT_TRUE(isPressRunning(f.content(), kSettingsPageWrite));
    int readsWhenEnded = -1;
    // The reads are counted in the round that first sees the press ended, so a read that came only
    // afterwards would not be included.
    ASSERT_TRUE(kit::waitUntil([&] {
        if (!isPressRunning(f.content(), kSettingsPageWrite))
            readsWhenEnded = f.backend.count("GET", "/int/settings/mobile-config");
        return readsWhenEnded >= 0;
    }));
    EXPECT_EQ(readsWhenEnded, reads + 1);
    EXPECT_EQ(f.snackBar(), outcomeUnknownMessage());
    EXPECT_EQ(f.backend.count("DELETE", "/int/settings/mobile-config/work-type/3"), 1);
    // Lets the late answer go and waits for the requests to end, so that none is still running
    // when the page and the backend go.
    late.release();
    ASSERT_TRUE(kit::requestsEnded());
}

TEST(SettingsFieldService, ARefusedWriteKeepsTheEditorAndADeleteIsConfirmedFirst)
{
    FieldServicePage f("{}", R"({"jobs":[{"id":1,"label":"Four"}],"work_types":[{"id":3,"label":"Pose"},{"id":"abc","label":"Sans id"}]})");
    // The first POST is refused and the second accepted, so one dialog goes through both outcomes.
    f.backend.onSequence("POST", "/int/settings/mobile-config/job",
                         {FakeResponse::json(422, R"({"message":"Nom déjà pris"})"), FakeResponse::json(201, "{}")});
    SettingsFieldServiceSection* jobs = f.openTab(4);
    ASSERT_NE(jobs, nullptr);
    kit::click(kit::byKey(jobs, "settings-crud-add"));
    ASSERT_TRUE(kit::waitUntil([&f] { return f.shown("config-editor") != nullptr; }));
    kit::typeText(f.control<QLineEdit>("settings-field-config-name"), "Vitrine");
    kit::click(f.shown("config-editor-save"));
    ASSERT_TRUE(f.waitSnack("Nom déjà pris"));
    ASSERT_NE(f.shown("config-editor"), nullptr);
    EXPECT_EQ(f.control<QLineEdit>("settings-field-config-name")->text(), "Vitrine");
    // Still the single read from opening the page: a refused write changed nothing, so nothing is
    // read again.
    EXPECT_EQ(f.backend.count("GET", "/int/settings/mobile-config"), 1);

    kit::click(f.shown("config-editor-save"));
    ASSERT_TRUE(f.waitSnack("Modification enregistrée."));
    ASSERT_TRUE(kit::waitUntil([&f] { return f.shown("config-editor") == nullptr && !f.page->isSaving(); }));
    EXPECT_EQ(f.backend.count("POST", "/int/settings/mobile-config/job"), 2);
    // The accepted write causes one more read, and it runs without the page going back to its
    // loading state.
    EXPECT_EQ(f.backend.count("GET", "/int/settings/mobile-config"), 2);
    EXPECT_EQ(f.page->isLoading(), false);

    // A delete asks first; "Annuler" sends nothing.
    f.backend.on("DELETE", "/int/settings/mobile-config/work-type/3", 200, "{}");
    f.content()->_select(5);
    kit::settle();
    QList<QWidget*> deletes = f.section()->findChildren<QWidget*>("settings-row-delete");
    // Both rows have a delete button, including the one with id "abc", whose button is tried
    // further down.
    ASSERT_EQ(deletes.size(), 2);
    kit::click(deletes[0]);
    ASSERT_TRUE(kit::waitUntil([&f] { return f.shown("config-delete-text") != nullptr; }));
    // The question names the item about to be deleted.
    EXPECT_EQ(f.control<QLabel>("config-delete-text")->text(), "Pose");
    kit::click(f.shown("config-delete-cancel"));
    ASSERT_TRUE(kit::waitUntil([&f] { return f.shown("config-delete-text") == nullptr; }));
    // Found again instead of taken from deletes, whose pointers would dangle if the section had
    // been rebuilt.
    kit::click(f.section()->findChildren<QWidget*>("settings-row-delete")[0]);
    ASSERT_TRUE(kit::waitUntil([&f] { return f.shown("config-delete-confirm") != nullptr; }));
    kit::click(f.shown("config-delete-confirm"));
    ASSERT_TRUE(kit::waitUntil([&f] { return f.backend.count("DELETE", "/int/settings/mobile-config/work-type/3") == 1; }));
    ASSERT_TRUE(f.waitSnack("Modification enregistrée."));
    // An item without a usable id cannot be deleted.
    ASSERT_TRUE(kit::waitUntil([&f] { return !f.page->isSaving(); }));
    // Without the wait above, a click ignored because a save is running could pass for the refusal
    // that is tested here.
    kit::click(f.section()->findChildren<QWidget*>("settings-row-delete")[1]);
    kit::settle();
    EXPECT_EQ(f.shown("config-delete-text"), nullptr);
    // ... and is saved as a new one.
    f.backend.on("POST", "/int/settings/mobile-config/work-type", 201, "{}");
    kit::click(f.section()->findChildren<QWidget*>("settings-row-edit")[1]);
    ASSERT_TRUE(kit::waitUntil([&f] { return f.shown("config-editor-save") != nullptr; }));
    kit::click(f.shown("config-editor-save"));
    // A POST to the kind's path, with no id in it, is what creates an item.
    ASSERT_TRUE(kit::waitUntil([&f] { return f.backend.count("POST", "/int/settings/mobile-config/work-type") == 1; }));
}

// ------------------------------------------------------------ tracking and start of day

TEST(TrackingSettingsDialog, ChecksAndConvertsWhatWasTyped)
{
    // Picked to need converting: an unknown vehicle, flags stored as 1 and "true", and numbers for
    // just two of the fields.
    const Json settings = Json::parse(R"({"office_name":"Dépôt","office_address":"Rue Haute 1","routing_vehicle":"bus",
        "detection_stationary_fallback_enabled":1,"intervention_pdf_email_enabled":"true",
        "detection_min_duration_minutes":5,"detection_radius_meters":120.5})");
    TrackingSettingsDialog dialog(settings);
    EXPECT_EQ(dialog.field("detection_min_duration_minutes")->text(), "5");
    EXPECT_EQ(dialog.field("detection_radius_meters")->text(), "120,5");
    EXPECT_EQ(dialog.field("gps_ignore_speed_above_kmh")->text(), "");
    // The text "true" does not tick the box, and the number 1 of the fallback flag is read as off
    // in the body below.
    EXPECT_FALSE(dialog.findChild<QAbstractButton*>("tracking-intervention_pdf_email_enabled")->isChecked());

    // The first field that is not a number is named, in the table's order.
    EXPECT_FALSE(dialog._submit().has_value());
    // The other number fields are still empty, and an empty one is refused too. The two that were
    // filled from the settings are passed over, and the first empty one is named.
    EXPECT_EQ(dialog.error(), "« Tolérance de sortie » doit être un nombre.");
    int n = 0;
    // Fills the empty fields with 10, 20, 30 and so on, and leaves the stored 5 and 120,5 as they
    // are.
    for (const TrackingSettingsGroup& group : trackingSettingsGroups())
        for (const TrackingSettingsNumber& number : group.numbers)
            if (dialog.field(number.key)->text().isEmpty())
                dialog.field(number.key)->setText(QString::number(++n * 10));
    // Words, exponents and units are no number for the kit's reader.
    for (const char* typo : {"douze", "1e3", "2E1", "12 km/h"}) {
        dialog.field("tracking_moving_speed_threshold_kmh")->setText(QString::fromUtf8(typo));
        EXPECT_FALSE(dialog._submit().has_value()) << typo;
        EXPECT_EQ(dialog.error(), "« Seuil de déplacement » doit être un nombre.") << typo;
    }
    dialog.field("tracking_moving_speed_threshold_kmh")->setText(" 7,5 ");
    // The same address once trimmed, so it does not count as a change. The coordinates are then
    // absent from the body, as the list of keys below shows.
    dialog.field("office_address")->setText("  Rue Haute 1 ");

    std::optional<Json> result = dialog._submit();
    ASSERT_TRUE(result.has_value());
    QStringList keys;
    for (auto& [key, value] : result->items())
        keys << QString::fromStdString(key);
    QStringList expected{"office_name", "office_address", "routing_vehicle", "detection_stationary_fallback_enabled",
                         "intervention_pdf_email_enabled", "intervention_pdf_email_recipient", "intervention_pdf_email_subject"};
    // Built from the same table as the dialog, so a number added there needs no change here. The
    // order counts: the seven fixed keys come first.
    for (const TrackingSettingsGroup& group : trackingSettingsGroups())
        for (const TrackingSettingsNumber& number : group.numbers)
            expected << number.key;
    EXPECT_EQ(keys, expected);
    // "bus" is not a known vehicle and becomes the default.
    EXPECT_EQ((*result)["routing_vehicle"], "voiture");
    EXPECT_EQ((*result)["detection_stationary_fallback_enabled"], false);
    // Whole numbers stay whole: "5", not "5.0".
    EXPECT_EQ(dumped((*result)["detection_min_duration_minutes"]), "5");
    EXPECT_EQ(dumped((*result)["detection_radius_meters"]), "120.5");
    EXPECT_EQ(dumped((*result)["tracking_moving_speed_threshold_kmh"]), "7.5");
    EXPECT_EQ((*result)["office_address"], "Rue Haute 1");

    // The recipient is checked only while the PDF goes out.
    dialog.field("intervention_pdf_email_recipient")->setText("bureau.example");
    // Accepted although "bureau.example" is no e-mail address, because the PDF is switched off.
    // The click that follows switches it on, and the same text is refused.
    EXPECT_TRUE(dialog._submit().has_value());
    dialog.findChild<QAbstractButton*>("tracking-intervention_pdf_email_enabled")->click();
    EXPECT_FALSE(dialog._submit().has_value());
    EXPECT_EQ(dialog.error(), "Indique l’adresse destinataire de la fiche PDF.");
    dialog.field("intervention_pdf_email_recipient")->setText("bureau@example.be");
    dialog.field("office_address")->setText("Rue Basse 2");
    result = dialog._submit();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ((*result)["intervention_pdf_email_enabled"], true);
    // A new address makes the stored position out of date, so both coordinates are sent as null.
    // contains() has to be asked first: operator[] on a non-const Json adds a missing key as null,
    // so is_null() alone would hold even if the key had not been sent.
    EXPECT_TRUE(result->contains("office_latitude") && (*result)["office_latitude"].is_null());
    EXPECT_TRUE(result->contains("office_longitude") && (*result)["office_longitude"].is_null());
}

TEST(TrackingSettingsDialog, ARefusedSaveKeepsItOpenWithWhatWasTyped)
{
    FieldServicePage f(R"({"office_name":"Dépôt","detection_min_duration_minutes":5})");
    ASSERT_NE(f.openTab(1), nullptr);
    kit::click(f.control("settings-tracking-edit"));
    ASSERT_TRUE(kit::waitUntil([&f] { return f.shown("tracking-settings-dialog") != nullptr; }));
    auto* dialog = kit::byKey<TrackingSettingsDialog>(&f.window, "tracking-settings-dialog");
    // The number fields must be filled, or the dialog would refuse by itself and the PUT would not
    // go out.
    for (const TrackingSettingsGroup& group : trackingSettingsGroups())
        for (const TrackingSettingsNumber& number : group.numbers)
            dialog->field(number.key)->setText("12");
    dialog->field("office_name")->setText("Atelier");
    // Takes the place of the merging handler. The second answer holds just office_name, and that
    // is the value the card must show at the end.
    f.backend.onSequence("PUT", "/int/settings/application",
                         {FakeResponse::json(422, R"({"message":"Adresse inconnue"})"),
                          FakeResponse::json(200, R"({"data":{"office_name":"Atelier"}})")});
    kit::click(f.shown("tracking-save"));
    ASSERT_TRUE(f.waitSnack("Adresse inconnue"));
    ASSERT_NE(f.shown("tracking-settings-dialog"), nullptr);
    EXPECT_EQ(dialog->field("office_name")->text(), "Atelier");
    kit::click(f.shown("tracking-save"));
    ASSERT_TRUE(f.waitSnack("Réglages enregistrés."));
    ASSERT_TRUE(kit::waitUntil([&f] { return f.shown("tracking-settings-dialog") == nullptr; }));
    EXPECT_TRUE(kit::waitUntil([&f] { return kit::visibleTexts(f.section()).contains("Atelier"); }));
}

TEST(SettingsStartupTexts, TitleWarningAndRemarkAreRequired)
{
    // The remark is missing, so the first submit fails, and blanks alone do not count as one
    // either. The contact's label is optional: left out here, it is sent as "".
    SettingsStartupTextsDialog dialog(Json::parse(R"({"day_start_title":" Bonjour ","day_start_incomplete_alert":"Complète",
        "day_start_contact_phone":"+32 2"})"));
    EXPECT_FALSE(dialog._submit().has_value());
    dialog.editor("day_start_incomplete_remark")->setText("   ");
    EXPECT_FALSE(dialog._submit().has_value());
    dialog.editor("day_start_incomplete_remark")->setText(" Pourquoi ? ");
    const std::optional<Json> texts = dialog._submit();
    ASSERT_TRUE(texts.has_value());
    EXPECT_EQ(dumped(*texts), R"({"day_start_title":"Bonjour","day_start_incomplete_alert":"Complète","day_start_incomplete_remark":"Pourquoi ?","day_start_contact_label":"","day_start_contact_phone":"+32 2"})");
}

// "Enregistrer" with a required text blank says which, under each such field,
// and sends nothing.
namespace {

// A free function taking saves by value, so the coroutine's frame owns its share of the counter. A
// coroutine lambda would read its captures from the lambda object, which may be gone before the
// task ends.
QCoro::Task<bool> countedStartupSave(std::shared_ptr<int> saves, Json)
{
    ++*saves;
    co_return true;
}

} // namespace

TEST(SettingsStartupTexts, ASaveWithABlankRequiredTextSaysWhich)
{
    auto count = std::make_shared<int>(0);
    // A reference, so that each check reads the present count and not a copy taken at the start.
    const int& saves = *count;
    SettingsWriteStep save = [count](Json body) { return countedStartupSave(count, std::move(body)); };
    SettingsStartupTextsDialog dialog(Json::parse(R"({"day_start_title":" ","day_start_incomplete_alert":"Complète"})"), save,
                                      AfterUnknown::nothingToRead("counted here: nothing goes out"));
    dialog.show();
    const auto error = [&](const char* key) { return dialog.editor(QString::fromLatin1(key))->errorText(); };
    // Goes through the real button, so the check covers the click's path and not just _submit().
    kit::click(kit::byKey<QPushButton>(&dialog, "startup-texts-save"));
    EXPECT_EQ(error("day_start_title"), std::optional<QString>(QStringLiteral("Renseignez le titre.")));
    EXPECT_EQ(error("day_start_incomplete_alert"), std::nullopt);
    // Both blank fields are marked in one go, not just the first, and the one that was filled
    // stays unmarked.
    EXPECT_EQ(error("day_start_incomplete_remark"), std::optional<QString>(QStringLiteral("Renseignez la demande de remarque.")));
    EXPECT_TRUE(kit::byText(&dialog, QStringLiteral("Renseignez le titre."), false));
    EXPECT_EQ(saves, 0);

    dialog.editor("day_start_title")->setText(QStringLiteral("Bonjour"));
    dialog.editor("day_start_incomplete_alert")->setText(QStringLiteral(" "));
    kit::click(kit::byKey<QPushButton>(&dialog, "startup-texts-save"));
    // A field that has been filled loses its error, while the one blanked since then gains its
    // own.
    EXPECT_EQ(error("day_start_title"), std::nullopt);
    EXPECT_EQ(error("day_start_incomplete_alert"),
              std::optional<QString>(QStringLiteral("Renseignez l’avertissement si un point manque.")));
    // The remark is still blank as well. The save step is not called while a required text is
    // missing.
    EXPECT_EQ(saves, 0);
}

TEST(SettingsFieldService, ASectionShownAloneSavesLikeItsTab)
{
    // The agenda hub shows one field-service section by its index.
    FieldServicePage f;
    // The index is the one openTab() uses for lateness, but given to open() it shows that section
    // by itself, without the sidebar.
    f.open(SettingsArea::chantiers, 3);
    ASSERT_TRUE(f.loaded());
    ASSERT_NE(f.section(), nullptr);
    EXPECT_EQ(f.section()->id(), SettingsSectionId::lateness);
    EXPECT_EQ(kit::byKey(&f.window, "settings-sidebar"), nullptr);
    kit::click(f.control("settings-switch-assistant_late_question_enabled"));
    ASSERT_TRUE(f.waitSnack("Réglages enregistrés."));
    ASSERT_EQ(f.puts().size(), 1);
    // The question is on by default, so one click sends false, just as from the tab.
    EXPECT_EQ(f.puts()[0]["assistant_late_question_enabled"], false);
}
