#pragma once

#include <QObject>

#include <functional>

class QGeoPositionInfoSource;

namespace plugins {

// Where positions come from: the system's default source unless a test
// installs another (an empty function restores the default).
using PositionSourceFactory = std::function<QGeoPositionInfoSource*(QObject* parent)>;
void setPositionSourceFactory(PositionSourceFactory factory);

// Waiting time when the call names none.
inline constexpr int kDefaultPositionTimeoutMs = 30000;

} // namespace plugins
