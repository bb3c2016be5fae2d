#pragma once

#include "core/http/backend_frame.h"
#include "focus/dock_preferences.h"

#include <qcoro/qcorotask.h>

// Reads, writes and resets the user's dock arrangement on the main backend.
// Each operation gives the arrangement the server holds afterwards.
class DockPreferenceService {
public:
    explicit DockPreferenceService(AuthenticatedHttpClient client = AuthenticatedHttpClient());

    QCoro::Task<DockPreferences> load() const;
    QCoro::Task<DockPreferences> save(const WriteHandle& write, DockPreferences preferences) const;
    QCoro::Task<DockPreferences> reset(const WriteHandle& write) const;

    static QUrl _uri();
    static HttpHeaders _headers();
    // Throws Exception("Menu non enregistré (HTTP N).") outside 2xx and
    // FormatException for a body that is not JSON.
    static DockPreferences _decode(const HttpResponse& response);

private:
    BackendFrame _backend;
};
