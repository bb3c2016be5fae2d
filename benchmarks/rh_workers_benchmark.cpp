// Decodes an HR answer of 2,000 worker records by the HR service's rule and
// builds the workers list from them, and prints both times (medians of five
// rounds). Run: QT_QPA_PLATFORM=offscreen bin/bench_rh_workers
#include "core/config/app_config.h"
#include "rh/rh_blocks.h"
#include "rh/services/rh_service.h"
#include "rh/workers_panel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWorkers = 2000;
constexpr int kRounds = 5;

// Builds the answer body that the rounds decode, the same on each run since the fields follow from
// n alone. For n = 21 the worker has id 22, number RH-00021 and manager "3" (21 / 10 + 1, sent as
// text), is inactive (a multiple of 7) and has no email key (a multiple of 3).
QByteArray benchAnswer()
{
    const char* names[] = {"Élodie", "Jean", "Zoé", "Karim", "Inès", "Lucas", "Œlie", "Sofia"};
    Json data = Json::array();
    for (int n = 0; n < kWorkers; ++n) {
        Json worker{{"id", n + 1},
                    {"first_name", names[n % 8]},
                    {"last_name", json::str(QStringLiteral("Nom %1").arg(n))},
                    {"employee_number", json::str(QStringLiteral("RH-%1").arg(n, 5, 10, QLatin1Char('0')))},
                    {"active", n % 7 != 0},
                    {"manager_worker_id", n ? Json(json::str(QString::number(n / 10 + 1))) : Json(nullptr)},
                    {"daily_hours", 7.6},
                    {"clocking_configuration", {{"enabled", true}, {"require_registered_device", false}, {"require_biometric", false},
                                                {"allow_offline", true}, {"require_gps", n % 2 == 0}, {"require_selfie", false}}},
                    {"emergency_contact", {{"name", "Proche"}, {"phone", "+32 10 45 67 00"}, {"relationship", "Parent"}}}};
        if (n % 3)
            worker["email"] = json::str(QStringLiteral("travailleur%1@exemple.be").arg(n));
        data.push_back(std::move(worker));
    }
    return json::dump(Json{{"data", data}, {"meta", {{"total", kWorkers}}}});
}

// Takes a copy, so sorting leaves the caller's round order alone. The list must not be empty; with
// five rounds the result is the value at index 2.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // A platform already chosen in the environment is kept. This must come before QApplication,
    // which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // The panel's own first load goes nowhere: no session, and a closed port.
    AppConfig::loadText(QStringLiteral("RH_API_BASE_URL=http://127.0.0.1:9/rh\n"));

    HttpResponse response;
    response.status = 200;
    response.body = benchAnswer();

    WorkersPanel panel{RhService()};
    panel.resize(1000, 800);
    panel.show();
    // Runs the events of the first show here, so they are not counted in the first round.
    QCoreApplication::processEvents();

    std::vector<double> decodeMs, buildMs;
    qsizetype decoded = 0;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const QList<Json> workers = RhService::dataList(RhService::_decode(response));
        decodeMs.push_back(timer.nsecsElapsed() / 1e6);
        decoded = workers.size();

        // The decode time is already stored, so the restart leaves only the list building in the
        // second figure.
        timer.restart();
        panel.area()->showContent(panel._content(workers));
        // Inside the timed span, so layout and paint events posted for the new content count as
        // part of building it.
        QCoreApplication::processEvents();
        buildMs.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("workers decoded        %lld (%.1f KiB of JSON)\n", qlonglong(decoded), response.body.size() / 1024.0);
    std::printf("decode, median ms      %.2f\n", median(decodeMs));
    std::printf("list built, median ms  %.2f\n", median(buildMs));
    return 0;
}
