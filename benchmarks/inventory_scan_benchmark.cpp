// The barcode inventory's lookups and its file on big catalogues: the code
// index built at the first lookup, a lookup by code, a search that matches
// nothing (it walks the whole catalogue) and one save, for 10,000 and
// 50,000 entries. bin/bench_inventory_scan
#include "stock/services/inventory_scan_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <cstdio>

namespace {

// Builds a catalogue, counts part of it in a session and times four operations in turn for each
// size. The order in main matters: the first byCode call is timed alone because it pays for the
// code index that the later lookups reuse, so no lookup may come before it. Saving is a coroutine,
// so benchSave raises a flag when it is through and main serves events until it sees it.
QList<Json> benchCatalog(int size)
{
    QList<Json> catalog;
    catalog.reserve(size);
    for (int i = 1; i <= size; ++i)
        catalog << Json{{"id", i},
                        {"name", "Produit numéro " + std::to_string(i)},
                        {"reference", "REF-" + std::to_string(i)},
                        {"codes", Json::array({std::to_string(5400000000000LL + i), "ART" + std::to_string(i)})},
                        {"expected_quantity", i % 7}};
    return catalog;
}

double msSince(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e6; }

// The store, the session and the flag are held by reference or pointer across the suspension, so
// the caller must keep all three alive until the flag is set.
QCoro::Task<void> benchSave(const InventoryScanStore& store, const InventoryScanSession& session, bool* done)
{
    co_await store.save(session);
    *done = true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const QString path = folder.path();
    const InventoryScanStore store([path]() -> std::optional<QString> { return path; });
    for (int size : {10'000, 50'000}) {
        InventoryScanSession session(benchCatalog(size), 1, QStringLiteral("Réserve"), false);
        // Entries 1 to 500 get counts cycling through 1, 2, 3 and 0, so the save also has zero
        // counts to deal with.
        for (int i = 1; i <= 500; ++i)
            session.setCount(i, i % 4);
        QElapsedTimer clock;
        clock.start();
        session.byCode(QStringLiteral("0"));
        const double index = msSince(clock);
        clock.restart();
        const int lookups = 10'000;
        // The step of 7 shares no factor with either size, so the 10,000 lookups hit 10,000
        // different entries: i = 0 asks for 5400000000001, i = 1 for 5400000000008. Making each
        // string is part of the time.
        for (int i = 0; i < lookups; ++i)
            session.byCode(QString::number(5400000000000LL + 1 + (i * 7) % size));
        const double lookup = msSince(clock) / lookups;
        clock.restart();
        const int searches = session.search(QStringLiteral("introuvable")).size();
        const double search = msSince(clock);
        clock.restart();
        bool done = false;
        auto task = benchSave(store, session, &done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double save = msSince(clock);
        std::printf("%6d entries: index %.2f ms, byCode %.5f ms, search matching nothing %.2f ms (%d hits), save %.2f ms\n", size, index,
                    lookup, search, searches, save);
    }
    return 0;
}
