#pragma once

#include "agenda/agenda_day_view.h"

#include <QHash>
#include <QWidget>

class QScrollArea;

// The days of the board side by side, 52 pixels an hour, every visible
// calendar mixed in each day: an appointment once per day with the dots of
// its columns, overlaps laid in lanes here, whole-day appointments and
// absences as chips above the grid. Header, whole-day row and grid scroll
// sideways together.
class AgendaWeekView : public QWidget, public AgendaDragStage {
    Q_OBJECT
public:
    explicit AgendaWeekView(AgendaViewContext context, QWidget* parent = nullptr);

    static constexpr qreal kHour = 52;
    static constexpr int kGutter = 44;

    // The entries of one appointment on one day, the first standing for it.
    using Group = QList<AgendaEntry>;
    struct LaneItem {
        Group entries;
        int lane = 0;
        int lanes = 1;
    };

    // (available − 44) / days, at least 110 from 840 pixels, else at least 96.
    static qreal _dayWidth(qreal available, qsizetype days);
    // The visible entries grouped by "id|day", in the order the keys first appear.
    static QList<Group> _groups(const AgendaBoard& board, const QStringList& hidden);
    // The lanes of one day's timed groups, cluster by cluster.
    static QList<LaneItem> _laneItems(QList<Group> groups);
    // The colours of a group's distinct columns, the first four as they first appear; none for one column.
    static QList<QColor> _dots(const Group& group, const QHash<QString, QColor>& columnColours, const QColor& blockColour);

    qreal dayWidth() const { return _width; }
    bool hasWholeDayRow() const { return _wholeDay != nullptr; }
    qreal gridHeight() const;

    // Drop rule of one day: y is the copy's top edge in the day column.
    void _dropWeekDay(const AgendaEntry& entry, const QString& day, qreal y);

    QWidget* dragLayer() override { return this; }
    void dragHover(QPointF globalPointer) override;
    void dragDrop(const AgendaEntry& entry, QPointF globalPointer, QPointF globalTopLeft) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Placed {
        QWidget* widget;
        int day;
        int lane;
        int lanes;
        qreal top;
        qreal height;
    };
    void _place();
    AgendaDropArea* _dayAt(QPointF globalPointer) const;

    AgendaViewContext _context;
    qreal _width = 96;
    QScrollArea* _headerScroll;
    QScrollArea* _wholeDayScroll = nullptr;
    QScrollArea* _gridScroll;
    QWidget* _header;
    QWidget* _wholeDay = nullptr;
    QWidget* _grid;
    QList<QWidget*> _headerCells;
    QList<QWidget*> _wholeDayCells;
    QList<AgendaDropArea*> _days;
    QList<QWidget*> _nowLines;
    QList<Placed> _placed;
    QList<std::pair<QString, AgendaDropArea*>> _targets;
};
