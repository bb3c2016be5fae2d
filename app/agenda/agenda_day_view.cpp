/*
 * Draws one day of the agenda as side-by-side columns under an hour grid and lets blocks be tapped
 * or dragged to another time or column. The view's constructor computes all positions once from
 * the board, and painting and drops share one scale of minutes to pixels. A long press on a
 * draggable block lifts a copy; the drag source then reports the pointer to its stage, here the
 * view, which highlights the body below it. On release the view turns the copy's top edge into a
 * start minute, and a move is sent only if something changed. The move reports its result in a
 * snack bar, then has the board read again.
 */
#include "agenda/agenda_day_view.h"

#include "agenda/agenda_icons.h"
#include "agenda/agenda_kit.h"
#include "core/utils/checked_number.h"
#include "core/ui/elided_label.h"
#include "core/ui/icons.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/plain_text.h"
#include "core/widgets/busy_action.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace agenda {

// Decides from the block's outer size what it has room to show, so painting needs no measuring of
// its own. The conflict mark wins over the lock: a private entry in conflict shows only the
// warning.
BlockLook blockLook(const AgendaEntry& entry, QSizeF size)
{
    BlockLook look;
    // The subtracted pixels are the paddings that paintEvent takes off, so both places must change
    // together. A block is wide from 77 pixels and tall from 84. With two lanes it is 96 wide, 83
    // inside, and shows its marks; with three it is 64 wide, 51 inside, and shows none.
    look.wide = size.width() - 7 - 6 >= 64;
    look.tall = size.height() - 4 - 4 >= 76;
    look.glyph = look.wide;
    look.symbol = look.wide && !entry.symbol.isEmpty();
    look.conflictMark = look.wide && entry.conflict;
    look.lockMark = look.wide && !entry.conflict && entry.isPrivate;
    look.client = look.tall && entry.client.has_value();
    // Cancelled and done entries both lose their column colour; only a cancelled one is also
    // struck through and faded when painted.
    look.dim = entry.status == u"cancelled" || entry.status == u"done";
    return look;
}

// The order of the limits matters: the least height is applied first and the grid last, so the
// grid wins. At 60 pixels an hour, 15 minutes with a least of 26 give 26, but only 20 on a grid 20
// high. A negative result becomes 0.
qreal bandHeight(qint64 minutes, qreal hourHeight, qreal least, qreal grid)
{
    // A grid shorter than the least height cuts the band at its bottom.
    return std::max<qreal>(0, std::min(std::max(qreal(minutes) / 60 * hourHeight, least), grid));
}

qint64 dropMinute(qreal y, qint64 durationMinutes, qint64 startHour, qint64 endHour, qreal hourHeight)
{
    // At least a quarter hour is reserved before closing, even for an entry with no duration, so a
    // start never falls on the closing time itself while the hours leave that room.
    const qint64 length = std::clamp<qint64>(durationMinutes, 15, 1440);
    const qint64 open = startHour * 60;
    const qint64 close = endHour * 60;
    // std::round takes halves away from zero.
    const qint64 minute = checked::rounded((qreal(open) + y / hourHeight * 60) / 15).value_or(0) * 15;
    // An entry longer than the opening hours may start only at opening: 700 minutes in 8 to 18
    // give 1080 - 700 = 380, raised to 480. This also keeps the upper bound from falling below the
    // lower one, which std::clamp requires. The bound itself need not be a quarter hour: 50
    // minutes give 1030.
    const qint64 last = std::max(close - length, open);
    return std::clamp(minute, open, last);
}

// Pads both parts to two digits, so 585 gives "09:45". Hours do not wrap at midnight: 1440 would
// give "24:00".
QString clockText(qint64 minutes)
{
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Compares texts, so day must be written in the form that dayText gives.
bool isToday(const QString& day) { return day == dayText(Clock::now().date()); }

} // namespace agenda

namespace {

QFont dayFont(int pixels, int weight = QFont::Normal)
{
    QFont font = TiskrelTheme::font(TiskrelTextStyle::bodySmall, weight);
    font.setPixelSize(pixels);
    return font;
}

QColor dayAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}

// The inverse of the scale used in dropMinute; the two must stay in step, or a block would land
// elsewhere than where it was dropped. A minute before opening gives a negative position, which
// the body's edge cuts off.
qreal dayPosition(qint64 minute, qint64 startHour, qreal hourHeight)
{
    return qreal(minute - startHour * 60) / 60 * hourHeight;
}

// The column's body: hour lines, closed periods, travels and absences; the
// blocks and the time line are its children.
class DayBody : public AgendaDropArea {
public:
    // The board is kept by reference and read again at each repaint, so it must outlive this
    // widget.
    DayBody(const AgendaBoard& board, QString column, QWidget* parent) : AgendaDropArea(parent), _board(board), _column(std::move(column)) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        const TiskrelColors& c = TiskrelTheme::colors(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal grid = height();
        painter.setPen(QPen(c.outlineVariant, 1));
        painter.drawLine(QPointF(0.5, 0), QPointF(0.5, grid));
        painter.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
        painter.setPen(QPen(dayAlpha(c.outlineVariant, 0.35), 1));
        for (qint64 hour = _board.startHour; hour < _board.endHour; ++hour) {
            // Whole pixels plus a half centre the one-pixel pen on a pixel row; without this,
            // antialiasing would smear the line over two rows.
            const qreal y = std::floor(dayPosition(hour * 60, _board.startHour, AgendaDayView::kHour)) + 0.5;
            painter.drawLine(QPointF(0, y), QPointF(width(), y));
        }
        const auto top = [&](qint64 minute) { return dayPosition(minute, _board.startHour, AgendaDayView::kHour); };
        // Later layers cover earlier ones: closed periods lie over the hour lines, then come
        // travels, then absences, and last the drop highlight. Closed periods have no least
        // height, whereas travels get 16 pixels and absences 20 to leave room for their text.
        for (const AgendaBand& band : _board.closed) {
            if (band.column != _column || band.day != _board.date)
                continue;
            painter.fillRect(QRectF(0, top(band.topMinutes), width(), agenda::bandHeight(band.heightMinutes, AgendaDayView::kHour, 0, grid)),
                             dayAlpha(c.onSurfaceVariant, c.dark ? 0.14 : 0.07));
        }
        for (const AgendaTravel& travel : _board.travels) {
            if (travel.column != _column || travel.day != _board.date)
                continue;
            const QRectF band(4, top(travel.topMinutes), width() - 8, agenda::bandHeight(travel.heightMinutes, AgendaDayView::kHour, 16, grid));
            // A travel that is not feasible takes the warning colour for both its text and its
            // slightly stronger fill.
            const QColor ink = travel.feasible ? c.onSurfaceVariant : agenda::kWarning;
            QPainterPath path;
            path.addRoundedRect(band, 6, 6);
            painter.fillPath(path, dayAlpha(ink, travel.feasible ? 0.08 : 0.12));
            QFont font = dayFont(10);
            font.setItalic(true);
            painter.setFont(font);
            painter.setPen(ink);
            const QRectF text = band.adjusted(6, 0, -6, 0);
            painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                             painter.fontMetrics().elidedText(travel.departureTime + QStringLiteral(" · ") + travel.label, Qt::ElideRight,
                                                              int(text.width())));
        }
        for (const AgendaBand& absence : _board.absences) {
            if (absence.column != _column || absence.day != _board.date)
                continue;
            const QRectF band(4, top(absence.topMinutes), width() - 8, agenda::bandHeight(absence.heightMinutes, AgendaDayView::kHour, 20, grid));
            QPainterPath path;
            path.addRoundedRect(band, 8, 8);
            painter.fillPath(path, dayAlpha(c.onSurfaceVariant, c.dark ? 0.18 : 0.10));
            painter.setFont(dayFont(11, QFont::DemiBold));
            painter.setPen(c.onSurfaceVariant);
            // The text area is cut to two line heights, or less in a short band, and then moved
            // down by half of the room left. Centring in the whole band instead would let a long
            // label spread over further lines.
            const QRectF text = band.adjusted(6, 2, -6, -2);
            // At most two lines.
            const QRectF lines(text.left(), text.top(), text.width(), std::min(text.height(), 2.0 * painter.fontMetrics().lineSpacing()));
            painter.drawText(lines.translated(0, (text.height() - lines.height()) / 2), Qt::AlignCenter | Qt::TextWordWrap, absence.label);
        }
        if (_hovered) {
            const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
            painter.fillRect(area, dayAlpha(c.primary, 0.07));
            painter.setPen(QPen(dayAlpha(c.primary, 0.5), 2));
            painter.drawRect(area);
        }
    }

private:
    const AgendaBoard& _board;
    QString _column;
};

// The time line of today: a dot and a line, taking no taps.
class DayNowLine : public QWidget {
public:
    explicit DayNowLine(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(agenda::kWarning);
        // Dot and line share the centre 3.5 pixels below the top, so the widget has to be placed
        // 3.5 pixels above the minute it marks.
        painter.drawEllipse(QRectF(0, 0, 7, 7));
        painter.drawRect(QRectF(0, 3.5 - 0.75, width(), 1.5));
    }
};

// The column's header: the initials in a soft circle, the name, the day's count and "Moi".
QWidget* dayHeader(const AgendaColumn& column, int count, QWidget* parent)
{
    const QColor colour = agenda::_color(column.color);
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("agenda-column-") + column.id);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(8);
    QString initials = column.initials;
    // Falls back to the first letter of the name, and to a question mark when the name is empty
    // too, so the circle is not left blank.
    if (initials.isEmpty())
        initials = column.name.isEmpty() ? QStringLiteral("?") : column.name.left(1).toUpper();
    QLabel* circle = agenda::text(initials, header);
    circle->setFixedSize(30, 30);
    circle->setAlignment(Qt::AlignCenter);
    circle->setFont(dayFont(11, QFont::Bold));
    // The alpha has to be written into the colour text, since the plain name() drops it: 0.14
    // becomes the leading 24 in "#24rrggbb". The radius is half of the fixed 30 pixels, which
    // makes the square a circle.
    circle->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 15px; }")
                              .arg(colour.name(), dayAlpha(colour, 0.14).name(QColor::HexArgb)));
    row->addWidget(circle);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    const QString full = column.name + (column.isResource() ? QStringLiteral(" · res.") : QString());
    auto* name = new TiskrelElidedLabel(full, header);
    name->setObjectName(QStringLiteral("agenda-name-") + column.id);
    name->setFont(dayFont(13, QFont::Bold));
    name->setToolTip(plain_text::toolTip(full));
    texts->addWidget(name);
    QLabel* counted = agenda::text(count == 0 ? QStringLiteral("Libre") : QStringLiteral("%1 rendez-vous").arg(count), header,
                                   TiskrelTextStyle::bodySmall);
    counted->setObjectName(QStringLiteral("agenda-count-") + column.id);
    TiskrelTheme::setTextRole(counted, QStringLiteral("secondary"));
    texts->addWidget(counted);
    row->addLayout(texts, 1);
    if (column.isMe) {
        QLabel* me = agenda::text(QStringLiteral("Moi"), header);
        me->setObjectName(QStringLiteral("agenda-me-") + column.id);
        me->setFont(dayFont(10, QFont::Bold));
        me->setFixedHeight(18);
        me->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 9px; padding: 0px 7px; }")
                              .arg(colour.name(), dayAlpha(colour, 0.12).name(QColor::HexArgb)));
        row->addWidget(me, 0, Qt::AlignVCenter);
    }
    // The selector names the header's own object name, so the bottom border is not passed on to
    // the labels inside. The colour is read within the callback, so each run takes the theme's
    // current one.
    TiskrelTheme::keepFresh(header, [header] {
        header->setStyleSheet(QStringLiteral("QWidget#%1 { border-bottom: 1px solid %2; }")
                                  .arg(header->objectName(), TiskrelTheme::colors(header).outlineVariant.name()));
    });
    header->setAttribute(Qt::WA_StyledBackground);
    return header;
}

// The gutter and the hour labels of the grid, drawn under the columns.
class DayCanvas : public QWidget {
public:
    DayCanvas(const AgendaBoard& board, QWidget* parent) : QWidget(parent), _board(board) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        const TiskrelColors& c = TiskrelTheme::colors(this);
        QPainter painter(this);
        painter.setFont(dayFont(11));
        painter.setPen(c.onSurfaceVariant);
        // Stops before the closing hour, as do the hour lines: hours 8 to 18 are labelled from
        // 08:00 to 17:00. Each label hangs just below its line.
        for (qint64 hour = _board.startHour; hour < _board.endHour; ++hour) {
            const qreal y = AgendaDayView::kHeader + dayPosition(hour * 60, _board.startHour, AgendaDayView::kHour);
            painter.drawText(QRectF(0, y + 2, AgendaDayView::kGutter - 6, AgendaDayView::kHour), Qt::AlignRight | Qt::AlignTop,
                             QStringLiteral("%1:00").arg(hour, 2, 10, QLatin1Char('0')));
        }
    }

private:
    const AgendaBoard& _board;
};

// The lifted copy of a block: 92 % opaque, its corners rounded, raised.
class DragCopy : public QWidget {
public:
    DragCopy(QPixmap picture, QWidget* parent) : QWidget(parent), _picture(std::move(picture))
    {
        setObjectName(QStringLiteral("agenda-drag-copy"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(16);
        shadow->setOffset(0, 4);
        shadow->setColor(QColor(0, 0, 0, 70));
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        // The clip rounds the corners of the square picture. The surface is filled at full opacity
        // before the picture is blended in, so the tinted, see-through fill of a block does not
        // let the grid show through the copy.
        painter.setClipPath(path);
        painter.fillPath(path, TiskrelTheme::colors(this).surface);
        painter.setOpacity(0.92);
        painter.drawPixmap(rect(), _picture);
    }

private:
    QPixmap _picture;
};

} // namespace

// ---- block

AgendaBlock::AgendaBlock(AgendaEntry entry, QColor colour, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), _entry(std::move(entry)), _colour(colour), _onTap(std::move(onTap))
{
    // The column is part of the name because one appointment can stand in several columns, with a
    // block in each.
    setObjectName(QStringLiteral("agenda-entry-") + _entry.id + QLatin1Char('-') + _entry.column);
    setCursor(Qt::PointingHandCursor);
    setToolTip(plain_text::toolTip(_entry.title));
}

void AgendaBlock::setDots(QList<QColor> dots)
{
    _dots = std::move(dots);
    update();
}

// Also called by the drag source, which receives the mouse in the block's place. Without a
// callback a tap does nothing.
void AgendaBlock::tap()
{
    if (_onTap)
        _onTap();
}

void AgendaBlock::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go outside the block gives up the tap. This path serves blocks that cannot be
    // dragged; inside a drag source the block is transparent to the mouse.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

void AgendaBlock::paintEvent(QPaintEvent*)
{
    const TiskrelColors& c = TiskrelTheme::colors(this);
    const agenda::BlockLook look = this->look();
    const bool cancelled = _entry.status == u"cancelled";
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (cancelled)
        painter.setOpacity(0.7);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(frame, look.dim ? c.surface : dayAlpha(_colour, 0.12));
    painter.setPen(QPen(look.dim ? c.outlineVariant : dayAlpha(_colour, 0.28), 1));
    painter.drawPath(frame);
    painter.setClipPath(frame);

    const QRectF inner = QRectF(rect()).adjusted(7, 4, -6, -4);
    const QColor ink = look.dim ? c.onSurfaceVariant : _colour;
    QFont timeFont = dayFont(10, QFont::Bold);
    const qreal rowHeight = QFontMetricsF(timeFont).height();
    // Left and right close in on the top row as items are drawn, and the time gets what remains.
    // In a block 92 wide they start at 7 and 86; the glyph moves left to 21, a conflict mark moves
    // right to 74, and a symbol 10 wide with its gaps moves it to 56, which leaves 35 for the
    // time.
    qreal left = inner.left();
    qreal right = inner.right();
    if (look.glyph) {
        painter.drawPixmap(QPointF(left, inner.top() + (rowHeight - 11) / 2),
                           materialPixmap(agendaTypeIcon(_entry.icon), 11, ink, devicePixelRatioF()));
        left += 11 + 3;
    }
    if (look.conflictMark) {
        right -= 12;
        painter.drawPixmap(QPointF(right, inner.top() + (rowHeight - 12) / 2),
                           materialPixmap(QStringLiteral("warning"), 12, agenda::kWarning, devicePixelRatioF()));
    } else if (look.lockMark) {
        right -= 11;
        painter.drawPixmap(QPointF(right, inner.top() + (rowHeight - 11) / 2),
                           materialPixmap(QStringLiteral("lock"), 11, c.onSurfaceVariant, devicePixelRatioF()));
    }
    if (look.symbol) {
        painter.setFont(dayFont(10));
        const qreal width = painter.fontMetrics().horizontalAdvance(_entry.symbol);
        // The 4 pixel gap is added only when a mark already stands at the right; otherwise the
        // symbol sits against the inner edge.
        right -= (look.conflictMark || look.lockMark ? 4 : 0) + width;
        painter.setPen(ink);
        painter.drawText(QRectF(right, inner.top(), width, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, _entry.symbol);
        right -= 4;
    }
    painter.setFont(timeFont);
    painter.setPen(ink);
    // Never negative, even when a long symbol has used up the row; the time is then elided to
    // nothing rather than drawn over it.
    const QRectF time(left, inner.top(), std::max<qreal>(0, right - left), rowHeight);
    painter.drawText(time, Qt::AlignLeft | Qt::AlignVCenter, painter.fontMetrics().elidedText(_entry.time, Qt::ElideRight, int(time.width())));

    QFont titleFont = dayFont(13, QFont::Bold);
    titleFont.setStrikeOut(cancelled);
    painter.setFont(titleFont);
    painter.setPen(look.dim ? c.onSurfaceVariant : c.onSurface);
    const qreal titleTop = inner.top() + rowHeight + 1;
    const qreal titleHeight = QFontMetricsF(titleFont).height() * 1.15;
    painter.drawText(QRectF(inner.left(), titleTop, inner.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(_entry.title, Qt::ElideRight, int(inner.width())));
    if (look.client) {
        painter.setFont(dayFont(11));
        painter.setPen(c.onSurfaceVariant);
        painter.drawText(QRectF(inner.left(), titleTop + titleHeight, inner.width(), QFontMetricsF(dayFont(11)).height()),
                         Qt::AlignLeft | Qt::AlignVCenter, painter.fontMetrics().elidedText(*_entry.client, Qt::ElideRight, int(inner.width())));
    }
    // Clip and opacity are reset so that the dots keep their full colour on a cancelled block as
    // well.
    painter.setClipping(false);
    painter.setOpacity(1);
    // The appointment's columns, at the top right.
    qreal x = width() - 3 - 6;
    painter.setPen(Qt::NoPen);
    // Runs backwards because the dots are placed from the right edge, 8 pixels apart, so that they
    // still read from left to right in list order.
    for (qsizetype i = _dots.size() - 1; i >= 0; --i) {
        painter.setBrush(_dots.at(i));
        painter.drawEllipse(QRectF(x, 3, 6, 6));
        x -= 6 + 2;
    }
}

// ---- dragging

AgendaDragSource::AgendaDragSource(AgendaBlock* block, AgendaDragStage* stage, QWidget* parent)
    : QWidget(parent), _block(block), _stage(stage)
{
    setObjectName(QStringLiteral("agenda-drag-") + block->entry().id + QLatin1Char('-') + block->entry().column);
    // The source becomes the block's parent and so its owner. The stage is only pointed to and
    // must outlive the source.
    block->setParent(this);
    // The source takes the pointer: a short press reaches the block as a tap.
    block->setAttribute(Qt::WA_TransparentForMouseEvents);
    setCursor(Qt::PointingHandCursor);
    _wait.setSingleShot(true);
    // A gesture has three states: idle, pressed while the timer runs, and lifted while a copy
    // exists. The check of the press keeps a gesture that has already been given up from lifting
    // the block.
    connect(&_wait, &QTimer::timeout, this, [this] {
        if (_pressed)
            _lift();
    });
}

void AgendaDragSource::resizeEvent(QResizeEvent*) { _block->setGeometry(rect()); }

void AgendaDragSource::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    _pressed = true;
    _pressAt = event->globalPosition();
    _wait.start(kAgendaLongPress.value());
}

void AgendaDragSource::mouseMoveEvent(QMouseEvent* event)
{
    // Once lifted, the copy follows even the smallest movement; the distance limit below applies
    // only to the wait before it.
    if (_copy) {
        _follow(event->globalPosition());
        return;
    }
    // Moved away before the wait ended: neither a lift nor a tap.
    if (_pressed && (event->globalPosition() - _pressAt).manhattanLength() > QApplication::startDragDistance()) {
        _pressed = false;
        _wait.stop();
    }
}

void AgendaDragSource::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The press is remembered before it is cleared, because the tap at the end still depends on
    // it. A lifted block returns earlier, so a drag never also opens the entry.
    const bool wasPressed = _pressed;
    _pressed = false;
    _wait.stop();
    if (_copy) {
        const QPointF pointer = event->globalPosition();
        const QPointF topLeft = pointer - _grab;
        // The entry is copied and the stage taken aside, so nothing of this source is needed once
        // the drop is handed over, even if the drop leads to the blocks being rebuilt. The drag is
        // tidied up first, so its copy is gone before the move begins.
        const AgendaEntry entry = _block->entry();
        AgendaDragStage* stage = _stage;
        _settle();
        stage->dragDrop(entry, pointer, topLeft);
        return;
    }
    if (wasPressed && rect().contains(event->position().toPoint()))
        _block->tap();
}

void AgendaDragSource::_lift()
{
    hapticPulse();
    // Where in the block the finger sits. With the block at (300, 200) and a press at (320, 215)
    // this is (20, 15), so a pointer at (400, 400) puts the copy at (380, 385) instead of making
    // it jump to the pointer.
    _grab = _pressAt - QPointF(_block->mapToGlobal(QPoint(0, 0)));
    QWidget* layer = _stage->dragLayer();
    // The picture is taken before the block is faded, or the copy would be faded too. The drag
    // layer owns the copy, so it is not cut off at the column's edge as a child of the block would
    // be.
    auto* copy = new DragCopy(_block->grab(), layer);
    copy->resize(_block->size());
    _copy = copy;
    _faded = new QGraphicsOpacityEffect(_block);
    _faded->setOpacity(0.3);
    _block->setGraphicsEffect(_faded);
    // Placed before it is shown, so the copy first appears exactly over its block.
    _follow(_pressAt);
    copy->show();
    copy->raise();
}

// Needs a lifted copy; both callers make sure of it.
void AgendaDragSource::_follow(QPointF globalPointer)
{
    QWidget* layer = _stage->dragLayer();
    _copy->move(layer->mapFromGlobal((globalPointer - _grab).toPoint()));
    _stage->dragHover(globalPointer);
}

void AgendaDragSource::_settle()
{
    if (_copy) {
        _copy->hide();
        // Deleted later, as the mouse event that ends the drag is still being handled; hiding it
        // makes it vanish at once.
        _copy->deleteLater();
    }
    _copy = nullptr;
    // Taking the effect off also deletes it, because the widget owns it, so the pointer has to be
    // cleared afterwards.
    _block->setGraphicsEffect(nullptr);
    _faded = nullptr;
}

void AgendaDropArea::setHovered(bool hovered)
{
    // Called for each body at each pointer move, so an unchanged state must not cause a repaint.
    if (_hovered == hovered)
        return;
    _hovered = hovered;
    update();
}

// ---- day view

AgendaDayView::AgendaDayView(AgendaViewContext context, QWidget* parent) : QScrollArea(parent), _context(std::move(context))
{
    setObjectName(QStringLiteral("agenda-day-view"));
    setFrameShape(QFrame::NoFrame);
    // The canvas keeps the size computed below and scrolls when it is larger than the viewport,
    // instead of being squeezed into it.
    setWidgetResizable(false);
    viewport()->setAutoFillBackground(false);

    const AgendaBoard& board = _context.board;
    QList<AgendaColumn> columns;
    for (const AgendaColumn& column : board.columns)
        if (!_context.hidden.contains(column.id))
            columns.append(column);
    const qreal grid = gridHeight();
    auto* canvas = new DayCanvas(_context.board, this);
    canvas->setObjectName(QStringLiteral("agenda-day-canvas"));
    canvas->setAutoFillBackground(false);
    canvas->resize(kGutter + kColumn * int(columns.size()), kHeader + qCeil(grid));

    const bool today = agenda::isToday(board.date);
    // Read once for the whole build, so the time lines of all columns agree. They stay where they
    // are until the view is built again.
    const QTime now = Clock::now().time();
    for (int index = 0; index < columns.size(); ++index) {
        const AgendaColumn& column = columns.at(index);
        const int x = kGutter + kColumn * index;
        // These point into the board's own list, which must not change while the columns are
        // built. Selection is by day and column alone, so the header's count includes cancelled
        // entries.
        QList<const AgendaEntry*> entries;
        for (const AgendaEntry& entry : board.entries)
            if (entry.day == board.date && entry.column == column.id)
                entries.append(&entry);
        dayHeader(column, int(entries.size()), canvas)->setGeometry(x, 0, kColumn, kHeader);
        // Longer entries first, so a short one drawn over an all-day or long
        // one stays on top and can be tapped and dragged.
        std::stable_sort(entries.begin(), entries.end(), [](const AgendaEntry* a, const AgendaEntry* b) {
            return a->durationMinutes > b->durationMinutes;
        });

        auto* body = new DayBody(_context.board, column.id, canvas);
        body->setGeometry(x, kHeader, kColumn, qCeil(grid));
        // A grid of no length takes nothing.
        const bool drops = board.canManage && grid > 0;
        body->setObjectName((drops ? QStringLiteral("agenda-drop-") : QStringLiteral("agenda-body-")) + column.id);
        // Only bodies listed here are searched for a drop or highlighted; on a board that cannot
        // be managed the list stays empty.
        if (drops)
            _bodies.append({column.id, body});

        const QColor colour = agenda::_color(column.color);
        for (const AgendaEntry* entry : entries) {
            // At least one lane, so the division below cannot be by zero. With two lanes each
            // block is 96 wide, and lane 1 starts at 1 * 192 / 2 + 4 = 100.
            const qreal lanes = std::max<qint64>(1, entry->lanes);
            const qreal width = 192 / lanes;
            const QRectF place(qreal(entry->lane) * 192 / lanes + 4, dayPosition(entry->startMinutes, board.startHour, kHour), width,
                               agenda::bandHeight(entry->durationMinutes, kHour, 26, grid));
            const QString id = entry->id;
            // Captures the callback and the id by value, so a tap depends neither on the entry
            // pointer nor on the view.
            std::function<void()> open = [openDetail = _context.openDetail, id] {
                if (openDetail)
                    openDetail(id);
            };
            auto* block = new AgendaBlock(*entry, colour, std::move(open));
            QWidget* shown = block;
            if (_canDrag(board, *entry))
                shown = new AgendaDragSource(block, this);
            // The parent is set before the geometry, since a change of parent moves a widget to
            // (0, 0) of the new one.
            shown->setParent(body);
            shown->setGeometry(place.toRect());
            // The source sizes its block once shown; a view not yet shown is measured too.
            if (shown != block)
                block->setGeometry(QRect(QPoint(0, 0), place.toRect().size()));
        }
        if (today && grid > 0) {
            // Outside the opening hours the line rests on the nearer edge: at 07:00 with opening
            // at 8 the position is negative and becomes 0.
            const qreal y = std::clamp(dayPosition(now.hour() * 60 + now.minute(), board.startHour, kHour), 0.0, grid);
            auto* line = new DayNowLine(body);
            line->setObjectName(QStringLiteral("agenda-now-") + column.id);
            line->setProperty("nowY", y);
            line->setGeometry(0, qRound(y - 3.5), kColumn, 7);
            line->raise();
        }
    }
    setWidget(canvas);
}

qreal AgendaDayView::gridHeight() const
{
    return std::max<qreal>(0, qreal(_context.board.endHour - _context.board.startHour) * kHour);
}

// A masked or cancelled entry can still be tapped, just not lifted; a done one can be moved.
bool AgendaDayView::_canDrag(const AgendaBoard& board, const AgendaEntry& entry)
{
    return board.canManage && !entry.masked && entry.status != u"cancelled";
}

// Takes y as the top edge of the dropped copy within the body, not as the pointer's height.
void AgendaDayView::_dropColumn(const AgendaEntry& entry, const QString& column, qreal y)
{
    const AgendaBoard& board = _context.board;
    const QDate date = QDate::fromString(board.date, QStringLiteral("yyyy-MM-dd"));
    // Opening hours of no length or a day that does not read give nowhere to go.
    if (board.endHour <= board.startHour || !date.isValid())
        return;
    _move(_context, entry, date, agenda::dropMinute(y, entry.durationMinutes, board.startHour, board.endHour, kHour), column);
}

namespace {

// The parameters are taken by value because the coroutine outlives its caller; references would
// dangle after the first suspension.
QCoro::Task<void> dayMoveTask(WriteHandle write, AgendaViewContext context, AgendaEntry entry, QDate date, QString time, std::optional<QString> worker)
{
    QWidget* page = context.page;
    try {
        co_await guarded(page, context.service.move(write, entry.id, date, time, worker));
        showSnackBar(page, QStringLiteral("Rendez-vous déplacé à ") + time + QLatin1Char('.'));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // An unknown outcome is the kit's to tell, and its board read again.
        if (isOutcomeUnknown(std::current_exception()))
            throw;
        showSnackBar(page, agenda::failureText(std::current_exception()));
    }
    // Reached after a success and after a known failure, so the block returns to its real place in
    // both cases. A cancelled move or an unknown outcome has left by exception before this.
    if (context.reload)
        context.reload();
}

} // namespace

void AgendaDayView::_move(const AgendaViewContext& context, const AgendaEntry& entry, QDate date, qint64 minute,
                          std::optional<QString> worker)
{
    // A block put back on its own day, minute and column sends no request. No worker given counts
    // as the same column.
    if (entry.day == agenda::dayText(date) && minute == entry.startMinutes && (!worker || *worker == entry.column))
        return;
    if (!context.page)
        return;
    // A drop is the user's press: one move at a time on the page, a drop
    // meanwhile sends nothing, and an unknown outcome reads the board again
    // so that the block shows where it is.
    PressHandler handler = [context, entry, date, time = agenda::clockText(minute), worker = std::move(worker)](WriteHandle write) {
        return dayMoveTask(write, context, entry, date, time, worker);
    };
    runPress(nullptr, context.page, std::move(handler),
             {.unknown = AfterUnknown::reloadStarted(context.reload), .key = QStringLiteral("agenda-move")});
}

// Maps the global point into each body's own coordinates, which takes the scroll position into
// account.
AgendaDropArea* AgendaDayView::_bodyAt(QPointF globalPointer) const
{
    // What is scrolled out of sight takes nothing.
    if (!QRectF(viewport()->rect()).contains(viewport()->mapFromGlobal(globalPointer)))
        return nullptr;
    for (const auto& [column, body] : _bodies)
        if (QRectF(body->rect()).contains(body->mapFromGlobal(globalPointer)))
            return body;
    return nullptr;
}

// Also clears the old highlight when the pointer leaves every body, since no body then equals the
// null result.
void AgendaDayView::dragHover(QPointF globalPointer)
{
    AgendaDropArea* under = _bodyAt(globalPointer);
    for (const auto& [column, body] : _bodies)
        body->setHovered(body == under);
}

void AgendaDayView::dragDrop(const AgendaEntry& entry, QPointF globalPointer, QPointF globalTopLeft)
{
    AgendaDropArea* under = _bodyAt(globalPointer);
    for (const auto& [column, body] : _bodies) {
        body->setHovered(false);
        // The pointer chooses the column, but the copy's top edge chooses the time. A block held
        // 20 minutes below its top with the pointer at 10:20 is therefore dropped at 10:00. A top
        // edge above the body gives a negative y, which is later raised to opening time.
        if (body == under)
            _dropColumn(entry, column, body->mapFromGlobal(globalTopLeft).y());
    }
}
