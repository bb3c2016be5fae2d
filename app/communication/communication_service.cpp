/*
 * Reads the messages sent to a client, one page at a time, through a shared backend frame. A
 * BackendArea describes the base address, the headers and how answers and failures are read; the
 * method itself just builds the query.
 */
#include "communication/communication_service.h"

namespace {

const BackendArea& communicationArea()
{
    // Built on the first call and then shared, so it does not depend on the order in which globals
    // are initialised.
    static const BackendArea area{
        .base = &AppConfig::kDevisApiBaseUrl,
        .answers = {.noBody = backend::NoBody::Empty,
                    .notJson = backend::NotJson::PlainMessage,
                    .messages = {backend::forStatus(403, QStringLiteral("Accès refusé : permission Gestion manquante.")),
                                 backend::firstFieldError(), backend::messageMember(),
                                 backend::statusText(QStringLiteral("Erreur %1."))}},
        .headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}},
    };
    return area;
}

} // namespace

CommunicationService::CommunicationService(AuthenticatedHttpClient client) : _backend(std::move(client), communicationArea()) {}

QString CommunicationService::_base() { return BackendFrame::baseOf(AppConfig::kDevisApiBaseUrl) + QStringLiteral("/communication"); }

QCoro::Task<Json> CommunicationService::clientCommunications(std::optional<QString> channel, QString clientId, int page,
                                                             QStringList recipients) const
{
    // Client 7, recipients a and b, page 2 and no channel give, before encoding, client_id=7,
    // recipients[]=a, recipients[]=b, page=2, per_page=30.
    ApiQuery query;
    if (channel)
        query.add(QStringLiteral("channel"), *channel);
    query.add(QStringLiteral("client_id"), clientId);
    for (const QString& recipient : recipients)
        query.add(QStringLiteral("recipients[]"), recipient);
    query.add(QStringLiteral("page"), page).add(QStringLiteral("per_page"), kPerPage);
    return _backend.get(ApiPath("/communication/messages"), query);
}
