#include "core/utils/french_dates.h"

namespace {

const char* const kFrenchWeekdays[] = {"lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi", "dimanche"};
const char* const kFrenchMonths[] = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                                     "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};

} // namespace

QString frenchWeekdayName(int weekday)
{
    return weekday >= 1 && weekday <= 7 ? QString::fromUtf8(kFrenchWeekdays[weekday - 1]) : QString();
}

QString frenchMonthName(int month)
{
    return month >= 1 && month <= 12 ? QString::fromUtf8(kFrenchMonths[month - 1]) : QString();
}

QString longDate(const QDate& date)
{
    if (!date.isValid())
        return {};
    return frenchWeekdayName(date.dayOfWeek()) + u' ' + QString::number(date.day()) + u' ' + frenchMonthName(date.month());
}
