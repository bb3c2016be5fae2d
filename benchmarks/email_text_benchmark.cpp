// A stored e-mail of 1 MB (a newsletter of nested tables with a hidden
// preheader, styles, entities and many paragraphs) turned into readable
// text; prints the mean time per message. Run: bin/bench_email_text
#include "communication/services/communication_formats.h"

#include <QElapsedTimer>

#include <cstdio>

namespace {

constexpr int kRounds = 3;
constexpr qsizetype kSize = 1024 * 1024;

QString newsletter()
{
    QString html = QStringLiteral("<html><head><title>Nouvelles</title><style>td { padding: 4px; }</style></head><body>"
                                  "<div style=\"display:none\">Les nouveautés de la semaine</div><table>");
    for (int row = 0; html.size() < kSize; ++row)
        html += QStringLiteral("<tr><td><table><tr><td><h2>Article %1</h2><p>Pain&nbsp;au levain,   croissants &amp; "
                               "brioches<br>à partir de 2,50&nbsp;€</p><p></p><p></p></td></tr></table></td></tr>")
                    .arg(row);
    return html + QStringLiteral("</table></body></html>");
}

} // namespace

int main()
{
    const QString html = newsletter();
    qsizetype checksum = 0;
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < kRounds; ++round)
        checksum += readableEmailText(html, true).size();
    const double ms = double(timer.nsecsElapsed()) / 1e6 / kRounds;
    std::printf("readableEmailText on %.2f MB: %.1f ms per message (%lld characters out)\n", double(html.toUtf8().size()) / 1048576.0, ms,
                static_cast<long long>(checksum / kRounds));
    // Where the time goes: the first passes, then the parse and the body's text.
    timer.restart();
    const QString prepassed = emailTextPrepass(html);
    const double prepass = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    checksum = emailBodyText(prepassed).size();
    std::printf("  first passes %.1f ms, parse and body text %.1f ms\n", prepass, double(timer.nsecsElapsed()) / 1e6);
    return 0;
}
