#pragma once

#include "core/utils/exceptions.h"
#include "core/widgets/picture_import.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QString>

#include <qcoro/qcorotask.h>

// The bytes a received picture may weigh when its caller names no cap.
inline constexpr qint64 kReceivedPictureMaxBytes = 16 * 1024 * 1024;

// How a picture that came from elsewhere (an answer, an address found in
// data) is decoded: at most maxBytes, at most maxPixels as its header
// declares them (read before any pixel), decoded straight to at most
// longestSide on its longer side, its orientation applied.
struct ReceivedPictureCaps {
    qint64 maxBytes = kReceivedPictureMaxBytes;
    qint64 maxPixels = kPictureMaxPixels;
    int longestSide = 2048;
};

// A received picture the decoder refused: too heavy, too large, not a
// picture of a type it takes, or broken. "Image illisible."
class UnreadablePicture : public MessageException {
public:
    UnreadablePicture();
};

// The one decoder of received pictures. Safe on any thread; a null image
// when the bytes are refused.
QImage decodeReceivedPicture(const QByteArray& bytes, const ReceivedPictureCaps& caps);

// The same on the kit's workers for received pictures, away from the UI
// thread; the future's image is null when refused. Any number of callers
// may await one future (a picture shown in many places is decoded once).
QFuture<QImage> startReceivedPicture(QByteArray bytes, ReceivedPictureCaps caps);
// The picture of a "data:image/…;base64," address, decoded there too (the
// base64 with it); null for any other address or past caps.maxBytes.
QFuture<QImage> startDataAddressPicture(QString address, ReceivedPictureCaps caps);

// Awaited from the UI thread: the picture, or UnreadablePicture.
QCoro::Task<QImage> receivedPicture(QByteArray bytes, ReceivedPictureCaps caps = {});
QCoro::Task<QImage> awaitReceivedPicture(QFuture<QImage> decoding);
