#include "reminders/reminders_pages.h"

#include "core/ui/page_registry.h"

void registerRemindersPages()
{
    // No page of this area is built yet: its modules open the placeholder page.
}
