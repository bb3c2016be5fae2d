/*
 * Lets the user move between days or periods through arrows, quick chips and date dialogs, and
 * turns dates into French labels. A choice goes through step, chooseDay or choosePeriod, which
 * check it and hand a new range to the _onChange callback without touching _range. What is
 * displayed follows when the owner passes a range to setRange, which stores it and calls _rebuild.
 * _rebuild derives the texts, tooltips, enabled state and chips from the stored range, suggestions
 * and flags, so each setter ends with it. The dialogs run as coroutines and come back through the
 * same choose methods.
 */
#include "gestion/production/day_filter_bar.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/french_dates.h"
#include "core/utils/plain_text.h"
#include "core/widgets/choice_chip.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Days reachable on each side of today in both dialogs; the arrows are not bound by it.
constexpr int kDayFilterPickerSpan = 365;
// Added to the first day, so a period may count 31 days with both ends included: from 1 March it
// runs to 31 March at the latest.
constexpr int kDayFilterLongestPeriod = 30;

QDate dayFilterToday() { return Clock::now().date(); }

// Empty for the current year, otherwise a space and the year, ready to append to a day or month
// name.
QString dayFilterYearSuffix(const QDate& day)
{
    return day.year() == dayFilterToday().year() ? QString() : u' ' + QString::number(day.year());
}

// The day field: a tap opens a picker.
class DayFilterField : public QFrame {
public:
    explicit DayFilterField(std::function<void()> onTap, QWidget* parent) : QFrame(parent), _onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QFrame::mouseReleaseEvent(event);
        // The release counts only inside the field, so a press can be abandoned by dragging off it
        // before letting go. An empty callback is tolerated.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
            _onTap();
    }

private:
    std::function<void()> _onTap;
};

} // namespace

// Drops the times and keeps the dates. Without an end the range is the start day alone, and an end
// before the start collapses to it: 10 May to 8 May becomes 10 May to 10 May.
DayRange DayRange::of(const QDateTime& start, std::optional<QDateTime> end)
{
    const QDate first = start.date();
    const QDate last = end ? end->date() : first;
    return {first, last < first ? first : last};
}

// Both ends move by the same number of days, so the length is kept. With a length of 7, one step
// back takes 10–16 May to 3–9 May.
DayRange DayRange::shifted(int steps) const
{
    const qint64 by = lengthInDays() * steps;
    return {start.addDays(by), end.addDays(by)};
}

QString dayFilterLabel(const QDate& day)
{
    return longDate(day) + dayFilterYearSuffix(day);
}

// Writes shared parts once: within one month the month name appears only at the end. The end shows
// its year when it is not the current one, the start only when the two years differ. Seen in 2025,
// 30 December 2024 to 2 January 2025 has 2024 after the first month and no year after the second.
QString rangeFilterLabel(const DayRange& range)
{
    if (range.isSingleDay())
        return dayFilterLabel(range.start);
    const QDate& start = range.start;
    const QDate& end = range.end;
    const QString endSuffix = dayFilterYearSuffix(end);
    if (start.year() == end.year() && start.month() == end.month())
        return QStringLiteral("du %1 au %2 ").arg(start.day()).arg(end.day()) + frenchMonthName(end.month()) + endSuffix;
    const QString startYear = start.year() != end.year() ? u' ' + QString::number(start.year()) : QString();
    return QStringLiteral("du ") + QString::number(start.day()) + u' ' + frenchMonthName(start.month()) + startYear + QStringLiteral(" au ")
         + QString::number(end.day()) + u' ' + frenchMonthName(end.month()) + endSuffix;
}

// Gives nothing when the label is blank or the date cannot be read, so the caller can skip the
// entry without a check of its own.
std::optional<DaySuggestion> daySuggestion(const Json& entry)
{
    const QString label = json::text(entry, "label").trimmed();
    if (label.isEmpty())
        return std::nullopt;
    const QString text = json::text(entry, "date").trimmed();
    // Takes the date as written, with no conversion to local time: 2024-05-10T23:30:00Z stays 10
    // May. Text that gives no valid date here gets a second reading as a plain date.
    QDate date = QDateTime::fromString(text, Qt::ISODateWithMs).date();
    if (!date.isValid())
        date = QDate::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return DaySuggestion{date, label + QStringLiteral(" · ") + date.toString(QStringLiteral("dd/MM/yyyy"))};
}

// Caps the end and does not order the two days, so the caller must pass the earlier one first.
QDate dayFilterPeriodEnd(const QDate& start, const QDate& end)
{
    const QDate longest = start.addDays(kDayFilterLongestPeriod);
    return end > longest ? longest : end;
}

// Creates the lasting widgets once. _rebuild must come last because it writes to the arrows, the
// field labels and the chip layout made here.
DayFilterBar::DayFilterBar(QList<Json> suggestions, DayRange range, OnChange onChange, bool allowPeriod, QString label, bool enabled,
                           QString fieldKey, QWidget* parent)
    : QWidget(parent), _suggestions(std::move(suggestions)), _range(range), _onChange(std::move(onChange)), _allowPeriod(allowPeriod),
      _label(std::move(label)), _enabled(enabled), _fieldKey(std::move(fieldKey))
{
    setObjectName(QStringLiteral("day-filter-bar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    _previous = new QToolButton(this);
    _previous->setObjectName(QStringLiteral("day-filter-previous"));
    tiskrelSetButtonIcon(_previous, QStringLiteral("chevron_left"), 22, [](const TiskrelColors& c) { return c.onSurface; });
    connect(_previous, &QToolButton::clicked, this, [this] { step(-1); });
    _next = new QToolButton(this);
    _next->setObjectName(QStringLiteral("day-filter-next"));
    tiskrelSetButtonIcon(_next, QStringLiteral("chevron_right"), 22, [](const TiskrelColors& c) { return c.onSurface; });
    connect(_next, &QToolButton::clicked, this, [this] { step(1); });

    auto* field = new DayFilterField([this] { openPicker(); }, this);
    _field = field;
    field->setObjectName(_fieldKey);
    auto* fieldRow = new QHBoxLayout(field);
    fieldRow->setContentsMargins(12, 6, 12, 6);
    fieldRow->addWidget(new TiskrelIconLabel(QStringLiteral("calendar_today"), 18, {}, field));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    _fieldLabel = new QLabel(field);
    _fieldLabel->setTextFormat(Qt::PlainText);
    TiskrelTheme::setTextRole(_fieldLabel, QStringLiteral("secondary"));
    _fieldValue = new QLabel(field);
    _fieldValue->setTextFormat(Qt::PlainText);
    _fieldValue->setObjectName(_fieldKey + QStringLiteral("-value"));
    QFont strong = _fieldValue->font();
    strong.setWeight(QFont::DemiBold);
    _fieldValue->setFont(strong);
    // An explicit minimum replaces the one QLabel derives from its text, so a long period label
    // cannot keep the bar from narrowing.
    _fieldValue->setMinimumWidth(40);
    texts->addWidget(_fieldLabel);
    texts->addWidget(_fieldValue);
    fieldRow->addLayout(texts, 1);
    fieldRow->addWidget(new TiskrelIconLabel(QStringLiteral("arrow_drop_down"), 20, {}, field));
    // Clicks on the icons and texts then land on the field itself, which handles the release. This
    // has to follow the creation of the children, since it covers just those that exist by now.
    for (QWidget* child : field->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);

    row->addWidget(_previous);
    row->addWidget(field, 1);
    row->addWidget(_next);
    column->addLayout(row);

    auto* chipBox = new QWidget;
    _chips = new QHBoxLayout(chipBox);
    _chips->setContentsMargins(0, 0, 0, 0);
    _chips->setSpacing(6);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("day-filter-chips"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The scroll area takes ownership of the box, which was created without a parent.
    scroll->setWidget(chipBox);
    // Room for a chip and the sideways scroll bar.
    scroll->setFixedHeight(TiskrelChoiceChip(QStringLiteral("Hier")).sizeHint().height() + 24);
    column->addWidget(scroll);
    _rebuild();
}

// Does not call _onChange, so the owner can answer a change with setRange without starting a loop.
// An end before the start is pulled up to the start.
void DayFilterBar::setRange(DayRange range)
{
    if (range.end < range.start)
        range.end = range.start;
    _range = range;
    _rebuild();
}

// Entries are kept raw; unusable ones are dropped when the chips are built.
void DayFilterBar::setSuggestions(QList<Json> suggestions)
{
    _suggestions = std::move(suggestions);
    _rebuild();
}

void DayFilterBar::setBarEnabled(bool enabled)
{
    _enabled = enabled;
    _rebuild();
}

// The new range is computed from the stored one, so two steps before the owner calls setRange both
// start from the same range.
void DayFilterBar::step(int steps)
{
    if (!_enabled)
        return;
    if (_onChange)
        _onChange(_range.shifted(steps));
}

// Checks the enabled state again because a dialog opened earlier can return its day after the bar
// has been disabled.
void DayFilterBar::chooseDay(const QDate& day)
{
    if (!_enabled || !day.isValid())
        return;
    if (_onChange)
        _onChange(DayRange::day(day));
}

// Accepts the two days in either order, then caps the length from the earlier one: 20 June and 1
// May give 1 May to 31 May.
void DayFilterBar::choosePeriod(const QDate& start, const QDate& end)
{
    if (!_enabled || !start.isValid() || !end.isValid())
        return;
    const QDate first = std::min(start, end);
    const QDate last = dayFilterPeriodEnd(first, std::max(start, end));
    if (_onChange)
        _onChange({first, last});
}

// Opens the dialog that matches the current range. Where periods are not allowed, even a range of
// several days opens the single day calendar.
void DayFilterBar::openPicker()
{
    if (!_enabled)
        return;
    if (_allowPeriod && !_range.isSingleDay())
        _openPeriodPicker();
    else
        _openDayPicker();
}

void DayFilterBar::_rebuild()
{
    const bool single = _range.isSingleDay();
    _previous->setToolTip(single ? QStringLiteral("Jour précédent") : QStringLiteral("Période précédente"));
    _next->setToolTip(single ? QStringLiteral("Jour suivant") : QStringLiteral("Période suivante"));
    _previous->setEnabled(_enabled);
    _next->setEnabled(_enabled);
    _field->setEnabled(_enabled);
    _fieldLabel->setText(single ? _label : QStringLiteral("Période"));
    const QString text = rangeFilterLabel(_range);
    // Before the first layout the label's width means little, so at least 200 pixels are assumed.
    // The tooltip carries the full text in case it is cut.
    _fieldValue->setText(_fieldValue->fontMetrics().elidedText(text, Qt::ElideRight, std::max(_fieldValue->width(), 200)));
    _fieldValue->setToolTip(plain_text::toolTip(text));

    // takeAt hands over the layout item, which must be deleted here, while its widget is deleted
    // later: this can run inside the click signal of one of these chips, through chooseDay,
    // _onChange and setRange. The trailing stretch has no widget, hence the test.
    while (QLayoutItem* item = _chips->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    QWidget* box = _chips->parentWidget();
    const QDate today = dayFilterToday();
    int index = 0;
    auto addDayChip = [&](const QString& text, const QDate& day, bool withIcon) {
        auto* chip = new TiskrelChoiceChip(text, box);
        chip->setObjectName(QStringLiteral("day-filter-chip-%1").arg(index++));
        if (withIcon)
            tiskrelSetButtonIcon(chip, QStringLiteral("event"), 16, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
        // No day chip is selected while a period is shown. A suggestion that falls on tomorrow is
        // selected together with "Demain".
        chip->setSelected(single && _range.start == day);
        chip->setEnabled(_enabled);
        connect(chip, &TiskrelChoiceChip::chosen, this, [this, day] { chooseDay(day); });
        _chips->addWidget(chip);
    };
    addDayChip(QStringLiteral("Hier"), today.addDays(-1), false);
    addDayChip(QStringLiteral("Aujourd’hui"), today, false);
    addDayChip(QStringLiteral("Demain"), today.addDays(1), false);
    addDayChip(QStringLiteral("Après-demain"), today.addDays(2), false);
    // The four fixed chips take numbers 0 to 3, so the first usable suggestion is number 4.
    // Skipped entries use up no number.
    for (const Json& entry : _suggestions)
        if (const std::optional<DaySuggestion> suggestion = daySuggestion(entry))
            addDayChip(suggestion->text, suggestion->date, true);
    if (_allowPeriod) {
        auto* period = new TiskrelChoiceChip(QStringLiteral("Plusieurs jours…"), box);
        period->setObjectName(QStringLiteral("day-filter-period"));
        tiskrelSetButtonIcon(period, QStringLiteral("date_range"), 16, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
        period->setSelected(!single);
        period->setEnabled(_enabled);
        connect(period, &TiskrelChoiceChip::chosen, this, [this] {
            if (_enabled)
                _openPeriodPicker();
        });
        _chips->addWidget(period);
    }
    auto* other = new QPushButton(QStringLiteral("Autre date…"), box);
    other->setObjectName(QStringLiteral("day-filter-other"));
    TiskrelTheme::setVariant(other, QStringLiteral("outlined"));
    tiskrelSetButtonIcon(other, QStringLiteral("calendar_month"), 16, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    other->setEnabled(_enabled);
    connect(other, &QPushButton::clicked, this, [this] {
        if (_enabled)
            _openDayPicker();
    });
    _chips->addWidget(other);
    // Keeps the chips to the left; it is added anew each time because the clearing loop removes it
    // too.
    _chips->addStretch(1);
}

// Shows a calendar and passes the chosen day to chooseDay. From a period, it starts on the first
// day and the choice replaces the whole period.
void DayFilterBar::_openDayPicker()
{
    const QDate today = dayFilterToday();
    const QDate initial = _range.start;
    const QString help = _label;
    QPointer<DayFilterBar> self(this);
    // Captures values rather than the bar, so building the dialog does not depend on the bar still
    // existing.
    FocusRoute::Builder builder = [today, initial, help](FocusRoute* route) -> QWidget* {
        auto* calendar = new QCalendarWidget;
        calendar->setObjectName(QStringLiteral("day-filter-calendar"));
        calendar->setDateRange(today.addDays(-kDayFilterPickerSpan), today.addDays(kDayFilterPickerSpan));
        calendar->setSelectedDate(initial);
        calendar->setFirstDayOfWeek(Qt::Monday);
        QTextCharFormat marked;
        marked.setFontWeight(QFont::Bold);
        marked.setFontUnderline(true);
        calendar->setDateTextFormat(today, marked);
        QPointer<FocusRoute> guard(route);
        // A double click or Enter chooses the day at once, whereas a single click only selects it
        // until "OK" is pressed. The guarded pointer covers a route that is already gone.
        QObject::connect(calendar, &QCalendarWidget::activated, calendar, [guard](QDate day) {
            if (guard)
                guard->closeWith(day);
        });
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        QObject::connect(cancel, &QPushButton::clicked, cancel, [guard] {
            if (guard)
                guard->close();
        });
        auto* ok = new QPushButton(QStringLiteral("OK"));
        ok->setObjectName(QStringLiteral("day-filter-calendar-ok"));
        TiskrelTheme::setVariant(ok, QStringLiteral("filled"));
        QObject::connect(ok, &QPushButton::clicked, ok, [guard, calendar] {
            if (guard)
                guard->closeWith(calendar->selectedDate());
        });
        return new FocusDialog(help, calendar, {cancel, ok}, 380);
    };
    // The bar and the builder are passed as parameters because a coroutine keeps its parameters in
    // its own frame. Captures would belong to the temporary lambda and be gone after the first
    // suspension.
    launch(this, [](QPointer<DayFilterBar> bar, FocusRoute::Builder build) -> QCoro::Task<void> {
        const std::optional<QDate> day = co_await showFocusDialog<QDate>(bar, std::move(build));
        // The bar may have been destroyed while the dialog was open, so it is tested after the
        // wait. Without a day nothing is reported.
        if (bar && day)
            bar->chooseDay(*day);
    }(self, std::move(builder)));
}

// Works like the day dialog with two date fields, both filled with the same day when the current
// range is a single one.
void DayFilterBar::_openPeriodPicker()
{
    const QDate today = dayFilterToday();
    const DayRange initial = _range;
    QPointer<DayFilterBar> self(this);
    FocusRoute::Builder builder = [today, initial](FocusRoute* route) -> QWidget* {
        auto* body = new QWidget;
        auto* form = new QFormLayout(body);
        auto makeEdit = [&](const QDate& date, const QString& key) {
            auto* edit = new QDateEdit(date, body);
            edit->setObjectName(key);
            edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
            // The edit also moves its current date into these bounds, so a range beyond the span
            // opens on the nearest allowed day.
            edit->setDateRange(today.addDays(-kDayFilterPickerSpan), today.addDays(kDayFilterPickerSpan));
            return edit;
        };
        QDateEdit* start = makeEdit(initial.start, QStringLiteral("day-filter-period-start"));
        QDateEdit* end = makeEdit(initial.end, QStringLiteral("day-filter-period-end"));
        form->addRow(QStringLiteral("Du"), start);
        form->addRow(QStringLiteral("Au"), end);
        QPointer<FocusRoute> guard(route);
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        QObject::connect(cancel, &QPushButton::clicked, cancel, [guard] {
            if (guard)
                guard->close();
        });
        auto* show = new QPushButton(QStringLiteral("Afficher"));
        show->setObjectName(QStringLiteral("day-filter-period-show"));
        TiskrelTheme::setVariant(show, QStringLiteral("filled"));
        QObject::connect(show, &QPushButton::clicked, show, [guard, start, end] {
            // The fields do not constrain each other, so this pair may be reversed or too long
            // until choosePeriod orders and caps it.
            if (guard)
                guard->closeWith(DayRange{start->date(), end->date()});
        });
        return new FocusDialog(QStringLiteral("Période"), body, {cancel, show}, 380);
    };
    launch(this, [](QPointer<DayFilterBar> bar, FocusRoute::Builder build) -> QCoro::Task<void> {
        const std::optional<DayRange> picked = co_await showFocusDialog<DayRange>(bar, std::move(build));
        // Equal days are accepted and give a range of one day, which brings the bar back to its
        // single day display once the owner sets it.
        if (bar && picked)
            bar->choosePeriod(picked->start, picked->end);
    }(self, std::move(builder)));
}
