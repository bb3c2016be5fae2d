#pragma once

#include "caisse/features/cash_machine/cash_machine.h"
#include "caisse/features/cash_machine/cashdro/cashdro_models.h"
#include "caisse/services/cash_machine/cashdro_config.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/utils/url_utils.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QUrl>

#include <chrono>
#include <memory>

// The machine could not be reached; sent tells whether the request left the
// till (a start that never left cannot have been taken by the machine).
class CashdroUnreachable : public CashMachineException {
public:
    CashdroUnreachable(QString message, bool sent) : CashMachineException(std::move(message), std::nullopt, true), _sent(sent) {}
    bool sent() const { return _sent; }

private:
    bool _sent;
};

// The HTTP client of one CashDro machine: one GET at a time per call, under
// one time limit for the whole exchange (the answer body included). Its URLs
// carry the credentials: they are never logged.
class CashdroHttpClient {
public:
    struct Answer {
        int status = 0;
        QByteArray body;
    };

    CashdroHttpClient();
    // Throws CashdroUnreachable: the limit passed, or the connection failed.
    QCoro::Task<Answer> get(QUrl url, std::chrono::milliseconds limit) const;
    // Later requests fail as unreachable.
    void close();

private:
    struct Impl;
    std::shared_ptr<Impl> _impl;
};

// A new HTTP client with default settings for one machine.
std::shared_ptr<CashdroHttpClient> cashdroHttpClient(const CashdroConfig& config);

// The requests of the CashDro web service.
class CashdroClient {
public:
    CashdroClient(std::shared_ptr<CashdroHttpClient> http, CashdroConfig config);

    // The configured limit kept within 1 to 30 seconds.
    std::chrono::milliseconds timeLimit() const;
    // Without the query: the scheme, host, port and path of every request.
    QUrl endpoint() const;

    QCoro::Task<CashdroReply> doTest();
    // amountMinor only for sale and payout.
    QCoro::Task<CashdroReply> startOperation(QString type, QString posId, QString posUser, QString aliasId, std::optional<qint64> amountMinor);
    QCoro::Task<CashdroReply> askOperation(QString operationId);
    QCoro::Task<CashdroReply> acknowledge(QString operationId);
    // type "1" finishes, "3" cancels.
    QCoro::Task<CashdroReply> finishOperation(QString operationId, QString type);
    QCoro::Task<CashdroReply> setOperationImported(QString operationId);
    QCoro::Task<CashdroReply> askPendingOperations(QString terminal);
    QCoro::Task<Json> getPiecesCurrency();

    static inline Tunable kSecond{std::chrono::seconds(1)}; // tests shorten the limits' unit

private:
    QCoro::Task<Json> _getRaw(url::Query parameters);
    QCoro::Task<CashdroReply> _get(url::Query parameters);

    std::shared_ptr<CashdroHttpClient> _http;
    CashdroConfig _config;
};
