/*
 * Reads the product list over HTTP: the options become a query, the call waits for the answer, and
 * the items and page numbers are filled from its JSON. One static description of the backend
 * serves the constructor, _ensureSuccess and _decode, so they judge a response by the same rules
 * and error texts.
 */
#include "products/products_service.h"

namespace {

const BackendArea& productsArea()
{
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid for whoever keeps it.
    static const BackendArea area{
        .base = &AppConfig::kProductsApiBaseUrl,
        .answers = {.noBody = backend::NoBody::Blank,
                    .notAnObject = QStringLiteral("Réponse Produits API invalide."),
                    .messages = {backend::messageOrError(), backend::statusText(QStringLiteral("Erreur Produits API %1."))}},
        .headers = {{"Accept", "application/json"}},
        .bodyHeaders = {{"Content-Type", "application/json"}},
        // This backend reads its query form-encoded: a blank travels as "+".
        .query = QueryForm::Form,
    };
    return area;
}

} // namespace

ProductsService::ProductsService(AuthenticatedHttpClient client) : _backend(std::move(client), productsArea()) {}

QString ProductsService::_baseUrl() { return BackendFrame::baseOf(AppConfig::kProductsApiBaseUrl); }

QString ProductsService::_errorMessage(const QByteArray& body) { return backend::messageOrErrorText(body); }

void ProductsService::_ensureSuccess(const HttpResponse& response) { backend::failIfError(response, productsArea().answers); }

Json ProductsService::_decode(const HttpResponse& response) { return backend::decode(response, productsArea().answers); }

// Both parameters are taken by value because they must survive the wait below: a reference to a
// caller's temporary could dangle once the coroutine resumes.
QCoro::Task<ProductListPage> ProductsService::list(QString query, ListOptions options) const
{
    ApiQuery parameters;
    parameters.addTrimmed(QStringLiteral("q"), query).addFlag(QStringLiteral("active"), options.activeOnly);
    // Without a weekday the parameter is left out, not sent empty.
    if (options.weekday)
        parameters.add(QStringLiteral("weekday"), *options.weekday);
    parameters.add(QStringLiteral("page"), options.page).add(QStringLiteral("per_page"), options.perPage);
    const int page = options.page;
    const Json answer = co_await _backend.get(QStringLiteral("/products"), parameters);

    ProductListPage result;
    result.items = backend::itemsOf<ProductItem>(json::at(answer, "data"));
    backend::readPageNumbers(result, answer, page, product_json::integerOrNull);
    co_return result;
}
