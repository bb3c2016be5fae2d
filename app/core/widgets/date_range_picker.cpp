/*
 * Asks for a range of days or for a single day in a dialog, and gives the answer as the result of
 * a coroutine. pickDateRange and pickDate pack their arguments into a builder; the content
 * function it calls makes the calendars, all through dateRangeCalendar, and the buttons. Nothing
 * is kept while the user clicks about: the confirm button reads the calendars at its own click and
 * closes the route with the value. Cancelling closes the route without one, which the caller sees
 * as an empty optional.
 */
#include "core/widgets/date_range_picker.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/clock.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextCharFormat>
#include <QVBoxLayout>


namespace {

QCalendarWidget* dateRangeCalendar(const char* key, QDate first, QDate last, QDate shown)
{
    auto* calendar = new QCalendarWidget;
    calendar->setObjectName(QString::fromLatin1(key));
    // Day and month names are in French whatever the system's language.
    calendar->setLocale(QLocale(QLocale::French, QLocale::Belgium));
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // The limits come before the selection, since a selected date has to lie within them.
    calendar->setDateRange(first, last);
    calendar->setSelectedDate(shown);
    return calendar;
}

QWidget* dateRangeColumn(const QString& label, QCalendarWidget* calendar)
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QLabel* title = plainLabel(label);
    TiskrelTheme::setTextRole(title, QStringLiteral("secondary"));
    layout->addWidget(title);
    layout->addWidget(calendar);
    return column;
}

QWidget* dateRangeContent(FocusRoute* route, std::optional<TiskrelDateRange> initial, QDate first, QDate last,
                          const QString& title, const QString& confirmLabel)
{
    const QDate today = Clock::now().date();
    // Today may lie outside the limits: with 1 to 10 March allowed and today 15 March, both
    // calendars open on 10 March. std::clamp requires that first is not after last.
    const QDate fallback = std::clamp(today, first, last);
    auto* start = dateRangeCalendar("date-range-start", first, last, initial ? initial->start : fallback);
    auto* end = dateRangeCalendar("date-range-end", first, last, initial ? initial->end : fallback);

    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addWidget(dateRangeColumn(QStringLiteral("Du"), start));
    row->addWidget(dateRangeColumn(QStringLiteral("Au"), end));

    auto* cancel = new QPushButton(QStringLiteral("Annuler"));
    cancel->setObjectName(QStringLiteral("date-range-cancel"));
    TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
    auto* confirm = new QPushButton(confirmLabel);
    confirm->setObjectName(QStringLiteral("date-range-confirm"));
    TiskrelTheme::setVariant(confirm, QStringLiteral("filled"));
    // Both buttons hold the route weakly, so a click after its destruction is ignored.
    QPointer<FocusRoute> guard(route);
    QObject::connect(cancel, &QPushButton::clicked, cancel, [guard] {
        if (guard)
            guard->close();
    });
    QObject::connect(confirm, &QPushButton::clicked, confirm, [guard, start, end] {
        if (!guard)
            return;
        const QDate from = start->selectedDate();
        // The two calendars are independent, so the end may be picked before the start: "Du" 12
        // May with "Au" 9 May gives 12 May to 12 May, a range of one day.
        guard->closeWith(TiskrelDateRange{from, std::max(from, end->selectedDate())});
    });
    auto* dialog = new FocusDialog(title, body, {cancel, confirm});
    // Wide enough for two calendars side by side; the dialog with a single one is held to 420.
    dialog->setMaxWidth(720);
    return dialog;
}

} // namespace

QCoro::Task<std::optional<TiskrelDateRange>> pickDateRange(QWidget* context, std::optional<TiskrelDateRange> initial,
                                                           QDate firstDate, QDate lastDate, QString title,
                                                           QString confirmLabel)
{
    // Empty stands for the default text. Only the coroutine's own copies are changed, and this has
    // to come before the builder copies them.
    if (title.isEmpty())
        title = QStringLiteral("Choisir une période");
    if (confirmLabel.isEmpty())
        confirmLabel = QStringLiteral("Valider");
    FocusRoute::Builder builder = [initial, firstDate, lastDate, title, confirmLabel](FocusRoute* route) {
        return dateRangeContent(route, initial, firstDate, lastDate, title, confirmLabel);
    };
    co_return co_await showFocusDialog<TiskrelDateRange>(context, std::move(builder));
}

namespace {

// The content of pickDate's dialog. An empty selectable means that any day within the limits will
// do: no day is struck out and the confirm button is left enabled.
QWidget* datePickContent(FocusRoute* route, std::optional<QDate> initial, QDate first, QDate last,
                         std::function<bool(QDate)> selectable)
{
    // A given initial day is brought within the limits just as today is: an initial of 3 April
    // with a last day of 31 March shows 31 March.
    const QDate shown = std::clamp(initial.value_or(Clock::now().date()), first, last);
    auto* calendar = dateRangeCalendar("date-pick-calendar", first, last, shown);
    auto* cancel = new QPushButton(QStringLiteral("Annuler"));
    cancel->setObjectName(QStringLiteral("date-pick-cancel"));
    TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
    auto* confirm = new QPushButton(QStringLiteral("Valider"));
    confirm->setObjectName(QStringLiteral("date-pick-confirm"));
    TiskrelTheme::setVariant(confirm, QStringLiteral("filled"));
    QPointer<FocusRoute> guard(route);
    QObject::connect(cancel, &QPushButton::clicked, cancel, [guard] {
        if (guard)
            guard->close();
    });
    if (selectable) {
        QTextCharFormat refused;
        refused.setForeground(TiskrelTheme::colors().hint);
        refused.setFontStrikeOut(true);
        // Asks selectable about each day between the limits while the dialog is being built, so
        // 366 times for a leap year: it should answer quickly. The isValid test ends the loop at
        // once when first is null, and also if addDays runs past the last date QDate can hold.
        for (QDate day = first; day.isValid() && day <= last; day = day.addDays(1))
            if (!selectable(day))
                calendar->setDateTextFormat(day, refused);
        auto follow = [calendar, confirm, selectable] { confirm->setEnabled(selectable(calendar->selectedDate())); };
        QObject::connect(calendar, &QCalendarWidget::selectionChanged, confirm, follow);
        // The starting day was selected before the connection was made, so no signal reports it.
        // Without this call, a dialog opening on a refused day would show the confirm button
        // enabled.
        follow();
    }
    QObject::connect(confirm, &QPushButton::clicked, confirm, [guard, calendar, selectable] {
        // Asks again at the click, as the answer may have changed since the selection did. The
        // emptiness test comes first because calling an empty std::function throws.
        if (guard && (!selectable || selectable(calendar->selectedDate())))
            guard->closeWith(calendar->selectedDate());
    });
    auto* dialog = new FocusDialog(QStringLiteral("Choisir une date"), calendar, {cancel, confirm});
    dialog->setMaxWidth(420);
    return dialog;
}

} // namespace

QCoro::Task<std::optional<QDate>> pickDate(QWidget* context, std::optional<QDate> initial, QDate firstDate, QDate lastDate,
                                           std::function<bool(QDate)> selectable)
{
    // An empty selectable stays empty through these copies, so datePickContent can still test for
    // it.
    FocusRoute::Builder builder = [initial, firstDate, lastDate, selectable](FocusRoute* route) {
        return datePickContent(route, initial, firstDate, lastDate, selectable);
    };
    co_return co_await showFocusDialog<QDate>(context, std::move(builder));
}
