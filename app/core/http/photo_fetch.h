#pragma once

#include "core/utils/clock.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

// A picture from an address found in data: a plain network manager (no
// sign-in token, no company header, so nothing of ours reaches a foreign
// host), http and https only, at most maxBytes. Fails with the French
// reason (invalid address, status, network) on anything but a 200.
QCoro::Task<QByteArray> fetchPhoto(QUrl address, qint64 maxBytes);

// The bytes of a "data:" address in base64 ("data:image/png;base64,..."),
// decoded in memory; none for any other address, bad base64 or more than
// maxBytes once decoded.
std::optional<QByteArray> dataAddressBytes(const QString& address, qint64 maxBytes);

inline Tunable kPhotoFetchLimit{std::chrono::seconds(60)};
