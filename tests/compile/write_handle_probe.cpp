// Compiles: the writes a screen or a job makes, each with the handle its kit
// piece hands out. write_without_handle.cpp makes the same writes without
// one, and the compiler refuses each (see CMakeLists.txt beside it).
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/http/backend_frame.h"
#include "core/http/plain_http_client.h"
#include "core/utils/background_write.h"

namespace write_handle_probe {

const BackendArea& area()
{
    static const BackendArea probeArea{.base = &AppConfig::kRhApiBaseUrl};
    return probeArea;
}

QCoro::Task<void> writesOfAJob(BackendFrame frame, AuthenticatedHttpClient client, PlainHttpClient plain)
{
    const BackgroundWrite job("écritures de l’essai de compilation");
    co_await frame.post(job.handle(), ApiPath("/things"), Json::object());
    co_await frame.put(job.handle(), ApiPath("/things").id(7), Json::object());
    co_await frame.del(job.handle(), ApiPath("/things").id(7));
    co_await frame.send(job.handle(), "PATCH", ApiPath("/things").id(7), {}, Json::object());
    co_await frame.send(job.handle(), frame.request("POST", ApiPath("/things")));
    co_await frame.answer(job.handle(), frame.request("POST", ApiPath("/things")));
    co_await client.post(job.handle(), QUrl(QStringLiteral("https://example.invalid/things")));
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(QStringLiteral("https://example.invalid/things"));
    co_await client.send(job.handle(), request);
    co_await plain.send(job.handle(), request);
    // Reads need none.
    co_await frame.get(ApiPath("/things"));
    co_await frame.load(frame.request("GET", ApiPath("/things")));
    co_await client.load(HttpRequest{});
}

} // namespace write_handle_probe
