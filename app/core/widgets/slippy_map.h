#pragma once

#include "core/utils/clock.h"
#include "core/utils/geo_point.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QPainter;

// Web Mercator (EPSG:3857) as raster tile services use it: a point as a
// fraction of the world square (x from the 180th meridian eastwards, y from
// the north edge southwards), and the 256-pixel tiles of each zoom level.
namespace web_mercator {
inline constexpr int kTileSize = 256;
QPointF toUnit(const GeoPoint& point);
GeoPoint fromUnit(const QPointF& unit);
// The tile of level zoom holding point (x, y of the tile grid).
QPoint tileOf(const GeoPoint& point, int zoom);
} // namespace web_mercator

struct MapTile {
    int z = 0;
    int x = 0;
    int y = 0;
    bool operator==(const MapTile&) const = default;
};
inline size_t qHash(const MapTile& tile, size_t seed = 0) { return qHashMulti(seed, tile.z, tile.x, tile.y); }

// A line through points, in one colour, rounded at its ends and corners.
struct SlippyMapPolyline {
    QList<GeoPoint> points;
    qreal width = 5;
    QColor color;
};

// A picture centred on a point, drawn upright whatever the map's rotation.
struct SlippyMapMarker {
    GeoPoint point;
    QSizeF box;
    std::function<void(QPainter& painter, const QRectF& box)> draw;
    QString label; // shown as a tooltip when the marker is tapped
    QString kind;  // what it draws ("flag", "pin"...): a name for readers that cannot look
};

// A slippy map of raster tiles: drag (with fling), wheel, double-click and
// pinch zoom, two-finger rotation, fractional zoom levels (the tiles of the
// level below, scaled), a grey ground where a tile is missing, then one
// layer of lines and one of markers. Tiles come from the configured tile
// address through a plain network manager: no sign-in token and no company
// header, http and https only, a size cap, and a User-Agent naming the
// program and its version. Decoded tiles are kept in a bounded in-memory
// cache shared by every map; nothing is written to disk.
class TiskrelSlippyMap : public QWidget {
    Q_OBJECT
public:
    TiskrelSlippyMap(const GeoPoint& center, double zoom, QWidget* parent = nullptr);
    ~TiskrelSlippyMap() override;

    void setPolylines(QList<SlippyMapPolyline> lines);
    void setMarkers(QList<SlippyMapMarker> markers);
    const QList<SlippyMapPolyline>& polylines() const { return _lines; }
    const QList<SlippyMapMarker>& markers() const { return _markers; }

    GeoPoint center() const;
    double zoom() const { return _zoom; }
    double rotation() const { return _rotation; } // degrees, clockwise
    void setCenter(const GeoPoint& center);
    void setZoom(double zoom);
    void setRotation(double degrees);
    // Zooms by steps levels keeping the point under at in place.
    void zoomAround(const QPointF& at, double steps);
    // Moves the view as a drag by delta pixels does.
    void panBy(const QPointF& delta);

    // Where a point, or a tile of the level drawn, stands on the widget.
    QPointF screenPoint(const GeoPoint& point) const;
    QRectF tileRect(const MapTile& tile) const;
    // The tiles the view covers now (level drawn, x wrapped round the world).
    QList<MapTile> visibleTiles() const;
    // The topmost marker whose box holds the point, or -1.
    int markerAt(const QPointF& point) const;
    // Tiles asked for and not answered yet.
    int pendingTiles() const { return int(_pending.size()); }
    // Every tile of the view has arrived or failed (nothing asked or to ask).
    bool tilesSettled() const;
    bool hasTile(const MapTile& tile) const;

    // The address of a tile by the configured pattern ({z}, {x}, {y}).
    static QUrl tileAddress(const MapTile& tile);
    static QByteArray userAgent();

    static constexpr int kNativeMaxZoom = 19;
    static constexpr double kMinZoom = 1;
    static constexpr double kMaxZoom = 21;
    static constexpr qint64 kMaxTileBytes = 1 << 20;
    static constexpr int kCacheBytes = 64 << 20;
    static inline const QColor kGround{0xE0, 0xE0, 0xE0};
    static inline Tunable kTileLimit{std::chrono::seconds(20)};

signals:
    // A tile arrived or failed.
    void tileSettled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    int _level() const;
    double _worldSize() const; // pixels of the whole world at the current zoom
    QTransform _unitToScreen() const;
    void _cameraChanged();
    void _requestMissing();
    void _request(const MapTile& tile, const QUrl& address);
    void _settle(QNetworkReply* reply, const MapTile& tile, const QString& key);
    void _fling();

    QPointF _centre; // unit square
    double _zoom;
    double _rotation = 0;
    QList<SlippyMapPolyline> _lines;
    QList<QList<QPointF>> _lineUnits;
    QList<SlippyMapMarker> _markers;
    QList<QPointF> _markerUnits;

    QNetworkAccessManager* _network;
    QHash<QString, QPointer<QNetworkReply>> _pending;
    QSet<QString> _failed;
    QTimer _scheduler;

    bool _dragging = false;
    bool _moved = false;
    QPointF _pressAt;
    QPointF _lastAt;
    qint64 _lastMoveMs = 0;
    QPointF _velocity; // pixels per second
    QTimer _flingTimer;
    qreal _pinchStartRotation = 0;
};
