// The next-frame callback (the host shows its window from it) runs once the
// mounted root is laid out, while the view is still hidden.
#include "engine/engine.h"
#include "engine/project.h"

#include "support/widget_kit.h"

#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

TEST(FirstFrameTest, theCallbackFindsTheRootLaidOutAndTheViewHidden)
{
    engine::Engine engine{engine::Project(QString())};
    auto view = std::make_unique<engine::View>();
    view->resize(640, 480);
    engine.attachView(view.get());

    auto* root = new QWidget;
    auto* column = new QVBoxLayout(root);
    auto* title = new QLabel(QStringLiteral("Connexion"), root);
    auto* footer = new QLabel(QStringLiteral("Version"), root);
    column->addWidget(title);
    column->addStretch(1);
    column->addWidget(footer);

    bool called = false;
    bool viewHidden = false;
    QRect titleBox;
    QRect footerBox;
    engine.setNextFrameCallback([&] {
        called = true;
        viewHidden = !view->isVisible();
        titleBox = title->geometry();
        footerBox = footer->geometry();
    });
    engine.mountRootWidget(root);
    ASSERT_TRUE(kit::waitUntil([&] { return called; }));
    EXPECT_TRUE(viewHidden);
    EXPECT_FALSE(titleBox.isEmpty());
    EXPECT_EQ(root->size(), QSize(640, 480));
    // The stretch between them holds the footer at the bottom.
    EXPECT_GT(footerBox.top(), 400);
}
