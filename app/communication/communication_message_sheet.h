#pragma once

#include "communication/communication_service.h"

#include <QString>

class QWidget;

// Opens one message of the messaging hub over the screen. Until the hub's
// message sheet is part of this version, the sheet says so.
void showCommunicationMessage(QWidget* screen, CommunicationService service, QString messageId);
