/*
 * Draws a map of web tiles with lines and markers over it, and lets the user drag, throw, zoom and
 * turn it. Positions are kept in a unit square covering the world, and the camera is a centre in
 * that square, a zoom and a rotation. Gestures go through panBy, zoomAround and setRotation to
 * _cameraChanged, which repaints at once from the tile cache and schedules _requestMissing.
 * Replies end in _settle, which fills the cache and repaints, or marks the address as failed. The
 * cache is shared between maps, while pending and failed addresses belong to each map.
 */
#include "core/widgets/slippy_map.h"

#include "core/auth/configured_trust.h"
#include "core/config/app_config.h"
#include "core/utils/plain_text.h"
#include "core/utils/url_utils.h"
#include "engine/version.h"

#include <QCache>
#include <QElapsedTimer>
#include <QGestureEvent>
#include <QImage>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPinchGesture>
#include <QToolTip>
#include <QTransform>
#include <QWheelEvent>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace web_mercator {

// Beyond these latitudes the projection leaves the square.
constexpr double kMaxLatitude = 85.0511287798066;

// Maps longitude -180 to 180 onto x from 0 to 1, and latitude onto y with north at 0, so y grows
// downwards as on screen. Latitude 0, longitude 90 gives (0.75, 0.5). Latitude is clamped because
// the logarithm runs off to infinity at the poles; longitude is not, so 190 lands a little past 1.
QPointF toUnit(const GeoPoint& point)
{
    const double latitude = std::clamp(point.latitude(), -kMaxLatitude, kMaxLatitude) * std::numbers::pi / 180.0;
    const double x = (point.longitude() + 180.0) / 360.0;
    const double y = (1.0 - std::log(std::tan(latitude) + 1.0 / std::cos(latitude)) / std::numbers::pi) / 2.0;
    return {x, y};
}

// Inverse of toUnit: sinh undoes the logarithm of tangent plus secant, so (0.75, 0.5) gives back
// latitude 0, longitude 90.
GeoPoint fromUnit(const QPointF& unit)
{
    const double n = std::numbers::pi * (1.0 - 2.0 * unit.y());
    const double latitude = std::atan(std::sinh(n)) * 180.0 / std::numbers::pi;
    return GeoPoint(latitude, unit.x() * 360.0 - 180.0);
}

QPoint tileOf(const GeoPoint& point, int zoom)
{
    const double tiles = std::ldexp(1.0, zoom);
    const QPointF unit = toUnit(point);
    const int last = int(tiles) - 1;
    // At zoom 2 there are 4 tiles a side, so the point (0, 0) falls in tile (2, 2). Longitude 180
    // gives x = 4, one past the end, and is clamped to 3.
    return {std::clamp(qFloor(unit.x() * tiles), 0, last), std::clamp(qFloor(unit.y() * tiles), 0, last)};
}

} // namespace web_mercator

namespace {

// Decoded tiles by address, shared by every map of the process, bounded by bytes.
QCache<QString, QImage>& tileCache()
{
    // Entries cost their size in bytes, and the least recently used go first when the total passes
    // the limit. A pointer from object() is therefore good only until the next insert. There is no
    // lock: the maps use it from the thread of the widgets.
    static QCache<QString, QImage> cache(TiskrelSlippyMap::kCacheBytes);
    return cache;
}

// The remainder of a negative number is negative in C++, hence the second step: with 4 tiles, -1
// gives -1, then 3, the tile across the date line.
int wrapped(int x, int count) { return ((x % count) + count) % count; }

constexpr int kFlingTickMs = 16;
constexpr double kFlingDecay = 0.92;     // per tick
constexpr double kFlingStopSpeed = 30;   // pixels per second
constexpr double kDragThreshold = 4;     // pixels before a press becomes a drag
constexpr double kWheelStep = 0.5;       // zoom levels per wheel notch

} // namespace

TiskrelSlippyMap::TiskrelSlippyMap(const GeoPoint& center, double zoom, QWidget* parent)
    : QWidget(parent), _centre(web_mercator::toUnit(center)), _zoom(std::clamp(zoom, kMinZoom, kMaxZoom)),
      _network(new QNetworkAccessManager(this))
{
    setObjectName(QStringLiteral("slippy-map"));
    // Qt does not clear the background for this widget, so paintEvent must cover its whole area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    setCursor(Qt::OpenHandCursor);
    grabGesture(Qt::PinchGesture);
    _scheduler.setSingleShot(true);
    // At interval 0 the requests wait for the event loop, so several camera changes made in one go
    // lead to a single pass over the missing tiles.
    _scheduler.setInterval(0);
    connect(&_scheduler, &QTimer::timeout, this, &TiskrelSlippyMap::_requestMissing);
    _flingTimer.setInterval(kFlingTickMs);
    connect(&_flingTimer, &QTimer::timeout, this, &TiskrelSlippyMap::_fling);
}

TiskrelSlippyMap::~TiskrelSlippyMap()
{
    for (const QPointer<QNetworkReply>& reply : std::as_const(_pending))
        if (reply) {
            // abort() emits finished at once; still connected, that would run _settle, which
            // removes entries from _pending during this loop.
            reply->disconnect(this);
            reply->abort();
        }
}

void TiskrelSlippyMap::setPolylines(QList<SlippyMapPolyline> lines)
{
    _lines = std::move(lines);
    // Points are projected once here rather than at each paint. _lineUnits runs parallel to
    // _lines, index by index, so the two must be replaced together.
    _lineUnits.clear();
    for (const SlippyMapPolyline& line : std::as_const(_lines)) {
        QList<QPointF> units;
        units.reserve(line.points.size());
        for (const GeoPoint& point : line.points)
            units.append(web_mercator::toUnit(point));
        _lineUnits.append(units);
    }
    update();
}

void TiskrelSlippyMap::setMarkers(QList<SlippyMapMarker> markers)
{
    _markers = std::move(markers);
    _markerUnits.clear();
    for (const SlippyMapMarker& marker : std::as_const(_markers))
        _markerUnits.append(web_mercator::toUnit(marker.point));
    update();
}

GeoPoint TiskrelSlippyMap::center() const { return web_mercator::fromUnit(_centre); }

void TiskrelSlippyMap::setCenter(const GeoPoint& center)
{
    _centre = web_mercator::toUnit(center);
    _cameraChanged();
}

void TiskrelSlippyMap::setZoom(double zoom)
{
    _zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    _cameraChanged();
}

void TiskrelSlippyMap::setRotation(double degrees)
{
    // The remainder keeps its sign: -370 becomes -10, which turns the map just the same.
    _rotation = std::fmod(degrees, 360.0);
    _cameraChanged();
}

// The tiny addition keeps a zoom that rounding left just under a whole number, such as
// 13.9999999999, on level 14. Between levels the lower one is enlarged: zoom 13.7 shows level 13
// tiles about 1.62 times their size. Past kNativeMaxZoom the last level is enlarged further.
int TiskrelSlippyMap::_level() const { return std::clamp(qFloor(_zoom + 1e-9), 0, kNativeMaxZoom); }

double TiskrelSlippyMap::_worldSize() const { return web_mercator::kTileSize * std::exp2(_zoom); }

// The steps apply to a point in the reverse of the order written: subtract the centre, scale to
// pixels, rotate, then move to the middle of the widget. _centre thus lands in the middle, and the
// rotation turns about it.
QTransform TiskrelSlippyMap::_unitToScreen() const
{
    const double world = _worldSize();
    QTransform transform;
    transform.translate(width() / 2.0, height() / 2.0);
    transform.rotate(_rotation);
    transform.scale(world, world);
    transform.translate(-_centre.x(), -_centre.y());
    return transform;
}

QPointF TiskrelSlippyMap::screenPoint(const GeoPoint& point) const { return _unitToScreen().map(web_mercator::toUnit(point)); }

QRectF TiskrelSlippyMap::tileRect(const MapTile& tile) const
{
    const double tiles = std::exp2(tile.z);
    // The copy of the tile nearest the centre (x wraps round the world).
    double x = tile.x / tiles;
    // Adds the whole number of worlds that brings the tile's middle closest to the centre. At
    // level 2 with the centre at x = 0.95, tile 0 has its middle at 0.125; 0.825 rounds to 1, so
    // it is placed at x = 1, just past the date line.
    x += std::round(_centre.x() - x - 0.5 / tiles);
    const QRectF unit(x, tile.y / tiles, 1 / tiles, 1 / tiles);
    // On a turned map this is the upright box around the tile, larger than the tile itself.
    return _unitToScreen().mapRect(unit);
}

QList<MapTile> TiskrelSlippyMap::visibleTiles() const
{
    QList<MapTile> tiles;
    if (width() <= 0 || height() <= 0)
        return tiles;
    const int level = _level();
    const int count = 1 << level;
    // On a turned map this is the box around the tilted view, so tiles near the corners may be
    // listed though they are off screen.
    const QRectF unit = _unitToScreen().inverted().mapRect(QRectF(rect()));
    const int x0 = qFloor(unit.left() * count);
    // The right and bottom edges are exclusive: a view that ends exactly at 3.0 stops at tile 2.
    // Rows are cut to the world, as nothing lies beyond its top and bottom, while columns may run
    // outside it and are wrapped below.
    const int x1 = qCeil(unit.right() * count) - 1;
    const int y0 = std::max(0, qFloor(unit.top() * count));
    const int y1 = std::min(count - 1, qCeil(unit.bottom() * count) - 1);
    QSet<MapTile> seen;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1 && x - x0 < count; ++x) {
            const MapTile tile{level, wrapped(x, count), y};
            if (!seen.contains(tile)) {
                seen.insert(tile);
                tiles.append(tile);
            }
        }
    return tiles;
}

int TiskrelSlippyMap::markerAt(const QPointF& point) const
{
    const QTransform transform = _unitToScreen();
    // Goes backwards because paintEvent draws later markers over earlier ones: where boxes
    // overlap, the one on top is found.
    for (int i = int(_markers.size()) - 1; i >= 0; --i) {
        const QPointF at = transform.map(_markerUnits.at(i));
        const QSizeF box = _markers.at(i).box;
        if (QRectF(at - QPointF(box.width() / 2, box.height() / 2), box).contains(point))
            return i;
    }
    return -1;
}

bool TiskrelSlippyMap::tilesSettled() const
{
    // An active scheduler means a pass is still due that may start requests, so an empty _pending
    // alone proves nothing.
    if (!_pending.isEmpty() || _scheduler.isActive())
        return false;
    for (const MapTile& tile : visibleTiles()) {
        const QString key = tileAddress(tile).toString();
        if (!tileCache().contains(key) && !_failed.contains(key))
            return false;
    }
    return true;
}

bool TiskrelSlippyMap::hasTile(const MapTile& tile) const { return tileCache().contains(tileAddress(tile).toString()); }

// The address as text is also the key in the cache, _pending and _failed, so each lookup has to
// start from this method.
QUrl TiskrelSlippyMap::tileAddress(const MapTile& tile)
{
    QString pattern = AppConfig::mapTileUrl();
    pattern.replace(QStringLiteral("{z}"), QString::number(tile.z))
        .replace(QStringLiteral("{x}"), QString::number(tile.x))
        .replace(QStringLiteral("{y}"), QString::number(tile.y));
    return QUrl(pattern);
}

QByteArray TiskrelSlippyMap::userAgent()
{
    // The tile services ask every program to name itself and its version.
    return QByteArray("TIskreL/") + tiskrel::kVersion + " (app.tiskrel.desktop)";
}

void TiskrelSlippyMap::_cameraChanged()
{
    // The repaint uses whatever tiles are already cached; the others appear as their replies
    // settle.
    update();
    _scheduler.start();
}

void TiskrelSlippyMap::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _scheduler.start();
}

void TiskrelSlippyMap::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // _requestMissing does nothing while the map is hidden, so showing it has to schedule the pass
    // that was skipped.
    _scheduler.start();
}

void TiskrelSlippyMap::_requestMissing()
{
    if (!isVisible())
        return;
    for (const MapTile& tile : visibleTiles()) {
        const QUrl address = tileAddress(tile);
        const QString key = address.toString();
        if (tileCache().contains(key) || _pending.contains(key) || _failed.contains(key))
            continue;
        if (!url::isWebAddress(address)) {
            // Counted as failed without a request, so that tilesSettled can still become true and
            // the next pass skips it.
            _failed.insert(key);
            continue;
        }
        _request(tile, address);
    }
}

void TiskrelSlippyMap::_request(const MapTile& tile, const QUrl& address)
{
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    request.setTransferTimeout(kTileLimit.ms());
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // No cookie goes out or is kept: the request carries what is set here and nothing more.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // A tile server of the configuration (a local sandbox's) is trusted as its backends are.
    configured_trust::applyTo(request);
    QNetworkReply* reply = _network->get(request);
    const QString key = address.toString();
    _pending.insert(key, reply);
    // The total is -1 when the server does not announce it, so the bytes received are checked as
    // well. The abort ends in finished, and _settle then files the tile as failed.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > kMaxTileBytes || total > kMaxTileBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, tile, key] { _settle(reply, tile, key); });
}

void TiskrelSlippyMap::_settle(QNetworkReply* reply, const MapTile& tile, const QString& key)
{
    Q_UNUSED(tile);
    // This runs inside a signal of the reply, which must not be deleted before the signal has
    // returned.
    reply->deleteLater();
    _pending.remove(key);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QImage image;
    // A reply without a network error can still be something other than a full answer, such as a
    // 204 with no body, hence the test for 200.
    if (reply->error() == QNetworkReply::NoError && status == 200) {
        const QByteArray bytes = reply->readAll();
        if (bytes.size() <= kMaxTileBytes)
            image.loadFromData(bytes);
    }
    if (image.isNull()) {
        // It stays grey for this view: no asking again on every move.
        _failed.insert(key);
    } else {
        auto* kept = new QImage(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        // The cache owns the image from here on. Its cost is capped at the limit because QCache
        // deletes at once an object that costs more than the whole cache. A tile of 256 by 256
        // costs 256 * 256 * 4 = 262144 bytes.
        tileCache().insert(key, kept, int(std::min<qsizetype>(kept->sizeInBytes(), kCacheBytes)));
        update();
    }
    // Emitted for failures too, so a listener can check tilesSettled after each reply whatever its
    // outcome.
    emit tileSettled();
}

void TiskrelSlippyMap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kGround);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    const int level = _level();
    const double tiles = std::exp2(level);
    const QTransform toScreen = _unitToScreen();
    // The left factor applies first: tile numbers become unit coordinates, then pixels, so each
    // tile is drawn as a square of side 1 at its own column and row.
    painter.setTransform(QTransform::fromScale(1 / tiles, 1 / tiles) * toScreen);
    for (const MapTile& tile : visibleTiles()) {
        const QImage* image = tileCache().object(tileAddress(tile).toString());
        if (!image)
            continue;
        double x = tile.x;
        // The same choice of world copy as in tileRect, here in tile widths: with 4 tiles and the
        // centre at 0.95, tile 0 is drawn at x = 4.
        x += tiles * std::round(_centre.x() - (tile.x + 0.5) / tiles);
        // A hair wider than the tile: scaled neighbours leave no seam between them.
        painter.drawImage(QRectF(x, tile.y, 1.002, 1.002), *image);
    }
    // Lines and markers are placed in pixels from here on, so pen widths do not grow with the zoom
    // and markers stay upright on a turned map.
    painter.resetTransform();
    painter.setRenderHint(QPainter::Antialiasing);

    for (int i = 0; i < _lines.size(); ++i) {
        const SlippyMapPolyline& line = _lines.at(i);
        if (line.points.size() < 2)
            continue;
        QPolygonF polygon;
        polygon.reserve(line.points.size());
        for (const QPointF& unit : _lineUnits.at(i))
            polygon.append(toScreen.map(unit));
        QPen pen(line.color, line.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(polygon);
    }

    const QRectF shown = QRectF(rect());
    for (int i = 0; i < _markers.size(); ++i) {
        const SlippyMapMarker& marker = _markers.at(i);
        const QPointF at = toScreen.map(_markerUnits.at(i));
        const QRectF box(at - QPointF(marker.box.width() / 2, marker.box.height() / 2), marker.box);
        if (!marker.draw || !shown.intersects(box))
            continue;
        // A marker's own drawing may change the pen, brush or transform; restoring keeps that from
        // the markers after it.
        painter.save();
        marker.draw(painter, box);
        painter.restore();
    }
}

// Moves the map by a distance in screen pixels. The rotation is undone first, so the map follows
// the hand at any angle: turned by 90 degrees, a drag of 10 pixels down becomes 10 along the map's
// x axis.
void TiskrelSlippyMap::panBy(const QPointF& delta)
{
    const double world = _worldSize();
    QTransform turn;
    turn.rotate(-_rotation);
    const QPointF unitDelta = turn.map(delta) / world;
    // The centre moves against the drag: pulling the map to the right brings what lies to its left
    // into the middle.
    _centre -= unitDelta;
    // Round the world: x stays within one copy of it.
    _centre.setX(_centre.x() - std::floor(_centre.x()));
    _cameraChanged();
}

// Keeps the place under the pointer where it is. With the middle at (200, 200) and the pointer at
// (300, 200), one step in pushes that place to (400, 200), and panBy(-100, 0) brings it back. At a
// zoom limit nothing shifts and the pan is zero.
void TiskrelSlippyMap::zoomAround(const QPointF& at, double steps)
{
    const QPointF before = _unitToScreen().inverted().map(at);
    _zoom = std::clamp(_zoom + steps, kMinZoom, kMaxZoom);
    const QPointF after = _unitToScreen().map(before);
    panBy(at - after);
}

bool TiskrelSlippyMap::event(QEvent* event)
{
    if (event->type() == QEvent::Gesture) {
        auto* gestures = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            if (pinch->state() == Qt::GestureStarted)
                _pinchStartRotation = _rotation;
            const QPointF at = mapFromGlobal(pinch->centerPoint().toPoint());
            // The scale factor is relative to the previous event, so its log2 adds to the zoom: a
            // factor of 2 is one level. Zero is excluded because its logarithm is infinite. The
            // rotation below is the gesture's total instead, so it is added to the angle saved at
            // the start.
            if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged && pinch->scaleFactor() > 0)
                zoomAround(at, std::log2(pinch->scaleFactor()));
            if (pinch->changeFlags() & QPinchGesture::RotationAngleChanged)
                setRotation(_pinchStartRotation + pinch->totalRotationAngle());
            gestures->accept(pinch);
            return true;
        }
    }
    return QWidget::event(event);
}

void TiskrelSlippyMap::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // A press catches a map that is still gliding.
    _flingTimer.stop();
    _dragging = true;
    _moved = false;
    _pressAt = _lastAt = event->position();
    _velocity = {};
    _lastMoveMs = QDateTime::currentMSecsSinceEpoch();
    setCursor(Qt::ClosedHandCursor);
}

void TiskrelSlippyMap::mouseMoveEvent(QMouseEvent* event)
{
    if (!_dragging)
        return QWidget::mouseMoveEvent(event);
    const QPointF at = event->position();
    // Small shakes of the hand leave the press a click. _lastAt stays at the press meanwhile, so
    // the first real move includes the distance held back.
    if (!_moved && QLineF(at, _pressAt).length() < kDragThreshold)
        return;
    _moved = true;
    const QPointF delta = at - _lastAt;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // At least one millisecond, since two moves within the same one would divide by zero. A first
    // move of 10 pixels in 20 ms is 500 pixels per second, of which the smoothing below takes 350.
    const double seconds = std::max<qint64>(1, now - _lastMoveMs) / 1000.0;
    // Smoothed: the last moves count most.
    _velocity = _velocity * 0.3 + (delta / seconds) * 0.7;
    _lastMoveMs = now;
    _lastAt = at;
    panBy(delta);
}

void TiskrelSlippyMap::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_dragging || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    _dragging = false;
    setCursor(Qt::OpenHandCursor);
    // A press that never became a drag is a click: it shows the label of the marker under it, if
    // there is one.
    if (!_moved) {
        const int index = markerAt(event->position());
        if (index >= 0)
            QToolTip::showText(event->globalPosition().toPoint(), plain_text::toolTip(_markers.at(index).label), this);
        return;
    }
    // A hand that stopped before letting go throws nothing.
    if (QDateTime::currentMSecsSinceEpoch() - _lastMoveMs < 80 && std::hypot(_velocity.x(), _velocity.y()) > kFlingStopSpeed)
        _flingTimer.start();
}

void TiskrelSlippyMap::_fling()
{
    // Slowing down before the test makes the glide end by itself. From 500 pixels per second the
    // first tick gives 460 and moves 7.36 pixels; after 34 ticks, about half a second, the speed
    // is under the stop limit.
    _velocity *= kFlingDecay;
    if (std::hypot(_velocity.x(), _velocity.y()) < kFlingStopSpeed) {
        _flingTimer.stop();
        return;
    }
    panBy(_velocity * (kFlingTickMs / 1000.0));
}

// The second press of a double click arrives here and not in mousePressEvent, so it starts no
// drag.
void TiskrelSlippyMap::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        zoomAround(event->position(), 1);
}

void TiskrelSlippyMap::wheelEvent(QWheelEvent* event)
{
    // A wheel notch is 120 units, so a touchpad that reports 30 zooms by 0.25 * 0.5 = 0.125 of a
    // level.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0)
        zoomAround(event->position(), notches * kWheelStep);
    // Accepted even without vertical movement, so that a page around the map does not scroll
    // along.
    event->accept();
}
