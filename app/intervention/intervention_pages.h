#pragma once

// The field-service review area's pages, registered once at start-up.
void registerInterventionPages();
