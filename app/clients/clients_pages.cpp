#include "clients/clients_pages.h"

#include "clients/client_detail_page.h"
#include "core/ui/page_registry.h"

void registerClientsPages()
{
    // The record of one client, by its id ("id": a number or its text).
    PageRegistry::registerPage(QStringLiteral("ClientDetailPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new ClientDetailPage(args.value(PageArg::id).toLongLong(), ClientsService(), context.parent);
    });
}
