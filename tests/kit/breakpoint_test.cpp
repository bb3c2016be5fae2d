// Every responsive element switches its arrangement at its breakpoint by
// moving the same children: the focused child keeps focus and caret.
#include "core/ui/page_intro.h"
#include "core/ui/theme.h"
#include "core/widgets/detail_kit.h"
#include "core/widgets/detail_progress.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/save_bar.h"
#include "core/widgets/workspace.h"
#include "support/widget_kit.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Steps widgets through the widths around their breakpoints and checks that the arrangement flips
// while the focused child survives. A case's factory builds the widget and hands back the child to
// focus and a predicate that reads the live layout. The parameterised test puts the widget in a
// margin-free window, so both have the same width, then resizes and lets the layout settle before
// it asks the predicate. The pointers here are borrowed: once added to the window's layout, the
// widget dies with the window.
struct Built {
    QWidget* widget = nullptr;
    QWidget* focus = nullptr;                // null: nothing focusable in it
    std::function<bool()> wide;              // true in the arrangement from the breakpoint on
};

struct BreakpointCase {
    const char* name;
    // First width of the wide arrangement: with 440, the predicate must hold at 440 and fail at
    // 439.
    int breakpoint;
    // A factory and not a ready widget, because the case table is initialised before main, when no
    // QApplication exists and a QWidget cannot be built.
    std::function<Built()> make;
};

QLineEdit* edit(const QString& text)
{
    auto* e = new QLineEdit(text);
    return e;
}

QList<QWidget*> labels(int n)
{
    QList<QWidget*> out;
    for (int i = 0; i < n; ++i)
        out << new QLabel(QStringLiteral("Élément %1").arg(i));
    return out;
}

const BreakpointCase kCases[] = {
    {"PageIntroCompactUnder440", 440,
     [] {
         auto* trailing = edit(QStringLiteral("recherche"));
         auto* intro = new TiskrelPageIntro(QStringLiteral("TIskreL"), QStringLiteral("Clients"), QStringLiteral("Tous les clients"),
                                            QStringLiteral("people"), nullptr, trailing);
         return Built{intro, trailing, [intro] { return !intro->isCompact(); }};
     }},
    {"InfoGridTwoColumnsFrom520", 520,
     [] {
         auto* grid = new DetailInfoGrid({{QStringLiteral("Client"), QStringLiteral("Dupont")},
                                          {QStringLiteral("Ville"), QStringLiteral("Liège")},
                                          {QStringLiteral("TVA"), QStringLiteral("BE0123")}});
         auto* first = grid->findChildren<QLabel*>().at(1);
         auto* second = grid->findChildren<QLabel*>().at(3);
         // A QLabel takes no focus by default; without this policy the test's setFocus() would do
         // nothing.
         first->setFocusPolicy(Qt::StrongFocus);
         // Compares the parents' y, since a label's own y is relative to its parent and would not
         // tell whether the two cells share a row.
         return Built{grid, first, [first, second] { return second->parentWidget()->y() == first->parentWidget()->y(); }};
     }},
    {"FieldGridTwoColumnsFrom576", 576,
     [] {
         auto* a = edit(QStringLiteral("Nom"));
         auto* b = edit(QStringLiteral("Prénom"));
         auto* grid = new TiskrelFieldGrid({a, b});
         // Two fields of 280 leave 16 of the 576 pixels. The widths must hold at 577 too, so the
         // extra pixel may not go to a field.
         return Built{grid, b, [a, b] { return a->y() == b->y() && a->width() == 280 && b->width() == 280; }};
     }},
    {"FormRowBesideFrom680", 680,
     [] {
         auto* field = edit(QStringLiteral("contact@exemple.be"));
         auto* row = new TiskrelFormRow(QStringLiteral("E-mail"), field, QStringLiteral("mail"));
         return Built{row, field, [row, field] { return field->x() == 180 + 16 && row->isBeside(); }};
     }},
    {"StatRowColumnsOf190AndTheirGap", 390,
     [] {
         auto* field = edit(QStringLiteral("filtre"));
         auto* row = new DetailStatRow({new DetailStatTile(QStringLiteral("euro"), QStringLiteral("Total"), QStringLiteral("1 200,00 €")),
                                        field,
                                        new DetailStatTile(QStringLiteral("inventory"), QStringLiteral("Lignes"), QStringLiteral("12"))});
         // 390 is 2 × 190 + 10: from there the field, second of three children, stands right of
         // the first tile; at 389 it must be back at x 0.
         return Built{row, field, [field] { return field->x() > 0; }};
     }},
    {"SaveBarRowFrom560", 560,
     [] {
         auto* bar = new TiskrelSaveBar(QStringLiteral("Enregistrer"), [] {}, false, QStringLiteral("Les changements sont enregistrés."),
                                        QStringLiteral("save"), QStringLiteral("save-button"));
         return Built{bar, bar->button(), [bar] { return bar->isWide() && bar->button()->x() > bar->hint()->x(); }};
     }},
    {"WorkspaceSectionMarginFrom600", 600,
     [] {
         auto* field = edit(QStringLiteral("valeur"));
         auto* section = new TiskrelWorkspaceSection(QStringLiteral("Identité"), QStringLiteral("Les données"), QStringLiteral("badge"), field);
         return Built{section, field, [section] { return section->innerMargin() == 24; }};
     }},
    {"DetailColumnsSideBySideFrom980", 980,
     [] {
         auto* side = edit(QStringLiteral("note"));
         auto* columns = new DetailColumns(labels(2), {side}, 980, 360);
         return Built{columns, side, [columns] { return columns->sideColumn()->x() > 0 && columns->sideColumn()->width() == 360; }};
     }},
    {"ProgressHorizontalFrom120PerStep", 480,
     [] {
         auto* progress = new DetailProgress({{QStringLiteral("Brouillon"), QStringLiteral("edit")},
                                              {QStringLiteral("Envoyé"), QStringLiteral("send")},
                                              {QStringLiteral("Accepté"), QStringLiteral("thumb_up")},
                                              {QStringLiteral("Facturé"), QStringLiteral("receipt")}},
                                             1);
         // Four steps at 120 each give the 480. With a null focus child, the test checks only the
         // arrangement.
         return Built{progress, nullptr, [progress] { return !progress->isVertical(); }};
     }},
};

class Breakpoint : public ::testing::TestWithParam<BreakpointCase> {};

void resizeTo(QWidget& window, int width)
{
    window.resize(width, 900);
    kit::settle();
}

} // namespace

TEST_P(Breakpoint, SwitchesAtItsWidthAndKeepsTheFocusedChild)
{
    TiskrelTheme::apply(false);
    const BreakpointCase& c = GetParam();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Any margin would make the widget narrower than the window and fail the width assertion
    // below.
    layout->setContentsMargins(0, 0, 0, 0);
    Built built = c.make();
    layout->addWidget(built.widget);
    layout->addStretch(1);
    resizeTo(window, c.breakpoint);
    window.show();
    QApplication::setActiveWindow(&window);
    kit::settle();

    // Becomes null if a rearrangement destroys the child, which is how a rebuilt child is told
    // from a moved one.
    QPointer<QWidget> focus = built.focus;
    auto* line = qobject_cast<QLineEdit*>(built.focus);
    if (focus) {
        focus->setFocus();
        // Position 2 lies inside the text of every line edit used here (the shortest, "note", has
        // four characters), so a caret reset to the start or the end shows.
        if (line)
            line->setCursorPosition(2);
    }

    // For 440 this gives 440, 439, 440, 441, 439: the breakpoint is crossed downwards, upwards and
    // downwards again.
    for (int width : {c.breakpoint, c.breakpoint - 1, c.breakpoint, c.breakpoint + 1, c.breakpoint - 1}) {
        resizeTo(window, width);
        // Stops the case if the widget did not take the width, for example because its minimum is
        // larger; the predicate would then be judged against the wrong width.
        ASSERT_EQ(built.widget->width(), width) << c.name;
        EXPECT_EQ(built.wide(), width >= c.breakpoint) << c.name << " at " << width;
        if (built.focus) {
            // Must stop the test here: line is a raw pointer to the same child and would dangle
            // below.
            ASSERT_TRUE(focus) << c.name;
            EXPECT_EQ(window.focusWidget(), focus.data()) << c.name << " at " << width;
            if (line) {
                EXPECT_EQ(line->cursorPosition(), 2) << c.name;
            }
        }
    }
}

// The case name becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Kit, Breakpoint, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BreakpointCase>& info) { return std::string(info.param.name); });
