/*
 * Turns calls about quotes, invoices, surveys and survey settings into backend requests and
 * unpacks the answers. The paged lists return the whole decoded answer, since the caller needs
 * what surrounds "data". The others pass through one of three readers, _single, _settingsObject or
 * _list, which differ in what they make of a missing "data" and throw FormatException when it is
 * of the wrong kind. The settings lists and saves share _listGet and _saveGet.
 */
#include "devis/services/devis_service.h"

namespace {

const QString kNotAnObject = QStringLiteral("Réponse Gestion API invalide.");

const BackendArea& devisArea()
{
    // Built on first use and kept until the program ends, so the reference stays valid. The
    // constructor and the static _decode both take their rules from here.
    static const BackendArea area{
        .base = &AppConfig::kDevisApiBaseUrl,
        .answers = {.noBody = backend::NoBody::Empty,
                    .notJson = backend::NotJson::PlainMessage,
                    .nullIsEmpty = true,
                    .notAnObject = kNotAnObject,
                    .messages = {backend::firstFieldError(), backend::messageMember(),
                                 backend::statusText(QStringLiteral("Gestion API %1."))}},
        // Every request, GET included, carries both.
        .headers = {{"Accept", "application/json"}, {"Content-Type", "application/json; charset=utf-8"}},
    };
    return area;
}

// Returns a reference and not a copy, so answer must outlive its use. The readers below return
// their results by value for that reason.
const Json& dataOf(const Json& answer)
{
    return json::at(answer, "data");
}

} // namespace

const QList<std::pair<QString, QString>>& devisStatuses()
{
    static const QList<std::pair<QString, QString>> all{
        {QStringLiteral("draft"), QStringLiteral("Brouillon")},  {QStringLiteral("to_validate"), QStringLiteral("À valider")},
        {QStringLiteral("sent"), QStringLiteral("Envoyé")},      {QStringLiteral("accepted"), QStringLiteral("Accepté")},
        {QStringLiteral("rejected"), QStringLiteral("Refusé")}, {QStringLiteral("expired"), QStringLiteral("Expiré")}};
    return all;
}

QString devisStatusLabel(const QString& status)
{
    for (const auto& [code, label] : devisStatuses())
        if (code == status)
            return label;
    return status;
}

DevisService::DevisService(AuthenticatedHttpClient client) : _backend(std::move(client), devisArea()) {}

QString DevisService::_base() { return BackendFrame::baseOf(AppConfig::kDevisApiBaseUrl); }

Json DevisService::_decode(const HttpResponse& response) { return backend::decode(response, devisArea().answers); }

// Accepts a wrapped or a bare object: {"data":{"id":5}} and {"id":5} both give {"id":5}. An answer
// that is no object and has no "data" gives {}, while a list, text or number under "data" throws.
Json DevisService::_single(const Json& answer)
{
    const Json& data = dataOf(answer);
    if (data.is_object())
        return data;
    if (data.is_null())
        return answer.is_object() ? answer : Json::object();
    throw FormatException(kNotAnObject);
}

// Stricter than _single about a bare object: {"id":5} without "data" gives {}, not the answer
// itself. Callers must therefore be ready for an object with no fields after a successful request.
Json DevisService::_settingsObject(const Json& answer)
{
    const Json& data = dataOf(answer);
    if (data.is_object())
        return data;
    if (data.is_null())
        return Json::object();
    throw FormatException(kNotAnObject);
}

QList<Json> DevisService::_list(const Json& answer)
{
    const Json& data = dataOf(answer);
    if (data.is_null())
        return {};
    if (!data.is_array())
        throw FormatException(kNotAnObject);
    QList<Json> items;
    // Entries that are not objects are dropped without an error: [{"id":1}, null, 3] gives a
    // single item. The result can thus be shorter than the list received.
    for (const Json& item : data)
        if (item.is_object())
            items.append(item);
    return items;
}

// Not a coroutine: it builds the query and hands back the backend's own task. An empty status is
// left out of the query instead of being sent as an empty value.
QCoro::Task<Json> DevisService::listQuotes(QString query, QString status, int page) const
{
    ApiQuery parameters;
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
    // Both ends of the range are sent or neither is; the filter has no form with only one of them.
    if (filter.range)
        parameters.add(QStringLiteral("from"), isoDay(filter.range->start)).add(QStringLiteral("to"), isoDay(filter.range->end));
    parameters.add(QStringLiteral("page"), page).add(QStringLiteral("per_page"), 30);
    return _backend.get(QStringLiteral("/invoices"), parameters);
}

// The surveys page passes an empty workflowStatus for "Toutes", which drops the parameter and so
// lifts the step filter.
QCoro::Task<Json> DevisService::listSurveys(int page, QString query, QString workflowStatus) const
{
    ApiQuery parameters;
    parameters.addTrimmed(QStringLiteral("q"), query)
        .addNonEmpty(QStringLiteral("workflow_status"), workflowStatus)
        .add(QStringLiteral("page"), page)
        .add(QStringLiteral("per_page"), 30);
    return _backend.get(QStringLiteral("/surveys"), parameters);
}

QCoro::Task<Json> DevisService::getSurvey(QString id) const
{
    // A member coroutine holds only a pointer to its service. Copying the backend into the
    // coroutine's frame lets the request finish even if the service is destroyed during the wait;
    // the other coroutines here do the same.
    const BackendFrame backend = _backend;
    co_return _single(co_await backend.get(ApiPath("/surveys").id(id)));
}

QCoro::Task<Json> DevisService::duplicateSurvey(const WriteHandle& write, QString id) const
{
    const BackendFrame backend = _backend;
    co_return _single(co_await backend.post(write, ApiPath("/surveys").id(id).add(QStringLiteral("duplicate"))));
}

// The survey is named only in the path and the tax rule only in the body. The answer is read by
// _single, so a quote sent without a "data" wrapper is accepted too.
QCoro::Task<Json> DevisService::convertSurveyToQuote(const WriteHandle& write, QString surveyId, QString taxRuleId) const
{
    const BackendFrame backend = _backend;
    Json body = Json::object();
    body["tax_rule_uuid"] = json::str(taxRuleId);
    co_return _single(co_await backend.post(write, ApiPath("/surveys").id(surveyId).add(QStringLiteral("convert-to-quote")), body));
}

// Path and query are taken by value because the plain functions that call this return before the
// request has finished, and their locals go with them.
QCoro::Task<QList<Json>> DevisService::_listGet(ApiPath path, ApiQuery query) const
{
    const BackendFrame backend = _backend;
    co_return _list(co_await backend.get(std::move(path), std::move(query)));
}

// The presence of an id chooses the request: none posts to "/survey-types", while "7" puts to
// "/survey-types/7". An id that is present but empty is not treated as a creation. The arguments
// are owned by the coroutine, since the functions calling it return at once.
QCoro::Task<Json> DevisService::_saveGet(WriteHandle write, ApiPath collection, std::optional<QString> id, Json body) const
{
    const BackendFrame backend = _backend;
    if (!id)
        co_return _settingsObject(co_await backend.post(write, std::move(collection), std::move(body)));
    // Extends the path in place, so it must come after the creation branch, which needs the bare
    // collection.
    collection.id(*id);
    co_return _settingsObject(co_await backend.put(write, std::move(collection), std::move(body)));
}

QCoro::Task<QList<Json>> DevisService::surveyTypes() const { return _listGet(QStringLiteral("/survey-types")); }

QCoro::Task<Json> DevisService::saveSurveyType(const WriteHandle& write, std::optional<QString> id, Json body) const
{
    return _saveGet(write, QStringLiteral("/survey-types"), std::move(id), std::move(body));
}

QCoro::Task<QList<Json>> DevisService::surveyTemplates() const { return _listGet(QStringLiteral("/survey-templates")); }

// Reads through _settingsObject, so an answer without "data" gives {} and not an error.
QCoro::Task<Json> DevisService::surveyTemplate(QString id) const
{
    const BackendFrame backend = _backend;
    co_return _settingsObject(co_await backend.get(ApiPath("/survey-templates").id(id)));
}

// Passes no id, which makes _saveGet post a new template.
QCoro::Task<Json> DevisService::createSurveyTemplate(const WriteHandle& write, Json body) const
{
    return _saveGet(write, QStringLiteral("/survey-templates"), std::nullopt, std::move(body));
}

// The id is mandatory here, so _saveGet finds one and replaces the template; creation has its own
// method above.
QCoro::Task<Json> DevisService::saveSurveyTemplate(const WriteHandle& write, QString id, Json body) const
{
    return _saveGet(write, QStringLiteral("/survey-templates"), std::move(id), std::move(body));
}

QCoro::Task<QList<Json>> DevisService::surveyTrades() const { return _listGet(QStringLiteral("/survey-trades")); }

QCoro::Task<Json> DevisService::saveSurveyTrade(const WriteHandle& write, std::optional<QString> id, Json body) const
{
    return _saveGet(write, QStringLiteral("/survey-trades"), std::move(id), std::move(body));
}

QCoro::Task<QList<Json>> DevisService::surveyReferences(QString family) const
{
    ApiQuery parameters;
    // Uses add and not addNonEmpty, which is what keeps an empty family in the query.
    parameters.add(QStringLiteral("family"), family).add(QStringLiteral("include_inactive"), QStringLiteral("1"));
    return _listGet(QStringLiteral("/survey-references"), parameters);
}

QCoro::Task<Json> DevisService::saveSurveyReference(const WriteHandle& write, std::optional<QString> id, Json body) const
{
    return _saveGet(write, QStringLiteral("/survey-references"), std::move(id), std::move(body));
}
