/*
 * Turns presets into calendar periods and writes figures as French text. fromPreset takes one
 * local calendar day and derives both ends of the period from it; days() and defaultGranularity()
 * then work from those two dates. The number functions round before they write, so sign and digits
 * agree on the rounded value. Nothing here keeps state, so the calls need no order.
 */
#include "stats/models/stats_models.h"

#include "core/utils/checked_number.h"
#include "core/utils/clock.h"
#include "core/utils/figures.h"

#include <cmath>

QString statsPresetLabel(StatsPreset preset)
{
    // No default label, so a compiler can warn when a new preset has no case; the empty string is
    // left for a value outside the enum.
    switch (preset) {
    case StatsPreset::currentMonth: return QStringLiteral("Ce mois");
    case StatsPreset::previousMonth: return QStringLiteral("Mois précédent");
    case StatsPreset::currentQuarter: return QStringLiteral("Ce trimestre");
    case StatsPreset::currentYear: return QStringLiteral("Cette année");
    case StatsPreset::previousYear: return QStringLiteral("Année précédente");
    case StatsPreset::custom: return QStringLiteral("Dates libres");
    }
    return {};
}

QString statsGranularityLabel(StatsGranularity granularity)
{
    switch (granularity) {
    case StatsGranularity::day: return QStringLiteral("Jour");
    case StatsGranularity::week: return QStringLiteral("Semaine");
    case StatsGranularity::month: return QStringLiteral("Mois");
    }
    return {};
}

QString statsGranularityName(StatsGranularity granularity)
{
    switch (granularity) {
    case StatsGranularity::day: return QStringLiteral("day");
    case StatsGranularity::week: return QStringLiteral("week");
    case StatsGranularity::month: return QStringLiteral("month");
    }
    return {};
}

namespace {

QDateTime statsMidnight(QDate day) { return QDateTime(day, QTime(0, 0)); }

// The first of the next month less one day, so QDate settles month lengths and leap years:
// February 2024 gives 1 March less a day, the 29th.
QDate statsLastOfMonth(int year, int month) { return QDate(year, month, 1).addMonths(1).addDays(-1); }

} // namespace

StatsPeriod StatsPeriod::fromPreset(StatsPreset preset, std::optional<QDateTime> reference)
{
    // A reference is brought to local time before its date is read: late evening in UTC can
    // already be the next day here.
    const QDate today = (reference ? reference->toLocalTime() : Clock::now()).date();
    const int year = today.year();
    const int month = today.month();
    QDate start;
    QDate end;
    switch (preset) {
    case StatsPreset::currentMonth:
        start = QDate(year, month, 1);
        end = statsLastOfMonth(year, month);
        break;
    case StatsPreset::previousMonth:
        // Starting from the first of the month makes the step back cross years cleanly: in January
        // 2025 this gives 1 to 31 December 2024.
        start = QDate(year, month, 1).addMonths(-1);
        end = QDate(year, month, 1).addDays(-1);
        break;
    case StatsPreset::currentQuarter: {
        // Integer division finds the quarter: August gives 7 / 3 = 2, then 2 * 3 + 1 = 7, so July
        // to 30 September.
        const int first = (month - 1) / 3 * 3 + 1;
        start = QDate(year, first, 1);
        end = start.addMonths(3).addDays(-1);
        break;
    }
    case StatsPreset::currentYear:
        start = QDate(year, 1, 1);
        end = QDate(year, 12, 31);
        break;
    case StatsPreset::previousYear:
        start = QDate(year - 1, 1, 1);
        end = QDate(year - 1, 12, 31);
        break;
    case StatsPreset::custom:
        start = QDate(year, month, 1);
        end = today;
        break;
    }
    return StatsPeriod{preset, statsMidnight(start), statsMidnight(end)};
}

// Calendar days, not elapsed hours: a period across the spring clock change
// is an hour short but still counts all its days.
qint64 StatsPeriod::days() const { return start.date().daysTo(end.date()); }

StatsGranularity StatsPeriod::defaultGranularity() const
{
    // The difference between the two dates: 1 to 31 January gives 30, so day; 1 July to 30
    // September gives 91, so week; a full year gives month.
    const qint64 n = days();
    if (n <= 31)
        return StatsGranularity::day;
    if (n <= 120)
        return StatsGranularity::week;
    return StatsGranularity::month;
}

// Fields left out keep their present value. Filters are replaced whole, not merged, so an empty
// map clears them.
StatsQuery StatsQuery::copyWith(Changes changes) const
{
    StatsQuery next = *this;
    if (changes.period)
        next.period = *changes.period;
    if (changes.granularity)
        next.granularity = *changes.granularity;
    if (changes.filters)
        next.filters = *changes.filters;
    return next;
}

StatsQuery StatsQuery::initial()
{
    return StatsQuery{StatsPeriod::fromPreset(StatsPreset::currentMonth), StatsGranularity::day, {}};
}

std::optional<double> statsChange(double current, double previous)
{
    if (previous == 0)
        return std::nullopt;
    // Dividing by the magnitude keeps the sign as the direction of change: from -200 to -100 is
    // +50, not -50.
    return (current - previous) / std::fabs(previous) * 100.0;
}

QString statsHours(double seconds)
{
    // The magnitude, then the sign: -91 min is "-1 h 31", never "-1 h 29".
    const qint64 minutes = checked::rounded(seconds / 60.0).value_or(0);
    // The sign is read after rounding, so -20 seconds is "0 h" without a minus.
    const QString sign = minutes < 0 ? QStringLiteral("-") : QString();
    const qint64 magnitude = minutes < 0 ? -minutes : minutes;
    const qint64 h = magnitude / 60;
    const qint64 m = magnitude % 60;
    if (m == 0)
        return sign + QString::number(h) + QStringLiteral(" h");
    // Minutes are padded to two digits: 25500 seconds are 425 minutes, "7 h 05".
    return sign + QString::number(h) + QStringLiteral(" h ") + QString::number(m).rightJustified(2, u'0');
}

QString statsMoney(double cents, const QString& currency)
{
    // Grouped thousands and a no-break space before the unit, as every
    // amount of the program: "1 234,56 €" never wraps.
    return figures::money(checked::rounded(cents).value_or(0), currency);
}

QString statsOneDecimal(double value)
{
    // The decimal comma, a tie (12,25) away from zero on the decimal shown,
    // and the minus of a small negative kept: -0.04 is "-0,0".
    const QString shown = figures::fixed(value, 1);
    // The minus is added only where the formatted text lacks it, so it is never doubled.
    return value < 0 && !shown.startsWith(u'-') ? QStringLiteral("-") + shown : shown;
}
