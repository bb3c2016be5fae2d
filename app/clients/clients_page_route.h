#pragma once

#include "clients/models/client_models.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The dynamic property the creation page sets on itself, to the created
// ClientItem (a QVariant), before it closes; the opener reads it from there.
inline constexpr const char* kClientCreatedProperty = "createdClient";
// Set true on itself by the creation page when a save's answer never came:
// the client may have been made all the same, and the opener reads again.
inline constexpr const char* kClientCreateUnknownProperty = "clientCreateUnknown";

// Pushes page over from (a route of its navigator, else a window of its own)
// and completes once it has gone.
QCoro::Task<void> clientsPushRoute(QWidget* from, QWidget* page);

// Opens the client creation page ("ClientCreatePage" of the page registry,
// the placeholder page until it exists) and gives the client it created, or
// none when it was closed otherwise; outcomeUnknown, when given, turns true
// if a save's answer never came.
QCoro::Task<std::optional<ClientItem>> openClientCreatePage(QWidget* from, std::shared_ptr<bool> outcomeUnknown = {});
