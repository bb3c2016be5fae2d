/*
 * Builds the shared widgets one by one and compares their sizes, texts, properties and callbacks
 * with exact values. Most tests hand a widget to Shown, which puts it at the top of a themed
 * window, shows it and lets events settle; after a resize or a click a test settles again before
 * it measures. The window owns what it is given, so a widget living on the stack has to be taken
 * out before the window goes. Rules offered as plain functions, such as column counts and tones,
 * are checked without a window.
 */
#include "core/ui/elided_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/widgets/detail_actions.h"
#include "core/widgets/detail_kit.h"
#include "core/widgets/detail_progress.h"
#include "core/widgets/error_view.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/notices.h"
#include "core/widgets/save_bar.h"
#include "core/widgets/workspace.h"
#include "support/screen_checks.h"
#include "support/widget_kit.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A shown window of the given size holding widget.
struct Shown {
    // Adding the widget to the layout makes it a child of the window, which deletes it at the end
    // of the test. Callers therefore pass widgets made with new, or detach theirs first.
    explicit Shown(QWidget* widget, QSize size = {800, 600})
    {
        // The theme is applied before the window is shown and settled, so that the sizes read
        // afterwards already take it into account.
        TiskrelTheme::apply(false);
        auto* layout = new QVBoxLayout(&window);
        // Without margins the widget starts at 0,0 and is as wide as the window, so tests can
        // write expected positions as plain numbers.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(widget);
        // The stretch takes the height left over; otherwise the widget would be pulled down to the
        // bottom of the window and its rows could spread.
        layout->addStretch(1);
        window.resize(size);
        window.show();
        kit::settle();
    }
    QWidget window;
};

} // namespace

// 576 px is the first width with two columns: 280 + 16 + 280. The second field therefore starts at
// 296, and the third goes to a new row 18 px below.
TEST(FieldGrid, ExactWidthsAtTheBreakpoint)
{
    auto* a = new QLineEdit;
    auto* b = new QLineEdit;
    auto* c = new QLineEdit;
    Shown shown(new TiskrelFieldGrid({a, b, c}), {576, 400});
    EXPECT_EQ(a->width(), 280);
    EXPECT_EQ(b->x(), 296);
    EXPECT_EQ(c->y(), a->y() + a->height() + 18);
    // One pixel below the breakpoint the fields stack, each taking the full width.
    shown.window.resize(575, 400);
    kit::settle();
    EXPECT_EQ(a->width(), 575);
    EXPECT_GT(b->y(), a->y());
}

// At 400 px two columns fit with a gap of 10, so each tile gets (400 - 10) / 2 = 195 and the
// second starts at 205. Three would need 3 × 190 + 2 × 10 = 590, so the last tile wraps.
TEST(StatRow, ColumnsFromTheMinimumTileWidth)
{
    QList<QWidget*> tiles;
    for (int i = 0; i < 3; ++i)
        tiles << new DetailStatTile(QStringLiteral("euro"), QStringLiteral("Montant"), QString::number(i));
    Shown shown(new DetailStatRow(tiles), {400, 300});
    EXPECT_EQ(tiles[0]->width(), 195);
    EXPECT_EQ(tiles[1]->x(), 205);
    EXPECT_GT(tiles[2]->y(), tiles[0]->y());
    EXPECT_EQ(tiles[2]->y(), tiles[0]->y() + tiles[0]->height() + 10);

    // A column holds the minimum width and its gap; a tile too wide for its
    // column takes one column fewer; a single tile keeps one whatever the width.
    const struct {
        // Two columns need 2 × 190 + 10 = 390 and three need 590, which the rows test to the
        // pixel. The widest tile can lower the count: 620 px in three columns leaves 200 each, so
        // 201 drops to two columns of 305, and 306 drops to one. The result is 1 even without
        // tiles, so it can be used as a divisor.
        int width, tiles, widest, columns;
    } cases[] = {
        {2000, 1, 0, 1}, {2000, 0, 0, 1}, {100, 4, 0, 1}, {800, 6, 0, 4}, {380, 3, 0, 1}, {389, 3, 0, 1}, {390, 3, 0, 2},
        {590, 3, 0, 3}, {589, 3, 0, 2}, {620, 3, 200, 3}, {620, 3, 201, 2}, {620, 3, 305, 2}, {620, 3, 306, 1}, {300, 2, 900, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DetailStatRow::columnsFitting(c.width, c.tiles, 190, c.widest), c.columns)
            << c.width << " px, " << c.tiles << " tiles, widest " << c.widest;
}

// At every width the tiles lie inside the row, apart, each at least the
// minimum width beside another, and their texts whole once the row has room
// for the widest of them.
TEST(StatRow, TilesStayWholeAtEveryWidth)
{
    // The texts differ a lot in length on purpose, so that the widest tile and not the minimum
    // width decides the columns at some of the sizes below.
    QList<QWidget*> tiles{new DetailStatTile(QStringLiteral("event"), QStringLiteral("Ouvert le"), QStringLiteral("01/03/2026")),
                          new DetailStatTile(QStringLiteral("euro"), QStringLiteral("Montant dû"), QStringLiteral("123 456,78 €"),
                                             DetailTone::accent, true),
                          new DetailStatTile(QStringLiteral("person"), QStringLiteral("Souhait de la cliente"), QStringLiteral("Remboursement")),
                          new DetailStatTile(QStringLiteral("schedule"), QStringLiteral("Remboursement attendu"),
                                             QStringLiteral("15/03/2026 · dépassée"), DetailTone::danger)};
    auto* row = new DetailStatRow(tiles);
    Shown shown(row, {1000, 600});
    int widest = 0;
    for (QWidget* tile : tiles)
        widest = std::max(widest, tile->sizeHint().width());
    ASSERT_GT(widest, 190); // the fixture needs a tile wider than the minimum
    // The last two widths depend on the font: at widest a single tile just fits, and 20 px below
    // it cannot, so there only the geometry is checked and not the texts.
    for (const int width : {1000, 860, 800, 640, 560, 420, 390, 380, 300, widest, widest - 20}) {
        SCOPED_TRACE(width);
        shown.window.resize(width, 600);
        // The new width may reach the row after resize returns. Measuring before that would check
        // the tiles of the previous width.
        ASSERT_TRUE(kit::waitUntil([&] { return row->width() == width; }));
        kit::settle();
        // A tile as wide as the row means a single column. It may then be narrower than 190
        // because the row itself is, so the minimum is not asked of it.
        const bool alone = tiles[0]->width() == width;
        for (QWidget* tile : tiles) {
            EXPECT_TRUE(row->rect().contains(tile->geometry())) << tile->geometry().x() << "," << tile->geometry().y();
            if (!alone)
                EXPECT_GE(tile->width(), 190);
        }
        // The findings are joined and compared with an empty text, so a failure prints which
        // widgets overlap and not just a count.
        EXPECT_EQ(kit::overlapping(row, tiles).join(u'\n').toStdString(), "");
        if (width >= widest)
            EXPECT_EQ(kit::cutTextsBelow(row, row, true).join(u'\n').toStdString(), "");
    }
}

// A value made of blanks and a null one are both left out together with their captions, so the
// grid ends up with no label at all.
TEST(InfoGrid, BlankValuesLeftOutAndGivenColumnsWin)
{
    DetailInfoGrid blank({{QStringLiteral("Client"), QStringLiteral("  ")}, {QStringLiteral("Ville"), QString()}});
    EXPECT_EQ(blank.entryCount(), 0);
    EXPECT_TRUE(blank.findChildren<QLabel*>().isEmpty());

    // A given number of columns holds even at 300 px, where the width alone would give one; that
    // rule changes from one column to two at 520.
    DetailInfoGrid grid({{QStringLiteral("Client"), QStringLiteral("Dupont")}, {QStringLiteral("Note"), QStringLiteral("<b>gras</b>")}},
                        3);
    EXPECT_EQ(grid.columnsAt(300), 3);
    EXPECT_EQ(DetailInfoGrid::columnsFor(519, std::nullopt), 1);
    EXPECT_EQ(DetailInfoGrid::columnsFor(520, std::nullopt), 2);
    auto* value = qobject_cast<QLabel*>(kit::byText(&grid, QStringLiteral("<b>gras</b>"), false));
    ASSERT_TRUE(value);
    // Values can hold anything a user typed, so they are shown as plain text: tags appear as
    // characters and are not applied.
    EXPECT_EQ(value->textFormat(), Qt::PlainText);
    EXPECT_TRUE(value->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST(ActionBar, PlusButtonOnlyForMenuActions)
{
    int archived = 0;
    int deleted = 0;
    // Both actions go to the menu, so the bar has a single button of its own, "Plus". The last
    // flag marks the second action as dangerous, which is read back from its menu item.
    DetailActionBar onlyMenu({{QStringLiteral("Archiver"), QStringLiteral("archive"), [&] { ++archived; }, false, true},
                              {QStringLiteral("Supprimer"), QStringLiteral("delete"), [&] { ++deleted; }, false, true, true}});
    ASSERT_EQ(onlyMenu.buttons().size(), 1);
    EXPECT_EQ(onlyMenu.buttons().first()->text(), QStringLiteral("Plus"));

    // With no action for the menu, "Plus" is not created at all. The fourth value of the first
    // action makes its button the filled one.
    DetailActionBar noMenu({{QStringLiteral("Envoyer"), QStringLiteral("send"), [] {}, true}, {QStringLiteral("PDF"), QStringLiteral("picture_as_pdf"), [] {}}});
    EXPECT_EQ(noMenu.moreButton(), nullptr);
    EXPECT_EQ(noMenu.buttons().size(), 2);
    EXPECT_EQ(noMenu.buttons()[0]->property("tkVariant").toString(), QStringLiteral("filled"));
    EXPECT_FALSE(kit::byText(&noMenu, QStringLiteral("Plus"), false));

    Shown shown(&onlyMenu);
    kit::click(onlyMenu.moreButton());
    kit::settle();
    ASSERT_TRUE(onlyMenu.openMenu());
    auto* menu = static_cast<DetailActionMenu*>(onlyMenu.openMenu());
    ASSERT_EQ(menu->items().size(), 2);
    EXPECT_EQ(menu->items()[1]->property("tkDanger").toString(), QStringLiteral("true"));
    // The property is not set on an ordinary item, so the test asks whether it is valid and does
    // not compare it with "false".
    EXPECT_FALSE(menu->items()[0]->property("tkDanger").isValid());
    kit::click(onlyMenu.moreButton()); // a second press closes it
    kit::settle();
    EXPECT_EQ(onlyMenu.openMenu(), nullptr);

    kit::click(onlyMenu.moreButton());
    kit::settle();
    // The menu has to be fetched again: the second press closed the earlier one, so the pointer
    // taken from it must not be used any more.
    menu = static_cast<DetailActionMenu*>(onlyMenu.openMenu());
    ASSERT_TRUE(menu);
    kit::click(menu->items()[1]);
    kit::settle();
    // Choosing an item runs its own callback once, leaves the other alone and closes the menu.
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(archived, 0);
    EXPECT_EQ(onlyMenu.openMenu(), nullptr);
    // The bar lives on the stack but the window became its parent. The window is destroyed first,
    // being declared later, and would delete the bar, so it is detached here.
    shown.window.layout()->removeWidget(&onlyMenu);
    onlyMenu.setParent(nullptr);
}

TEST(Progress, StepTones)
{
    struct Row {
        int index, current;
        bool failed;
        std::optional<DetailTone> tone;
        bool check;
    };
    // Steps before the current one are done and ticked, the current one is primary, or danger when
    // it failed, and later ones have no tone. A failure leaves the steps before it as they were:
    // step 1 of 2 is still a success.
    const Row rows[] = {
        {0, 2, false, DetailTone::success, true},
        {2, 2, false, DetailTone::primary, false},
        {3, 2, false, std::nullopt, false},
        {2, 2, true, DetailTone::danger, false},
        {1, 2, true, DetailTone::success, true},
        {3, 9, false, DetailTone::success, true}, // past the last step: every step done
        {0, -1, false, std::nullopt, false},      // negative: none reached
    };
    for (const Row& r : rows) {
        EXPECT_EQ(DetailProgress::toneOf(r.index, r.current, r.failed), r.tone) << r.index << "/" << r.current;
        // The tick depends on position alone, which is why showsCheck is not told about the
        // failure; the current step has none either way.
        EXPECT_EQ(DetailProgress::showsCheck(r.index, r.current), r.check) << r.index << "/" << r.current;
    }
    EXPECT_FALSE(DetailProgress::reached(0, -1));
}

TEST(DetailSectionTest, CollapsibleClosedShowsOnlyItsHeaderUntilTapped)
{
    auto* child = new QLabel(QStringLiteral("Lignes du document"));
    // The last two arguments make the section collapsible and closed at the start, so the child
    // must stay hidden until the header is clicked.
    auto* section = new DetailSection(QStringLiteral("Lignes"), QStringLiteral("list"), child, DetailTone::accent, nullptr, true, false);
    Shown shown(section);
    EXPECT_FALSE(child->isVisible());
    EXPECT_EQ(section->expandIconName(), QStringLiteral("expand_more"));
    kit::click(section->header());
    kit::settle();
    EXPECT_TRUE(section->isOpen());
    EXPECT_TRUE(child->isVisible());
    EXPECT_EQ(section->expandIconName(), QStringLiteral("expand_less"));

    auto* fixedChild = new QLabel(QStringLiteral("Toujours là"));
    // This one is given as closed too, but as it is not collapsible that has no effect, and a
    // click on its header changes nothing.
    DetailSection fixed(QStringLiteral("Infos"), QStringLiteral("info"), fixedChild, DetailTone::primary, nullptr, false, false);
    fixed.show();
    kit::click(fixed.header());
    EXPECT_TRUE(fixedChild->isVisible()); // not collapsible: always shown
}

TEST(ToneColors, DarkBackgroundsTwiceAsOpaque)
{
    const TiskrelColors light = TiskrelColors::light();
    const TiskrelColors dark = TiskrelColors::darkScheme();
    for (DetailTone tone : {DetailTone::primary, DetailTone::secondary, DetailTone::accent, DetailTone::success, DetailTone::warning,
                            DetailTone::danger}) {
        // The tolerance allows for rounding: 0.14 stored in 255 steps becomes 36 / 255, about
        // 0.1412.
        EXPECT_NEAR(detailToneColors(tone, light).background.alphaF(), 0.14, 0.005);
        EXPECT_NEAR(detailToneColors(tone, dark).background.alphaF(), 0.28, 0.005);
        // rgb() leaves the alpha out, so this says that the background is the foreground's own
        // colour made transparent.
        EXPECT_EQ(detailToneColors(tone, light).background.rgb(), detailToneColors(tone, light).foreground.rgb());
    }
    EXPECT_EQ(detailToneColors(DetailTone::accent, light).foreground, QColor(0x0E8A9A));
    EXPECT_EQ(detailToneColors(DetailTone::success, light).foreground, QColor(0x2E8B57));
    EXPECT_EQ(detailToneColors(DetailTone::warning, light).foreground, QColor(0xC77A12));
    EXPECT_EQ(detailToneColors(DetailTone::danger, dark).foreground, QColor(0xCF6679));
    EXPECT_EQ(detailToneColors(DetailTone::secondary, light).foreground, QColor(0x03DAC6));
}

// What counts is the height left above the keyboard, with the limit at 640: 800 - 160 is still
// enough, 800 - 161 is not. With no keyboard the answer is no even for a window 300 high, so a low
// window alone hides nothing.
TEST(KeyboardCrowds, Rule)
{
    EXPECT_TRUE(tiskrelKeyboardCrowds({400, 700}, 100));
    EXPECT_FALSE(tiskrelKeyboardCrowds({400, 700}, 0));
    EXPECT_FALSE(tiskrelKeyboardCrowds({400, 300}, 0));
    EXPECT_FALSE(tiskrelKeyboardCrowds({400, 800}, 160));
    EXPECT_TRUE(tiskrelKeyboardCrowds({400, 800}, 161));
}

TEST(SaveBar, HiddenWhileTheKeyboardCrowds)
{
    auto* bar = new TiskrelSaveBar(QStringLiteral("Enregistrer"), [] {}, false, {}, QStringLiteral("save"), QStringLiteral("k"));
    Shown shown(bar, {500, 700});
    EXPECT_TRUE(bar->button()->isVisible());
    // 700 - 100 leaves 600, under the limit of 640, so the button goes. The bar must react to the
    // change by itself, as the test does not settle in between.
    TiskrelHideWhileTyping::setKeyboardInsetForTesting(100);
    EXPECT_FALSE(bar->button()->isVisible());
    EXPECT_TRUE(bar->hider()->crowded());
    TiskrelHideWhileTyping::setKeyboardInsetForTesting(0);
    EXPECT_TRUE(bar->button()->isVisible());
    // The inset is set for the class and not for this bar, so it is cleared at the end; left in
    // place, it would carry over to the tests that follow.
    TiskrelHideWhileTyping::setKeyboardInsetForTesting(std::nullopt);
}

TEST(SaveBar, SavingIgnoresPresses)
{
    int saved = 0;
    // The bar is created while already saving, so the first press must be ignored and the label
    // must say so. Once setSaving(false) is called, the same button works again with its own
    // label.
    auto* bar = new TiskrelSaveBar(QStringLiteral("Enregistrer"), [&] { ++saved; }, true, QStringLiteral("Astuce"), QStringLiteral("save"),
                                   QStringLiteral("settings-save"));
    Shown shown(bar);
    auto* button = kit::byKey<QPushButton>(&shown.window, QStringLiteral("settings-save"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QStringLiteral("Enregistrement…"));
    // The minimum size is checked for the button as a user would press it, 48 px high and 160 px
    // wide.
    EXPECT_GE(button->height(), 48);
    EXPECT_GE(button->width(), 160);
    kit::click(button);
    EXPECT_EQ(saved, 0);
    bar->setSaving(false);
    EXPECT_EQ(button->text(), QStringLiteral("Enregistrer"));
    kit::click(button);
    EXPECT_EQ(saved, 1);
}

TEST(MessageCard, ButtonOnlyWithLabelAndAction)
{
    // A label without an action gives no button, since pressing it would do nothing.
    TiskrelMessageCard noAction(QStringLiteral("picture_as_pdf"), QStringLiteral("PDF indisponible"), QStringLiteral("Le serveur ne répond pas."),
                                QStringLiteral("Réessayer"));
    EXPECT_EQ(noAction.actionButton(), nullptr);
    int retried = 0;
    auto* card = new TiskrelMessageCard(QStringLiteral("picture_as_pdf"), QStringLiteral("PDF indisponible"), QStringLiteral("Réessaie."),
                                        QStringLiteral("Réessayer"), [&] { ++retried; });
    Shown shown(card, {1000, 600});
    ASSERT_TRUE(card->actionButton());
    kit::click(card->actionButton());
    EXPECT_EQ(retried, 1);
    EXPECT_EQ(card->card()->width(), TiskrelMessageCard::kMaxWidth);
    // The card keeps its maximum width in a wide window and is centred: (1000 - 440) / 2 leaves
    // 280 on its left. The position is mapped to the window because the card may sit inside other
    // widgets.
    EXPECT_EQ(card->card()->mapTo(&shown.window, QPoint(0, 0)).x(), (1000 - 440) / 2);
}

// Every form shows the text, the heading and "Réessayer", which retries;
// the keys land on the view, its button and its message.
TEST(ErrorView, EveryFormTellsTheFailureAndRetries)
{
    using Form = ErrorView::Form;
    // Each form gets a view and a window of its own that go at the end of the round, so a key or a
    // count from one form cannot answer for the next.
    for (const Form form : {Form::page, Form::card, Form::row, Form::block}) {
        SCOPED_TRACE(int(form));
        int retried = 0;
        auto* view = new ErrorView(form, QStringLiteral("Le serveur ne répond pas."), [&] { ++retried; },
                                   QStringLiteral("Planning indisponible"), QStringLiteral("cloud_off"));
        view->withKeys(QStringLiteral("x-error"), QStringLiteral("x-retry"), QStringLiteral("x-error-text"));
        Shown shown(view, {900, 600});
        EXPECT_EQ(kit::byKey<ErrorView>(&shown.window, QStringLiteral("x-error")), view);
        auto* text = kit::byKey<QLabel>(view, QStringLiteral("x-error-text"));
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->isVisible());
        EXPECT_EQ(text->text(), QStringLiteral("Le serveur ne répond pas."));
        EXPECT_EQ(text->textFormat(), Qt::PlainText);
        ASSERT_NE(view->titleLabel(), nullptr);
        EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Planning indisponible"));
        auto* retry = kit::byKey<QPushButton>(view, QStringLiteral("x-retry"));
        ASSERT_NE(retry, nullptr);
        EXPECT_EQ(retry->text(), QStringLiteral("Réessayer"));
        kit::click(retry);
        EXPECT_EQ(retried, 1);

        // An HTML page is never shown as it came; an empty text takes no room.
        view->setMessage(QStringLiteral("<html><body>502 Bad Gateway</body></html>"));
        EXPECT_EQ(text->text(), QStringLiteral("Réponse invalide du serveur."));
        view->setMessage(QString());
        EXPECT_FALSE(text->isVisible());
    }
}

// Without a retry there is nothing to press; without a heading none is drawn.
TEST(ErrorView, NoRetryNoButtonNoTitleNoHeading)
{
    using Form = ErrorView::Form;
    for (const Form form : {Form::page, Form::card, Form::row, Form::block}) {
        SCOPED_TRACE(int(form));
        auto* view = new ErrorView(form, QStringLiteral("Accès refusé."), {});
        Shown shown(view);
        // The button exists in every form even without a retry and is merely hidden, so the test
        // asks for its visibility and not for a null pointer.
        EXPECT_FALSE(view->retryButton()->isVisible());
        EXPECT_EQ(kit::byText(view, QStringLiteral("Réessayer")), nullptr);
        // The card is left out of this check, so the test says nothing about the heading of a card
        // without a title.
        if (form != Form::card)
            EXPECT_EQ(view->titleLabel(), nullptr);
        EXPECT_TRUE(view->messageLabel()->isVisible());
    }
}

TEST(Notice, DefaultIcons)
{
    // The flag picks the default icon, error or information; an icon given by the caller wins over
    // it, as the last line shows.
    EXPECT_EQ(TiskrelNotice(QStringLiteral("Erreur"), true).iconName(), QStringLiteral("error_outline"));
    EXPECT_EQ(TiskrelNotice(QStringLiteral("Info")).iconName(), QStringLiteral("info_outline"));
    EXPECT_EQ(TiskrelNotice(QStringLiteral("Info"), true, QStringLiteral("warning")).iconName(), QStringLiteral("warning"));
}

TEST(FilterPanel, GivenChildWinsOverChildren)
{
    // This field has no parent while the other belongs to a holder. The panel shows neither, since
    // it was given a child, and must dispose of the first without touching the second.
    auto* a = new QLineEdit;
    QWidget holder;
    auto* owned = new QLineEdit(&holder);
    auto* child = new QLabel(QStringLiteral("Filtres"));
    QPointer<QLineEdit> loose(a);
    TiskrelFilterPanel panel({a, owned}, child);
    EXPECT_EQ(panel.shownChildren(), QList<QWidget*>{child});
    // The unused field may be deleted through the event loop, so events are run before the guarded
    // pointer is checked.
    kit::settle();
    EXPECT_TRUE(loose.isNull());
    EXPECT_EQ(owned->parent(), &holder);

    auto* b = new QLineEdit;
    auto* c = new QComboBox;
    // Without a child of its own the panel shows the given fields, in the order they were passed.
    TiskrelFilterPanel flow({b, c});
    EXPECT_EQ(flow.shownChildren(), (QList<QWidget*>{b, c}));
}

TEST(InputDecoration, HintLabelErrorAndIcons)
{
    TiskrelTheme::apply(false);
    auto* line = new QLineEdit;
    // No window takes this field, so the test owns it and the pointer deletes it at the end.
    std::unique_ptr<TiskrelDecoratedField> field(tiskrelInputDecoration(
        line, {QStringLiteral("Nom"), QStringLiteral("Nom du client"), QStringLiteral("search"), QStringLiteral("close"), {}}));
    EXPECT_EQ(line->placeholderText(), QStringLiteral("Nom du client"));
    // One action for the leading icon and one for the trailing icon.
    EXPECT_EQ(line->actions().size(), 2);
    EXPECT_EQ(field->labelWidget()->text(), QStringLiteral("Nom"));
    // The field is never shown, so isVisible would be false for each of its parts. isHidden tells
    // whether the error text was hidden explicitly.
    EXPECT_TRUE(field->errorWidget()->isHidden());
    field->setErrorText(QStringLiteral("Champ obligatoire"));
    EXPECT_FALSE(field->errorWidget()->isHidden());
    EXPECT_EQ(line->property("tkError").toString(), QStringLiteral("true"));
    field->setErrorText({});
    // Clearing the text sets the property back to "false" and does not remove it, so both states
    // are compared as strings.
    EXPECT_EQ(line->property("tkError").toString(), QStringLiteral("false"));
}

TEST(SnackBar, NewerReplacesOlderAndGoesAway)
{
    // A life of 60 ms lets the test wait for the bar to go by itself without slowing the run.
    ScopedTunable quick(kSnackBarDuration, std::chrono::milliseconds(60));
    TiskrelTheme::apply(false);
    QWidget window;
    auto* inner = new QLabel(QStringLiteral("page"), &window);
    window.resize(700, 500);
    window.show();
    // Checked before the event loop runs: the newer bar's short life cannot end first.
    const QPointer<TiskrelSnackBar> older = showSnackBar(inner, QStringLiteral("Enregistré."));
    const QPointer<TiskrelSnackBar> newer = showSnackBar(inner, QStringLiteral("Supprimé."));
    ASSERT_TRUE(older && newer);
    // The older bar is hidden as soon as the newer one is shown, while its object still exists;
    // its deletion is awaited further down.
    EXPECT_FALSE(older->isVisible());
    EXPECT_TRUE(newer->isVisible());
    EXPECT_EQ(newer->text(), QStringLiteral("Supprimé."));
    EXPECT_EQ(newer->objectName(), QStringLiteral("tiskrel-snack-bar"));
    // Below 400 in a window 500 high: the bar sits at the bottom of the window, although it was
    // asked for by a small label inside it.
    EXPECT_GT(newer->y(), 400);
    EXPECT_TRUE(kit::waitUntil([&] { return !older; }));
    EXPECT_TRUE(kit::waitUntil([&] { return window.findChildren<TiskrelSnackBar*>().isEmpty(); }));
}

TEST(Workspace, CentredAtMaximumWidth)
{
    auto* child = new QLabel(QStringLiteral("contenu"));
    auto* workspace = new TiskrelWorkspace(child, 920);
    Shown shown(workspace, {1300, 400});
    EXPECT_EQ(child->width(), 920);
    // The room left over is shared between both sides, (1300 - 920) / 2 = 190. At 700 px, under
    // the maximum, the child fills the whole width and starts at 0.
    EXPECT_EQ(child->x(), (1300 - 920) / 2);
    EXPECT_EQ(child->y(), 0);
    shown.window.resize(700, 400);
    kit::settle();
    EXPECT_EQ(child->width(), 700);
    EXPECT_EQ(child->x(), 0);
}

// Two-line labels break between words, cut a word too long for a line and
// end the last line with an ellipsis when text is left.
TEST(ElidedLabel, TwoLinesBreakBetweenWordsAndCutWhatIsLeft)
{
    TiskrelElidedLabel label;
    label.setMaximumLines(2);
    // The width is measured with the label's own font, so the first line holds "Prévention &" with
    // 4 px to spare on any machine; a fixed number would break elsewhere as fonts change.
    const int wide = QFontMetrics(label.font()).horizontalAdvance(QStringLiteral("Prévention &")) + 4;
    label.resize(wide, 60);
    struct Case {
        QString text;
        QStringList lines;
    };
    const QList<Case> cases{
        {QStringLiteral("Clients"), {QStringLiteral("Clients")}},
        {QStringLiteral("Prévention & sécurité"), {QStringLiteral("Prévention &"), QStringLiteral("sécurité")}},
    };
    for (const Case& c : cases) {
        label.setText(c.text);
        EXPECT_EQ(label.shownLines(), c.lines) << c.text.toStdString();
    }

    // A single word offers no place to break, so it is cut on the first line and no second line is
    // made from its rest.
    label.setText(QStringLiteral("Communicationsansespaceaucun"));
    QStringList lines = label.shownLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QChar(0x2026)));

    label.setText(QStringLiteral("Prévention & sécurité & hygiène & environnement"));
    lines = label.shownLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("Prévention &"));
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    // The ellipsis counts as part of the line: text and ellipsis together must fit, or the end
    // would be clipped when drawn.
    EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(lines[1]), label.contentsRect().width());
}

// The checks of the screenshot tests find what the eye would.
TEST(ScreenChecks, FindCutHiddenOverlappingWidgetsAndCutTexts)
{
    TiskrelTheme::apply(false);
    QWidget window;
    window.resize(300, 220);
    auto* row = new QWidget(&window);
    row->setObjectName(QStringLiteral("row"));
    row->setGeometry(10, 10, 200, 30);
    auto* badge = new QWidget(row);
    badge->setObjectName(QStringLiteral("badge"));
    badge->setGeometry(5, 5, 40, 40); // taller than its row: cut at the bottom
    auto* other = new QWidget(&window);
    other->setObjectName(QStringLiteral("other"));
    // The row covers y from 10 to 39 and this one starts at 30 within the same columns, so the two
    // overlap by 10 px.
    other->setGeometry(100, 30, 50, 50);
    auto* name = new QLabel(QStringLiteral("Société des très longs noms"), &window);
    name->setObjectName(QStringLiteral("name"));
    name->setGeometry(10, 100, 60, 30);
    auto* elided = new TiskrelElidedLabel(QStringLiteral("Un texte qui ne tient pas"), &window);
    elided->setObjectName(QStringLiteral("elided"));
    elided->setGeometry(10, 150, 60, 30);
    window.show();
    kit::settle();

    const QStringList cut = kit::cutOrHidden(&window, row);
    ASSERT_EQ(cut.size(), 1);
    EXPECT_TRUE(cut.first().contains(QStringLiteral("\"badge\" is cut"))) << cut.first().toStdString();
    // 5 + 20 = 25 now fits in the row's 30 px, where 5 + 40 did not, so the finding must
    // disappear.
    badge->setGeometry(5, 5, 40, 20);
    EXPECT_TRUE(kit::cutOrHidden(&window, row).isEmpty());
    EXPECT_EQ(kit::overlapping(&window, {row, other}).size(), 1);
    EXPECT_TRUE(kit::overlapping(&window, {row, badge}).isEmpty()); // a widget and its holder

    const QStringList texts = kit::cutTexts(&window);
    // Only the plain label is reported: the other one is just as narrow but shortens its text by
    // itself, which counts as cut when the second argument asks for whole texts.
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.first().contains(QStringLiteral("\"name\""))) << texts.first().toStdString();
    EXPECT_EQ(kit::cutTexts(&window, true).size(), 2); // the ellipsis counts where the whole text must show
    name->setGeometry(10, 100, 280, 30);
    EXPECT_TRUE(kit::cutTexts(&window).isEmpty());

    other->hide();
    EXPECT_FALSE(kit::cutOrHidden(&window, other).isEmpty());
    // One hidden name is enough for drawnWell to fail, whereas the row and the widened label pass
    // together.
    EXPECT_FALSE(kit::drawnWell(&window, {"row", "other"}));
    EXPECT_TRUE(kit::drawnWell(&window, {"row", "name"}));
}
