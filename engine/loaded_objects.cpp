#include "engine/loaded_objects.h"

#include <link.h>

#include <thread>

namespace engine {

namespace {

bool isLoaded(std::string_view pathPart)
{
    struct Search {
        std::string_view part;
        bool found = false;
    } search{pathPart};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto* search = static_cast<Search*>(data);
            if (info->dlpi_name && std::string_view(info->dlpi_name).find(search->part) != std::string_view::npos) {
                search->found = true;
                return 1;
            }
            return 0;
        },
        &search);
    return search.found;
}

} // namespace

bool awaitLoadedObject(std::string_view pathPart, std::chrono::microseconds bound)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (isLoaded(pathPart))
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

void awaitToolkitPlatformPlugin() { awaitLoadedObject("/platforms/", std::chrono::milliseconds(50)); }

} // namespace engine
