/*
 * Builds the map card from an EmplacementMapData and keeps its parts in place. The constructor
 * makes either a line of text or a map with markers, with a line for a track of two points or
 * more, and an info card floating above. Each marker carries its own drawing function with the
 * values it needs. Map and card are in no layout: resizeEvent places, clips and stacks them, while
 * paintEvent draws the rounded frame behind. Without positions both pointers stay null, which
 * resizeEvent checks.
 */
#include "emplacement/widgets/emplacement_map_panel.h"

#include "core/ui/icons.h"
#include "core/ui/soft_shadow.h"
#include "core/ui/theme.h"
#include "core/utils/french_dates.h"
#include "core/widgets/slippy_map.h"

#include <QDateTime>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

// The length is tested before the eleventh character is read, so short texts are left as they are.
QString _positionTime(const QString& recordedAt)
{
    QString text = recordedAt.trimmed();
    // "2026-03-04 08:15:00" is as much a date-time as its "T" form.
    if (text.size() > 10 && text.at(10) == QLatin1Char(' '))
        text[10] = QLatin1Char('T');
    const QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!when.isValid())
        return recordedAt;
    // A time with an offset is converted: "08:15:00Z" shows as 09:15 in a zone one hour ahead.
    // Without an offset it is taken as local already and keeps its hour.
    return when.toLocalTime().toString(QStringLiteral("HH:mm"));
}

namespace {

// A track's start or end as users read it ("04/03/2026 07:30", local); the
// text as received when it does not read.
QString shownMoment(const QString& received) { return frenchDateTimeOfIso(received, received); }

// Used both to make the pixmaps and to place them, so an icon fills its slot exactly.
constexpr int kIconSize = 38;
const QColor kInfoText(0x1A, 0x1C, 0x1E);

// The label bubble of a last position: white, rounded, a soft shadow, the
// name on it; the pin in the technician's colour below.
void drawBubbleMarker(QPainter& painter, const QRectF& box, const QString& name, const QColor& color)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = TiskrelTheme::font(TiskrelTextStyle::bodySmall, QFont::Bold);
    font.setPixelSize(12);
    const QFontMetricsF metrics(font);
    // The 16 pixels are 8 of padding on each side. In a box 120 wide the text is cut at 104; a
    // text 50 wide gets a bubble of 66.
    const QString text = metrics.elidedText(name, Qt::ElideRight, box.width() - 16);
    const double bubbleWidth = std::min(box.width(), metrics.horizontalAdvance(text) + 16);
    const QRectF bubble(box.center().x() - bubbleWidth / 2, box.top() + 4, bubbleWidth, 28);
    // Three faint layers, the widest first and each 2 pixels lower than the bubble; where they
    // overlap, near the bubble, the shadow is darkest.
    for (int spread = 3; spread >= 1; --spread) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 14));
        painter.drawRoundedRect(bubble.adjusted(-spread, -spread + 2, spread, spread + 2), 12 + spread, 12 + spread);
    }
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(bubble, 12, 12);
    // The shadow loop left the painter without a pen, and the text needs one.
    painter.setPen(kInfoText);
    painter.setFont(font);
    painter.drawText(bubble, Qt::AlignCenter, text);
    // In a box 90 high the bubble spans 4 to 32 and the pin 38 to 76, which leaves 6 pixels
    // between them.
    const QRectF pin(box.center().x() - kIconSize / 2.0, box.bottom() - kIconSize - 14, kIconSize, kIconSize);
    painter.drawPixmap(pin.toRect(), materialPixmap(QStringLiteral("location_on"), kIconSize, color));
}

void drawIconMarker(QPainter& painter, const QRectF& box, const QPixmap& icon)
{
    const QRectF place(box.center().x() - kIconSize / 2.0, box.center().y() - kIconSize / 2.0, kIconSize, kIconSize);
    painter.drawPixmap(place.toRect(), icon);
}

// Plain text is forced because QLabel would otherwise render a name that looks like markup. The
// dark colour is fixed, not themed, to suit the near-white info card.
QLabel* infoText(const QString& text, int pixelSize, int weight, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = TiskrelTheme::font(TiskrelTextStyle::bodyMedium, weight);
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(kInfoText.name()));
    return label;
}

} // namespace

EmplacementMapPanel::EmplacementMapPanel(EmplacementMapData data, QWidget* parent) : QFrame(parent), _data(std::move(data))
{
    setObjectName(QStringLiteral("emplacement-map-panel"));
    setMinimumHeight(260);
    // Returns before a map or card exists, so the code below can rely on a first position.
    if (_data.positions.isEmpty()) {
        auto* column = new QVBoxLayout(this);
        QLabel* empty = infoText(QStringLiteral("Aucune position disponible"), 18, QFont::Bold, this);
        empty->setObjectName(QStringLiteral("emplacement-no-position"));
        TiskrelTheme::keepFresh(empty, [empty] {
            empty->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(TiskrelTheme::colors(empty).onSurface.name()));
        });
        column->addWidget(empty, 0, Qt::AlignCenter);
        return;
    }

    const bool track = !_data.lastPositions;
    _map = new TiskrelSlippyMap(_data.positions.constFirst().point(), track ? kTrackZoom : kLastPositionsZoom, this);
    // A track without a user takes the colour of its first position.
    const QColor trackColor = _data.user ? _data.user->color() : _data.positions.constFirst().color();
    // A line needs two points; a single position gets its marker only.
    if (track && _data.positions.size() >= 2) {
        SlippyMapPolyline line;
        for (const GpsPosition& position : std::as_const(_data.positions))
            line.points.append(position.point());
        line.width = 5;
        line.color = trackColor;
        _map->setPolylines({line});
    }
    // A track's icons, drawn once: a long day has thousands of markers.
    const QPixmap play = materialPixmap(QStringLiteral("play_circle"), kIconSize, trackColor);
    const QPixmap pin = materialPixmap(QStringLiteral("location_on"), kIconSize, trackColor);
    const QPixmap flag = materialPixmap(QStringLiteral("flag_circle"), kIconSize, trackColor);
    QList<SlippyMapMarker> markers;
    const qsizetype count = _data.positions.size();
    for (qsizetype i = 0; i < count; ++i) {
        const GpsPosition& position = _data.positions.at(i);
        SlippyMapMarker marker;
        marker.point = position.point();
        if (!track) {
            const QString name = position.name;
            const QColor color = position.color();
            marker.box = QSizeF(120, 90);
            marker.label = name;
            marker.kind = QStringLiteral("bubble");
            // Name and colour are captured by value, since the function is called after this loop
            // has ended.
            marker.draw = [name, color](QPainter& painter, const QRectF& box) { drawBubbleMarker(painter, box, name, color); };
        } else {
            // The last position is tested before the first, so a track of one point shows the
            // flag. Three points give play, pin and flag.
            const QPixmap icon = i == count - 1 ? flag : i == 0 ? play : pin;
            marker.box = QSizeF(48, 48);
            marker.label = _positionTime(position.recordedAt);
            marker.kind = i == count - 1 ? QStringLiteral("flag") : i == 0 ? QStringLiteral("play") : QStringLiteral("pin");
            marker.draw = [icon](QPainter& painter, const QRectF& box) { drawIconMarker(painter, box, icon); };
        }
        markers.append(marker);
    }
    _map->setMarkers(markers);
    _card = _topInfoCard();
}

QWidget* EmplacementMapPanel::_topInfoCard()
{
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("emplacement-info-card"));
    card->setStyleSheet(QStringLiteral("QFrame#emplacement-info-card { background: rgba(255, 255, 255, 240); border-radius: 18px; }"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(4);
    // A track without a user leaves the title empty.
    const QString title = _data.lastPositions ? QStringLiteral("Dernière position connue") : _data.user ? _data.user->name : QString();
    QLabel* heading = infoText(title, 16, QFont::ExtraBold, card);
    heading->setObjectName(QStringLiteral("emplacement-info-title"));
    column->addWidget(heading);
    // The summary lines belong to a track only, and an empty start or end gets no line.
    if (!_data.lastPositions && _data.summary) {
        column->addWidget(infoText(QStringLiteral("Points GPS : %1").arg(_data.summary->pointCount), 13, QFont::Normal, card));
        if (!_data.summary->startedAt.isEmpty())
            column->addWidget(infoText(QStringLiteral("Départ : ") + shownMoment(_data.summary->startedAt), 13, QFont::Normal, card));
        if (!_data.summary->endedAt.isEmpty())
            column->addWidget(infoText(QStringLiteral("Arrivée : ") + shownMoment(_data.summary->endedAt), 13, QFont::Normal, card));
    }
    new TiskrelSoftShadow(card, 12, QPointF(0, 4), QColor(0, 0, 0, 36), 18);
    return card;
}

void EmplacementMapPanel::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    if (_map) {
        // One pixel is left free on each side, so the border drawn by paintEvent stays visible
        // around the map.
        _map->setGeometry(rect().adjusted(1, 1, -1, -1));
        // The card's rounded corners clip the map.
        QPainterPath corners;
        // The mask is in the map's own coordinates. Its radius is one less than the panel's
        // because the map lies one pixel inside.
        corners.addRoundedRect(QRectF(_map->rect()), kRadius - 1, kRadius - 1);
        _map->setMask(QRegion(corners.toFillPolygon().toPolygon()));
        _map->lower();
    }
    if (_card) {
        _card->adjustSize();
        // The card keeps 16 pixels free on both sides: in a panel 300 wide it is at most 268. The
        // inner max stops a very narrow panel from giving a negative width.
        _card->setGeometry(16, 16, std::min(_card->sizeHint().width(), std::max(0, width() - 32)), _card->sizeHint().height());
        // With the map lowered and the card raised, the card stays on top whatever the order of
        // creation.
        _card->raise();
    }
}

void EmplacementMapPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    painter.setPen(QPen(tiskrelSoftBorder(colors), 1));
    painter.setBrush(colors.surface);
    // The half-pixel inset centres the one-pixel pen on whole pixels, so the border is sharp and
    // not cut at the edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}
