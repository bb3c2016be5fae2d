#pragma once

#include "core/utils/exceptions.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// What a picked picture file may weigh, and what its re-encoded form may.
inline constexpr qint64 kPictureMaxFileBytes = 40 * 1024 * 1024;
inline constexpr qint64 kPictureMaxSentBytes = 8 * 1024 * 1024;
// The most pixels a picked picture may declare: its header is read before
// any pixel, so a small file that claims a huge picture costs nothing.
inline constexpr qint64 kPictureMaxPixels = 64'000'000;

// The picture types the import takes, by the name QImageReader gives a
// format ("jpeg", "png", "webp", "gif", "bmp"): other decoders Qt may carry
// would take almost any bytes for a picture. Received pictures take the same.
bool isAcceptedPictureFormat(const QByteArray& format);

// The two steps every decoding of a picture shares, picked or received: the
// reader asked for the picture at most longestSide on its longer side (the
// same before and after the turn), and the decoded picture brought to sRGB.
void boundPictureReader(QImageReader& reader, QSize stored, int longestSide);
void bringToSrgb(QImage& image);
// Megabytes the decoder may allocate for one picture: one at
// kPictureMaxPixels in 32 bits, and some room.
inline constexpr int kPictureDecodeLimitMegabytes = 320;

// A picture made fit to send: its name (the picked file's base name, its
// suffix matching what the bytes now are), its bytes and their media type,
// and, when asked for, a small copy for a thumbnail.
struct GalleryImage {
    QString fileName;
    QByteArray bytes;
    std::optional<QString> mimeType;
    QImage preview;
};

// How a picked picture is made fit to send.
struct PictureImport {
    // The longer side once bounded; a smaller picture keeps its size.
    int longestSide = 2000;
    // JPEG quality, 0 to 100.
    int quality = 85;
    // A picture with transparent pixels stays a PNG (a logo, a pictogram);
    // otherwise every picture becomes a JPEG on white.
    bool keepTransparency = false;
    qint64 maxFileBytes = kPictureMaxFileBytes;
    qint64 maxSentBytes = kPictureMaxSentBytes;
    // When above 0, GalleryImage::preview covers a square of this side.
    int previewSide = 0;
};

// A picked file of the wrong type, or too heavy, or a picture too large; the
// message is French and names the file.
class PickedFileRefused : public MessageException {
    using MessageException::MessageException;
};

// A picked file read whole once its size (read before the file) is within
// maxBytes and its first bytes are magic (none: any); notOfType names what it
// is not ("« %1 » n’est pas un PDF."). Throws PickedFileRefused.
QByteArray readPickedFile(const QString& path, qint64 maxBytes, const QByteArray& magic, const QString& notOfType);

// The picture types the pickers offer, as one file-dialog filter.
QString pictureFileFilter(const QString& label = QStringLiteral("Images"));

// The picked file read with its orientation applied, bounded, re-encoded
// with no metadata kept (no place, camera or date). The file's size is
// checked before it is read. Throws PickedFileRefused. Safe on any thread.
GalleryImage galleryImageFromFile(const QString& path, const PictureImport& options);

// The same on the kit's picture workers; the future holds the picture or
// the refusal's text.
struct PictureOutcome {
    std::optional<GalleryImage> picture;
    QString refusal;
};
QFuture<PictureOutcome> startPictureImport(QString path, PictureImport options);
// The picture of a finished import; throws PickedFileRefused.
GalleryImage takePicture(const PictureOutcome& outcome);
// Imports one file away from the UI thread; throws PickedFileRefused.
QCoro::Task<GalleryImage> importPicture(QString path, PictureImport options);

// A picked file that may be a picture (a document, an attachment): when its
// bytes are a picture it goes through the import, otherwise it is read whole
// within maxBytes (no media type then). Away from the UI thread; throws
// PickedFileRefused.
QCoro::Task<GalleryImage> importPickedFile(QString path, PictureImport pictures, qint64 maxBytes);
