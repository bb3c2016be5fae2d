#pragma once

#include "core/http/backend_frame.h"
#include "core/utils/json.h"
#include "core/widgets/list_period.h"
#include "gestion/services/gestion_document_kind.h"
#include "gestion/services/workspace_service.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The filters of a paged document list ("q", "status", "locked", "from"/"to").
struct GestionListFilter {
    QString search;                       // trimmed; left out when blank
    QString status;                       // left out when empty
    QString locked;                       // "1", "0" or empty (left out)
    std::optional<ListPeriodRange> range; // "from" and "to", its first and last day
};

// The filters of the expenses list, each left out when empty; days as "yyyy-MM-dd".
struct GestionExpenseFilter {
    QString search; // "q", trimmed
    QString status;
    QString category;
    QString locked;
    QString from;
    QString to;
};

// The filters of the stock levels list; ids only when given, flags only when set.
struct GestionStockFilter {
    std::optional<QString> warehouseId;
    std::optional<QString> categoryId;
    std::optional<QString> brandId;
    bool hasReservation = false;
    bool lowStock = false;
    bool outOfStock = false;
    int page = 1;
};

// A damaged item declared with its photo.
struct GestionDamagedGoods {
    qint64 productId = 0;
    qint64 warehouseId = 0;
    double quantity = 0;
    QString quantityText; // as typed with a point ("2.0"); sent instead of quantity when given
    QString occurredOn; // yyyy-MM-dd
    QString notes;      // left out when empty
    QString idempotencyKey;
    QByteArray photo;
    QString photoFileName;
};

// The order report's filters; the optional ones are left out when none
// (an empty text is still sent).
struct GestionOrderReportFilter {
    QString source;
    QString from;
    QString to;
    std::optional<QString> report;
    std::optional<QString> category;
    std::optional<QString> storeUuid;
};

// Client of the management backend (DEVIS_API_BASE_URL): commercial
// documents, work sites, after-sales and the lookups their screens need
// (gestion_service.cpp); payments, recurring billing, reminders and
// vouchers (_payments.cpp); purchases, expenses, stock and damaged goods
// (_purchases.cpp); stores, production, statistics and reports (_stores.cpp).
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
    QCoro::Task<Json> createDocument(const WriteHandle& write, QString pathWord, Json body) const;             // data or whole
    QCoro::Task<Json> updateDocument(const WriteHandle& write, QString pathWord, QString id, Json body) const; // data or whole
    QCoro::Task<Json> issue(const WriteHandle& write, QString pathWord, QString id) const;                     // no body; data or whole
    // The PDF's bytes, through the workspace client (its errors, its PDF check).
    QCoro::Task<QByteArray> documentPdf(GestionDocumentKind kind, QString id) const;
    QCoro::Task<Json> sendPeppol(const WriteHandle& write, QString pathWord, QString id) const; // no body; whole answer
    QCoro::Task<Json> sendDocumentPostal(const WriteHandle& write, GestionDocumentKind kind, QString id, Json options) const;
    QCoro::Task<Json> recordDocumentPayment(const WriteHandle& write, QString pathWord, QString id, Json payment) const;
    QCoro::Task<void> setOrderStatus(const WriteHandle& write, QString orderId, QString status) const;
    // orderIds: a JSON list, sent as given; the period ends only when not empty.
    QCoro::Task<Json> groupOrders(const WriteHandle& write, Json orderIds, QString mode, QString periodFrom = {}, QString periodTo = {}) const;
    QCoro::Task<Json> invoiceOrders(const WriteHandle& write, Json orderIds, QString mode, QString periodFrom = {}, QString periodTo = {}) const;
    QCoro::Task<Json> invoiceTicketCustomer(const WriteHandle& write, QString ticketId, QString clientUuid) const;

    // ---- lookups
    QCoro::Task<QList<Json>> taxRules() const;
    QCoro::Task<QList<Json>> quoteTypes() const;
    // Nothing is sent for a trimmed text under 2 characters.
    QCoro::Task<QList<Json>> searchClients(QString text) const;
    QCoro::Task<QList<Json>> stores() const; // the first 100
    QCoro::Task<Json> storeCaisseSettings(QString storeUuid) const;
    QCoro::Task<Json> postalPrice(const WriteHandle& write, Json options) const;
    // Never fails: true unless "data"."resellers" is the boolean false.
    QCoro::Task<bool> resellersEnabled() const;
    // The client's Peppol invoices, then credit notes (first page of each,
    // asked one after the other), newest first on "issued_at" else
    // "document_date" compared as texts; undated ones first.
    QCoro::Task<QList<Json>> clientPeppolDocuments(QString clientUuid) const;

    // ---- work sites and after-sales
    // "active" = "1" only with activeOnly and no status; "per_page" only when perPage is given.
    QCoro::Task<Json> chantiers(int page = 1, QString search = {}, QString status = {}, bool activeOnly = false,
                                int perPage = 0) const;
    QCoro::Task<Json> chantier(QString id) const; // data
    QCoro::Task<void> updateChantierStatus(const WriteHandle& write, QString id, QString status) const;
    QCoro::Task<Json> createChantier(const WriteHandle& write, Json body) const; // data or whole
    QCoro::Task<Json> sav(QString from = {}, QString keycloakId = {}, QString to = {}) const;

    // ---- payments and allocation (gestion_service_payments.cpp)
    QCoro::Task<Json> createPayment(const WriteHandle& write, Json payment) const;                 // data or whole
    QCoro::Task<Json> listPayments(int page = 1, QString search = {}) const; // whole answer
    QCoro::Task<Json> getPayment(QString id) const;                      // data or whole
    QCoro::Task<Json> allocatePayment(const WriteHandle& write, QString paymentId, QString invoiceUuid, qint64 amountMinor) const;
    // The first 50 issued invoices matching the search whose "balance_minor"
    // reads as a whole number above 0 (12.5 or "12.5" do not).
    QCoro::Task<QList<Json>> openInvoices(QString query = {}) const;

    // ---- recurring invoices and orders
    QCoro::Task<Json> recurringInvoices(int page = 1, QString search = {}, QString status = {}, QString frequency = {}) const;
    QCoro::Task<Json> createRecurringInvoice(const WriteHandle& write, Json invoice) const;
    QCoro::Task<Json> updateRecurringInvoice(const WriteHandle& write, QString id, Json invoice) const;
    QCoro::Task<void> deleteRecurringInvoice(const WriteHandle& write, QString id) const;
    QCoro::Task<Json> setRecurringInvoiceStatus(const WriteHandle& write, QString id, QString status) const; // data or whole
    QCoro::Task<Json> generateRecurringInvoice(const WriteHandle& write, QString id) const;                  // no body; data or whole
    // Always page 1, 30 per page.
    QCoro::Task<Json> recurringOrders(QString search = {}, QString status = {}) const;
    QCoro::Task<Json> createRecurringOrder(const WriteHandle& write, Json order) const;
    QCoro::Task<Json> updateRecurringOrder(const WriteHandle& write, QString id, Json order) const;
    QCoro::Task<void> setRecurringOrderStatus(const WriteHandle& write, QString id, QString status) const;

    // ---- invoice reminders (whole answers)
    QCoro::Task<Json> listInvoiceReminders() const;
    QCoro::Task<Json> sendInvoiceReminder(const WriteHandle& write, QString invoiceId, QString levelId) const;
    QCoro::Task<Json> sendInvoiceReminderPostal(const WriteHandle& write, QString invoiceId, Json options) const;
    QCoro::Task<Json> pauseInvoiceReminders(const WriteHandle& write, QString invoiceId, bool paused) const;
    QCoro::Task<Json> excludeReminderClient(const WriteHandle& write, QString clientUuid, bool excluded, std::optional<QString> clientName = std::nullopt) const;

    // ---- vouchers and gift cards
    // kind: "gift_card" or "promo_code".
    QCoro::Task<Json> vouchers(QString kind, int page = 1, QString provider = {}) const;
    QCoro::Task<QList<Json>> voucherSources(QString clientId, bool giftCard) const;
    // Amounts in cents, sent as a JSON number of euros (2500 goes out as
    // 25.0, 1235 as 12.35); "reference" only for a gift card.
    QCoro::Task<Json> issueVoucher(const WriteHandle& write, QString clientId, bool giftCard, QString source, qint64 amountCents, QString description = {},
                                   std::optional<QString> reference = std::nullopt, std::optional<int> validMonths = std::nullopt) const;
    QCoro::Task<Json> redeemGiftCard(const WriteHandle& write, QString code, QString integrationUuid, qint64 amountCents) const; // data

    // ---- purchases and purchase invoices (gestion_service_purchases.cpp)
    QCoro::Task<Json> purchases(int page = 1, QString search = {}, QString status = {}, QString supplier = {}) const;
    QCoro::Task<Json> purchase(QString id) const; // data
    QCoro::Task<void> updatePurchaseStatus(const WriteHandle& write, QString id, QString status) const;
    QCoro::Task<Json> sendPurchaseOrder(const WriteHandle& write, QString id, QString recipient, QString subject, QString body) const; // data or empty
    // Raw downloads: the bytes of a 200 as they came (no PDF check).
    QCoro::Task<QByteArray> purchaseOrderPdf(QString id) const;
    QCoro::Task<Json> purchaseInvoices(int page = 1, QString search = {}, QString status = {}, QString locked = {}) const;
    QCoro::Task<Json> purchaseInvoice(QString id) const; // data
    QCoro::Task<QByteArray> purchaseInvoiceDocument(QString id) const;
    QCoro::Task<QByteArray> purchaseInvoiceAttachment(QString id, int index) const;
    QCoro::Task<Json> recordPurchasePayment(const WriteHandle& write, QString id, Json payment) const; // whole answer
    QCoro::Task<Json> lockPurchaseInvoice(const WriteHandle& write, QString id) const;                 // sends {}; data

    // ---- expenses
    QCoro::Task<Json> expenses(int page = 1, GestionExpenseFilter filter = {}) const;
    QCoro::Task<Json> createExpense(const WriteHandle& write, Json expense) const; // data or whole
    QCoro::Task<QList<Json>> expenseCategories() const;
    QCoro::Task<Json> payExpense(const WriteHandle& write, QString id) const;  // sends {}; data or whole
    QCoro::Task<Json> lockExpense(const WriteHandle& write, QString id) const; // sends {}; data or whole

    // ---- stock levels and damaged goods
    QCoro::Task<Json> stockLevel(QString productId) const; // whole answer ("warehouses", "reservations")
    QCoro::Task<Json> stockLevels(QString search = {}, GestionStockFilter filter = {}) const;
    QCoro::Task<Json> damagedGoods(QString origin = {}) const;
    // Only "Accept: text/csv"; the CSV's bytes as the backend made them.
    QCoro::Task<QByteArray> damagedGoodsCsv(QString origin = {}) const;
    // A multipart form, sent through the client's send: no retry of a POST,
    // the same bytes again after a refused token.
    QCoro::Task<Json> declareDamagedGoods(const WriteHandle& write, GestionDamagedGoods declaration) const;

    // ---- stores (gestion_service_stores.cpp)
    QCoro::Task<Json> storeOptions() const; // data or empty
    // The store form becomes the create or update body; see the .cpp for the rules.
    QCoro::Task<void> createStore(const WriteHandle& write, Json form) const;
    QCoro::Task<void> updateStore(const WriteHandle& write, Json form) const; // PUT /stores/{form's "id"}
    static Json _createStoreBody(const Json& form);
    static Json _updateStoreBody(const Json& form);
    QCoro::Task<QList<Json>> storeClosures(QString storeId) const;
    // The closing days after the change.
    QCoro::Task<QList<Json>> addStoreClosure(const WriteHandle& write, QString storeId, QString startsOn, std::optional<QString> endsOn = std::nullopt,
                                             QString reason = {}) const;
    QCoro::Task<QList<Json>> removeStoreClosure(const WriteHandle& write, QString storeId, QString closureId) const;
    QCoro::Task<Json> storeUsers(QString storeId) const; // data or empty
    QCoro::Task<Json> attachStoreUser(const WriteHandle& write, QString storeId, QString keycloakId) const;
    QCoro::Task<Json> detachStoreUser(const WriteHandle& write, QString storeId, QString keycloakId) const;
    // "q" sent as typed (not trimmed) when not empty.
    QCoro::Task<Json> storeProducts(QString storeId, int page = 1, QString search = {}) const;
    QCoro::Task<void> updateStoreProduct(const WriteHandle& write, QString storeId, QString productId, bool available, Json minQuantity) const;
    QCoro::Task<Json> storeActivity(QString storeId, int page, QString type) const;
    QCoro::Task<Json> storeOrderList(QString from, QString to, std::optional<QString> storeUuid = std::nullopt,
                                     std::optional<QString> seller = std::nullopt) const; // data

    // ---- production
    QCoro::Task<Json> productionPlan() const; // data
    QCoro::Task<QList<Json>> productionPlanProducts(QString search) const;
    QCoro::Task<void> addProductionPlanItem(const WriteHandle& write, QString productUuid, QString productName) const;
    // quantity: a JSON number or null.
    QCoro::Task<Json> updateProductionPlanItem(const WriteHandle& write, qint64 itemId, int weekday, Json quantity) const; // data
    QCoro::Task<void> removeProductionPlanItem(const WriteHandle& write, qint64 itemId) const;
    QCoro::Task<Json> productionSheet(QString date) const; // data
    QCoro::Task<void> adjustProduction(const WriteHandle& write, QString date, QString key, Json quantity) const;
    QCoro::Task<QByteArray> productionSheetPdf(QString date) const; // workspace file, PDF check

    // ---- statistics, order report and labels
    // path: "stock-statistics", "chantiers/statistics", "caisse/statistics"...
    // An extra entry replaces a key of the same name where it stands.
    QCoro::Task<Json> commonStatistics(QString path, QString from, QString to, QString granularity, url::Query extra = {}) const;
    QCoro::Task<Json> statistics(QString from, QString to, QString granularity, QStringList clientIds = {},
                                 QStringList productIds = {}) const; // data
    QCoro::Task<Json> orderReport(GestionOrderReportFilter filter) const; // data
    // The order report as a PDF, made by a server job: started, polled every
    // kExportPollInterval until "done" (then downloaded) or "failed".
    // onProgress gets the job's progress (a whole number, 0 when it is not a
    // number) and step text at every answer, the first one included. The
    // polling has no limit while owner lives; once owner is gone it ends
    // quietly (Cancelled) without another request. Without an owner it runs
    // until the job ends or a request fails.
    QCoro::Task<QByteArray> orderReportPdf(const WriteHandle& write, QObject* owner, GestionOrderReportFilter filter,
                                           std::function<void(int progress, QString step)> onProgress = {}) const;
    QCoro::Task<Json> productLabel(QString productUuid, int copies, QString date) const; // data
    QCoro::Task<QByteArray> productLabelPdf(QString productUuid, int copies, QString date) const;

    static inline Tunable kExportPollInterval{std::chrono::milliseconds(1500)};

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
    // The same request for a write, sent with its handle.
    HttpRequest _request(const WriteHandle& write, QByteArray method, const ApiPath& path, const ApiQuery& query = {},
                         std::optional<Json> body = std::nullopt) const;
    // A read goes out as a load; a request that carries its write's handle
    // as that write.
    static QCoro::Task<HttpResponse> _exchange(const AuthenticatedHttpClient& client, HttpRequest request);
    // The same for the handle-less forms kept for callers not yet given one.
    HttpRequest _damagedGoodsRequest(GestionDamagedGoods declaration) const;
    HttpRequest _orderReportRequest(const GestionOrderReportFilter& filter) const;
    // One request and its answer in the given shape. Static, on a copy of
    // the client: the service may be gone when the answer comes.
    static QCoro::Task<Json> _object(AuthenticatedHttpClient client, HttpRequest request, Shape shape);
    static QCoro::Task<QList<Json>> _dataList(AuthenticatedHttpClient client, HttpRequest request);
    static QCoro::Task<void> _nothing(AuthenticatedHttpClient client, HttpRequest request);
    static QCoro::Task<bool> _resellersEnabled(AuthenticatedHttpClient client, HttpRequest request);
    static QCoro::Task<QList<Json>> _peppolDocuments(AuthenticatedHttpClient client, HttpRequest invoices, HttpRequest creditNotes);
    static QCoro::Task<QByteArray> _pdfBytes(WorkspaceService workspace, ApiPath path, ApiQuery query = {});
    static QCoro::Task<QByteArray> _rawBytes(AuthenticatedHttpClient client, HttpRequest request);
    static QCoro::Task<QByteArray> _successBytes(AuthenticatedHttpClient client, HttpRequest request);
    static QCoro::Task<QList<Json>> _openInvoices(AuthenticatedHttpClient client, HttpRequest request);
    static QCoro::Task<QByteArray> _exportJob(BackendFrame frame, HttpRequest start, QPointer<QObject> owner, bool watched,
                                              std::function<void(int, QString)> onProgress);
    // A raw download: GET with no header of its own.
    HttpRequest _rawRequest(const ApiPath& path) const;

    BackendFrame _backend;
};
