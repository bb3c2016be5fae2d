/*
 * Sets up a fake backend, a fixed clock and the configuration that points the app at that backend,
 * then answers the requests of the history and detail pages from a few fields. A test changes
 * those fields, or registers a handler of its own, to get other answers. The handlers read the
 * fields under the mutex, so a test that changes them once a page is open must hold it too.
 * TearDown works in a fixed order: answers still held are released, windows closed, requests
 * awaited, and then configuration and clock are put back.
 */
#pragma once

// The week, the users and the details the history and detail tests share.

#include "core/config/app_config.h"
#include "core/ui/snack_bar.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "intervention/intervention_detail_page.h"
#include "intervention/interventions_page.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QMap>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace history {

// Three interventions of Wednesday 5 March 2025: Anne's two, and one
// without a number that only has a task sheet.
inline const char* const kWednesday = R"({"data": [
  {"id": 41, "date_debut": "2025-03-05T08:00:00Z", "date_fin": "2025-03-05T09:30:00Z", "duree_minutes": 90,
   "nomClient": "Boulangerie Dupont", "adresse": "Rue Haute 12, 1000 Bruxelles", "utilisateur": {"nom": "Anne Lambert"},
   "statut": {"code": "en_cours", "libelle": "En cours"},
   "pdfPreviews": [{"label": "Pose", "taskIndex": 0}], "reports": [{"id": "77", "label": "Pose"}]},
  {"id": 17, "date_debut": "2025-03-05T10:00:00Z", "date_fin": "2025-03-05T11:05:00Z",
   "nomClient": "Hôtel Beauregard", "adresse": "Place du Marché 3, 5000 Namur", "utilisateur": {"nom": "Anne Lambert"},
   "statut": {"code": "completee", "libelle": "Complétée"}},
  {"id": 0, "date_debut": "2025-03-05T13:00:00Z", "nomClient": "  ", "statut": {"code": "a_confirmer"},
   "pdfPreviews": [{"label": "Visite"}]}
]})";

// Three kinds of user: one with a full name, one known by email alone, and one with an empty
// keycloak id, who counts as a user but cannot be filtered on.
inline const char* const kUsers = R"({"data": [
  {"keycloak_id": "kc-1", "prenom": "Anne", "nom": "Lambert", "email": "anne@acme.be"},
  {"keycloak_id": "kc-2", "email": "bruno@acme.be"},
  {"keycloak_id": "", "prenom": "Sans", "nom": "Compte"}
]})";

// A task of intervention 41: planned 45 minutes, ended, two tasks, one
// travel segment from the office, validated by kc-1 without a name.
inline Json detail(qint64 index = 0)
{
    Json task = Json::parse(R"({
      "intervention_id": 41, "detail_id": -41001, "date": "2025-03-05",
      "client": {"id": 5, "name": "Boulangerie Dupont", "address": "Rue Haute 12, 1000 Bruxelles"},
      "work": {"original_minutes": 45, "description_from_assistant": "Pose de deux portes."},
      "status": {"code": "en_cours"},
      "schedule": {"duration_minutes": 45, "started_at": "2025-03-05T08:00:00Z", "ended_at": "2025-03-05T08:45:00Z"},
      "presentations": [
        {"task_index": 0, "work_type_label": "Pose", "job_type_label": "Poseur", "original_minutes": 65.4},
        {"task_index": 1, "work_type_label": "Réglage", "job_type_label": "Menuisier", "minutes": 30}],
      "travel": {"segments": [{"to_intervention_id": 41, "duration_minutes": 65.4, "distance_km": 18.44},
                              {"from_intervention_id": 40, "to_intervention_id": 41, "duration_minutes": 25}]},
      "billing_record": {"validated_at": "2025-03-14T08:05:00Z", "validated_by_keycloak_id": "kc-1"}
    })");
    // The index is set afterwards so that one text serves whichever task is asked for; the rest of
    // the detail stays the same.
    task["task_index"] = index;
    return task;
}

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Wednesday 5 March 2025, midday.
        Clock::setForTesting(QDateTime(QDate(2025, 3, 5), QTime(12, 0)));
        // One server plays three services, told apart by path: arg() puts the same base URL in
        // place of each %1, so the interventions requests arrive under /iv.
        AppConfig::loadText(QStringLiteral("INTERVENTIONS_API_BASE_URL=%1/iv/\nTISKREL_SERVER_API_URL=%1/main\n"
                                           "VORTAN_API_BASE_URL=%1/vortan\n")
                                .arg(backend.baseUrl()));
        backend.on("GET", "/vortan/me/companies", 200, R"({"data": [{"slug": "acme", "nom": "Acme"}]})");
        backend.on("GET", "/main/company/users", [this](const RecordedRequest&) {
            std::lock_guard<std::mutex> lock(mutex);
            return FakeResponse::json(200, users);
        });
        backend.on("GET", "/main/company/profile", 200, R"({"data": {"nom": "Acme SRL"}, "meta": {"user": {}}})");
        backend.on("GET", "/main/company/user-access", 200, R"({"data": {}})");
        // The two settings answer 404, so the pages under test run without them.
        backend.on("GET", "/iv/settings/application", 404, "");
        backend.on("GET", "/iv/settings/mobile-config", 404, "");
        // A day listed as failing answers 500 even if it also has data. A day without an entry
        // answers an empty list, so a test names just the days it cares about.
        backend.on("GET", "/iv/interventions", [this](const RecordedRequest& request) {
            std::lock_guard<std::mutex> lock(mutex);
            const QString date = request.queryValue("date");
            if (failingDays.contains(date))
                return FakeResponse::json(500, R"({"message": "Panne"})");
            return FakeResponse::json(200, byDate.value(date, R"({"data": []})"));
        });
        // The pattern also catches the address of the task sheet, so the "/pdf" ending has to be
        // tested before a detail is built.
        backend.on("GET", "/iv/daily-services/interventions/*", [this](const RecordedRequest& request) {
            if (request.path.endsWith(QLatin1String("/pdf")))
                return FakeResponse::json(404, R"({"message": "Aucune fiche."})");
            std::lock_guard<std::mutex> lock(mutex);
            // A request without task_index converts to 0 and so gets the first task.
            const qint64 index = request.queryValue("task_index").toLongLong();
            const Json data = details.contains(index) ? details.value(index) : detail(index);
            return FakeResponse::json(200, json::dump(Json{{"data", data}}));
        });
        byDate.insert(QStringLiteral("2025-03-05"), kWednesday);
    }
    void TearDown() override
    {
        // Has to come first: a request whose answer is still held could not end, and the check for
        // ended requests below would fail.
        held.release();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                top->close();
        kit::dropDeleted();
        EXPECT_TRUE(kit::requestsEnded());
        // Comes after the wait, so that no request under way loses the configuration it was sent
        // with.
        AppConfig::unload();
        Clock::setForTesting(std::nullopt);
    }

    // The caller owns the page, which therefore goes at the end of the test body, before TearDown.
    // Loading may still be under way on return, so tests wait for loaded() first.
    std::unique_ptr<InterventionsPage> openHistory(int width = 1280)
    {
        auto page = std::make_unique<InterventionsPage>();
        page->resize(width, 900);
        page->show();
        return page;
    }
    static bool loaded(const InterventionsPage& page) { return !page.isLoading(); }

    // The "date" of each day request, in the order sent.
    QStringList sentDates() const
    {
        QStringList dates;
        for (const RecordedRequest& request : backend.requests("GET", "/iv/interventions"))
            dates << request.queryValue("date");
        return dates;
    }
    int userLoads() const { return backend.count("GET", "/main/company/users"); }

    // Looks through the top-level windows, because a message may be shown in another window than
    // the page. Empty when there is none.
    static QString lastSnack(QWidget* any)
    {
        QStringList texts;
        for (QWidget* top : QApplication::topLevelWidgets())
            for (TiskrelSnackBar* bar : top->findChildren<TiskrelSnackBar*>())
                texts << bar->text();
        (void)any;
        return texts.isEmpty() ? QString() : texts.constLast();
    }
    // Clears widgets already marked for deletion before searching, so that a rebuilt part of the
    // page is not found in its old form.
    static QWidget* shown(QWidget* root, const QString& key)
    {
        kit::dropDeleted();
        return kit::byKey(root, key, true);
    }
    // The detail page shown as a window of its own (no navigator in these tests).
    static InterventionDetailPage* detailWindow()
    {
        kit::dropDeleted();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* page = qobject_cast<InterventionDetailPage*>(top); page && page->isVisible())
                return page;
        return nullptr;
    }

    // Declared before the held answers and the session, so it is destroyed after them.
    FakeBackend backend;
    HeldAnswers held;
    TestSession session;
    // Guards the four fields below, which the handlers read while they answer.
    mutable std::mutex mutex;
    // The answer body of each day, keyed by ISO date.
    QMap<QString, QByteArray> byDate;
    QStringList failingDays;
    QByteArray users = kUsers;
    // Details that differ from the default one, keyed by task index.
    QMap<qint64, Json> details;
};

} // namespace history
