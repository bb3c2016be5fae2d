/*
 * Paints a workflow as circles with icons and labels, in a row or, when narrow, as a list. The
 * steps stay as constructed; setCurrent() moves the index and the failed flag, from which each
 * paint works out a step's tone, check mark and label colour. heightForWidth() and paintEvent()
 * share one width test, so the height reserved fits the shape drawn.
 */
#include "core/widgets/detail_progress.h"

#include "core/ui/icons.h"

#include <QPainter>

DetailProgress::DetailProgress(const QList<QPair<QString, QString>>& steps, int currentIndex, bool failed, QWidget* parent)
    : QWidget(parent), _steps(steps), _current(currentIndex), _failed(failed)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    QStringList names;
    for (const auto& step : steps)
        names << step.first;
    setAccessibleName(names.join(QStringLiteral(", ")));
    connect(TiskrelTheme::notifier(), &TiskrelThemeNotifier::changed, this, qOverload<>(&QWidget::update));
}

// The index is not limited to the steps: -1 shows none as reached, and the number of steps shows
// each one as done.
void DetailProgress::setCurrent(int currentIndex, bool failed)
{
    _current = currentIndex;
    _failed = failed;
    updateGeometry();
    update();
}

std::optional<DetailTone> DetailProgress::toneOf(int index, int currentIndex, bool failed)
{
    // Tested first, as the current step would also match the primary case below. With current 2
    // and failed, steps 0 and 1 are success, 2 is danger and 3 has no tone.
    if (failed && index == currentIndex)
        return DetailTone::danger;
    if (reached(index, currentIndex) && index < currentIndex)
        return DetailTone::success;
    if (index == currentIndex)
        return DetailTone::primary;
    return std::nullopt;
}

QFont DetailProgress::_labelFont(bool current) const
{
    return TiskrelTheme::font(TiskrelTextStyle::labelMedium, current ? 900 : 600);
}

int DetailProgress::_labelHeight(int, bool current) const
{
    // Labels wrap onto two lines at most.
    return QFontMetrics(_labelFont(current)).height() * 2;
}

int DetailProgress::heightForWidth(int width) const
{
    const int n = int(_steps.size());
    if (n == 0)
        return 0;
    if (isVerticalAt(width))
        return n * kCircle + (n - 1) * 8;
    // Room for two lines in the heavier font is kept whichever step is current, so the height
    // stays put as the record moves on.
    return kCircle + 8 + _labelHeight(kColumn, true);
}

QSize DetailProgress::sizeHint() const
{
    // 120 a step is exactly where the row begins: 3 steps ask for 360 and stay horizontal.
    const int w = std::max(1, int(_steps.size())) * 120;
    return {w, heightForWidth(w)};
}

QSize DetailProgress::minimumSizeHint() const
{
    return {kCircle + 60, 0};
}

void DetailProgress::_paintStep(QPainter& painter, int index, const QPointF& centre) const
{
    const TiskrelColors& c = TiskrelTheme::colors(this);
    const std::optional<DetailTone> tone = toneOf(index, _current, _failed);
    QColor background = c.surfaceContainerHigh;
    QColor foreground = c.onSurfaceVariant;
    if (tone) {
        const DetailToneColors colors = detailToneColors(*tone, c);
        background = colors.background;
        foreground = colors.foreground;
    }
    const QRectF circle(centre.x() - kCircle / 2.0, centre.y() - kCircle / 2.0, kCircle, kCircle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawEllipse(circle);
    if (index == _current) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(foreground, 2));
        // The pen is 2 wide and centred on its path; inset by 1, the ring stays within the circle.
        painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }
    const QString icon = showsCheck(index, _current) ? QStringLiteral("check") : _steps[index].second;
    const char32_t code = materialCodepoint(icon);
    drawMaterialGlyph(painter, circle, code, 17, foreground);
}

void DetailProgress::paintEvent(QPaintEvent*)
{
    const int n = int(_steps.size());
    if (n == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const TiskrelColors& c = TiskrelTheme::colors(this);
    const auto labelColor = [&](int i) { return reached(i, _current) ? c.onSurface : c.onSurfaceVariant; };

    if (isVertical()) {
        for (int i = 0; i < n; ++i) {
            const int top = i * (kCircle + 8);
            _paintStep(painter, i, QPointF(kCircle / 2.0, top + kCircle / 2.0));
            // Font and pen come after _paintStep(), which leaves its own pen behind. The font must
            // also be in place for the elision below, which measures with it.
            painter.setFont(_labelFont(i == _current));
            painter.setPen(labelColor(i));
            const QRect text(kCircle + 12, top, width() - kCircle - 12, kCircle);
            painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                             QFontMetrics(painter.font()).elidedText(_steps[i].first, Qt::ElideRight, text.width()));
        }
        return;
    }

    // Columns of 104 spread over the width, lines between the circles.
    const qreal gap = n > 1 ? qreal(width() - kColumn * n) / (n - 1) : 0;
    // Four steps at 600 wide leave a gap of (600 - 416) / 3 = 61.3, so the last column starts at
    // 496 and ends at the right edge. A single step stands at the left.
    const auto columnLeft = [&](int i) { return i * (kColumn + gap); };
    const qreal circleY = kCircle / 2.0;
    for (int i = 0; i + 1 < n; ++i) {
        const qreal from = columnLeft(i) + kColumn / 2.0 + kCircle / 2.0 + 6;
        const qreal to = columnLeft(i + 1) + kColumn / 2.0 - kCircle / 2.0 - 6;
        if (to <= from)
            continue;
        const QColor line = i < _current ? detailToneColors(DetailTone::success, c).foreground : c.outlineVariant;
        painter.setPen(Qt::NoPen);
        painter.setBrush(line);
        painter.drawRoundedRect(QRectF(from, circleY - 1, to - from, 2), 1, 1);
    }
    for (int i = 0; i < n; ++i) {
        const qreal left = columnLeft(i);
        _paintStep(painter, i, QPointF(left + kColumn / 2.0, circleY));
        painter.setFont(_labelFont(i == _current));
        painter.setPen(labelColor(i));
        const QRectF text(left, kCircle + 8, kColumn, height() - kCircle - 8);
        painter.drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, _steps[i].first);
    }
}
