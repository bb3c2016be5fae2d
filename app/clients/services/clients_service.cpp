/*
 * Sends the requests of the clients backend and turns their answers into typed clients, addresses,
 * contacts and lookup results. Requests go through one BackendFrame, set up with the base address,
 * headers and error messages of clientsArea(); two methods redirect it to the management backend.
 * Answers carry their payload under "data", and methods that need an object there pass through
 * clientsDataObject, which throws when it is something else. Methods that only forward a request
 * return its task, while those that read the answer themselves are coroutines.
 */
#include "clients/services/clients_service.h"

namespace {

// A static inside a function is built on first use, so clientsArea() can rely on this text while
// its own static is being built.
const QString& clientsInvalidAnswer()
{
    static const QString text = QStringLiteral("Réponse Clients API invalide.");
    return text;
}

std::optional<QString> clientsCompanyMissing(const backend::Answer& answer)
{
    // Both tests must hold: a 422 about another field gives nothing here and is left to the other
    // message rules. Lowering the text lets "Société" match too.
    if (answer.status == 422 && backend::messageOrErrorText(answer.body).toLower().contains(QStringLiteral("société")))
        return QStringLiteral("Aucune société active trouvée dans Tiskrel Vortan pour cet utilisateur.");
    return std::nullopt;
}

// The rules shared by the requests and _decode. clientsCompanyMissing stands before messageOrError
// so that its clearer text is preferred to the backend's own message for the same refusal.
const BackendArea& clientsArea()
{
    static const BackendArea area{
        .base = &AppConfig::kClientsApiBaseUrl,
        .answers = {.noBody = backend::NoBody::Never,
                    .notAnObject = clientsInvalidAnswer(),
                    .shapeFailure = &backend::throwAs<Exception>,
                    .messages = {clientsCompanyMissing, backend::messageOrError(),
                                 backend::forStatus(403, QStringLiteral("Ton compte n’a pas accès aux clients de cette société.")),
                                 backend::statusText(QStringLiteral("Erreur Clients API %1."))}},
        .headers = {{"Accept", "application/json"}},
        .bodyHeaders = {{"Content-Type", "application/json"}},
    };
    return area;
}

// "data" of an answer that must hold an object there.
const Json& clientsDataObject(const Json& answer)
{
    // The result refers into the answer, so the caller must keep the answer in a variable for as
    // long as it reads the data; a temporary would leave it dangling.
    const Json& data = json::at(answer, "data");
    if (!data.is_object())
        throw Exception(clientsInvalidAnswer());
    return data;
}

// The common end of the calls that give back one client. It takes the request as a task, so get,
// create, update and the others only have to build it.
QCoro::Task<ClientItem> clientOfAnswer(QCoro::Task<Json> request)
{
    const Json answer = co_await std::move(request);
    co_return ClientItem::fromJson(clientsDataObject(answer));
}

// Awaiting still matters although the answer is ignored: a failed request throws here and reaches
// the caller. No "data" object is required.
QCoro::Task<void> clientsAnswerDropped(QCoro::Task<Json> request) { (void)co_await std::move(request); }

} // namespace

ClientsService::ClientsService(AuthenticatedHttpClient client) : _backend(std::move(client), clientsArea()) {}

QString ClientsService::_base() { return BackendFrame::baseOf(AppConfig::kClientsApiBaseUrl); }

QString ClientsService::_errorMessage(const QByteArray& body) { return backend::messageOrFrenchText(body); }

// Applies the same rules as the requests sent through the frame, since both take them from
// clientsArea().
Json ClientsService::_decode(const HttpResponse& response) { return backend::decode(response, clientsArea().answers); }

QCoro::Task<ClientListPage> ClientsService::list(QString query, ListOptions options) const
{
    ApiQuery parameters;
    // The review list is asked for without parameters, so with reviewOnly the search text, the
    // filters and the page settings are not sent.
    QString path = QStringLiteral("/clients/review");
    if (!options.reviewOnly) {
        path = QStringLiteral("/clients");
        parameters.addTrimmed(QStringLiteral("q"), query)
            .addFlag(QStringLiteral("is_reseller"), options.resellersOnly)
            .addFlag(QStringLiteral("main_list"), options.mainList)
            .addNonEmpty(QStringLiteral("origin"), options.origin);
        // "all" means no filter on this side; the parameter is left out rather than sent with that
        // word.
        if (options.status != u"all")
            parameters.addNonEmpty(QStringLiteral("status"), options.status);
        parameters.add(QStringLiteral("page"), options.page).add(QStringLiteral("per_page"), options.perPage);
    }
    const int page = options.page;
    const Json answer = co_await _backend.get(path, parameters);

    ClientListPage result;
    result.items = backend::itemsOf<ClientItem>(json::at(answer, "data"));
    // The requested page is passed along with "meta", next to the page numbers the answer gives.
    backend::readPageNumbers(result, json::objectAt(answer, "meta"), page, client_json::nullableInt);
    co_return result;
}

QCoro::Task<ClientItem> ClientsService::get(qint64 id) const { return clientOfAnswer(_backend.get(ApiPath("/clients").id(id))); }

QCoro::Task<ClientItem> ClientsService::create(const WriteHandle& write, Json client) const
{
    return clientOfAnswer(_backend.post(write, ApiPath("/clients"), std::move(client)));
}

QCoro::Task<ClientItem> ClientsService::update(const WriteHandle& write, qint64 id, Json changes) const
{
    return clientOfAnswer(_backend.put(write, ApiPath("/clients").id(id), std::move(changes)));
}

QCoro::Task<ClientItem> ClientsService::archive(const WriteHandle& write, qint64 id) const
{
    // No body is sent; the client returned is the one in the answer, so the caller can replace its
    // own copy with it.
    return clientOfAnswer(_backend.post(write, ApiPath("/clients").id(id).add(QStringLiteral("archive"))));
}

QCoro::Task<ClientItem> ClientsService::restore(const WriteHandle& write, qint64 id) const
{
    return clientOfAnswer(_backend.post(write, ApiPath("/clients").id(id).add(QStringLiteral("restore"))));
}

QCoro::Task<ClientItem> ClientsService::verifyPeppol(const WriteHandle& write, qint64 id) const
{
    return clientOfAnswer(_backend.post(write, ApiPath("/clients").id(id).add(QStringLiteral("peppol/verify"))));
}

QCoro::Task<ClientAddress> ClientsService::saveAddress(WriteHandle write, qint64 clientId, ClientAddress address) const
{
    // An id of 0 marks a new address. For client 7, id 0 gives POST "/clients/7/addresses", while
    // id 12 gives PUT "/client-addresses/12", where the client id plays no part. The method below
    // must be chosen by the same test as the path.
    const ApiPath path = address.id != 0 ? ApiPath("/client-addresses").id(address.id)
                                         : ApiPath("/clients").id(clientId).add(QStringLiteral("addresses"));
    const Json answer = co_await _backend.send(write, address.id != 0 ? "PUT" : "POST", path, {}, address.toJson());
    // Read from the answer rather than from the address passed in, so the caller gets the id and
    // values the backend gave back.
    co_return ClientAddress::fromJson(clientsDataObject(answer));
}

QCoro::Task<void> ClientsService::archiveAddress(const WriteHandle& write, qint64 addressId) const
{
    return clientsAnswerDropped(_backend.post(write, ApiPath("/client-addresses").id(addressId).add(QStringLiteral("archive"))));
}

QCoro::Task<ClientContact> ClientsService::saveContact(WriteHandle write, qint64 clientId, ClientContact contact) const
{
    // Same rule as for addresses: id 0 creates the contact under its client, any other id updates
    // the contact at its own path.
    const ApiPath path = contact.id != 0 ? ApiPath("/client-contacts").id(contact.id)
                                         : ApiPath("/clients").id(clientId).add(QStringLiteral("contacts"));
    const Json answer = co_await _backend.send(write, contact.id != 0 ? "PUT" : "POST", path, {}, contact.toJson());
    co_return ClientContact::fromJson(clientsDataObject(answer));
}

QCoro::Task<void> ClientsService::archiveContact(const WriteHandle& write, qint64 contactId) const
{
    return clientsAnswerDropped(_backend.post(write, ApiPath("/client-contacts").id(contactId).add(QStringLiteral("archive"))));
}

QCoro::Task<Json> ClientsService::settings() const
{
    const Json answer = co_await _backend.get(ApiPath("/settings"));
    const Json& data = json::at(answer, "data");
    // Null stands for no settings yet and gives an empty object. Any other value that is not an
    // object still throws below.
    if (data.is_null())
        co_return Json::object();
    co_return clientsDataObject(answer);
}

QCoro::Task<bool> ClientsService::setShowStoreCustomers(WriteHandle write, bool show) const
{
    Json body = Json::object();
    body["show_store_customers"] = show;
    const Json answer = co_await _backend.put(write, ApiPath("/settings"), std::move(body));
    // The backend's answer decides the result, not the value sent: a caller that asked for true
    // can get false back and should show that.
    co_return client_json::isTrue(json::at(answer, "data"), "show_store_customers");
}

QCoro::Task<Json> ClientsService::statistics(QString from, QString to, QString granularity) const
{
    ApiQuery query;
    query.add(QStringLiteral("from"), from).add(QStringLiteral("to"), to).add(QStringLiteral("granularity"), granularity);
    // The whole answer is returned, "data" included, unlike in the methods that unwrap it. Dates
    // and granularity are passed on as given.
    return _backend.get(ApiPath("/clients/statistics"), query);
}

QCoro::Task<CompanyLookupResult> ClientsService::lookupCompany(WriteHandle write, QString vatNumber) const
{
    Json body = Json::object();
    // Only the outer blanks are removed; normalizeClientVat is not applied here. A number found
    // invalid does not throw by itself but comes back in the result's valid field.
    body["vat_number"] = json::str(vatNumber.trimmed());
    const Json answer = co_await _backend.post(write, ApiPath("/company-lookup"), std::move(body));
    co_return CompanyLookupResult::fromJson(clientsDataObject(answer));
}

QCoro::Task<QList<PeppolDirectoryMatch>> ClientsService::peppolSearch(WriteHandle write, QString country, QString mode, QString name,
                                                                      QString vatNumber) const
{
    Json body = Json::object();
    body["mode"] = json::str(mode);
    body["country"] = json::str(country.trimmed().toUpper());
    // The mode decides which criterion is sent: "vat" ignores the name and "name" ignores the VAT
    // number. Another mode sends just itself and the country.
    if (mode == u"vat")
        body["vat_number"] = json::str(vatNumber.trimmed());
    else if (mode == u"name")
        body["name"] = json::str(name.trimmed());
    // This search belongs to the management backend, so a frame for that base address is derived
    // from the usual one.
    const BackendFrame management = _backend.on(AppConfig::kDevisApiBaseUrl);
    const Json answer = co_await management.post(write, ApiPath("/clients/peppol/search"), std::move(body));

    QList<PeppolDirectoryMatch> matches;
    for (PeppolDirectoryMatch& match : backend::itemsOf<PeppolDirectoryMatch>(json::at(answer, "data")))
        if (!match.participantId.trimmed().isEmpty())
            matches.append(std::move(match));
    co_return matches;
}

QCoro::Task<QList<AddressSuggestion>> ClientsService::suggestAddresses(QString query) const
{
    const QString trimmed = query.trimmed();
    // Up to two characters give an empty list without a request: "Ru " trims to two and stops
    // here, while "Rue" is sent.
    if (trimmed.size() <= 2)
        co_return QList<AddressSuggestion>{};
    ApiQuery parameters;
    parameters.add(QStringLiteral("q"), trimmed);
    const Json answer = co_await _backend.get(ApiPath("/address-suggestions"), parameters);
    co_return backend::itemsOf<AddressSuggestion>(json::at(answer, "data"));
}

QCoro::Task<AddressSuggestion> ClientsService::addressDetails(QString placeId) const
{
    ApiQuery parameters;
    // The place id of a suggestion, sent back unchanged to get the resolved place.
    parameters.add(QStringLiteral("place_id"), placeId);
    const Json answer = co_await _backend.get(ApiPath("/address-details"), parameters);
    co_return AddressSuggestion::fromJson(clientsDataObject(answer));
}

QCoro::Task<ClientReferenceData> ClientsService::references() const
{
    const Json answer = co_await _backend.get(ApiPath("/client-references"));
    // Only "data" itself must be an object; a list inside it that is not an array simply comes out
    // empty.
    co_return ClientReferenceData::fromJson(clientsDataObject(answer));
}

QCoro::Task<QList<ClientItem>> ClientsService::resellers() const
{
    ApiQuery parameters;
    // One request for a single page of 200, with no loop over further pages and no filter on
    // status.
    parameters.add(QStringLiteral("is_reseller"), QStringLiteral("1")).add(QStringLiteral("per_page"), 200);
    const Json answer = co_await _backend.get(ApiPath("/clients"), parameters);
    co_return backend::itemsOf<ClientItem>(json::at(answer, "data"));
}

QCoro::Task<bool> ClientsService::resellersEnabled() const
{
    const BackendFrame management = _backend.on(AppConfig::kDevisApiBaseUrl);
    try {
        const Json answer = co_await management.get(ApiPath("/company/features"));
        const Json& resellers = json::at(json::at(answer, "data"), "resellers");
        // Only an explicit JSON false turns resellers off; null, a text or a number leaves them
        // on. The type is tested first because get<bool> throws on another kind.
        co_return !(resellers.is_boolean() && !resellers.get<bool>());
    } catch (...) {
        // A failed request also counts as enabled, so an outage does not hide the feature. Callers
        // therefore cannot tell a failure from a real yes.
        co_return true;
    }
}
