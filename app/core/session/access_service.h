#pragma once

#include "core/http/backend_frame.h"
#include "core/session/user_access.h"

#include <qcoro/qcorotask.h>

// Reads the signed-in user's rights from the main backend ("/access").
class AccessService {
public:
    explicit AccessService(AuthenticatedHttpClient client = AuthenticatedHttpClient());

    // A refused or unexpected answer gives the empty rights (which allow
    // everything); a success body that is not JSON ("Réponse inattendue du
    // serveur."), a malformed list, a network failure or a time-out fail.
    QCoro::Task<UserAccess> load() const;

private:
    BackendFrame _backend;
};
