/*
 * Checks both halves of loading libraries early against real files: reading which libraries an ELF
 * object names, and loading a whole folder of toolkit plug-ins. The first test takes the engine's
 * own library as its sample, then feeds the reader damaged copies and a missing path. The second
 * depends on the state of the process: the back-ends must not be loaded before the call, or their
 * presence afterwards would prove nothing.
 */
#include "engine/engine.h"
#include "engine/loaded_objects.h"
#include "host/library_preload.h"

#include <QFile>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

std::string engineLibraryPath()
{
    // The address of a function in the engine makes dladdr name the loaded object that holds it,
    // so no build path is written here. An empty result means the lookup failed, and the caller
    // asserts on it.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&engine::Engine::current), &info) || !info.dli_fname)
        return {};
    return info.dli_fname;
}

TEST(LibraryPreload, ReadsTheLibrariesAnObjectNeeds)
{
    const std::string engine = engineLibraryPath();
    ASSERT_FALSE(engine.empty());
    const std::vector<std::string> needed = host::neededLibraries(engine);
    for (const char* name : {"libQt6Core.so.6", "libQt6Widgets.so.6"})
        EXPECT_NE(std::find(needed.begin(), needed.end(), name), needed.end()) << name;

    // Whatever is not a whole 64-bit ELF object names nothing.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile whole(QString::fromStdString(engine));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // The 64 bytes kept in the second case are exactly an ELF64 header: the magic number and class
    // are right, but the tables it points to lie past the end.
    const std::pair<const char*, QByteArray> broken[] = {
        {"texte", QByteArray("pas une bibliothèque")},
        {"tronquee", bytes.left(64)},
        {"vide", QByteArray()},
    };
    for (const auto& [name, content] : broken) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        EXPECT_TRUE(host::neededLibraries(file.fileName().toStdString()).empty()) << name;
    }
    EXPECT_TRUE(host::neededLibraries(folder.filePath(QStringLiteral("absente")).toStdString()).empty());
}

// The TLS back-ends, all of which the toolkit loads at its first TLS use,
// read ahead from the folder its platform plug-in came from.
TEST(LibraryPreload, LoadsTheToolkitsPluginsOfAKind)
{
    const std::string folder = engine::toolkitPluginFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/platforms")) << folder;

    std::vector<std::string> backends;
    std::error_code error;
    // With an error code, a missing folder gives an empty range instead of an exception, and the
    // assertion below then reports it.
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/tls", error))
        if (entry.path().extension() == ".so")
            backends.push_back(entry.path());
    ASSERT_FALSE(backends.empty()) << "this test needs the toolkit's TLS back-ends";
    // RTLD_NOLOAD loads nothing: it returns a handle only for an object already in the process, so
    // it can ask the question without changing the answer.
    ASSERT_TRUE(std::all_of(backends.begin(), backends.end(),
                            [](const std::string& path) { return !dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD); }))
        << "this test needs them not loaded yet";

    host::loadToolkitPluginsAhead("tls");
    for (const std::string& path : backends)
        EXPECT_NE(dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr) << path;
    // A kind the toolkit has no folder for loads nothing.
    host::loadToolkitPluginsAhead("absente");
}

} // namespace
