#include "engine/project.h"

#include <QCoreApplication>
#include <QDir>

namespace engine {

Project::Project(QString dataFolder) : _dataFolder(std::move(dataFolder)) {}

static QString inData(const QString& folder, const QString& name)
{
    // A relative data folder is taken beside the program, as the host is started from anywhere.
    QDir base(folder);
    if (base.isRelative())
        base = QDir(QCoreApplication::applicationDirPath() + QLatin1Char('/') + folder);
    return base.filePath(name);
}

QString Project::assetsPath() const { return inData(_dataFolder, QStringLiteral("assets")); }
QString Project::icuDataPath() const { return inData(_dataFolder, QStringLiteral("icudtl.dat")); }
QString Project::applicationLibraryPath() const { return inData(_dataFolder, QStringLiteral("app.so")); }

} // namespace engine
