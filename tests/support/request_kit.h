#pragma once

#include "core/http/authenticated_http_client.h"
#include "support/widget_kit.h"

#include <chrono>

namespace kit {

// Runs the event loop until no request of any client is in flight; false when
// one still runs at the deadline. Waited for before a test closes its clients:
// closing drops the connections, and a request a closed screen left running
// would then hang until its own time limit, into the next test.
inline bool requestsEnded(std::chrono::milliseconds deadline = kit::kPatience)
{
    return waitUntil([] { return AuthenticatedHttpClient::requestsInFlight() == 0; }, deadline);
}

} // namespace kit
