/*
 * Opens the appointment editor inside a plain host widget, works it by clicks and typed text, and
 * checks both what it shows and what reaches a fake backend. Before each test the fixture points
 * the configured base URL at that backend and pins the clock. open() starts the editor as a
 * coroutine that writes its outcome into a shared result, and the tests then wait for that result,
 * for a widget or for a request to arrive. An empty result means either still open or closed
 * without saving, so closed() and result are read separately. Two tests pass the sent body through
 * Python to see its key order and types.
 */
#include "agenda/agenda_editor_page.h"
#include "agenda/agenda_editor_pickers.h"
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/focus_dialog.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace std::chrono_literals;

// What Python's own json reader makes of a body, keys in the order it read them.
QString editorPythonReads(const QByteArray& body)
{
    QProcess python;
    // The system interpreter is preferred when it exists; otherwise the one on the PATH is used.
    const QString interpreter = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    // object_pairs_hook turns an object into its list of pairs, so the order the keys were sent in
    // survives up to the print. A list is spelt out by its elements: {"a":null,"b":[1,"x"]} prints
    // "a:NoneType b:[int,str]".
    python.start(interpreter, {QStringLiteral("-c"),
                               QStringLiteral("import json, sys\n"
                                              "pairs = json.loads(sys.stdin.read(), object_pairs_hook=lambda p: p)\n"
                                              "def kind(v):\n"
                                              "    if isinstance(v, list): return '[' + ','.join(kind(x) for x in v) + ']'\n"
                                              "    return type(v).__name__\n"
                                              "print(' '.join(k + ':' + kind(v) for k, v in pairs))\n")});
    python.write(body);
    // sys.stdin.read() returns only at end of input, so without this the script would hang until
    // the wait below runs out.
    python.closeWriteChannel();
    // A failure comes back as text, so the caller's comparison fails with Python's own error in
    // its message.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return QStringLiteral("python failed: ") + QString::fromUtf8(python.readAllStandardError());
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

// The inputs and the result pointer are taken by value because a coroutine can outlive the call
// that started it. Its frame then holds its own copies while the editor is open.
QCoro::Task<void> editorOpen(QWidget* host, AgendaEditorPage::Inputs inputs, std::shared_ptr<std::optional<bool>> result)
{
    *result = co_await AgendaEditorPage::open(host, std::move(inputs));
}

class AgendaEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The backend's address is known only at run time, so the configuration is built from it.
        // The base ends in /g/, which is why the tests register and count paths such as /g/agenda.
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
        Clock::setForTesting(QDateTime(QDate(2025, 3, 5), QTime(10, 0)));
        host.resize(1100, 900);
        host.show();
    }
    void TearDown() override
    {
        // Both settings are made through static calls and would outlast the fixture, so they are
        // undone here for the tests that follow.
        Clock::setForTesting(std::nullopt);
        AppConfig::unload();
    }

    // One small board: two types, two workers and one resource. Without arguments it describes a
    // new appointment on 5 March 2025 with w1 as the planner; a test passes nullopt as the worker
    // to start with nobody ticked.
    static AgendaEditorPage::Inputs inputs(std::optional<AgendaEventDetail> appointment = std::nullopt,
                                           std::optional<QString> defaultWorker = QStringLiteral("w1"))
    {
        return {.service = AgendaService(),
                .types = {{3, QStringLiteral("Visite technique de la chaudière au gaz à condensation"), 90, false}, {4, QStringLiteral("Appel"), 60, true}},
                .workers = {{QStringLiteral("w1"), QStringLiteral("Marie")}, {QStringLiteral("w2"), QStringLiteral("Jean")}},
                .resources = {{4, QStringLiteral("Camion"), QStringLiteral("#F57C00")}},
                .appointment = std::move(appointment),
                .day = QDate(2025, 3, 5),
                .defaultWorker = std::move(defaultWorker)};
    }
    // Looks for the editor at once and waits only if it is not there yet. The answer is null when
    // it never appears, so callers assert on it before use. Each call hands the same result to its
    // editor.
    AgendaEditorPage* open(AgendaEditorPage::Inputs given)
    {
        launch(&host, editorOpen(&host, std::move(given), result));
        auto* editor = kit::byKey<AgendaEditorPage>(&host, QStringLiteral("agenda-editor-dialog"), true);
        if (!editor && kit::waitUntil([&] { return kit::byKey<AgendaEditorPage>(&host, QStringLiteral("agenda-editor-dialog"), true); }))
            editor = kit::byKey<AgendaEditorPage>(&host, QStringLiteral("agenda-editor-dialog"), true);
        return editor;
    }
    // Searches inside the editor only. The time and client pickers are looked up from host
    // instead.
    template <typename T = QWidget>
    T* in(AgendaEditorPage* editor, const char* key)
    {
        return kit::byKey<T>(editor, QString::fromLatin1(key));
    }
    // Goes through the real picker: tile, time field, OK. An ASSERT in a helper leaves the helper
    // but not the test, so a failure here is recorded and the calling test runs on.
    void pickTime(AgendaEditorPage* editor, const char* tile, QTime time)
    {
        kit::click(in(editor, tile));
        auto* edit = qobject_cast<QTimeEdit*>(kit::waitForControl(&host, QStringLiteral("time-pick-edit")));
        ASSERT_TRUE(edit);
        edit->setTime(time);
        kit::click(kit::byKey(&host, QStringLiteral("time-pick-ok"), true));
        // The chosen time may reach the tile after the click has returned, so the tile's text is
        // waited for before the test goes on.
        ASSERT_TRUE(kit::waitUntil([&] { return in<QPushButton>(editor, tile)->text() == time.toString(QStringLiteral("HH:mm")); }));
    }
    // Index 0 is "Sans type", so the types of inputs() start at 1: index 1 is type 3 with 90
    // minutes and no notice, index 2 is type 4 with 60 minutes and a notice.
    static void chooseType(AgendaEditorPage* editor, int index)
    {
        auto* type = kit::byKey<QComboBox>(editor, QStringLiteral("agenda-type"));
        type->setCurrentIndex(index);
        // Qt sends activated for a user's choice and not for setCurrentIndex, so the signal is
        // emitted by hand to stand for the click.
        emit type->activated(index);
    }
    // A missing label and a label without text both give an empty string, so isEmpty() on it means
    // that no message is shown.
    static QString banner(AgendaEditorPage* editor)
    {
        auto* label = kit::byKey<QLabel>(editor, QStringLiteral("agenda-editor-error"), true);
        return label ? label->text() : QString();
    }
    // True as well before open() has been called, so it says something only once an editor has
    // been seen.
    bool closed() const { return !kit::byKey(const_cast<QWidget*>(&host), QStringLiteral("agenda-editor-dialog"), true); }

    // Members are destroyed in reverse order: host goes first of the widgets and fakes, while the
    // backend, session and plugins it may still use are alive.
    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    QWidget host;
    // Shared with the coroutine, so a late write still lands in live storage. It stays empty until
    // an editor ends with an answer.
    std::shared_ptr<std::optional<bool>> result = std::make_shared<std::optional<bool>>();
};

// An appointment that does not fit the board of inputs(): type 9, worker w9 and resource 7 are
// unknown there, and the resource "x" has no numeric id. The title carries spaces and the client's
// id is a text, so trimming and conversion show in the sent body.
AgendaEventDetail editorSeries()
{
    return AgendaEventDetail::fromJson(json::parse(R"({"id":"77","title":"  Entretien  ","series":true,"is_private":true,"notify_client":true,
      "starts_at":"2025-03-07T14:00:00","ends_at":"2025-03-07T15:30:00","type":{"id":9,"name":"Ancien type"},
      "client":{"name":"Dupont","phone":"081 22 33 44","email":"info@dupont.be","id":"17"},"client_uuid":"c-17",
      "address":"Rue des Lilas 4, 5000 Namur","description":"Brûleur","internal_note":"Code 1234",
      "workers":[{"keycloak_id":"w2","name":"Jean"},{"keycloak_id":"w9","name":"Paul"}],
      "resources":[{"id":4,"name":"Camion"},{"id":7,"name":"Nacelle"},{"id":"x","name":"Remorque"}]})"));
}

} // namespace

TEST_F(AgendaEditorTest, ANewAppointmentStartsWithTheDefaults)
{
    AgendaEditorPage* editor = open(inputs());
    ASSERT_TRUE(editor);
    EXPECT_EQ(in<QLabel>(editor, "agenda-editor-title")->text(), QStringLiteral("Nouveau rendez-vous"));
    EXPECT_EQ(in<QPushButton>(editor, "agenda-date")->text(), QStringLiteral("05/03/2025"));
    // The clock stands at 10:00, yet the start is 08:00: the proposed hours do not follow the
    // current time.
    EXPECT_EQ(in<QPushButton>(editor, "agenda-start")->text(), QStringLiteral("08:00"));
    EXPECT_EQ(in<QPushButton>(editor, "agenda-end")->text(), QStringLiteral("09:00"));
    EXPECT_EQ(in<QComboBox>(editor, "agenda-type")->currentText(), QStringLiteral("Sans type"));
    EXPECT_TRUE(in<QCheckBox>(editor, "agenda-notify")->isChecked());
    EXPECT_FALSE(in<QCheckBox>(editor, "agenda-private")->isChecked());
    EXPECT_FALSE(in(editor, "agenda-editor-scope"));
    EXPECT_EQ(editor->workers(), QStringList{QStringLiteral("w1")});
    EXPECT_EQ(in<QPushButton>(editor, "agenda-pick-client")->text(), QStringLiteral("Choisir dans la liste des clients"));
    EXPECT_TRUE(editor->cardsSideBySide());
    // The host is 1100 by 900, larger than both limits, so these check a real cap and not just the
    // size of the window.
    EXPECT_LE(editor->width(), 860);
    EXPECT_LE(editor->height(), 820);

    // A click beside does not close it; "Annuler" does, without a result.
    FocusRoute* route = FocusRoute::of(editor);
    QTest::mouseClick(route, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // Gives a wrong close the time to happen; checking straight after the click could pass too
    // early.
    kit::settle();
    EXPECT_FALSE(closed());
    kit::click(in(editor, "agenda-editor-cancel"));
    ASSERT_TRUE(kit::waitUntil([&] { return closed(); }));
    // The dialog can be gone before the coroutine has resumed, so this lets a late result arrive
    // before the result is checked to be empty.
    kit::settle();
    EXPECT_FALSE(result->has_value());

    // The planner's own column ticks nothing when no board worker has its id.
    AgendaEditorPage* stranger = open(inputs(std::nullopt, QStringLiteral("w-other")));
    ASSERT_TRUE(stranger);
    EXPECT_TRUE(stranger->workers().isEmpty());
}

TEST_F(AgendaEditorTest, ATypeSetsTheEndWrappedIntoTheDayAndItsNotice)
{
    AgendaEditorPage* editor = open(inputs());
    ASSERT_TRUE(editor);
    pickTime(editor, "agenda-start", QTime(10, 15));
    // Moving the start leaves the end where it was, even when the end now comes first. The editor
    // does not shift the hours together.
    EXPECT_EQ(in<QPushButton>(editor, "agenda-end")->text(), QStringLiteral("09:00"));
    chooseType(editor, 1);
    // 10:15 plus the type's 90 minutes is 11:45; the old end plays no part.
    EXPECT_EQ(in<QPushButton>(editor, "agenda-end")->text(), QStringLiteral("11:45"));
    EXPECT_FALSE(in<QCheckBox>(editor, "agenda-notify")->isChecked());
    EXPECT_EQ(editor->typeId().value_or(-1), 3);
    // "Sans type" moves nothing but the type.
    chooseType(editor, 0);
    EXPECT_EQ(in<QPushButton>(editor, "agenda-end")->text(), QStringLiteral("11:45"));
    EXPECT_FALSE(editor->typeId());

    pickTime(editor, "agenda-start", QTime(23, 30));
    chooseType(editor, 2);
    // 23:30 plus 60 minutes would be 24:30 and wraps to 00:30. The appointment has a single date,
    // so that end lies before the start and the save below is refused.
    EXPECT_EQ(in<QPushButton>(editor, "agenda-end")->text(), QStringLiteral("00:30"));
    EXPECT_TRUE(in<QCheckBox>(editor, "agenda-notify")->isChecked());
    // A missing title is reported before the hours are looked at, so it is filled in to let the
    // save get as far as that check.
    kit::typeText(in(editor, "agenda-title"), QStringLiteral("Appel"));
    kit::click(in(editor, "agenda-save"));
    EXPECT_EQ(banner(editor), QStringLiteral("L’heure de fin doit suivre l’heure de début."));
    // Equal times too.
    pickTime(editor, "agenda-end", QTime(23, 30));
    kit::click(in(editor, "agenda-save"));
    EXPECT_EQ(banner(editor), QStringLiteral("L’heure de fin doit suivre l’heure de début."));
    // Neither refused save sent a request.
    EXPECT_EQ(backend.count("POST", "/g/agenda"), 0);
}

TEST_F(AgendaEditorTest, ChecksRunInOrderUnderTheirFieldsThenInTheBanner)
{
    // No default worker, so the title and the worker are both missing. The first save must name
    // the title alone, which shows that the checks stop at the first failure.
    AgendaEditorPage* editor = open(inputs(std::nullopt, std::nullopt));
    ASSERT_TRUE(editor);
    kit::click(in(editor, "agenda-save"));
    EXPECT_TRUE(kit::byText(editor, QStringLiteral("Titre requis")));
    EXPECT_TRUE(banner(editor).isEmpty());
    // Spaces alone count as no title, since the text is trimmed before it is judged.
    kit::typeText(in(editor, "agenda-title"), QStringLiteral("   "));
    kit::click(in(editor, "agenda-save"));
    EXPECT_TRUE(kit::byText(editor, QStringLiteral("Titre requis")));
    kit::typeText(in(editor, "agenda-title"), QStringLiteral("Pose"));
    kit::click(in(editor, "agenda-save"));
    EXPECT_FALSE(kit::byText(editor, QStringLiteral("Titre requis")));
    EXPECT_EQ(banner(editor), QStringLiteral("Choisis au moins un ouvrier."));

    // Each row is a text and whether it may be saved. The refused ones have a space, nothing
    // before the @, two @, or a domain without a dot that has text on both sides; more than one
    // dot is accepted.
    const std::pair<const char*, bool> emails[] = {{"", true},        {"a@b.be", true},  {"a b@c.be", false}, {"@c.be", false},
                                                   {"a@@c.be", false}, {"a@.be", false},  {"a@be.", false},   {"a@be", false},
                                                   {"a@b.c.d", true}, {"a@b@c.be", false}};
    for (const auto& [email, valid] : emails) {
        SCOPED_TRACE(email);
        // The empty text passes by the right-hand side alone, whatever _emailValid answers for it,
        // because the address is optional.
        EXPECT_EQ(AgendaEditorPage::_emailValid(QString::fromLatin1(email)) || QByteArray(email).isEmpty(), valid);
    }
    // A failed e-mail check leaves the earlier banner as it was.
    in<QLineEdit>(editor, "agenda-email")->setText(QStringLiteral("pas un e-mail"));
    // There is still no worker, but the address is checked before that. The save stops under the
    // field and does not get to the banner.
    kit::click(in(editor, "agenda-save"));
    EXPECT_TRUE(kit::byText(editor, QStringLiteral("E-mail invalide")));
    EXPECT_EQ(banner(editor), QStringLiteral("Choisis au moins un ouvrier."));
    EXPECT_EQ(backend.count("POST", "/g/agenda"), 0);
}

TEST_F(AgendaEditorTest, APickedClientFillsTheFieldsUntilTheNameIsTyped)
{
    // Cuts the wait before a client search to 1 ms so that the test does not have to sit through
    // it.
    ScopedTunable wait(kAgendaClientSearchWait, 1ms);
    backend.on("GET", "/g/clients/search", 200,
               R"({"data":[{"id":5,"uuid":"u-5","company_name":"Boulangerie Dupont","phone_mobile":"0470 12 34 56","email":"info@dupont.be",
                   "default_address":{"line":"Rue des Lilas 4, 5000 Namur"}}]})");
    backend.on("POST", "/g/agenda", 201, "{}");
    AgendaEditorPage* editor = open(inputs());
    ASSERT_TRUE(editor);
    kit::typeText(in(editor, "agenda-title"), QStringLiteral("Pose"));
    kit::click(in(editor, "agenda-pick-client"));
    kit::typeText(kit::waitForControl(&host, QStringLiteral("agenda-client-search")), QStringLiteral("Dup"));
    kit::click(kit::waitForControl(&host, QStringLiteral("agenda-client-result-5")));
    // The picker's closing does not prove that the fields are filled, so the two are waited for
    // one after the other.
    ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(&host, QStringLiteral("agenda-client-picker"), true); }));
    ASSERT_TRUE(kit::waitUntil([&] { return in<QLineEdit>(editor, "agenda-client")->text() == QStringLiteral("Boulangerie Dupont"); }));
    EXPECT_EQ(in<QLineEdit>(editor, "agenda-phone")->text(), QStringLiteral("0470 12 34 56"));
    EXPECT_EQ(in<QLineEdit>(editor, "agenda-email")->text(), QStringLiteral("info@dupont.be"));
    EXPECT_EQ(in<QLineEdit>(editor, "agenda-address")->text(), QStringLiteral("Rue des Lilas 4, 5000 Namur"));
    EXPECT_EQ(in<QPushButton>(editor, "agenda-pick-client")->text(), QStringLiteral("Changer de client"));
    // The phone changes, the link stays.
    kit::typeText(in(editor, "agenda-phone"), QStringLiteral(" 1"));
    // _body() is what a save would send now. Reading it here checks the link halfway through the
    // edit without sending anything.
    Json body = editor->_body();
    EXPECT_EQ(body["client_id"], Json(5));
    EXPECT_EQ(body["client_uuid"], Json("u-5"));
    // Typing in the name breaks the link: the text no longer has to be that client's. The button
    // goes back to its first label, and the ids are sent as null while the name is sent as typed.
    kit::typeText(in(editor, "agenda-client"), QStringLiteral(" SA"));
    EXPECT_EQ(in<QPushButton>(editor, "agenda-pick-client")->text(), QStringLiteral("Choisir dans la liste des clients"));
    kit::click(in(editor, "agenda-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return result->has_value(); }));
    EXPECT_TRUE(result->value_or(false));
    ASSERT_EQ(backend.count("POST", "/g/agenda"), 1);
    body = json::parse(backend.requests("POST", "/g/agenda").first().body);
    EXPECT_TRUE(body["client_id"].is_null());
    EXPECT_TRUE(body["client_uuid"].is_null());
    EXPECT_EQ(body["client_name"], Json("Boulangerie Dupont SA"));
}

TEST_F(AgendaEditorTest, AFailedSaveKeepsEverythingAndTheNextClearsTheBannerFirst)
{
    // Holds the second save's answer until release(), so that the saving state can be examined for
    // as long as the checks need.
    HeldAnswers second;
    const FakeBackend::Handler held = second.hold(FakeResponse::json(200, "{}"));
    // The count is shared and atomic, so copies of the handler add to the same number whichever
    // thread runs them.
    auto calls = std::make_shared<std::atomic<int>>(0);
    backend.on("PUT", "/g/agenda/77", [calls, held](const RecordedRequest& request) {
        // The first save is refused with a message and the second is held. Both go to the same
        // path, so only the count tells them apart.
        if (++*calls == 1)
            return FakeResponse::json(422, R"({"message":"Créneau indisponible"})");
        return held(request);
    });
    AgendaEditorPage* editor = open(inputs(editorSeries()));
    ASSERT_TRUE(editor);
    kit::click(in(editor, "agenda-save"));
    // Waits for the end of the save as well as for the text, since the button is expected to be
    // enabled again just after.
    ASSERT_TRUE(kit::waitUntil([&] { return !editor->isSaving() && banner(editor) == QStringLiteral("Créneau indisponible"); }));
    // The spaces are still there: trimming is applied to the body that is sent and not to the
    // field.
    EXPECT_EQ(in<QLineEdit>(editor, "agenda-title")->text(), QStringLiteral("  Entretien  "));
    EXPECT_TRUE(in<QPushButton>(editor, "agenda-save")->isEnabled());

    kit::click(in(editor, "agenda-save"));
    // The request has arrived and its answer is held, so the editor is certain to be saving during
    // the checks that follow.
    ASSERT_TRUE(kit::waitUntil([&] { return second.waiting() == 1; }));
    EXPECT_TRUE(banner(editor).isEmpty());
    EXPECT_EQ(in<QPushButton>(editor, "agenda-save")->text(), QStringLiteral("Enregistrement…"));
    EXPECT_FALSE(in<QPushButton>(editor, "agenda-editor-cancel")->isEnabled());
    EXPECT_FALSE(in<QPushButton>(editor, "agenda-editor-close")->isEnabled());
    // Escape while saving leaves it open.
    QTest::keyClick(in(editor, "agenda-title"), Qt::Key_Escape);
    // Lets a close triggered by the key take place, if there is one, before the dialog is checked
    // to be still open.
    kit::settle();
    EXPECT_FALSE(closed());
    second.release();
    ASSERT_TRUE(kit::waitUntil([&] { return result->has_value(); }));
    EXPECT_TRUE(closed());
    EXPECT_EQ(backend.count("PUT", "/g/agenda/77"), 2);
}

// The save is the kit's save step: a second press while it runs sends
// nothing, and one whose answer never came starts the agenda's reload before
// the editor is live again; its save is then spent.
TEST_F(AgendaEditorTest, ASaveWithoutAnAnswerIsSentOnceAndTheAgendaIsReadAgain)
{
    // Shortens the wait for the start of an answer to 1 s. The held answer outlasts it, which
    // makes the save end without one.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    HeldAnswers late;
    backend.on("PUT", "/g/agenda/77", late.hold(FakeResponse::json(200, "{}")));
    AgendaEditorPage::Inputs given = inputs(editorSeries());
    auto reloads = std::make_shared<int>(0);
    auto savingAtReload = std::make_shared<bool>(false);
    // The callback has to be handed over before the editor exists, so it reads this variable
    // later. The QPointer turns null if the editor is destroyed, which the callback tests before
    // using it.
    QPointer<AgendaEditorPage> shown;
    given.reload = [reloads, savingAtReload, &shown] {
        ++*reloads;
        *savingAtReload = shown && shown->isSaving();
    };
    AgendaEditorPage* editor = open(std::move(given));
    ASSERT_TRUE(editor);
    shown = editor;
    kit::click(in(editor, "agenda-save"));
    // The second press must fall while the first request is under way, so its arrival at the
    // backend is waited for.
    ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
    EXPECT_TRUE(editor->isSaving());
    kit::click(in(editor, "agenda-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return *reloads == 1 && !editor->isSaving(); }));
    // Recorded inside the callback: the reload began while the editor was still saving, and so
    // before it could be used again.
    EXPECT_TRUE(*savingAtReload);
    EXPECT_TRUE(in<QPushButton>(editor, "agenda-save")->isEnabled());
    // The button is enabled, but this third press sends nothing more. The counts below stay at one
    // request and one reload.
    kit::click(in(editor, "agenda-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return AuthenticatedHttpClient::requestsInFlight() == 0 && !editor->isSaving(); }));
    EXPECT_EQ(backend.count("PUT", "/g/agenda/77"), 1);
    EXPECT_EQ(*reloads, 1);
    EXPECT_FALSE(closed());
    // Locals are destroyed before the fixture's backend, so the held answer is let out and waited
    // for while the object holding it still exists.
    late.release();
    ASSERT_TRUE(kit::waitUntil([&] { return late.answered() == 1; }));
}

TEST_F(AgendaEditorTest, AnEditedAppointmentKeepsItsUnknownPeopleAndSendsItsScope)
{
    backend.on("PUT", "/g/agenda/77", 200, "{}");
    AgendaEditorPage* editor = open(inputs(editorSeries()));
    ASSERT_TRUE(editor);
    EXPECT_EQ(in<QLabel>(editor, "agenda-editor-title")->text(), QStringLiteral("Modifier le rendez-vous"));
    EXPECT_EQ(in<QPushButton>(editor, "agenda-date")->text(), QStringLiteral("07/03/2025"));
    EXPECT_EQ(in<QPushButton>(editor, "agenda-start")->text(), QStringLiteral("14:00"));
    EXPECT_EQ(in<QPushButton>(editor, "agenda-end")->text(), QStringLiteral("15:30"));
    EXPECT_EQ(in<QComboBox>(editor, "agenda-type")->currentText(), QStringLiteral("Ancien type"));
    EXPECT_EQ(editor->workers(), (QStringList{"w2", "w9"}));
    // The board's workers come first in their own order and the appointment's unknown w9 is added
    // at the end; w2 is in both and appears once.
    QStringList workers;
    for (const AgendaWorker& worker : editor->workerChoices())
        workers << worker.keycloakId + QLatin1Char('=') + worker.name;
    EXPECT_EQ(workers, (QStringList{"w1=Marie", "w2=Jean", "w9=Paul"}));
    // Resource 7 joins the board's 4, with a colour of the editor's own since the appointment
    // gives none. "x" is not a number and is left out.
    ASSERT_EQ(editor->resourceChoices().size(), 2);
    EXPECT_EQ(editor->resourceChoices().last().id, 7);
    EXPECT_EQ(editor->resourceChoices().last().name, QStringLiteral("Nacelle"));
    EXPECT_EQ(editor->resourceChoices().last().color, QStringLiteral("#475467"));
    EXPECT_TRUE(kit::byKey(editor, QStringLiteral("agenda-worker-w9")));
    EXPECT_TRUE(kit::byKey<QCheckBox>(editor, QStringLiteral("agenda-resource-7-box"))->isChecked());

    // Unticking and ticking again puts an id at the end.
    kit::click(kit::byKey(editor, QStringLiteral("agenda-worker-w2")));
    // The control is looked up again instead of keeping the first pointer, which a redraw after
    // the click could leave dangling.
    kit::click(kit::waitForControl(editor, QStringLiteral("agenda-worker-w2")));
    EXPECT_EQ(editor->workers(), (QStringList{"w9", "w2"}));
    auto* scope = in<QComboBox>(editor, "agenda-editor-scope");
    ASSERT_TRUE(scope);
    // No activated signal follows here, unlike in chooseType(), so the chosen index has to reach
    // the body without it. Index 2 is sent as portee "all".
    scope->setCurrentIndex(2);
    kit::click(in(editor, "agenda-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return result->has_value(); }));
    const QByteArray sent = backend.requests("PUT", "/g/agenda/77").first().body;
    // Checks the names, order and types at once; portee stands between notify_client and
    // client_id. The values are checked separately below.
    EXPECT_EQ(editorPythonReads(sent),
              QStringLiteral("title:str type_id:int date:str start_time:str end_time:str worker_ids:[str,str] resource_ids:[int,int] "
                             "client_name:str client_phone:str client_email:str address:str description:str internal_note:str "
                             "is_private:bool notify_client:bool portee:str client_id:int client_uuid:str"));
    const Json body = json::parse(sent);
    EXPECT_EQ(body["title"], Json("Entretien"));
    EXPECT_EQ(body["type_id"], Json(9));
    EXPECT_EQ(body["date"], Json("2025-03-07"));
    EXPECT_EQ(body["worker_ids"], Json::parse(R"(["w9","w2"])"));
    EXPECT_EQ(body["resource_ids"], Json::parse("[4,7]"));
    EXPECT_EQ(body["portee"], Json("all"));
    // The appointment had the id as the text "17" and it is sent as a number.
    EXPECT_EQ(body["client_id"], Json(17));
}

TEST_F(AgendaEditorTest, ANewAppointmentIsPostedWithoutScopeOrId)
{
    backend.on("POST", "/g/agenda", 201, "{}");
    AgendaEditorPage* editor = open(inputs());
    ASSERT_TRUE(editor);
    kit::typeText(in(editor, "agenda-title"), QStringLiteral("  Pose  "));
    // An address of spaces only is trimmed to an empty text and still sent.
    kit::typeText(in(editor, "agenda-address"), QStringLiteral("   "));
    kit::click(kit::byKey(editor, QStringLiteral("agenda-resource-4")));
    kit::click(in(editor, "agenda-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return result->has_value(); }));
    ASSERT_EQ(backend.count("POST", "/g/agenda"), 1);
    const QByteArray sent = backend.requests("POST", "/g/agenda").first().body;
    // The keys stay in the body when they have no value: type_id and both client keys are null.
    // portee is absent because there is no series to choose from.
    EXPECT_EQ(editorPythonReads(sent),
              QStringLiteral("title:str type_id:NoneType date:str start_time:str end_time:str worker_ids:[str] resource_ids:[int] "
                             "client_name:str client_phone:str client_email:str address:str description:str internal_note:str "
                             "is_private:bool notify_client:bool client_id:NoneType client_uuid:NoneType"));
    // Compares the exact bytes, so that a change in spacing, order or number format shows up even
    // where a JSON reader would see no difference.
    EXPECT_EQ(sent, QByteArray(R"({"title":"Pose","type_id":null,"date":"2025-03-05","start_time":"08:00","end_time":"09:00","worker_ids":["w1"],)"
                               R"("resource_ids":[4],"client_name":"","client_phone":"","client_email":"","address":"","description":"",)"
                               R"("internal_note":"","is_private":false,"notify_client":true,"client_id":null,"client_uuid":null})"));
}

TEST_F(AgendaEditorTest, NarrowTheCardsStack)
{
    // Resized before opening, so the editor meets the narrow width from the start. SetUp() gave a
    // width at which the cards stand side by side.
    host.resize(560, 800);
    AgendaEditorPage* editor = open(inputs());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(kit::waitUntil([&] { return !editor->cardsSideBySide(); }));
    QWidget* client = in(editor, "agenda-editor-client");
    QWidget* team = in(editor, "agenda-editor-team");
    // The y positions count from the parent widget, so the comparison relies on both cards having
    // the same parent.
    EXPECT_GT(team->y(), client->y());
}
