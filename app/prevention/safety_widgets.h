#pragma once

#include "core/utils/json.h"

#include <QColor>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

class QWidget;

// The colour of a status word of the prevention screens.
QColor safetyTone(const QString& word);

// A hexadecimal colour text ("#62c76b", an alpha in front ignored) as an
// opaque colour; what does not read gives the module's green.
QColor safetyColor(const Json& value);

// An ISO date or date-time as "dd/MM/yyyy" (and " HH:mm") in local time; a
// date alone keeps its date. Empty when the value is not a date.
QString safetyDate(const Json& value);
QString safetyDateTime(const Json& value);

// Opens a document's web address outside the program. Only http and https
// addresses are handed to the system (any other scheme could start a local
// program); those refused or not opened say so while the screen is shown.
QCoro::Task<void> openSafetyUrl(QWidget* context, QString address);
