#pragma once

#include "core/http/authenticated_http_client.h"

#include <QMetaType>

// The client of the HR backend (RH_API_BASE_URL) for the administration
// screens, over one authenticated client. Its operations come with the HR
// screens that call them.
class RhService {
public:
    explicit RhService(AuthenticatedHttpClient client = {}) : _client(std::move(client)) {}

    const AuthenticatedHttpClient& client() const { return _client; }

private:
    AuthenticatedHttpClient _client;
};

// Handed to the HR panels in their page arguments.
Q_DECLARE_METATYPE(RhService)

namespace RhPageArg {
// RhService: the service the panel works through (a new one when absent).
inline const QString service = QStringLiteral("service");
// bool: the panel stands inside another page (the settings page).
inline const QString embedded = QStringLiteral("embedded");
} // namespace RhPageArg
