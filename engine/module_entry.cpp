/*
 * Finds a function in a module that lies near the code holding a given address, so the search does
 * not depend on the working directory.
 */
#include "engine/module_entry.h"

#include <QFileInfo>
#include <QLibrary>
#include <QtGlobal>

#include <dlfcn.h>

namespace engine {

void* moduleEntry(const void* anchor, const char* moduleName, const char* entry)
{
    Dl_info self{};
    // An anchor outside every loaded object gives null without the warning below.
    if (!dladdr(anchor, &self) || !self.dli_fname)
        return nullptr;
    const QString folder = QFileInfo(QString::fromLocal8Bit(self.dli_fname)).absolutePath();
    for (const QString& base : {folder, folder + QStringLiteral("/data")}) {
        QLibrary module(base + QLatin1Char('/') + QLatin1String(moduleName));
        // A module that loads but lacks the entry does not end the search: the next folder is
        // tried.
        if (module.load())
            if (QFunctionPointer found = module.resolve(entry))
                return reinterpret_cast<void*>(found);
    }
    qWarning("The module %s cannot be loaded.", moduleName);
    return nullptr;
}

} // namespace engine
