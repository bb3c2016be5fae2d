#pragma once

#include "core/http/backend_frame.h"
#include "core/utils/json.h"
#include "core/utils/url_utils.h"

#include <qcoro/qcorotask.h>

#include <optional>

// A generic client of the management backend: the caller gives the method,
// the path and the body. Pages that work on one record through many calls
// use it, and GestionService downloads its PDFs through file().
//
// Paths follow the configured base and go out as given: an identifier from
// data must be encoded by the caller (ApiPath("/quotes").id(id)...).
// Holds only the client it is given (copies share it); no cache.
class WorkspaceService {
public:
    explicit WorkspaceService(AuthenticatedHttpClient client = {});

    // A JSON request: "Accept" and "Content-Type" application/json on every
    // method, "; charset=utf-8" added with a body. A query, when given,
    // replaces any query of the path. The answer goes through decode().
    // A write goes with the handle of the kit piece that started it.
    QCoro::Task<Json> request(const WriteHandle& write, QByteArray method, ApiPath path, std::optional<Json> data = std::nullopt,
                              std::optional<url::Query> query = std::nullopt) const;
    // A read: GET, read as request() reads.
    QCoro::Task<Json> get(ApiPath path, std::optional<url::Query> query = std::nullopt) const;

    // The answer as an object when its status is 2xx (a body that is not an
    // object gives {}, one that is not JSON {"message": plainErrorMessage});
    // else throws Exception with every text of "errors" (lists give their
    // elements) one per line, else "message", else "Erreur Gestion (status).".
    static Json decode(const HttpResponse& response);

    // A GET with only "Accept" (application/pdf, else */*). An error status
    // fails as decode() does; with pdf the body must begin with "%PDF".
    QCoro::Task<HttpResponse> file(ApiPath path, bool pdf = false, ApiQuery query = {}) const;

    // One file as a multipart POST: a single application/octet-stream part
    // named field, announced under the base name of fileName. The body is
    // encoded once, so a resend after 401 carries the same bytes.
    QCoro::Task<Json> upload(const WriteHandle& write, ApiPath path, QString fileName, QByteArray bytes,
                             QString field = QStringLiteral("file")) const;

    // ---- the operations of the screens on this client, read as request() reads
    // A purchase order created, POST "/purchases", or replaced, PUT "/purchases/<order>".
    QCoro::Task<Json> createPurchase(const WriteHandle& write, Json order) const;
    QCoro::Task<Json> updatePurchase(const WriteHandle& write, QString orderId, Json order) const;
    // A supplier's file read into an import job, POST "/purchase-imports/preview"
    // (the part "file"); the job followed, GET "/purchase-imports/<job>", and
    // confirmed, POST ".../<job>/confirm".
    QCoro::Task<Json> previewPurchaseImport(const WriteHandle& write, QString fileName, QByteArray bytes) const;
    QCoro::Task<Json> purchaseImport(QString jobId) const;
    QCoro::Task<Json> confirmPurchaseImport(const WriteHandle& write, QString jobId) const;
    // A receipt of a purchase order, POST "/purchases/<order>/receipts".
    QCoro::Task<Json> receivePurchase(const WriteHandle& write, QString orderId, Json receipt) const;
    // A receipt whose lines wait, sent again: POST "/purchases/<order>/receipts/<receipt>/retry".
    QCoro::Task<Json> retryPurchaseReceipt(const WriteHandle& write, QString orderId, QString receiptId) const;

    const AuthenticatedHttpClient& client() const { return _backend.client(); }
    // The configured base, read now, one trailing "/" removed.
    static QString _base();

private:
    BackendFrame _backend;
};
