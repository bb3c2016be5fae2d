// The soft shadow under a card: painted below it, following its place,
// size and visibility, and gone with it.
#include "core/ui/soft_shadow.h"
#include "support/widget_kit.h"

#include <QImage>
#include <QPointer>
#include <gtest/gtest.h>

namespace {

constexpr int kBlur = 24;
const QPointF kOffset(0, 6);

struct ShadowScene {
    QWidget page;
    QWidget* card = nullptr;
    QPointer<TiskrelSoftShadow> shadow;

    ShadowScene()
    {
        page.resize(500, 400);
        page.setAutoFillBackground(true);
        QPalette white = page.palette();
        white.setColor(QPalette::Window, Qt::white);
        page.setPalette(white);
        card = new QWidget(&page);
        card->setAutoFillBackground(true);
        card->setGeometry(100, 80, 260, 160);
        shadow = new TiskrelSoftShadow(card, kBlur, kOffset, QColor(0, 0, 0, 60), 18);
        page.show();
        kit::waitUntil([this] { return page.isVisible() && shadow->isVisible(); });
    }

    QRect expected() const { return card->geometry().translated(kOffset.toPoint()).adjusted(-kBlur, -kBlur, kBlur, kBlur); }
};

} // namespace

TEST(SoftShadow, LiesUnderTheCardAndDarkensOnlyAroundIt)
{
    ShadowScene scene;
    EXPECT_EQ(scene.shadow->geometry(), scene.expected());
    const QObjectList order = scene.page.children();
    EXPECT_EQ(order.indexOf(scene.shadow.data()) + 1, order.indexOf(scene.card));
    EXPECT_TRUE(scene.shadow->testAttribute(Qt::WA_TransparentForMouseEvents));

    const QImage shot = scene.page.grab().toImage();
    const QRect card = scene.card->geometry();
    const QColor belowCard = shot.pixelColor(card.center().x(), card.bottom() + 4);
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

    scene.card->raise();
    const QObjectList order = scene.page.children();
    EXPECT_EQ(order.indexOf(scene.shadow.data()) + 1, order.indexOf(scene.card));

    delete scene.card;
    kit::waitUntil([&] { return scene.shadow.isNull(); });
    EXPECT_TRUE(scene.shadow.isNull());
}
