/*
 * Draws the choice of an order's day and reports it through a callback. The panel is rebuilt by
 * _redraw from the selected day, the shortcuts and the closed days, with today read from the
 * clock. Tiles, chips and the calendar all end in _choose, which tells the owner but leaves
 * _selected as it was; the owner hands the new selection back through setArguments. Closed days
 * are looked up by a text key, so each lookup goes through orderIsoDay.
 */
#include "caisse/quick_order/order_date_picker.h"

#include <algorithm>

#include "caisse/quick_order/quick_order_texts.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/widgets/date_range_picker.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// This form is the key of ClosedDays. Month and day are padded with a zero, so a key written
// without padding would never match.
QString orderIsoDay(const QDate& day) { return day.toString(QStringLiteral("yyyy-MM-dd")); }

// The calendar day written in an ISO 8601 date or date-time, as written.
std::optional<QDate> orderShortcutDay(const QString& text)
{
    const QString trimmed = text.trimmed();
    const QDateTime when = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    // The day is taken in the text's own time zone, without conversion. A shortcut at 23:30 UTC
    // keeps its written day even where the local clock is already past midnight.
    if (when.isValid())
        return when.date();
    // A second attempt for text that the date-time reader refused. If this fails too, _upcoming
    // leaves the shortcut out.
    const QDate day = QDate::fromString(trimmed, Qt::ISODate);
    if (day.isValid())
        return day;
    return std::nullopt;
}

// The largest size at most `base` in which text fits width.
QFont orderFittedFont(QFont font, const QString& text, int width)
{
    // The font must come with a pixel size: pixelSize() is -1 for a font sized in points, and the
    // loop would end at once. The shrinking stops at 8 pixels even if the text is still too wide.
    while (font.pixelSize() > 8 && QFontMetrics(font).horizontalAdvance(text) > width)
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

// Deletion is deferred because a click on a tile may lead the owner to call setArguments, and so
// to a redraw, before the tile's signal has returned. The recursion reaches the calendar button,
// which sits in a nested row.
void orderClearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        else if (QLayout* inner = item->layout())
            orderClearLayout(inner);
        delete item;
    }
}

} // namespace

// A closed tile is disabled, so it emits no click and takes no keyboard focus. The accessible name
// says that the shop is closed, since fading alone tells a screen reader nothing.
_DayButton::_DayButton(QString label, QString subtitle, bool selected, bool closed, QWidget* parent)
    : QAbstractButton(parent), _label(std::move(label)), _subtitle(std::move(subtitle)), _selected(selected)
{
    setFixedSize(150, 72);
    setCursor(closed ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setEnabled(!closed);
    setText(_label);
    setAccessibleName(closed ? _label + QStringLiteral(", magasin fermé") : _label);
}

void _DayButton::paintEvent(QPaintEvent*)
{
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is painted, so that the background and both texts fade together.
    if (!isEnabled())
        painter.setOpacity(0.45);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.fillPath(path, _selected ? colors.primaryContainer : colors.surfaceContainerHigh);
    // The tile paints itself entirely, so the keyboard focus has to be drawn here as well.
    if (hasFocus()) {
        painter.setPen(QPen(colors.primary, 2));
        painter.drawPath(path);
    }
    const QColor ink = _selected ? colors.onPrimaryContainer : colors.onSurface;
    // Ten pixels are kept free on each side, giving 130 of the 150. The text boxes below start at
    // x = 10 with this width, and they stack as 12 to 38 and 38 to 60 within the height of 72.
    const int inner = width() - 20;
    QFont bold = TiskrelTheme::font(TiskrelTextStyle::titleMedium, QFont::Bold);
    bold.setPixelSize(16);
    bold = orderFittedFont(bold, _label, inner);
    QFont small = TiskrelTheme::font(TiskrelTextStyle::bodyMedium);
    small.setPixelSize(13);
    small = orderFittedFont(small, _subtitle, inner);
    painter.setPen(ink);
    painter.setFont(bold);
    painter.drawText(QRect(10, 12, inner, 26), Qt::AlignLeft | Qt::AlignVCenter, _label);
    painter.setPen(_selected ? colors.onPrimaryContainer : colors.onSurfaceVariant);
    painter.setFont(small);
    painter.drawText(QRect(10, 38, inner, 22), Qt::AlignLeft | Qt::AlignVCenter, _subtitle);
}

// The scroll area is made once and stays. _layout belongs to the content inside it and must exist
// before the first _redraw, which empties and refills only that layout.
OrderDatePicker::OrderDatePicker(std::optional<QDate> selected, Json shortcuts, std::function<void(QDate)> onChoice,
                                 ClosedDays closedDays, QWidget* parent)
    : QWidget(parent), _selected(selected), _shortcuts(std::move(shortcuts)), _onChoice(std::move(onChoice)),
      _closedDays(std::move(closedDays))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("order-date-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With a resizable content widget and no horizontal bar, the content takes the width of the
    // view and the tiles wrap instead of running off to the side.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    _layout = new QVBoxLayout(content);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(12);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    _redraw();
}

// The callback given at construction stays in force; only the data is replaced. The panel is
// redrawn even if the values are the same.
void OrderDatePicker::setArguments(std::optional<QDate> selected, Json shortcuts, ClosedDays closedDays)
{
    _selected = selected;
    _shortcuts = std::move(shortcuts);
    _closedDays = std::move(closedDays);
    _redraw();
}

bool OrderDatePicker::_closed(const QDate& day) const { return _closedDays.contains(orderIsoDay(day)); }

// Entries without a text date, with an unreadable one or with a past one are skipped. A shortcut
// dated today is kept, as only days before today are dropped.
QList<std::pair<Json, QDate>> OrderDatePicker::_upcoming(const QDate& today) const
{
    QList<std::pair<Json, QDate>> kept;
    if (!_shortcuts.is_array())
        return kept;
    for (const Json& shortcut : _shortcuts) {
        const Json& date = json::at(shortcut, "date");
        if (!date.is_string())
            continue;
        const std::optional<QDate> day = orderShortcutDay(json::qstr(date.get<std::string>()));
        if (!day || *day < today)
            continue;
        kept.append({shortcut, *day});
    }
    // A stable sort keeps two shortcuts for the same day in the order in which the store lists
    // them.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return kept;
}

void OrderDatePicker::_choose(QDate day)
{
    if (_onChoice)
        _onChoice(day);
}

void OrderDatePicker::_redraw()
{
    orderClearLayout(_layout);
    // Read at each redraw, so a panel left open past midnight moves on to the new day the next
    // time it is drawn.
    const QDate today = Clock::now().date();

    auto* tiles = new QWidget;
    auto* flow = new TiskrelFlowLayout(tiles, 10, 10);
    flow->setContentsMargins(0, 0, 0, 0);
    // Offsets run from 0 to 7. The last one falls on the same weekday as today, so the date under
    // the name is what tells that it is a week away.
    for (int offset = 0; offset < kDaysOffered; ++offset) {
        const QDate day = today.addDays(offset);
        const QString label = offset == 0   ? QStringLiteral("Aujourd’hui")
                              : offset == 1 ? QStringLiteral("Demain")
                                            : orderWeekdayName(day.dayOfWeek());
        const bool closed = _closed(day);
        QString subtitle = QString::number(day.day()) + u' ' + frenchMonthName(day.month());
        if (closed) {
            // On a closed day the reason takes the place of the date; an empty reason leaves just
            // the word for closed.
            const QString reason = _closedDays.value(orderIsoDay(day));
            subtitle = reason.isEmpty() ? QStringLiteral("Fermé") : QStringLiteral("Fermé · ") + reason;
        }
        auto* tile = new _DayButton(label, subtitle, _selected && *_selected == day, closed);
        tile->setObjectName(QStringLiteral("order-date-day-") + orderIsoDay(day));
        if (!closed)
            connect(tile, &QAbstractButton::clicked, this, [this, day] { _choose(day); });
        flow->addWidget(tile);
    }
    _layout->addWidget(tiles);

    const QList<std::pair<Json, QDate>> upcoming = _upcoming(today);
    if (!upcoming.isEmpty()) {
        QLabel* title = plainLabel(QStringLiteral("Dates raccourcies"));
        title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall));
        _layout->addWidget(title);
        auto* chips = new QWidget;
        auto* chipFlow = new TiskrelFlowLayout(chips, 8, 8);
        chipFlow->setContentsMargins(0, 0, 0, 0);
        const QColor ink = TiskrelTheme::colors(this).onSurfaceVariant;
        for (const auto& [shortcut, day] : upcoming) {
            const bool closed = _closed(day);
            QString text = json::text(shortcut, "label") + QStringLiteral(" · ") + shortDate(day);
            if (closed)
                text += QStringLiteral(" · fermé");
            auto* chip = new QPushButton(materialIcon(QStringLiteral("event"), 18, ink), text);
            chip->setObjectName(QStringLiteral("order-date-shortcut-") + orderIsoDay(day));
            TiskrelTheme::setVariant(chip, QStringLiteral("outlined"));
            chip->setEnabled(!closed);
            // A plain copy for the lambda, since day refers into the local list that ends with
            // this function.
            const QDate chosen = day;
            connect(chip, &QPushButton::clicked, this, [this, chosen] { _choose(chosen); });
            chipFlow->addWidget(chip);
        }
        _layout->addWidget(chips);
    }

    auto* other = new QPushButton(materialIcon(QStringLiteral("calendar_month"), 18, TiskrelTheme::colors(this).primary),
                                  QStringLiteral("Autre date…"));
    other->setObjectName(QStringLiteral("order-date-other"));
    TiskrelTheme::setVariant(other, QStringLiteral("text"));
    connect(other, &QPushButton::clicked, this, [this] { launch(this, _otherDate()); });
    auto* row = new QHBoxLayout;
    row->addWidget(other);
    row->addStretch();
    _layout->addLayout(row);
    _layout->addStretch();
}

QCoro::Task<void> OrderDatePicker::_otherDate()
{
    const QDate today = Clock::now().date();
    // The predicate works on a copy, so new arguments arriving while the calendar is open do not
    // change its rules halfway.
    const ClosedDays closed = _closedDays;
    std::function<bool(QDate)> open = [closed](QDate day) { return !closed.contains(orderIsoDay(day)); };
    // The calendar opens on a day that can be chosen: the first open one at or after the day it would show.
    QDate first = std::clamp(_selected.value_or(today.addDays(8)), today, today.addDays(kCalendarSpanDays));
    // Without a selection the search starts at today plus 8, the first day that has no tile. If
    // that day and the next are closed it opens on today plus 10. The bound stops the search on
    // the last day of the span when no open day is found.
    while (!open(first) && first < today.addDays(kCalendarSpanDays))
        first = first.addDays(1);
    const std::optional<QDate> shown = first;
    QCoro::Task<std::optional<QDate>> picking = pickDate(this, shown, today, today.addDays(kCalendarSpanDays), open);
    const std::optional<QDate> picked = co_await guarded(this, std::move(picking));
    // A calendar closed without a choice leaves the current selection alone.
    if (picked)
        _choose(*picked);
}
