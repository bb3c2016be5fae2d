#pragma once

#include "engine/engine_export.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

// Hands back to the system the memory of the relocation tables of every
// library loaded so far (each once): the loader reads them once, as it
// loads the library, and never again, yet their pages stay resident, over
// 3 MB for the toolkit, the TLS library and the application library. They
// stay readable: a later read reads them from the file again. Returns the
// bytes released by this call. Safe from any thread; a library being
// loaded meanwhile is left for the next call.
TISKREL_ENGINE_EXPORT size_t releaseRelocationTables();

// The pages of one library that can be released (page-aligned [start, end)
// pairs): the interior pages of its relocation tables that lie in a
// read-only part of the file, never in one the loader wrote or made
// read-only after writing. Exposed for tests.
struct ReleasableRange {
    uintptr_t start = 0;
    uintptr_t end = 0;
};
struct LoadedSegment {
    uint32_t type = 0; // PT_LOAD, PT_GNU_RELRO, ...
    uint32_t flags = 0;
    uintptr_t address = 0; // where it lies in memory
    uintptr_t size = 0;
};
struct RelocationTable {
    uintptr_t address = 0;
    uintptr_t size = 0;
};
TISKREL_ENGINE_EXPORT std::vector<ReleasableRange> releasableRanges(const std::vector<LoadedSegment>& segments,
                                                                    const std::vector<RelocationTable>& tables,
                                                                    bool textRelocations, uintptr_t pageSize);

} // namespace engine
