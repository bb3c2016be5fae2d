#pragma once

#include "clients/models/client_models.h"
#include "clients/services/client_reference_data.h"
#include "clients/services/clients_service.h"

#include <QList>

class FocusRoute;
class QWidget;

// The dialog contents that collect one extra address or contact of a client
// being created; they close their route with the record (id 0).
QWidget* clientAddressDraftDialog(FocusRoute* route, const QList<ReferenceOption>& addressTypes, ClientsService service);
QWidget* clientContactDraftDialog(FocusRoute* route, bool privatePerson);

class QPushButton;

// The dialling-code button in front of a phone field: it shows the code
// ("+32" at first) and offers the countries we call most; choosing one sets
// "+" and its calling code as the button's text.
QPushButton* clientDiallingCodeButton(const QString& key);

inline constexpr int kAddressDraftWidth = 650;
inline constexpr int kContactDraftWidth = 720;
