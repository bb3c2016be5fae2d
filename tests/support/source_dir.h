#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace kit {

// The checkout's top folder: TISKREL_SOURCE_DIR when set, else two levels
// above this header (tests/support).
inline QString sourceDir()
{
    const QString named = qEnvironmentVariable("TISKREL_SOURCE_DIR");
    if (!named.isEmpty())
        return named;
    QDir dir = QFileInfo(QString::fromUtf8(__FILE__)).absoluteDir();
    dir.cdUp();
    dir.cdUp();
    return dir.absolutePath();
}

} // namespace kit
