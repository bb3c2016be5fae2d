#pragma once

#include "core/http/backend_frame.h"
#include "core/utils/json.h"
#include "gestion/services/gestion_service.h"
#include "gestion/services/workspace_service.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

// The requests of one quote's or invoice's page, sent and read as the
// workspace client it is given sends and reads them; the postal price, the
// payment and the work sites are the documents service's (GestionService,
// on the same client), as every document page asks them. The document id
// and every id from data are one segment each: one the address refuses
// fails, at the call, the operation it belongs to. Copies share the client.
class CommercialDocumentService {
public:
    // collection: "quotes" or "invoices".
    CommercialDocumentService(WorkspaceService api, QString collection, QString id);

    QCoro::Task<Json> document() const;
    // Its PDF; the body must be a PDF.
    QCoro::Task<HttpResponse> pdf() const;
    // One of its attachments, a PDF or as it comes.
    QCoro::Task<HttpResponse> attachment(QString attachmentId, bool pdf) const;
    QCoro::Task<Json> sendByEmail(const WriteHandle& write, Json message) const;
    QCoro::Task<Json> sendByPost(const WriteHandle& write, Json options) const;
    // The price of a letter with these options (the document's id among
    // them): "data" when it is an object (GestionService::postalPrice).
    QCoro::Task<Json> postalPrice(const WriteHandle& write, Json options) const;

    // ---- a quote
    QCoro::Task<Json> setQuoteStatus(const WriteHandle& write, Json status) const;
    QCoro::Task<Json> quoteVersions() const;
    QCoro::Task<Json> restoreQuoteVersion(const WriteHandle& write, QString number) const;
    // One page of the work sites, 30 a page.
    QCoro::Task<Json> chantiers(QString search, int page) const;
    QCoro::Task<Json> linkChantier(const WriteHandle& write, Json chantier) const;
    // One file as the part "file", announced under name.
    QCoro::Task<Json> addQuoteAttachment(const WriteHandle& write, QString name, QByteArray bytes) const;

    // ---- an invoice
    QCoro::Task<Json> issueInvoice(const WriteHandle& write) const; // no body
    QCoro::Task<Json> recordPayment(const WriteHandle& write, Json payment) const;
    QCoro::Task<Json> sendPeppol(const WriteHandle& write) const;  // no body
    QCoro::Task<Json> creditNote(const WriteHandle& write) const;  // no body

private:
    // "/<collection>/<id>", then the fixed words of tail.
    ApiPath _own(const char* tail = nullptr) const;
    // collection ("/quotes", "/invoices"), the id, then tail.
    ApiPath _at(const char* collection, const char* tail) const;

    WorkspaceService _api;
    GestionService _gestion;
    QString _collection;
    QString _id;
};
