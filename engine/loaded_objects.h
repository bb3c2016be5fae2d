#pragma once

#include "engine/engine_export.h"

#include <chrono>
#include <string>
#include <string_view>

namespace engine {

// Waits until an object whose path contains `pathPart` is among the loaded
// ones, for `bound` at most; says whether it is. Reading the list does not
// take the loader's lock, which a load holds throughout.
TISKREL_ENGINE_EXPORT bool awaitLoadedObject(std::string_view pathPart, std::chrono::microseconds bound);

// For a thread about to load a library while the toolkit starts: waits until
// the toolkit's platform plug-in is loaded (50 ms at most, well past when it
// is). The loader's lock is held for each whole load and goes to whichever
// thread takes it first, so the toolkit's start would otherwise wait behind
// every library loaded beside it.
TISKREL_ENGINE_EXPORT void awaitToolkitPlatformPlugin();

// The toolkit's plug-ins' folder, the one its platform plug-in was loaded
// from; empty before that plug-in is loaded.
TISKREL_ENGINE_EXPORT std::string toolkitPluginFolder();

} // namespace engine
