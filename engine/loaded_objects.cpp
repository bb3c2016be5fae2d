/*
 * Finds shared objects among those loaded in the process by a part of their path. One search over
 * the loader's list serves both the polling wait and the lookup of the plug-ins' folder. Nothing
 * is cached, so each call sees the list as it stands at that moment.
 */
#include "engine/loaded_objects.h"

#include <link.h>

#include <thread>

namespace engine {

namespace {

// Where the toolkit's platform plug-ins lie, in its plug-ins' folder.
constexpr std::string_view kPlatformPlugins = "/platforms/";

// The path of the first loaded object whose path contains `pathPart`; empty
// when none is loaded.
std::string loadedObjectPath(std::string_view pathPart)
{
    struct Search {
        std::string_view part;
        std::string path;
    } search{pathPart, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto* search = static_cast<Search*>(data);
            if (info->dlpi_name && std::string_view(info->dlpi_name).find(search->part) != std::string_view::npos) {
                search->path = info->dlpi_name;
                // A non-zero result ends the walk at the first match.
                return 1;
            }
            return 0;
        },
        &search);
    return search.path;
}

} // namespace

bool awaitLoadedObject(std::string_view pathPart, std::chrono::microseconds bound)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (!loadedObjectPath(pathPart).empty())
            return true;
        // Tested after the search, so a bound of zero still looks once.
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

void awaitToolkitPlatformPlugin() { awaitLoadedObject(kPlatformPlugins, std::chrono::milliseconds(50)); }

std::string toolkitPluginFolder()
{
    const std::string platform = loadedObjectPath(kPlatformPlugins);
    // For example, /usr/lib/plugins/platforms/a.so gives /usr/lib/plugins. With no plug-in loaded
    // the path is empty, rfind finds nothing and the result is empty too.
    const std::size_t at = platform.rfind(kPlatformPlugins);
    return at == std::string::npos ? std::string() : platform.substr(0, at);
}

} // namespace engine
