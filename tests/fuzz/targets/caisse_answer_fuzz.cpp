// The till's reader of the terminal API's answers (CaisseApi::_answer and
// _body): a 304 is "not modified" whatever its body, a success gives its
// object or its body, anything else one ApiFailure that says something in
// French, never a page.
#include "fuzz_target.h"

#include "caisse/services/network/caisse_api.h"
#include "core/http/plain_error_message.h"
#include "core/utils/exceptions.h"

namespace {

// The statuses a till meets most, then any from 100 to 611.
int answerStatus(uint8_t pick, uint8_t more)
{
    static constexpr int kUsual[] = {200, 201, 204, 304, 400, 401, 403, 404, 409, 422, 429, 500, 502, 503};
    if (pick < std::size(kUsual))
        return kUsual[pick];
    return 100 + (int(pick) * 2 + (more & 1)) % 512;
}

} // namespace

TISKREL_FUZZ_TARGET(caisse_answer)
{
    FuzzBytes input(data, size);
    const uint8_t pick = input.byte();
    const int status = answerStatus(pick, input.byte());
    HttpResponse response;
    response.status = status;
    response.body = input.rest();
    // A page as the reader sees it: not JSON, and HTML (a JSON message's "<" is the server's own).
    const QString text = QString::fromUtf8(response.body).trimmed();
    const bool page = !json::tryParse(text.toUtf8()) && looksLikeHtml(text);
    try {
        const Json answer = CaisseApi::_answer(response);
        fuzzCheck(status < 400, "a refusal never reads as an answer");
        fuzzCheck(answer.is_object(), "an answer is an object");
        if (status == 304)
            fuzzCheck(answer == Json{{"not_modified", true}}, "a 304 is not modified, whatever its body");
    } catch (const ApiFailure& failure) {
        fuzzCheck(status != 304, "a 304 never fails");
        fuzzCheck(!failure.message().trimmed().isEmpty(), "a failure says something");
        fuzzCheck(!page || !failure.message().contains(u'<'), "no page reaches the user");
        fuzzCheck(!failure.status() || (*failure.status() == status && status >= 400), "a failure's status is the answer's refusal");
        fuzzCheck(failure.errors().isEmpty() || status == 422, "field errors come with a 422 only");
    }
    try {
        const std::optional<QByteArray> body = CaisseApi::_body(response);
        fuzzCheck(status < 400, "a refusal never gives a body");
        fuzzCheck(status == 304 ? !body : body == response.body, "a success gives its body as it came, a 304 none");
    } catch (const ApiFailure& failure) {
        fuzzCheck(status >= 400, "only a refusal fails a body call");
        fuzzCheck(!failure.message().trimmed().isEmpty(), "a failure says something");
    }
    return 0;
}
