#pragma once

// The program's version, shared by the host and the application's update check.
namespace tiskrel {

inline constexpr const char* kVersion = "1.0.7+24";
inline constexpr const char* kVersionName = "1.0.7";
inline constexpr int kBuildNumber = 24;

} // namespace tiskrel
