#pragma once

#include "core/utils/clock.h"

#include <QByteArray>
#include <QUrl>

#include <qcoro/qcorotask.h>

// A picture from an address found in data: a plain network manager (no
// sign-in token, no company header, so nothing of ours reaches a foreign
// host), http and https only, at most maxBytes. Fails with the French
// reason (invalid address, status, network) on anything but a 200.
QCoro::Task<QByteArray> fetchPhoto(QUrl address, qint64 maxBytes);

inline Tunable kPhotoFetchLimit{std::chrono::seconds(60)};
