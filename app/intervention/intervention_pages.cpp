#include "intervention/intervention_pages.h"

// The area holds the daily-services clients and models so far; its screens
// register here as they come.
void registerInterventionPages() {}
