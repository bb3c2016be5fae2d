/*
 * Builds the management backend's requests, sends them and turns the answers into plain JSON. A
 * public method assembles a path, a query and perhaps a body, lets _request make the HttpRequest,
 * and hands it with a copy of the client to a static coroutine. That coroutine sends through
 * _exchange, decodes with _read, and reduces the result with _shaped or _list, while PDFs go
 * through the workspace client instead. A request carrying a write handle is sent as that write,
 * and the others as loads. The chosen Shape decides whether a missing "data" object is an error,
 * an empty object or the whole answer.
 */
#include "gestion/services/gestion_service.h"

#include "core/utils/exceptions.h"
#include "core/utils/received_formats.h"

#include <QStringDecoder>

#include <algorithm>

namespace {

// 403 speaks of the permission alone; "errors" and "message" are not read.
std::optional<QString> gestionForbiddenText(const backend::Answer& answer)
{
    if (answer.status != 403)
        return std::nullopt;
    const Json& permission = json::at(answer.object(), "permission");
    // With a null permission the text is just "Accès refusé par Gestion."; otherwise the
    // permission goes in brackets before the full stop.
    QString text = QStringLiteral("Accès refusé par Gestion");
    if (!permission.is_null())
        text += QStringLiteral(" (permission ") + json::textOf(permission) + QLatin1Char(')');
    return text + QLatin1Char('.');
}

// The first element of the first value of "errors", when that value is a
// non-empty list and the element is not null.
std::optional<QString> gestionFirstFieldError(const backend::Answer& answer)
{
    const Json& errors = json::at(answer.object(), "errors");
    if (!errors.is_object() || errors.empty())
        return std::nullopt;
    // Only the first member in iteration order is looked at: {"name": ["Requis", "Trop court"]}
    // gives "Requis". If that member holds a plain string or an empty list, later fields are not
    // tried and nullopt is returned.
    const Json& first = errors.begin().value();
    if (!first.is_array() || first.empty() || first.front().is_null())
        return std::nullopt;
    return json::textOf(first.front());
}

const BackendArea& gestionArea()
{
    // Built once, at first use. The constructor takes the area for sending and _read takes its
    // answer rules, so both work from the same settings.
    static const BackendArea area{
        .base = &AppConfig::kDevisApiBaseUrl,
        .answers = {.noBody = backend::NoBody::Empty,
                    .notJson = backend::NotJson::PlainMessage,
                    .nullIsEmpty = true,
                    .notAnObject = GestionService::invalidAnswerText(),
                    .messages = {&gestionForbiddenText, &gestionFirstFieldError, backend::messageMember(),
                                 backend::statusText(QStringLiteral("Gestion API %1."))}},
        // Every request, GET and DELETE included, carries both.
        .headers = {{"Accept", "application/json"}, {"Content-Type", "application/json; charset=utf-8"}},
    };
    return area;
}

// The body as text in the charset its content type names; JSON that names
// none is UTF-8, anything else that names none ISO-8859-1.
QString gestionBodyText(const HttpResponse& response)
{
    // The header is split at semicolons, the first part being the media type: text/html;
    // charset="windows-1252" gives text/html and, once unquoted, windows-1252.
    const QByteArray contentType = response.headers.value("Content-Type");
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mediaType = parts.value(0).trimmed().toLower();
    QByteArray charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts.at(i).trimmed();
        if (parameter.toLower().startsWith("charset=")) {
            // Skips the 8 characters of "charset=" in the original parameter, because only the
            // comparison was made in lower case. The first charset parameter wins, and quotes are
            // removed only as a pair.
            charset = parameter.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
            break;
        }
    }
    // The comparison is with the exact media type, so application/problem+json without a charset
    // is read as ISO-8859-1.
    if (charset.isEmpty())
        charset = mediaType == "application/json" ? QByteArray("utf-8") : QByteArray("iso-8859-1");
    QStringDecoder decoder(charset.constData());
    // The decoder is invalid when Qt does not know the charset name. Latin-1 then serves as the
    // fallback because it maps every byte to a character and cannot fail.
    if (!decoder.isValid())
        return QString::fromLatin1(response.body);
    return decoder.decode(response.body);
}

// Starts from an empty path and adds the word through id(), so it is treated as one segment like
// an identifier, and a slash inside it does not open a new level.
ApiPath gestionWordPath(const QString& word) { return ApiPath(QString()).id(word); }

ApiPath gestionKindPath(GestionDocumentKind kind) { return gestionWordPath(gestionDocumentKind::path(kind)); }

// Body shared by groupOrders and invoiceOrders. "orders" and "mode" are always present, with
// anything but a list becoming []; each period end is added on its own, so one can go without the
// other.
Json gestionOrdersBody(const Json& orderIds, const QString& mode, const QString& periodFrom, const QString& periodTo)
{
    Json body = Json::object();
    body["orders"] = orderIds.is_array() ? orderIds : Json::array();
    body["mode"] = json::str(mode);
    if (!periodFrom.isEmpty())
        body["period_from"] = json::str(periodFrom);
    if (!periodTo.isEmpty())
        body["period_to"] = json::str(periodTo);
    return body;
}

Json gestionSingleMember(const char* key, const QString& value)
{
    Json body = Json::object();
    body[key] = json::str(value);
    return body;
}

// A null "issued_at" falls back to "document_date", so a document not yet issued is still placed
// by its own date.
QString gestionPeppolSortKey(const Json& document)
{
    const Json& issued = json::at(document, "issued_at");
    return json::textOf(issued.is_null() ? json::at(document, "document_date") : issued);
}

} // namespace

GestionService::GestionService(AuthenticatedHttpClient client) : _backend(std::move(client), gestionArea()) {}

QString GestionService::_base() { return BackendFrame::baseOf(AppConfig::kDevisApiBaseUrl); }

GestionService::Answer GestionService::_read(const HttpResponse& response)
{
    // The body is converted to UTF-8 on a copy, so the JSON check and the decoding see the same
    // bytes whatever charset the answer came in.
    HttpResponse asText = response;
    asText.body = gestionBodyText(response).toUtf8();
    Answer answer;
    // Recorded apart from the value because a plain text body is decoded into a {"message": ...}
    // object, which looks the same as real JSON. An empty body counts as JSON.
    answer.json = asText.body.isEmpty() || json::tryParse(asText.body).has_value();
    answer.value = backend::decode(asText, gestionArea().answers);
    return answer;
}

// Drops the json flag, so a caller cannot tell a text answer from a JSON object that has a
// "message".
Json GestionService::_decode(const HttpResponse& response) { return _read(response).value; }

QList<Json> GestionService::_list(const Json& value)
{
    QList<Json> items;
    if (value.is_null())
        return items;
    if (!value.is_array())
        throw FormatException(invalidAnswerText());
    // Elements that are not objects are skipped without an error: [{"id": 1}, null, 3] gives one
    // item, so the result can be shorter than the backend's list.
    for (const Json& element : value)
        if (element.is_object())
            items.append(element);
    return items;
}

// Reduces a decoded answer to what the caller asked for. Error statuses have already thrown in
// _read, so only the form of a success is judged here.
Json GestionService::_shaped(const Answer& answer, Shape shape)
{
    const Json& data = json::at(answer.value, "data");
    switch (shape) {
    case Shape::whole:
        return answer.value;
    case Shape::dataOrWhole:
        // A success whose body is not JSON saved nothing: its text is the failure.
        if (!answer.json)
            throw Exception(json::text(answer.value, "message"));
        // {"data": {"id": 7}} gives {"id": 7}, and {"data": null, "id": 7} comes back whole. A
        // "data" that is a list, text or number is an invalid answer.
        if (data.is_object())
            return data;
        if (data.is_null())
            return answer.value;
        throw FormatException(invalidAnswerText());
    // The strict form: a null "data" fails too, for callers that have nothing to show without the
    // object.
    case Shape::data:
        if (data.is_object())
            return data;
        throw FormatException(invalidAnswerText());
    // The lenient form: whatever is not an object becomes {}, so the caller can read members
    // without handling a failure.
    case Shape::dataOrEmpty:
        return data.is_object() ? data : Json::object();
    }
    return answer.value;
}

// Whether a body was given, not what it contains, decides both the headers call and the payload: a
// given JSON null still counts as a body.
HttpRequest GestionService::_request(QByteArray method, const ApiPath& path, const ApiQuery& query, std::optional<Json> body) const
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = _backend.url(path, query);
    request.headers = _backend.headers(body.has_value());
    if (body)
        request.body = json::dump(*body);
    return request;
}

// Builds the request as for a read, then attaches the handle; _exchange later finds it in
// request.write and picks the sending path from it.
HttpRequest GestionService::_request(const WriteHandle& write, QByteArray method, const ApiPath& path, const ApiQuery& query,
                                     std::optional<Json> body) const
{
    HttpRequest request = _request(std::move(method), path, query, std::move(body));
    request.by(write);
    return request;
}

QCoro::Task<HttpResponse> GestionService::_exchange(const AuthenticatedHttpClient& client, HttpRequest request)
{
    if (request.write) {
        // The handle sits inside the request, which is moved away in the same call, so it is
        // copied out first.
        const WriteHandle write = *request.write;
        return client.send(write, std::move(request));
    }
    return client.load(std::move(request));
}

// The client and request are taken by value so that they live in the coroutine's own frame across
// the suspension. A failure in sending, decoding or shaping reaches the caller when it awaits the
// task.
QCoro::Task<Json> GestionService::_object(AuthenticatedHttpClient client, HttpRequest request, Shape shape)
{
    const HttpResponse response = co_await _exchange(client, std::move(request));
    co_return _shaped(_read(response), shape);
}

QCoro::Task<QList<Json>> GestionService::_dataList(AuthenticatedHttpClient client, HttpRequest request)
{
    const HttpResponse response = co_await _exchange(client, std::move(request));
    // _list copies the objects out within this one expression, while the temporary answer from
    // _read still exists.
    co_return _list(json::at(_read(response).value, "data"));
}

QCoro::Task<void> GestionService::_nothing(AuthenticatedHttpClient client, HttpRequest request)
{
    const HttpResponse response = co_await _exchange(client, std::move(request));
    // Called for its exceptions: an error status must still fail the task even though the value is
    // not used.
    _read(response);
}

QCoro::Task<bool> GestionService::_resellersEnabled(AuthenticatedHttpClient client, HttpRequest request)
{
    bool enabled = true;
    try {
        const HttpResponse response = co_await _exchange(client, std::move(request));
        const Answer answer = _read(response);
        const Json& resellers = json::at(json::at(answer.value, "data"), "resellers");
        // Only a real boolean false turns the feature off; null, 0 or the text "false" leave it
        // on.
        enabled = !(resellers.is_boolean() && !resellers.get<bool>());
    } catch (const std::exception&) {
        // Whatever fails, the feature stays on.
        enabled = true;
    }
    co_return enabled;
}

QCoro::Task<QList<Json>> GestionService::_peppolDocuments(AuthenticatedHttpClient client, HttpRequest invoices, HttpRequest creditNotes)
{
    // One after the other: the credit notes are asked once the invoices came.
    const HttpResponse first = co_await _exchange(client, std::move(invoices));
    // If the invoices fail, the exception leaves here before the credit notes are requested. If
    // the second request fails, the whole call fails and the invoices already read are dropped.
    QList<Json> documents = _list(json::at(_read(first).value, "data"));
    const HttpResponse second = co_await _exchange(client, std::move(creditNotes));
    documents += _list(json::at(_read(second).value, "data"));
    QList<QPair<QString, Json>> keyed;
    keyed.reserve(documents.size());
    // The key is worked out once per document, before the document is moved into its pair, and not
    // again at each comparison.
    for (Json& document : documents)
        keyed.append({gestionPeppolSortKey(document), std::move(document)});
    // Descending text order, which matches date order for year-first dates: "2024-03-10" comes
    // before "2024-03-09". The sort is stable and invoices were added first, so on equal keys an
    // invoice stays ahead of a credit note.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<Json> sorted;
    sorted.reserve(keyed.size());
    for (auto& [key, document] : keyed)
        sorted.append(std::move(document));
    co_return sorted;
}

QCoro::Task<QByteArray> GestionService::_pdfBytes(WorkspaceService workspace, ApiPath path, ApiQuery query)
{
    // The body is returned as raw bytes and does not pass through _read, whose charset conversion
    // would alter binary content.
    const HttpResponse response = co_await workspace.file(std::move(path), true, std::move(query));
    co_return response.body;
}

// ---- documents

QCoro::Task<Json> GestionService::listDocuments(GestionDocumentKind kind, int page, GestionListFilter filter, QString clientUuid) const
{
    // Page 2 of the delivery notes with status "issued" and nothing else asks for /delivery-notes
    // with status=issued, page=2 and per_page=30.
    ApiQuery query;
    query.addTrimmed(QStringLiteral("q"), filter.search)
        .addNonEmpty(QStringLiteral("status"), filter.status)
        .addNonEmpty(QStringLiteral("client_uuid"), clientUuid)
        .addNonEmpty(QStringLiteral("locked"), filter.locked);
    // Both ends of the period are sent together or not at all.
    if (filter.range)
        query.add(QStringLiteral("from"), isoDay(filter.range->start)).add(QStringLiteral("to"), isoDay(filter.range->end));
    query.add(QStringLiteral("page"), page).add(QStringLiteral("per_page"), 30);
    return _object(client(), _request("GET", gestionKindPath(kind), query), Shape::whole);
}

QCoro::Task<Json> GestionService::getDocument(QString orderId) const
{
    // The path is fixed to /orders, so an identifier of another kind has to go through
    // documentResponse.
    return _object(client(), _request("GET", ApiPath("/orders").id(orderId)), Shape::dataOrWhole);
}

QCoro::Task<Json> GestionService::documentResponse(GestionDocumentKind kind, QString id) const
{
    // Keeps the members that stand beside "data", which getDocument drops when it unwraps the
    // object.
    return _object(client(), _request("GET", gestionKindPath(kind).id(id)), Shape::whole);
}

// Takes a resource word and not a GestionDocumentKind, so the caller is not limited to the kinds
// of that enum. The same holds for the other methods with a pathWord.
QCoro::Task<Json> GestionService::createDocument(const WriteHandle& write, QString pathWord, Json body) const
{
    return _object(client(), _request(write, "POST", gestionWordPath(pathWord), {}, std::move(body)), Shape::dataOrWhole);
}

QCoro::Task<Json> GestionService::updateDocument(const WriteHandle& write, QString pathWord, QString id, Json body) const
{
    return _object(client(), _request(write, "PUT", gestionWordPath(pathWord).id(id), {}, std::move(body)), Shape::dataOrWhole);
}

QCoro::Task<Json> GestionService::issue(const WriteHandle& write, QString pathWord, QString id) const
{
    // For word "orders" and id "12" this posts to /orders/12/issue. No body is passed, so the
    // request has no payload.
    return _object(client(), _request(write, "POST", gestionWordPath(pathWord).id(id).add(QStringLiteral("issue"))), Shape::dataOrWhole);
}

QCoro::Task<QByteArray> GestionService::documentPdf(GestionDocumentKind kind, QString id) const
{
    return _pdfBytes(workspace(), gestionKindPath(kind).id(id).add(QStringLiteral("pdf")));
}

QCoro::Task<Json> GestionService::sendPeppol(const WriteHandle& write, QString pathWord, QString id) const
{
    return _object(client(), _request(write, "POST", gestionWordPath(pathWord).id(id).add(QStringLiteral("peppol"))), Shape::whole);
}

QCoro::Task<Json> GestionService::sendDocumentPostal(const WriteHandle& write, GestionDocumentKind kind, QString id, Json options) const
{
    return _object(client(), _request(write, "POST", gestionKindPath(kind).id(id).add(QStringLiteral("postal")), {}, std::move(options)),
                   Shape::whole);
}

QCoro::Task<Json> GestionService::recordDocumentPayment(const WriteHandle& write, QString pathWord, QString id, Json payment) const
{
    return _object(client(),
                   _request(write, "POST", gestionWordPath(pathWord).id(id).add(QStringLiteral("payments")), {}, std::move(payment)),
                   Shape::whole);
}

QCoro::Task<void> GestionService::setOrderStatus(const WriteHandle& write, QString orderId, QString status) const
{
    // The body is {"status": ...} alone, and the task ends without a value: a caller that needs
    // the changed order must read it again.
    return _nothing(client(), _request(write, "POST", ApiPath("/orders").id(orderId).add(QStringLiteral("status")), {},
                                       gestionSingleMember("status", status)));
}

QCoro::Task<Json> GestionService::groupOrders(const WriteHandle& write, Json orderIds, QString mode, QString periodFrom, QString periodTo) const
{
    return _object(client(), _request(write, "POST", ApiPath("/orders/group"), {}, gestionOrdersBody(orderIds, mode, periodFrom, periodTo)),
                   Shape::dataOrWhole);
}

QCoro::Task<Json> GestionService::invoiceOrders(const WriteHandle& write, Json orderIds, QString mode, QString periodFrom, QString periodTo) const
{
    // Differs from groupOrders only in its path, so a change to gestionOrdersBody affects both
    // calls.
    return _object(client(),
                   _request(write, "POST", ApiPath("/orders/invoice-selection"), {}, gestionOrdersBody(orderIds, mode, periodFrom, periodTo)),
                   Shape::dataOrWhole);
}

QCoro::Task<Json> GestionService::invoiceTicketCustomer(const WriteHandle& write, QString ticketId, QString clientUuid) const
{
    return _object(client(),
                   _request(write, "POST", ApiPath("/tickets").id(ticketId).add(QStringLiteral("invoice-customer")), {},
                            gestionSingleMember("client_uuid", clientUuid)),
                   Shape::whole);
}

// ---- lookups

QCoro::Task<QList<Json>> GestionService::taxRules() const { return _dataList(client(), _request("GET", ApiPath("/tax-rules"))); }

QCoro::Task<QList<Json>> GestionService::quoteTypes() const
{
    return _dataList(client(), _request("GET", ApiPath("/quote-types"), ApiQuery().add(QStringLiteral("active"), QStringLiteral("1"))));
}

QCoro::Task<QList<Json>> GestionService::searchClients(QString text) const
{
    const QString trimmed = text.trimmed();
    // " a " trims to one character, so an empty list is returned without a request. The lambda
    // captures nothing, so its coroutine does not depend on the closure object, which is gone once
    // the statement ends.
    if (trimmed.size() < 2)
        return []() -> QCoro::Task<QList<Json>> { co_return QList<Json>{}; }();
    return _dataList(client(), _request("GET", ApiPath("/clients/search"), ApiQuery().add(QStringLiteral("q"), trimmed)));
}

QCoro::Task<QList<Json>> GestionService::stores() const
{
    return _dataList(client(), _request("GET", ApiPath("/stores"), ApiQuery().add(QStringLiteral("per_page"), 100)));
}

QCoro::Task<Json> GestionService::storeCaisseSettings(QString storeUuid) const
{
    // A store whose answer has no "data" object gives {} here and not an exception.
    return _object(client(), _request("GET", ApiPath("/caisse/stores").id(storeUuid).add(QStringLiteral("settings"))), Shape::dataOrEmpty);
}

QCoro::Task<Json> GestionService::postalPrice(const WriteHandle& write, Json options) const
{
    // Though it is a lookup, this is a POST with a body, so it needs a write handle and takes the
    // write path in _exchange.
    return _object(client(), _request(write, "POST", ApiPath("/postal/price"), {}, std::move(options)), Shape::dataOrWhole);
}

QCoro::Task<bool> GestionService::resellersEnabled() const
{
    return _resellersEnabled(client(), _request("GET", ApiPath("/company/features")));
}

QCoro::Task<QList<Json>> GestionService::clientPeppolDocuments(QString clientUuid) const
{
    // Gives both requests the same filters. Capturing clientUuid by reference is sound because the
    // lambda is only called here, before the method returns; the coroutine receives finished
    // requests.
    const auto peppolQuery = [&clientUuid] {
        return ApiQuery()
            .add(QStringLiteral("client_uuid"), clientUuid)
            .add(QStringLiteral("peppol"), QStringLiteral("1"))
            .add(QStringLiteral("per_page"), 30);
    };
    return _peppolDocuments(client(), _request("GET", ApiPath("/invoices"), peppolQuery()),
                            _request("GET", ApiPath("/credit-notes"), peppolQuery()));
}

// ---- work sites and after-sales

QCoro::Task<Json> GestionService::chantiers(int page, QString search, QString status, bool activeOnly, int perPage) const
{
    ApiQuery query;
    // With status "open" and activeOnly true, the query holds status=open and the page but no
    // "active", as the chosen status takes precedence.
    query.addTrimmed(QStringLiteral("q"), search)
        .addNonEmpty(QStringLiteral("status"), status)
        .addFlag(QStringLiteral("active"), activeOnly && status.isEmpty())
        .add(QStringLiteral("page"), page);
    if (perPage > 0)
        query.add(QStringLiteral("per_page"), perPage);
    return _object(client(), _request("GET", ApiPath("/chantiers"), query), Shape::whole);
}

QCoro::Task<Json> GestionService::chantier(QString id) const
{
    // Uses the strict shape: a success without a "data" object throws the invalid answer text.
    return _object(client(), _request("GET", ApiPath("/chantiers").id(id)), Shape::data);
}

QCoro::Task<void> GestionService::updateChantierStatus(const WriteHandle& write, QString id, QString status) const
{
    // A PUT whose body holds the status alone; other fields of the work site are not sent.
    return _nothing(client(), _request(write, "PUT", ApiPath("/chantiers").id(id), {}, gestionSingleMember("status", status)));
}

QCoro::Task<Json> GestionService::createChantier(const WriteHandle& write, Json body) const
{
    return _object(client(), _request(write, "POST", ApiPath("/chantiers"), {}, std::move(body)), Shape::dataOrWhole);
}

// The three parameters are all QString and run from, keycloakId, to, so swapped arguments still
// compile. Each one is left out of the query when empty, and with none given the list is asked
// without filters.
QCoro::Task<Json> GestionService::sav(QString from, QString keycloakId, QString to) const
{
    ApiQuery query;
    query.addNonEmpty(QStringLiteral("keycloak_id"), keycloakId)
        .addNonEmpty(QStringLiteral("from"), from)
        .addNonEmpty(QStringLiteral("to"), to);
    return _object(client(), _request("GET", ApiPath("/sav"), query), Shape::whole);
}
