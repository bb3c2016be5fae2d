#pragma once

// The common look of the discussion screens: initials, message times, day
// separators and the list's short dates. "Today" is the local date of Clock.

#include "core/utils/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

// One or two capitals, the first UTF-16 unit of each of the first two
// words; "?" for a blank name.
QString discussionInitials(const QString& name);
// "HH:mm" of a local date-time, read as it stands.
QString discussionTime(const QDateTime& time);
// An ISO 8601 date or date-time text (date alone, "T" or blank between date
// and time, seconds, a fraction and a zone each optional) in local time; no
// zone means local already. None for anything else.
std::optional<QDateTime> discussionLocalDate(const Json& value);
// "Aujourd’hui", "Hier", else "Lundi 3 mars" (the year only when it is not this one).
QString discussionDayLabel(const QDateTime& local);
// The time for today, "Hier", "03/02" this year, "03/02/24" before; "" when no date.
QString discussionListWhen(const Json& value);

namespace discussion {
// n on at least two digits, "0" in front.
QString _two(int n);
} // namespace discussion
