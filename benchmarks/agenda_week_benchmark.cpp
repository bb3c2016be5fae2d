// The agenda's week view on a board of 7 days, 25 calendars and 600 entries
// (groups of one to three calendars, overlapping through the day): the lane
// layout of every day, and the building and one paint of the whole week, in
// ms (median of the rounds).
// Run: QT_QPA_PLATFORM=offscreen bin/bench_agenda_week
#include "agenda/agenda_week_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kDays = 7;
constexpr int kColumns = 25;
constexpr int kEntries = 600;
// An odd count leaves one true middle sample: with 15 rounds, median reads index 7 of the sorted
// times.
constexpr int kRounds = 15;

// Takes the vector by value, so sorting leaves the caller's samples in round order. An even count
// would give the upper of the two middle values, and an empty vector makes at() throw.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Nothing here is random, so each run measures the same board.
AgendaBoard weekBoard()
{
    Json days = Json::array();
    const QDate monday(2026, 3, 2);
    for (int d = 0; d < kDays; ++d)
        days.push_back({{"date", agenda::dayText(monday.addDays(d)).toStdString()}, {"weekday", "jour"}, {"label", std::to_string(2 + d) + " mars"},
                        {"is_today", d == 2}});
    Json columns = Json::array();
    const char* colours[] = {"#2E7D32", "#1565C0", "#F57C00", "#C62828", "#6A1B9A"};
    for (int c = 0; c < kColumns; ++c)
        columns.push_back({{"id", "w" + std::to_string(c)}, {"name", "Ouvrier " + std::to_string(c)}, {"color", colours[c % 5]}});
    Json entries = Json::array();
    int made = 0;
    // n counts appointments and made counts entries, so only made ends the loop. Three successive
    // appointments give 1 + 2 + 3 entries, hence 600 entries come from 300 appointments. The
    // column step of 7 keeps one appointment's calendars distinct: n = 20 lands on w20, w2 and w9.
    for (int n = 0; made < kEntries; ++n) {
        const int day = n % kDays;
        // Minutes since midnight, from 07:00 to 18:55 in steps of five. Some entries run past the
        // closing hour of 20 set in meta: n = 41 starts at 18:55, lasts 113 minutes and ends at
        // 20:48.
        const int start = 7 * 60 + (n * 35) % (12 * 60);
        // One appointment on one to three calendars: one entry each.
        for (int k = 0; k <= n % 3 && made < kEntries; ++k, ++made)
            entries.push_back({{"id", std::to_string(n)}, {"column", "w" + std::to_string((n + k * 7) % kColumns)},
                               {"day", agenda::dayText(monday.addDays(day)).toStdString()}, {"title", "Rendez-vous " + std::to_string(n)},
                               {"time", agenda::clockText(start).toStdString()}, {"start_minutes", start}, {"duration_minutes", 30 + (n * 13) % 150},
                               {"client", "Client " + std::to_string(n)}});
    }
    const Json data = {{"date", "2026-03-04"}, {"days", days}, {"columns", columns}, {"entries", entries}};
    const Json meta = {{"can_manage", true}, {"hours", {{"start", 7}, {"end", 20}}}};
    return AgendaBoard::fromJson(data, meta);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const AgendaBoard board = weekBoard();
    QWidget page;
    std::vector<double> lanes;
    std::vector<double> built;
    std::vector<double> painted;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        // Grouping the entries and sorting the groups by day count in the lane time too.
        const QList<AgendaWeekView::Group> groups = AgendaWeekView::_groups(board, {});
        qsizetype laid = 0;
        for (int d = 0; d < kDays; ++d) {
            QList<AgendaWeekView::Group> timed;
            for (const AgendaWeekView::Group& group : groups)
                if (group.first().day == board.days.at(d).date)
                    timed.append(group);
            laid += AgendaWeekView::_laneItems(timed).size();
        }
        lanes.push_back(timer.nsecsElapsed() / 1e6);
        // Checked after the sample is taken. A mismatch is only reported on stderr; the rounds go
        // on and the exit code stays 0.
        if (laid != groups.size())
            std::fprintf(stderr, "lanes lost groups: %lld of %lld\n", static_cast<long long>(laid), static_cast<long long>(groups.size()));

        timer.restart();
        AgendaWeekView view({board, {}, AgendaService(), &page, {}, {}});
        view.resize(1280, 800);
        built.push_back(timer.nsecsElapsed() / 1e6);
        view.show();
        // Delivers the events pending from show() now, outside both timed spans, so that they
        // don't weigh on the paint.
        QCoreApplication::processEvents();
        QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
        // Restarted once the image is allocated, so only render() is timed.
        timer.restart();
        view.render(&target);
        painted.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("agenda week, %d days, %d calendars, %d entries: lane layout %.2f ms, view built %.2f ms, one paint %.2f ms (median of %d)\n",
                kDays, kColumns, kEntries, median(lanes), median(built), median(painted), kRounds);
    return 0;
}
