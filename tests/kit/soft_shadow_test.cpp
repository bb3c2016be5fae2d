// The soft shadow under a card: painted below it, following its place,
// size and visibility, and gone with it.
#include "core/ui/soft_shadow.h"
#include "support/widget_kit.h"

#include <QImage>
#include <QPointer>
#include <gtest/gtest.h>

namespace {

// The scene hands both constants to the shadow and expected() computes with them, so changing
// either moves both sides of the comparison.
constexpr int kBlur = 24;
const QPointF kOffset(0, 6);

// The page owns the card as its child. The shadow is held in a QPointer, which turns null when the
// shadow is destroyed, so a test can watch it go.
struct ShadowScene {
    QWidget page;
    QWidget* card = nullptr;
    QPointer<TiskrelSoftShadow> shadow;

    ShadowScene()
    {
        page.resize(500, 400);
        page.setAutoFillBackground(true);
        QPalette white = page.palette();
        // On plain white, any darker pixel in a grab outside the card comes from the shadow.
        white.setColor(QPalette::Window, Qt::white);
        page.setPalette(white);
        card = new QWidget(&page);
        card->setAutoFillBackground(true);
        card->setGeometry(100, 80, 260, 160);
        shadow = new TiskrelSoftShadow(card, kBlur, kOffset, QColor(0, 0, 0, 60), 18);
        page.show();
        kit::waitUntil([this] { return page.isVisible() && shadow->isVisible(); });
    }

    // The card's rect moved by the offset, then widened by the blur on each side: a card at (100,
    // 80) sized 260x160 gives (76, 62) sized 308x208.
    QRect expected() const { return card->geometry().translated(kOffset.toPoint()).adjusted(-kBlur, -kBlur, kBlur, kBlur); }
};

} // namespace

TEST(SoftShadow, LiesUnderTheCardAndDarkensOnlyAroundIt)
{
    ShadowScene scene;
    EXPECT_EQ(scene.shadow->geometry(), scene.expected());
    const QObjectList order = scene.page.children();
    // Qt keeps sibling widgets in stacking order, lowest first, so the index just before the
    // card's means directly beneath it.
    EXPECT_EQ(order.indexOf(scene.shadow.data()) + 1, order.indexOf(scene.card));
    EXPECT_TRUE(scene.shadow->testAttribute(Qt::WA_TransparentForMouseEvents));

    const QImage shot = scene.page.grab().toImage();
    const QRect card = scene.card->geometry();
    const QColor belowCard = shot.pixelColor(card.center().x(), card.bottom() + 4);
    // The card's last row is 239, so this reads row 279, ten rows past the shadow's last row, 269.
    // The 6 repeats the vertical part of kOffset.
    const QColor farAway = shot.pixelColor(card.center().x(), card.bottom() + 6 + kBlur + 10);
    EXPECT_LT(belowCard.lightness(), 250);
    EXPECT_EQ(farAway, QColor(Qt::white));
}

TEST(SoftShadow, FollowsTheCardsPlaceSizeAndVisibility)
{
    ShadowScene scene;
    scene.card->setGeometry(40, 50, 300, 200);
    EXPECT_EQ(scene.shadow->geometry(), scene.expected());

    scene.card->hide();
    EXPECT_FALSE(scene.shadow->isVisible());
    scene.card->show();
    EXPECT_TRUE(scene.shadow->isVisible());

    // Raising moves the card to the end of the page's children, so the shadow has to be restacked
    // to stay next to it.
    scene.card->raise();
    const QObjectList order = scene.page.children();
    EXPECT_EQ(order.indexOf(scene.shadow.data()) + 1, order.indexOf(scene.card));

    // From here scene.card dangles, so expected() must not be called again.
    delete scene.card;
    kit::waitUntil([&] { return scene.shadow.isNull(); });
    EXPECT_TRUE(scene.shadow.isNull());
}

TEST(SoftShadow, FadesFromHalfItsShadeAtTheEdgeAlikeOnEverySide)
{
    // Black at full strength and no offset: just outside a straight edge a
    // blurred edge gives half its shade, then fades out within the blur.
    QWidget page;
    page.resize(500, 400);
    page.setAutoFillBackground(true);
    QPalette white = page.palette();
    white.setColor(QPalette::Window, Qt::white);
    page.setPalette(white);
    auto* card = new QWidget(&page);
    card->setAutoFillBackground(true);
    card->setGeometry(100, 80, 260, 160);
    auto* shadow = new TiskrelSoftShadow(card, kBlur, QPointF(), QColor(0, 0, 0, 255), 18);
    page.show();
    kit::waitUntil([&] { return page.isVisible() && shadow->isVisible(); });

    const QImage shot = page.grab().toImage();
    const QRect r = card->geometry();
    // Sides run below, above, left, right. QRect's bottom() and right() are the last pixels
    // inside, so distance 1 is the first pixel outside on every side. On white, 255 minus the grey
    // is the shade.
    const auto shadeAt = [&shot, &r](int side, int distance) {
        const QPoint p[] = {{r.center().x(), r.bottom() + distance}, {r.center().x(), r.top() - distance},
                            {r.left() - distance, r.center().y()}, {r.right() + distance, r.center().y()}};
        return 255 - qGray(shot.pixel(p[side]));
    };
    for (int side = 0; side < 4; ++side) {
        SCOPED_TRACE(side);
        EXPECT_NEAR(shadeAt(side, 1), 118, 18);
        EXPECT_NEAR(shadeAt(side, kBlur / 4), 50, 20);
        EXPECT_LE(shadeAt(side, kBlur / 2), 16);
        EXPECT_EQ(shadeAt(side, kBlur + 2), 0);
        // Exact equality, with the side below as reference: the blur may not lean even one level
        // towards any side.
        for (int distance = 1; distance < kBlur; ++distance)
            EXPECT_EQ(shadeAt(side, distance), shadeAt(0, distance)) << distance;
    }
}
