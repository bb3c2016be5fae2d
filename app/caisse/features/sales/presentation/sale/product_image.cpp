/*
 * Loads product pictures by address and paints them as rounded thumbnails. An address moves from
 * unknown to pending and then to loaded or failed, and the loader keeps that outcome for its
 * lifetime, so a failed address is not asked for again. The widget asks for its picture when it is
 * built and on each paint; the settled signal makes it repaint once a fetch ends. What it paints
 * follows from the loader's state: picture, ring or fallback icon.
 */
#include "caisse/features/sales/presentation/sale/product_image.h"

#include "core/http/photo_fetch.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/url_utils.h"

#include <QPainter>
#include <QPainterPath>
#include <QUrl>

caisse::PictureLoader::PictureLoader(QObject* parent) : QObject(parent) {}

std::optional<QImage> caisse::PictureLoader::picture(const QString& address)
{
    if (const auto found = _pictures.constFind(address); found != _pictures.constEnd())
        return *found;
    // Without this test each repaint during a download would start another one, and each repaint
    // after a failure would try again.
    if (_failed.contains(address) || _pending.contains(address))
        return std::nullopt;
    // Decoded on the spot, so the caller gets the result from this very call and settled is not
    // emitted.
    if (address.startsWith(QStringLiteral("data:"))) {
        QImage decoded;
        if (const std::optional<QByteArray> bytes = dataAddressBytes(address, kMaxBytes))
            decoded = QImage::fromData(*bytes);
        if (decoded.isNull()) {
            _failed.insert(address);
            return std::nullopt;
        }
        _pictures.insert(address, decoded);
        return decoded;
    }
    if (!url::isWebAddress(QUrl(address))) {
        _failed.insert(address);
        return std::nullopt;
    }
    // Marked before the launch, because the coroutine removes the mark itself when it ends.
    _pending.insert(address);
    launch(this, _fetch(address));
    return std::nullopt;
}

// The address is taken by value: the coroutine outlives the call to picture, whose reference may
// be gone by the time the bytes arrive.
QCoro::Task<void> caisse::PictureLoader::_fetch(QString address)
{
    QImage image;
    try {
        QCoro::Task<QByteArray> fetching = fetchPhoto(QUrl(address), kMaxBytes);
        const QByteArray bytes = co_await guarded(this, std::move(fetching));
        // Bytes above the cap leave the image null, which counts as a failure below, just like
        // bytes that do not decode.
        if (bytes.size() <= kMaxBytes)
            image = QImage::fromData(bytes);
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // Told as a failure below: the fallback icon stays.
    }
    // The outcome is recorded before the signal, so a listener that calls picture or failed from
    // its slot sees the final state.
    _pending.remove(address);
    if (image.isNull())
        _failed.insert(address);
    else
        _pictures.insert(address, image);
    emit settled(address);
}

void caisse::drawCoverImage(QPainter* painter, const QImage& image, const QRect& target, qreal radius)
{
    // Scales until both sides cover the target, then cuts the overflow equally on both ends. A 200
    // x 100 image for a 40 x 40 target becomes 80 x 40, and the cut starts at x = 20, y = 0.
    const QSize scaled = image.size().scaled(target.size(), Qt::KeepAspectRatioByExpanding);
    const QRect source((scaled.width() - target.width()) / 2, (scaled.height() - target.height()) / 2, target.width(),
                       target.height());
    const QImage fitted = image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).copy(source);
    painter->save();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(target), radius, radius);
    painter->setClipPath(clip);
    painter->drawImage(target, fitted);
    painter->restore();
}

caisse::ProductImage::ProductImage(std::optional<QString> address, int size, QWidget* parent, const QString& fallbackIcon)
    : QWidget(parent), _address(std::move(address)), _fallbackIcon(fallbackIcon), _loader(new PictureLoader(this))
{
    setObjectName(QStringLiteral("caisse-product-image"));
    setFixedSize(size, size);
    // The loader serves this widget's one address, so the signal's argument needs no check.
    connect(_loader, &PictureLoader::settled, this, [this] { update(); });
    if (_address && !_address->isEmpty())
        (void)_loader->picture(*_address);
}

bool caisse::ProductImage::hasPicture() const
{
    return _address && !_address->isEmpty() && _loader->picture(*_address).has_value();
}

bool caisse::ProductImage::showsFallback() const
{
    // False while the fetch runs, as hasPicture is: both false means the ring is drawn.
    return !_address || _address->isEmpty() || _loader->failed(*_address);
}

void caisse::ProductImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    const qreal radius = width() >= 100 ? 16 : 10;
    if (_address && !_address->isEmpty()) {
        if (const std::optional<QImage> image = _loader->picture(*_address)) {
            drawCoverImage(&painter, *image, rect(), radius);
            return;
        }
    }
    QPainterPath back;
    back.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(back, colors.surfaceContainerHigh);
    // Three fifths of the width, but at least 16: a width of 40 gives 24, a width of 18 gives 16.
    // From 100 up it is fixed at 56.
    const int icon = std::max(16, width() >= 100 ? 56 : width() * 3 / 5);
    if (!showsFallback()) {
        // Still on its way: a small ring.
        painter.setPen(QPen(colors.primary, 2));
        const QRect ring(width() / 2 - 8, height() / 2 - 8, 16, 16);
        // Qt counts arcs in sixteenths of a degree: from twelve o'clock, three quarters of a turn
        // clockwise.
        painter.drawArc(ring, 90 * 16, -270 * 16);
        return;
    }
    const QString glyph = _fallbackIcon.isEmpty() ? QStringLiteral("inventory_2") : _fallbackIcon;
    // The default icon takes the primary colour; an icon named by the caller is drawn in the error
    // colour.
    painter.drawPixmap(QRect((width() - icon) / 2, (height() - icon) / 2, icon, icon),
                       materialPixmap(glyph, icon, _fallbackIcon.isEmpty() ? colors.primary : colors.error));
}
