// The next-frame callback (the host shows its window from it) runs once the
// mounted root is laid out, while the view is still hidden.
#include "engine/engine.h"
#include "engine/project.h"

#include "support/widget_kit.h"

#include <QLabel>
#include <QMetaObject>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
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

// A held first frame waits for its release, or for its bound when nobody
// releases it; once a frame is drawn, holding changes nothing.
TEST(FirstFrameTest, aHeldFirstFrameWaitsForItsReleaseOrItsBound)
{
    for (const bool released : {true, false}) {
        SCOPED_TRACE(released ? "released" : "bound");
        engine::Engine engine{engine::Project(QString())};
        auto view = std::make_unique<engine::View>();
        engine.attachView(view.get());
        int frames = 0;
        engine.setNextFrameCallback([&] { ++frames; });
        engine.holdFirstFrame(released ? std::chrono::hours(1) : std::chrono::milliseconds(20));
        engine.mountRootWidget(new QLabel(QStringLiteral("Connexion")));
        // A frame asked for while held is not drawn.
        engine.forceRedraw();
        bool turned = false;
        QMetaObject::invokeMethod(&engine, [&] { turned = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(kit::waitUntil([&] { return turned; }));
        EXPECT_EQ(frames, 0);
        if (released)
            engine.releaseFirstFrame();
        ASSERT_TRUE(kit::waitUntil([&] { return frames == 1; }));

        engine.setNextFrameCallback([&] { ++frames; });
        engine.holdFirstFrame(std::chrono::hours(1));
        engine.forceRedraw();
        EXPECT_TRUE(kit::waitUntil([&] { return frames == 2; }));
    }
}

// The first frame is to come until the window it shows has been exposed; a
// view its frame leaves hidden has none to come.
TEST(FirstFrameTest, theFirstFrameIsToComeUntilItsWindowIsExposed)
{
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "left hidden");
        engine::Engine engine{engine::Project(QString())};
        engine::View view;
        view.resize(320, 240);
        engine.attachView(&view);
        bool drawn = false;
        engine.setNextFrameCallback([&] {
            drawn = true;
            if (shown)
                view.show();
        });
        engine.holdFirstFrame(std::chrono::hours(1));
        engine.mountRootWidget(new QLabel(QStringLiteral("Connexion")));
        EXPECT_TRUE(engine.firstFrameToCome());
        engine.releaseFirstFrame();
        ASSERT_TRUE(kit::waitUntil([&drawn] { return drawn; }));
        if (shown) {
            ASSERT_TRUE(kit::waitUntil([&view] { return view.windowHandle() && view.windowHandle()->isExposed(); }));
            EXPECT_TRUE(kit::waitUntil([&engine] { return !engine.firstFrameToCome(); }));
        } else {
            EXPECT_FALSE(engine.firstFrameToCome());
        }
    }
}
