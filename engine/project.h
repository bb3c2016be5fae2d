#pragma once

#include "engine/engine_export.h"

#include <QString>
#include <QStringList>

namespace engine {

// What the engine runs: a data folder holding the assets folder, the ICU data
// file and the application library, plus the entry-point arguments.
class TISKREL_ENGINE_EXPORT Project {
public:
    explicit Project(QString dataFolder);

    QString dataFolder() const { return _dataFolder; }
    QString assetsPath() const;
    QString icuDataPath() const;
    QString applicationLibraryPath() const;

    const QStringList& entrypointArguments() const { return _arguments; }
    void setEntrypointArguments(QStringList arguments) { _arguments = std::move(arguments); }

private:
    QString _dataFolder;
    QStringList _arguments;
};

} // namespace engine
