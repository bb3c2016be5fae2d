// Opens the document editor on an invoice of 500 lines (a subtotal every
// tenth), then types 40 digits into the price of the middle line, each
// keystroke followed by the redraw it causes; prints the time to open and
// the ms per keystroke (median and slowest).
// Run: QT_QPA_PLATFORM=offscreen bin/bench_document_editor
#include "gestion/document_editor_page.h"
#include "gestion/widgets/document_line_card.h"
#include "gestion/widgets/document_totals_block.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kLines = 500;
constexpr int kKeystrokes = 40;

Json benchDocument()
{
    Json lines = Json::array();
    for (int i = 0; i < kLines; ++i) {
        // Indexes 9, 19 and so on to 499 become subtotals, which leaves 450 product lines. Index
        // 250, the one typed into later, is a product and so has a price.
        if (i % 10 == 9) {
            lines.push_back(Json{{"id", i}, {"line_type", "subtotal"}, {"description", "Sous-total"}});
            continue;
        }
        lines.push_back(Json{{"id", i},
                             {"line_type", "product"},
                             {"description", "Article " + std::to_string(i)},
                             {"quantity", 1 + i % 4},
                             {"unit_price_minor", 1000 + i},
                             {"tax_rule_uuid", "r21"}});
    }
    return Json{{"id", 1}, {"current_version", 1}, {"client_uuid", "c1"}, {"lines", lines}};
}

} // namespace

int main(int argc, char** argv)
{
    // The platform is read when QApplication is constructed, so it must be set before; a value
    // already in the environment is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);

    QElapsedTimer opening;
    opening.start();
    DocumentEditorPage page(GestionNewDocument::invoice, benchDocument());
    page.resize(1200, 900);
    page.show();
    // Running the pending events here puts the first layout and paint inside the opening time.
    QCoreApplication::processEvents();
    const double openMs = opening.nsecsElapsed() / 1e6;

    auto* price = page.cards().at(kLines / 2)->findChild<QLineEdit*>(QStringLiteral("line-price"));
    // Without the field there is nothing to type into, so the run fails instead of printing times
    // of nothing.
    if (!price) {
        std::fprintf(stderr, "no price field on the middle line\n");
        return 1;
    }
    price->setFocus();
    // The cursor goes to the end with no selection, so each digit is added to the price instead of
    // replacing it. The events this causes are run before the first keystroke is timed.
    price->end(false);
    QCoreApplication::processEvents();
    std::vector<qint64> times;
    std::vector<qint64> typing;
    for (int k = 0; k < kKeystrokes; ++k) {
        const QString digit = QString::number(k % 10);
        QElapsedTimer one;
        one.start();
        // The key codes of the digits are consecutive, so Key_0 + k % 10 matches the text sent: k
        // = 13 presses 3.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + k % 10, Qt::NoModifier, digit);
        QCoreApplication::sendEvent(price, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_0 + k % 10, Qt::NoModifier, digit);
        QCoreApplication::sendEvent(price, &release);
        // sendEvent returns once the handlers have run, so this reading holds the direct update
        // alone. The same clock runs on through processEvents, so the second reading also includes
        // the queued layout and paint.
        typing.push_back(one.nsecsElapsed());
        QCoreApplication::processEvents();
        times.push_back(one.nsecsElapsed());
    }
    // Each list is sorted by itself, so the two medians may belong to different keystrokes. With
    // 40 samples the median is the one at index 20, the upper of the middle two.
    std::sort(times.begin(), times.end());
    std::sort(typing.begin(), typing.end());
    // The arithmetic alone, as one keystroke asks it: subtotals, totals and the save bar's total.
    QElapsedTimer sums;
    sums.start();
    for (int k = 0; k < kKeystrokes; ++k) {
        (void)docedit::subtotals(page.form().lines);
        (void)page.form().totals();
        (void)page.form().saveBarText();
    }
    const double sumsMs = sums.nsecsElapsed() / 1e6 / kKeystrokes;
    const auto ms = [](qint64 ns) { return ns / 1e6; };
    std::printf("lines                  %d (%lld cards)\n", kLines, qlonglong(page.cards().size()));
    std::printf("open and first frame   %.1f ms\n", openMs);
    std::printf("keystrokes             %d into one price\n", kKeystrokes);
    std::printf("ms per keystroke       median %.3f, slowest %.3f\n", ms(times[times.size() / 2]), ms(times.back()));
    std::printf("  of which the update  median %.3f (the rest: layout and paint)\n", ms(typing[typing.size() / 2]));
    std::printf("  of which the sums    %.3f\n", sumsMs);
    std::printf("save bar               %s\n", qPrintable(page.saveBar() ? page.form().saveBarText() : QString()));
    return 0;
}
