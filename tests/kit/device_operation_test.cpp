#include "core/ui/focus_dialog.h"
#include "core/ui/leave_guard.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/device_operation.h"
#include "support/widget_kit.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A dialog whose content runs a device operation for as long as it lives.
class DeviceDialog : public FocusDialog {
public:
    explicit DeviceDialog(FocusRoute* route) : FocusDialog(QStringLiteral("Paiement sur le terminal"), new QLabel(QStringLiteral("12,35 €"))), device(route) {}
    DeviceOperation device;
};

struct Opened {
    QPointer<FocusRoute> route;
    QPointer<DeviceDialog> dialog;
};

Opened openDevice(QWidget* window, std::optional<QCoro::Task<std::optional<int>>>& answer)
{
    Opened opened;
    FocusRoute::Builder builder = [&opened](FocusRoute* route) -> QWidget* {
        opened.dialog = new DeviceDialog(route);
        opened.dialog->device.begin();
        return opened.dialog;
    };
    answer.emplace(showFocusDialog<int>(window, std::move(builder)));
    opened.route = FocusRoute::of(opened.dialog);
    return opened;
}

// Each way out a user has; true when the route is gone or going.
using WayOut = std::function<void(QWidget* window, FocusRoute* route)>;
struct Way {
    const char* name;
    WayOut leave;
};
const Way kWaysOut[] = {
    {"Escape on the route",
     [](QWidget*, FocusRoute* route) {
         route->setFocus();
         QTest::keyClick(route, Qt::Key_Escape);
     }},
    {"a tap on the barrier", [](QWidget*, FocusRoute* route) { QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3)); }},
    {"the close tile",
     [](QWidget*, FocusRoute* route) {
         if (auto* tile = kit::byKey<FocusCloseButton>(route, QStringLiteral("focus-close")))
             QTest::mouseClick(tile, Qt::LeftButton);
     }},
    {"the window's close",
     [](QWidget* window, FocusRoute* route) {
         // The window closing takes its routes with it.
         if (TiskrelLeaveGuard::mayCloseWindow(window, {}))
             route->close();
     }},
};

} // namespace

// While it runs, no way out leaves the dialog; once its outcome is known each
// of them does, and an outcome that took something is what the opener gets.
TEST(DeviceOperation, HoldsItsDialogUntilItsOutcomeIsKnownAndThenHandsThatOutcomeHoweverItIsLeft)
{
    QWidget window;
    window.resize(900, 700);
    window.show();
    const struct {
        const char* outcome;
        std::optional<int> taken;
    } outcomes[] = {{"nothing taken", std::nullopt}, {"a payment made", 1235}};
    for (const auto& o : outcomes) {
        for (const Way& way : kWaysOut) {
            SCOPED_TRACE(std::string(o.outcome) + ", " + way.name);
            std::optional<QCoro::Task<std::optional<int>>> answer;
            const Opened opened = openDevice(&window, answer);
            ASSERT_TRUE(opened.route && opened.dialog);
            ASSERT_TRUE(kit::waitUntil([&] { return opened.dialog->isVisible(); }));
            EXPECT_TRUE(opened.route->isHeldOpen());
            EXPECT_TRUE(isAnyWriteRunning());

            for (const Way& tried : kWaysOut)
                tried.leave(&window, opened.route);
            kit::settle();
            ASSERT_TRUE(opened.route && !opened.route->isClosed()) << "left while running";

            if (o.taken)
                opened.dialog->device.settleWith(*o.taken);
            else
                opened.dialog->device.settle();
            EXPECT_FALSE(opened.route->isHeldOpen());
            EXPECT_FALSE(isAnyWriteRunning());
            way.leave(&window, opened.route);
            EXPECT_EQ(kit::await(std::move(*answer)), o.taken);
        }
    }
}

// A run again (the same key sent once more) holds again and forgets the
// outcome an earlier run kept; the code closing the route still decides.
TEST(DeviceOperation, ARunAgainHoldsAgainAndForgetsTheEarlierOutcome)
{
    QWidget window;
    window.resize(900, 700);
    window.show();
    std::optional<QCoro::Task<std::optional<int>>> answer;
    const Opened opened = openDevice(&window, answer);
    ASSERT_TRUE(opened.dialog);
    opened.dialog->device.settleWith(500);
    opened.dialog->device.begin();
    EXPECT_TRUE(opened.route->isHeldOpen());
    opened.dialog->device.settle();
    opened.route->close();
    EXPECT_EQ(kit::await(std::move(*answer)), std::nullopt);
}

// The window torn down while the operation runs takes the route and its
// content with it: the opener gets none and no write is counted any more.
TEST(DeviceOperation, GoesWithItsRouteWhenTheWindowIsTornDownWhileItRuns)
{
    auto window = std::make_unique<QWidget>();
    window->resize(900, 700);
    window->show();
    std::optional<QCoro::Task<std::optional<int>>> answer;
    const Opened opened = openDevice(window.get(), answer);
    ASSERT_TRUE(opened.dialog);
    ASSERT_TRUE(isAnyWriteRunning());
    window.reset();
    EXPECT_EQ(opened.dialog, nullptr);
    EXPECT_FALSE(isAnyWriteRunning());
    EXPECT_EQ(kit::await(std::move(*answer)), std::nullopt);
}
