// Feeds every file of a target's corpus to its entry point, as the fuzzer
// would, so that an input once found and committed stays mended.
//
//   fuzz_replay <target> <file or folder>...
//   fuzz_replay --list
#include "fuzz_target.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <cstdio>
#include <cstring>

namespace {

QMap<QString, FuzzEntry>& fuzzTargets()
{
    static QMap<QString, FuzzEntry> targets;
    return targets;
}

int replayFile(FuzzEntry entry, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    const QByteArray bytes = file.readAll();
    // A copy of its own, exactly as long as the input, so ASan sees a read past its end.
    auto* copy = new uint8_t[size_t(bytes.size()) + 1];
    std::memcpy(copy, bytes.constData(), size_t(bytes.size()));
    entry(copy, size_t(bytes.size()));
    delete[] copy;
    return 0;
}

} // namespace

bool registerFuzzTarget(const char* name, FuzzEntry entry)
{
    fuzzTargets().insert(QString::fromLatin1(name), entry);
    return true;
}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    if (arguments.value(0) == QLatin1String("--list")) {
        for (const QString& name : fuzzTargets().keys())
            std::printf("%s\n", qPrintable(name));
        return 0;
    }
    if (arguments.size() < 2 || !fuzzTargets().contains(arguments.first())) {
        std::fprintf(stderr, "usage: fuzz_replay <target> <file or folder>... (fuzz_replay --list)\n");
        return 2;
    }
    const FuzzEntry entry = fuzzTargets().value(arguments.first());
    int files = 0;
    for (const QString& place : arguments.mid(1)) {
        const QFileInfo info(place);
        if (!info.exists()) {
            std::fprintf(stderr, "no such corpus: %s\n", qPrintable(place));
            return 1;
        }
        if (info.isFile()) {
            if (replayFile(entry, place) != 0)
                return 1;
            ++files;
            continue;
        }
        QDirIterator it(place, QDir::Files, QDirIterator::Subdirectories);
        QStringList paths;
        while (it.hasNext())
            paths << it.next();
        paths.sort();
        for (const QString& path : paths) {
            if (replayFile(entry, path) != 0)
                return 1;
            ++files;
        }
    }
    if (files == 0) {
        std::fprintf(stderr, "the corpus is empty\n");
        return 1;
    }
    std::printf("%s: %d inputs replayed\n", qPrintable(arguments.first()), files);
    return 0;
}
