/*
 * Drops the resident pages of relocation tables that the loader has finished with. A walk over the
 * loaded objects collects candidates: scanOne reads each one's segments and dynamic entries, and
 * releasableRanges picks the whole pages that are still identical to the file.
 * releaseRelocationTables then makes sure each library's load is over before giving its pages
 * back. A process-wide set under a mutex, keyed by name and load address, keeps a library from
 * being handled twice.
 */
#include "engine/relocation_tables.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>

#ifndef DT_RELRSZ
// Older elf.h headers do not define these tags.
#define DT_RELRSZ 35
#define DT_RELR 36
#endif

namespace engine {

namespace {

struct Candidate {
    std::string name; // empty for the program itself
    uintptr_t base = 0;
    std::vector<ReleasableRange> ranges;
};

struct Scan {
    uintptr_t pageSize = 0;
    std::vector<Candidate> found;
};

// The loader rewrites most libraries' dynamic entries in place, from
// offsets in the file to addresses in memory; a few (the vdso's) keep the
// offsets.
uintptr_t addressOf(uintptr_t value, uintptr_t base) { return value >= base ? value : base + value; }

// Only collects, as it runs while the loader's list is being walked; the dlopen and madvise calls
// wait until the walk is over. It returns 0 throughout so that the walk goes on to the next
// object.
int scanOne(dl_phdr_info* info, size_t, void* data)
{
    auto* scan = static_cast<Scan*>(data);
    const uintptr_t base = info->dlpi_addr;
    std::vector<LoadedSegment> segments;
    const ElfW(Dyn)* dynamic = nullptr;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        // Addresses in the program headers are relative to the load base, so the base is added to
        // compare them with the tables' addresses in memory.
        segments.push_back({segment.p_type, segment.p_flags, base + segment.p_vaddr, segment.p_memsz});
        if (segment.p_type == PT_DYNAMIC)
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(base + segment.p_vaddr);
    }
    if (!dynamic)
        return 0;
    uintptr_t rela = 0, relaSize = 0, rel = 0, relSize = 0, relr = 0, relrSize = 0;
    bool textRelocations = false;
    for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
        switch (entry->d_tag) {
        // With a base of 0x7f0000000000, an entry left as the offset 0x500 becomes 0x7f0000000500,
        // and one already rewritten to that address is kept.
        case DT_RELA: rela = addressOf(entry->d_un.d_ptr, base); break;
        case DT_RELASZ: relaSize = entry->d_un.d_val; break;
        case DT_REL: rel = addressOf(entry->d_un.d_ptr, base); break;
        case DT_RELSZ: relSize = entry->d_un.d_val; break;
        case DT_RELR: relr = addressOf(entry->d_un.d_ptr, base); break;
        case DT_RELRSZ: relrSize = entry->d_un.d_val; break;
        case DT_TEXTREL: textRelocations = true; break;
        // The flag may be given by its own tag or by a bit here, in either order, so a value
        // already found is kept.
        case DT_FLAGS: textRelocations = textRelocations || (entry->d_un.d_val & DF_TEXTREL); break;
        default: break;
        }
    }
    std::vector<RelocationTable> tables;
    // An object may have any of the three kinds of table; one lacking its address or its size is
    // left out.
    for (const auto& [address, size] : {std::pair{rela, relaSize}, {rel, relSize}, {relr, relrSize}})
        if (address && size)
            tables.push_back({address, size});
    std::vector<ReleasableRange> ranges = releasableRanges(segments, tables, textRelocations, scan->pageSize);
    if (!ranges.empty())
        scan->found.push_back({info->dlpi_name ? info->dlpi_name : "", base, std::move(ranges)});
    return 0;
}

std::mutex& releasedMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Libraries already released, by where they were loaded.
std::set<std::pair<std::string, uintptr_t>>& released()
{
    // Allocated and never deleted, so that it is still usable by a thread that calls in while
    // static objects are being destroyed at exit.
    static auto* done = new std::set<std::pair<std::string, uintptr_t>>;
    return *done;
}

} // namespace

std::vector<ReleasableRange> releasableRanges(const std::vector<LoadedSegment>& segments,
                                              const std::vector<RelocationTable>& tables, bool textRelocations,
                                              uintptr_t pageSize)
{
    // Text relocations have the loader write into read-only segments: their
    // pages are no longer the file's.
    if (textRelocations || pageSize == 0)
        return {};
    auto inside = [](uintptr_t start, uintptr_t end, const LoadedSegment& segment) {
        return start >= segment.address && end <= segment.address + segment.size;
    };
    auto overlaps = [](uintptr_t start, uintptr_t end, const LoadedSegment& segment) {
        return start < segment.address + segment.size && segment.address < end;
    };
    std::vector<ReleasableRange> ranges;
    for (const RelocationTable& table : tables) {
        // Whole pages only: the pages at its ends hold other sections too.
        const uintptr_t start = (table.address + pageSize - 1) / pageSize * pageSize;
        const uintptr_t end = (table.address + table.size) / pageSize * pageSize;
        if (end <= start)
            continue;
        // The whole range must lie in a single read-only loaded segment, whereas touching a
        // written one at any point is enough to rule it out.
        const bool readOnly = std::any_of(segments.begin(), segments.end(), [&](const LoadedSegment& segment) {
            return segment.type == PT_LOAD && !(segment.flags & PF_W) && inside(start, end, segment);
        });
        // Pages the loader wrote keep what it wrote only in memory.
        const bool written = std::any_of(segments.begin(), segments.end(), [&](const LoadedSegment& segment) {
            return (segment.type == PT_GNU_RELRO || (segment.type == PT_LOAD && (segment.flags & PF_W))) &&
                   overlaps(start, end, segment);
        });
        if (readOnly && !written)
            ranges.push_back({start, end});
    }
    return ranges;
}

size_t releaseRelocationTables()
{
    Scan scan;
    scan.pageSize = uintptr_t(sysconf(_SC_PAGESIZE));
    dl_iterate_phdr(scanOne, &scan);
    size_t total = 0;
    for (const Candidate& candidate : scan.found) {
        const std::pair key{candidate.name, candidate.base};
        {
            // The mutex is not held across the dlopen below, which can wait for another thread's
            // load. This first look merely spares finished libraries that call.
            const std::lock_guard lock(releasedMutex());
            if (released().contains(key))
                continue;
        }
        // A library listed while another thread still loads it may not be
        // relocated yet: asking for it again waits for that load to end.
        void* handle = nullptr;
        if (!candidate.name.empty()) {
            // RTLD_NOLOAD never loads anything: it yields null if the library has gone, and the
            // key is then not recorded. Otherwise the handle holds a reference, so the pages
            // cannot be unmapped before the dlclose below.
            handle = dlopen(candidate.name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
            if (!handle)
                continue;
        }
        {
            const std::lock_guard lock(releasedMutex());
            // Another thread may have released the same library since the first look; only the one
            // whose insertion succeeds goes on. A range that madvise refuses is not counted.
            if (released().insert(key).second)
                for (const ReleasableRange& range : candidate.ranges)
                    if (madvise(reinterpret_cast<void*>(range.start), range.end - range.start, MADV_DONTNEED) == 0)
                        total += range.end - range.start;
        }
        if (handle)
            dlclose(handle);
    }
    return total;
}

} // namespace engine
