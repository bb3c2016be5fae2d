// The relocation tables of loaded libraries are handed back once relocated:
// only whole pages of the file's read-only parts, and what is read there
// afterwards is still the file's.
#include "engine/relocation_tables.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uintptr_t kPage = 4096;

using engine::LoadedSegment;
using engine::RelocationTable;
using engine::ReleasableRange;

// A library as the linker lays it out: the read-only part with the tables,
// the code, then the written part, relro first.
std::vector<LoadedSegment> library()
{
    return {{PT_LOAD, PF_R, 0x10000, 0x40000},
            {PT_LOAD, PF_R | PF_X, 0x50000, 0x80000},
            {PT_LOAD, PF_R | PF_W, 0xd0000, 0x20000},
            {PT_GNU_RELRO, PF_R, 0xd0000, 0x8000},
            {PT_DYNAMIC, PF_R | PF_W, 0xd7000, 0x200}};
}

TEST(RelocationTablesTest, OnlyWholePagesOfTheFilesReadOnlyPartsAreReleasable)
{
    struct Case {
        const char* what;
        std::vector<RelocationTable> tables;
        bool textRelocations;
        std::vector<std::pair<uintptr_t, uintptr_t>> expected;
    };
    const std::vector<Case> cases = {
        {"the pages inside the table, not those it shares", {{0x12010, 0x5000}}, false, {{0x13000, 0x17000}}},
        {"a table on page bounds, whole", {{0x12000, 0x3000}}, false, {{0x12000, 0x15000}}},
        {"each table on its own", {{0x11000, 0x2000}, {0x30008, 0x10}}, false, {{0x11000, 0x13000}}},
        {"a table smaller than a page", {{0x12100, 0xe00}}, false, {}},
        {"a table in the code", {{0x60000, 0x4000}}, false, {{0x60000, 0x64000}}},
        {"a table in the written part", {{0xd9000, 0x4000}}, false, {}},
        {"a table under relro", {{0xd1000, 0x4000}}, false, {}},
        {"a table running past its segment", {{0x4e000, 0x4000}}, false, {}},
        {"a table outside every segment", {{0x200000, 0x4000}}, false, {}},
        {"text relocations", {{0x12000, 0x3000}}, true, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<uintptr_t, uintptr_t>> got;
        for (const ReleasableRange& range : engine::releasableRanges(library(), c.tables, c.textRelocations, kPage))
            got.emplace_back(range.start, range.end);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// The relocation table of the loaded library whose path ends with name.
struct LoadedTable {
    std::string path;
    uintptr_t base = 0;
    uintptr_t address = 0;
    uintptr_t size = 0;
};

LoadedTable tableOf(const char* name)
{
    struct Search {
        const char* name;
        LoadedTable found;
    } search{name, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* search = static_cast<Search*>(data);
            const std::string path = info->dlpi_name ? info->dlpi_name : "";
            if (path.size() < std::strlen(search->name) ||
                path.compare(path.size() - std::strlen(search->name), std::string::npos, search->name) != 0)
                return 0;
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type != PT_DYNAMIC)
                    continue;
                search->found.path = path;
                search->found.base = info->dlpi_addr;
                for (auto* entry = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
                     entry->d_tag != DT_NULL; ++entry) {
                    if (entry->d_tag == DT_RELA)
                        search->found.address = entry->d_un.d_ptr >= info->dlpi_addr
                                                    ? entry->d_un.d_ptr
                                                    : info->dlpi_addr + entry->d_un.d_ptr;
                    if (entry->d_tag == DT_RELASZ)
                        search->found.size = entry->d_un.d_val;
                }
            }
            return 1;
        },
        &search);
    return search.found;
}

// How many of the pages of [start, end) are in this process's memory.
size_t residentPages(uintptr_t start, uintptr_t end)
{
    const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return size_t(-1);
    size_t resident = 0;
    for (uintptr_t page = start; page < end; page += kPage) {
        uint64_t entry = 0;
        if (pread(fd, &entry, sizeof entry, off_t(page / kPage * sizeof entry)) == sizeof entry && (entry >> 63))
            ++resident;
    }
    close(fd);
    return resident;
}

// What the file holds where the table lies.
std::string fileBytes(const LoadedTable& table)
{
    const int fd = open(table.path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string bytes(table.size, '\0');
    // The tables sit in the first segment, where addresses and offsets agree.
    const ssize_t read = fd < 0 ? -1 : pread(fd, bytes.data(), bytes.size(), off_t(table.address - table.base));
    if (fd >= 0)
        close(fd);
    return read == ssize_t(bytes.size()) ? bytes : std::string();
}

TEST(RelocationTablesTest, ReleasedTablesLeaveMemoryAndStillReadAsTheFile)
{
    ASSERT_EQ(sysconf(_SC_PAGESIZE), long(kPage));
    const LoadedTable table = tableOf("libQt6Core.so.6");
    ASSERT_FALSE(table.path.empty());
    ASSERT_GT(table.size, 4 * kPage);
    const uintptr_t start = (table.address + kPage - 1) / kPage * kPage;
    const uintptr_t end = (table.address + table.size) / kPage * kPage;
    const std::string inFile = fileBytes(table);
    ASSERT_FALSE(inFile.empty());
    // Read once, as the loader did.
    ASSERT_EQ(std::memcmp(reinterpret_cast<const void*>(table.address), inFile.data(), inFile.size()), 0);
    ASSERT_EQ(residentPages(start, end), (end - start) / kPage);

    EXPECT_GE(engine::releaseRelocationTables(), end - start);
    EXPECT_EQ(residentPages(start, end), 0u);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(table.address), inFile.data(), inFile.size()), 0);

    // Each library once; one loaded since, at the next call.
    EXPECT_EQ(engine::releaseRelocationTables(), 0u);
    // The receipt PDF library, which no test program links.
    const char* later = "libhpdf-2.3.0.so";
    ASSERT_EQ(dlopen(later, RTLD_LAZY | RTLD_NOLOAD), nullptr) << "this test needs a library not loaded yet";
    void* handle = dlopen(later, RTLD_LAZY);
    ASSERT_NE(handle, nullptr);
    EXPECT_GT(engine::releaseRelocationTables(), 0u);
    dlclose(handle);
}

} // namespace
