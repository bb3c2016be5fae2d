#pragma once

#include "engine/engine_export.h"

namespace engine {

// The entry point named entry of the module moduleName (a file name, with or
// without its suffix), looked for beside the library or program holding
// anchor, then in the data folder there. The module stays loaded; null
// (with a warning) when neither place holds it.
TISKREL_ENGINE_EXPORT void* moduleEntry(const void* anchor, const char* moduleName, const char* entry);

} // namespace engine
