#include "core/ui/soft_shadow.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QtMath>
#include <qdrawutil.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One box blur of the given half-width along the rows of a square alpha
// plane, with a running sum; three of them each way make a Gaussian blur.
void boxBlurRows(std::vector<float>& plane, int size, int half)
{
    const float scale = 1.0f / float(2 * half + 1);
    // The line with half + 1 zeros on each side: the running sum reads past
    // its ends without a test per pixel.
    std::vector<float> padded(static_cast<size_t>(size + 2 * half + 2), 0.0f);
    float* line = padded.data() + half;
    for (int l = 0; l < size; ++l) {
        float* first = plane.data() + size_t(l) * size_t(size);
        std::copy(first, first + size, line);
        float sum = 0;
        for (int k = -half; k <= half; ++k)
            sum += line[k];
        for (int i = 0; i < size; ++i) {
            first[i] = sum * scale;
            sum += line[i + half + 1] - line[i - half];
        }
    }
}

// The same along the columns, summed a whole row at a time: the plane is
// read in order rather than one column after another.
void boxBlurColumns(std::vector<float>& plane, int size, int half)
{
    const float scale = 1.0f / float(2 * half + 1);
    const size_t width = size_t(size);
    std::vector<float> padded(width * size_t(size + 2 * half + 2), 0.0f);
    float* lines = padded.data() + size_t(half) * width;
    std::copy(plane.begin(), plane.end(), lines);
    std::vector<float> sums(width, 0.0f);
    for (int k = -half; k <= half; ++k) {
        const float* row = lines + std::ptrdiff_t(k) * std::ptrdiff_t(width);
        for (size_t x = 0; x < width; ++x)
            sums[x] += row[x];
    }
    for (int i = 0; i < size; ++i) {
        float* out = plane.data() + size_t(i) * width;
        const float* entering = lines + std::ptrdiff_t(i + half + 1) * std::ptrdiff_t(width);
        const float* leaving = lines + std::ptrdiff_t(i - half) * std::ptrdiff_t(width);
        for (size_t x = 0; x < width; ++x) {
            out[x] = sums[x] * scale;
            sums[x] += entering[x] - leaving[x];
        }
    }
}

// How much of the pixel centred at (x, y) a rounded square covers, from its
// signed distance: an antialiased edge one pixel wide.
float roundedSquareCoverage(float x, float y, float centre, float half, float radius)
{
    const float qx = std::abs(x - centre) - (half - radius);
    const float qy = std::abs(y - centre) - (half - radius);
    // Beside an edge the distance is one of them (what hypot gives, without its cost).
    const float outside = qx > 0 && qy > 0 ? std::hypot(qx, qy) : std::max(qx, 0.0f) + std::max(qy, 0.0f);
    const float distance = outside + std::min(std::max(qx, qy), 0.0f) - radius;
    return std::clamp(0.5f - distance, 0.0f, 1.0f);
}

// A rounded square in the shadow's colour, blurred, with room for the blur
// on every side; its corners and its one-pixel middles are stretched around
// the widget. Shared by every shadow of the same look. The square is
// measured, not painted: a painter would fill it on the toolkit's painting
// threads, started for that alone while the first screen is built.
QPixmap shadowTile(int reach, qreal sigma, const QColor& color, int cornerRadius)
{
    const QString key = QStringLiteral("tk-shadow/%1/%2/%3/%4").arg(reach).arg(sigma).arg(color.rgba()).arg(cornerRadius);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    // The square is wide enough that the middle of each side is blurred as
    // the middle of a long edge is.
    const int side = 2 * (cornerRadius + 2 * reach) + 1;
    const int size = side + 2 * reach;
    const float centre = float(size) / 2.0f;
    std::vector<float> plane(size_t(size * size));
    // The square is the same in its four quarters (the size is odd): one
    // is measured.
    const int middle = size / 2;
    for (int y = 0; y <= middle; ++y)
        for (int x = 0; x <= middle; ++x) {
            const float coverage =
                roundedSquareCoverage(float(x) + 0.5f, float(y) + 0.5f, centre, float(side) / 2.0f, float(cornerRadius));
            const int mirroredX = size - 1 - x;
            const int mirroredY = size - 1 - y;
            plane[size_t(y * size + x)] = coverage;
            plane[size_t(y * size + mirroredX)] = coverage;
            plane[size_t(mirroredY * size + x)] = coverage;
            plane[size_t(mirroredY * size + mirroredX)] = coverage;
        }
    // Three box blurs as wide as a Gaussian of that deviation.
    const int half = qRound((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0);
    for (int pass = 0; half > 0 && pass < 3; ++pass) {
        boxBlurRows(plane, size, half);
        boxBlurColumns(plane, size, half);
    }
    // The shadow's colour at each of the 256 opacities a pixel can take.
    QRgb shades[256];
    for (int opacity = 0; opacity < 256; ++opacity)
        shades[opacity] = qPremultiply(qRgba(color.red(), color.green(), color.blue(), opacity));
    const float alpha = float(color.alphaF());
    QImage tile(size, size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size; ++y) {
        auto* row = reinterpret_cast<QRgb*>(tile.scanLine(y));
        const float* coverage = plane.data() + size_t(y) * size_t(size);
        for (int x = 0; x < size; ++x)
            row[x] = shades[qBound(0, int(coverage[x] * alpha * 255 + 0.5f), 255)];
    }
    // Kept once, as the picture every shadow of that look draws.
    const QPixmap picture = QPixmap::fromImage(std::move(tile));
    QPixmapCache::insert(key, picture);
    return picture;
}

} // namespace

TiskrelSoftShadow::TiskrelSoftShadow(QWidget* target, qreal blurRadius, QPointF offset, const QColor& color, int cornerRadius)
    : QWidget(target->parentWidget()),
      _target(target),
      _offset(offset),
      _reach(qMax(0, qCeil(blurRadius))),
      _cornerRadius(cornerRadius),
      // A drop-shadow effect's blur radius spans about four deviations of
      // a Gaussian blur: the same radius gives the same shadow, pixel for pixel.
      _tile(shadowTile(_reach, blurRadius / 4, color, cornerRadius))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    if (target->isHidden())
        hide();
    target->installEventFilter(this);
    connect(target, &QObject::destroyed, this, &QObject::deleteLater);
    _follow();
}

void TiskrelSoftShadow::_follow()
{
    const QRect area = _target->geometry().translated(_offset.toPoint());
    setGeometry(area.adjusted(-_reach, -_reach, _reach, _reach));
    stackUnder(_target);
}

bool TiskrelSoftShadow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _target) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::ZOrderChange:
            _follow();
            break;
        case QEvent::Show:
            _follow();
            show();
            break;
        case QEvent::Hide:
            hide();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TiskrelSoftShadow::paintEvent(QPaintEvent*)
{
    // The corners take the blur's reach beyond the rounding too, so that the
    // stretched middles come from where an edge is straight and even.
    QPainter painter(this);
    const int across = qMin(2 * _reach + _cornerRadius, qMin(width(), height()) / 2);
    qDrawBorderPixmap(&painter, rect(), QMargins(across, across, across, across), _tile);
}
