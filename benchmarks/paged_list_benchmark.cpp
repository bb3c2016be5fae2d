// Scrolls a paged list of 10,000 rows (200 pages of 50) from a loader that
// answers at once, to the end, and prints the time per page, the time per
// scroll step and the memory held. Run: QT_QPA_PLATFORM=offscreen bin/bench_paged_list
#include "core/widgets/paged_list.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Scrolls a PagedList from top to bottom without a user and measures it on the way. The list calls
// answer for its pages and row for its widgets, while the loop in main alternates between serving
// events and moving the scroll bar. Page times come from the pageHandled signal, step times from
// around each move and its repaint. The two constants tie both ends together: answer reports
// kPages as the last page, and main stops only once the list has reached it.
constexpr int kPageSize = 50;
constexpr int kPages = 200;

// Takes the figure from the VmRSS line of Linux's /proc/self/status: the six characters of the
// label are cut, the rest trimmed, and the first word is the number in KiB. Without that file or
// line it gives -1.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Never suspends, so the page is complete as soon as the call returns and no waiting enters the
// figures. Pages count from 1: page 2 holds n = 50 to 99, starting at D-100050, and page 200 ends
// at n = 9999.
QCoro::Task<PagedResult> answer(int page)
{
    PagedResult result;
    for (int i = 0; i < kPageSize; ++i) {
        const int n = (page - 1) * kPageSize + i;
        Json item;
        item["id"] = n;
        item["numero"] = "D-" + std::to_string(100000 + n);
        item["client"] = "Client " + std::to_string(n % 977);
        item["total"] = 1234.5 + n;
        result.items.append(std::move(item));
    }
    result.lastPage = kPages;
    result.total = kPages * kPageSize;
    co_return result;
}

// A row like a document list's: number and client, total on the right.
QWidget* row(const Json& item, QWidget* parent)
{
    auto* widget = new QWidget(parent);
    auto* layout = new QHBoxLayout(widget);
    auto* texts = new QVBoxLayout();
    auto* number = new QLabel(QString::fromStdString(item["numero"].get<std::string>()), widget);
    // Plain text spares QLabel its guess whether the string is rich text.
    number->setTextFormat(Qt::PlainText);
    auto* client = new QLabel(QString::fromStdString(item["client"].get<std::string>()), widget);
    client->setTextFormat(Qt::PlainText);
    texts->addWidget(number);
    texts->addWidget(client);
    // The stretch of 1 gives the texts all the spare width, which pushes the total to the right
    // edge.
    layout->addLayout(texts, 1);
    layout->addWidget(new QLabel(QString::number(item["total"].get<double>(), 'f', 2) + QStringLiteral(" €"), widget));
    return widget;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin from this variable while it
    // is constructed. A value set by the caller is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // Read once the application exists, so that Qt's own start-up stays out of the difference.
    const long before = residentKiB();

    PagedList list([](int page) { return answer(page); }, row, QStringLiteral("Aucun devis."),
                   [](qint64 total) { return QString::number(total) + QStringLiteral(" devis"); });
    list.resize(480, 900);
    list.show();

    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> pageTimes; // ns between two pages taken
    qint64 lastPageAt = 0;
    // Each sample is the gap since the previous signal, the first one since the clock's start:
    // signals at 3 ms and 8 ms give samples of 3 and 5.
    QObject::connect(&list, &PagedList::pageHandled, [&] {
        const qint64 now = clock.nsecsElapsed();
        pageTimes.push_back(now - lastPageAt);
        lastPageAt = now;
    });

    std::vector<qint64> stepTimes;
    QScrollBar* bar = list.view()->verticalScrollBar();
    int maxBuilt = 0;
    while (true) {
        // As the event loop does: run posted events, dropped rows included.
        QCoreApplication::processEvents();
        // Outside exec(), processEvents leaves deleteLater requests waiting. Without this call the
        // dropped rows would pile up and distort the memory and widget figures.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Being at the bottom is not enough, as the bar's maximum grows when another page comes
        // in; the last page must be reached and no load still running.
        const bool atEnd = list.page() >= kPages && !list.isLoading() && bar->value() >= bar->maximum();
        if (atEnd)
            break;
        QElapsedTimer step;
        step.start();
        // The bar clamps the value to its maximum, so a step taken at the bottom while a page
        // loads moves nothing yet still counts as a sample.
        bar->setValue(bar->value() + list.view()->viewport()->height() / 3); // a wheel flick
        // repaint() paints at once, inside the timed step; update() would put the painting off to
        // a later round of events.
        list.repaint();
        stepTimes.push_back(step.nsecsElapsed());
        maxBuilt = std::max(maxBuilt, list.view()->builtRowCount());
        if (clock.elapsed() > 120000) {
            std::printf("gave up after 120 s at page %d\n", list.page());
            return 1;
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const double totalMs = clock.nsecsElapsed() / 1e6;
    const long after = residentKiB();

    auto ms = [](qint64 ns) { return ns / 1e6; };
    std::sort(stepTimes.begin(), stepTimes.end());
    qint64 pageSum = 0;
    for (qint64 t : pageTimes)
        pageSum += t;
    std::printf("rows loaded            %d (%d pages of %d)\n", list.model()->rowCount(), list.page(), kPageSize);
    std::printf("scroll steps           %zu, total %.1f ms\n", stepTimes.size(), totalMs);
    std::printf("time per page          %.3f ms (scrolling and loading included)\n",
                pageTimes.empty() ? 0.0 : ms(pageSum) / double(pageTimes.size()));
    // The indexes rely on the sort above: with 1,000 samples the median is element 500 and the p99
    // element 990.
    std::printf("scroll step            median %.3f ms, p99 %.3f ms, max %.3f ms\n", ms(stepTimes[stepTimes.size() / 2]),
                ms(stepTimes[stepTimes.size() * 99 / 100]), ms(stepTimes.back()));
    std::printf("row widgets alive      %d at the end, at most %d at once (%lld widgets under the viewport)\n",
                list.view()->builtRowCount(), maxBuilt,
                qlonglong(list.view()->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size()));
    std::printf("resident memory        %ld KiB before, %ld KiB after (+%ld KiB for 10,000 rows)\n", before, after,
                after - before);
    return 0;
}
