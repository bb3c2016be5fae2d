#pragma once

#include "core/ui/focus_dialog.h"
#include "core/ui/leave_guard.h"
#include "support/widget_kit.h"

#include <QTest>

#include <functional>

// Every way out a seller has of a till dialog, as their key or tap reaches
// it: Escape where the keyboard is (the route), a tap on the barrier, the
// close tile, the window's own close.
namespace caisse_kit {

struct WayOut {
    const char* name;
    std::function<void(FocusRoute* route)> leave;
};

inline const QList<WayOut>& waysOut()
{
    static const QList<WayOut> ways{
        {"Escape on the route",
         [](FocusRoute* route) {
             route->setFocus();
             QTest::keyClick(route, Qt::Key_Escape);
         }},
        {"a tap on the barrier", [](FocusRoute* route) { QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3)); }},
        {"the close tile",
         [](FocusRoute* route) {
             if (auto* tile = kit::byKey<FocusCloseButton>(route, QStringLiteral("focus-close")))
                 QTest::mouseClick(tile, Qt::LeftButton);
         }},
        {"the window's close",
         [](FocusRoute* route) {
             // The window closing takes its routes with it.
             if (TiskrelLeaveGuard::mayCloseWindow(route->window(), {}))
                 route->close();
         }},
    };
    return ways;
}

// Tries every way out of route; true when it still stands, open.
inline bool standsEveryWayOut(QPointer<FocusRoute> route)
{
    for (const WayOut& way : waysOut()) {
        if (!route || route->isClosed())
            return false;
        way.leave(route);
        kit::deliverPosted();
    }
    return route && !route->isClosed();
}

} // namespace caisse_kit
