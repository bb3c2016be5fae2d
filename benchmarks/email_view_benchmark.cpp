// Received e-mails a sender controls, each shown in the safe viewer inside a
// scroll area as the mail screens hold it: the message is set, shown, the
// window is made narrower, wider and back, and painted. Prints per case the
// longest time the event loop went without turning (the longest stall the
// user feels), and how long until the message was on screen.
// Run: QT_QPA_PLATFORM=offscreen bin/bench_email_view [case number]
#include "core/widgets/safe_html_view.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QScrollArea>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr qint64 kGiveUpMs = 120000;

QString embeddedPng(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(0xB45309));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

const QString kSentence = QStringLiteral("Votre facture de janvier est disponible.");

QString nestedTables(int depth)
{
    return QStringLiteral("<table><tr><td>").repeated(depth) + kSentence;
}

QString nestedDivs(qsizetype bytes)
{
    return QStringLiteral("<div>").repeated(bytes / 5) + kSentence;
}

QString manyPictures(int count)
{
    const QString tag = QStringLiteral("<img src=\"%1\">").arg(embeddedPng({1, 1}));
    return QStringLiteral("<p>") + kSentence + QStringLiteral("</p>") + tag.repeated(count);
}

QString hugeAttribute(qsizetype bytes)
{
    return QStringLiteral("<p>") + kSentence + QStringLiteral("</p><p title=\"") + QString(bytes, u'x') + QStringLiteral("\">fin</p>");
}

// A newsletter of 1 MB: nested tables, a hidden preheader, styles, remote and
// embedded pictures, links and entities.
QString newsletter()
{
    const QString embedded = embeddedPng({48, 32});
    QString html = QStringLiteral("<html><head><title>Nouvelles</title><style>td { padding: 4px; } .pre { display: none }</style></head>"
                                  "<body onload=\"t()\"><div class=\"pre\">Les nouveautés de la semaine</div><p>") +
                   kSentence + QStringLiteral("</p><table width=\"100%\">");
    for (int row = 0; html.size() < 1024 * 1024; ++row)
        html += QStringLiteral("<tr><td style=\"padding: 8px; font-family: Arial\"><table><tr><td><h2>Article %1</h2>"
                               "<img src=\"https://tracker.example/p/%1.gif\" width=\"1\" height=\"1\">%2"
                               "<p style=\"color:#333;background:url(https://x.example/b.png)\">Pain&nbsp;au levain, croissants &amp; "
                               "brioches<br>à partir de 2,50&nbsp;€ <a href=\"https://boulangerie.example/a/%1\">Commander</a></p>"
                               "<!-- suivi --></td></tr></table></td></tr>")
                    .arg(row)
                    .arg(row % 50 == 0 ? QStringLiteral("<img src=\"%1\" alt=\"\">").arg(embedded) : QString());
    return html + QStringLiteral("</table></body></html>");
}

struct Case {
    const char* name;
    std::function<QString()> html;
};

const QList<Case>& cases()
{
    static const QList<Case> list{
        {"nested tables x20", [] { return nestedTables(20); }},
        {"nested tables x500", [] { return nestedTables(500); }},
        {"nested tables x5000", [] { return nestedTables(5000); }},
        {"nested divs 1 MB", [] { return nestedDivs(1024 * 1024); }},
        {"20000 pictures", [] { return manyPictures(20000); }},
        {"5 MB attribute", [] { return hugeAttribute(5 * 1024 * 1024); }},
        {"newsletter 1 MB", [] { return newsletter(); }},
    };
    return list;
}

// Counts the longest gap between two turns of the event loop.
class StallProbe {
public:
    StallProbe()
    {
        _timer.setInterval(0);
        QObject::connect(&_timer, &QTimer::timeout, [this] { tick(); });
        _clock.start();
        _last = 0;
        _timer.start();
    }
    void tick()
    {
        const qint64 now = _clock.nsecsElapsed();
        _longest = std::max(_longest, now - _last);
        _last = now;
    }
    double longestMs() const { return double(_longest) / 1e6; }
    double elapsedMs() const { return double(_clock.nsecsElapsed()) / 1e6; }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = 0;
    qint64 _longest = 0;
};

// Lets the loop run until done() or a while has passed.
bool runUntil(const std::function<bool()>& done, qint64 ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void runCase(const Case& c)
{
    const QString html = c.html();
    QScrollArea area;
    area.setWidgetResizable(true);
    area.resize(720, 600);
    auto* view = new SafeHtmlView;
    area.setWidget(view);
    area.show();
    runUntil([] { return false; }, 50);

    StallProbe probe;
    QTimer::singleShot(0, view, [view, html] { view->setEmailHtml(html); });
    const bool shown = runUntil([view] { return !view->document()->isEmpty(); }, kGiveUpMs);
    const double shownAt = probe.elapsedMs();
    std::printf("%-22s %5.2f MB  on screen after %9.1f ms, longest stall %9.1f ms%s\n", c.name, double(html.toUtf8().size()) / 1048576.0,
                shownAt, probe.longestMs(), shown ? "" : "  (not shown: given up)");
    std::fflush(stdout);
    if (!shown)
        return;
    for (const int width : {520, 920, 720}) {
        area.resize(width, 600);
        runUntil([] { return false; }, 100);
    }
    std::printf("%-22s %5.2f MB  with three resizes: longest stall %9.1f ms\n", c.name, double(html.toUtf8().size()) / 1048576.0,
                probe.longestMs());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc > 1) {
        const int k = QString::fromLocal8Bit(argv[1]).toInt();
        if (k >= 0 && k < cases().size())
            runCase(cases().at(k));
        return 0;
    }
    for (const Case& c : cases())
        runCase(c);
    return 0;
}
