// The test hooks of the desktop updates (see testing_hooks_core.cpp): the
// program never fetches its manifest from elsewhere, keeps installers in
// another folder or accepts an update over plain http.
#include "core/update/desktop_update_gate.h"
#include "core/update/desktop_update_service.h"

void DesktopUpdateService::setManifestAddressForTesting(std::optional<QUrl> address) { _manifestOverride() = std::move(address); }

void DesktopUpdateService::setDownloadFolderForTesting(std::optional<QString> folder) { _folderOverride() = std::move(folder); }

void DesktopUpdateService::setPlainHttpOriginForTesting(std::optional<QUrl> origin) { _plainHttpOrigin() = std::move(origin); }

void DesktopUpdateGate::setExitHookForTesting(std::function<void(int)> hook) { _exitHook() = std::move(hook); }
