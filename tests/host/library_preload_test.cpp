#include "engine/engine.h"
#include "host/library_preload.h"

#include <QFile>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

std::string engineLibraryPath()
{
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

} // namespace
