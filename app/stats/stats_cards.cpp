/*
 * Turns the figures of a statistics report into Qt widgets: key-figure cards, a bar chart with its
 * legend, and tables whose rows can be tapped. The rules that need no widget come first (column
 * count, wording and tone of a change, bar geometry) and the views below call them. Cards and
 * tables build their children once, in their constructors; the fitted value and the bars paint
 * themselves and measure anew at each paint. A tap on a row leaves through the callback handed to
 * the table.
 */
#include "stats/stats_cards.h"

#include "core/ui/elided_label.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/figures.h"
#include "core/widgets/tap_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <cmath>

// ---- layout rules

StatsKpiColumns statsKpiColumns(double width)
{
    // The gaps are not counted in the division, so a card can end up narrower than 230: a width of
    // 700 gives 3 columns of (700 - 24) / 3, about 225 px.
    const int columns = std::max(1, qFloor(width / 230.0));
    return {columns, (width - (columns - 1) * 12.0) / columns};
}

QString statsChangeText(std::optional<double> change)
{
    // No change at all differs from a change of 0, which reads as a number with a plus.
    if (!change)
        return QStringLiteral("Pas de comparaison");
    const QString number = statsOneDecimal(*change);
    return (*change >= 0 ? QStringLiteral("+") : QString()) + figures::withUnit(number, QStringLiteral("%")) + QStringLiteral(" vs période précédente");
}

StatsChangeTone statsChangeTone(const StatsKpi& kpi)
{
    if (!kpi.change)
        return StatsChangeTone::muted;
    const double change = *kpi.change;
    // The direction is compared with the wanted one: -3 is good where lower is better, +3 is bad
    // there. The tolerance then turns a small wrong move good: +0.04 passes, +0.05 does not.
    if ((change >= 0) == kpi.higherIsBetter || std::fabs(change) < 0.05)
        return StatsChangeTone::good;
    return StatsChangeTone::bad;
}

QColor statsGoodColor() { return QColor(0x2E, 0x7D, 0x4F); }

StatsBarsGeometry statsBarsGeometry(const StatsSeries& series, QSizeF size)
{
    StatsBarsGeometry geometry;
    const qsizetype n = series.labels.size();
    if (n == 0)
        return geometry;
    // Starting from 0 keeps negative values out of the scale, which always begins at the baseline.
    double max = 0;
    for (const StatsLine& line : series.lines)
        for (double value : line.values)
            max = std::max(max, value);
    // A tenth of headroom keeps the tallest bar below the top line: a maximum of 200 gives 220,
    // with grid values 0, 55, 110, 165 and 220. With nothing positive, 1 stands in, so the heights
    // below never divide by zero.
    geometry.top = max <= 0 ? 1.0 : max * 1.1;

    const double left = StatsBarsGeometry::kPlotLeft;
    const double width = size.width();
    // The 24 px kept under the plot hold the period labels, centred 12 px below the baseline. A
    // height of 220 leaves a plot of 196, with a grid line every 49 px.
    const double plot = size.height() - 24;
    geometry.plotHeight = plot;
    for (int i = 0; i <= 4; ++i) {
        const QString label = series.format ? series.format(geometry.top * i / 4.0) : QString::number(geometry.top * i / 4.0);
        geometry.grid.append({plot - i * plot / 4.0, label});
    }

    const qsizetype lines = series.lines.size();
    geometry.slot = (width - left) / double(n);
    // The bars of a period share 80 % of its slot, each between 1.5 and 22 px wide. At a width of
    // 692, 12 periods have slots of 50 px, and two lines get bars of 20 px. In very narrow slots
    // the 1.5 px minimum wins, and neighbouring periods may overlap.
    geometry.barWidth = lines > 0 ? std::max(std::min(0.8 * geometry.slot / double(lines), 22.0), 1.5) : 0.0;
    // Allows about 70 px for each label: 600 px hold 8.57 of them, so 12 periods show every second
    // one. The inner floor of 1 keeps the divisor positive when the widget is narrower than the
    // axis margin.
    geometry.labelEvery = std::max(1, qCeil(double(n) / std::max((width - left) / 70.0, 1.0)));

    for (int i = 0; i < n; ++i) {
        // Centres the group of bars in its slot: two bars of 20 px in a slot of 50 leave 5 px on
        // either side.
        const double x0 = left + i * geometry.slot + (geometry.slot - lines * geometry.barWidth) / 2.0;
        for (int j = 0; j < lines; ++j) {
            // value() gives 0 past the end, so a line with fewer values than there are labels just
            // lacks its last bars.
            const double value = series.lines[j].values.value(i);
            if (value <= 0)
                continue;
            // With a top of 220 and a plot of 196, a value of 200 stands about 178 px high.
            const double height = plot * value / geometry.top;
            geometry.bars.append({j, i, QRectF(QPointF(x0 + j * geometry.barWidth, plot - height),
                                               QPointF(x0 + (j + 1) * geometry.barWidth, plot))});
        }
        if (i % geometry.labelEvery == 0)
            geometry.labels.append({i, left + i * geometry.slot + geometry.slot / 2.0, plot + 12, series.labels[i]});
    }
    return geometry;
}

// ---- views

namespace {

QColor statsMuted(const QWidget* context)
{
    // A scheme may leave onSurfaceVariant unset; the plain text colour then replaces it.
    const TiskrelColors& colors = TiskrelTheme::colors(context);
    return colors.onSurfaceVariant.isValid() ? colors.onSurfaceVariant : colors.onSurface;
}

// Qt 6.4 offers no OpenType feature switch: the figures of the system font stay as they are.
QFont statsTabular(QFont font) { return font; }

// The value of a key figure: drawn at its full size when it fits, shrunk to
// the width when it does not, never enlarged.
class StatsFitText : public QWidget {
public:
    StatsFitText(QString text, QFont font, QWidget* parent) : QWidget(parent), _text(std::move(text)), _font(std::move(font))
    {
        setObjectName(QStringLiteral("stats-kpi-value"));
        // The text is painted, not held by a label, so assistive tools learn it from this name.
        setAccessibleName(_text);
        // The height comes from the full-size font, so shrinking the text never moves what lies
        // below it.
        setFixedHeight(QFontMetrics(_font).height());
        // Ignoring the horizontal hint lets the layout make this narrower than its text;
        // shownScale then makes up the difference.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    QString text() const { return _text; }
    // The point size used at the current width.
    double shownScale() const
    {
        // The result is a factor of at most 1: a text of 200 px in a width of 150 gives 0.75. An
        // empty text gives 1.
        const double natural = QFontMetricsF(_font).horizontalAdvance(_text);
        return natural <= width() || natural <= 0 ? 1.0 : width() / natural;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont font = _font;
        const double scale = shownScale();
        // The factor is applied to a copy of the font, so _font stays the full-size reference for
        // the next paint.
        if (scale < 1.0)
            font.setPointSizeF(_font.pointSizeF() * scale);
        painter.setFont(font);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, _text);
    }

private:
    QString _text;
    QFont _font;
};

} // namespace

_KpiCard::_KpiCard(const StatsKpi& kpi, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("stats-kpi"));
    TiskrelTheme::setRole(this, QStringLiteral("card"));
    setFixedHeight(kHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);

    auto* label = new TiskrelElidedLabel(kpi.label, this);
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::labelMedium));
    TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
    column->addWidget(label);

    QFont big = statsTabular(TiskrelTheme::font(TiskrelTextStyle::headlineSmall, QFont::Bold));
    // A font sized in pixels reports a point size of -1, which StatsFitText could not scale.
    if (big.pointSizeF() <= 0)
        big.setPointSizeF(18);
    column->addWidget(new StatsFitText(kpi.value, big, this));

    auto* change = new TiskrelElidedLabel(statsChangeText(kpi.change), this);
    change->setObjectName(QStringLiteral("stats-kpi-change"));
    change->setFont(TiskrelTheme::font(TiskrelTextStyle::labelSmall));
    QColor tone;
    switch (statsChangeTone(kpi)) {
    case StatsChangeTone::muted: tone = statsMuted(this); break;
    case StatsChangeTone::good: tone = statsGoodColor(); break;
    case StatsChangeTone::bad: tone = TiskrelTheme::colors(this).error; break;
    }
    // The same tone goes to a property, the palette and a style sheet, which outranks the palette
    // in Qt. name() writes #rrggbb, so the sheet drops any alpha.
    change->setProperty("tone", tone);
    QPalette colours = change->palette();
    colours.setColor(QPalette::WindowText, tone);
    change->setPalette(colours);
    change->setStyleSheet(QStringLiteral("color: %1;").arg(tone.name()));
    column->addWidget(change);
    // Takes up what is left of the fixed height, keeping the three texts together at the top.
    column->addStretch(1);
}

_KpiGrid::_KpiGrid(const QList<StatsKpi>& kpis, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("stats-kpis"));
    // Only the column count is taken from the rule; the two 12s must agree with the gap it
    // assumes.
    auto* grid = new TiskrelColumnsLayout([](int width, int) { return statsKpiColumns(width).columns; }, 12, 12, this);
    grid->setContentsMargins(0, 0, 0, 0);
    for (const StatsKpi& kpi : kpis)
        grid->addWidget(new _KpiCard(kpi, this));
}

_BarsPainter::_BarsPainter(StatsSeries series, QList<QColor> palette, QColor gridColor, QColor labelColor, QFont labelFont,
                           QWidget* parent)
    : QWidget(parent), _series(std::move(series)), _palette(std::move(palette)), _gridColor(std::move(gridColor)),
      _labelColor(std::move(labelColor)), _labelFont(std::move(labelFont))
{
    setObjectName(QStringLiteral("stats-chart"));
    // The widget is 228 px high, while the geometry is always computed for the 220 of kHeight.
    setFixedHeight(kTopRoom + kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Replaces whatever size the given font had; the labels are both measured and drawn with it.
    _labelFont.setPixelSize(10);
}

void _BarsPainter::paintEvent(QPaintEvent*)
{
    // Computed from the current width at each paint, so a resize needs no stored geometry to be
    // refreshed.
    const StatsBarsGeometry geometry = statsBarsGeometry(_series, QSizeF(width(), kHeight));
    if (_series.labels.isEmpty())
        return;
    QPainter painter(this);
    // Shifts the whole chart down, so that y = 0 of the geometry is the top grid line.
    painter.translate(0, kTopRoom);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(_labelFont);
    const QFontMetricsF metrics(_labelFont);
    // A label wraps within its width and is centred vertically on y.
    const auto drawLabel = [&](const QString& text, double anchorX, double y, bool right) {
        // For an axis label anchorX is the right edge, so 84 gives a box from 0 to 84; for a
        // period label it is the centre.
        const double maxWidth = right ? StatsBarsGeometry::kAxisLabelWidth : StatsBarsGeometry::kPeriodLabelWidth;
        // The height of 1000 is only a ceiling for measuring; the box drawn takes the height the
        // wrapped text needs.
        const QRectF needed = metrics.boundingRect(QRectF(0, 0, maxWidth, 1000), Qt::TextWordWrap, text);
        const double left = right ? anchorX - maxWidth : anchorX - maxWidth / 2;
        const QRectF box(left, y - needed.height() / 2, maxWidth, needed.height());
        painter.drawText(box, Qt::TextWordWrap | (right ? Qt::AlignRight : Qt::AlignHCenter) | Qt::AlignVCenter, text);
    };

    for (const auto& line : geometry.grid) {
        painter.setPen(QPen(_gridColor, 1));
        painter.drawLine(QPointF(StatsBarsGeometry::kPlotLeft, line.y), QPointF(width(), line.y));
        painter.setPen(_labelColor);
        drawLabel(line.label, StatsBarsGeometry::kAxisLabelRight, line.y, true);
    }
    painter.setPen(Qt::NoPen);
    for (const auto& bar : geometry.bars) {
        // Lines beyond the palette start over at its first colour; the test on an empty palette
        // avoids a modulo by zero.
        const QColor colour = _palette.isEmpty() ? _labelColor : _palette[bar.line % _palette.size()];
        const QRectF r = bar.rect;
        // Limits the rounding to what the bar can hold, or the path would cross itself: a width of
        // 1.5 gives 0.75. Only the top corners are rounded; the bottom sits square on the
        // baseline.
        const double radius = std::min({2.0, r.width() / 2, r.height()});
        QPainterPath path;
        path.moveTo(r.left(), r.bottom());
        path.lineTo(r.left(), r.top() + radius);
        path.quadTo(r.left(), r.top(), r.left() + radius, r.top());
        path.lineTo(r.right() - radius, r.top());
        path.quadTo(r.right(), r.top(), r.right(), r.top() + radius);
        path.lineTo(r.right(), r.bottom());
        path.closeSubpath();
        painter.fillPath(path, colour);
    }
    painter.setPen(_labelColor);
    for (const auto& label : geometry.labels)
        drawLabel(label.text, label.centerX, label.centerY, false);
}

QList<QColor> _ChartCard::palette(const QWidget* context)
{
    const TiskrelColors& colors = TiskrelTheme::colors(context);
    // There are two colours, so a third line repeats the first one's.
    return {colors.primary, colors.tertiary.isValid() ? colors.tertiary : colors.secondary};
}

_ChartCard::_ChartCard(const StatsSeries& series, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("stats-chart-card"));
    TiskrelTheme::setRole(this, QStringLiteral("card"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(12);

    const QList<QColor> colours = palette(this);
    const QColor muted = statsMuted(this);
    auto* header = new QWidget(this);
    auto* flow = new TiskrelFlowLayout(header, 14, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    QLabel* title = plainLabel(series.title, header);
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::Bold));
    flow->addWidget(title);
    for (int j = 0; j < series.lines.size(); ++j) {
        auto* entry = new QWidget(header);
        entry->setObjectName(QStringLiteral("stats-legend-%1").arg(j));
        auto* row = new QHBoxLayout(entry);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto* swatch = new QFrame(entry);
        swatch->setFixedSize(10, 10);
        // The same modulo as in the bars' painting, so each swatch matches its bars; change both
        // together.
        swatch->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(colours[j % colours.size()].name()));
        row->addWidget(swatch);
        QLabel* text = plainLabel(series.lines[j].label, entry);
        text->setFont(TiskrelTheme::font(TiskrelTextStyle::labelSmall));
        TiskrelTheme::setTextRole(text, QStringLiteral("secondary"));
        row->addWidget(text);
        flow->addWidget(entry);
    }
    column->addWidget(header);
    // The painter receives its own copy of the series, so the caller's may go once the card is
    // built.
    column->addWidget(new _BarsPainter(series, colours, TiskrelTheme::colors(this).outlineVariant, muted,
                                       TiskrelTheme::font(TiskrelTextStyle::bodySmall), this));
}

namespace {

// Cells with three shares for the first and two for each other one,
// followed by the fixed slot at the end.
QWidget* statsCellsRow(const QList<QString>& cells, QWidget* slot, bool header, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (int i = 0; i < cells.size(); ++i) {
        auto* cell = new TiskrelElidedLabel(cells[i], row);
        cell->setAlignment((i == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
        // With their own widths ignored, cells follow the shares alone, so the header and each row
        // line up. In 348 px, three cells share 296 after the slot and gaps: about 127, 85 and 85.
        cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        if (header) {
            cell->setFont(TiskrelTheme::font(TiskrelTextStyle::labelSmall, QFont::Bold));
            TiskrelTheme::setTextRole(cell, QStringLiteral("secondary"));
        } else {
            cell->setFont(statsTabular(TiskrelTheme::font(TiskrelTextStyle::bodyMedium)));
        }
        layout->addWidget(cell, i == 0 ? 3 : 2);
    }
    // An empty slot still takes its width, keeping the header and plain rows aligned with rows
    // that carry an icon.
    if (!slot)
        slot = new QWidget(row);
    // The row becomes the owner of the slot and deletes it with itself.
    slot->setParent(row);
    slot->setFixedWidth(_TableCard::kSlot);
    layout->addWidget(slot);
    return row;
}

} // namespace

_TableCard::_TableCard(const StatsTable& table, std::function<void(const StatsRow&)> onRowTap, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("stats-table"));
    TiskrelTheme::setRole(this, QStringLiteral("card"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 10);
    column->setSpacing(8);
    QLabel* title = plainLabel(table.title, this);
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::Bold));
    column->addWidget(title);
    column->addWidget(statsCellsRow(table.columns, nullptr, true, this));
    const QColor outline = TiskrelTheme::colors(this).outlineVariant;
    for (int r = 0; r < table.rows.size(); ++r) {
        const StatsRow& row = table.rows[r];
        // The divider comes before its row, so one separates the header from the first row and
        // none follows the last.
        auto* divider = new QFrame(this);
        divider->setFixedHeight(1);
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(outline.name()));
        column->addWidget(divider);

        const bool drill = row.filterKey.has_value();
        std::function<void()> tap;
        // The row is captured by copy, since the table is only borrowed during construction and
        // the tap comes later. Without a filter key or a callback, tap stays empty.
        if (drill && onRowTap)
            tap = [onRowTap, row] { onRowTap(row); };
        auto* frame = new TapFrame(tap, this);
        frame->setObjectName(QStringLiteral("stats-row-%1").arg(r));
        auto* inner = new QVBoxLayout(frame);
        inner->setContentsMargins(0, 4, 0, 4);
        QWidget* slot = nullptr;
        // The icon depends on the filter key alone, whether or not a callback was given.
        if (drill) {
            auto* icon = new TiskrelIconLabel(QStringLiteral("filter_alt"), 16,
                                              [](const TiskrelColors& c) { return c.onSurfaceVariant.isValid() ? c.onSurfaceVariant : c.onSurface; });
            icon->setToolTip(QStringLiteral("Filtrer sur cette ligne"));
            icon->setObjectName(QStringLiteral("stats-row-filter"));
            // Created without a parent; statsCellsRow gives it one below.
            auto* holder = new QWidget;
            auto* centre = new QHBoxLayout(holder);
            centre->setContentsMargins(0, 0, 0, 0);
            centre->addWidget(icon, 0, Qt::AlignCenter);
            slot = holder;
        }
        inner->addWidget(statsCellsRow(row.cells, slot, false, frame));
        column->addWidget(frame);
    }
}

