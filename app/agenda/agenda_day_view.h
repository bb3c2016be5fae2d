#pragma once

#include "agenda/services/agenda_service.h"
#include "core/utils/clock.h"

#include <QColor>
#include <QDate>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;

// How long a press on a block lasts before it lifts it.
inline Tunable kAgendaLongPress{std::chrono::milliseconds(500)};

// What the planning views are drawn from: the page's board and hidden
// columns, its service, and the page itself (snack bars show over it, and
// a move ends when it goes).
struct AgendaViewContext {
    AgendaBoard board;
    QStringList hidden;
    AgendaService service;
    QPointer<QWidget> page;
    std::function<void(const QString& id)> openDetail;
    std::function<void()> reload;
};

namespace agenda {

// The warning red of conflicts, travels that cannot be made and the day view's time line.
inline const QColor kWarning{0xA1, 0x2B, 0x4B};

// What an appointment block shows at a size: wide and tall are judged
// inside its insets (7 left, 4 top, 6 right, 4 bottom).
struct BlockLook {
    bool wide = false;
    bool tall = false;
    bool glyph = false;
    bool symbol = false;
    bool conflictMark = false;
    bool lockMark = false;
    bool client = false;
    bool dim = false;
};
BlockLook blockLook(const AgendaEntry& entry, QSizeF size);

// A length in minutes as pixels at hourHeight, at least least and at most the grid's height.
qreal bandHeight(qint64 minutes, qreal hourHeight, qreal least, qreal grid);

// The start a drop gives: y (the lifted copy's top edge in the target, in
// pixels at hourHeight) in steps of 15 minutes, halves away from zero, kept
// between the opening and the last start that still ends by closing.
qint64 dropMinute(qreal y, qint64 durationMinutes, qint64 startHour, qint64 endHour, qreal hourHeight);

// HH:MM of minutes since midnight.
QString clockText(qint64 minutes);

// The board's day is today's local date.
bool isToday(const QString& day);

} // namespace agenda

// One appointment block: its frame, time, title and client drawn in a colour
// (the column's in the day view); a tap opens the appointment. The week view
// adds the dots of the appointment's columns.
class AgendaBlock : public QWidget {
    Q_OBJECT
public:
    AgendaBlock(AgendaEntry entry, QColor colour, std::function<void()> onTap, QWidget* parent = nullptr);

    const AgendaEntry& entry() const { return _entry; }
    QColor colour() const { return _colour; }
    agenda::BlockLook look() const { return agenda::blockLook(_entry, size()); }
    void setDots(QList<QColor> dots);
    const QList<QColor>& dots() const { return _dots; }
    void tap();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    AgendaEntry _entry;
    QColor _colour;
    std::function<void()> _onTap;
    QList<QColor> _dots;
};

// Where a lifted block may land: the view that holds it tints the target
// under the pointer and turns a release into a move.
class AgendaDragStage {
public:
    virtual ~AgendaDragStage() = default;
    // The widget the lifted copy floats in.
    virtual QWidget* dragLayer() = 0;
    virtual void dragHover(QPointF globalPointer) = 0;
    // topLeft: where the copy's top-left corner stood at the release.
    virtual void dragDrop(const AgendaEntry& entry, QPointF globalPointer, QPointF globalTopLeft) = 0;
};

// A block that a long press lifts: the block stays at 30 %, a copy at 92 %
// follows the pointer at the offset of the grab; a shorter press is a tap.
// Driven by the pointer inside the window (no platform drag and its nested
// event loop).
class AgendaDragSource : public QWidget {
    Q_OBJECT
public:
    AgendaDragSource(AgendaBlock* block, AgendaDragStage* stage, QWidget* parent = nullptr);

    AgendaBlock* block() const { return _block; }
    bool isDragging() const { return _copy != nullptr; }
    QWidget* copy() const { return _copy; }

    // The pulse of a lifted block; the desktop has none to give.
    static void hapticPulse() {}

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void _lift();
    void _follow(QPointF globalPointer);
    void _settle();

    AgendaBlock* _block;
    AgendaDragStage* _stage;
    QTimer _wait;
    bool _pressed = false;
    QPointF _pressAt;
    QPointF _grab; // the pointer from the block's top-left corner
    QPointer<QWidget> _copy;
    QGraphicsOpacityEffect* _faded = nullptr;
};

// A column body or a day: takes drops while the board lets the user manage it,
// tinted while a lifted block hovers over it.
class AgendaDropArea : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    void setHovered(bool hovered);
    bool isHovered() const { return _hovered; }

protected:
    bool _hovered = false;
};

// The board's day as a time grid, one column per visible calendar, 56 pixels
// an hour; headers and gutter scroll with the grid.
class AgendaDayView : public QScrollArea, public AgendaDragStage {
    Q_OBJECT
public:
    explicit AgendaDayView(AgendaViewContext context, QWidget* parent = nullptr);

    static constexpr qreal kHour = 56;
    static constexpr int kGutter = 52;
    static constexpr int kHeader = 52;
    static constexpr int kColumn = 200;

    const AgendaViewContext& context() const { return _context; }
    qreal gridHeight() const;

    // Drop rule of one column: y is the copy's top edge in the body.
    void _dropColumn(const AgendaEntry& entry, const QString& column, qreal y);
    // The move of an entry to a day and start, into a column or none: nothing
    // for the same slot in the same column, else the request, its snack bar
    // and a reload of the board.
    static void _move(const AgendaViewContext& context, const AgendaEntry& entry, QDate date, qint64 minute,
                      std::optional<QString> worker);
    static bool _canDrag(const AgendaBoard& board, const AgendaEntry& entry);

    QWidget* dragLayer() override { return this; }
    void dragHover(QPointF globalPointer) override;
    void dragDrop(const AgendaEntry& entry, QPointF globalPointer, QPointF globalTopLeft) override;

private:
    AgendaDropArea* _bodyAt(QPointF globalPointer) const;

    AgendaViewContext _context;
    QList<std::pair<QString, AgendaDropArea*>> _bodies;
};
