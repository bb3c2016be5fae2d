#include "core/http/photo_fetch.h"

#include "core/auth/configured_trust.h"
#include "core/http/http_exchange.h"
#include "core/http/network_exit.h"
#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

QCoro::Task<QByteArray> fetchPhoto(QUrl address, qint64 maxBytes)
{
    if (!url::isWebAddress(address))
        throw Exception(QStringLiteral("Adresse de photo invalide."));
    QNetworkAccessManager network;
    network_exit::track(&network);
    QNetworkRequest request(address);
    request.setTransferTimeout(kPhotoFetchLimit.ms());
    // A picture served by a configured backend is trusted as that backend is; any other host is not.
    configured_trust::applyTo(request);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QNetworkReply* raw = reply.get();
    // Stopped as soon as it passes the cap, by what it declares or brings.
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, maxBytes, tooLarge](qint64 received, qint64 total) {
        if ((received > maxBytes || total > maxBytes) && !*tooLarge) {
            *tooLarge = true;
            raw->abort();
        }
    });
    co_await raw;
    if (*tooLarge)
        throw ApiFailure(http_exchange::answerTooLargeMessage());
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The toolkit's own texts are English: the user reads the frame's.
    if (status == 0)
        throw NetworkException(http_exchange::connectionMessage());
    if (status != 200)
        throw Exception(QStringLiteral("Téléchargement impossible (%1)").arg(status));
    if (raw->error() != QNetworkReply::NoError)
        throw NetworkException(http_exchange::connectionMessage());
    QByteArray bytes = raw->readAll();
    if (bytes.size() > maxBytes)
        throw ApiFailure(http_exchange::answerTooLargeMessage());
    co_return bytes;
}

std::optional<QByteArray> dataAddressBytes(const QString& address, qint64 maxBytes)
{
    if (!address.startsWith(QStringLiteral("data:")))
        return std::nullopt;
    const qsizetype comma = address.indexOf(u',');
    if (comma < 0 || !address.mid(5, comma - 5).endsWith(QStringLiteral(";base64")))
        return std::nullopt;
    // Three bytes for every four characters: a text far too long is refused before decoding.
    if ((address.size() - comma - 1) / 4 * 3 > maxBytes + 3)
        return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(address.mid(comma + 1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() > maxBytes)
        return std::nullopt;
    return decoded.decoded;
}
