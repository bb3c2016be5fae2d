// Work put off until a widget's first frame (the home shell's first loads,
// the push registration) when that widget is mounted in the engine's view
// before the window's first frame: the window is not shown yet, nor exposed,
// and the frame's layout pass renders it off screen first.
#include "core/ui/after_first_paint.h"

#include "engine/engine.h"
#include "engine/project.h"

#include "support/widget_kit.h"

#include <QLabel>
#include <QMetaObject>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Returns once what was queued before the call has run.
void afterWhatIsQueued(QObject* context)
{
    bool turned = false;
    QMetaObject::invokeMethod(context, [&turned] { turned = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(kit::waitUntil([&turned] { return turned; }));
}

} // namespace

TEST(AfterFirstPaintTest, InTheComingFirstFrameItWaitsForThePaintOnScreen)
{
    engine::Engine engine{engine::Project(QString())};
    engine::View view;
    view.resize(400, 300);
    engine.attachView(&view);
    bool drawn = false;
    // The host shows the window from this callback; shown later here, so
    // that the frame's pass off screen comes alone first.
    engine.setNextFrameCallback([&drawn] { drawn = true; });
    engine.holdFirstFrame(std::chrono::hours(1));
    auto* root = new QLabel(QStringLiteral("Accueil"));
    engine.mountRootWidget(root);

    int ran = 0;
    bool exposedWhenRun = false;
    afterFirstPaint(root, [&] {
        ++ran;
        exposedWhenRun = view.windowHandle() && view.windowHandle()->isExposed();
    }, std::chrono::hours(1));
    // Held, the frame has not shown the widget: nothing runs yet.
    afterWhatIsQueued(&engine);
    EXPECT_EQ(ran, 0);

    engine.releaseFirstFrame();
    ASSERT_TRUE(kit::waitUntil([&drawn] { return drawn; }));
    afterWhatIsQueued(&engine);
    EXPECT_EQ(ran, 0) << "the layout pass off screen is no frame";

    view.show();
    ASSERT_TRUE(kit::waitUntil([&ran] { return ran == 1; }));
    EXPECT_TRUE(exposedWhenRun);
    afterWhatIsQueued(&engine);
    EXPECT_EQ(ran, 1);
}
