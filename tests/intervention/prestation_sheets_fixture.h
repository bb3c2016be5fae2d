/*
 * Stands in for the intervention API, so that a screen test runs against known days and tasks.
 * kDays is the fixed answer for the list of days, while task() builds the answer for one task from
 * the id and index in the request, with ids and dates that agree with that list. SheetsTest points
 * the configuration at the fake backend and registers both routes before the test body, then ends
 * the requests and unloads the configuration.
 */
#pragma once

// The sample days and tasks the screen tests of the review share.

#include "core/config/app_config.h"
#include "core/ui/focus_dialog.h"
#include "core/utils/json.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace sheets {

// Three days: Anne's (512: two tasks), Bruno's the same date (600, one task),
// and Chloé's the next day (700, then 701 with two tasks).
inline const char* const kDays = R"({"data": {"workers": [
  {"name": "Chloé", "color": "#2563EB", "date": "2024-05-07",
   "day": {"started_at": "08:00:00", "ended_at": "16:00:00", "progress_percent": 100, "sessions": [{"started_at": "08:00:00", "ended_at": "16:00:00"}]},
   "interventions": [
     {"id": 700, "client": "Café du Parc", "started_at": "08:30:00", "ended_at": "10:00:00", "status": {"label": "En cours"},
      "presentations": [{"detail_id": 700, "work_type_label": "Pose", "work_type_color": "#10B981", "minutes": 90}]},
     {"id": 701, "client": "Hôtel Beauregard", "started_at": "11:00:00", "ended_at": "15:00:00",
      "presentations": [{"detail_id": -701001, "work_type_label": "Pose", "work_type_color": "#10B981", "minutes": 60},
                        {"detail_id": -701002, "work_type_label": "Régie", "work_type_color": "#F59E0B", "minutes": 61}]}]},
  {"name": "bruno", "color": "#FFD54F", "date": "2024-05-06",
   "day": {"started_at": "07:30:00", "ended_at": "12:00:00", "progress_percent": 85, "sessions": [{"started_at": "07:30:00"}]},
   "interventions": [{"id": 600, "client": "Bureau Delvaux", "started_at": "08:00:00", "ended_at": "11:00:00",
                      "presentations": [{"detail_id": 600, "work_type_label": "Atelier", "work_type_color": "#64748B", "minutes": 45}]}]},
  {"name": "Anne", "color": "#16A34A", "date": "2024-05-06",
   "day": {"started_at": "07:00:00", "ended_at": "15:30:00", "progress_percent": 60, "sessions": [{"started_at": "07:00:00", "ended_at": "15:30:00"}]},
   "interventions": [{"id": 512, "client": "Boulangerie Dupont", "started_at": "08:00:00", "ended_at": "11:45:00", "status": {"label": "À confirmer"},
                      "presentations": [{"detail_id": -512001, "work_type_label": "Pose", "work_type_color": "#10B981", "minutes": 120},
                                        {"detail_id": -512003, "work_type_label": "SAV", "work_type_color": "#EF4444", "minutes": 0}]}]}]}})";

// Each task carries these catalogs, and the selection in task() must name ids found here: job type
// 1, work type 10, billing target 1.
inline const Json kCatalogs = Json::parse(R"({
  "job_types": [{"id": 1, "libelle": "Menuisier", "taux_horaire": 52.5}, {"id": 2, "libelle": "Poseur", "taux_horaire": 45}],
  "work_types": [{"id": 10, "code": "pose", "libelle": "Pose"}, {"id": 11, "code": "sav", "libelle": "Dépannage SAV", "est_sav": true}],
  "billing_targets": [{"id": 1, "label": "Client"}, {"id": 2, "label": "Chantier"}]})");

// The task of an intervention and index, as the backend gives it; provisional: a client still to confirm.
inline Json task(qint64 interventionId, qint64 index, bool provisional = false)
{
    // Must give the detail ids written in kDays. Interventions 512 and 701 use a negative id made
    // of intervention and index, so 512 at index 2 gives -(512000 + 2 + 1) = -512003, and 701 at
    // index 0 gives -701001. The others repeat the intervention id, whatever the index.
    const qint64 detailId = interventionId == 512 || interventionId == 701 ? -(interventionId * 1000 + index + 1) : interventionId;
    Json client = {{"id", 5}, {"name", json::str(QStringLiteral("Client %1").arg(interventionId))}, {"address", "Rue Haute 12, 1000 Bruxelles"}};
    // Replaces the whole client instead of adding a flag, so a provisional client has no id.
    if (provisional)
        client = {{"name", "Nouveau client"}, {"address", "Chaussée de Liège 8, 5000 Namur"}, {"needs_confirmation", true}};
    // The date has to follow the day that holds the intervention in kDays; the schedule is the
    // same for every task.
    return Json{{"detail_id", detailId},
                {"intervention_id", interventionId},
                {"task_index", index},
                {"date", interventionId == 700 || interventionId == 701 ? "2024-05-07" : "2024-05-06"},
                {"client", client},
                {"schedule", {{"started_at", "08:00:00"}, {"ended_at", "11:45:00"}}},
                {"work", {{"original_minutes", 95}, {"description_from_assistant", "Pose de deux portes."}}},
                {"travel", {{"actual_minutes", 25}, {"distance_km", 18.5}}},
                {"pricing", {{"hourly_rate", 52.5}, {"km_rate", 0.45}}},
                {"materials", {{"assistant_text", "2 portes"}, {"purchase_amount", 412.345}}},
                {"selection", {{"job_type_id", 1}, {"work_type_id", 10}, {"billing_target_id", 1}}},
                {"catalogs", kCatalogs}};
}

class SheetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("INTERVENTIONS_API_BASE_URL=%1/api/v1/\n").arg(backend.baseUrl()));
        backend.on("GET", "/api/v1/daily-services/mobile", 200, kDays);
        // The id is the last part of the path; text that is not a number counts as 0. The
        // provisional ids are read on each request, so a test can add one after SetUp.
        backend.on("GET", "/api/v1/daily-services/interventions/*", [this](const RecordedRequest& request) {
            const qint64 id = request.path.section(QLatin1Char('/'), -1).toLongLong();
            const qint64 index = request.queryValue("task_index").toLongLong();
            return FakeResponse::json(200, json::dump(Json{{"data", task(id, index, provisional.contains(id))}}));
        });
    }
    void TearDown() override
    {
        // Held answers go out first, since a request still waiting for one would make the
        // requestsEnded() check fail. The configuration goes last, once the requests are over.
        held.release();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                top->close();
        kit::dropDeleted();
        EXPECT_TRUE(kit::requestsEnded());
        AppConfig::unload();
    }

    // The task loads asked for, as "intervention:index".
    QStringList taskLoads() const
    {
        // Keeps the order of the requests and their repeats, so a second load of the same task
        // shows up. PDF requests share the prefix and are left out.
        QStringList loads;
        for (const RecordedRequest& request : backend.requests())
            if (request.method == u"GET" && request.path.startsWith(QLatin1String("/api/v1/daily-services/interventions/"))
                && !request.path.endsWith(QLatin1String("/pdf")))
                loads << request.path.section(QLatin1Char('/'), -1) + u':' + request.queryValue("task_index");
        return loads;
    }
    static QWidget* shown(QWidget* root, const QString& key)
    {
        // Removes widgets waiting for deletion before the search, so a replaced one cannot be
        // found under the same key.
        kit::dropDeleted();
        return kit::byKey(root, key, true);
    }

    FakeBackend backend;
    HeldAnswers held;
    TestSession session;
    // Interventions answered with a client to confirm. It is destroyed before backend, whose
    // handler reads it, so TearDown must end the requests.
    QList<qint64> provisional;
};

} // namespace sheets
