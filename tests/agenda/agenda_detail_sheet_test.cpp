/*
 * Drives the agenda detail sheet inside a host widget while a fake backend answers its requests
 * and records them. The fixture's open() launches a coroutine that awaits the sheet and raises a
 * shared flag once it has closed; the tests then press controls by key and wait for that flag, a
 * dialog or a snack bar. The recorded requests show what was sent, which makes "nothing was sent"
 * checkable too. The last test needs no fixture: it checks the date text straight from parsed
 * JSON.
 */
#include "agenda/agenda_detail_sheet.h"
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

// Parameters are taken by value because a coroutine copies them into its frame, so the flag and
// the counter stay alive however long the sheet remains open. The flag is set only after open()
// has finished, so a test that sees it true knows the sheet's work is done.
QCoro::Task<void> sheetDriver(QWidget* host, AgendaEventDetail appointment, bool canManage, std::shared_ptr<bool> closed,
                              std::shared_ptr<int> edits)
{
    std::function<void()> onEdit = [edits] { ++*edits; };
    co_await AgendaDetailSheet::open(host, std::move(appointment), canManage, AgendaService(), std::move(onEdit));
    *closed = true;
}

class AgendaDetailSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The base URL ends in /g/, which is why the targets checked below start with /g/agenda.
        // It must be loaded before a sheet sends anything.
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
        host.resize(700, 800);
        host.show();
    }
    void TearDown() override { AppConfig::unload(); }

    // Resets the flag first, so one test can open several sheets in turn. A failed ASSERT here
    // leaves only this helper; the calling test carries on.
    void open(const char* detail, bool canManage = true)
    {
        *closed = false;
        launch(&host, sheetDriver(&host, AgendaEventDetail::fromJson(Json::parse(detail)), canManage, closed, edits));
        ASSERT_TRUE(kit::waitUntil([&] { return shows(QStringLiteral("agenda-detail-sheet")); }));
    }
    bool shows(const QString& key) { return kit::byKey(&host, key, true) != nullptr; }
    void press(const QString& key)
    {
        // Waits for the control rather than looking once, so a press can directly follow the one
        // that brings up its dialog. On failure the message lists the texts on screen.
        QWidget* target = kit::waitForControl(&host, key);
        ASSERT_TRUE(target) << key.toStdString() << " in " << kit::visibleTexts(&host).join(QStringLiteral(" | ")).toStdString();
        kit::click(target);
    }
    QString snack()
    {
        auto* bar = kit::byKey<TiskrelSnackBar>(&host, QStringLiteral("tiskrel-snack-bar"), true);
        return bar ? bar->text() : QString();
    }

    // Members are destroyed in reverse order, so the host and its child widgets go before the
    // session and the backend.
    FakeBackend backend;
    TestSession session;
    QWidget host;
    std::shared_ptr<bool> closed = std::make_shared<bool>(false);
    std::shared_ptr<int> edits = std::make_shared<int>(0);
    // Keeps a snack bar up for 20 seconds, so its text can still be read when a test polls for it.
    ScopedTunable snackStays{kSnackBarDuration, 20s};
};

// Event 7 is flagged as a series, which makes cancelling ask for a scope. Its phone and
// description are present but empty, to tell the two apart in the line count.
const char* kSeries = R"({"id":"7","title":"Entretien chaudière","series":true,"status":"planned","status_label":"Planifié",
    "starts_at":"2025-03-05T08:00:00","ends_at":"2025-03-05T09:30:00","type":{"name":"Entretien"},
    "client":{"name":"Dupont","phone":""},"description":"","internal_note":"Code porte 1234",
    "workers":[{"keycloak_id":"w1","name":"Marie"},{"keycloak_id":"w2","name":"Jean"}],"resources":[{"id":4,"name":"Camion"}]})";

} // namespace

TEST_F(AgendaDetailSheetTest, ShowsTheAppointmentAndItsActions)
{
    open(kSeries);
    // The type name is appended to the date text after a middle dot, while the badge holds the
    // start time alone.
    EXPECT_EQ(kit::byKey<QLabel>(&host, QStringLiteral("agenda-detail-when"))->text(), QStringLiteral("05/03 08:00 – 09:30 · Entretien"));
    EXPECT_EQ(kit::byKey<QLabel>(&host, QStringLiteral("agenda-detail-badge"))->text(), QStringLiteral("08:00"));
    for (const char* text : {"Dupont", "Code porte 1234", "Marie, Jean", "Camion", "Planifié"})
        EXPECT_TRUE(kit::byText(&host, QString::fromUtf8(text))) << text;
    // A present but empty phone still gives its line; an empty description none.
    EXPECT_EQ(kit::byKey(&host, QStringLiteral("agenda-detail-sheet"))->findChildren<QLabel*>(QStringLiteral("agenda-detail-icon")).size(), 5);
    EXPECT_TRUE(shows(QStringLiteral("agenda-cancel-event")));
    // Edit closes the sheet and runs the callback exactly once; the counter is read after the
    // flag, when open() has returned.
    press(QStringLiteral("agenda-edit-event"));
    ASSERT_TRUE(kit::waitUntil([&] { return *closed; }));
    EXPECT_EQ(*edits, 1);
}

TEST_F(AgendaDetailSheetTest, ItsCloseControlShowsAndClosesItWithNoGrabHandle)
{
    // Opened without the right to manage, since closing must not depend on it.
    open(kSeries, false);
    QWidget* sheet = kit::byKey(&host, QStringLiteral("agenda-detail-sheet"), true);
    EXPECT_FALSE(kit::byKey(sheet, QStringLiteral("agenda-detail-grab"), true));
    QWidget* close = kit::byKey(sheet, QStringLiteral("focus-close"), true);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->toolTip(), QStringLiteral("Fermer"));
    // Maps the button into the sheet's coordinates to check that its whole rectangle lies inside,
    // not just its corner.
    EXPECT_TRUE(sheet->rect().contains(QRect(close->mapTo(sheet, QPoint(0, 0)), close->size())));
    kit::click(close);
    ASSERT_TRUE(kit::waitUntil([&] { return *closed; }));
    EXPECT_EQ(*edits, 0);
}

TEST_F(AgendaDetailSheetTest, WhatAPlannerMaySeeAndDo)
{
    // When details is false, the masked notice must show and the client's name must not. The
    // actions are compared as an ordered list, so they follow the key order of the loop below.
    struct Case {
        const char* name;
        const char* detail;
        bool canManage;
        bool details;
        QStringList actions;
    };
    // Masking wins over canManage: the first case may manage, and its JSON even carries the
    // client's name, yet neither name nor action appears. A cancelled event loses only the cancel
    // action.
    const Case cases[] = {
        {"masked", R"({"id":"1","masked":true,"is_private":true,"client":{"name":"Dupont"},"status_label":"Planifié"})", true, false, {}},
        {"no right", R"({"id":"1","client":{"name":"Dupont"}})", false, true, {}},
        {"cancelled", R"({"id":"1","client":{"name":"Dupont"},"status":"cancelled"})", true, true,
         {"agenda-edit-event", "agenda-delete-event"}},
        {"planned", R"({"id":"1","client":{"name":"Dupont"}})", true, true, {"agenda-edit-event", "agenda-cancel-event", "agenda-delete-event"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.detail, c.canManage);
        EXPECT_EQ(shows(QStringLiteral("agenda-detail-masked")), !c.details);
        EXPECT_EQ(kit::byText(&host, QStringLiteral("Dupont")) != nullptr, c.details);
        QStringList shown;
        for (const char* key : {"agenda-edit-event", "agenda-cancel-event", "agenda-delete-event"})
            if (shows(QString::fromLatin1(key)))
                shown << QString::fromLatin1(key);
        EXPECT_EQ(shown, c.actions);
        // Each sheet is closed before the next opens; otherwise the wait in open() could be
        // satisfied by the previous one.
        FocusRoute::of(kit::byKey(&host, QStringLiteral("agenda-detail-sheet")))->close();
        ASSERT_TRUE(kit::waitUntil([&] { return *closed; }));
    }
    // With no start time the badge falls back to a dash and the date line stays empty.
    open(R"({"id":"1","masked":true,"is_private":true})");
    EXPECT_TRUE(kit::byText(&host, QStringLiteral("Privé")));
    EXPECT_EQ(kit::byKey<QLabel>(&host, QStringLiteral("agenda-detail-badge"))->text(), QStringLiteral("—"));
    EXPECT_EQ(kit::byKey<QLabel>(&host, QStringLiteral("agenda-detail-when"))->text(), QString());
}

TEST_F(AgendaDetailSheetTest, ASeriesAsksHowFarTheCancelReaches)
{
    backend.on("POST", "/g/agenda/7/annulation", 200, "{}");
    open(kSeries);
    press(QStringLiteral("agenda-cancel-event"));
    ASSERT_TRUE(kit::waitUntil([&] { return shows(QStringLiteral("agenda-scope-following")); }));
    EXPECT_TRUE(kit::byText(&host, QStringLiteral("Annuler : rendez-vous récurrent")));
    // Dismissed: nothing is sent.
    FocusRoute::of(kit::byKey(&host, QStringLiteral("agenda-scope-this")))->close();
    // The scope dialog must be gone before the second press, or its old buttons could be taken for
    // the new dialog's.
    ASSERT_TRUE(kit::waitUntil([&] { return !shows(QStringLiteral("agenda-scope-this")); }));
    press(QStringLiteral("agenda-cancel-event"));
    press(QStringLiteral("agenda-scope-all"));
    ASSERT_TRUE(kit::waitUntil([&] { return *closed; }));
    // Counts every request the backend received, so the dismissed attempt and the opening of the
    // sheet sent none. The chosen scope travels in the portee query value.
    ASSERT_EQ(backend.requests().size(), 1);
    EXPECT_EQ(backend.requests()[0].target, QStringLiteral("/g/agenda/7/annulation?portee=all"));
}

TEST_F(AgendaDetailSheetTest, DeletingConfirmsFirstAndARefusalKeepsTheSheet)
{
    // The first DELETE is refused with a message, the second accepted, so one sheet goes through
    // both outcomes.
    backend.onSequence("DELETE", "/g/agenda/9", {FakeResponse::json(422, R"({"message":"Rendez-vous facturé"})"), FakeResponse::json(200, "")});
    open(R"({"id":"9","title":"Visite","client":{"name":"Dupont"}})");
    press(QStringLiteral("agenda-delete-event"));
    ASSERT_TRUE(kit::waitUntil([&] { return shows(QStringLiteral("confirm-cancel")); }));
    EXPECT_TRUE(kit::byText(&host, QStringLiteral("Supprimer ce rendez-vous ?")));
    EXPECT_TRUE(kit::byText(&host, QStringLiteral("Garder")));
    press(QStringLiteral("confirm-cancel"));
    ASSERT_TRUE(kit::waitUntil([&] { return !shows(QStringLiteral("confirm-cancel")); }));
    // Lets pending work run first, so a request sent by mistake would be counted.
    kit::settle();
    EXPECT_EQ(backend.requests().size(), 0);

    press(QStringLiteral("agenda-delete-event"));
    press(QStringLiteral("confirm-accept"));
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Rendez-vous facturé"); }));
    EXPECT_FALSE(*closed);
    EXPECT_TRUE(shows(QStringLiteral("agenda-detail-sheet")));
    // Event 9 is not a series, so no scope is asked, yet its requests still carry portee=this.
    EXPECT_FALSE(shows(QStringLiteral("agenda-scope-this")));

    press(QStringLiteral("agenda-delete-event"));
    press(QStringLiteral("confirm-accept"));
    ASSERT_TRUE(kit::waitUntil([&] { return *closed; }));
    const QList<RecordedRequest> sent = backend.requests();
    ASSERT_EQ(sent.size(), 2);
    for (const RecordedRequest& request : sent)
        EXPECT_EQ(request.target, QStringLiteral("/g/agenda/9?portee=this"));
}

TEST(AgendaWhen, DayMonthAndTimes)
{
    // Only the start gives the date: an event ending on 6 March at 09:30 still reads "05/03 08:00
    // – 09:30". Without an end the start stands alone, and without a start the text is empty.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"starts_at":"2025-03-05T08:00:00","ends_at":"2025-03-06T09:30:00"})", "05/03 08:00 – 09:30"},
        {R"({"starts_at":"2025-12-31T23:05:00"})", "31/12 23:05"},
        {R"({"ends_at":"2025-12-31T23:05:00"})", ""},
    };
    for (const auto& [detail, text] : cases)
        EXPECT_EQ(AgendaDetailSheet::_when(AgendaEventDetail::fromJson(Json::parse(detail))), QString::fromUtf8(text)) << detail;
}
