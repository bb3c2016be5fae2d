// A received e-mail of 1 MB (a newsletter of nested tables with a hidden
// preheader, styles, remote and embedded pictures, links and entities) on its
// way to the screen: sanitising, setHtml and the layout at 700 pixels, each
// timed on its own; prints the mean of a few rounds.
// Run: QT_QPA_PLATFORM=offscreen bin/bench_email_view
#include "core/utils/email_html.h"
#include "core/widgets/safe_html_view.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTextDocument>

#include <cstdio>

namespace {

constexpr int kRounds = 3;
constexpr qsizetype kSize = 1024 * 1024;

QString newsletter()
{
    QImage picture(48, 32, QImage::Format_RGB32);
    picture.fill(QColor(0xB45309));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const QString embedded = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    QString html = QStringLiteral("<html><head><title>Nouvelles</title><style>td { padding: 4px; }</style></head><body onload=\"t()\">"
                                  "<div style=\"display:none;max-height:0\">Les nouveautés de la semaine</div><table width=\"100%\">");
    for (int row = 0; html.size() < kSize; ++row)
        html += QStringLiteral("<tr><td style=\"padding: 8px; font-family: Arial\"><table><tr><td><h2>Article %1</h2>"
                               "<img src=\"https://tracker.example/p/%1.gif\" width=\"1\" height=\"1\">%2"
                               "<p style=\"color:#333;background:url(https://x.example/b.png)\">Pain&nbsp;au levain, croissants &amp; "
                               "brioches<br>à partir de 2,50&nbsp;€ <a href=\"https://boulangerie.example/a/%1\">Commander</a></p>"
                               "<!-- suivi --></td></tr></table></td></tr>")
                    .arg(row)
                    .arg(row % 50 == 0 ? QStringLiteral("<img src=\"%1\" alt=\"\">").arg(embedded) : QString());
    return html + QStringLiteral("</table></body></html>");
}

double msSince(QElapsedTimer& timer)
{
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString html = newsletter();
    double sanitising = 0, setting = 0, layout = 0;
    qsizetype kept = 0;
    for (int round = 0; round < kRounds; ++round) {
        SafeHtmlView view;
        view.resize(700, 600);
        QElapsedTimer timer;
        timer.start();
        SafeEmailHtml safe = sanitizeEmailHtml(html);
        sanitising += msSince(timer);
        kept = safe.html.size();
        view.document()->setTextWidth(-1);
        view.setSafeHtml(std::move(safe));
        setting += msSince(timer);
        view.document()->setTextWidth(680);
        (void)view.document()->size();
        layout += msSince(timer);
    }
    std::printf("1 MB e-mail (%.2f MB in, %.2f M characters kept): sanitising %.1f ms, setHtml and fit %.1f ms, layout at 680 px %.1f ms\n",
                double(html.toUtf8().size()) / 1048576.0, double(kept) / 1048576.0, sanitising / kRounds, setting / kRounds,
                layout / kRounds);
    return 0;
}
