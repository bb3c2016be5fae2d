#include "prevention/prevention_pages.h"

// The module's screens come with their own registrations; until then the
// module table's placeholders stand for them.
void registerPreventionPages() {}
