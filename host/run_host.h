#pragma once

#include "host/platform/platform.h"

#include <QString>

namespace host {

inline constexpr QPoint kWindowOrigin{10, 10};
inline constexpr QSize kWindowSize{1280, 720};
inline constexpr const char* kWindowTitle = "TIskreL";
inline constexpr const char* kDataFolder = "data";

// The program's entry steps: console, engine project and arguments, main
// window, message loop. Returns the exit code: 1 when the window or the
// engine cannot be created, otherwise the message loop's code.
int runHost(Platform& platform, const QString& dataFolder = QString::fromLatin1(kDataFolder));

} // namespace host
