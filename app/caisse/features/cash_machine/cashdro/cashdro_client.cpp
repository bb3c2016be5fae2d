/*
 * Talks to a CashDro over HTTP: each request method lists its query parameters, _getRaw puts the
 * credentials in front of them, and CashdroHttpClient performs the GET under a time limit. The
 * body must be a UTF-8 JSON object; except for getPiecesCurrency it is then read into a
 * CashdroReply. Failures of the server or of the format are thrown as retryable. A refusal code
 * inside the JSON is not judged here: it reaches the caller with the answer.
 */
#include "caisse/features/cash_machine/cashdro/cashdro_client.h"

#include "core/http/network_exit.h"
#include "core/utils/url_utils.h"

#include <QNetworkReply>
#include <QStringDecoder>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

// Its manager ends with the program's network, in its order: a machine
// still asked at exit has its request aborted and its connection closed
// while the application object stands.
struct CashdroHttpClient::Impl {
    Impl() { network_exit::track(&manager); }
    QNetworkAccessManager manager;
    bool closed = false;
};

namespace {

QString cashdroTimeoutText() { return QStringLiteral("Le CashDro ne répond pas (délai dépassé)."); }
QString cashdroUnreachableText() { return QStringLiteral("Impossible de joindre le CashDro. Vérifiez l’adresse IP, le réseau et la configuration."); }

// What happened to one exchange, seen by the reply's signals.
struct CashdroExchange {
    bool sent = false;
    bool timedOut = false;
    QByteArray body;
};

} // namespace

CashdroHttpClient::CashdroHttpClient() : _impl(std::make_shared<Impl>()) {}

void CashdroHttpClient::close()
{
    // The flag is tested only at the start of get(), so it turns away later requests and does not
    // mark one already under way.
    _impl->closed = true;
    _impl->manager.clearConnectionCache();
}

QCoro::Task<CashdroHttpClient::Answer> CashdroHttpClient::get(QUrl url, std::chrono::milliseconds limit) const
{
    if (_impl->closed)
        throw CashdroUnreachable(cashdroUnreachableText(), false);
    // The client may be destroyed while this coroutine is suspended; the copy keeps the manager,
    // and with it the reply, alive until the exchange ends.
    const std::shared_ptr<Impl> keep = _impl;
    QNetworkRequest request(url);
    // A redirect is not followed: it comes back as an ordinary answer with its 3xx status.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // deleteLater rather than delete: the coroutine can resume from inside a signal of the reply,
    // which must outlive its own handler.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(keep->manager.get(request), [](QNetworkReply* r) { r->deleteLater(); });
    // Shared with the lambdas, since the reply can outlive this coroutine until the event loop
    // deletes it.
    auto exchange = std::make_shared<CashdroExchange>();
    QNetworkReply* raw = reply.get();
    QObject::connect(raw, &QNetworkReply::requestSent, raw, [exchange] { exchange->sent = true; });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [exchange, raw] { exchange->body += raw->readAll(); });
    // setTransferTimeout only measures silence: this limit covers the whole exchange.
    QTimer limitTimer;
    limitTimer.setSingleShot(true);
    // timedOut is set before abort(), because abort() makes the reply finish and the code after
    // the wait reads the flag.
    QObject::connect(&limitTimer, &QTimer::timeout, raw, [exchange, raw] {
        exchange->timedOut = true;
        raw->abort();
    });
    limitTimer.start(limit);
    co_await qCoro(raw).waitForFinished();
    limitTimer.stop();
    // Collects what readyRead has not delivered yet; a reply closed by the abort can no longer be
    // read.
    if (raw->isOpen())
        exchange->body += raw->readAll();
    // A timeout counts as sent even if requestSent was not seen: the machine may have taken the
    // request, so a start stays uncertain.
    if (exchange->timedOut)
        throw CashdroUnreachable(cashdroTimeoutText(), true);
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt numbers its network and proxy errors from 1 to 199 and its HTTP errors from 201. A 404
    // (error 203) therefore passes as an answer with its status, while a connection closed by the
    // machine (error 2) does not.
    const int code = int(raw->error());
    // No status, or a connection cut while the body came: no whole answer.
    if (!status.isValid() || (code > 0 && code < 200))
        throw CashdroUnreachable(cashdroUnreachableText(), exchange->sent);
    co_return Answer{status.toInt(), exchange->body};
}

std::shared_ptr<CashdroHttpClient> cashdroHttpClient(const CashdroConfig&) { return std::make_shared<CashdroHttpClient>(); }

CashdroClient::CashdroClient(std::shared_ptr<CashdroHttpClient> http, CashdroConfig config) : _http(std::move(http)), _config(std::move(config)) {}

std::chrono::milliseconds CashdroClient::timeLimit() const
{
    // The clamp comes before the unit: a configured 0 becomes 1 second and 45 becomes 30.
    return kSecond.value() * std::clamp<qint64>(_config.timeoutSeconds, 1, 30);
}

QUrl CashdroClient::endpoint() const
{
    QUrl url;
    url.setScheme(_config.useHttps ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(_config.host);
    url.setPort(int(_config.port));
    url.setPath(QStringLiteral("/Cashdro3WS/index.php"));
    return url;
}

QCoro::Task<Json> CashdroClient::_getRaw(url::Query parameters)
{
    // Checked before anything is sent, and not retryable: the same settings would fail again.
    if (!_config.configured())
        throw CashMachineException(QStringLiteral("CashDro non configuré sur ce poste. Renseigne l’adresse et les identifiants dans les réglages."));
    url::Query query{{QStringLiteral("name"), _config.username}, {QStringLiteral("password"), _config.password}};
    query += parameters;
    QUrl url = endpoint();
    // StrictMode refuses a malformed query where the default mode would repair it, so names and
    // values must be fully encoded beforehand.
    url.setQuery(url::encodeQuery(query), QUrl::StrictMode);
    const CashdroHttpClient::Answer answer = co_await _http->get(url, timeLimit());
    // Retryable because the machine may have acted before it failed. Below 500 the status is not
    // looked at: a 404 whose body is a JSON object is still returned.
    if (answer.status >= 500)
        throw CashMachineException(QStringLiteral("Le CashDro répond par une erreur serveur. Réessaie dans un instant."), std::nullopt, true);
    // Stateless makes a character cut off at the end of the body an error instead of a remainder
    // kept for a next call. hasError() tells something only once the text has been decoded, so the
    // order of these two lines matters.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(answer.body);
    const std::optional<Json> parsed = utf8.hasError() ? std::nullopt : json::tryParse(text.toUtf8());
    if (!parsed || !parsed->is_object())
        throw CashMachineException(QStringLiteral("Réponse CashDro illisible."), std::nullopt, true);
    co_return *parsed;
}

QCoro::Task<CashdroReply> CashdroClient::_get(url::Query parameters)
{
    const Json answer = co_await _getRaw(std::move(parameters));
    co_return CashdroReply::from(answer);
}

QCoro::Task<CashdroReply> CashdroClient::doTest()
{
    url::Query query{QPair<QString, QString>(QStringLiteral("operation"), QStringLiteral("doTest"))};
    co_return co_await _get(std::move(query));
}

QCoro::Task<CashdroReply> CashdroClient::startOperation(QString type, QString posId, QString posUser, QString aliasId, std::optional<qint64> amountMinor)
{
    url::Query query{{QStringLiteral("operation"), QStringLiteral("startOperation")}, {QStringLiteral("type"), type},
                     {QStringLiteral("posid"), posId}, {QStringLiteral("posuser"), posUser}, {QStringLiteral("aliasid"), aliasId}};
    // The amount as a JSON string of cents: {"amount":"1250"}.
    if (amountMinor)
        query.append({QStringLiteral("parameters"), QStringLiteral(R"({"amount":"%1"})").arg(*amountMinor)});
    co_return co_await _get(std::move(query));
}

QCoro::Task<CashdroReply> CashdroClient::askOperation(QString operationId)
{
    url::Query query{{QStringLiteral("operation"), QStringLiteral("askOperation")}, {QStringLiteral("operationId"), operationId}};
    co_return co_await _get(std::move(query));
}

QCoro::Task<CashdroReply> CashdroClient::acknowledge(QString operationId)
{
    url::Query query{{QStringLiteral("operation"), QStringLiteral("acknowledgeOperationId")}, {QStringLiteral("operationId"), operationId}};
    co_return co_await _get(std::move(query));
}

QCoro::Task<CashdroReply> CashdroClient::finishOperation(QString operationId, QString type)
{
    url::Query query{{QStringLiteral("operation"), QStringLiteral("finishOperation")}, {QStringLiteral("operationId"), operationId},
                             {QStringLiteral("type"), type}};
    co_return co_await _get(std::move(query));
}

QCoro::Task<CashdroReply> CashdroClient::setOperationImported(QString operationId)
{
    url::Query query{{QStringLiteral("operation"), QStringLiteral("setOperationImported")}, {QStringLiteral("operationId"), operationId}};
    co_return co_await _get(std::move(query));
}

QCoro::Task<CashdroReply> CashdroClient::askPendingOperations(QString terminal)
{
    url::Query query{{QStringLiteral("operation"), QStringLiteral("askPendingOperations")}, {QStringLiteral("terminal"), terminal},
                             {QStringLiteral("importManualOperations"), QStringLiteral("false")}};
    co_return co_await _get(std::move(query));
}

QCoro::Task<Json> CashdroClient::getPiecesCurrency()
{
    url::Query query{{QStringLiteral("operation"), QStringLiteral("getPiecesCurrency")}, {QStringLiteral("currencyId"), QStringLiteral("EUR")},
                                {QStringLiteral("includeImages"), QStringLiteral("0")}, {QStringLiteral("includeLevels"), QStringLiteral("1")}};
    // Stays raw JSON because the levels are a list of pieces, not an operation; cashdroLevels
    // checks its code and adds it up.
    co_return co_await _getRaw(std::move(query));
}
