#pragma once

#include "core/http/backend_answer.h"

#include <QList>
#include <QString>

namespace communication {

// The messaging, mail and discussions backends fail alike: their own text
// for a 403, else the first field error, else "message", else the status.
inline QList<backend::MessageLine> failureMessages(const QString& forbidden)
{
    return {backend::forStatus(403, forbidden), backend::firstFieldError(), backend::messageMember(),
            backend::statusText(QStringLiteral("Erreur %1."))};
}

} // namespace communication
