/*
 * Builds the requests of the messaging engine: a method puts together a path with a query or a
 * JSON body and gives it to the one BackendFrame, which sends it and decodes the answer by the
 * rules of communicationArea(). The methods share nothing but that frame, so none has to be called
 * before another. Plain reads take no write handle; sends, changes, and also the tests and
 * previews, pass the caller's on. Apart from sendingMethodOauthUrl(), which picks one text out of
 * its answer, they are not coroutines and return the frame's task as it is.
 */
#include "communication/services/communication_service.h"
#include "core/utils/checked_number.h"

#include "communication/services/communication_rules.h"

#include <cmath>

namespace {

const BackendArea& communicationArea()
{
    // Built at the first call and kept until the process ends; the constructor and _decode() both
    // use it, so an answer is read by the same rules either way. The base is held by address, not
    // copied, which is what lets it be read on every request.
    static const BackendArea area{
        .base = &AppConfig::kDevisApiBaseUrl,
        .answers = {.noBody = backend::NoBody::Empty,
                    .notJson = backend::NotJson::PlainMessage,
                    .nullIsEmpty = true,
                    .notAnObject = backend::unexpectedAnswer(),
                    .shapeFailure = &backend::throwAs<Exception>,
                    .messages = communication::failureMessages(QStringLiteral("Accès refusé : permission Gestion manquante."))},
        .headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}},
    };
    return area;
}

// QLatin1String takes each byte as one character, so fixed must be Latin-1. Values from callers
// are appended with id() and do not belong in this text.
ApiPath communicationPath(const char* fixed) { return ApiPath(QStringLiteral("/communication/") + QLatin1String(fixed)); }

// The empty object sent by writes that have nothing to say: the deletions and the start of an
// OAuth consent.
Json noFields() { return Json::object(); }

// A number as the answer wrote it; 0 when absent.
QString peppolNumber(const Json& value) { return value.is_null() ? QStringLiteral("0") : json::textOf(value); }

// Bytes in whole megabytes, halves away from zero (a division by 2^20 is exact).
QString peppolMegabytes(const Json& value)
{
    // An absent or unreadable size counts as 0. 1572864 bytes give exactly 1.5, shown as "2".
    const double bytes = json::doubleOf(value).value_or(0);
    // checked::rounded() may give no value; "0" is shown then.
    return QString::number(checked::rounded(bytes / 1048576.0).value_or(0));
}

} // namespace

CommunicationService::CommunicationService(AuthenticatedHttpClient client) : _backend(std::move(client), communicationArea()) {}

QString CommunicationService::_base() { return BackendFrame::baseOf(AppConfig::kDevisApiBaseUrl) + QStringLiteral("/communication"); }

Json CommunicationService::_decode(const HttpResponse& response) { return backend::decode(response, communicationArea().answers); }

QCoro::Task<Json> CommunicationService::composer() const { return _backend.get(communicationPath("composer")); }

// Unlike the text of journal(), neither value is trimmed or tested for emptiness here.
QCoro::Task<Json> CommunicationService::recipients(QString type, QString query) const
{
    return _backend.get(communicationPath("recipients"), ApiQuery().add(QStringLiteral("type"), type).add(QStringLiteral("q"), query));
}

QCoro::Task<Json> CommunicationService::sendMessage(const WriteHandle& write, Json body) const
{
    return _backend.post(write, communicationPath("composer"), std::move(body));
}

QCoro::Task<Json> CommunicationService::sendMessage(const WriteHandle& write, QByteArray jsonBody) const
{
    // The frame first makes an ordinary JSON POST with an empty object, which settles the address
    // and headers; the ready text then replaces that body. The replacement has to come after
    // request(), and nothing checks here that the text is valid JSON.
    HttpRequest request = _backend.request("POST", communicationPath("composer"), {}, Json::object());
    request.body = std::move(jsonBody);
    return _backend.send(write, std::move(request));
}

QCoro::Task<Json> CommunicationService::journal(QString channel, int page, QString query, QString status) const
{
    ApiQuery parameters;
    parameters.addTrimmed(QStringLiteral("q"), query)
        .addNonEmpty(QStringLiteral("channel"), channel)
        .addNonEmpty(QStringLiteral("status"), status)
        .add(QStringLiteral("page"), page)
        .add(QStringLiteral("per_page"), kPerPage);
    return _backend.get(communicationPath("messages"), parameters);
}

QCoro::Task<Json> CommunicationService::message(QString id) const
{
    // The body is asked for on every call; callers have no way to leave it out.
    return _backend.get(communicationPath("messages").id(id), ApiQuery().add(QStringLiteral("with_body"), QStringLiteral("1")));
}

// Reads the same "messages" address as journal(); only the parameters narrow it to one client.
QCoro::Task<Json> CommunicationService::clientCommunications(std::optional<QString> channel, QString clientId, int page,
                                                             QStringList recipients) const
{
    ApiQuery query;
    // Only a missing channel is left out. An empty string that is present is still handed to
    // add(), whereas journal() drops empty filters.
    if (channel)
        query.add(QStringLiteral("channel"), *channel);
    query.add(QStringLiteral("client_id"), clientId);
    // The same key is added again for each recipient, so two recipients give two "recipients[]"
    // entries; an empty list adds none.
    for (const QString& recipient : recipients)
        query.add(QStringLiteral("recipients[]"), recipient);
    query.add(QStringLiteral("page"), page).add(QStringLiteral("per_page"), kPerPage);
    return _backend.get(communicationPath("messages"), query);
}

QCoro::Task<Json> CommunicationService::documentEmails(QString documentRef) const
{
    // One request without a page number, hence the larger page size than in the journal.
    return _backend.get(communicationPath("messages"),
                        ApiQuery().add(QStringLiteral("document_ref"), documentRef).add(QStringLiteral("per_page"), kDocumentEmailsPerPage));
}

QCoro::Task<Json> CommunicationService::quotas() const { return _backend.get(communicationPath("quotas")); }

// The channel goes into the path and both limits into the body. Both are written each time, so to
// change one the caller must pass the other's current value too. No range is checked here.
QCoro::Task<Json> CommunicationService::updateQuota(const WriteHandle& write, QString channel, qint64 perMinute, qint64 perDay) const
{
    Json body = Json::object();
    body["per_minute"] = perMinute;
    body["per_day"] = perDay;
    return _backend.put(write, communicationPath("quotas").id(channel), std::move(body));
}

QCoro::Task<Json> CommunicationService::optOuts(int page, QString query) const
{
    // No page size is sent, so kPerPage says nothing about the length of these pages.
    return _backend.get(communicationPath("opt-outs"), ApiQuery().addTrimmed(QStringLiteral("q"), query).add(QStringLiteral("page"), page));
}

QCoro::Task<Json> CommunicationService::addOptOut(const WriteHandle& write, QString channel, QString recipient) const
{
    // Channel and recipient go out as given, without trimming.
    Json body = Json::object();
    body["channel"] = json::str(channel);
    body["recipient"] = json::str(recipient);
    return _backend.post(write, communicationPath("opt-outs"), std::move(body));
}

QCoro::Task<Json> CommunicationService::removeOptOut(const WriteHandle& write, qint64 id) const
{
    return _backend.del(write, communicationPath("opt-outs").id(id), noFields());
}

QCoro::Task<Json> CommunicationService::sendingMethods() const { return _backend.get(communicationPath("sending-methods")); }

QCoro::Task<Json> CommunicationService::saveSendingMethod(const WriteHandle& write, std::optional<qint64> id, Json body) const
{
    // The presence of the id decides, not its value: an id of 0 would still be a PUT. The body is
    // moved in only one of the two branches, since the first returns.
    if (!id)
        return _backend.post(write, communicationPath("sending-methods"), std::move(body));
    return _backend.put(write, communicationPath("sending-methods").id(*id), std::move(body));
}

QCoro::Task<Json> CommunicationService::deleteSendingMethod(const WriteHandle& write, qint64 id) const
{
    return _backend.del(write, communicationPath("sending-methods").id(id), noFields());
}

QCoro::Task<Json> CommunicationService::testSendingMethod(const WriteHandle& write, qint64 id, QString recipient) const
{
    Json body = Json::object();
    body["recipient"] = json::str(recipient);
    return _backend.post(write, communicationPath("sending-methods").id(id).add(QStringLiteral("test")), std::move(body));
}

// Takes the handle by value because this is a coroutine: a reference parameter would stay a
// reference across the wait and could dangle by the time the answer comes.
QCoro::Task<QString> CommunicationService::sendingMethodOauthUrl(WriteHandle write, qint64 id) const
{
    // The frame is copied: the service may be gone when the answer comes.
    const BackendFrame backend = _backend;
    // From this wait on, only locals and parameters held by value may be used, not members of the
    // service.
    const Json answer = co_await backend.post(write, communicationPath("sending-methods").id(id).add(QStringLiteral("oauth/start")), noFields());
    co_return json::text(json::at(answer, "data"), "url");
}

QCoro::Task<Json> CommunicationService::templates() const { return _backend.get(communicationPath("templates")); }

QCoro::Task<Json> CommunicationService::template_(QString key) const { return _backend.get(communicationPath("templates").id(key)); }

// Deletes at the address that saveTemplate() writes to: key, channel and locale, in that order.
// Swapping two of them would compile, as all are QString.
QCoro::Task<Json> CommunicationService::resetTemplate(const WriteHandle& write, QString key, QString channel, QString locale) const
{
    return _backend.del(write, communicationPath("templates").id(key).id(channel).id(locale), noFields());
}

// Here and in preview() only the key is in the path; channel and locale travel in the body, unlike
// in saveTemplate() and resetTemplate().
QCoro::Task<Json> CommunicationService::test(const WriteHandle& write, QString key, QString channel, QString locale, QString recipient) const
{
    Json body = Json::object();
    body["channel"] = json::str(channel);
    body["locale"] = json::str(locale);
    body["recipient"] = json::str(recipient);
    return _backend.post(write, communicationPath("templates").id(key).add(QStringLiteral("test")), std::move(body));
}

QCoro::Task<Json> CommunicationService::preview(const WriteHandle& write, QString key, QString channel, QString locale, Json draft) const
{
    Json body = Json::object();
    body["channel"] = json::str(channel);
    body["locale"] = json::str(locale);
    // The draft is nested under its own member, so its fields cannot collide with channel and
    // locale. It travels with the request, so text not yet stored with saveTemplate() can be
    // previewed.
    body["draft"] = std::move(draft);
    return _backend.post(write, communicationPath("templates").id(key).add(QStringLiteral("preview")), std::move(body));
}

QCoro::Task<Json> CommunicationService::saveTemplate(const WriteHandle& write, QString key, QString channel, QString locale, Json body) const
{
    return _backend.put(write, communicationPath("templates").id(key).id(channel).id(locale), std::move(body));
}

QCoro::Task<Json> CommunicationService::branding() const { return _backend.get(communicationPath("branding")); }

QCoro::Task<Json> CommunicationService::saveBranding(const WriteHandle& write, Json body) const
{
    return _backend.put(write, communicationPath("branding"), std::move(body));
}

QString peppolLicenseText(const Json& license)
{
    // Null, a list or a plain value all count as no licence; only an object is read further.
    if (!license.is_object())
        return QStringLiteral("Compte Peppol non configuré.");
    // With 12 sent and a limit of 100 the line begins "12 / 100 envois". A missing count reads as
    // 0, so the line keeps its form.
    QString text = peppolNumber(json::at(license, "messages_sent")) + QStringLiteral(" / ") +
                   peppolNumber(json::at(license, "messages_limit")) + QStringLiteral(" envois ce mois-ci (licence Peppyrus)");
    // The storage part is added only for a limit above 0; a missing, unreadable or zero limit
    // leaves the line at the message counts. With 1572864 bytes used of 1073741824 it adds
    // "stockage 2 Mo / 1024 Mo".
    const Json& limit = json::at(license, "storage_limit_bytes");
    if (json::doubleOf(limit).value_or(0) > 0)
        text += QStringLiteral(" · stockage ") + peppolMegabytes(json::at(license, "storage_used_bytes")) + QStringLiteral(" Mo / ") +
                peppolMegabytes(limit) + QStringLiteral(" Mo");
    return text;
}
