/*
 * Opens a shared library and looks up the wanted names in one pass, in the constructor. A failure
 * is logged and kept as text rather than thrown there; require() turns it into an exception at
 * each later use.
 */
#include "core/utils/lazy_library.h"

#include "core/utils/exceptions.h"

#include <dlfcn.h>

LazyLibrary::LazyLibrary(const char* soname, std::initializer_list<const char*> names)
{
    // Never closed: its functions may be called until the program ends.
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        qWarning("%s", dlerror());
        _failure = QStringLiteral("La bibliothèque %1 est introuvable sur cet ordinateur.").arg(QLatin1String(soname));
        return;
    }
    _addresses.reserve(names.size());
    for (const char* name : names) {
        void* found = dlsym(handle, name);
        if (!found) {
            qWarning("%s", dlerror());
            _failure = QStringLiteral("La bibliothèque %1 de cet ordinateur ne fournit pas %2.")
                           .arg(QLatin1String(soname), QLatin1String(name));
            return;
        }
        // Pushed in the order of names, as address() finds them by position.
        _addresses.push_back(found);
    }
}

void LazyLibrary::fail() const { throw MessageException(_failure); }
