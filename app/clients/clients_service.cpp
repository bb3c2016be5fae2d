/*
 * Fetches pages of the client list and maps them to records. One shared area description gives the
 * base address, the headers and the French failure messages; the constructor hands it to the
 * backend frame, and _decode applies the same answer rules to a response passed in directly. A
 * listing builds its path and parameters, awaits the JSON answer, then reads "data" into items and
 * "meta" into page numbers.
 */
#include "clients/clients_service.h"

namespace {

std::optional<QString> clientsCompanyMissing(const backend::Answer& answer)
{
    // The text is lowercased first so that "Société" at the start of a sentence matches too. A 422
    // about something else gets no message here.
    if (answer.status == 422 && backend::messageOrErrorText(answer.body).toLower().contains(QStringLiteral("société")))
        return QStringLiteral("Aucune société active trouvée dans Tiskrel Vortan pour cet utilisateur.");
    return std::nullopt;
}

const BackendArea& clientsArea()
{
    // Built once, on the first call. The messages run from narrow to general: the missing company
    // stands ahead of the backend's own text, and the bare status number comes last.
    static const BackendArea area{
        .base = &AppConfig::kClientsApiBaseUrl,
        .answers = {.noBody = backend::NoBody::Never,
                    .notAnObject = QStringLiteral("Réponse Clients API invalide."),
                    .shapeFailure = &backend::throwAs<Exception>,
                    .messages = {clientsCompanyMissing, backend::messageOrError(),
                                 backend::forStatus(403, QStringLiteral("Ton compte n’a pas accès aux clients de cette société.")),
                                 backend::statusText(QStringLiteral("Erreur Clients API %1."))}},
        .headers = {{"Accept", "application/json"}},
        .bodyHeaders = {{"Content-Type", "application/json"}},
    };
    return area;
}

} // namespace

ClientsService::ClientsService(AuthenticatedHttpClient client) : _backend(std::move(client), clientsArea()) {}

QString ClientsService::_base() { return BackendFrame::baseOf(AppConfig::kClientsApiBaseUrl); }

QString ClientsService::_errorMessage(const QByteArray& body) { return backend::messageOrErrorText(body); }

Json ClientsService::_decode(const HttpResponse& response) { return backend::decode(response, clientsArea().answers); }

// Both parameters are taken by value because the coroutine keeps its own copies across the wait.
QCoro::Task<ClientListPage> ClientsService::list(QString query, ListOptions options) const
{
    ApiQuery parameters;
    QString path = QStringLiteral("/clients/review");
    // The review path is requested without parameters: search text, filters and paging apply to
    // the plain list alone.
    if (!options.reviewOnly) {
        path = QStringLiteral("/clients");
        parameters.addTrimmed(QStringLiteral("q"), query)
            .addFlag(QStringLiteral("is_reseller"), options.resellersOnly)
            .addFlag(QStringLiteral("main_list"), options.mainList)
            .addNonEmpty(QStringLiteral("origin"), options.origin);
        // "all" is the caller's word for no status filter, so it is not sent.
        if (options.status != u"all")
            parameters.addNonEmpty(QStringLiteral("status"), options.status);
        parameters.add(QStringLiteral("page"), options.page).add(QStringLiteral("per_page"), options.perPage);
    }
    const int page = options.page;
    const Json answer = co_await _backend.get(path, parameters);

    ClientListPage result;
    result.items = backend::itemsOf<ClientItem>(json::at(answer, "data"));
    // Page numbers are read as leniently as record ids: 3, 3.0 and "3" all give 3.
    backend::readPageNumbers(result, json::objectAt(answer, "meta"), page, client_json::nullableInt);
    co_return result;
}
