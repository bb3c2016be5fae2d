/*
 * Defines the one set of address, headers and answer rules that the services built on it share; it
 * is constructed on the first call and lives until the program ends.
 */
#include "intervention/services/interventions_backend.h"

const BackendArea& interventionsBackendArea()
{
    static const BackendArea area{
        .base = &AppConfig::kInterventionsApiBaseUrl,
        .answers = {.noBody = backend::NoBody::Never,
                    .notJson = backend::NotJson::Unexpected,
                    .accepted = {200},
                    .shapeFailure = &backend::throwAs<Exception>,
                    .messages = {},
                    .failure = &backend::throwAs<Exception>},
        .headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}},
    };
    return area;
}
