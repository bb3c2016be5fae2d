/*
 * Gives the page tests a fake server whose state is plain JSON. The three builders make list
 * entries and details, and EncodageTest answers requests from the clients and details members. A
 * test fills those two members first, then calls open(), waits on settled() and reads the page
 * through shown() and valueOf(). The request handlers take the mutex before touching that state,
 * so a test that changes it while requests may be running needs the same lock.
 */
#pragma once

#include "core/config/app_config.h"
#include "core/ui/snack_bar.h"
#include "core/utils/json.h"
#include "encodage_kolbrix/encodage_kolbrix_page.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QLabel>
#include <QMap>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace encodage_test {

inline const QString kBase = QStringLiteral("/api/v1/daily-services/validated");

inline Json service(qint64 id, const char* work = "Entretien", const char* colour = "#10B981")
{
    return {{"idPrestationJournaliere", id}, {"typeTravail", work}, {"typeTravailCouleur", colour},
            {"utilisateurNom", "Léa Martin"}, {"date", "2025-03-07"}};
}

inline Json plainDetail(qint64 id)
{
    Json detail = Json::parse(R"({"travailRealise": "", "materielUtilise": "Joint", "dureeTravail": 95, "dateAjout": "2025-03-07 14:05",
        "typeTache": "Dépannage", "pa": 0, "pv": 0, "prixMaterielACalculer": false, "typeTravail": "Entretien",
        "ClientNom": "Dupont", "clientAdresse": "Rue Haute 4, 1000 Bruxelles", "dureeDeplacement": 30, "dureeTotale": 125,
        "tauxHoraire": 45, "emplacementEncodage": "Facture atelier", "prixMo": 42.125, "prixDepla": "10,5", "utilisateurNom": "Léa Martin"})");
    detail["IdPrestationJournaliere"] = id;
    return detail;
}

// Keys in regie replace the defaults below, so a case names just what differs: {"total", 120}
// turns the total of 80 into 120 and leaves the gesture at 80.
inline Json regieDetail(qint64 id, Json regie)
{
    Json base = {{"date", "2025-03-07"}, {"prestations", 1}, {"techniciens", 2},
                 {"mainOeuvre", Json::array({{{"libelle", "Pose"}, {"heures", 1.5}, {"tauxHoraire", 45}}})},
                 {"travailRealise", "Pose chaudière"}, {"materiel", "Chaudière"}, {"pa", 0}, {"pv", 0}, {"kms", 12.5},
                 {"prixKm", 0.35}, {"total", 80}, {"gesteCommercial", 80}};
    base.update(regie);
    Json detail = plainDetail(id);
    detail["regie"] = base;
    return detail;
}

// The queue on a fake backend: the list, one detail per absolute id and
// mode, and the process call, which takes the service out of the queue.
class EncodageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("INTERVENTIONS_API_BASE_URL=%1/api/v1/\n").arg(backend.baseUrl()));
        backend.on("GET", kBase, [this](const RecordedRequest&) {
            std::lock_guard lock(mutex);
            return FakeResponse::json(200, json::dump(Json{{"client", clients}}));
        });
        backend.on("GET", kBase + "/*", [this](const RecordedRequest& request) {
            std::lock_guard lock(mutex);
            // The key joins the last path segment and the mode: ".../17?encoding_mode=chantier"
            // looks up "17:chantier", the form setDetail() stores. An id with no stored detail
            // gets a 404, which tests use as a failed load.
            const QString key = request.path.section(u'/', -1) + u':' + request.queryValue("encoding_mode");
            if (!details.contains(key))
                return FakeResponse::json(404, "{}");
            return FakeResponse::json(200, json::dump(details.value(key)));
        });
        backend.on("POST", kBase + "/*", [this](const RecordedRequest& request) {
            std::lock_guard lock(mutex);
            // A refusal travels with status 200, so the page has to find it in the body. The queue
            // is left as it was.
            if (processRefusal)
                return FakeResponse::json(200, *processRefusal);
            // The id is the segment before the last one, 17 in ".../17/process". The chantier mode
            // gives back the sign lost in the path, so -17 is the entry removed below. A client
            // stays listed even when its last service goes.
            const qint64 number = request.path.section(u'/', -2, -2).toLongLong();
            const qint64 id = request.queryValue("encoding_mode") == u"chantier" ? -number : number;
            for (Json& client : clients) {
                Json kept = Json::array();
                for (const Json& item : client["prestation"])
                    if (item["idPrestationJournaliere"].get<qint64>() != id)
                        kept.push_back(item);
                client["prestation"] = kept;
            }
            return FakeResponse::json(200, "");
        });
    }
    void TearDown() override
    {
        // Held answers must go out first, otherwise the wait for the requests to end below could
        // not succeed. The configuration is unloaded last, once the pages are closed.
        held.release();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                top->close();
        kit::dropDeleted();
        EXPECT_TRUE(kit::requestsEnded());
        AppConfig::unload();
    }

    void setDetail(qint64 id, Json detail)
    {
        std::lock_guard lock(mutex);
        // The sign of the id picks the mode: -17 is stored as "17:chantier", 7 as "7:invoice".
        const QString key = QString::number(id < 0 ? -id : id) + u':' + (id < 0 ? QStringLiteral("chantier") : QStringLiteral("invoice"));
        details.insert(key, std::move(detail));
    }
    std::unique_ptr<EncodageKolbrixPage> open()
    {
        auto page = std::make_unique<EncodageKolbrixPage>();
        page->resize(1366, 860);
        page->show();
        return page;
    }
    // Also true when nothing is selected, so tests that need a loaded detail check page.detail()
    // as well.
    static bool settled(const EncodageKolbrixPage& page) { return !page.isListLoading() && !page.isDetailLoading(); }
    static QWidget* shown(QWidget* root, const QString& key)
    {
        kit::dropDeleted();
        return kit::byKey(root, key, true);
    }
    // The value label of a row, "" when the row is not shown.
    static QString valueOf(QWidget* root, const QString& section, const QString& label)
    {
        // A missing row or value label gives "<no row>", which keeps it distinct from a row whose
        // value is empty.
        QWidget* row = shown(root, QStringLiteral("encodage-row-%1-%2").arg(section, label));
        auto* value = row ? row->findChild<QLabel*>(QStringLiteral("encodage-value")) : nullptr;
        return value ? value->text() : QStringLiteral("<no row>");
    }
    static QString lastSnack(QWidget* page)
    {
        const QList<TiskrelSnackBar*> bars = page->window()->findChildren<TiskrelSnackBar*>();
        return bars.isEmpty() ? QString() : bars.constLast()->text();
    }

    FakeBackend backend;
    HeldAnswers held;
    TestSession session;
    std::mutex mutex;
    Json clients = Json::array();
    QMap<QString, Json> details;
    // While set, this is the body of the POST answers; reset it to let the next validation
    // through.
    std::optional<QByteArray> processRefusal;
};

} // namespace encodage_test
