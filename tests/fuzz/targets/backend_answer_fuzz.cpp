// Backend answers: envelopes, error bodies, HTML bodies and field errors,
// read by each kind of rule a service uses.
#include "fuzz_target.h"

#include "core/http/backend_answer.h"
#include "core/http/plain_error_message.h"
#include "core/utils/exceptions.h"

namespace {

backend::Rules answerRules(uint8_t bits)
{
    backend::Rules rules;
    rules.noBody = bits % 3 == 0 ? backend::NoBody::Never : bits % 3 == 1 ? backend::NoBody::Empty : backend::NoBody::Blank;
    rules.notJson = (bits & 4) ? backend::NotJson::PlainMessage : backend::NotJson::Unexpected;
    rules.objectsOnly = bits & 8;
    rules.nullIsEmpty = bits & 16;
    rules.othersAsData = bits & 32;
    // Services that take objects only always name the failure.
    if ((bits & 64) || rules.objectsOnly)
        rules.notAnObject = QStringLiteral("Réponse inattendue.");
    if (bits & 128)
        rules.accepted = {200, 201, 204};
    rules.messages = {backend::notJsonMessage(), backend::firstFieldError(), backend::allFieldErrors(QStringLiteral(" ")),
                      backend::messageMember(), backend::trimmedMessage(), backend::messageOrError(),
                      backend::plainBody(200), backend::forStatus(404, QStringLiteral("Introuvable.")),
                      backend::statusText(QStringLiteral("Erreur (%1)."))};
    return rules;
}

} // namespace

TISKREL_FUZZ_TARGET(backend_answer)
{
    FuzzBytes input(data, size);
    const uint8_t bits = input.byte();
    const int status = int(input.byte()) * 4 + input.byte() % 4; // 0 to 1023
    const uint8_t lines = input.byte();
    HttpResponse response;
    response.status = status;
    response.body = input.rest();
    backend::Rules rules = answerRules(bits);
    // Tables that end without a line that always speaks.
    rules.messages = rules.messages.mid(lines % 4, 1 + lines / 4 % 9);
    try {
        const Json envelope = backend::decode(response, rules);
        fuzzCheck(envelope.is_object(), "a decoded envelope is an object");
    } catch (const Exception& failure) {
        fuzzCheck(!failure.message().isEmpty(), "a failure says something");
        // A page as the reader sees it: the text with bytes that are not UTF-8
        // replaced, which may hold a JSON message (its "<" is the server's own).
        const QString text = QString::fromUtf8(response.body).trimmed();
        const bool page = !json::tryParse(text.toUtf8()) && looksLikeHtml(text);
        fuzzCheck(!page || !failure.message().contains(u'<'), "no page reaches the user");
    }
    (void)backend::messageOrErrorText(response.body);
    (void)plainErrorMessage(status, response.body);
    return 0;
}
