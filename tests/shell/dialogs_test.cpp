/*
 * Opens the shell's dialogs in real windows and checks their colours, sizes, ways of closing and
 * answers. The dialog tests share one path: a show function returns a pending answer at once,
 * routeIn finds the route that now lies in the window, the test acts on that route, and kit::await
 * takes the answer by move, so it can be read once. A route closed without a value answers false
 * for a confirmation and nullopt for typed dialogs and side panels. The scheme set through
 * TiskrelTheme is shared by the whole process, so a test that changes it puts the light one back.
 */
#include "core/company/company_access_service.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/focus_palette.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "focus/focus_company_picker.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/workspace.h"
#include "support/screen_checks.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <QTest>

namespace {

// Null means either that no widget has this object name or that the widget found is no FocusRoute.
// Tests assert on it before they use the route, and compare with null to prove that a dialog has
// gone. Side panels go by another key than dialogs, hence the parameter.
FocusRoute* routeIn(QWidget* root, const char* key = "focus-dialog-route")
{
    return qobject_cast<FocusRoute*>(kit::byKey(root, key, true));
}

// The window has no parent, so the caller owns it and wraps it in a unique_ptr. It is shown here
// because Qt reports a child as visible only while its ancestors are shown.
QWidget* plainWindow(int width, int height)
{
    auto* window = new QWidget;
    window->resize(width, height);
    window->show();
    return window;
}

} // namespace

TEST(FocusPaletteTest, TheOnePaletteAndItsLookup)
{
    const FocusPalette& p = FocusPalette::standard();
    // rgba() gives 0xAARRGGBB, so the leading FF of each value also pins the colour as fully
    // opaque.
    EXPECT_EQ(p.ink.rgba(), 0xFF29375Du);
    EXPECT_EQ(p.muted.rgba(), 0xFF69718Bu);
    EXPECT_EQ(p.tile.rgba(), 0xFFEDF0FAu);
    EXPECT_EQ(p.canvas.rgba(), 0xFFF8F9FDu);
    EXPECT_EQ(p.line.rgba(), 0xFFDBE0EFu);
    EXPECT_EQ(p.hover.rgba(), 0xFFE3E8F8u);
    EXPECT_EQ(p.accentSoft.rgba(), 0xFFCCD5FCu);
    EXPECT_EQ(p.onAccent.rgba(), 0xFF27355Du);
    EXPECT_EQ(p.accent.rgba(), 0xFF586ACAu);
    EXPECT_EQ(p.danger.rgba(), 0xFFA34A3Cu);
    EXPECT_FALSE(p.dark);

    // Outside the shell theme: the constant palette.
    QWidget outside;
    EXPECT_EQ(FocusPaletteTheme::on(&outside), nullptr);
    // Compares addresses, not values: without a theme above it a widget must get the shared object
    // itself. That is why p is a reference; a copy would fail here.
    EXPECT_EQ(&FocusPalette::of(&outside), &p);

    // The shell theme carries the palette and fills the colour roles, also over a dark base.
    QWidget root;
    // Gets no theme of its own, so the canvas read from it further down has to be found through
    // its parent.
    auto* child = new QWidget(&root);
    // A dark base makes the override visible: the result must still say dark is false and take its
    // roles from the palette.
    const FocusShellTheme theme = FocusPalette::theme(TiskrelColors::darkScheme());
    theme.applyTo(&root);
    EXPECT_NE(FocusPaletteTheme::on(&root), nullptr);
    EXPECT_EQ(FocusPalette::of(child).canvas, p.canvas);
    EXPECT_FALSE(theme.colors.dark);
    EXPECT_EQ(theme.colors.primary, p.accent);
    EXPECT_EQ(theme.colors.primaryContainer, p.accentSoft);
    EXPECT_EQ(theme.colors.tertiary.rgba(), 0xFF7660C5u);
    EXPECT_EQ(theme.colors.surface, p.canvas);
    EXPECT_EQ(theme.colors.onSurface, p.ink);
    EXPECT_EQ(theme.colors.outlineVariant, p.line);
    // applyTo must also set the Qt palette, since that is where plain Qt drawing takes its
    // background from.
    EXPECT_EQ(root.palette().color(QPalette::Window), p.canvas);
}

TEST(FocusDialogTest, TheConfirmationIsTrueOnlyForItsFilledButton)
{
    std::unique_ptr<QWidget> window(plainWindow(900, 700));
    // The text picks the branch in the loop and labels a failure; the flag is the answer that this
    // way out must give.
    struct Case {
        const char* how;
        bool expected;
    };
    for (const Case c : {Case{"confirm", true}, Case{"stay", false}, Case{"escape", false}, Case{"close", false},
                         Case{"barrier", false}}) {
        // Opened anew on each turn, because every way out tried here ends the dialog.
        auto answer = showFocusConfirm(window.get(), "Passer à Beta ?", "L’espace ouvert sera fermé.");
        FocusRoute* route = routeIn(window.get());
        ASSERT_NE(route, nullptr) << c.how;
        EXPECT_EQ(FocusRoute::kBarrier.rgba(), 0x5523364Cu);
        const std::string how = c.how;
        if (how == "confirm") {
            kit::click(kit::byKey(route, "focus-confirm", true));
        } else if (how == "stay") {
            kit::click(kit::byText(route, "Rester"));
        } else if (how == "escape") {
            // Sent straight to the route, so the result does not depend on which widget holds the
            // keyboard focus.
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(route, &escape);
        } else if (how == "close") {
            auto* close = kit::byKey(route, "focus-close", true);
            ASSERT_NE(close, nullptr);
            EXPECT_EQ(close->toolTip(), "Fermer");
            kit::click(close);
        } else {
            // A card 520 wide centred in 900 pixels leaves (900 - 520) / 2 = 190 on either side,
            // so (5, 5) falls on the barrier and not on the card.
            QTest::mouseClick(route, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        }
        // The answer can arrive while the route is still in the window. Events are settled before
        // the check that it has gone, and a leftover would also be found by the next turn's
        // routeIn.
        EXPECT_EQ(kit::await(std::move(answer)), c.expected) << c.how;
        kit::settle();
        EXPECT_EQ(routeIn(window.get()), nullptr) << c.how;
    }
}

TEST(FocusDialogTest, AHeldRouteIgnoresEveryWayOutUntilItsLastHoldEnds)
{
    std::unique_ptr<QWidget> window(plainWindow(900, 700));
    auto answer = showFocusConfirm(window.get(), "Passer à Beta ?", "L’espace ouvert sera fermé.");
    // A QPointer turns null when the route is deleted. The lambda below and the check after
    // close() rely on that; a raw pointer would dangle.
    QPointer<FocusRoute> route = routeIn(window.get());
    ASSERT_NE(route, nullptr);
    QWidget* tile = kit::byKey(route, "focus-close", true);
    ASSERT_NE(tile, nullptr);
    // Tries Escape, the barrier and the close tile in one go, then flushes deferred deletions, so
    // that a route which did give way shows up as null, hidden or closed instead of merely waiting
    // to be deleted.
    const auto stillOpenAfterEveryWayOut = [&] {
        QTest::keyClick(route, Qt::Key_Escape);
        QTest::mouseClick(route, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        kit::click(tile);
        kit::dropDeleted();
        return route && route->isVisible() && !route->isClosed();
    };
    // A write's hold and a second write, dropped in another order; a route
    // that asks the barrier not to dismiss it still closes by the others.
    auto write = std::make_unique<FocusRouteHold>(route->content());
    {
        // This hold is made from the route and the first one from its content: both must reach the
        // same route. The inner block ends the second hold while the first still lives.
        const FocusRouteHold second(route.data());
        EXPECT_FALSE(tile->isEnabled());
        EXPECT_TRUE(stillOpenAfterEveryWayOut());
    }
    // One of two holds has ended. A simple on/off flag would already have released the route here,
    // so holds have to be counted.
    EXPECT_TRUE(route->isHeldOpen());
    EXPECT_FALSE(tile->isEnabled());
    EXPECT_TRUE(stillOpenAfterEveryWayOut());
    // The count falls from one to zero, and only now does the close tile come back.
    write.reset();
    EXPECT_FALSE(route->isHeldOpen());
    EXPECT_TRUE(tile->isEnabled());

    // The code still closes a held route; a hold that outlives it does nothing.
    auto late = std::make_unique<FocusRouteHold>(route.data());
    // close() called from code is not subject to holds, which stop only the user's ways out. The
    // pending answer therefore still completes, with false.
    route->close();
    EXPECT_FALSE(kit::await(std::move(answer)));
    kit::dropDeleted();
    EXPECT_EQ(route, nullptr);
    // The route no longer exists, so the hold's destructor must notice this and not touch it.
    late.reset();
    // A hold on a widget outside any route must do nothing, both when made and when destroyed.
    // Being declared after the window, it ends before it.
    const FocusRouteHold outside(window.get());
}

TEST(FocusDialogTest, ADialogTakesTheLookOfWhereItIsOpened)
{
    // Inside the shell: its one light palette whatever the scheme. Elsewhere:
    // the scheme of the page, not that of a light card on it.
    struct Case {
        const char* where;
        bool dark;
        QColor fill;
    };
    const QColor canvas = FocusPalette::standard().canvas;
    for (const Case c : {Case{"shell", true, canvas}, Case{"shell", false, canvas}, Case{"page", true, TiskrelColors::darkScheme().surface},
                         Case{"page", false, TiskrelColors::light().surface}, Case{"card", true, TiskrelColors::darkScheme().surface}}) {
        // Has to come before the window and the shell theme are made, because theme() below is
        // given the colours that are current at that moment.
        TiskrelTheme::apply(c.dark);
        std::unique_ptr<QWidget> window(plainWindow(900, 700));
        auto* opener = new QWidget(window.get());
        if (std::string(c.where) == "shell")
            FocusPalette::theme(TiskrelTheme::colors()).applyTo(opener);
        QWidget* context = opener;
        if (std::string(c.where) == "card")
            context = new QLabel(QStringLiteral("Carte"), new TiskrelFormCard(nullptr, 16, opener));
        auto* body = new QLabel(QStringLiteral("Contenu"));
        // The builder captures body so that the test can ask later which colours reach the
        // content. The int type is never used for a value here: the route is closed without one.
        auto shown = showFocusDialog<int>(context, [body](FocusRoute*) { return new FocusDialog(QStringLiteral("Titre"), body); });
        FocusRoute* route = routeIn(window.get());
        ASSERT_NE(route, nullptr) << c.where;
        QWidget* frame = route->content();
        ASSERT_TRUE(kit::waitUntil([&] { return frame->isVisible(); })) << c.where;
        // Read 8 pixels in from the left edge and halfway down, which keeps clear of the corners,
        // the title and the text, so the pixel is the plain fill.
        EXPECT_EQ(kit::drawnColorAt(frame, {8, frame->height() / 2}), c.fill) << c.where << " dark " << c.dark;
        // Only a dark scheme outside the shell gives dark colours: "card" with dark true expects
        // true, "shell" with dark true expects false.
        EXPECT_EQ(TiskrelTheme::colors(body).dark, c.where != std::string("shell") && c.dark) << c.where;
        route->close();
        kit::await(std::move(shown));
    }
    // The scheme outlives this test, and the last case left it dark.
    TiskrelTheme::apply(false);
}

TEST(FocusDialogTest, AShortBodyLeavesItsButtonsWhole)
{
    // A one-line body: its scroll area's own minimum must not squeeze the buttons under it.
    for (const bool inShell : {true, false}) {
        std::unique_ptr<QWidget> window(plainWindow(1280, 720));
        auto* opener = new QWidget(window.get());
        if (inShell)
            FocusPalette::theme(TiskrelTheme::colors()).applyTo(opener);
        opener->show();
        auto answer = tiskrelConfirm(opener, "Abandonner les modifications ?", "Les informations encodées seront perdues.", "Abandonner",
                                     "Continuer la saisie");
        FocusRoute* route = routeIn(window.get());
        ASSERT_NE(route, nullptr);
        QWidget* frame = route->content();
        // A button counts as whole when nothing clips it and its height reaches its size hint.
        // visibleRegion catches one cut off by a parent, the height catches one squeezed by the
        // layout. An empty list is a failure, or the wait could succeed before any button exists.
        const auto actionsWhole = [frame] {
            const QList<QPushButton*> buttons = frame->findChildren<QPushButton*>();
            if (buttons.isEmpty())
                return false;
            for (QPushButton* button : buttons) {
                if (!button->isVisible() || button->visibleRegion().boundingRect() != button->rect()
                    || button->height() < button->sizeHint().height())
                    return false;
            }
            return true;
        };
        EXPECT_TRUE(kit::waitUntil(actionsWhole)) << "in shell " << inShell;
        route->close();
        kit::await(std::move(answer));
    }
}

TEST(FocusDialogTest, ABodyOfAFixedHeightKeepsItInTheFrame)
{
    // A wrapping label gives the body's layout a height for a width, far
    // under the height the body is fixed at: the frame takes the fixed one.
    std::unique_ptr<QWidget> window(plainWindow(1000, 800));
    auto* body = new QWidget;
    body->setFixedSize(440, 380);
    auto* column = new QVBoxLayout(body);
    auto* note = new QLabel(QStringLiteral("Tapez au moins deux caractères pour chercher une fiche."));
    note->setWordWrap(true);
    column->addWidget(note);
    ASSERT_TRUE(body->hasHeightForWidth());
    // Guards the premise: if the layout asked for 380 or more by itself, the test would pass
    // without the fixed height counting at all.
    ASSERT_LT(body->heightForWidth(472), 200);
    auto shown = showFocusDialog<int>(window.get(), [body](FocusRoute*) { return new FocusDialog("Fixe", body); });
    FocusRoute* route = routeIn(window.get());
    ASSERT_NE(route, nullptr);
    auto* scroll = route->content()->findChild<QScrollArea*>();
    // The viewport is the part of the scroll area left for the body; at 380 the whole body shows
    // without scrolling. Polled because layouts settle in the event loop.
    ASSERT_TRUE(kit::waitUntil([&] { return scroll->viewport()->height() >= 380; })) << scroll->viewport()->height();
    EXPECT_LE(route->contentGeometry().height(), FocusDialog::kMaxHeight);
    route->close();
    EXPECT_EQ(kit::await(std::move(shown)), std::nullopt);
}

TEST(FocusDialogTest, DialogsKeepWithin520By640)
{
    std::unique_ptr<QWidget> window(plainWindow(1400, 1000));
    auto* tall = new QLabel;
    // Larger than both limits, in a window with room for more, so that the limits alone decide the
    // size.
    tall->setFixedSize(800, 2000);
    auto shown = showFocusDialog<int>(window.get(), [tall](FocusRoute*) { return new FocusDialog("Grand", tall); });
    FocusRoute* route = routeIn(window.get());
    ASSERT_NE(route, nullptr);
    const QRect place = route->contentGeometry();
    EXPECT_EQ(place.width(), 520);
    EXPECT_EQ(place.height(), 640);
    // QRect::center() rounds down: 520 pixels from 440 end at 959, which gives 699 instead of 700,
    // hence the tolerance of 1.
    EXPECT_NEAR(place.center().x(), 700, 1);
    route->closeWith(7);
    EXPECT_EQ(kit::await(std::move(shown)), 7);

    // Closed because the widget that opened it has gone: none.
    auto* opener = new QWidget(window.get());
    auto orphan = showFocusDialog<int>(opener, [](FocusRoute*) { return new FocusDialog("Seul", new QLabel("x")); });
    // The window stays, so nothing but the opener's end can close this route. If it stayed open,
    // the pending answer would never complete.
    delete opener;
    EXPECT_EQ(kit::await(std::move(orphan)), std::nullopt);
}

TEST(FocusDialogTest, TheSidePanelWidthFollowsTheWindow)
{
    // The narrow window gives a panel of 280 that leaves 20 pixels of it free; the wide one gives
    // 440.
    for (const auto& [windowWidth, expected] : {std::pair{300, 280}, std::pair{1200, 440}}) {
        std::unique_ptr<QWidget> window(plainWindow(windowWidth, 600));
        auto shown = showFocusSidePanel<int>(window.get(), [](FocusRoute*) {
            return new FocusSidePanel("Tâches", new QLabel("Tout est fait"));
        });
        FocusRoute* route = routeIn(window.get(), "focus-panel-route");
        ASSERT_NE(route, nullptr);
        const QRect place = route->contentGeometry();
        EXPECT_EQ(place.width(), expected);
        EXPECT_EQ(place.height(), 600);
        // QRect::right() is left + width - 1, so a panel flush with the edge of a 300 pixel window
        // starts at 20 and ends at 299.
        EXPECT_EQ(place.right(), windowWidth - 1);
        EXPECT_EQ(FocusSidePanel::widthFor(windowWidth), expected);
        route->close();
        EXPECT_EQ(kit::await(std::move(shown)), std::nullopt);
    }
}

TEST(FocusDialogTest, TheCompanyPickerMarksTheCurrentCompany)
{
    std::unique_ptr<QWidget> window(plainWindow(900, 700));
    const CompanyChoice acme{"acme", "Acme", "BE0123"};
    const CompanyChoice beta{"beta", "Beta", ""};
    // The second argument is the current company, and it is in the list too: its row is marked,
    // not left out.
    auto picking = showFocusCompanyPicker(window.get(), acme, {acme, beta});
    FocusRoute* route = routeIn(window.get());
    ASSERT_NE(route, nullptr);
    EXPECT_NE(kit::byText(route, "Changer de société"), nullptr);

    auto* current = kit::byKey<FocusRow>(route, "focus-company-acme", true);
    auto* other = kit::byKey<FocusRow>(route, "focus-company-beta", true);
    ASSERT_TRUE(current && other);
    EXPECT_TRUE(current->symbol()->isSelected());
    EXPECT_EQ(current->symbol()->icon(), "apartment");
    ASSERT_NE(current->subtitleLabel(), nullptr);
    EXPECT_EQ(current->subtitleLabel()->text(), "BE0123");
    EXPECT_EQ(qobject_cast<TiskrelIconLabel*>(current->trailing())->iconName(), "check");
    EXPECT_FALSE(other->symbol()->isSelected());
    EXPECT_EQ(other->subtitleLabel(), nullptr); // no VAT number: the name alone
    EXPECT_EQ(qobject_cast<TiskrelIconLabel*>(other->trailing())->iconName(), "chevron_right");

    // One click on a row both picks the company and closes the dialog; there is no separate button
    // to confirm.
    kit::click(other);
    const std::optional<CompanyChoice> chosen = kit::await(std::move(picking));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->slug, "beta");
}

TEST(FocusDialogTest, ARowWithoutSubtitleEndsWithAChevron)
{
    FocusRow row("star", "Titre", "", false);
    EXPECT_EQ(row.subtitleLabel(), nullptr);
    auto* chevron = qobject_cast<TiskrelIconLabel*>(row.trailing());
    ASSERT_NE(chevron, nullptr);
    EXPECT_EQ(chevron->iconName(), "chevron_right");
    // The row is never shown, so isVisible() would be false in both states. isVisibleTo() asks
    // whether the dot would show if the row did.
    EXPECT_FALSE(row.unreadDot()->isVisibleTo(&row));
    row.setUnread(true);
    EXPECT_TRUE(row.unreadDot()->isVisibleTo(&row));

    FocusRow urgent("star", "Titre", "En retard", true);
    urgent.setSubtitleHighlight(true);
    ASSERT_NE(urgent.subtitleLabel(), nullptr);
    // The style sheet must hold the colour in this very form, #ffa34a3c, alpha first and lower
    // case, because contains() is case-sensitive.
    EXPECT_TRUE(urgent.subtitleLabel()->styleSheet().contains(FocusPalette::standard().danger.name(QColor::HexArgb)));
    EXPECT_EQ(urgent.titleLabel()->font().weight(), QFont::DemiBold);
}
