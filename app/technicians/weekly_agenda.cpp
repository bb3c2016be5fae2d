/*
 * Lays appointments out on an hour grid, one column per day, under a row of clickable day headers.
 * _eventBlocks turns the JSON records into coloured rectangles; the body caches them for its width
 * and uses that same list to paint and to find the block under a click. Such a click hands the
 * record's index to _showAgendaDetail, which opens a sheet, while a header click leaves through
 * the day callback. The headers sit outside the scroll area, so _placeHeaders has to follow its
 * sideways scroll and width. Headers and body both size their columns with dayWidth, which keeps
 * them aligned.
 */
#include "technicians/weekly_agenda.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "technicians/services/technician_planning_data.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

using namespace technicians;

namespace {

// Milliseconds the selected day's header takes to fade its tint in.
constexpr int kAgendaHeaderTintMs = 180;

// Up to maxLines lines of text in rect, the last one cut with an ellipsis.
void agendaDrawLines(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, int maxLines,
                     qreal lineHeight)
{
    // These metrics must come from the font given to the layout, or the ellipsis would be measured
    // at another width than the wrapping.
    const QFontMetricsF metrics(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    QList<QString> lines;
    for (int n = 0; n < maxLines; ++n) {
        QTextLine line = layout.createLine();
        // The text ran out before maxLines, so fewer lines are drawn.
        if (!line.isValid())
            break;
        // The width has to be set before textLength is read: it is what decides where this line
        // breaks.
        line.setLineWidth(rect.width());
        // The last permitted line takes the whole rest of the text, not just its wrapped part, so
        // the ellipsis appears exactly when something is left over. With maxLines 1 that is the
        // entire text; simplified() also turns line breaks in it into spaces.
        if (n == maxLines - 1)
            lines.append(metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, rect.width()));
        else
            lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    painter.setFont(font);
    qreal y = rect.top();
    for (const QString& line : lines) {
        painter.drawText(QRectF(rect.left(), y, rect.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}

// One day header: weekday, day of the month in a circle, tinted when selected.
class AgendaDayHeader : public QWidget {
public:
    // The selection is fixed for the widget's life; showing another selected day takes new
    // headers. An empty onTap is accepted and makes clicks do nothing.
    AgendaDayHeader(QDateTime day, bool selected, std::function<void(const QDateTime&)> onTap, QWidget* parent)
        : QWidget(parent), _day(std::move(day)), _selected(selected), _onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        _tint = new QVariantAnimation(this);
        _tint->setDuration(kAgendaHeaderTintMs);
        _tint->setStartValue(0.0);
        _tint->setEndValue(selected ? 1.0 : 0.0);
        // Each animation step stores the level and asks for a repaint; paintEvent turns it into
        // opacity.
        connect(_tint, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            _tintLevel = value.toDouble();
            update();
        });
        // The animation deletes itself when it ends, so _tint must not be used once it has been
        // started. An unselected header never starts it and stays at level 0.
        if (selected)
            _tint->start(QAbstractAnimation::DeleteWhenStopped);
    }

    const QDateTime& day() const { return _day; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The release must still lie inside the header, so pressing and then dragging off cancels
        // the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
            _onTap(_day);
    }

    void paintEvent(QPaintEvent*) override
    {
        static const char* const weekdays[] = {"LUN.", "MAR.", "MER.", "JEU.", "VEN.", "SAM.", "DIM."};
        const TiskrelColors& c = TiskrelTheme::colors(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (_tintLevel > 0) {
            QColor tint = c.primaryContainer;
            // The level scales the opacity: halfway through the fade, 0.5 gives 0.21, and the end
            // value is 0.42.
            tint.setAlphaF(0.42 * _tintLevel);
            painter.fillRect(rect(), tint);
        }
        QFont weekdayFont = TiskrelTheme::font(TiskrelTextStyle::labelSmall, QFont::Black);
        weekdayFont.setPixelSize(11);
        weekdayFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
        painter.setFont(weekdayFont);
        painter.setPen(_selected ? c.primary : c.onSurfaceVariant);
        const QFontMetrics weekdayMetrics(weekdayFont);
        // Centres the weekday text, a gap of 5 and the circle of 38 as one group; the circle's
        // position below repeats the same numbers, so change them together.
        const int top = (height() - (weekdayMetrics.height() + 5 + 38)) / 2;
        // dayOfWeek() runs from 1 for Monday to 7 for Sunday, hence the minus one. An invalid date
        // would give 0 and index before the array, so the days passed in must be valid.
        painter.drawText(QRect(0, top, width(), weekdayMetrics.height()), Qt::AlignCenter,
                         QString::fromLatin1(weekdays[_day.date().dayOfWeek() - 1]));
        const QRectF circle((width() - 38) / 2.0, top + weekdayMetrics.height() + 5, 38, 38);
        // Today's circle is filled as well, even when another day is selected; only the background
        // tint and the weekday colour tell the two apart.
        const bool filled = _selected || _day.date() == Clock::now().date();
        if (filled) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(c.primary);
            painter.drawEllipse(circle);
        }
        QFont dayFont = TiskrelTheme::font(TiskrelTextStyle::titleLarge, QFont::Black);
        dayFont.setPixelSize(18);
        painter.setFont(dayFont);
        painter.setPen(filled ? c.onPrimary : c.onSurface);
        painter.drawText(circle, Qt::AlignCenter, QString::number(_day.date().day()));
    }

private:
    QDateTime _day;
    bool _selected;
    std::function<void(const QDateTime&)> _onTap;
    // Child of this widget, but gone as soon as a started fade has finished.
    QVariantAnimation* _tint;
    // From 0 (no tint) to 1 (full tint), written by the animation and read by paintEvent.
    double _tintLevel = 0;
};

// The painted body: columns, hour grid, blocks, current-time line.
class AgendaBody : public QWidget {
public:
    // Built without a parent because the scroll area takes ownership in setWidget. The agenda's
    // days must already be set, since the minimum width is computed from them here.
    explicit AgendaBody(WeeklyAgenda* agenda) : QWidget(nullptr), _agenda(agenda)
    {
        setObjectName(QStringLiteral("technicians-agenda-body"));
        setFixedHeight(WeeklyAgenda::kGridHeight);
        // The scroll area stretches the body to its viewport but not below this width; on a
        // narrower viewport it scrolls sideways instead.
        setMinimumWidth(WeeklyAgenda::totalWidth(std::nullopt, int(agenda->days().size())));
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // Ensures the rectangles match the current width even if no paint has happened since the
        // last resize.
        _prepare();
        // The topmost block is the last one drawn.
        for (auto it = _blocks.crbegin(); it != _blocks.crend(); ++it)
            if (it->block.rect.contains(event->position())) {
                // The block's own index is passed, not its place in _blocks, because records
                // without a block shift the two apart.
                _agenda->_showAgendaDetail(it->block.index);
                return;
            }
    }

    void paintEvent(QPaintEvent* event) override
    {
        const TiskrelColors& c = TiskrelTheme::colors(this);
        QPainter painter(this);
        painter.setClipRect(event->rect());
        const QList<QDateTime>& days = _agenda->days();
        const int count = int(days.size());
        // Computed from the body's full width, not the visible part, so columns stay put while
        // scrolling.
        const double dayWidth = WeeklyAgenda::dayWidth(width(), count);

        // Column backgrounds.
        for (int i = 0; i < count; ++i) {
            const QRectF column(WeeklyAgenda::kGutter + i * dayWidth, 0, dayWidth, WeeklyAgenda::kGridHeight);
            // The selected day's tint replaces the alternating tone, so a selected odd column gets
            // one fill, not two.
            if (_isSameDay(days.at(i), _agenda->selectedDay())) {
                QColor tint = c.primaryContainer;
                tint.setAlphaF(0.12);
                painter.fillRect(column, tint);
            } else if (i % 2 == 1) {
                QColor tone = c.surfaceContainerHigh;
                tone.setAlphaF(0.38);
                painter.fillRect(column, tone);
            }
        }

        // Hour grid.
        QFont hourFont = TiskrelTheme::font(TiskrelTextStyle::labelSmall);
        painter.setFont(hourFont);
        QColor line = c.outlineVariant;
        QColor halfLine = c.outlineVariant;
        halfLine.setAlphaF(0.45);
        for (int h = WeeklyAgenda::kFirstHour; h <= WeeklyAgenda::kLastHour; ++h) {
            const int y = (h - WeeklyAgenda::kFirstHour) * WeeklyAgenda::kHourHeight;
            painter.setPen(c.onSurfaceVariant);
            // The label box is 14 high and starts 7 above the line, which centres the text on it;
            // it ends at x 49.
            painter.drawText(QRect(0, y - 7, 49, 14), Qt::AlignRight | Qt::AlignVCenter,
                             QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0')));
            painter.fillRect(QRectF(WeeklyAgenda::kGutter, y, width() - WeeklyAgenda::kGutter, 1), line);
            // The last hour closes the grid, so it has no half-hour line below it.
            if (h < WeeklyAgenda::kLastHour)
                painter.fillRect(QRectF(WeeklyAgenda::kGutter, y + WeeklyAgenda::kHourHeight / 2, width() - WeeklyAgenda::kGutter, 1),
                                 halfLine);
        }
        // Runs to count inclusive: n columns have n + 1 edges.
        for (int i = 0; i <= count; ++i)
            painter.fillRect(QRectF(WeeklyAgenda::kGutter + i * dayWidth, 0, 1, WeeklyAgenda::kGridHeight), line);

        // Blocks, in list order.
        painter.setRenderHint(QPainter::Antialiasing);
        // Comes before the loop because the blocks are laid out on demand; a repaint at an
        // unchanged width reuses them.
        _prepare();
        for (const Shown& shown : _blocks) {
            // Blocks outside the repainted area are skipped. The margins leave room for the
            // shadow, which reaches 5 past the sides and 4 + 5 = 9 below; a test on the bare
            // rectangle would cut shadows off during partial repaints.
            if (!shown.block.rect.adjusted(-12, -12, 12, 16).intersects(event->rect()))
                continue;
            _paintBlock(painter, shown);
        }

        // Current-time line, where the clock says now.
        if (const std::optional<QPointF> start = WeeklyAgenda::_currentTimeLine(days, Clock::now(), dayWidth)) {
            const QColor red = QColor::fromRgba(WeeklyAgenda::kTimeLineColor);
            painter.setPen(Qt::NoPen);
            painter.setBrush(red);
            // The dot of radius 4 is centred 4 to the right, so it touches the column's left edge,
            // and the line starts where the dot ends, at 8.
            painter.drawEllipse(QPointF(start->x() + 4, start->y()), 4, 4);
            painter.fillRect(QRectF(start->x() + 8, start->y() - 0.75, dayWidth - 8, 1.5), red);
        }
    }

private:
    // A block with its texts, read once for the widget's inputs and width.
    struct Shown {
        AgendaBlock block;
        QString client;
        QString span;
        QString address;
    };

    // Lays the blocks out and reads their texts once per width, for painting and clicks alike.
    // Width is the only key, so the cache holds only while the agenda's days, interventions and
    // technicians stay as they were; code that changes them must also reset _preparedWidth.
    void _prepare()
    {
        if (_preparedWidth == width())
            return;
        _preparedWidth = width();
        _blocks.clear();
        const QList<Json>& interventions = _agenda->interventions();
        for (const AgendaBlock& block :
             WeeklyAgenda::_eventBlocks(_agenda->days(), interventions, _agenda->technicians(), WeeklyAgenda::dayWidth(width(), int(_agenda->days().size())))) {
            // block.index points into the full list, which keeps texts and rectangle on the same
            // record although _eventBlocks leaves some records out.
            const Json& intervention = interventions.at(block.index);
            _blocks.append({block, _clientName(intervention),
                            _time(json::at(intervention, "date_debut")) + QStringLiteral(" – ") + _time(json::at(intervention, "date_fin")),
                            json::textOf(json::at(intervention, "adresse")).trimmed()});
        }
    }

    static void _paintBlock(QPainter& painter, const Shown& shown)
    {
        const AgendaBlock& block = shown.block;
        const QRectF& r = block.rect;
        // A soft shadow in the block's colour, 4 below, spread over about 10.
        painter.setPen(Qt::NoPen);
        // Two stacked rounded rectangles, grown by 2.5 and then 5, imitate a blur. Each has half
        // of the 0.22 opacity, so the shade is strongest where they overlap. The corner radius
        // grows with the spread to keep the outlines parallel.
        for (int step = 1; step <= 2; ++step) {
            QColor shade = block.color;
            shade.setAlphaF(0.22 / 2.0);
            const qreal spread = step * 10.0 / 4.0;
            painter.setBrush(shade);
            painter.drawRoundedRect(r.translated(0, 4).adjusted(-spread, -spread, spread, spread), 14 + spread, 14 + spread);
        }
        QColor fill = block.color;
        fill.setAlphaF(0.94);
        QColor border(Qt::white);
        border.setAlphaF(0.34);
        painter.setBrush(fill);
        // The pen is 1 wide and centred on the path, so the half-pixel inset in the next call
        // keeps the border inside the block.
        painter.setPen(QPen(border, 1));
        painter.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);

        // Height left inside the 1-pixel border at top and bottom. It drives the choices below:
        // under 55 the top padding shrinks from 8 to 5, from 72 there is room for an address line,
        // from 105 for two.
        const double inner = r.height() - 2;
        const double top = inner < 55 ? 5 : 8;
        QRectF content = r.adjusted(1 + 10, 1 + top, -(1 + 8), -(1 + 5));
        // setClipRect replaces the clip of the repaint area instead of narrowing it. Without the
        // matching restore, the blocks and time line drawn next would be cut to this block.
        painter.save();
        painter.setClipRect(r.adjusted(1, 1, -1, -1));
        QColor ink = block.textColor;
        painter.setPen(ink);
        QFont name = TiskrelTheme::font(TiskrelTextStyle::bodySmall, QFont::Black);
        name.setPixelSize(12);
        const QFontMetricsF nameMetrics(name);
        painter.setFont(name);
        painter.drawText(QRectF(content.left(), content.top(), content.width(), nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         nameMetrics.elidedText(shown.client, Qt::ElideRight, content.width()));
        // y is the top of the next text row and moves down by each row's measured height.
        qreal y = content.top() + nameMetrics.height() + 2;
        QFont times = TiskrelTheme::font(TiskrelTextStyle::bodySmall, QFont::Bold);
        times.setPixelSize(10);
        const QFontMetricsF timeMetrics(times);
        QColor timeInk = ink;
        timeInk.setAlphaF(0.9);
        painter.setPen(timeInk);
        painter.setFont(times);
        painter.drawText(QRectF(content.left(), y, content.width(), timeMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         timeMetrics.elidedText(shown.span, Qt::ElideRight, content.width()));
        y += timeMetrics.height();
        const QString& address = shown.address;
        // A block 74 high has an inner height of 72 and just shows the address; at 73 it is left
        // out. A blank address is skipped at any height.
        if (inner >= 72 && !address.isEmpty()) {
            QFont small = TiskrelTheme::font(TiskrelTextStyle::bodySmall);
            // 9.5 pixels: whole-pixel sizes would round it, a point size keeps the half.
            small.setPointSizeF(9.5 * 72.0 / 96.0);
            QColor addressInk = ink;
            addressInk.setAlphaF(0.78);
            painter.setPen(addressInk);
            const int lines = inner >= 105 ? 2 : 1;
            agendaDrawLines(painter, QRectF(content.left(), y + 3, content.width(), 9.5 * 1.2 * lines), address, small, lines, 9.5 * 1.2);
        }
        painter.restore();
    }

    // Not owned: the agenda owns this body through its scroll area and outlives it.
    WeeklyAgenda* _agenda;
    // In list order, which is also drawing order; the click search walks it backwards.
    QList<Shown> _blocks;
    // Width that _blocks was laid out for. No widget has width -1, so the first _prepare does the
    // work.
    int _preparedWidth = -1;
};

} // namespace

// The lists are taken over as this widget's own copies, and the initialisers move the arguments
// out, so the body below must read the members and not the parameters of the same data.
WeeklyAgenda::WeeklyAgenda(QList<QDateTime> days, QDateTime selectedDay, QList<Json> interventions, QList<Json> technicians,
                           DaySelected onDaySelected, QWidget* parent)
    : QWidget(parent), _days(std::move(days)), _selected(std::move(selectedDay)), _interventions(std::move(interventions)),
      _technicians(std::move(technicians)), _onDaySelected(std::move(onDaySelected))
{
    setObjectName(QStringLiteral("technicians-week-grid"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The header row clips a strip as wide as the body, moved with its sideways scroll.
    _headerClip = new QWidget(this);
    _headerClip->setFixedHeight(kHeaderHeight);
    _headerStrip = new QWidget(_headerClip);
    for (const QDateTime& day : _days) {
        auto* header = new AgendaDayHeader(day, _isSameDay(day, _selected), _onDaySelected, _headerStrip);
        header->setObjectName(QStringLiteral("technicians-day-%1").arg(day.date().toString(Qt::ISODate)));
        _headers.append(header);
    }
    column->addWidget(_headerClip);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    TiskrelTheme::keepFresh(divider, [divider] {
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(TiskrelTheme::colors(divider).outlineVariant.name()));
    });
    column->addWidget(divider);

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("technicians-agenda-scroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    // The body reads days() in its constructor and the two connections below need the scroll area
    // filled, so it is made after the members and before them.
    _body = new AgendaBody(this);
    _scroll->setWidget(_body);
    column->addWidget(_scroll, 1);
    connect(_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { _placeHeaders(); });
    // The range can change when the body or viewport changes width while the scroll value stays
    // the same, so valueChanged alone would miss it.
    connect(_scroll->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { _placeHeaders(); });
}

// With no width given, returns the least that fits: kMinDayWidth for each day plus the hour
// gutter. A given width is used when larger and raised to that least otherwise.
int WeeklyAgenda::totalWidth(std::optional<int> available, int dayCount)
{
    const int least = kMinDayWidth * dayCount + kGutter;
    return available ? std::max(*available, least) : least;
}

// Shares what remains beside the gutter equally: a total of kGutter + 840 over 7 days gives 120
// each. An empty week gives 0 instead of dividing by zero.
double WeeklyAgenda::dayWidth(int totalWidth, int dayCount) { return dayCount > 0 ? double(totalWidth - kGutter) / dayCount : 0; }

double WeeklyAgenda::currentDayWidth() const { return dayWidth(_body->width(), int(_days.size())); }

// Places each intervention that has a readable start on one of the days; others are left out
// without an error. Blocks are not set side by side: appointments that overlap in time share the
// full column width, and the later one in the list covers the earlier.
QList<AgendaBlock> WeeklyAgenda::_eventBlocks(const QList<QDateTime>& days, const QList<Json>& interventions,
                                              const QList<Json>& technicians, double dayWidth)
{
    // Technicians by their "keycloak_id" as sent; a later record replaces an earlier one.
    QHash<QString, const Json*> index;
    // The hash stores pointers into the caller's list, which is why the loop takes references and
    // the hash must not outlive this call. Blank keys are left out, so a record without an id
    // cannot match a technician without one.
    for (const Json& technician : technicians) {
        const QString key = json::textOf(json::at(technician, "keycloak_id"));
        if (!key.trimmed().isEmpty())
            index.insert(key, &technician);
    }
    QList<AgendaBlock> blocks;
    for (int i = 0; i < interventions.size(); ++i) {
        const Json& intervention = interventions.at(i);
        const std::optional<QDateTime> start = _parseDate(json::at(intervention, "date_debut"));
        if (!start)
            continue;
        const auto column = std::find_if(days.cbegin(), days.cend(), [&](const QDateTime& day) { return _isSameDay(day, *start); });
        if (column == days.cend())
            continue;
        // A missing or unreadable end counts as one hour after the start.
        const QDateTime end = _parseDate(json::at(intervention, "date_fin")).value_or(start->addSecs(3600));
        // Minutes below the top of the grid, held within 16 hours. A start half an hour before
        // kFirstHour gives -60 + 30 = -30 and is pinned to 0, the top edge.
        const int startMinute = std::clamp((start->time().hour() - kFirstHour) * 60 + start->time().minute(), 0, 960);
        // Whole minutes, held between half an hour and eight hours: 10 minutes or an end before
        // the start become 30, ten hours become 480. The pixel height is then limited again, so a
        // short visit stays readable and clickable.
        const qint64 duration = std::clamp<qint64>(start->secsTo(end) / 60, 30, 480);
        const double height = std::clamp(duration / 60.0 * kHourHeight, double(kMinBlockHeight), double(kMaxBlockHeight));

        Json technician = Json::object();
        // Copied, so the merge below leaves the shared technician record untouched.
        if (const auto found = index.constFind(json::textOf(json::at(intervention, "keycloak_id"))); found != index.constEnd())
            technician = **found;
        // Fields sent with the intervention win over the technician list; the list only fills in
        // what "utilisateur" lacks, and the result decides the colour.
        const Json& own = json::at(intervention, "utilisateur");
        if (own.is_object())
            for (auto it = own.begin(); it != own.end(); ++it)
                technician[it.key()] = it.value();

        AgendaBlock block;
        block.index = i;
        block.column = int(column - days.cbegin());
        block.color = _profileColor(technician);
        block.textColor = textColorOn(block.color);
        // The column offset and start time give the corner: 90 minutes sit 1.5 hour heights down,
        // plus the top inset. Taking the side inset off the width twice leaves a gap on both
        // sides.
        block.rect = QRectF(kGutter + block.column * dayWidth + kBlockInset, startMinute / 60.0 * kHourHeight + kBlockTopInset,
                            dayWidth - 2 * kBlockInset, height);
        blocks.append(block);
    }
    return blocks;
}

// Gives the left end of the line, or nothing when today is not among the days or the hour lies
// outside kFirstHour to kLastHour. The clock value is passed in, so the result depends on the
// arguments alone.
std::optional<QPointF> WeeklyAgenda::_currentTimeLine(const QList<QDateTime>& days, const QDateTime& now, double dayWidth)
{
    const auto column = std::find_if(days.cbegin(), days.cend(), [&](const QDateTime& day) { return _isSameDay(day, now); });
    const int hour = now.time().hour();
    if (column == days.cend() || hour < kFirstHour || hour > kLastHour)
        return std::nullopt;
    return QPointF(kGutter + (column - days.cbegin()) * dayWidth,
                   ((hour - kFirstHour) * 60 + now.time().minute()) / 60.0 * kHourHeight);
}

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted, green
// most. The weights add up to 1, so black gives 0 and white 1; alpha is ignored.
double WeeklyAgenda::luminance(const QColor& color)
{
    const auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QRgb rgb = color.rgba();
    return 0.2126 * linear(qRed(rgb) / 255.0) + 0.7152 * linear(qGreen(rgb) / 255.0) + 0.0722 * linear(qBlue(rgb) / 255.0);
}

// The limit is exclusive and falls between two neighbouring greys: 200 has a luminance of about
// 0.578 and gets white text, 201 about 0.584 and gets the dark one.
QColor WeeklyAgenda::textColorOn(const QColor& color) { return luminance(color) > 0.58 ? QColor::fromRgba(kDarkText) : QColor(Qt::white); }

void WeeklyAgenda::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _placeHeaders();
}

void WeeklyAgenda::_placeHeaders()
{
    // Before its first layout the body may still be narrower than its minimum, so the width is
    // raised to that least.
    const int width = std::max(_body->width(), totalWidth(std::nullopt, int(_days.size())));
    // Shifting the strip left by the scroll value keeps each header above its column.
    _headerStrip->setGeometry(-_scroll->horizontalScrollBar()->value(), 0, width, kHeaderHeight);
    const double day = dayWidth(width, int(_days.size()));
    for (int i = 0; i < _headers.size(); ++i) {
        // Both edges are rounded, not the width, so one header ends exactly where the next begins.
        // With columns of 100.4 the edges fall at 0, 100 and 201 past the gutter, giving widths
        // 100 and 101 without a gap.
        const int left = qRound(kGutter + i * day);
        const int right = qRound(kGutter + (i + 1) * day);
        _headers.at(i)->setGeometry(left, 0, right - left, kHeaderHeight);
    }
}

namespace {

QLabel* agendaSheetText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // The texts come from records; plain format shows any tags in them literally instead of
    // rendering them.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The builder is taken by value so that it lives in the coroutine's frame while the dialog is
// open. The dialog's result is not used.
QCoro::Task<void> agendaShowSheet(QWidget* context, FocusRoute::Builder builder)
{
    co_await showFocusDialog<bool>(context, std::move(builder));
}

} // namespace

void WeeklyAgenda::_showAgendaDetail(int index)
{
    // Ignores an index outside the list instead of reading past it.
    if (index < 0 || index >= _interventions.size())
        return;
    // A copy, captured by the builder, so the sheet's content depends neither on this widget nor
    // on its list when it is built.
    const Json intervention = _interventions.at(index);
    FocusRoute::Builder builder = [intervention](FocusRoute*) -> QWidget* {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 8);
        column->setSpacing(0);
        const Json technician = _map(json::at(intervention, "utilisateur"));
        QLabel* who = agendaSheetText(_userDisplayName(technician) + QStringLiteral(" • ") + _time(json::at(intervention, "date_debut")) +
                                          QStringLiteral(" – ") + _time(json::at(intervention, "date_fin")),
                                      body);
        who->setObjectName(QStringLiteral("technicians-sheet-who"));
        column->addWidget(who);
        const QString address = json::textOf(json::at(intervention, "adresse")).trimmed();
        if (!address.isEmpty()) {
            column->addSpacing(8);
            QLabel* place = agendaSheetText(address, body);
            place->setObjectName(QStringLiteral("technicians-sheet-address"));
            column->addWidget(place);
        }
        column->addSpacing(12);
        QLabel* chip = agendaSheetText(statusText(intervention), body);
        chip->setObjectName(QStringLiteral("technicians-sheet-status"));
        // Without wrapping, and with the stretch after it in the row, the chip stays as wide as
        // its text instead of filling the sheet.
        chip->setWordWrap(false);
        TiskrelTheme::setRole(chip, QStringLiteral("tintTile"));
        chip->setMinimumHeight(26);
        chip->setContentsMargins(10, 2, 10, 2);
        auto* chipRow = new QHBoxLayout;
        chipRow->addWidget(chip);
        chipRow->addStretch(1);
        column->addLayout(chipRow);

        auto* dialog = new FocusDialog(_clientName(intervention), body);
        dialog->setObjectName(QStringLiteral("technicians-sheet"));
        QFont title = TiskrelTheme::font(TiskrelTextStyle::titleLarge, QFont::Black);
        title.setPixelSize(22);
        dialog->titleRow()->titleLabel()->setFont(title);
        // The title is the client's name from the record, so it is kept as plain text like the
        // labels.
        dialog->titleRow()->titleLabel()->setTextFormat(Qt::PlainText);
        dialog->setProperty(FocusRoute::kMaxHeightShareProperty, 0.6);
        return dialog;
    };
    launch(this, agendaShowSheet(this, std::move(builder)));
}
