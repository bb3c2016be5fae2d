#pragma once

#include "clients/models/client_models.h"

#include <QString>

#include <optional>

// The text to show after a save when the backend ran the Peppol check of
// the saved record: none when its check date is missing or the same instant
// as before's (before null: a new client, any date counts as new), and none
// for a status without a message.
std::optional<QString> peppolCheckMessage(const ClientItem* before, const ClientItem& after);
