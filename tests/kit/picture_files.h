#pragma once

// Picked picture files as phones and cameras make them, for the tests of
// what is sent of them: EXIF orientation and GPS position, JPEG bytes,
// pixels of noise that no encoder shrinks.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QTemporaryDir>

namespace picture_files {

inline void put16(QByteArray& out, quint32 value)
{
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

inline void put32(QByteArray& out, quint32 value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// An EXIF segment as a phone writes one: the orientation and, when asked,
// a GPS latitude (50° 43′ 12″ N).
inline QByteArray exifSegment(int orientation, bool gps)
{
    QByteArray tiff("II", 2);
    put16(tiff, 42);
    put32(tiff, 8);
    const int entries = gps ? 2 : 1;
    put16(tiff, entries);
    put16(tiff, 0x0112);
    put16(tiff, 3);
    put32(tiff, 1);
    put16(tiff, orientation);
    put16(tiff, 0);
    const quint32 gpsAt = 8 + 2 + entries * 12 + 4;
    if (gps) {
        put16(tiff, 0x8825);
        put16(tiff, 4);
        put32(tiff, 1);
        put32(tiff, gpsAt);
    }
    put32(tiff, 0);
    if (gps) {
        const quint32 rationals = gpsAt + 2 + 2 * 12 + 4;
        put16(tiff, 2);
        put16(tiff, 0x0001);
        put16(tiff, 2);
        put32(tiff, 2);
        tiff.append("N\0\0\0", 4);
        put16(tiff, 0x0002);
        put16(tiff, 5);
        put32(tiff, 3);
        put32(tiff, rationals);
        put32(tiff, 0);
        for (quint32 part : {50u, 1u, 43u, 1u, 12u, 1u})
            put32(tiff, part);
    }
    QByteArray segment("\xFF\xE1", 2);
    const int length = 2 + 6 + int(tiff.size());
    segment.append(char(length >> 8));
    segment.append(char(length & 0xFF));
    segment.append("Exif\0\0", 6);
    return segment + tiff;
}

inline QByteArray jpegOf(const QImage& picture, int quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", quality);
    return bytes;
}

inline QByteArray pngOf(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// A file to pick, written in dir; its path.
inline QString pickedFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// The segment put after the JFIF one, where a camera puts it.
inline QByteArray withExif(const QByteArray& jpeg, const QByteArray& segment)
{
    const int jfifEnd = 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5]));
    return jpeg.left(jfifEnd) + segment + jpeg.mid(jfifEnd);
}

inline QImage noise(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xFF000000u | (random->generate() & 0xFFFFFFu);
    }
    return picture;
}

// An opaque PNG picture padded after its end to exactly `size` bytes (readers stop at its end).
inline QByteArray paddedPng(qint64 size)
{
    QImage image(64, 40, QImage::Format_RGB32);
    image.fill(QColor(0xC8, 0x86, 0x2E));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

// ImageMagick's reading of bytes: with a format ("%m %wx%h"), its answer;
// without, everything it finds beside the pixels (identify -verbose).
inline QString identifyBytes(const QByteArray& bytes, const QString& format = {})
{
    QProcess identify;
    identify.start(QStringLiteral("identify"), format.isEmpty() ? QStringList{QStringLiteral("-verbose"), QStringLiteral("-")}
                                                                 : QStringList{QStringLiteral("-format"), format, QStringLiteral("-")});
    identify.write(bytes);
    identify.closeWriteChannel();
    identify.waitForFinished(120000);
    return QString::fromUtf8(identify.readAllStandardOutput()).trimmed();
}

inline quint32 crc32Of(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= uchar(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray chunk;
    const auto big32 = [](QByteArray& out, quint32 value) {
        for (int shift : {24, 16, 8, 0})
            out.append(char((value >> shift) & 0xFF));
    };
    big32(chunk, quint32(data.size()));
    chunk.append(type + data);
    big32(chunk, crc32Of(type + data));
    return chunk;
}

// A PNG whose header claims 30 000 by 30 000 pixels, with no pixel data.
inline QByteArray hugePngHeader()
{
    QByteArray header;
    for (quint32 side : {30000u, 30000u})
        for (int shift : {24, 16, 8, 0})
            header.append(char((side >> shift) & 0xFF));
    header.append("\x08\x02\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + pngChunk("IEND", {});
}

} // namespace picture_files
