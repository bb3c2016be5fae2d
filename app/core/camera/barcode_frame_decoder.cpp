/*
 * Reads a barcode from a still image or a video frame by handing ZXing a grey picture, and returns
 * its text, or an empty string when no valid code is found. The constructor folds the wanted
 * formats into one bit mask that both overloads use. Frames whose luminance can be read in place
 * avoid a conversion; the others, and those that cannot be mapped, go through the still-image
 * overload.
 */
#include "core/widgets/barcode_frame_decoder.h"

#include <QImage>
#include <QVideoFrame>

// The reader's texts as UTF-8.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace {

ZXing::BarcodeFormat zxingFormatOf(BarcodeFormat format)
{
    switch (format) {
    case BarcodeFormat::ean13: return ZXing::BarcodeFormat::EAN13;
    case BarcodeFormat::ean8: return ZXing::BarcodeFormat::EAN8;
    case BarcodeFormat::upcA: return ZXing::BarcodeFormat::UPCA;
    case BarcodeFormat::upcE: return ZXing::BarcodeFormat::UPCE;
    case BarcodeFormat::code128: return ZXing::BarcodeFormat::Code128;
    case BarcodeFormat::code39: return ZXing::BarcodeFormat::Code39;
    case BarcodeFormat::qrCode: return ZXing::BarcodeFormat::QRCode;
    }
    return ZXing::BarcodeFormat::None;
}

QString readLuminance(const ZXing::ImageView& view, int formats)
{
    // ZXing takes an empty set of formats as "any format", so a decoder that wants none has to
    // stop here.
    if (formats == 0)
        return {};
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormats(static_cast<ZXing::BarcodeFormat>(formats)));
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid())
        return {};
    return QString::fromStdString(result.text());
}

} // namespace

BarcodeFrameDecoder::BarcodeFrameDecoder(const QList<BarcodeFormat>& formats)
{
    for (BarcodeFormat format : formats)
        _formats |= static_cast<int>(zxingFormatOf(format));
}

QString BarcodeFrameDecoder::read(const QImage& picture) const
{
    if (picture.isNull())
        return {};
    // The view only points at these pixels, so grey has to outlive the read. QImage pads its rows
    // to 4 bytes: a picture 101 pixels wide has rows of 104 bytes, hence the explicit
    // bytesPerLine().
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    return readLuminance(ZXing::ImageView(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                          static_cast<int>(grey.bytesPerLine())),
                         _formats);
}

QString BarcodeFrameDecoder::read(const QVideoFrame& frame) const
{
    if (!frame.isValid())
        return {};
    // Most cameras deliver YUV: its first plane (or every other byte of a
    // packed row) is the luminance the reader wants, read in place.
    int offset = -1;
    // Bytes from one luminance sample to the next within a row.
    int pixelStride = 1;
    switch (frame.pixelFormat()) {
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YUV422P:
    case QVideoFrameFormat::Format_YV12:
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21:
    case QVideoFrameFormat::Format_IMC1:
    case QVideoFrameFormat::Format_IMC2:
    case QVideoFrameFormat::Format_IMC3:
    case QVideoFrameFormat::Format_IMC4:
    case QVideoFrameFormat::Format_Y8:
        offset = 0;
        break;
    case QVideoFrameFormat::Format_YUYV:
        offset = 0;
        pixelStride = 2;
        break;
    // The bytes run U Y V Y, so the luminance sits at 1, 3, 5: start one byte in and step by two.
    case QVideoFrameFormat::Format_UYVY:
        offset = 1;
        pixelStride = 2;
        break;
    default:
        break;
    }
    if (offset < 0)
        return read(frame.toImage());
    // map() is not const, hence the copy; it shares the frame's buffer, so no pixels are
    // duplicated.
    QVideoFrame mapped = frame;
    if (!mapped.map(QVideoFrame::ReadOnly))
        return read(frame.toImage());
    // The text is extracted before unmap(), after which the pointer from bits(0) is no longer
    // valid.
    const QString text = readLuminance(ZXing::ImageView(mapped.bits(0) + offset, mapped.width(), mapped.height(),
                                                        ZXing::ImageFormat::Lum, mapped.bytesPerLine(0), pixelStride),
                                       _formats);
    mapped.unmap();
    return text;
}
