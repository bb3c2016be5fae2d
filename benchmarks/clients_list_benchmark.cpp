// Appends 100 pages of 100 clients to the clients list as its next pages
// come (each page repeating ten clients of the one before), each time
// without repeats and with the letter index of the rail computed again, and
// prints the time per page and in all. Run: QT_QPA_PLATFORM=offscreen bin/bench_clients_list
#include "clients/clients_page.h"
#include "clients/clients_page_list.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kPageSize = 100;
constexpr int kPages = 100;

const QStringList& benchNames()
{
    static const QStringList names = {QStringLiteral("Dupont"), QStringLiteral("Émile"), QStringLiteral("Atelier"),
                                      QStringLiteral("Zoé"),    QStringLiteral("3D"),    QStringLiteral("Œuvre"),
                                      QStringLiteral("Martin"), QStringLiteral("Çà"),    QStringLiteral("Peeters")};
    return names;
}

QList<ClientItem> benchPage(int page)
{
    QList<ClientItem> clients;
    // Ten clients of the page before come again, as a list that moved does.
    const int first = std::max(0, (page - 1) * kPageSize - 10);
    for (int n = first; n < first + kPageSize; ++n) {
        ClientItem client;
        client.id = n + 1;
        client.displayName = benchNames().at(n % benchNames().size()) + QStringLiteral(" %1").arg(n);
        client.phoneMobile = QStringLiteral("+32 470 %1").arg(n, 6, 10, QLatin1Char('0'));
        clients.append(std::move(client));
    }
    return clients;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);

    ClientsList list(ClientsListActions{});
    list.resize(900, 800);
    list.show();
    std::vector<std::optional<QList<ClientItem>>> pages;
    for (int page = 1; page <= kPages; ++page)
        pages.push_back(benchPage(page));

    QList<ClientItem> clients;
    std::vector<qint64> times;
    QElapsedTimer all;
    all.start();
    for (int page = 1; page <= kPages; ++page) {
        QElapsedTimer one;
        one.start();
        ClientsPage::_appendUnseen(clients, std::move(*pages[page - 1]));
        ClientsListInputs inputs;
        inputs.loading = false;
        inputs.clients = clients;
        inputs.total = kPages * kPageSize;
        inputs.hasMore = page < kPages;
        inputs.generation = 1;
        list.setInputs(std::move(inputs));
        QCoreApplication::processEvents();
        times.push_back(one.nsecsElapsed());
    }
    const double totalMs = all.nsecsElapsed() / 1e6;
    std::sort(times.begin(), times.end());
    const auto ms = [](qint64 ns) { return ns / 1e6; };
    std::printf("clients listed         %lld (%d pages of %d, 10 repeated per page)\n", qlonglong(clients.size()), kPages, kPageSize);
    std::printf("letters indexed        %lld\n", qlonglong(list.letterIndexes().size()));
    std::printf("time per page          median %.3f ms, p90 %.3f ms, max %.3f ms\n", ms(times[times.size() / 2]),
                ms(times[times.size() * 9 / 10]), ms(times.back()));
    std::printf("all pages              %.1f ms\n", totalMs);
    return 0;
}
