/*
 * Drives the HR worker pages as a user would, against a fake backend with canned replies, and
 * checks both what the widgets show and the exact requests that leave. A fixture registers the
 * replies shared by the tests; a test then adds or replaces routes, builds a page on the shared
 * service, and waits on conditions, because lists, snack bars and saves arrive asynchronously.
 * Replies mix numeric and text ids, missing keys and values of the wrong type, so the expected
 * strings also record how the pages read imperfect data. Page registration is global, so the last
 * test undoes its own.
 */
#include "rh_test_kit.h"

#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "rh/notification_panel.h"
#include "rh/rh_blocks.h"
#include "rh/rh_page.h"
#include "rh/rh_pages.h"
#include "rh/worker_contracts_page.h"
#include "rh/worker_hr_file_page.h"
#include "rh/worker_audit_page.h"
#include "rh/worker_communication_page.h"
#include "rh/worker_edit_page.h"
#include "support/test_write.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <future>

using namespace std::chrono_literals;

namespace {

// The record's gaps and types matter. There is no "active" key, so the editor's default shows;
// "require_gps" is the text "true", not a boolean, and is expected to read as off; the emergency
// contact has a name but no phone or relationship.
const Json kEdited = {{"id", 5},
                      {"first_name", "Marie"},
                      {"last_name", "Dupont"},
                      {"keycloak_id", "kc-5"},
                      {"phone", "+32 470 12 34 01"},
                      {"daily_hours", 7.6},
                      {"manager_worker_id", 2},
                      {"clocking_configuration", {{"enabled", true}, {"require_gps", "true"}}},
                      {"emergency_contact", {{"name", "Paul"}}}};

// Fixture shared by the tests below: common replies, one service, and small lookups by widget key.
class RhWorkerPagesTest : public rh_test::RhBackendTest {
protected:
    void SetUp() override
    {
        // The base set-up runs before any route is added. A test can register one of these routes
        // again in its own body, and the later reply is then the one served, as the 500 for the
        // company users shows.
        RhBackendTest::SetUp();
        // Worker 5 has a text id here but a numeric one in kEdited, so leaving the edited worker
        // out of the manager list depends on matching ids across both types.
        backend.on("GET", "/rh/workers", 200,
                   R"({"data":[{"id":2,"first_name":"Luc","last_name":"Martin"},{"id":"5","first_name":"Marie","last_name":"Dupont"}]})");
        // Three cases for the user list: no profile flag, a true flag, and a flag holding the text
        // "oui". The boolean true alone removes a user, so Ana and Seul remain and Bob does not.
        backend.on("GET", "/rh/company/users", 200,
                   R"({"data":[{"keycloak_id":"kc-1","prenom":"Ana","nom":"Lopez","email":"ana@x.test"},
                               {"keycloak_id":"kc-2","prenom":"Bob","has_worker_profile":true},
                               {"keycloak_id":"kc-3","nom":"Seul","has_worker_profile":"oui"}]})");
        backend.on("POST", "/rh/workers", 201, R"({"data":{"id":9}})");
        backend.on("PATCH", "/rh/workers/5", 200, R"({"data":{}})");
    }
    template <typename Page>
    Page* show(Page* shown)
    {
        shown->resize(900, 900);
        shown->show();
        return shown;
    }
    // Searches from the window rather than the page, since the bar is not necessarily a child of
    // the page. With no bar it gives an empty string, so a polling condition simply stays false
    // instead of dereferencing null.
    QString snack(QWidget* page)
    {
        auto* bar = kit::byKey<TiskrelSnackBar>(page->window(), QStringLiteral("tiskrel-snack-bar"), true);
        return bar ? bar->text() : QString();
    }
    // Maps a field name to its widget key: "phone" looks up "rh-edit-field-phone".
    static QLineEdit* field(QWidget* page, const QString& key) { return kit::byKey<QLineEdit>(page, QStringLiteral("rh-edit-field-") + key); }
    static QStringList items(QComboBox* combo)
    {
        QStringList texts;
        for (int index = 0; index < combo->count(); ++index)
            texts << combo->itemText(index);
        return texts;
    }

    // Pages are given this service and live inside the test bodies, so they are gone before the
    // fixture destroys it.
    RhService service;
};

} // namespace

// Covers the whole path from record to widgets to PATCH body, including a number that can't be
// read, emptied fields, and a second save from the same page.
TEST_F(RhWorkerPagesTest, AnEditedWorkerIsSentAsTyped)
{
    // A long duration keeps the message on screen while the test polls for it; a bar that expired
    // between two polls would make the wait fail.
    ScopedTunable snackStays(kSnackBarDuration, 60s);
    WorkerEditPage page(service, kEdited);
    show(&page);
    EXPECT_EQ(field(&page, QStringLiteral("daily_hours"))->text(), "7.6");
    EXPECT_EQ(field(&page, QStringLiteral("emergency_name"))->text(), "Paul");
    EXPECT_TRUE(kit::byKey<QCheckBox>(&page, QStringLiteral("rh-edit-active"))->isChecked());
    EXPECT_TRUE(kit::byKey<QCheckBox>(&page, QStringLiteral("rh-edit-clock-enabled"))->isChecked());
    EXPECT_FALSE(kit::byKey<QCheckBox>(&page, QStringLiteral("rh-edit-clock-require_gps"))->isChecked());
    EXPECT_NE(kit::byText(&page, QStringLiteral("Marie Dupont")), nullptr);
    // The manager list comes from a request, so its combo box appears some time after the page is
    // shown.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("rh-edit-manager")) != nullptr; }));
    auto* manager = kit::byKey<QComboBox>(&page, QStringLiteral("rh-edit-manager"));
    // Marie, the worker being edited, is missing from the choices: she can't be her own manager.
    EXPECT_EQ(items(manager), (QStringList{"Aucun responsable", "Luc Martin"}));
    EXPECT_EQ(manager->currentText(), "Luc Martin");

    // "7 h" does not read: a snack, nothing sent, everything kept.
    field(&page, QStringLiteral("daily_hours"))->setText(QStringLiteral("7 h"));
    kit::click(kit::byKey<QPushButton>(&page, QStringLiteral("rh-edit-save")));
    // Waiting for the press to end as well as for the text keeps the refused save from overlapping
    // the one started further down.
    ASSERT_TRUE(kit::waitUntil([&] { return snack(&page) == u"« Heures par jour » doit être un nombre, par exemple 7,6." && !isPressRunning(&page, QStringLiteral("save")); }));
    EXPECT_EQ(backend.count("PATCH", "/rh/workers/5"), 0);
    EXPECT_EQ(field(&page, QStringLiteral("daily_hours"))->text(), "7 h");

    // A decimal comma is accepted: "7,5" is sent as the number 7.5, and " 29,255 " as 29.255 once
    // its spaces are gone.
    field(&page, QStringLiteral("daily_hours"))->setText(QStringLiteral("7,5"));
    field(&page, QStringLiteral("phone"))->setText(QStringLiteral("   "));
    field(&page, QStringLiteral("emergency_name"))->clear();
    field(&page, QStringLiteral("internal_hourly_cost"))->setText(QStringLiteral(" 29,255 "));
    // Entry 0 is "Aucun responsable", which goes out as a null manager_worker_id.
    manager->setCurrentIndex(0);
    kit::await(page._save(testWrite()));
    const QList<RecordedRequest> sent = backend.requests("PATCH", "/rh/workers/5");
    ASSERT_EQ(sent.size(), 1);
    // The body is compared as text, so key order counts too. A phone reduced to spaces becomes
    // null, while an emptied emergency name stays an empty string. Fields blank in both the record
    // and the form, such as employee_number, are left out. The text "true" for require_gps goes
    // out as false.
    EXPECT_EQ(sent[0].body,
              R"({"phone":null,"daily_hours":7.5,"internal_hourly_cost":29.255,"active":true,"manager_worker_id":null,)"
              R"("clocking_configuration":{"enabled":true,"require_registered_device":false,"require_biometric":false,"allow_offline":false,"require_gps":false,"require_selfie":false},)"
              R"("emergency_contact":{"name":"","phone":"","relationship":""}})");
    // An existing worker already has its user, so editing does not load the list of company users.
    EXPECT_EQ(backend.count("GET", "/rh/company/users"), 0);

    // An emptied number is cleared as well, not refused.
    field(&page, QStringLiteral("daily_hours"))->clear();
    kit::await(page._save(testWrite()));
    ASSERT_EQ(backend.count("PATCH", "/rh/workers/5"), 2);
    // The phone is sent as null again after an accepted save: the page still compares with the
    // record it was opened on, not with the last one sent.
    EXPECT_TRUE(backend.requests("PATCH", "/rh/workers/5")[1].body.startsWith(R"({"phone":null,"daily_hours":null,"internal_hourly_cost":29.255,)"));
}

// The save is held at the fake until the busy button has been seen; a
// refusal keeps the page and what was typed, a success closes it with true.
TEST_F(RhWorkerPagesTest, ASaveShowsItIsBusyAndClosesWithTrueOnlyOnceAccepted)
{
    ScopedTunable snackStays(kSnackBarDuration, 60s);
    // The handler waits on this promise. Should an assertion leave the test early, destroying the
    // promise also makes the future ready, so the handler is not left blocked.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    backend.on("PATCH", "/rh/workers/5", [released](const RecordedRequest&) {
        released.wait();
        return FakeResponse::json(422, R"({"message":"Matricule déjà utilisé."})");
    });
    TiskrelPageStack stack;
    stack.resize(900, 900);
    // A blank base page gives the editor something to return to, and makes the final count of 1
    // meaningful.
    stack.push(new QWidget);
    stack.show();
    auto* editor = new WorkerEditPage(service, kEdited);
    // An empty optional means the page has not closed yet, which differs from closing with an
    // empty QVariant. Shared ownership keeps the slot alive for as long as the coroutine may write
    // to it.
    auto result = std::make_shared<std::optional<QVariant>>();
    // Everything is passed as a parameter, not captured: parameters are copied into the coroutine
    // frame, whereas captures would die with this temporary lambda while the coroutine is still
    // suspended.
    launch(&stack, [](QWidget* from, QWidget* page, std::shared_ptr<std::optional<QVariant>> into) -> QCoro::Task<void> {
        *into = co_await pushPageForResult(from, page);
    }(stack.top(), editor, result));
    field(editor, QStringLiteral("employee_number"))->setText(QStringLiteral("RH-001"));
    auto* save = kit::byKey<QPushButton>(editor, QStringLiteral("rh-edit-save"));
    kit::click(save);
    // The request is counted while its handler is still waiting, so from here the save is known to
    // be in flight and the busy state can be checked without a race.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PATCH", "/rh/workers/5") == 1; }));
    EXPECT_TRUE(save->property("tkBusy").toBool());
    EXPECT_FALSE(save->isEnabled());
    release->set_value();
    ASSERT_TRUE(kit::waitUntil([&] { return snack(editor) == u"Matricule déjà utilisé."; }));
    EXPECT_EQ(save->text(), "Enregistrer");
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(field(editor, QStringLiteral("employee_number"))->text(), "RH-001");
    // Still empty after the 422: the refusal did not close the page.
    EXPECT_FALSE(result->has_value());

    // Replaces the blocking handler, so the second press gets an immediate success.
    backend.on("PATCH", "/rh/workers/5", 200, R"({"data":{}})");
    kit::click(save);
    ASSERT_TRUE(kit::waitUntil([&] { return result->has_value(); }));
    // The first star goes through the shared pointer, the second through the optional.
    EXPECT_EQ(**result, QVariant(true));
    EXPECT_EQ(stack.count(), 1);
}

// Without a record the page creates: it loads the users to link and sends a POST instead of a
// PATCH.
TEST_F(RhWorkerPagesTest, ANewWorkerIsLinkedToAUserWithoutAProfile)
{
    WorkerEditPage page(service);
    show(&page);
    EXPECT_NE(kit::byKey(&page, QStringLiteral("rh-edit-users-progress")), nullptr);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("rh-edit-user")) != nullptr; }));
    auto* users = kit::byKey<QComboBox>(&page, QStringLiteral("rh-edit-user"));
    // Missing names and e-mail count as empty text but the separators stay, hence " Seul · " for a
    // user with a last name alone.
    EXPECT_EQ(items(users), (QStringList{"Ana Lopez · ana@x.test", " Seul · "}));
    EXPECT_EQ(users->currentIndex(), -1);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("rh-edit-manager")) != nullptr; }));
    // Nobody is left out on creation: the "none" entry plus both workers makes three.
    EXPECT_EQ(items(kit::byKey<QComboBox>(&page, QStringLiteral("rh-edit-manager"))).size(), 3);

    // Saved with no user chosen: the request still goes out, with keycloak_id present and null, as
    // checked on the first body below.
    kit::await(page._save(testWrite()));
    users->setCurrentIndex(0);
    field(&page, QStringLiteral("job_title"))->setText(QStringLiteral(" Vendeuse "));
    kit::await(page._save(testWrite()));
    const QList<RecordedRequest> sent = backend.requests("POST", "/rh/workers");
    ASSERT_EQ(sent.size(), 2);
    const Json first = json::parse(sent[0].body);
    EXPECT_TRUE(first.contains("keycloak_id") && first["keycloak_id"].is_null());
    EXPECT_EQ(json::at(first, "emergency_contact"), (Json{{"name", ""}, {"phone", ""}, {"relationship", ""}}));
    const Json second = json::parse(sent[1].body);
    EXPECT_EQ(json::text(second, "keycloak_id"), "kc-1");
    // Job title comes first because the parsed object keeps the order of the body; sorted keys
    // would put "active" ahead of it.
    EXPECT_EQ(second.begin().key(), "job_title");
    EXPECT_EQ(json::text(second, "job_title"), "Vendeuse");
    EXPECT_TRUE(json::isTrue(second, "active"));
}

// A failed user list shows a fixed title together with the server's own message.
TEST_F(RhWorkerPagesTest, UsersThatCannotLoadAreToldAndTheWorkerStillSaves)
{
    backend.on("GET", "/rh/company/users", 500, R"({"message":"Annuaire hors ligne"})");
    WorkerEditPage page(service, std::nullopt);
    show(&page);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("rh-edit-users-error"), true) != nullptr; }));
    EXPECT_NE(kit::byText(&page, QStringLiteral("Utilisateurs indisponibles")), nullptr);
    EXPECT_NE(kit::byText(&page, QStringLiteral("Annuaire hors ligne")), nullptr);
    // An explicit false unticks the box, whereas kEdited, which lacks the key, shows it ticked.
    const Json inactive = {{"id", 6}, {"active", false}};
    WorkerEditPage off(service, inactive);
    EXPECT_FALSE(kit::byKey<QCheckBox>(&off, QStringLiteral("rh-edit-active"))->isChecked());
    ASSERT_TRUE(kit::requestsEnded());
}

// Follows the panel through a blank title, a refused send and an accepted one; the fields are
// emptied after the last of these.
TEST_F(RhWorkerPagesTest, AnAnnouncementNeedsBothTextsAndEmptiesThemOnceSent)
{
    ScopedTunable snackStays(kSnackBarDuration, 60s);
    // Replies are served in order: the first press is refused, the second accepted.
    backend.onSequence("POST", "/rh/notifications",
                       {FakeResponse::json(500, R"({"message":"Canal indisponible"})"), FakeResponse::json(200, R"({"data":{}})")});
    NotificationPanel panel(service);
    show(&panel);
    auto* title = kit::byKey<QLineEdit>(&panel, QStringLiteral("rh-notification-title"));
    auto* message = kit::byKey<QPlainTextEdit>(&panel, QStringLiteral("rh-notification-message"));
    title->setText(QStringLiteral("   "));
    message->setPlainText(QStringLiteral("Réunion à 9 h"));
    kit::await(panel._publish(testWrite()));
    EXPECT_EQ(backend.count("POST", "/rh/notifications"), 0);
    EXPECT_EQ(message->toPlainText(), "Réunion à 9 h");

    title->setText(QStringLiteral(" Info "));
    auto* publish = kit::byKey<QPushButton>(&panel, QStringLiteral("rh-notification-publish"));
    kit::click(publish);
    // The second click must come after the first send has ended, so the wait covers the sending
    // flag and not just the message.
    ASSERT_TRUE(kit::waitUntil([&] { return snack(&panel) == u"Canal indisponible" && !panel.isSending(); }));
    // Trimming applies to what is sent, not to the field: the spaces remain here, while the body
    // carries "Info".
    EXPECT_EQ(title->text(), " Info ");
    kit::click(publish);
    ASSERT_TRUE(kit::waitUntil([&] { return snack(&panel) == u"Notification publiée." && !panel.isSending(); }));
    EXPECT_TRUE(title->text().isEmpty());
    EXPECT_TRUE(message->toPlainText().isEmpty());
    EXPECT_EQ(kit::byKey<QPushButton>(&panel, QStringLiteral("rh-notification-publish"))->text(), "Publier");
    // A null worker_id marks an announcement that is not addressed to one worker.
    EXPECT_EQ(backend.requests("POST", "/rh/notifications").last().body,
              R"({"worker_id":null,"type":"announcement","title":"Info","body":"Réunion à 9 h"})");
}

TEST_F(RhWorkerPagesTest, AWorkersDevicesAreRevokedAndTheWorkerNotified)
{
    ScopedTunable snackStays(kSnackBarDuration, 60s);
    // Devices 1 and 2 belong to worker 42, once by number and once by text; device 3 belongs to
    // worker 7 and must be filtered out.
    backend.on("GET", "/rh/worker-devices", 200,
               R"({"data":[{"id":1,"worker_id":42,"device_name":"Pixel 8","active":true,"last_seen_at":"2026-12-15 08:02"},
                           {"id":2,"worker_id":"42","platform":"ios","active":false},
                           {"id":3,"worker_id":7,"device_name":"Autre","active":true}]})");
    backend.onSequence("POST", "/rh/worker-devices/1/revoke",
                       {FakeResponse::json(500, R"({"message":"Appareil verrouillé"})"), FakeResponse::json(200, "{}")});
    backend.onSequence("POST", "/rh/notifications",
                       {FakeResponse::json(422, R"({"message":"Message refusé"})"), FakeResponse::json(200, R"({"data":{}})")});
    const Json worker = {{"id", "42"}, {"first_name", "Ana"}, {"last_name", "Lopez"}};
    WorkerCommunicationPage page(worker, service);
    show(&page);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("rh-device-1"), true) != nullptr; }));
    // Row keys count positions after filtering, not device ids: devices 1 and 2 become rows 0 and
    // 1, so a row 2 would mean the other worker's device got through.
    EXPECT_EQ(kit::byKey(&page, QStringLiteral("rh-device-2")), nullptr);
    EXPECT_EQ(kit::byKey<QLabel>(&page, QStringLiteral("rh-device-subtitle-0"))->text(), "Actif · dernière activité 15/12/2026 08:02");
    // Without a device_name the platform serves as title.
    EXPECT_EQ(kit::byKey<QLabel>(&page, QStringLiteral("rh-device-title-1"))->text(), "ios");
    EXPECT_EQ(kit::byKey<QLabel>(&page, QStringLiteral("rh-device-subtitle-1"))->text(), "Révoqué · dernière activité inconnue");
    // A device that is already inactive offers no revoke button.
    EXPECT_EQ(kit::byKey(&page, QStringLiteral("rh-device-revoke-1")), nullptr);

    kit::click(kit::byKey(&page, QStringLiteral("rh-device-revoke-0")));
    ASSERT_TRUE(kit::waitUntil([&] { return snack(&page) == u"Appareil verrouillé"; }));
    ASSERT_TRUE(kit::requestsEnded());
    // A refused revocation does not reload the list; the accepted one after it does, which brings
    // the count to 2.
    EXPECT_EQ(backend.count("GET", "/rh/worker-devices"), 1);
    kit::click(kit::byKey(&page, QStringLiteral("rh-device-revoke-0")));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/rh/worker-devices") == 2; }));

    // Cancelled with both fields filled, then sent: refused inside the dialog
    // with what was typed kept, then accepted by the next press.
    for (const char* button : {"rh-notify-cancel", "rh-notify-send"}) {
        kit::click(kit::byKey(&page, QStringLiteral("rh-communication-notify")));
        auto* title = qobject_cast<QLineEdit*>(kit::waitForControl(page.window(), QStringLiteral("rh-notify-title")));
        ASSERT_NE(title, nullptr);
        title->setText(QStringLiteral(" Planning "));
        kit::byKey<QPlainTextEdit>(page.window(), QStringLiteral("rh-notify-message"))->setPlainText(QStringLiteral("Lundi 7 h"));
        kit::click(kit::byKey(page.window(), QString::fromLatin1(button)));
        // Wrapped in QByteArray to compare the characters; two plain char pointers would compare
        // addresses.
        if (QByteArray(button) == "rh-notify-send") {
            // A count of exactly 1 also proves that the cancelled pass sent nothing.
            ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/rh/notifications") == 1 && kit::requestsEnded(); }));
            // Same pointer as before, so the refusal left the original dialog open rather than
            // opening a new one.
            ASSERT_EQ(kit::byKey<QLineEdit>(page.window(), QStringLiteral("rh-notify-title"), true), title);
            EXPECT_EQ(title->text(), QStringLiteral(" Planning "));
            kit::click(kit::waitForControl(page.window(), QStringLiteral("rh-notify-send")));
        }
        // Reached by cancelling in the first pass and by the accepted second press in the other;
        // the dialog has to be gone before the next pass opens it again.
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.window(), QStringLiteral("rh-notify-title"), true) == nullptr; }));
        kit::settle();
        ASSERT_TRUE(kit::requestsEnded());
    }
    ASSERT_TRUE(kit::waitUntil([&] { return snack(&page) == u"Notification envoyée."; }));
    const QList<RecordedRequest> sent = backend.requests("POST", "/rh/notifications");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].body, R"({"worker_id":"42","type":"announcement","title":"Planning","body":"Lundi 7 h"})");
}

TEST_F(RhWorkerPagesTest, AuditEntriesOpenOntoTheirMessageAndJustification)
{
    // The bare string between the two entries is not an object and is skipped, so "Création" takes
    // row 1 and there is no row 2.
    backend.on("GET", "/rh/audit", 200,
               R"({"data":[{"action":"Validation","occurred_at":"2026-12-01 10:00","origin":"web","justification":"Oubli de badge"},
                           "texte",{"action":"Création","result":"ok","message":"Profil créé"}]})");
    const Json worker = {{"id", 42}, {"first_name", "Ana"}, {"last_name", "Lopez"}};
    WorkerAuditPage page(worker, service);
    show(&page);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("rh-audit-row-1"), true) != nullptr; }));
    EXPECT_EQ(backend.requests("GET", "/rh/audit").first().target, "/rh/audit?worker_id=42");
    EXPECT_EQ(kit::byKey(&page, QStringLiteral("rh-audit-row-2")), nullptr);
    // Date, result and origin keep their places even when one is missing, which leaves an empty
    // gap between the dots.
    EXPECT_EQ(kit::byKey<QLabel>(&page, QStringLiteral("rh-audit-subtitle-0"))->text(), "01/12/2026 10:00 ·  · web");
    EXPECT_EQ(kit::byKey<QLabel>(&page, QStringLiteral("rh-audit-subtitle-1"))->text(), " · ok · ");
    QWidget* details = kit::byKey(&page, QStringLiteral("rh-audit-details-0"));
    EXPECT_FALSE(details->isVisible());
    kit::click(kit::byKey(&page, QStringLiteral("rh-audit-row-0")));
    EXPECT_TRUE(details->isVisible());
    QStringList shown;
    for (const QLabel* label : details->findChildren<QLabel*>())
        shown << label->text();
    // The first entry has no message, so its details hold the justification label and no blank
    // line for the message.
    EXPECT_EQ(shown, QStringList{"Justification : Oubli de badge"});
}

// Through the registry: the HR page's creation opens the editor and its
// fifth tab the announcements; the worker file hands its record on, and the
// pages still to come show the placeholder.
TEST_F(RhWorkerPagesTest, TheAreasPagesAreReachedByTheirNames)
{
    backend.on("GET", "/rh/dashboard", 200, R"({"data":{}})");
    backend.on("GET", "/rh/audit", 200, R"({"data":[]})");
    backend.on("GET", "/rh/workers/5/contracts", 200, R"({"data":[]})");
    backend.on("GET", "/rh/workers/5/photo", 404, "{}");
    backend.on("GET", "/rh/workers/5/documents", 200, R"({"data":[]})");
    backend.on("GET", "/rh/workers/5/qualifications", 200, "{}");
    registerRhPages();
    // Names to remove from the registry at the end; a page added to the registration needs its
    // name here too, or it stays registered for later tests in the same process.
    const QStringList names{"RhSettingsPanel", "KioskDevicesPanel", "AbsenceTypesPanel", "TimeRulesPanel", "NotificationSettingsPanel", "RhPage",
                            "NotificationPanel", "WorkerEditPage", "WorkerContractsPage", "WorkerCommunicationPage", "WorkerAuditPage",
                            "WorkerHrFilePage", "TrainingManagementPanel", "WorkerTimeHistoryPage", "WorkerLeaveBalancesPage",
                            "TimeCorrectionsPanel", "LeaveRequestsPanel", "PayrollPanel"};
    // Looks among the top-level widgets because RhPage stands outside any page stack here, so the
    // editor opens as its own window.
    const auto findEditor = [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* editor = widget->objectName() == u"rh-worker-edit" ? qobject_cast<WorkerEditPage*>(widget) : nullptr)
                return editor;
        // The cast gives both returns the same type; a bare nullptr would break the lambda's
        // return type deduction.
        return static_cast<WorkerEditPage*>(nullptr);
    };
    {
        RhPage page(1, RhCreate::worker);
        show(&page);
        ASSERT_TRUE(kit::waitUntil([&] { return findEditor() != nullptr; }));
        EXPECT_TRUE(findEditor()->isCreation());
        // Ends the creation as an accepted save would, without sending one.
        closePageWithResult(findEditor(), QVariant(true));
        page._select(5);
        EXPECT_NE(qobject_cast<NotificationPanel*>(page.panel(5)), nullptr);
    }
    {
        TiskrelPageStack stack;
        stack.resize(900, 800);
        auto* file = new WorkerContractsPage(kEdited, service);
        stack.push(file);
        stack.show();
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(file, QStringLiteral("rh-file-button-audit"), true) != nullptr; }));
        kit::click(kit::byKey(file, QStringLiteral("rh-file-button-audit")));
        ASSERT_TRUE(kit::waitUntil([&] { return stack.count() == 2 && kit::byKey(stack.top(), QStringLiteral("rh-audit-content"), true); }));
        // The id 5 of kEdited shows up in the audit query, so the record did travel from one page
        // to the next.
        EXPECT_EQ(backend.requests("GET", "/rh/audit").first().target, "/rh/audit?worker_id=5");
        stack.pop();
        ASSERT_TRUE(kit::waitUntil([&] { return stack.count() == 1; }));
        kit::click(kit::byKey(file, QStringLiteral("rh-file-button-hr")));
        ASSERT_TRUE(kit::waitUntil([&] { return stack.count() == 2; }));
        auto* hrFile = qobject_cast<WorkerHrFilePage*>(stack.top());
        ASSERT_NE(hrFile, nullptr);
        // Waits until the sections exist, so the page is not popped while still loading.
        ASSERT_TRUE(kit::waitUntil([&] { return hrFile->sections() != nullptr; }));
        stack.pop();
        ASSERT_TRUE(kit::waitUntil([&] { return stack.count() == 1; }));
        kit::settle();
    }
    // Both blocks have closed by now, so their pages are destroyed before the names are removed.
    ASSERT_TRUE(kit::requestsEnded());
    for (const QString& name : names)
        PageRegistry::unregisterPage(name);
}
