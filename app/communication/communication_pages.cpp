#include "communication/communication_pages.h"

#include "communication/communication_message_sheet.h"
#include "core/ui/page_registry.h"

void registerCommunicationPages()
{
    PageRegistry::registerDialog(QStringLiteral("CommunicationMessageSheet"), communicationMessageSheet);
}
