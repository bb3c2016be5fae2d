#pragma once

#include "core/http/backend_frame.h"
#include "core/utils/json.h"
#include "core/widgets/list_period.h"
#include "gestion/gestion_document_kind.h"
#include "gestion/services/workspace_service.h"

#include <QList>

#include <qcoro/qcorotask.h>

#include <optional>

// The filters of a paged document list ("q", "status", "locked", "from"/"to").
struct GestionListFilter {
    QString search;                       // trimmed; left out when blank
    QString status;                       // left out when empty
    QString locked;                       // "1", "0" or empty (left out)
    std::optional<ListPeriodRange> range; // "from" and "to", its first and last day
};

// Client of the management backend (DEVIS_API_BASE_URL): commercial
// documents, work sites, after-sales and the lookups their screens need.
// Answers are plain JSON objects (the document object is read with
// gestion/document_reader.h); failures throw with the backend's French text.
//
// Every request carries "Accept" and "Content-Type" JSON, GET and DELETE
// included; identifiers go into paths as one encoded segment each. A page
// keeps its service for its life; copies share one authenticated client.
class GestionService {
public:
    explicit GestionService(AuthenticatedHttpClient client = {});

    // A new workspace client on this service's own client, at each call.
    WorkspaceService workspace() const { return WorkspaceService(_backend.client()); }
    const AuthenticatedHttpClient& client() const { return _backend.client(); }

    // ---- documents
    // One page of 30; the whole answer ("data" and "meta").
    QCoro::Task<Json> listDocuments(GestionDocumentKind kind, int page = 1, GestionListFilter filter = {},
                                    QString clientUuid = {}) const;
    QCoro::Task<Json> getDocument(QString orderId) const;                            // data or whole
    QCoro::Task<Json> documentResponse(GestionDocumentKind kind, QString id) const; // whole answer
    // pathWord: the resource word of the kind (gestionNewDocument::path, or
    // the kind path of the document shown).
    QCoro::Task<Json> createDocument(QString pathWord, Json body) const;             // data or whole
    QCoro::Task<Json> updateDocument(QString pathWord, QString id, Json body) const; // data or whole
    QCoro::Task<Json> issue(QString pathWord, QString id) const;                     // no body; data or whole
    // The PDF's bytes, through the workspace client (its errors, its PDF check).
    QCoro::Task<QByteArray> documentPdf(GestionDocumentKind kind, QString id) const;
    QCoro::Task<Json> sendPeppol(QString pathWord, QString id) const; // no body; whole answer
    QCoro::Task<Json> sendDocumentPostal(GestionDocumentKind kind, QString id, Json options) const;
    QCoro::Task<Json> recordDocumentPayment(QString pathWord, QString id, Json payment) const;
    QCoro::Task<void> setOrderStatus(QString orderId, QString status) const;
    // orderIds: a JSON list, sent as given; the period ends only when not empty.
    QCoro::Task<Json> groupOrders(Json orderIds, QString mode, QString periodFrom = {}, QString periodTo = {}) const;
    QCoro::Task<Json> invoiceOrders(Json orderIds, QString mode, QString periodFrom = {}, QString periodTo = {}) const;
    QCoro::Task<Json> invoiceTicketCustomer(QString ticketId, QString clientUuid) const;

    // ---- lookups
    QCoro::Task<QList<Json>> taxRules() const;
    QCoro::Task<QList<Json>> quoteTypes() const;
    // Nothing is sent for a trimmed text under 2 characters.
    QCoro::Task<QList<Json>> searchClients(QString text) const;
    QCoro::Task<QList<Json>> stores() const; // the first 100
    QCoro::Task<Json> storeCaisseSettings(QString storeUuid) const;
    QCoro::Task<Json> postalPrice(Json options) const;
    // Never fails: true unless "data"."resellers" is the boolean false.
    QCoro::Task<bool> resellersEnabled() const;
    // The client's Peppol invoices, then credit notes (first page of each,
    // asked one after the other), newest first on "issued_at" else
    // "document_date" compared as texts; undated ones first.
    QCoro::Task<QList<Json>> clientPeppolDocuments(QString clientUuid) const;

    // ---- work sites and after-sales
    // "active" = "1" only with activeOnly and no status.
    QCoro::Task<Json> chantiers(int page = 1, QString search = {}, QString status = {}, bool activeOnly = false) const;
    QCoro::Task<Json> chantier(QString id) const; // data
    QCoro::Task<void> updateChantierStatus(QString id, QString status) const;
    QCoro::Task<Json> createChantier(Json body) const; // data or whole
    QCoro::Task<Json> sav(QString from = {}, QString keycloakId = {}, QString to = {}) const;

    // The answer as an object: the body read in its charset (JSON without
    // one as UTF-8, anything else as ISO-8859-1); an empty body is {}, one
    // that is not JSON {"message": plainErrorMessage}; a 2xx null is {}, any
    // other non-object fails. An error status throws its French text.
    static Json _decode(const HttpResponse& response);
    // The objects of a "data" list; null gives none, anything but a list fails.
    static QList<Json> _list(const Json& value);
    static QString _base();
    // The text of a successful answer that has not the expected shape.
    static QString invalidAnswerText() { return QStringLiteral("Réponse Gestion API invalide."); }

private:
    // What a success answer's body was, beside the decoded object.
    struct Answer {
        Json value;
        bool json = true; // false when a non-empty body was not JSON
    };
    static Answer _read(const HttpResponse& response);

    enum class Shape { whole, dataOrWhole, data, dataOrEmpty };
    static Json _shaped(const Answer& answer, Shape shape);

    HttpRequest _request(QByteArray method, const ApiPath& path, const ApiQuery& query = {},
                         std::optional<Json> body = std::nullopt) const;
    // One request and its answer in the given shape. Static, on a copy of
    // the client: the service may be gone when the answer comes.
    static QCoro::Task<Json> _object(AuthenticatedHttpClient client, HttpRequest request, Shape shape);
    static QCoro::Task<QList<Json>> _dataList(AuthenticatedHttpClient client, HttpRequest request);
    static QCoro::Task<void> _nothing(AuthenticatedHttpClient client, HttpRequest request);
    static QCoro::Task<bool> _resellersEnabled(AuthenticatedHttpClient client, HttpRequest request);
    static QCoro::Task<QList<Json>> _peppolDocuments(AuthenticatedHttpClient client, HttpRequest invoices, HttpRequest creditNotes);
    static QCoro::Task<QByteArray> _pdfBytes(WorkspaceService workspace, ApiPath path);

    BackendFrame _backend;
};
