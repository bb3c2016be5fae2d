#pragma once

#include <QDate>
#include <QString>

// French weekday (1 Monday to 7 Sunday) and month (1 to 12) names, lower case.
QString frenchWeekdayName(int weekday);
QString frenchMonthName(int month);

// "mardi 4 mars": weekday, day without leading zero, month.
QString longDate(const QDate& date);
