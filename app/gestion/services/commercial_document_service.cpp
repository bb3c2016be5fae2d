/*
 * Builds the address of each request a quote or invoice page makes and hands it to one of two
 * services sharing a client. General document operations use the collection given at construction,
 * through _own; operations tied to one kind name their collection themselves, through _at. The
 * methods are plain functions that return the callee's task, not coroutines, so the path is built
 * during the call itself, before anything is awaited. The collection and id stay fixed for the
 * object's life.
 */
#include "gestion/services/commercial_document_service.h"

// _gestion is built from the member _api, since the parameter has already been moved from. This
// relies on _api being declared before _gestion in the class.
CommercialDocumentService::CommercialDocumentService(WorkspaceService api, QString collection, QString id)
    : _api(std::move(api)), _gestion(_api.client()), _collection(std::move(collection)), _id(std::move(id))
{
}

// With collection "quotes" and id "7", _own("pdf") gives /quotes/7/pdf, and no tail gives
// /quotes/7.
ApiPath CommercialDocumentService::_own(const char* tail) const
{
    ApiPath path(QLatin1Char('/') + _collection);
    path.id(_id);
    if (tail)
        path.add(QString::fromUtf8(tail));
    return path;
}

// Ignores _collection: calling a quote method on an invoice's object would still address /quotes
// with the invoice's id.
ApiPath CommercialDocumentService::_at(const char* collection, const char* tail) const
{
    ApiPath path(QString::fromUtf8(collection));
    path.id(_id).add(QString::fromUtf8(tail));
    return path;
}

QCoro::Task<Json> CommercialDocumentService::document() const { return _api.get(_own()); }

QCoro::Task<HttpResponse> CommercialDocumentService::pdf() const { return _api.file(_own("pdf"), true); }

QCoro::Task<HttpResponse> CommercialDocumentService::attachment(QString attachmentId, bool pdf) const
{
    return _api.file(_own("attachments").id(attachmentId), pdf);
}

QCoro::Task<Json> CommercialDocumentService::sendByEmail(const WriteHandle& write, Json message) const { return _api.request(write, "POST", _own("send"), std::move(message)); }

QCoro::Task<Json> CommercialDocumentService::sendByPost(const WriteHandle& write, Json options) const { return _api.request(write, "POST", _own("postal"), std::move(options)); }

// _id is not added here, so the caller must put the document's id in options.
QCoro::Task<Json> CommercialDocumentService::postalPrice(const WriteHandle& write, Json options) const { return _gestion.postalPrice(write, std::move(options)); }

QCoro::Task<Json> CommercialDocumentService::setQuoteStatus(const WriteHandle& write, Json status) const
{
    return _api.request(write, "POST", _at("/quotes", "status"), std::move(status));
}

QCoro::Task<Json> CommercialDocumentService::quoteVersions() const { return _api.get(_at("/quotes", "versions")); }

QCoro::Task<Json> CommercialDocumentService::restoreQuoteVersion(const WriteHandle& write, QString number) const
{
    // For quote "7" and version "3" the path is /quotes/7/versions/3/restore. The number goes
    // through id() because it comes from data, unlike the fixed words passed to add().
    return _api.request(write, "POST", _at("/quotes", "versions").id(number).add(QStringLiteral("restore")));
}

QCoro::Task<Json> CommercialDocumentService::chantiers(QString search, int page) const
{
    // The page comes first here, the reverse of this method's own parameter order.
    return _gestion.chantiers(page, std::move(search), {}, false, 30);
}

QCoro::Task<Json> CommercialDocumentService::linkChantier(const WriteHandle& write, Json chantier) const
{
    return _api.request(write, "PUT", _at("/quotes", "chantier"), std::move(chantier));
}

QCoro::Task<Json> CommercialDocumentService::addQuoteAttachment(const WriteHandle& write, QString name, QByteArray bytes) const
{
    return _api.upload(write, _at("/quotes", "attachments"), std::move(name), std::move(bytes), QStringLiteral("file"));
}

QCoro::Task<Json> CommercialDocumentService::issueInvoice(const WriteHandle& write) const { return _api.request(write, "POST", _at("/invoices", "issue")); }

QCoro::Task<Json> CommercialDocumentService::recordPayment(const WriteHandle& write, Json payment) const
{
    return _gestion.recordDocumentPayment(write, QStringLiteral("invoices"), _id, std::move(payment));
}

QCoro::Task<Json> CommercialDocumentService::sendPeppol(const WriteHandle& write) const { return _api.request(write, "POST", _at("/invoices", "peppol")); }

QCoro::Task<Json> CommercialDocumentService::creditNote(const WriteHandle& write) const { return _api.request(write, "POST", _at("/invoices", "credit-note")); }
