// Paints the technicians' week grid with 1,400 interventions (200 a day,
// spread over the hours, several technicians), and prints the first paint
// and the repaint after a scroll, in ms (median of the rounds).
// Run: QT_QPA_PLATFORM=offscreen bin/bench_weekly_agenda
#include "technicians/weekly_agenda.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kPerDay = 200;
constexpr int kRounds = 15;

// Sorts its own copy and returns the middle value, index 7 of the 15 rounds; at() throws if the
// list is empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QDate monday(2026, 3, 2);
    QList<QDateTime> days;
    for (int i = 0; i < 7; ++i)
        days.append(QDateTime(monday.addDays(i), QTime(0, 0)));
    QList<Json> technicians;
    const char* colours[] = {"#2E7D32", "#FFD54F", "#4D79E6", "#C62828", "#6A1B9A"};
    for (int t = 0; t < 5; ++t)
        technicians.append(Json{{"keycloak_id", "k" + std::to_string(t)}, {"couleur", colours[t]}});
    QList<Json> interventions;
    for (int d = 0; d < 7; ++d)
        for (int n = 0; n < kPerDay; ++n) {
            // Starts fall in the hours 6 to 21, at varied minutes, and last 30 to 209 minutes. For
            // n = 10 that is 08:10 (6 + 50 % 16, 70 % 60) to 08:50. Late ones cross midnight: n =
            // 179 runs from 21:53 to 01:22 the next day.
            const QDateTime start(monday.addDays(d), QTime(6 + (n * 5) % 16, (n * 7) % 60));
            // Ids run from 0 to 1399 without a repeat, and n % 5 gives each intervention one of
            // the five technicians above.
            interventions.append(Json{{"id", d * kPerDay + n},
                                      {"nomClient", "Client " + std::to_string(n)},
                                      {"adresse", "Rue Haute " + std::to_string(n) + ", 5000 Namur"},
                                      {"keycloak_id", "k" + std::to_string(n % 5)},
                                      {"date_debut", start.toString(Qt::ISODate).toStdString()},
                                      {"date_fin", start.addSecs(60 * (30 + n % 180)).toString(Qt::ISODate).toStdString()}});
        }

    WeeklyAgenda agenda(days, days.at(2), interventions, technicians, {});
    agenda.resize(1280, 800);
    agenda.show();
    QCoreApplication::processEvents();
    QWidget* body = agenda.body();
    // Sized only after the events above have laid the agenda out. It covers the whole body, so the
    // scrolled part can be drawn at its own coordinates.
    QImage target(body->size(), QImage::Format_ARGB32_Premultiplied);

    std::vector<double> first;
    std::vector<double> scrolled;
    for (int round = 0; round < kRounds; ++round) {
        agenda.scrollArea()->verticalScrollBar()->setValue(0);
        // Handles the scroll's own repaint before the timer starts, so that only the render call
        // is measured.
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        body->render(&target, QPoint(), QRegion(agenda.scrollArea()->viewport()->rect()));
        first.push_back(timer.nsecsElapsed() / 1e6);

        agenda.scrollArea()->verticalScrollBar()->setValue(400);
        QCoreApplication::processEvents();
        // The visible part in the body's coordinates. The offset has to equal the scroll value set
        // above, and the scroll range has to reach it, since setValue clamps to the maximum.
        const QRect shown = agenda.scrollArea()->viewport()->rect().translated(0, 400);
        timer.restart();
        body->render(&target, shown.topLeft(), QRegion(shown));
        scrolled.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("weekly agenda, %lld interventions: first paint %.2f ms, scrolled repaint %.2f ms (median of %d)\n",
                static_cast<long long>(interventions.size()), median(first), median(scrolled), kRounds);
    return 0;
}
