#pragma once

#include "clients/models/client_models.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

// The dynamic property the creation page sets on itself, to the created
// ClientItem (a QVariant), before it closes; the opener reads it from there.
inline constexpr const char* kClientCreatedProperty = "createdClient";

// Pushes page over from (a route of its navigator, else a window of its own)
// and completes once it has gone.
QCoro::Task<void> clientsPushRoute(QWidget* from, QWidget* page);

// Opens the client creation page ("ClientCreatePage" of the page registry,
// the placeholder page until it exists) and gives the client it created, or
// none when it was closed otherwise.
QCoro::Task<std::optional<ClientItem>> openClientCreatePage(QWidget* from);
