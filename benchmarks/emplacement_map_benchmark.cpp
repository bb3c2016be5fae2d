// Paints one technician's day of 10,000 recorded positions on the locations
// map (the line through all of them and a marker on each), and prints the
// first paint and the repaint after a drag of the map, in ms (median of the
// rounds). No tile server answers: the ground is grey, the cost is the
// track's. Run: QT_QPA_PLATFORM=offscreen bin/bench_emplacement_map
#include "core/config/app_config.h"
#include "core/widgets/slippy_map.h"
#include "emplacement/widgets/emplacement_map_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kPoints = 10000;
constexpr int kRounds = 15;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // A port nothing listens on: every tile fails at once and stays grey.
    AppConfig::loadText(QStringLiteral("MAP_TILE_URL=http://127.0.0.1:9/{z}/{x}/{y}.png\n"));
    EmplacementMapData data;
    data.lastPositions = false;
    data.user = EmplacementUser{1, QStringLiteral("Marie Dupont"), QStringLiteral("#2E7D32")};
    const QDateTime start(QDate(2026, 3, 4), QTime(7, 0));
    for (int i = 0; i < kPoints; ++i) {
        // A wandering day around Namur, a point every few seconds.
        const double t = i / double(kPoints);
        data.positions.append(GpsPosition{data.user->name, data.user->colorHex, 50.4669 + 0.03 * std::sin(t * 37) * t,
                                          4.8675 + 0.05 * std::cos(t * 23) * t, start.addSecs(i * 3).toString(Qt::ISODate)});
    }
    data.summary = GpsHistorySummary{kPoints, data.positions.constFirst().recordedAt, data.positions.constLast().recordedAt};

    EmplacementMapPanel panel(data);
    panel.resize(1280, 800);
    panel.show();
    QCoreApplication::processEvents();
    TiskrelSlippyMap* map = panel.map();
    QImage target(map->size(), QImage::Format_ARGB32_Premultiplied);

    std::vector<double> first;
    std::vector<double> dragged;
    for (int round = 0; round < kRounds; ++round) {
        map->setCenter(data.positions.constFirst().point());
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        map->render(&target);
        first.push_back(timer.nsecsElapsed() / 1e6);

        map->panBy(QPointF(180, -120));
        timer.restart();
        map->render(&target);
        dragged.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("locations map, track of %d points with %lld markers: first paint %.2f ms, drag repaint %.2f ms (median of %d)\n",
                kPoints, static_cast<long long>(map->markers().size()), median(first), median(dragged), kRounds);
    return 0;
}
