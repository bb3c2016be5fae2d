#pragma once

#include <chrono>
#include <functional>

class QWidget;

// Runs then once, after the first frame that paints widget (behind whatever
// else that frame left waiting), so that work the frame cannot show (requests
// and their clients, threads and connections) does not hold it up. A widget
// not on an exposed window at the next turn will not be drawn (unless the
// window's first frame, still to come, shows it): it runs then;
// one on screen that is never painted, once atTheLatest has run out. Nothing
// runs once the widget is gone.
void afterFirstPaint(QWidget* widget, std::function<void()> then, std::chrono::milliseconds atTheLatest);
