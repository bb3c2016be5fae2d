/*
 * Fetches one page of quotes or invoices from the management backend and returns the decoded
 * answer as untyped JSON. Both calls build an ApiQuery and send it as a GET through the one
 * BackendFrame, which the constructor sets up with the area's base address, headers and answer
 * rules. The static decoding applies those same answer rules to a response handed to it.
 */
#include "gestion/quotes/devis_service.h"

namespace {

const BackendArea& devisArea()
{
    // Built on first use and kept for the life of the process, so the reference handed out stays
    // valid.
    static const BackendArea area{
        .base = &AppConfig::kDevisApiBaseUrl,
        .answers = {.noBody = backend::NoBody::Empty,
                    .notJson = backend::NotJson::PlainMessage,
                    .nullIsEmpty = true,
                    .notAnObject = QStringLiteral("Réponse Gestion API invalide."),
                    .messages = {backend::firstFieldError(), backend::messageMember(),
                                 backend::statusText(QStringLiteral("Gestion API %1."))}},
        // Every request, GET included, carries both.
        .headers = {{"Accept", "application/json"}, {"Content-Type", "application/json; charset=utf-8"}},
    };
    return area;
}

} // namespace

DevisService::DevisService(AuthenticatedHttpClient client) : _backend(std::move(client), devisArea()) {}

QString DevisService::_base() { return BackendFrame::baseOf(AppConfig::kDevisApiBaseUrl); }

Json DevisService::_decode(const HttpResponse& response) { return backend::decode(response, devisArea().answers); }

QCoro::Task<Json> DevisService::listQuotes(QString query, QString status, int page) const
{
    ApiQuery parameters;
    // An empty status adds no parameter, whereas page and per_page go with every request.
    parameters.addTrimmed(QStringLiteral("q"), query)
        .addNonEmpty(QStringLiteral("status"), status)
        .add(QStringLiteral("page"), page)
        .add(QStringLiteral("per_page"), 30);
    return _backend.get(QStringLiteral("/quotes"), parameters);
}

QCoro::Task<Json> DevisService::listInvoices(int page, GestionListFilter filter) const
{
    ApiQuery parameters;
    parameters.addTrimmed(QStringLiteral("q"), filter.search)
        .addNonEmpty(QStringLiteral("status"), filter.status)
        .addNonEmpty(QStringLiteral("locked"), filter.locked);
    // Both bounds of the range are sent, or neither.
    if (filter.range)
        parameters.add(QStringLiteral("from"), isoDay(filter.range->start)).add(QStringLiteral("to"), isoDay(filter.range->end));
    parameters.add(QStringLiteral("page"), page).add(QStringLiteral("per_page"), 30);
    return _backend.get(QStringLiteral("/invoices"), parameters);
}
