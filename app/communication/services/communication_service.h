#pragma once

#include "core/http/backend_frame.h"
#include "core/utils/json.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// Client of the messaging engine of the management backend (its base, read
// on every request, followed by "/communication"). Holds one authenticated
// client; no cache. Every operation gives the decoded answer object whole
// ("data" and "meta" included); failures throw an Exception whose message is
// the French text of the answer. Bodies may carry secrets (a sending
// method's keys): nothing here logs them or puts them into a failure text.
class CommunicationService {
public:
    explicit CommunicationService(AuthenticatedHttpClient client = {});

    // The composer's channels and methods, with its idempotency key.
    QCoro::Task<Json> composer() const;
    QCoro::Task<Json> recipients(QString type, QString query) const;
    QCoro::Task<Json> sendMessage(const WriteHandle& write, Json body) const;
    // The same with the body already written as JSON text (the composer's,
    // which may carry tens of megabytes of attachments): moved, not copied.
    QCoro::Task<Json> sendMessage(const WriteHandle& write, QByteArray jsonBody) const;

    // The sent-message journal, 30 a page; the text trimmed, each filter
    // only when not empty.
    QCoro::Task<Json> journal(QString channel, int page, QString query, QString status) const;
    QCoro::Task<Json> message(QString id) const;

    // The messages sent to one client, 30 a page. The channel only when
    // given, one "recipients[]" per recipient.
    QCoro::Task<Json> clientCommunications(std::optional<QString> channel, QString clientId, int page,
                                           QStringList recipients) const;
    // The e-mails of one document ("webshop-order:42"...), up to 100.
    QCoro::Task<Json> documentEmails(QString documentRef) const;

    QCoro::Task<Json> quotas() const;
    QCoro::Task<Json> updateQuota(const WriteHandle& write, QString channel, qint64 perMinute, qint64 perDay) const;

    QCoro::Task<Json> optOuts(int page = 1, QString query = {}) const;
    QCoro::Task<Json> addOptOut(const WriteHandle& write, QString channel, QString recipient) const;
    QCoro::Task<Json> removeOptOut(const WriteHandle& write, qint64 id) const;

    QCoro::Task<Json> sendingMethods() const;
    // POST for a new method (no id), else PUT; the body as given.
    QCoro::Task<Json> saveSendingMethod(const WriteHandle& write, std::optional<qint64> id, Json body) const;
    QCoro::Task<Json> deleteSendingMethod(const WriteHandle& write, qint64 id) const;
    QCoro::Task<Json> testSendingMethod(const WriteHandle& write, qint64 id, QString recipient) const;
    // The consent address of an OAuth method: "data"."url" as text, "" when
    // either is missing.
    QCoro::Task<QString> sendingMethodOauthUrl(WriteHandle write, qint64 id) const;

    QCoro::Task<Json> templates() const;
    // One template with its variants ("template" is a word of the language).
    QCoro::Task<Json> template_(QString key) const;
    QCoro::Task<Json> resetTemplate(const WriteHandle& write, QString key, QString channel, QString locale) const;
    QCoro::Task<Json> test(const WriteHandle& write, QString key, QString channel, QString locale, QString recipient) const;
    QCoro::Task<Json> preview(const WriteHandle& write, QString key, QString channel, QString locale, Json draft) const;
    QCoro::Task<Json> saveTemplate(const WriteHandle& write, QString key, QString channel, QString locale, Json body) const;

    QCoro::Task<Json> branding() const;
    QCoro::Task<Json> saveBranding(const WriteHandle& write, Json body) const;

    static QString _base();
    // The answer rules: 403 fixed, then the first field error, "message",
    // "Erreur N."; a body that is not JSON reads as {"message": ...}.
    static Json _decode(const HttpResponse& response);

    static constexpr int kPerPage = 30;
    static constexpr int kDocumentEmailsPerPage = 100;

private:
    BackendFrame _backend;
};

// The month's use of the Peppol access point, on one line, from the
// "license" value of the "peppol" quota entry (any JSON value).
QString peppolLicenseText(const Json& license);
