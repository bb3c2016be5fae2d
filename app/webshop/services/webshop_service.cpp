/*
 * Turns each call on the webshop back office into one HTTP request and its answer into JSON
 * objects, lists or raw bytes. Paths under "/pilotage" go through _get and _post; those under
 * "/admin" go through _adminRequest or _download, which name the shop in a header. JSON reads run
 * on the _reads frame and writes on _writes, and the two differ in what a successful answer that
 * is not JSON becomes. webshopDataOf and webshopListOf await a request and unwrap its "data"; JSON
 * methods that use neither hand over the whole answer. Photos and PDFs skip the JSON decoding and
 * check the status themselves.
 */
#include "webshop/services/webshop_service.h"

#include "core/utils/exceptions.h"
#include "core/utils/money.h"

namespace {

// "message" when it holds a text worth showing (not null, not blank).
std::optional<QString> webshopMessageOf(const backend::Answer& answer)
{
    const Json& message = json::at(answer.object(), "message");
    if (message.is_null())
        return std::nullopt;
    const QString text = json::textOf(message);
    if (text.trimmed().isEmpty())
        return std::nullopt;
    // The trimmed copy served the blank test alone: the text keeps its own spaces.
    return text;
}

// 403 reads "message" alone: "errors" are not looked at.
std::optional<QString> webshopForbiddenText(const backend::Answer& answer)
{
    // Other statuses give no text and are left to the remaining rules of webshopMessages. A 403
    // that gets this far always has a text, because the fixed sentence stands in when "message"
    // has nothing to show.
    if (answer.status != 403)
        return std::nullopt;
    return webshopMessageOf(answer).value_or(QStringLiteral("Accès refusé par Webshop."));
}

// The order of the rules counts: the 403 rule must stand before firstFieldError, or a 403 that
// lists field errors would show those instead of its message. The bare status text comes last, for
// answers with nothing better to say.
const QList<backend::MessageLine>& webshopMessages()
{
    // A page or a proxy's text (not JSON) speaks through plainErrorMessage,
    // so a 403 page reads "Accès refusé." and never as its HTML.
    static const QList<backend::MessageLine> lines{backend::notJsonMessage(), &webshopForbiddenText, backend::firstFieldError(),
                                                  &webshopMessageOf, backend::statusText(QStringLiteral("Webshop API %1."))};
    return lines;
}

const HttpHeaders& webshopJsonHeaders()
{
    // On every JSON request, GET included.
    static const HttpHeaders headers{{"Accept", "application/json"}, {"Content-Type", "application/json; charset=utf-8"}};
    return headers;
}

// What a write gets back: a success that is not JSON (a "done" page)
// reads as {"message": plainErrorMessage}, as the server's actions expect.
const BackendArea& webshopWriteArea()
{
    // Built at the first call and kept, as the lists and headers it draws on are. The frame for
    // writes and _decode share these rules, so a change here reaches both.
    static const BackendArea area{
        .base = &AppConfig::kWebshopApiBaseUrl,
        .answers = {.noBody = backend::NoBody::Empty,
                    .notJson = backend::NotJson::PlainMessage,
                    .nullIsEmpty = true,
                    .notAnObject = WebshopService::invalidAnswerText(),
                    .shapeFailure = &backend::throwAs<Exception>,
                    .messages = webshopMessages()},
        .headers = webshopJsonHeaders(),
    };
    return area;
}

// What a read gets back: a success that is not JSON is a portal's or a
// proxy's page, never data, and fails instead of reading as an empty list.
const BackendArea& webshopReadArea()
{
    // Differs from the write area in notJson alone. The other settings are written out twice, so a
    // change to one area has to be repeated in the other to keep them alike.
    static const BackendArea area{
        .base = &AppConfig::kWebshopApiBaseUrl,
        .answers = {.noBody = backend::NoBody::Empty,
                    .notJson = backend::NotJson::Unexpected,
                    .nullIsEmpty = true,
                    .notAnObject = WebshopService::invalidAnswerText(),
                    .shapeFailure = &backend::throwAs<Exception>,
                    .messages = webshopMessages()},
        .headers = webshopJsonHeaders(),
    };
    return area;
}

// Joined directly to the path that follows, so that path must begin with a slash: "/orders"
// becomes "/pilotage/orders".
const QString kPilotage = QStringLiteral("/pilotage");
const QString kAdmin = QStringLiteral("/admin");

// The answer's "data" object, copied; a failure when it holds none.
Json webshopDataObject(const Json& answer)
{
    const Json& data = json::at(answer, "data");
    // A list, a text or null under "data" fails here, whereas _list takes null as no entries.
    if (!data.is_object())
        throw Exception(WebshopService::invalidAnswerText());
    return data;
}

// Takes the task by value so that it lives in this coroutine's frame while awaited; the calling
// methods are plain functions that return at once. The result is a copy, since the answer it comes
// from ends with the coroutine.
QCoro::Task<Json> webshopDataOf(QCoro::Task<Json> request)
{
    const Json answer = co_await std::move(request);
    co_return webshopDataObject(answer);
}

// The counterpart of webshopDataOf for answers whose "data" is a list, with the leniency and the
// failures of _list.
QCoro::Task<QList<Json>> webshopListOf(QCoro::Task<Json> request)
{
    const Json answer = co_await std::move(request);
    co_return WebshopService::_list(json::at(answer, "data"));
}

// Shop 7 gives integration_id=7; no shop gives an empty query, to which the callers append their
// own parameters. The test is on presence, not value, so an id of 0 would still be sent.
url::Query webshopShopQuery(WebshopService::Shop shop)
{
    url::Query query;
    if (shop)
        query.append({QStringLiteral("integration_id"), QString::number(*shop)});
    return query;
}

// Case 12 with "review" gives "/sav/12/review"; without a rest the path ends at the id. The root
// ("/pilotage" or "/admin") is added later by the caller.
QString webshopPath(const char* root, qint64 id, const char* rest = nullptr)
{
    ApiPath path(QString::fromLatin1(root));
    path.id(id);
    if (rest)
        path.add(QString::fromLatin1(rest));
    return path.text();
}

// The frame and the request come by value because the caller has returned by the time the response
// arrives; a reference to a local request would dangle.
QCoro::Task<QByteArray> webshopDownload(BackendFrame frame, HttpRequest request)
{
    const HttpResponse response = co_await frame.client().load(std::move(request));
    // An error status fails by the rules; any success gives the body as it is.
    if (response.status < 200 || response.status > 299)
        (void)WebshopService::_decode(response);
    co_return response.body;
}

// Stricter than webshopDownload: any status but 200 fails, 204 included, and the failure carries a
// fixed text with the status instead of the server's message.
QCoro::Task<QByteArray> webshopPhoto(AuthenticatedHttpClient client, HttpRequest request)
{
    const HttpResponse response = co_await client.load(std::move(request));
    if (response.status != 200)
        throw Exception(QStringLiteral("Photo indisponible (%1).").arg(response.status));
    co_return response.body;
}

} // namespace

// The client is copied into _reads and then moved into _writes. This relies on _reads being
// declared first in the class: members are initialised in declaration order, and swapping them
// would have _reads copy a client already moved from.
WebshopService::WebshopService(AuthenticatedHttpClient client)
    : _reads(client, webshopReadArea()), _writes(std::move(client), webshopWriteArea())
{
}

// One wording for both areas, webshopDataObject and _list, so that an answer of the wrong shape
// reads the same wherever it is noticed.
QString WebshopService::invalidAnswerText() { return backend::unexpectedAnswer(); }

// Also serves webshopDownload, which calls it for the failure that an error status raises and
// drops the result.
Json WebshopService::_decode(const HttpResponse& response) { return backend::decode(response, webshopWriteArea().answers); }

Json WebshopService::_decodeRead(const HttpResponse& response) { return backend::decode(response, webshopReadArea().answers); }

QList<Json> WebshopService::_list(const Json& value)
{
    QList<Json> items;
    if (value.is_null())
        return items;
    if (!value.is_array())
        throw Exception(invalidAnswerText());
    // Entries that are not objects are skipped without a failure: [{"id": 1}, null, 5] gives one
    // item, so the count can be lower than the server's.
    for (const Json& entry : value)
        if (entry.is_object())
            items.append(entry);
    return items;
}

Json WebshopService::_items(const ItemQuantities& items)
{
    Json object = Json::object();
    for (const auto& [key, quantity] : items) {
        // The decimal serves the comparison only; what is sent is the caller's own JSON number, so
        // a fraction such as 0.5 passes unchanged.
        const std::optional<exact::Decimal> amount = exact::Decimal::fromJson(quantity);
        if (!quantity.is_number() || !amount || !(*amount > exact::Decimal::of(0)))
            continue;
        // A line id is written as its decimal text.
        object[json::str(json::textOf(key))] = quantity;
    }
    // Two entries whose keys have the same text, such as the number 12 and the text "12", share
    // one place, and the later quantity wins.
    return object;
}

QCoro::Task<Json> WebshopService::_get(QString path, url::Query query) const
{
    ApiQuery parameters;
    for (const auto& [key, value] : query)
        parameters.add(key, value);
    return _reads.get(ApiPath(kPilotage + path), parameters);
}

// Without a body it sends {}, so these writes always carry JSON. admin() does not do this and
// sends no body when given none.
QCoro::Task<Json> WebshopService::_post(const WriteHandle& write, QString path, std::optional<Json> body) const
{
    return _writes.post(write, ApiPath(kPilotage + path), body.value_or(Json::object()));
}

QCoro::Task<QList<Json>> WebshopService::overview() const { return webshopListOf(_get(QStringLiteral("/overview"))); }

// A blank search and an empty status are left out of the query instead of being sent empty. The
// search is trimmed first, the status is not.
QCoro::Task<Json> WebshopService::orders(QString search, Shop shop, QString status) const
{
    url::Query query = webshopShopQuery(shop);
    if (!status.isEmpty())
        query.append({QStringLiteral("status"), status});
    const QString q = search.trimmed();
    if (!q.isEmpty())
        query.append({QStringLiteral("q"), q});
    query.append({QStringLiteral("page"), QStringLiteral("1")});
    return _get(QStringLiteral("/orders"), query);
}

QCoro::Task<Json> WebshopService::order(qint64 id) const { return webshopDataOf(_get(webshopPath("/orders", id))); }

QCoro::Task<QList<Json>> WebshopService::stockChecks(Shop shop) const
{
    return webshopListOf(_get(QStringLiteral("/stock-checks"), webshopShopQuery(shop)));
}

QCoro::Task<Json> WebshopService::stockChecked(const WriteHandle& write, qint64 id, std::optional<qint64> quantity) const
{
    Json body = Json::object();
    // No quantity leaves the key out, while a quantity of 0 is sent as 0, so the server can tell
    // the two apart.
    if (quantity)
        body["quantity"] = *quantity;
    return _post(write, webshopPath("/stock-checks", id), body);
}

QCoro::Task<QByteArray> WebshopService::photo(qint64 issueId, int index) const
{
    ApiQuery query;
    query.add(QStringLiteral("n"), qint64(index));
    HttpRequest request;
    request.method = "GET";
    request.url = _reads.url(ApiPath(kPilotage + webshopPath("/sav/issues", issueId, "photo")), query);
    request.headers = {{"Accept", "image/*"}};
    return webshopPhoto(_reads.client(), std::move(request));
}

QCoro::Task<QList<Json>> WebshopService::savCases(bool closed, Shop shop) const
{
    url::Query query = webshopShopQuery(shop);
    query.append({QStringLiteral("scope"), closed ? QStringLiteral("closed") : QStringLiteral("active")});
    return webshopListOf(_get(QStringLiteral("/sav"), query));
}

QCoro::Task<Json> WebshopService::savStats(int days, Shop shop) const
{
    url::Query query = webshopShopQuery(shop);
    query.append({QStringLiteral("days"), QString::number(days)});
    return webshopDataOf(_get(QStringLiteral("/sav/statistiques"), query));
}

QCoro::Task<Json> WebshopService::savCase(qint64 id) const { return webshopDataOf(_get(webshopPath("/sav", id))); }

// The shop is a plain id here, so integration_id is always sent, unlike in the listings, where it
// is optional.
QCoro::Task<Json> WebshopService::manualCaseForm(QString reference, qint64 shop) const
{
    const url::Query query{{QStringLiteral("integration_id"), QString::number(shop)}, {QStringLiteral("reference"), reference.trimmed()}};
    return webshopDataOf(_get(QStringLiteral("/sav/manuel"), query));
}

// The reference and the note are trimmed, the reason and the solution go as given. Since _items
// drops quantities not above 0, "items" may reach the server empty. The result is the answer's
// "data" object, and an answer without one fails.
QCoro::Task<Json> WebshopService::openManualCase(const WriteHandle& write, qint64 shop, QString reference, QString reason, QString solution,
                                                 ItemQuantities items, QString note) const
{
    Json body = Json::object();
    body["integration_id"] = shop;
    body["reference"] = json::str(reference.trimmed());
    body["reason"] = json::str(reason);
    body["solution"] = json::str(solution);
    body["items"] = _items(items);
    if (!note.trimmed().isEmpty())
        body["note"] = json::str(note.trimmed());
    return webshopDataOf(_post(write, QStringLiteral("/sav/manuel"), body));
}

QCoro::Task<Json> WebshopService::openComplaint(const WriteHandle& write, qint64 shop, QString reference, QString note, bool ignoreDeadline) const
{
    Json body = Json::object();
    body["integration_id"] = shop;
    body["reference"] = json::str(reference.trimmed());
    if (!note.trimmed().isEmpty())
        body["note"] = json::str(note.trimmed());
    // Sent whether true or false; openWithdrawal sends this key only when it is true.
    body["ignore_deadline"] = ignoreDeadline;
    return webshopDataOf(_post(write, QStringLiteral("/sav/complaints"), body));
}

// The items skip the filter of _items, so dropping zero quantities is up to the caller. A blank
// note is sent too, and the answer comes back whole instead of its "data".
QCoro::Task<Json> WebshopService::openCustomerReturn(const WriteHandle& write, qint64 shop, QString reference, Json items, QString note) const
{
    Json body = Json::object();
    body["integration_id"] = shop;
    body["reference"] = json::str(reference);
    body["items"] = std::move(items);
    body["note"] = json::str(note);
    return _post(write, QStringLiteral("/sav/retours"), body);
}

QCoro::Task<Json> WebshopService::openWithdrawal(const WriteHandle& write, qint64 shop, QString reference, ItemQuantities items, QString note,
                                                 bool ignoreDeadline) const
{
    Json body = Json::object();
    body["integration_id"] = shop;
    body["reference"] = json::str(reference.trimmed());
    if (ignoreDeadline)
        body["ignore_deadline"] = true;
    body["items"] = _items(items);
    if (!note.trimmed().isEmpty())
        body["note"] = json::str(note.trimmed());
    return webshopDataOf(_post(write, QStringLiteral("/sav/retractations"), body));
}

// Like settle and the refund calls below, it sends only {}: the case id and the last part of the
// path say everything. The whole answer is returned, so a success page that is not JSON arrives as
// an object with a "message".
QCoro::Task<Json> WebshopService::resendEmail(const WriteHandle& write, qint64 caseId) const { return _post(write, webshopPath("/sav", caseId, "resend-email")); }

QCoro::Task<Json> WebshopService::settle(const WriteHandle& write, qint64 caseId) const { return _post(write, webshopPath("/sav", caseId, "settle")); }

QCoro::Task<Json> WebshopService::refundPaid(const WriteHandle& write, qint64 caseId) const { return _post(write, webshopPath("/sav", caseId, "refund-paid")); }

QCoro::Task<Json> WebshopService::refundByBankTransfer(const WriteHandle& write, qint64 caseId) const
{
    return _post(write, webshopPath("/sav", caseId, "refund-bank-transfer"));
}

QCoro::Task<Json> WebshopService::platformRefund(const WriteHandle& write, qint64 caseId) const
{
    return _post(write, webshopPath("/sav", caseId, "platform-refund"));
}

QCoro::Task<Json> WebshopService::decide(const WriteHandle& write, qint64 caseId, QString resolution, QString answer) const
{
    Json body = Json::object();
    body["resolution"] = json::str(resolution);
    // A blank answer is left out, while the resolution is always sent, even when empty.
    if (!answer.trimmed().isEmpty())
        body["answer"] = json::str(answer.trimmed());
    return _post(write, webshopPath("/sav", caseId, "decision"), body);
}

QCoro::Task<Json> WebshopService::review(const WriteHandle& write, qint64 caseId, QString decision, QString message, std::optional<QString> resolution) const
{
    Json body = Json::object();
    body["decision"] = json::str(decision);
    // Presence decides, not content: a resolution that holds an empty text is still sent.
    if (resolution)
        body["resolution"] = json::str(*resolution);
    if (!message.trimmed().isEmpty())
        body["message"] = json::str(message.trimmed());
    return _post(write, webshopPath("/sav", caseId, "review"), body);
}

QCoro::Task<Json> WebshopService::receiveReturn(const WriteHandle& write, qint64 caseId, Json body) const
{
    return _post(write, webshopPath("/sav", caseId, "return-received"), std::move(body));
}

QCoro::Task<Json> WebshopService::cancelIssue(const WriteHandle& write, qint64 issueId) const { return _post(write, webshopPath("/sav/issues", issueId, "cancel")); }

// Shared by admin and _adminRead, which pass the frame that will send the request. It is no
// coroutine, so its reference parameters are needed only during the call.
HttpRequest WebshopService::_adminRequest(const BackendFrame& frame, QByteArray verb, const ApiPath& path, Shop shop,
                                          const std::optional<Json>& body, const url::Query& query) const
{
    ApiQuery parameters;
    for (const auto& [key, value] : query)
        parameters.add(key, value);
    HttpRequest request;
    request.method = std::move(verb);
    request.url = frame.url(ApiPath(kAdmin + path.text()), parameters);
    // A copy of the shared headers, so the shop header set next stays on this request and does not
    // leak into later ones.
    request.headers = webshopJsonHeaders();
    if (shop)
        request.headers.set("X-Webshop-Integration", QByteArray::number(*shop));
    // No body at all and {} are different here: _adminRead passes none, the return actions pass
    // {}.
    if (body)
        request.body = json::dump(*body);
    return request;
}

QCoro::Task<Json> WebshopService::admin(const WriteHandle& write, QByteArray verb, ApiPath path, Shop shop, std::optional<Json> body,
                                        url::Query query) const
{
    // The request is complete before the send starts, so path, body and query need not outlive
    // this function.
    return _writes.send(write, _adminRequest(_writes, std::move(verb), path, shop, body, query));
}

// Goes through the read frame, so a page that is not JSON fails here instead of being taken for a
// message as in admin().
QCoro::Task<Json> WebshopService::_adminRead(ApiPath path, Shop shop, url::Query query) const
{
    return _reads.load(_adminRequest(_reads, "GET", path, shop, std::nullopt, query));
}

// Gives the whole answer, while savCase, for the same case under "/pilotage", gives the "data"
// object.
QCoro::Task<Json> WebshopService::returnView(qint64 caseId, Shop shop) const { return _adminRead(ApiPath("/sav").id(caseId), shop); }

// The empty object is passed explicitly because admin() adds no body of its own; the three actions
// that follow do the same.
QCoro::Task<Json> WebshopService::cancelReturn(const WriteHandle& write, qint64 caseId, Shop shop) const
{
    return admin(write, "POST", ApiPath("/sav").id(caseId).add(QStringLiteral("retour/annuler")), shop, Json::object());
}

QCoro::Task<Json> WebshopService::sendWithdrawalForm(const WriteHandle& write, qint64 caseId, Shop shop) const
{
    return admin(write, "POST", ApiPath("/sav").id(caseId).add(QStringLiteral("retour/formulaire")), shop, Json::object());
}

QCoro::Task<Json> WebshopService::createReturnLabel(const WriteHandle& write, qint64 caseId, Shop shop) const
{
    return admin(write, "POST", ApiPath("/sav").id(caseId).add(QStringLiteral("retour/etiquette")), shop, Json::object());
}

QCoro::Task<Json> WebshopService::askBankDetailsAgain(const WriteHandle& write, qint64 caseId, Shop shop) const
{
    return admin(write, "POST", ApiPath("/sav").id(caseId).add(QStringLiteral("email-banque")), shop, Json::object());
}

// The body goes out as the caller built it, without the filter of _items.
QCoro::Task<Json> WebshopService::expectReturnItems(const WriteHandle& write, qint64 caseId, Shop shop, Json body) const
{
    return admin(write, "POST", ApiPath("/sav").id(caseId).add(QStringLiteral("retour/articles")), shop, std::move(body));
}

// The plain shop id turns into a Shop that is always set, so the synchronisation calls always
// carry the shop header.
QCoro::Task<Json> WebshopService::startSynchronisation(const WriteHandle& write, qint64 shop, Json body) const
{
    return admin(write, "POST", ApiPath("/synchronisations"), shop, std::move(body));
}

QCoro::Task<Json> WebshopService::synchronisationStatus(qint64 shop, qint64 runId) const
{
    return _adminRead(ApiPath("/synchronisations").id(runId).add(QStringLiteral("statut")), shop);
}

QCoro::Task<Json> WebshopService::synchronisations(qint64 shop) const
{
    url::Query query;
    // The shop is named twice in this request, in the query here and in the header set by
    // _adminRequest.
    query.append({QStringLiteral("integration_id"), QString::number(shop)});
    return _adminRead(ApiPath("/synchronisations"), shop, std::move(query));
}

// Takes the address and the client from _writes although it is a GET, and needs no write handle.
// The base address is the same in both areas, and an error status is read by the write rules in
// webshopDownload.
QCoro::Task<QByteArray> WebshopService::_download(QString path, Shop shop) const
{
    HttpRequest request;
    request.method = "GET";
    request.url = _writes.url(ApiPath(kAdmin + path));
    // A fresh set of headers: the JSON ones, with their content type, are not sent for a PDF.
    request.headers = {{"Accept", "application/pdf"}};
    if (shop)
        request.headers.set("X-Webshop-Integration", QByteArray::number(*shop));
    return webshopDownload(_writes, std::move(request));
}

QCoro::Task<QByteArray> WebshopService::deliveryNote(qint64 orderId, Shop shop) const
{
    return _download(webshopPath("/commandes", orderId, "bon-de-livraison"), shop);
}

// The same path as createReturnLabel: the POST there creates the label, this GET fetches its
// bytes.
QCoro::Task<QByteArray> WebshopService::returnLabel(qint64 caseId, Shop shop) const
{
    return _download(webshopPath("/sav", caseId, "retour/etiquette"), shop);
}
