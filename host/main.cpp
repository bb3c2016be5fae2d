// The tiskrel program: the toolkit first (the engine and the application
// need it), then the host's entry steps on the Qt platform layer.
#include "engine/version.h"
#include "host/library_preload.h"
#include "host/platform/platform_qt.h"
#include "host/run_host.h"
#include "host/startup_probe.h"
#include "host/stored_session_keys.h"
#include "plugins/secure_storage_plugin.h"

#include <QApplication>
#include <QFontDatabase>

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <future>
#include <thread>

int main(int argc, char** argv)
{
    // The keyring's connection opens, and the stored session is read, while
    // the toolkit and the application load.
    plugins::openKeyringEarly(host::storedSessionKeys());
    // So is the font configuration, which the toolkit reads with the
    // system's fonts once started, and the first screen waits for.
    std::thread(FcInit).detach();
    // And the application library, with its own libraries (the network
    // and PDF ones above all): its relocations are made meanwhile. A stored
    // session opens on the company gate, which asks for its companies over
    // TLS at once: the TLS library and the toolkit's TLS back-ends are loaded
    // then too, off that request's way.
    host::loadApplicationLibraryAhead([] {
        if (plugins::keyringHeldAhead(host::storedSessionKeys().constFirst())) {
            dlopen("libssl.so.3", RTLD_LAZY);
            host::loadToolkitPluginsAhead("tls");
        }
    });
    QApplication application(argc, argv);
    // The system's fonts, which every first screen draws with, are read on a
    // thread while the engine and the application library load.
    const std::future<void> systemFonts = std::async(std::launch::async, [] { QFontDatabase::families(); });
    QCoreApplication::setApplicationVersion(QString::fromLatin1(tiskrel::kVersion));

    host::QtPlatform platform;
    // For the start-up benchmark only: report the first frame (of the
    // widget named by TISKREL_BENCH_FIRST_FRAME_OF, when set) and leave.
    if (qgetenv("TISKREL_BENCH_EXIT_AFTER_FIRST_FRAME") == "1")
        host::StartupProbe::install(platform, QString::fromLocal8Bit(qgetenv("TISKREL_BENCH_FIRST_FRAME_OF")));
    return host::runHost(platform);
}
