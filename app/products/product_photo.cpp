/*
 * Fetches product pictures and paints them in a rounded square. A widget with an address asks the
 * shared store for a task, so several widgets showing one address wait on the same download. The
 * bytes are decoded to a reduced image, and the widget repaints once its wait ends. A failed or
 * cancelled wait takes its entry out of the store, so the next widget with that address downloads
 * anew.
 */
#include "products/product_photo.h"

#include "core/http/photo_fetch.h"
#include "core/ui/focus_palette.h"
#include "core/ui/icons.h"
#include "core/widgets/received_picture.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kProductPhotoKept = 48;
constexpr int kProductPhotoSide = 512;

using ProductPhotoStore = product_photos::Store;

ProductPhotoStore& productPhotoStore() { return product_photos::store(); }

// The entry goes only if it still holds this very task. An address pushed out and then asked for
// again has a newer task, which an older failure must not remove.
void productPhotoForget(const QString& address, const SharedTask<QImage>& task)
{
    ProductPhotoStore& store = productPhotoStore();
    const auto found = store.tasks.constFind(address);
    if (found != store.tasks.constEnd() && found.value() == task) {
        store.tasks.remove(address);
        store.order.removeAll(address);
    }
}

QCoro::Task<QImage> productPhotoDownload(QString address)
{
    QByteArray bytes = co_await fetchPhoto(QUrl(address), ProductPhoto::kMaxBytes);
    // Decoded away from the screen, straight to the size kept.
    const ReceivedPictureCaps caps{.maxBytes = ProductPhoto::kMaxBytes, .longestSide = kProductPhotoSide};
    co_return co_await receivedPicture(std::move(bytes), caps);
}

QCoro::Task<QImage> productPhotoAwait(SharedTask<QImage> task) { co_return co_await task; }

} // namespace

namespace product_photos {

SharedTask<QImage> load(const QString& address)
{
    ProductPhotoStore& store = productPhotoStore();
    if (const auto found = store.tasks.constFind(address); found != store.tasks.constEnd())
        return found.value();
    SharedTask<QImage> task(productPhotoDownload(address));
    ++store.started;
    store.tasks.insert(address, task);
    store.order.append(address);
    // Drops by age of insertion, not by last use: the 49th address pushes out the first. A widget
    // still waiting on a dropped task holds its own copy of it.
    while (store.order.size() > kProductPhotoKept)
        store.tasks.remove(store.order.takeFirst());
    return task;
}

int downloadsStarted() { return productPhotoStore().started; }

Store& store()
{
    static Store photos;
    return photos;
}

} // namespace product_photos

ProductPhoto::ProductPhoto(const std::optional<QString>& address, qreal size, QWidget* parent) : QWidget(parent), _size(size)
{
    setObjectName(QStringLiteral("product-photo"));
    setFixedSize(sizeHint());
    const QString trimmed = address.value_or(QString()).trimmed();
    // A missing or blank address leaves the state at NoAddress and starts no download.
    if (trimmed.isEmpty())
        return;
    _state = State::Loading;
    launch(this, _load(trimmed));
}

QSize ProductPhoto::sizeHint() const
{
    const int side = qRound(_size);
    return {side, side};
}

QString ProductPhoto::iconName() const
{
    switch (_state) {
    case State::Unavailable:
        return QStringLiteral("broken_image");
    case State::Shown:
        return {};
    default:
        return QStringLiteral("inventory_2");
    }
}

QCoro::Task<void> ProductPhoto::_load(QString address)
{
    const SharedTask<QImage> task = product_photos::load(address);
    std::optional<QImage> image;
    try {
        image.emplace(co_await guarded(this, productPhotoAwait(task)));
    } catch (const Cancelled&) {
        // Uses only the coroutine's own copies, then rethrows, so no member is touched after a
        // cancelled wait.
        productPhotoForget(address, task);
        throw;
    } catch (...) {
        productPhotoForget(address, task);
    }
    if (image) {
        _image = std::move(*image);
        _state = State::Shown;
    } else {
        _state = State::Unavailable;
    }
    update();
}

void ProductPhoto::paintEvent(QPaintEvent*)
{
    const FocusPalette& palette = FocusPalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, width(), height());
    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);
    painter.setClipPath(shape);
    painter.fillPath(shape, palette.hover);
    if (_state == State::Shown && !_image.isNull()) {
        // Scales up as well as down and centres the result: a 512 by 256 picture in a 48 box is
        // drawn 48 by 24, starting at y = 12.
        const QSizeF fitted = QSizeF(_image.size()).scaled(box.size(), Qt::KeepAspectRatio);
        const QRectF target(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        painter.drawImage(target, _image);
        return;
    }
    // A 56 box gives 23.52, so a 24 pixel glyph; a 20 box gives 8.4 and gets the floor of 12.
    const int glyph = qMax(12, qRound(qMin(box.width(), box.height()) * 0.42));
    const QPixmap icon = materialPixmap(iconName(), glyph, palette.muted, devicePixelRatioF());
    // The pixmap's size is in device pixels; dividing gives the logical size the painter works in.
    const QSizeF iconSize = QSizeF(icon.size()) / icon.devicePixelRatio();
    painter.drawPixmap(QRectF(box.center() - QPointF(iconSize.width() / 2, iconSize.height() / 2), iconSize), icon,
                       QRectF(icon.rect()));
}
