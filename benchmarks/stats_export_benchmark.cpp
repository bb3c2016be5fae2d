// The statistics export of a large table: statsCsv and statsXlsx of one
// sheet of 10,000 rows and 8 columns (numbers, amounts, texts); prints the
// mean time of each and the size of the file.
// Run: bin/bench_stats_export
#include "stats/stats_export.h"

#include <QElapsedTimer>

#include <cstdio>

namespace {

constexpr int kRows = 10'000;
constexpr int kRounds = 5;

template <typename Write>
void measure(const char* name, Write write)
{
    QByteArray bytes = write();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kRounds; ++i)
        bytes = write();
    std::printf("%-10s %8.1f ms %10lld bytes\n", name, double(timer.nsecsElapsed()) / 1e6 / kRounds, qlonglong(bytes.size()));
}

} // namespace

int main()
{
    StatsSheet sheet{QStringLiteral("Clients"), {{"Client", "Ville", "Commandes", "CA", "Panier", "Évolution", "Code", "Note"}}};
    sheet.rows.reserve(kRows + 1);
    for (int i = 0; i < kRows; ++i)
        sheet.rows.append({QStringLiteral("Client %1 & fils").arg(i), QStringLiteral("Liège"), QString::number(i % 97),
                           statsMoney(i * 1234.5), statsMoney(i * 17), QStringLiteral("%1.5 %").arg(i % 40 - 20),
                           QString::number(100000 + i), QStringLiteral("ligne; \"%1\"").arg(i)});
    const QList<StatsSheet> sheets{sheet};
    measure("statsCsv", [&sheets] { return statsCsv(sheets); });
    measure("statsXlsx", [&sheets] { return statsXlsx(sheets); });
    return 0;
}
