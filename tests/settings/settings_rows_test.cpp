/*
 * Checks the building blocks of the settings sections one at a time, without a page or a backend.
 * A test makes a row whose callbacks write to local lists or counters, works it with key presses,
 * clicks or signals sent by hand, and compares what was reported. Rows that need layout, focus or
 * visibility go into a RowWindow, which owns them, while others live on the stack or are deleted
 * by the test. Shown text and reported value are checked apart, because a row may show a value
 * that its control can't reach.
 */
#include "core/settings_kit/settings_rows.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/theme.h"
#include "settings/settings_color_picker.h"
#include "support/widget_kit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace settings_colors;

namespace {

// A row in a shown window.
struct RowWindow {
    // Adding the row to the layout makes the window its parent, so callers pass a bare new and the
    // row dies with this struct. The stretch takes the spare height, and settle() lets show and
    // layout events run before a test reads sizes or clicks.
    explicit RowWindow(QWidget* row, int width = 640)
    {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(row);
        column->addStretch(1);
        window.resize(width, 600);
        window.show();
        kit::settle();
    }
    QWidget window;
};

} // namespace

TEST(SettingsRows, HexHelpers)
{
    QColor half = QColor(0x00, 0xA0, 0xFF);
    half.setAlphaF(0.5);
    EXPECT_EQ(_hexFromColor(QColor(0x00, 0xA0, 0xFF)), "#00A0FF");
    // Alpha is dropped: the half-transparent colour gives the same six digits as the opaque one.
    EXPECT_EQ(_hexFromColor(half), "#00A0FF");
    // Leading zeros stay, so the text has six digits for dark colours too.
    EXPECT_EQ(_hexFromColor(QColor(0, 0, 1)), "#000001");

    // Text is trimmed and upper-cased, and taken only if it is # and six hex digits. A missing #,
    // five or seven digits, a G, or no text at all each give the default #3157A4.
    const std::pair<std::optional<QString>, QString> normalized[] = {
        {QStringLiteral("  #aabbcc "), "#AABBCC"}, {QStringLiteral("aabbcc"), "#3157A4"}, {std::nullopt, "#3157A4"},
        {QStringLiteral("#aabbc"), "#3157A4"},     {QStringLiteral("#aabbccd"), "#3157A4"}, {QStringLiteral("#GGBBCC"), "#3157A4"},
    };
    for (const auto& [text, expected] : normalized)
        EXPECT_EQ(_normalizeHexColor(text), expected) << text.value_or("<none>").toStdString();

    EXPECT_EQ(_parseHexColor(QStringLiteral(" #10a0Ff ")).rgba(), 0xFF10A0FFu);
    // The same default as a colour, with full alpha in front. A fallback given by the caller wins
    // over it, as the next two checks show.
    EXPECT_EQ(_parseHexColor(QStringLiteral("#12345")).rgba(), 0xFF3157A4u);
    EXPECT_EQ(_parseHexColor(QStringLiteral("#12345"), QColor(Qt::red)), QColor(Qt::red));
    EXPECT_EQ(_parseHexColor(std::nullopt, QColor(Qt::green)), QColor(Qt::green));
}

TEST(SettingsRows, GroupsDrawADividerBetweenRows)
{
    // Dividers go between rows and not around them: one row has none, three rows have two.
    for (int rows : {1, 3}) {
        QList<QWidget*> children;
        for (int i = 0; i < rows; ++i)
            children.append(new SettingsValueRow(QStringLiteral("info"), QStringLiteral("Ligne %1").arg(i), QString()));
        SettingsGroup group(children);
        EXPECT_EQ(group.findChildren<SettingsGroupDivider*>().size(), rows - 1) << rows;
    }
    const QList<QWidget*> divided = SettingsGroup::_withDividers({new QWidget, new QWidget});
    ASSERT_EQ(divided.size(), 3);
    EXPECT_NE(qobject_cast<SettingsGroupDivider*>(divided[1]), nullptr);
    // These widgets were never given a parent, so the test deletes all three, divider included.
    qDeleteAll(divided);
}

TEST(SettingsRows, SlidersShowTheValueAsGivenAndReportPositions)
{
    // Declared before the window, so the lists outlive the row whose callbacks write to them.
    QList<int> changed, ended;
    // 0 to 180 in 36 steps makes each slider position worth 5. The value 200 lies beyond the
    // range: the handle stops at position 36 while the text keeps the 200 it was given.
    auto* row = new SettingsSliderRow(QStringLiteral("timer"), QStringLiteral("Durée de pause"), 200, 0, 180, 36, QStringLiteral("min"), true,
                                      [&](int v) { changed.append(v); }, [&](int v) { ended.append(v); });
    RowWindow window(row);
    EXPECT_EQ(row->slider()->value(), row->slider()->maximum());
    EXPECT_EQ(row->valueText(), "200 min");
    // A step up and down from the keyboard: each position reported and ended.
    row->slider()->setFocus();
    // One position down from 36 is 35, and 35 × 5 = 175. The report starts from the handle, not
    // from the 200 in the text.
    QTest::keyClick(row->slider(), Qt::Key_Left);
    EXPECT_EQ(changed, QList<int>{175});
    EXPECT_EQ(ended, QList<int>{175});
    // A drag reports every position and ends once.
    row->slider()->setSliderDown(true);
    row->slider()->setValue(10);
    row->slider()->setValue(12);
    // Positions 10 and 12 have been reported as 50 and 60 by now, but while the slider is held
    // nothing ends; the one entry is still the key press.
    EXPECT_TRUE(ended.size() == 1);
    row->slider()->setSliderDown(false);
    // mid(1) skips the 175 of the key press.
    EXPECT_EQ(changed.mid(1), (QList<int>{50, 60}));
    EXPECT_EQ(ended.last(), 60);
    EXPECT_EQ(row->valueAt(13), 65);

    // 60 to 720 in 44 steps makes 15 a position, counted from the minimum: 60 + 28 × 15 = 480.
    // This row goes into no window, so it is deleted by hand.
    auto* days = new SettingsSliderRow(QStringLiteral("timer"), QStringLiteral("Durée de la journée"), 480, 60, 720, 44,
                                       QStringLiteral("min"), false, {}, {});
    EXPECT_FALSE(days->slider()->isEnabled());
    EXPECT_EQ(days->valueAt(28), 480);
    delete days;

    QList<double> rates;
    // 5 over 100 steps is 0.05 a position, so 0.42 falls at 8.4 and the handle goes to 8. The text
    // still shows the exact value, with a decimal comma.
    SettingsDoubleSliderRow km(QStringLiteral("euro"), QStringLiteral("Prix du kilomètre"), 0.42, 0, 5, 100, QStringLiteral("€/km"), true,
                               {}, [&](double v) { rates.append(v); });
    EXPECT_EQ(km.valueText(), "0,42 €/km");
    EXPECT_EQ(km.slider()->value(), 8); // 0.40: the nearest step
    // 9 × 0.05 = 0.45. A change outside a drag ends at once, so the second callback gets it
    // without a release.
    km.slider()->setValue(9);
    ASSERT_EQ(rates.size(), 1);
    EXPECT_DOUBLE_EQ(rates[0], 0.45);
    EXPECT_EQ(SettingsDoubleSliderRow::_text(5, QStringLiteral("€/km")), "5,00 €/km");
    // The kit's figure: halves away from zero on the decimal shown (printf gives 2,67).
    EXPECT_EQ(SettingsDoubleSliderRow::_text(2.675, QStringLiteral("€/km")), "2,68 €/km");
}

TEST(SettingsRows, TimeRowsReportOnlyWholeTimes)
{
    QStringList times;
    auto* row = new SettingsTimeRow(QStringLiteral("schedule"), QStringLiteral("Heure de la pause"), QStringLiteral("12:00"), true,
                                    [&](QString t) { times.append(t); });
    RowWindow window(row);
    EXPECT_EQ(row->field()->text(), "12:00");
    EXPECT_EQ(row->field()->placeholderText(), "08:00");
    EXPECT_EQ(row->field()->width(), 130);
    // Each text as one edit (a paste), then keystroke by keystroke.
    for (const char* typed : {"9:30", "09:3", "09:30 ", "25:99"}) {
        // setText does not send textEdited, which Qt keeps for edits by the user, so the signal
        // follows by hand.
        row->field()->setText(QString::fromLatin1(typed));
        emit row->field()->textEdited(row->field()->text());
    }
    // "9:30" and "09:3" are too short, and the space after 09:30 is trimmed off. 25:99 comes
    // through: the row looks at the shape of the text, not at the range of hours and minutes.
    EXPECT_EQ(times, (QStringList{"09:30", "25:99"}));
    times.clear();
    row->field()->clear();
    kit::typeText(row->field(), QStringLiteral("7:05"));
    EXPECT_TRUE(times.isEmpty());
    // Makes five characters, as many as a whole time has, but with the colon in the wrong place.
    kit::typeText(row->field(), QStringLiteral("1"));
    EXPECT_TRUE(times.isEmpty()); // "7:051"
    row->field()->clear();
    kit::typeText(row->field(), QStringLiteral("07:05"));
    // A single report for five keystrokes, since the first four texts are incomplete.
    EXPECT_EQ(times, QStringList{"07:05"});
    SettingsTimeRow off(QStringLiteral("schedule"), QStringLiteral("Début"), QStringLiteral("08:00"), false, {});
    EXPECT_FALSE(off.field()->isEnabled());
}

TEST(SettingsRows, EntityRowsAndTheirActions)
{
    int edits = 0;
    SettingsCrudRow withEdit(QStringLiteral("engineering"), QColor(Qt::blue), false, QStringLiteral("Menuiserie"), QString(),
                             [&] { ++edits; });
    auto* edit = kit::byKey<QToolButton>(&withEdit, "settings-row-edit");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->toolTip(), "Modifier");
    EXPECT_TRUE(edit->isEnabled());
    // No delete callback was passed: the button is still there, but disabled.
    EXPECT_FALSE(kit::byKey<QToolButton>(&withEdit, "settings-row-delete")->isEnabled());
    edit->click();
    EXPECT_EQ(edits, 1);
    // An empty subtitle makes no label at all, not an empty one.
    EXPECT_EQ(kit::byKey(&withEdit, "settings-row-subtitle"), nullptr);

    auto* trade = new SettingsExpandableCrudRow(QStringLiteral("engineering"), QColor(Qt::blue), QStringLiteral("Menuiserie"),
                                                QStringLiteral("2 fiche(s)"), {}, {}, {}, QStringLiteral("+ sous-métier"));
    RowWindow window(trade);
    EXPECT_FALSE(trade->isExpanded());
    EXPECT_EQ(kit::byText(trade, "Aucun élément lié."), nullptr);
    kit::click(kit::byKey(trade, "settings-row-expand", true));
    EXPECT_TRUE(trade->isExpanded());
    EXPECT_NE(kit::byText(trade, "Aucun élément lié."), nullptr);
    auto* add = kit::byKey<QPushButton>(trade, "settings-row-add", true);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), "+ sous-métier");
    // One plus: the label's own, no plus icon before it.
    EXPECT_TRUE(add->icon().isNull());
    // The row was given a label for this button but no callback, so it shows and can't be pressed.
    EXPECT_FALSE(add->isEnabled());

    QList<Json> asked;
    const QList<Json> questions{Json::parse(R"({"id":1,"label":"Casque ?"})")};
    SettingsJobSheetCrudChild empty(QStringLiteral("Sécurité"), QString(), {}, {}, {});
    EXPECT_NE(kit::byText(&empty, "0 question(s)", false), nullptr);
    SettingsJobSheetCrudChild sheet(
        QStringLiteral("Sécurité"), QString(), questions, [](const Json& q) { return json::text(q, "label"); }, {}, {}, {}, {},
        [&](const Json& q) { asked.append(q); });
    EXPECT_NE(kit::byText(&sheet, "1 question(s)", false), nullptr);
    // The sheet and its question rows use the same keys for their buttons. The question's own are
    // therefore looked up from inline_ further down, not from the sheet.
    EXPECT_EQ(kit::byKey<QToolButton>(&sheet, "settings-row-edit")->toolTip(), "Modifier la fiche");
    auto* addQuestion = kit::byKey<QPushButton>(&sheet, "settings-row-add");
    ASSERT_NE(addQuestion, nullptr);
    EXPECT_EQ(addQuestion->text(), "+ question");
    EXPECT_TRUE(addQuestion->icon().isNull());
    auto* inline_ = sheet.findChild<SettingsInlineCrudChild*>();
    ASSERT_NE(inline_, nullptr);
    kit::byKey<QToolButton>(inline_, "settings-row-edit")->click();
    // The callback gets the question's whole Json back, not its label or its index.
    EXPECT_EQ(asked, questions);
    EXPECT_FALSE(kit::byKey<QToolButton>(inline_, "settings-row-delete")->isEnabled());
}

TEST(SettingsRows, TheColourFieldShowsItsTextAndTakesThePick)
{
    // The field works through a pointer to this controller, so the controller comes first: locals
    // are destroyed in reverse order, and the window with its field goes before it.
    SettingsTextController controller(QStringLiteral("bleu"));
    int changes = 0;
    auto* field = new SettingsColorPickerField(&controller, [&] { ++changes; }, true);
    RowWindow window(field);
    // "bleu" is no hex colour, so the default is shown while the text stays as it was given.
    EXPECT_EQ(field->shownColor().rgba(), 0xFF3157A4u);
    EXPECT_EQ(controller.text(), "bleu");
    controller.setText(QStringLiteral("#00a0ff"));
    // Setting the controller's text is enough to change the colour shown. It does not count as a
    // pick: changes is still 0 further down.
    EXPECT_EQ(field->shownColor().rgba(), 0xFF00A0FFu);

    kit::click(field);
    auto* picker = kit::byKey<SettingsHsvPicker>(&window.window, "settings-hsv-picker", true);
    ASSERT_NE(picker, nullptr);
    // rgb() puts an alpha of 0xFF in front, which the mask takes off.
    EXPECT_EQ(picker->color().rgb() & 0xFFFFFF, 0x00A0FFu);
    EXPECT_EQ(picker->width(), SettingsColorPickerField::pickerWidthFor(640));
    EXPECT_EQ(picker->area().height(), qRound(picker->width() * 0.68));
    // Cancelling changes nothing.
    kit::click(kit::byKey(&window.window, "settings-color-cancel", true));
    kit::settle(5);
    EXPECT_EQ(controller.text(), "#00a0ff");
    EXPECT_EQ(changes, 0);

    kit::click(field);
    // Looked up again, because the picker found before belongs to the dialog that was cancelled.
    picker = kit::byKey<SettingsHsvPicker>(&window.window, "settings-hsv-picker", true);
    ASSERT_NE(picker, nullptr);
    // Top right of the area: full saturation and value of the hue shown.
    QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(picker->width() - 1, 0));
    const QColor picked = picker->color();
    EXPECT_EQ(picked.hsvSaturation(), 255);
    EXPECT_EQ(picked.value(), 255);
    kit::click(kit::byKey(&window.window, "settings-color-choose", true));
    // The pick is waited for, as the callback need not have run when the click returns.
    ASSERT_TRUE(kit::waitUntil([&] { return changes == 1; }));
    EXPECT_EQ(controller.text(), _hexFromColor(picked));
    EXPECT_EQ(field->shownColor().rgb(), picked.rgb());

    SettingsColorPickerField off(&controller, {}, false);
    EXPECT_FALSE(off.isEnabled());
    EXPECT_EQ(SettingsColorPickerField::pickerWidthFor(300), 260);
    EXPECT_EQ(SettingsColorPickerField::pickerWidthFor(1200), 360);
}

// A list's heading lies on the page: in dark its text is light, in light dark.
TEST(SettingsRows, TheListHeadingFollowsTheTheme)
{
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark);
        TiskrelTheme::apply(dark);
        auto* header = new SettingsCrudHeader(QStringLiteral("Fiches métier"), {});
        RowWindow window(header);
        auto* title = kit::byKey<QLabel>(header, "settings-crud-title");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), "Fiches métier");
        // Style sheet colours reach the palette when the widget is polished, so this has to come
        // before the palette is read. Lightness runs from 0 to 255.
        title->ensurePolished();
        const int lightness = title->palette().color(title->foregroundRole()).lightness();
        if (dark)
            EXPECT_GT(lightness, 160);
        else
            EXPECT_LT(lightness, 100);
    }
    TiskrelTheme::apply(false);
}
