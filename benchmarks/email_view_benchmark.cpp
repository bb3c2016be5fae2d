// Received e-mails a sender controls, each shown in the safe viewer inside a
// scroll area as the mail screens hold it: the message is set, shown, the
// window is made narrower, wider and back, and painted. Prints per case the
// longest time the event loop went without turning (the longest stall the
// user feels), and how long until the message was on screen.
// Run: QT_QPA_PLATFORM=offscreen bin/bench_email_view [case number]
#include "core/widgets/large_text_view.h"
#include "core/widgets/safe_html_view.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QScrollArea>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Limit on the wait for a message to appear. runUntil checks it between turns of the loop, so one
// long blocking turn can run past it.
constexpr qint64 kGiveUpMs = 120000;

// Encodes a plain one-colour picture in memory and returns it as a data URI, so showing it needs
// neither a file nor the network.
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

// Visible text shared by many of the cases, so that their document has something to show whatever
// surrounds it.
const QString kSentence = QStringLiteral("Votre facture de janvier est disponible.");

// The tags are left open on purpose of depth: the sentence sits inside the innermost cell, and the
// parser has to close every level itself.
QString nestedTables(int depth)
{
    return QStringLiteral("<table><tr><td>").repeated(depth) + kSentence;
}

QString nestedDivs(qsizetype bytes)
{
    // An opening div is 5 characters, so 1 MiB gives 209,715 levels, none of them closed.
    return QStringLiteral("<div>").repeated(bytes / 5) + kSentence;
}

QString manyPictures(int count)
{
    // The picture is encoded once and its tag repeated, so the load comes from the number of
    // pictures and not from their size.
    const QString tag = QStringLiteral("<img src=\"%1\">").arg(embeddedPng({1, 1}));
    return QStringLiteral("<p>") + kSentence + QStringLiteral("</p>") + tag.repeated(count);
}

QString hugeAttribute(qsizetype bytes)
{
    // The long value sits in a title attribute, so it weighs on the parsing while the visible text
    // stays two short paragraphs.
    return QStringLiteral("<p>") + kSentence + QStringLiteral("</p><p title=\"") + QString(bytes, u'x') + QStringLiteral("\">fin</p>");
}

QString hugePadding()
{
    // Very little markup, but lengths of millions of pixels: the load is in the geometry asked
    // for, not in the size of the message.
    return QStringLiteral("<table><tr><td style=\"padding:40000000px\">") + kSentence +
           QStringLiteral("</td></tr></table><p style=\"font-size:90000px;line-height:80000px;text-indent:70000000px\">fin</p>");
}

QString manyMargins(int count)
{
    // Taken literally, 1000 of these top margins add up to 9,999,000 pixels of height.
    return QStringLiteral("<p style=\"margin-top:9999px\">%1</p>").arg(kSentence).repeated(count);
}

QString longWord(int length)
{
    // The word has no space or hyphen, so line breaking finds no natural place to cut it.
    return QStringLiteral("<p>") + kSentence + QStringLiteral("</p><p>") + QString(length, u'a') + QStringLiteral("</p>");
}

// Each cell holds its own row and column, such as "3,7"; 100 by 100 gives 10,000 cells to lay out.
QString wideTable(int rows, int columns)
{
    QString html = QStringLiteral("<table>");
    for (int r = 0; r < rows; ++r) {
        html += QStringLiteral("<tr>");
        for (int c = 0; c < columns; ++c)
            html += QStringLiteral("<td>%1,%2</td>").arg(r).arg(c);
        html += QStringLiteral("</tr>");
    }
    return QStringLiteral("<p>") + kSentence + QStringLiteral("</p>") + html + QStringLiteral("</table>");
}

QString bigSpans()
{
    QString html = QStringLiteral("<p>") + kSentence + QStringLiteral("</p>");
    // Each table has two short rows, yet its first cell claims 999 by 999, or 998,001 grid
    // positions.
    for (int k = 0; k < 20; ++k)
        html += QStringLiteral("<table><tr><td colspan=\"999\" rowspan=\"999\">%1</td></tr><tr><td>b</td></tr></table>").arg(k);
    return html;
}

// A newsletter of 1 MB: nested tables, a hidden preheader, styles, remote and
// embedded pictures, links and entities.
QString newsletter(qsizetype size = 1024 * 1024)
{
    const QString embedded = embeddedPng({48, 32});
    QString html = QStringLiteral("<html><head><title>Nouvelles</title><style>td { padding: 4px; } .pre { display: none }</style></head>"
                                  "<body onload=\"t()\"><div class=\"pre\">Les nouveautés de la semaine</div><p>") +
                   kSentence + QStringLiteral("</p><table width=\"100%\">");
    // The size is tested before a row is added, so the result ends slightly above it. It counts
    // UTF-16 units, while the printed MB are UTF-8 bytes. Rows 0, 50, 100 and so on also carry the
    // embedded picture; the first arg fills each %1 with the row, the second fills %2.
    for (int row = 0; html.size() < size; ++row)
        html += QStringLiteral("<tr><td style=\"padding: 8px; font-family: Arial\"><table><tr><td><h2>Article %1</h2>"
                               "<img src=\"https://tracker.example/p/%1.gif\" width=\"1\" height=\"1\">%2"
                               "<p style=\"color:#333;background:url(https://x.example/b.png)\">Pain&nbsp;au levain, croissants &amp; "
                               "brioches<br>à partir de 2,50&nbsp;€ <a href=\"https://boulangerie.example/a/%1\">Commander</a></p>"
                               "<!-- suivi --></td></tr></table></td></tr>")
                    .arg(row)
                    .arg(row % 50 == 0 ? QStringLiteral("<img src=\"%1\" alt=\"\">").arg(embedded) : QString());
    return html + QStringLiteral("</table></body></html>");
}

QString plainBody(qsizetype size)
{
    QString text;
    // The tags and the entity are part of the text here: this body goes to the plain-text viewer,
    // not through the HTML one.
    for (int line = 0; text.size() < size; ++line)
        text += QStringLiteral("Ligne %1 du message, texte brut <b>sans</b> balise &amp; entité.\n").arg(line);
    return text;
}

// A received name as the mail screens give it to a tooltip: escaped text.
QString escapedTip(const QString& name) { return QStringLiteral("<p style='white-space:pre-wrap'>") + name.toHtmlEscaped() + QStringLiteral("</p>"); }

QString bidiNames()
{
    // U+202E forces right-to-left display until U+202C ends it; U+2067 and U+2069 open and close a
    // right-to-left isolate, and U+200F is an invisible right-to-left mark.
    return QStringLiteral("<p>Service client \u202E<elpmaxe.live@etarip>\u202C suffix@ing.be</p>").repeated(200) +
           QStringLiteral("<p>\u2067nom\u2069 \u200F</p>").repeated(200);
}

// Selects how runCase shows the text: html in SafeHtmlView, plainText in LargeTextView, tooltip
// through QToolTip.
enum class Kind { html, plainText, tooltip };

// A newsletter as mailing tools write them: 300 KB, most of it inline
// styles and layout tables around forty articles.
QString styledNewsletter()
{
    const QString cell = QStringLiteral(
        "<td style=\"padding:0 24px 0 24px;font-family:Helvetica,Arial,sans-serif;font-size:15px;line-height:150%%;color:#333333;"
        "background-color:#ffffff;text-align:left;vertical-align:top\" width=\"600\" valign=\"top\">");
    QString html = QStringLiteral("<html><head><style>.pre{display:none}</style></head><body><div class=\"pre\">Aperçu</div>"
                                  "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" style=\"background-color:#f4f4f4\">");
    for (int article = 0; html.size() < 300 * 1024; ++article) {
        html += QStringLiteral("<tr><td align=\"center\"><table width=\"600\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" "
                               "style=\"max-width:600px;margin:0 auto;border-collapse:collapse\">");
        // Twelve spacer rows per article add markup and table rows with hardly any text, which
        // keeps the share of layout high.
        for (int spacer = 0; spacer < 12; ++spacer)
            html += QStringLiteral("<tr><td height=\"8\" style=\"font-size:8px;line-height:8px;mso-line-height-rule:exactly\">&nbsp;</td></tr>");
        // arg applies only to the last literal, so the percent signs inside cell are never read as
        // place markers.
        html += QStringLiteral("<tr>") + cell +
                QStringLiteral("<h2 style=\"margin:0 0 12px 0;font-family:Georgia,serif;font-size:22px;line-height:28px;color:#111111;font-weight:bold\">"
                               "Article %1</h2><p style=\"margin:0 0 12px 0;font-size:15px;line-height:22px\">Pain au levain, croissants et "
                               "brioches, à partir de 2,50&nbsp;€.</p><table cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr>"
                               "<td style=\"border-radius:4px;background-color:#b45309;padding:10px 18px 10px 18px\" bgcolor=\"#b45309\">"
                               "<a href=\"https://boulangerie.example/a/%1?utm_source=lettre&amp;utm_medium=email&amp;utm_campaign=hiver\" "
                               "style=\"color:#ffffff;text-decoration:none;font-weight:bold;font-size:14px;font-family:Helvetica,Arial\">Commander</a>"
                               "</td></tr></table></td></tr></table></td></tr>")
                    .arg(article);
    }
    return html + QStringLiteral("</table></body></html>");
}

// One message to measure. html is a function so that a message is built only when its case runs,
// and kind defaults to html so that most entries can leave it out.
struct Case {
    const char* name;
    std::function<QString()> html;
    Kind kind = Kind::html;
};

const QList<Case>& cases()
{
    // The position in this list is the case number on the command line, counted from 0: 2 runs
    // "nested tables x5000". An entry added in the middle renumbers those after it.
    static const QList<Case> list{
        {"nested tables x20", [] { return nestedTables(20); }},
        {"nested tables x500", [] { return nestedTables(500); }},
        {"nested tables x5000", [] { return nestedTables(5000); }},
        {"nested divs 1 MB", [] { return nestedDivs(1024 * 1024); }},
        {"20000 pictures", [] { return manyPictures(20000); }},
        {"5 MB attribute", [] { return hugeAttribute(5 * 1024 * 1024); }},
        {"newsletter 1 MB", [] { return newsletter(); }},
        {"huge CSS padding", [] { return hugePadding(); }},
        {"1000 margins 9999px", [] { return manyMargins(1000); }},
        {"250000-char word", [] { return longWord(250000); }},
        {"100 x 100 table", [] { return wideTable(100, 100); }},
        {"big colspan/rowspan", [] { return bigSpans(); }},
        {"newsletter 400 KB", [] { return newsletter(400 * 1024); }},
        {"bidi names", [] { return bidiNames(); }},
        {"styled newsletter 300 KB", [] { return styledNewsletter(); }},
        {"10 MB plain body", [] { return plainBody(10 * 1024 * 1024); }, Kind::plainText},
        {"100 KB subject", [] { return QStringLiteral("Objet très long ").repeated(100 * 1024 / 16); }, Kind::plainText},
        {"names with markup", [] { return escapedTip(QStringLiteral("Télécharger <b style=\"padding:40000000px\">x</b><img src=\"file:///etc/passwd\"> & plan")); },
         Kind::tooltip},
    };
    return list;
}

// Counts the longest gap between two turns of the event loop.
class StallProbe {
public:
    StallProbe()
    {
        // A timer of interval 0 fires each time the loop comes round, so a late tick means that
        // something held the loop. The lambda keeps this, so the probe must stay where it was
        // built; the connection ends with _timer.
        _timer.setInterval(0);
        QObject::connect(&_timer, &QTimer::timeout, [this] { tick(); });
        _clock.start();
        _last = 0;
        _timer.start();
    }
    void tick()
    {
        // Ticks at 2, 5 and 90 ms give gaps of 3 and 85 ms, and 85 is kept. A gap is counted only
        // when the tick that ends it runs.
        const qint64 now = _clock.nsecsElapsed();
        _longest = std::max(_longest, now - _last);
        _last = now;
    }
    // The maximum is never reset, so a later reading covers the whole life of the probe and cannot
    // be lower than an earlier one.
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
    // done() is asked before the clock, so a condition already met returns true at once. Callers
    // that pass a condition that is always false use this as a fixed wait in which events still
    // run, and ignore the result.
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A plain text in the large-text viewer as the mail screens hold it, or a
// tooltip shown over a button: set, shown, resized three times.
void runOtherCase(const Case& c, const QString& text)
{
    QScrollArea area;
    area.setWidgetResizable(true);
    area.resize(720, 600);
    auto* holder = new QWidget;
    auto* view = new LargeTextView(holder);
    view->resize(700, 30);
    // The scroll area takes ownership of holder, and view is its child, so both go when area
    // leaves scope.
    area.setWidget(holder);
    area.show();
    // The empty window is shown and settled before the probe starts, so its cost is not charged to
    // the message.
    runUntil([] { return false; }, 50);
    StallProbe probe;
    // Stays true for a tooltip, which has no test of being shown; its time on screen therefore
    // includes the fixed wait of 100 ms.
    bool shown = true;
    if (c.kind == Kind::plainText) {
        // Posting the call makes it run inside the event loop, where the probe sees the time it
        // blocks; called directly, it would run before the loop turned.
        QTimer::singleShot(0, view, [view, text] { view->setLargeText(text); });
        // Both tests are needed: before the posted call has run, the view is not preparing either,
        // and only the empty document tells that it has not begun.
        shown = runUntil([view] { return !view->isPreparing() && !view->document()->isEmpty(); }, kGiveUpMs);
    } else {
        QTimer::singleShot(0, view, [view, text] { QToolTip::showText(view->mapToGlobal(QPoint(10, 10)), text, view); });
        runUntil([] { return false; }, 100);
    }
    std::printf("%-22s %5.2f MB  on screen after %9.1f ms, longest stall %9.1f ms%s\n", c.name, double(text.toUtf8().size()) / 1048576.0,
                probe.elapsedMs(), probe.longestMs(), shown ? "" : "  (not shown: given up)");
    for (const int width : {520, 920, 720}) {
        area.resize(width, 600);
        // holder has no layout, so the view does not follow the window and is resized by hand, 20
        // pixels narrower, as 700 was to 720 at the start.
        view->resize(width - 20, view->height());
        runUntil([] { return false; }, 100);
    }
    std::printf("%-22s %5.2f MB  with three resizes: longest stall %9.1f ms\n", c.name, double(text.toUtf8().size()) / 1048576.0,
                probe.longestMs());
    // Flushing after each result keeps it visible even if a later step hangs or ends the process
    // while the output goes to a pipe.
    std::fflush(stdout);
}

void runCase(const Case& c)
{
    // The message is built before the probe exists, so generating it is not measured.
    const QString html = c.html();
    if (c.kind != Kind::html) {
        runOtherCase(c, html);
        return;
    }
    QScrollArea area;
    area.setWidgetResizable(true);
    area.resize(720, 600);
    auto* view = new SafeHtmlView;
    // The area owns the view and, being resizable, gives it the width of the viewport; the resizes
    // below therefore change the area alone.
    area.setWidget(view);
    area.show();
    runUntil([] { return false; }, 50);

    StallProbe probe;
    QTimer::singleShot(0, view, [view, html] { view->setEmailHtml(html); });
    const bool shown = runUntil([view] { return !view->isPreparing() && !view->document()->isEmpty(); }, kGiveUpMs);
    // Read as soon as the wait ends, so that converting the message to UTF-8 for the print is not
    // counted.
    const double shownAt = probe.elapsedMs();
    // An empty notice is reported as shown as HTML, any other as shown as text.
    std::printf("%-22s %5.2f MB  on screen after %9.1f ms, longest stall %9.1f ms%s%s\n", c.name, double(html.toUtf8().size()) / 1048576.0,
                shownAt, probe.longestMs(), shown ? "" : "  (not shown: given up)", view->notice().isEmpty() ? "  (as HTML)" : "  (as text)");
    std::fflush(stdout);
    // A message that never appeared has no layout worth resizing, so the case ends here.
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
        // toInt gives 0 for text that is not a number, so such an argument runs the first case; a
        // number outside the list runs nothing and still returns 0.
        const int k = QString::fromLocal8Bit(argv[1]).toInt();
        if (k >= 0 && k < cases().size())
            runCase(cases().at(k));
        return 0;
    }
    for (const Case& c : cases())
        runCase(c);
    return 0;
}
