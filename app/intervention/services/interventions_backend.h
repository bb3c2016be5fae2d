#pragma once

#include "core/http/backend_frame.h"

// The daily services of the interventions backend: only 200 is a success;
// a failed answer speaks through plainErrorMessage, and a success body that
// is not JSON fails with "Réponse inattendue du serveur." rather than the
// parser's English. Every request says it speaks JSON, as the backend expects.
const BackendArea& interventionsBackendArea();
