// Each case is compiled alone (WRITE_CASE_<name>) and must not compile: a
// write that no kit piece handed a handle to.
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/http/backend_frame.h"
#include "core/http/plain_http_client.h"

namespace write_without_handle {

// The macro picks one call for each compilation. Apart from the handle, a call has to stay valid,
// or it would be refused for another reason and prove nothing. A misspelt case name fails as well,
// through the #error at the end.
QCoro::Task<void> screenWrites(BackendFrame frame, AuthenticatedHttpClient client, PlainHttpClient plain)
{
    // Built outside the cases because both client_send and plain_send use it, so it must compile
    // by itself.
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(QStringLiteral("https://example.invalid/things"));
#if defined(WRITE_CASE_handle_made_by_hand)
    // The refusal is expected on this line: screen code cannot make a handle of its own, even an
    // empty one.
    const WriteHandle made{};
    co_await frame.post(made, ApiPath("/things"), Json::object());
#elif defined(WRITE_CASE_frame_post)
    co_await frame.post(ApiPath("/things"), Json::object());
#elif defined(WRITE_CASE_frame_put)
    co_await frame.put(ApiPath("/things").id(7), Json::object());
#elif defined(WRITE_CASE_frame_del)
    co_await frame.del(ApiPath("/things").id(7));
#elif defined(WRITE_CASE_frame_send_method)
    co_await frame.send("POST", ApiPath("/things"), {}, Json::object());
#elif defined(WRITE_CASE_frame_send_request)
    co_await frame.send(frame.request("POST", ApiPath("/things")));
#elif defined(WRITE_CASE_frame_answer)
    co_await frame.answer(frame.request("POST", ApiPath("/things")));
#elif defined(WRITE_CASE_client_post)
    co_await client.post(QUrl(QStringLiteral("https://example.invalid/things")));
#elif defined(WRITE_CASE_client_send)
    co_await client.send(request);
#elif defined(WRITE_CASE_plain_send)
    co_await plain.send(request);
#else
#error "no case named"
#endif
}

} // namespace write_without_handle
