#pragma once

#include "core/config/app_config.h"
#include "support/fake_backend.h"

// Points the main, management and company backends at backend and answers
// what a home shell asks for at start: empty rights, no features, no tasks,
// no reminder preferences and no dock arrangement.
inline void serveQuietShell(FakeBackend& backend)
{
    AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=%1/main/\nDEVIS_API_BASE_URL=%1/api/v1\n"
                                       "VORTAN_API_BASE_URL=%1/vortan\n")
                            .arg(backend.baseUrl()));
    backend.on("GET", "/main/access", 200, R"({"data": {"applications": {}}})");
    backend.on("GET", "/api/v1/company/features", 200, R"({"data": {}})");
    backend.on("GET", "/main/reminders", 200, R"({"data": []})");
    backend.on("GET", "/main/reminder-preferences", 500, "");
    backend.on("GET", "/main/dock-preferences", 404, "");
}
