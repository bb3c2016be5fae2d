/*
 * Builds a week of appointments as day columns over an hour grid, with a date header and, when
 * needed, a whole-day row. The constructor filters and groups the board's entries, gives
 * overlapping ones side-by-side lanes and creates the widgets with their vertical positions
 * already worked out. _place then sets the horizontal geometry, once at construction and again on
 * resize, from a single day width shared by the three rows. During a drag, dragHover and dragDrop
 * find the day under the pointer among _targets, and a drop ends in AgendaDayView::_move with a
 * new date and minute.
 */
#include "agenda/agenda_week_view.h"

#include "agenda/agenda_kit.h"
#include "core/ui/elided_label.h"
#include "core/ui/theme.h"
#include "core/utils/plain_text.h"
#include "core/widgets/tap_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

// The today badge and the week's time line.
const QColor kWeekToday{0xD9, 0x2D, 0x20};
constexpr int kWeekHeaderHeight = 44;

// Works on its own copy of the colour. Callers that put the result in a style sheet must use
// name(QColor::HexArgb), as a plain name() drops the alpha: D92D20 at 0.18 has to read #2ed92d20.
QColor weekAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}

// Vertical offset in the grid of a minute counted from midnight. With startHour 8, 9:30 is minute
// 570, so (570 - 480) / 60 gives 1.5 times kHour. A minute before startHour gives a negative
// offset.
qreal weekPosition(qint64 minute, qint64 startHour) { return qreal(minute - startHour * 60) / 60 * AgendaWeekView::kHour; }

// Content is not resized to the viewport, because _place gives each row's widget its own width and
// height. Without bars the area can still be scrolled from code, which is how the header and
// whole-day rows follow the grid.
QScrollArea* weekScroll(const QString& key, QWidget* parent, bool bars)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(key);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(false);
    scroll->viewport()->setAutoFillBackground(false);
    if (!bars) {
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    return scroll;
}

// A small rounded chip: the colour at 18 %, or striped at 10 % with a border at 35 %.
QLabel* weekChip(const QString& text, const QColor& colour, bool striped, QWidget* parent)
{
    // The Ignored horizontal policy keeps a long text from widening its day; the text is elided
    // instead and the tooltip carries it in full.
    auto* chip = new TiskrelElidedLabel(text, parent);
    chip->setFont(TiskrelTheme::font(TiskrelTextStyle::labelSmall, QFont::DemiBold));
    chip->setFixedHeight(20);
    chip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    chip->setToolTip(plain_text::toolTip(text));
    chip->setStyleSheet(striped ? QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 6px; padding: 0px 5px; }")
                                      .arg(weekAlpha(colour, 0.10).name(QColor::HexArgb), weekAlpha(colour, 0.35).name(QColor::HexArgb))
                                : QStringLiteral("QLabel { background: %1; border-radius: 6px; padding: 0px 5px; }")
                                      .arg(weekAlpha(colour, 0.18).name(QColor::HexArgb)));
    return chip;
}

// One day of the grid: its left line, today's tint, hour lines, the tint of a hovering block.
class WeekDay : public AgendaDropArea {
public:
    // Keeps a reference to the board, not a copy: the caller must pass one that outlives the
    // painting, here the view's own _context.board.
    WeekDay(const AgendaBoard& board, bool today, QWidget* parent) : AgendaDropArea(parent), _board(board), _today(today) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Painting order matters: today's tint goes under the lines, the hover tint over them.
        // Appointment blocks are child widgets, so they appear above all of this.
        const TiskrelColors& c = TiskrelTheme::colors(this);
        QPainter painter(this);
        if (_today)
            painter.fillRect(rect(), weekAlpha(c.primary, 0.03));
        painter.setPen(QPen(c.outlineVariant, 1));
        painter.drawLine(QPointF(0.5, 0), QPointF(0.5, height()));
        painter.setPen(QPen(weekAlpha(c.outlineVariant, 0.5), 1));
        for (qint64 hour = _board.startHour; hour < _board.endHour; ++hour) {
            // Flooring and adding 0.5 puts the centre of the one-pixel pen in the middle of a
            // pixel row, so a fractional hour position does not spread the line over two rows.
            const qreal y = std::floor(weekPosition(hour * 60, _board.startHour)) + 0.5;
            painter.drawLine(QPointF(0, y), QPointF(width(), y));
        }
        if (_hovered)
            painter.fillRect(rect(), weekAlpha(c.primary, 0.08));
    }

private:
    const AgendaBoard& _board;
    bool _today;
};

class WeekNowLine : public QWidget {
public:
    // The line lies over the appointment blocks, so it lets mouse events through; otherwise it
    // would take the clicks meant for a block beneath it.
    explicit WeekNowLine(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Centres the 1.5-pixel bar in the widget. At the height of 4 that _place sets, it runs
        // from 1.25 to 2.75, so its middle is 2 pixels down, matching the 2 that _place subtracts
        // from nowY.
        painter.fillRect(QRectF(0, (height() - 1.5) / 2, width(), 1.5), kWeekToday);
    }
};

// The grid's gutter with its hour labels.
class WeekGutter : public QWidget {
public:
    WeekGutter(const AgendaBoard& board, QWidget* parent) : QWidget(parent), _board(board) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QFont font = TiskrelTheme::font(TiskrelTextStyle::bodySmall);
        font.setPixelSize(10);
        painter.setFont(font);
        painter.setPen(TiskrelTheme::colors(this).onSurfaceVariant);
        // Uses the same weekPosition as the day columns, so labels and hour lines stay level, with
        // the text 2 pixels below its line. The closing hour gets no label: a board from 8 to 18
        // ends with 17:00.
        for (qint64 hour = _board.startHour; hour < _board.endHour; ++hour)
            painter.drawText(QRectF(0, weekPosition(hour * 60, _board.startHour) + 2, AgendaWeekView::kGutter - 6, AgendaWeekView::kHour),
                             Qt::AlignRight | Qt::AlignTop, QStringLiteral("%1:00").arg(hour, 2, 10, QLatin1Char('0')));
    }

private:
    const AgendaBoard& _board;
};

QWidget* weekHeaderCell(const AgendaDay& day, QWidget* parent)
{
    auto* cell = new QWidget(parent);
    // The name ends in the date, which makes it unique within the week; the style sheet below
    // selects the cell by it.
    cell->setObjectName(QStringLiteral("agenda-week-date-") + day.date);
    cell->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(6, 4, 4, 4);
    row->setSpacing(6);
    row->addStretch(1);
    auto* weekday = new TiskrelElidedLabel(day.weekday, cell);
    weekday->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(weekday, QStringLiteral("secondary"));
    row->addWidget(weekday);
    // Takes the part of the label before its first space, so a label like "12 mai" shows as "12";
    // a label without a space is shown whole.
    const QString word = day.label.section(QLatin1Char(' '), 0, 0);
    QLabel* number = agenda::text(word, cell, TiskrelTextStyle::titleSmall, QFont::Bold);
    number->setObjectName(QStringLiteral("agenda-week-day-label"));
    if (day.isToday) {
        number->setObjectName(QStringLiteral("agenda-week-today"));
        number->setAlignment(Qt::AlignCenter);
        number->setMinimumWidth(26);
        number->setStyleSheet(QStringLiteral("QLabel { color: white; background: %1; border-radius: 12px; padding: 2px 7px; }").arg(kWeekToday.name()));
    }
    row->addWidget(number);
    row->addStretch(1);
    // Selecting by object name keeps the borders off the labels inside the cell. The colours are
    // looked up inside the callback, so each run uses those the theme has at that moment.
    TiskrelTheme::keepFresh(cell, [cell] {
        const TiskrelColors& c = TiskrelTheme::colors(cell);
        cell->setStyleSheet(QStringLiteral("QWidget#%1 { border-bottom: 1px solid %2; border-left: 1px solid %3; }")
                                .arg(cell->objectName(), c.outlineVariant.name(), weekAlpha(c.outlineVariant, 0.5).name(QColor::HexArgb)));
    });
    return cell;
}

} // namespace

// Shares the room beside the gutter equally among the days, but not below a minimum of 110 pixels,
// or 96 when less than 840 is available. Seven days at 96 need 672 pixels plus the gutter; in a
// narrower view the rows become wider than the view and scroll sideways. Zero days count as one,
// which avoids a division by zero.
qreal AgendaWeekView::_dayWidth(qreal available, qsizetype days)
{
    const qreal least = available >= 840 ? 110 : 96;
    return std::max((available - kGutter) / qreal(std::max<qsizetype>(1, days)), least);
}

// Merges entries with the same id and day into one group, so an appointment present in several
// columns gives one block per day. Groups follow the order in which the board first lists them.
// Hidden columns are dropped before grouping, so first() is a visible entry and an appointment
// whose columns are all hidden disappears. A group has at least one entry, which the callers of
// first() rely on.
QList<AgendaWeekView::Group> AgendaWeekView::_groups(const AgendaBoard& board, const QStringList& hidden)
{
    QList<Group> groups;
    QHash<QString, qsizetype> index;
    for (const AgendaEntry& entry : board.entries) {
        if (hidden.contains(entry.column))
            continue;
        const QString key = entry.id + QLatin1Char('|') + entry.day;
        const auto found = index.constFind(key);
        if (found == index.constEnd()) {
            index.insert(key, groups.size());
            groups.append(Group{entry});
        } else {
            groups[*found].append(entry);
        }
    }
    return groups;
}

// Assigns lanes to one day's groups. Groups linked by overlaps form a cluster and share its lane
// count, so their widths match. Example: A 9:00-11:00 takes lane 0, B 9:30-10:00 lane 1, and C
// 10:00-10:30 reuses lane 1, giving all three 2 lanes. D at 11:00 starts a new cluster and gets
// the full width.
QList<AgendaWeekView::LaneItem> AgendaWeekView::_laneItems(QList<Group> groups)
{
    const auto start = [](const Group& group) { return group.first().startMinutes; };
    const auto end = [](const Group& group) { return group.first().startMinutes + group.first().durationMinutes; };
    // The passes below need ascending starts. At equal starts the longer group comes first and so
    // takes the lane further left; the stable sort keeps the board's order for full ties.
    std::stable_sort(groups.begin(), groups.end(), [&](const Group& a, const Group& b) {
        if (start(a) != start(b))
            return start(a) < start(b);
        return a.first().durationMinutes > b.first().durationMinutes;
    });
    QList<LaneItem> items;
    QList<std::pair<const Group*, int>> cluster;
    QList<qint64> laneEnds;
    qint64 clusterEnd = 0;
    // The lane count is known only when the cluster is complete, so items are written here and not
    // as groups are met. The cluster holds pointers into groups, which must therefore not change
    // after the sort.
    const auto close = [&] {
        for (const auto& [group, lane] : cluster)
            items.append({*group, lane, int(laneEnds.size())});
        cluster.clear();
        laneEnds.clear();
        clusterEnd = 0;
    };
    for (const Group& group : groups) {
        const qint64 s = start(group);
        const qint64 e = end(group);
        // clusterEnd is the latest end so far, not the previous group's end: a short group inside
        // a long one must not end the cluster. A group starting exactly at that end no longer
        // overlaps.
        if (!cluster.isEmpty() && s >= clusterEnd)
            close();
        // Takes the leftmost lane already free at this start, where an end equal to the start
        // counts as free, and opens a new lane when none is.
        int lane = -1;
        for (int i = 0; i < laneEnds.size(); ++i) {
            if (laneEnds.at(i) <= s) {
                lane = i;
                laneEnds[i] = e;
                break;
            }
        }
        if (lane < 0) {
            lane = int(laneEnds.size());
            laneEnds.append(e);
        }
        cluster.append({&group, lane});
        clusterEnd = std::max(clusterEnd, e);
    }
    close();
    return items;
}

// Dots appear only when the group spans at least two different columns, at most four of them in
// entry order; five columns give four dots. A column without a known colour takes the block's own.
QList<QColor> AgendaWeekView::_dots(const Group& group, const QHash<QString, QColor>& columnColours, const QColor& blockColour)
{
    QStringList columns;
    for (const AgendaEntry& entry : group)
        if (!columns.contains(entry.column))
            columns.append(entry.column);
    QList<QColor> dots;
    if (columns.size() < 2)
        return dots;
    for (const QString& column : columns.mid(0, 4))
        dots.append(columnColours.value(column, blockColour));
    return dots;
}

AgendaWeekView::AgendaWeekView(AgendaViewContext context, QWidget* parent) : QWidget(parent), _context(std::move(context))
{
    setObjectName(QStringLiteral("agenda-week-view"));
    // Read from _context, since the constructor's parameter has been moved from. The day and
    // gutter widgets and the absence pointers below refer into this same board, so it must not be
    // replaced while they are in use.
    const AgendaBoard& board = _context.board;
    const TiskrelColors& colors = TiskrelTheme::colors(this);

    QHash<QString, QColor> columnColours;
    QHash<QString, QString> columnNames;
    for (const AgendaColumn& column : board.columns) {
        columnColours.insert(column.id, agenda::_color(column.color));
        columnNames.insert(column.id, column.name);
    }
    const QList<Group> groups = _groups(board, _context.hidden);
    QList<const AgendaBand*> absences;
    for (const AgendaBand& absence : board.absences)
        if (!_context.hidden.contains(absence.column))
            absences.append(&absence);
    bool allDay = false;
    for (const Group& group : groups)
        allDay = allDay || group.first().allDay;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _headerScroll = weekScroll(QStringLiteral("agenda-week-header"), this, false);
    _headerScroll->setFixedHeight(kWeekHeaderHeight);
    _header = new QWidget;
    auto* blank = new QWidget(_header);
    blank->setGeometry(0, 0, kGutter, kWeekHeaderHeight);
    for (const AgendaDay& day : board.days)
        _headerCells.append(weekHeaderCell(day, _header));
    _headerScroll->setWidget(_header);
    column->addWidget(_headerScroll);

    // Each handler carries its own copies of the callback and the id, so it needs nothing from
    // this constructor once built. Without an openDetail callback a tap does nothing.
    const auto open = [openDetail = _context.openDetail](const QString& id) {
        return [openDetail, id] {
            if (openDetail)
                openDetail(id);
        };
    };

    // The row exists only if a visible absence or all-day appointment needs it. Otherwise
    // _wholeDayScroll and _wholeDay stay unset, so later code tests them before use.
    if (!absences.isEmpty() || allDay) {
        _wholeDayScroll = weekScroll(QStringLiteral("agenda-week-whole-day"), this, false);
        _wholeDay = new QWidget;
        _wholeDay->setObjectName(QStringLiteral("agenda-week-whole-day-row"));
        QLabel* label = agenda::text(QStringLiteral("journée"), _wholeDay);
        QFont small = label->font();
        small.setPixelSize(9);
        label->setFont(small);
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
        label->setGeometry(0, 4, kGutter - 4, 14);
        int tallest = 0;
        for (const AgendaDay& day : board.days) {
            auto* cell = new QWidget(_wholeDay);
            cell->setObjectName(QStringLiteral("agenda-week-whole-day-") + day.date);
            auto* chips = new QVBoxLayout(cell);
            chips->setContentsMargins(2, 2, 2, 2);
            chips->setSpacing(2);
            for (const AgendaBand* absence : absences) {
                if (absence->day != day.date)
                    continue;
                const QColor colour = columnColours.value(absence->column, colors.onSurfaceVariant);
                QLabel* chip = weekChip(columnNames.value(absence->column) + QStringLiteral(" · ") + absence->label, colour, true, cell);
                chip->setObjectName(QStringLiteral("agenda-week-absence-") + absence->column);
                chips->addWidget(chip);
            }
            for (const Group& group : groups) {
                const AgendaEntry& first = group.first();
                if (first.day != day.date || !first.allDay)
                    continue;
                auto* tap = new TapFrame(open(first.id), cell);
                tap->setObjectName(QStringLiteral("agenda-week-all-day-") + first.id);
                auto* inside = new QVBoxLayout(tap);
                inside->setContentsMargins(0, 0, 0, 0);
                QLabel* chip = weekChip(first.title, columnColours.value(first.column, colors.primary), false, tap);
                // Lets the press pass through the chip to the TapFrame around it, which holds the
                // handler.
                chip->setAttribute(Qt::WA_TransparentForMouseEvents);
                inside->addWidget(chip);
                chips->addWidget(tap);
            }
            chips->addStretch(1);
            // The fullest day decides the height of the whole row. Two absence chips of 20 pixels,
            // with margins and spacing of 2, need 2 + 20 + 2 + 20 + 2 = 46.
            tallest = std::max(tallest, cell->sizeHint().height());
            _wholeDayCells.append(cell);
        }
        // Stored as a property so that _place can give the content and its cells the same height
        // on every resize. An all but empty row still gets 24 pixels.
        _wholeDay->setProperty("rowHeight", std::max(tallest, 24));
        _wholeDayScroll->setFixedHeight(std::max(tallest, 24));
        _wholeDayScroll->setWidget(_wholeDay);
        column->addWidget(_wholeDayScroll);
    }

    _gridScroll = weekScroll(QStringLiteral("agenda-week-grid"), this, true);
    _grid = new QWidget;
    _grid->setObjectName(QStringLiteral("agenda-week-canvas"));
    auto* gutter = new WeekGutter(_context.board, _grid);
    gutter->setGeometry(0, 0, kGutter, qCeil(gridHeight()));
    const qreal grid = gridHeight();
    const QTime now = Clock::now().time();
    const qint64 minute = now.hour() * 60 + now.minute();
    for (int index = 0; index < board.days.size(); ++index) {
        const AgendaDay& day = board.days.at(index);
        auto* area = new WeekDay(_context.board, day.isToday, _grid);
        // Days become drop targets only if the board can be managed and has hours to show.
        // Otherwise _targets stays empty and _dayAt finds nothing. The object name tells the two
        // kinds of day apart.
        const bool drops = board.canManage && grid > 0;
        area->setObjectName((drops ? QStringLiteral("agenda-drop-day-") : QStringLiteral("agenda-week-day-")) + day.date);
        _days.append(area);
        if (drops)
            _targets.append({day.date, area});

        // Lanes are worked out day by day, so overlaps on Monday do not narrow Tuesday's blocks.
        // All-day groups are left out because the row above shows them.
        QList<Group> timed;
        for (const Group& group : groups)
            if (group.first().day == day.date && !group.first().allDay)
                timed.append(group);
        for (const LaneItem& item : _laneItems(timed)) {
            const AgendaEntry& first = item.entries.first();
            const QColor colour = columnColours.contains(first.column) ? columnColours.value(first.column) : agenda::_color(first.color);
            auto* holder = new QWidget(area);
            holder->setObjectName(QStringLiteral("agenda-week-event-") + first.id);
            auto* block = new AgendaBlock(first, colour, open(first.id));
            block->setDots(_dots(item.entries, columnColours, colour));
            // A block that may be moved is wrapped in a drag source that reports to this view.
            // Either way the result fills the holder, so _place has to move only the holder.
            QWidget* shown = block;
            if (AgendaDayView::_canDrag(board, first))
                shown = new AgendaDragSource(block, this);
            shown->setParent(holder);
            auto* fill = new QVBoxLayout(holder);
            fill->setContentsMargins(0, 0, 0, 0);
            fill->addWidget(shown);
            // Top and height depend on the times alone and are settled here; the lane and lane
            // count are kept for _place, which derives left and width from the current day width.
            _placed.append({holder, index, item.lane, item.lanes, weekPosition(first.startMinutes, board.startHour),
                            agenda::bandHeight(first.durationMinutes, kHour, 22, grid)});
        }
        // Both limits are included: with hours 8 to 18 the line shows from minute 480 to 1080. It
        // is created after the day's blocks and so is stacked above them.
        if (day.isToday && grid > 0 && minute >= board.startHour * 60 && minute <= board.endHour * 60) {
            auto* line = new WeekNowLine(area);
            line->setObjectName(QStringLiteral("agenda-week-now"));
            line->setProperty("nowY", weekPosition(minute, board.startHour));
            _nowLines.append(line);
        }
    }
    _gridScroll->setWidget(_grid);
    column->addWidget(_gridScroll, 1);

    // The three rows scroll sideways as one.
    QScrollBar* sideways = _gridScroll->horizontalScrollBar();
    // The grid has the only visible sideways bar, so its value drives the other rows. The
    // whole-day row may not exist.
    connect(sideways, &QScrollBar::valueChanged, this, [this](int value) {
        _headerScroll->horizontalScrollBar()->setValue(value);
        if (_wholeDayScroll)
            _wholeDayScroll->horizontalScrollBar()->setValue(value);
    });
    _place();
}

// Zero, not negative, when the closing hour is not after the opening one; the constructor then
// offers neither drop targets nor a time line.
qreal AgendaWeekView::gridHeight() const
{
    return std::max<qreal>(0, qreal(_context.board.endHour - _context.board.startHour) * kHour);
}

void AgendaWeekView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _place();
}

void AgendaWeekView::_place()
{
    const qsizetype days = _context.board.days.size();
    const qreal grid = gridHeight();
    // The room the grid leaves beside its own scroll bar, when it needs one.
    qreal available = width();
    // Whether the vertical bar is needed is worked out from heights, not read from the bar, whose
    // state may lag behind during a resize. With a grid of 600 in a view of 500 and no whole-day
    // row, 456 pixels remain, so the bar's width is deducted.
    const int below = kWeekHeaderHeight + (_wholeDayScroll ? _wholeDayScroll->height() : 0);
    if (grid > height() - below)
        available -= _gridScroll->verticalScrollBar()->sizeHint().width();
    _width = _dayWidth(available, days);
    const int total = qCeil(_width * qreal(std::max<qsizetype>(1, days)) + kGutter);
    // Widths are differences between rounded edges, so neighbouring days meet without gaps or
    // overlaps. At a day width of 100.4 the first two edges after the gutter fall at 100 and 201,
    // giving spans of 100 and 101.
    const auto x = [this](int index) { return qRound(kGutter + _width * index); };
    const auto span = [&](int index) { return x(index + 1) - x(index); };

    _header->resize(total, kWeekHeaderHeight);
    for (int index = 0; index < _headerCells.size(); ++index)
        _headerCells.at(index)->setGeometry(x(index), 0, span(index), kWeekHeaderHeight);
    if (_wholeDay) {
        const int rowHeight = _wholeDay->property("rowHeight").toInt();
        _wholeDay->resize(total, rowHeight);
        for (int index = 0; index < _wholeDayCells.size(); ++index)
            _wholeDayCells.at(index)->setGeometry(x(index), 0, span(index), rowHeight);
    }
    const int gridPixels = qCeil(grid);
    _grid->resize(total, gridPixels);
    for (int index = 0; index < _days.size(); ++index)
        _days.at(index)->setGeometry(x(index), 0, span(index), gridPixels);
    // Leaves 2 pixels free on each side of the day. At a width of 120, two lanes get 58 pixels
    // each, starting at 2 and 60.
    const qreal lanesArea = _width - 4;
    for (const Placed& placed : _placed) {
        const qreal left = lanesArea * placed.lane / std::max(1, placed.lanes) + 2;
        const qreal width = lanesArea / std::max(1, placed.lanes);
        placed.widget->setGeometry(QRectF(left, placed.top, width, placed.height).toRect());
    }
    // Must follow the placing of the days, because the line takes its width from its parent day.
    for (QWidget* line : _nowLines)
        line->setGeometry(0, qRound(line->property("nowY").toReal() - 2), line->parentWidget()->width(), 4);
}

// y is the top of the dropped block in the day's own coordinates, from which dropMinute derives
// the new start. A board without hours or a day that is not a valid date leaves the appointment
// where it was.
void AgendaWeekView::_dropWeekDay(const AgendaEntry& entry, const QString& day, qreal y)
{
    const AgendaBoard& board = _context.board;
    const QDate date = QDate::fromString(day, QStringLiteral("yyyy-MM-dd"));
    if (board.endHour <= board.startHour || !date.isValid())
        return;
    // No worker: the appointment keeps its workers and resources.
    AgendaDayView::_move(_context, entry, date, agenda::dropMinute(y, entry.durationMinutes, board.startHour, board.endHour, kHour),
                         std::nullopt);
}

// Finds the drop target under a global point, or null over the gutter, outside the grid or when
// there are no targets. The viewport is tested first because a day's rectangle also covers its
// scrolled-off part, which may lie behind the header.
AgendaDropArea* AgendaWeekView::_dayAt(QPointF globalPointer) const
{
    // What is scrolled out of sight takes nothing.
    if (!QRectF(_gridScroll->viewport()->rect()).contains(_gridScroll->viewport()->mapFromGlobal(globalPointer)))
        return nullptr;
    for (const auto& [day, area] : _targets)
        if (QRectF(area->rect()).contains(area->mapFromGlobal(globalPointer)))
            return area;
    return nullptr;
}

// Sets the state of every target on each move, so the day just left loses its tint, and a null
// result clears them all.
void AgendaWeekView::dragHover(QPointF globalPointer)
{
    AgendaDropArea* under = _dayAt(globalPointer);
    for (const auto& [day, area] : _targets)
        area->setHovered(area == under);
}

// The pointer chooses the day, but the block's top edge sets the time: a block grabbed 30 pixels
// below its top does not land 30 pixels late. Hover tints are cleared even when the drop hits no
// day, in which case nothing moves.
void AgendaWeekView::dragDrop(const AgendaEntry& entry, QPointF globalPointer, QPointF globalTopLeft)
{
    AgendaDropArea* under = _dayAt(globalPointer);
    for (const auto& [day, area] : _targets) {
        area->setHovered(false);
        if (area == under)
            _dropWeekDay(entry, day, area->mapFromGlobal(globalTopLeft).y());
    }
}
