#pragma once

#include <functional>
#include <string>
#include <vector>

namespace host {

// The libraries an ELF shared object names as its dependencies (DT_NEEDED),
// in order; empty when the file cannot be read as a 64-bit ELF object.
std::vector<std::string> neededLibraries(const std::string& path);

// Loads, on a thread of its own, the application library (data/app.so
// beside the program) and the libraries it depends on, while the toolkit
// starts: the engine's load then finds it ready. Returns at once; then runs
// on that thread once the library is loaded.
void loadApplicationLibraryAhead(std::function<void()> then = {});

// Loads the toolkit's plug-ins of one kind (the files of that folder of its
// plug-ins' folder), which the toolkit loads all of at its first use of the
// kind, to choose one: it then finds them loaded. For a thread of the start,
// once the toolkit's platform plug-in is loaded; does nothing before.
void loadToolkitPluginsAhead(const std::string& kind);

} // namespace host
