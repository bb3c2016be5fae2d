#pragma once

#include <QString>

#include <optional>

// The French label of a status code as the kit's status chips show it
// (documents, orders, payments, subscriptions, incidents, surveys...); none
// for a code outside the table, which a screen then shows as it came.
std::optional<QString> statusLabel(const QString& status);
