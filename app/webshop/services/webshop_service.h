#pragma once

#include "core/http/backend_frame.h"
#include "core/utils/json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The client of the webshop backend's back office (WEBSHOP_API_BASE_URL):
// "/pilotage" for the daily work on orders, stock checks and after-sales
// cases of every shop, "/admin" for what acts on one shop's platform (that
// shop named in "X-Webshop-Integration"). Answers are handed over as JSON
// objects; nothing is cached. Failures throw an Exception whose message is
// the server's text, or the fixed texts of _decode.
class WebshopService {
public:
    // A shop (an "integration"), or none for every shop.
    using Shop = std::optional<qint64>;
    // Order line -> quantity, in the caller's order; a key is a line id
    // (a number) or a text.
    using ItemQuantities = QList<QPair<Json, Json>>;

    explicit WebshopService(AuthenticatedHttpClient client = {});

    // ---- pilotage
    QCoro::Task<QList<Json>> overview() const;
    // The whole answer (orders in "data"); first page only.
    QCoro::Task<Json> orders(QString search, Shop shop, QString status) const;
    QCoro::Task<Json> order(qint64 id) const;
    QCoro::Task<QList<Json>> stockChecks(Shop shop) const;
    QCoro::Task<Json> stockChecked(const WriteHandle& write, qint64 id, std::optional<qint64> quantity) const;
    QCoro::Task<QByteArray> photo(qint64 issueId, int index) const;
    QCoro::Task<QList<Json>> savCases(bool closed, Shop shop) const;
    QCoro::Task<Json> savStats(int days, Shop shop) const;
    QCoro::Task<Json> savCase(qint64 id) const;
    QCoro::Task<Json> manualCaseForm(QString reference, qint64 shop) const;
    QCoro::Task<Json> openManualCase(const WriteHandle& write, qint64 shop, QString reference, QString reason, QString solution, ItemQuantities items,
                                     QString note) const;
    QCoro::Task<Json> openComplaint(const WriteHandle& write, qint64 shop, QString reference, QString note, bool ignoreDeadline) const;
    // Sent as given: nothing trimmed or filtered.
    QCoro::Task<Json> openCustomerReturn(const WriteHandle& write, qint64 shop, QString reference, Json items, QString note) const;
    QCoro::Task<Json> openWithdrawal(const WriteHandle& write, qint64 shop, QString reference, ItemQuantities items, QString note,
                                     bool ignoreDeadline) const;
    QCoro::Task<Json> resendEmail(const WriteHandle& write, qint64 caseId) const;
    QCoro::Task<Json> settle(const WriteHandle& write, qint64 caseId) const;
    QCoro::Task<Json> refundPaid(const WriteHandle& write, qint64 caseId) const;
    QCoro::Task<Json> refundByBankTransfer(const WriteHandle& write, qint64 caseId) const;
    QCoro::Task<Json> platformRefund(const WriteHandle& write, qint64 caseId) const;
    QCoro::Task<Json> decide(const WriteHandle& write, qint64 caseId, QString resolution, QString answer) const;
    QCoro::Task<Json> review(const WriteHandle& write, qint64 caseId, QString decision, QString message,
                             std::optional<QString> resolution = std::nullopt) const;
    QCoro::Task<Json> receiveReturn(const WriteHandle& write, qint64 caseId, Json body) const;
    QCoro::Task<Json> cancelIssue(const WriteHandle& write, qint64 issueId) const;

    // ---- admin
    // A write of any verb on the admin root; the whole answer object.
    QCoro::Task<Json> admin(const WriteHandle& write, QByteArray verb, ApiPath path, Shop shop, std::optional<Json> body = std::nullopt,
                            url::Query query = {}) const;
    // A shop's synchronisations: POST "/synchronisations" starts one (the run
    // in the answer), GET ".../<run>/statut" follows it, GET "/synchronisations"
    // lists the shop's runs.
    QCoro::Task<Json> startSynchronisation(const WriteHandle& write, qint64 shop, Json body) const;
    QCoro::Task<Json> synchronisationStatus(qint64 shop, qint64 runId) const;
    QCoro::Task<Json> synchronisations(qint64 shop) const;
    // A case's return on its shop's platform: GET "/sav/<case>" (its view),
    // then the POSTs under it ("retour/annuler", "retour/formulaire",
    // "retour/etiquette", "email-banque" with {}, "retour/articles").
    QCoro::Task<Json> returnView(qint64 caseId, Shop shop) const;
    QCoro::Task<Json> cancelReturn(const WriteHandle& write, qint64 caseId, Shop shop) const;
    QCoro::Task<Json> sendWithdrawalForm(const WriteHandle& write, qint64 caseId, Shop shop) const;
    QCoro::Task<Json> createReturnLabel(const WriteHandle& write, qint64 caseId, Shop shop) const;
    QCoro::Task<Json> askBankDetailsAgain(const WriteHandle& write, qint64 caseId, Shop shop) const;
    QCoro::Task<Json> expectReturnItems(const WriteHandle& write, qint64 caseId, Shop shop, Json body) const;
    QCoro::Task<QByteArray> deliveryNote(qint64 orderId, Shop shop) const;
    QCoro::Task<QByteArray> returnLabel(qint64 caseId, Shop shop) const;

    // ---- private steps, open to the tests
    QCoro::Task<Json> _get(QString path, url::Query query = {}) const;
    QCoro::Task<Json> _post(const WriteHandle& write, QString path, std::optional<Json> body = std::nullopt) const;
    // The objects of a list ("data" of an answer): none for null or nothing,
    // a failure for anything but a list.
    static QList<Json> _list(const Json& value);
    // The answer object of a write (a body that is not JSON reads as
    // {"message": plainErrorMessage}), or the failure.
    static Json _decode(const HttpResponse& response);
    // The same for a read: a success that is not JSON (a portal's page) fails.
    static Json _decodeRead(const HttpResponse& response);
    // The "items" a request sends: quantities above 0 only, keys as text.
    static Json _items(const ItemQuantities& items);

    // The text of an answer that is not what the request expects.
    static QString invalidAnswerText();

private:
    QCoro::Task<QByteArray> _download(QString path, Shop shop) const;
    QCoro::Task<Json> _adminRead(ApiPath path, Shop shop, url::Query query = {}) const;
    HttpRequest _adminRequest(const BackendFrame& frame, QByteArray verb, const ApiPath& path, Shop shop, const std::optional<Json>& body,
                              const url::Query& query) const;

    BackendFrame _reads;
    BackendFrame _writes;
};
