#pragma once

#include "core/ui/page_registry.h"

#include <QVariant>

#include <qcoro/qcorotask.h>

class QWidget;

// Opens one message of the messaging hub ("id" of args) over the screen and
// ends when it closes, with no value. Until the hub's message sheet is part
// of this version, the sheet says so. Other areas open it through the page
// registry as "CommunicationMessageSheet".
QCoro::Task<QVariant> communicationMessageSheet(QWidget* screen, PageArgs args);
