/*
 * Works out the date range of a period, writes the dates of list rows, and runs the combo box that
 * picks a period. Ranges are computed from a given day, which the shorter overload takes from
 * Clock. The combo box is filled in the order of values(), and setValue finds its row by the
 * position in that same list, so the two must stay in step. A choice made in the box goes to the
 * callback first, then to the changed signal.
 */
#include "core/widgets/list_period.h"

#include "core/utils/clock.h"

#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace listPeriod {

const QList<ListPeriod>& values()
{
    static const QList<ListPeriod> all{ListPeriod::all, ListPeriod::thisMonth, ListPeriod::lastMonth,
                                       ListPeriod::thisYear, ListPeriod::lastYear};
    return all;
}

QString label(ListPeriod period)
{
    switch (period) {
    case ListPeriod::all:
        return QStringLiteral("Toutes les dates");
    case ListPeriod::thisMonth:
        return QStringLiteral("Ce mois-ci");
    case ListPeriod::lastMonth:
        return QStringLiteral("Mois précédent");
    case ListPeriod::thisYear:
        return QStringLiteral("Cette année");
    case ListPeriod::lastYear:
        return QStringLiteral("Année précédente");
    }
    return {};
}

namespace {

QDateTime midnight(QDate date) { return QDateTime(date, QTime(0, 0)); }

// The end is the midnight that opens the last day, not the one that closes it. Compare by day: as
// an instant, 15:00 on the last day already lies after it.
ListPeriodRange between(QDate start, QDate end) { return {midnight(start), midnight(end)}; }

// Day 1 of a month given as year and a month number that may be 0 or 13.
QDate firstOfMonth(int year, int month)
{
    // addMonths carries into the neighbouring year: with 2024, month 0 gives 1 December 2023 and
    // month 13 gives 1 January 2025.
    return QDate(year, 1, 1).addMonths(month - 1);
}

} // namespace

std::optional<ListPeriodRange> range(ListPeriod period, QDate today)
{
    const int y = today.year();
    const int m = today.month();
    switch (period) {
    case ListPeriod::all:
        return std::nullopt;
    case ListPeriod::thisMonth:
        // The last day is the day before the next month's first, which settles month lengths and
        // leap years: in February 2024, 1 March less one day is the 29th.
        return between(firstOfMonth(y, m), firstOfMonth(y, m + 1).addDays(-1));
    case ListPeriod::lastMonth:
        // On 15 January 2024 this asks for month 0 and gives 1 to 31 December 2023.
        return between(firstOfMonth(y, m - 1), firstOfMonth(y, m).addDays(-1));
    case ListPeriod::thisYear:
        return between(QDate(y, 1, 1), QDate(y, 12, 31));
    case ListPeriod::lastYear:
        return between(QDate(y - 1, 1, 1), QDate(y - 1, 12, 31));
    }
    return std::nullopt;
}

std::optional<ListPeriodRange> range(ListPeriod period) { return range(period, Clock::now().date()); }

} // namespace listPeriod

namespace {

// An ISO 8601 date, optionally followed by a time and a zone; the date part
// is what the row shows.
std::optional<QDate> isoDateAsWritten(const QString& text)
{
    // Groups 1 to 3 are year, month and day; 4 to 6 are the optional hour, minute and second. The
    // separators are optional too, so "20240305T0930" reads as 5 March 2024.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,]\d+)?)?)?( ?[zZ]| ?[-+]\d\d(?::?\d\d)?)?)?$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // The pattern checks digits only; QDate refuses days that do not exist, such as "2024-02-30",
    // and the row then shows the text as it came.
    if (!date.isValid())
        return std::nullopt;
    // A part that is absent has no captured length, so its check is skipped. Hour 24 passes, 25
    // does not.
    if (match.capturedLength(4) && match.captured(4).toInt() > 24)
        return std::nullopt;
    if (match.capturedLength(5) && match.captured(5).toInt() > 59)
        return std::nullopt;
    if (match.capturedLength(6) && match.captured(6).toInt() > 59)
        return std::nullopt;
    return date;
}

} // namespace

QString listDate(const QString& text)
{
    if (const auto date = isoDateAsWritten(text))
        return QStringLiteral("%1/%2/%3")
            .arg(date->day(), 2, 10, QLatin1Char('0'))
            .arg(date->month(), 2, 10, QLatin1Char('0'))
            .arg(date->year());
    return text.isEmpty() ? QStringLiteral("—") : text;
}

QString listDate(const Json& value)
{
    // A null becomes an empty text, which shows as the dash.
    return listDate(value.is_null() ? QString() : json::textOf(value));
}

PeriodDropdown::PeriodDropdown(ListPeriod value, std::function<void(ListPeriod)> onChanged, QWidget* parent)
    : QWidget(parent), _value(value), _onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("period-dropdown"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* caption = new QLabel(QStringLiteral("Période"), this);
    caption->setObjectName(QStringLiteral("period-dropdown-label"));
    _combo = new QComboBox(this);
    _combo->setObjectName(QStringLiteral("period-dropdown-field"));
    _combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    caption->setBuddy(_combo);
    for (const ListPeriod period : listPeriod::values())
        _combo->addItem(listPeriod::label(period), int(period));
    layout->addWidget(caption);
    layout->addWidget(_combo);
    // Done before the connection below, so that building the field reports no change.
    setValue(value);
    connect(_combo, &QComboBox::currentIndexChanged, this, &PeriodDropdown::_onIndexChanged);
}

void PeriodDropdown::setValue(ListPeriod value)
{
    _value = value;
    // setCurrentIndex calls _onIndexChanged before it returns. The flag makes that call stop
    // early, so a value set from code reaches neither the callback nor the signal.
    _applying = true;
    _combo->setCurrentIndex(int(listPeriod::values().indexOf(value)));
    _applying = false;
}

void PeriodDropdown::_onIndexChanged(int index)
{
    if (_applying)
        return;
    // Stored before anyone is told, so a callback that reads value() gets the new period.
    _value = index < 0 ? ListPeriod::all : ListPeriod(_combo->itemData(index).toInt());
    if (_onChanged)
        _onChanged(_value);
    emit changed(_value);
}
