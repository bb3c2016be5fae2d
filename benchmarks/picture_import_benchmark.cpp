// Ten 12-megapixel phone photos (4000 x 3000 JPEGs, half of them turned by
// their EXIF orientation) picked at once, as for an incident: read, turned,
// bounded to 2000 pixels and re-encoded at quality 80 through the kit's
// import, a thumbnail made on the UI thread as each is ready. Prints the
// time and the longest stall of the UI thread (a 1 ms timer's longest gap).
// Build RelWithDebInfo, then: QT_QPA_PLATFORM=offscreen bin/bench_picture_import
#include "core/widgets/picture_import.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cstdio>

namespace {

// The longest time the UI thread went without serving a 1 ms timer.
class StallWatch {
public:
    StallWatch()
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, &_timer, [this] {
            _longest = std::max(_longest, _since.nsecsElapsed());
            _since.restart();
        });
    }
    void start()
    {
        _longest = 0;
        _since.start();
        _timer.start();
    }
    double stop()
    {
        _timer.stop();
        return double(std::max(_longest, _since.nsecsElapsed())) / 1e6;
    }

private:
    QTimer _timer;
    QElapsedTimer _since;
    qint64 _longest = 0;
};

// A photo-like 4000 x 3000 JPEG: gradients and grain, about 3 MB.
QByteArray phonePhoto(int seed)
{
    QImage picture(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, 4000, 3000);
    sky.setColorAt(0, QColor::fromHsv((seed * 40) % 360, 120, 230));
    sky.setColorAt(1, QColor::fromHsv((seed * 40 + 120) % 360, 200, 90));
    painter.fillRect(picture.rect(), sky);
    painter.end();
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const int grain = int(random->bounded(24)) - 12;
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + grain, 0, 255), std::clamp(qGreen(p) + grain, 0, 255),
                           std::clamp(qBlue(p) + grain, 0, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 92);
    if (seed % 2 == 0)
        return bytes;
    // EXIF orientation 6 after the JFIF segment, as a phone held upright writes it.
    const QByteArray exif("\xFF\xE1\x00\x22\x45\x78\x69\x66\x00\x00\x49\x49\x2A\x00\x08\x00\x00\x00\x01\x00"
                          "\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00\x00\x00\x00\x00",
                          36);
    const int jfifEnd = 4 + ((uchar(bytes[4]) << 8) | uchar(bytes[5]));
    return bytes.left(jfifEnd) + exif + bytes.mid(jfifEnd);
}

} // namespace

QCoro::Task<void> importAll(QStringList paths, QList<QPixmap>* thumbnails, qint64* made, bool* done)
{
    const PictureImport options{.longestSide = 2000, .quality = 80, .previewSide = 264};
    // All started at once, taken in order, as the incident flow does.
    QList<QFuture<PictureOutcome>> imports;
    for (const QString& path : paths)
        imports.append(startPictureImport(path, options));
    for (QFuture<PictureOutcome>& import : imports) {
        const PictureOutcome outcome = co_await import;
        const GalleryImage picture = takePicture(outcome);
        *made += picture.bytes.size();
        thumbnails->append(QPixmap::fromImage(picture.preview.scaled(88, 88, Qt::KeepAspectRatioByExpanding)));
    }
    *done = true;
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    constexpr int kPhotos = 10;
    QTemporaryDir dir;
    QStringList paths;
    qint64 picked = 0;
    for (int i = 0; i < kPhotos; ++i) {
        const QString path = dir.filePath(QStringLiteral("IMG_%1.jpg").arg(1000 + i));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        picked += file.write(phonePhoto(i));
        paths << path;
    }
    std::printf("%d photos of 4000x3000, %.1f MB on disk\n", kPhotos, picked / 1048576.0);

    StallWatch watch;
    // The machine's own noise: the same timer for a second with nothing to do.
    watch.start();
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 1000)
        app.processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("idle: longest UI-thread stall %.1f ms\n", watch.stop());

    QList<QPixmap> thumbnails;
    qint64 made = 0;
    QElapsedTimer clock;
    clock.start();
    watch.start();
    bool done = false;
    QCoro::Task<void> running = importAll(paths, &thumbnails, &made, &done);
    while (!done)
        app.processEvents(QEventLoop::WaitForMoreEvents);
    const double stall = watch.stop();
    std::printf("import: %.0f ms for %d photos (%.1f MB to send), %d thumbnails; longest UI-thread stall %.1f ms (goal <= 50)\n",
                double(clock.nsecsElapsed()) / 1e6, kPhotos, made / 1048576.0, int(thumbnails.size()), stall);
    return thumbnails.size() == kPhotos ? 0 : 1;
}
