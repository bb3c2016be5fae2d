#pragma once

#include "clients/client_models.h"
#include "clients/client_reference_data.h"
#include "clients/clients_service.h"

#include <QList>

class FocusRoute;
class QWidget;

// The dialog contents that collect one extra address or contact of a client
// being created; they close their route with the record (id 0).
QWidget* clientAddressDraftDialog(FocusRoute* route, const QList<ReferenceOption>& addressTypes, ClientsService service);
QWidget* clientContactDraftDialog(FocusRoute* route, bool privatePerson);

inline constexpr int kAddressDraftWidth = 650;
inline constexpr int kContactDraftWidth = 720;
