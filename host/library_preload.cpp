#include "host/library_preload.h"

#include "engine/loaded_objects.h"
#include "engine/relocation_tables.h"
#include "host/run_host.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

namespace host {

namespace {

// A read-only view of a whole file, unmapped when it goes.
class MappedFile {
public:
    explicit MappedFile(const std::string& path)
    {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat info {};
        if (fstat(fd, &info) == 0 && info.st_size > 0) {
            void* data = mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (data != MAP_FAILED) {
                _data = static_cast<const unsigned char*>(data);
                _size = size_t(info.st_size);
            }
        }
        close(fd);
    }
    ~MappedFile()
    {
        if (_data)
            munmap(const_cast<unsigned char*>(_data), _size);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // The object of type T at offset, or null when it does not fit in the file.
    template <typename T>
    const T* at(uint64_t offset, uint64_t count = 1) const
    {
        if (!_data || offset > _size || count > (_size - offset) / sizeof(T))
            return nullptr;
        return reinterpret_cast<const T*>(_data + offset);
    }

private:
    const unsigned char* _data = nullptr;
    size_t _size = 0;
};

} // namespace

std::vector<std::string> neededLibraries(const std::string& path)
{
    const MappedFile file(path);
    const auto* header = file.at<Elf64_Ehdr>(0);
    if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64 ||
        header->e_phentsize != sizeof(Elf64_Phdr))
        return {};
    const auto* segments = file.at<Elf64_Phdr>(header->e_phoff, header->e_phnum);
    if (!segments)
        return {};
    // The string table is named by its address once loaded: found in the file through the segment holding it.
    auto fileOffset = [&](uint64_t address) -> std::optional<uint64_t> {
        for (uint16_t i = 0; i < header->e_phnum; ++i) {
            const Elf64_Phdr& segment = segments[i];
            if (segment.p_type == PT_LOAD && address >= segment.p_vaddr && address - segment.p_vaddr < segment.p_filesz)
                return address - segment.p_vaddr + segment.p_offset;
        }
        return std::nullopt;
    };
    for (uint16_t i = 0; i < header->e_phnum; ++i) {
        if (segments[i].p_type != PT_DYNAMIC)
            continue;
        const uint64_t count = segments[i].p_filesz / sizeof(Elf64_Dyn);
        const auto* entries = file.at<Elf64_Dyn>(segments[i].p_offset, count);
        if (!entries)
            return {};
        std::optional<uint64_t> strings;
        uint64_t stringsSize = 0;
        for (uint64_t e = 0; e < count && entries[e].d_tag != DT_NULL; ++e) {
            if (entries[e].d_tag == DT_STRTAB)
                strings = fileOffset(entries[e].d_un.d_ptr);
            else if (entries[e].d_tag == DT_STRSZ)
                stringsSize = entries[e].d_un.d_val;
        }
        const char* table = strings ? file.at<char>(*strings, stringsSize) : nullptr;
        if (!table)
            return {};
        std::vector<std::string> needed;
        for (uint64_t e = 0; e < count && entries[e].d_tag != DT_NULL; ++e) {
            if (entries[e].d_tag != DT_NEEDED || entries[e].d_un.d_val >= stringsSize)
                continue;
            const char* name = table + entries[e].d_un.d_val;
            needed.emplace_back(name, strnlen(name, stringsSize - entries[e].d_un.d_val));
        }
        return needed;
    }
    return {};
}

void loadApplicationLibraryAhead(std::function<void()> then)
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return;
    const std::string library = (program.parent_path() / kDataFolder / "app.so").string();
    std::thread([library, then = std::move(then)] {
        // The toolkit's platform plug-in goes first, a few milliseconds in.
        engine::awaitToolkitPlatformPlugin();
        // Looked up as the loader will when the library loads; left loaded,
        // as the library keeps them.
        for (const std::string& name : neededLibraries(library))
            dlopen(name.c_str(), RTLD_LAZY);
        // Then the library itself, as the engine opens it (QLibrary's flags):
        // its tens of thousands of relocations are made here, and the
        // engine's load finds it done, or waits for it. Its static
        // initialisers run on this thread, beside the toolkit's start: they
        // hold constants (texts, colours, dates, its resources) and must not
        // reach for the application object.
        dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
        // Their relocations made, the tables they were made from are done with.
        engine::releaseRelocationTables();
        if (then)
            then();
    }).detach();
}

void loadToolkitPluginsAhead(const std::string& kind)
{
    const std::string folder = engine::toolkitPluginFolder();
    if (folder.empty())
        return;
    std::error_code error;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder + "/" + kind, error))
        if (entry.path().extension() == ".so")
            // As the toolkit opens its plug-ins (QLibrary's flags).
            dlopen(entry.path().c_str(), RTLD_LAZY | RTLD_LOCAL);
}

} // namespace host
