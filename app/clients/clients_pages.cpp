#include "clients/clients_pages.h"

#include "clients/client_create_page.h"
#include "clients/client_detail_page.h"
#include "clients/clients_page.h"
#include "clients/services/clients_service.h"
#include "clients/picker/client_picker_dialog.h"
#include "clients/vouchers_page.h"
#include "clients/widgets/quick_address_dialog.h"
#include "core/company/company_resellers.h"
#include "core/ui/page_registry.h"

namespace {

QCoro::Task<CompanyResellers> clientsResellersList()
{
    const ClientsService clients;
    CompanyResellers resellers;
    const QList<ClientItem> found = co_await clients.resellers();
    for (const ClientItem& reseller : found)
        resellers.append({QString::number(reseller.id), reseller.displayName});
    co_return resellers;
}

// The picker, given the client already chosen ("client", a ClientPickerItem);
// the client picked, as a ClientPickerItem.
QCoro::Task<QVariant> clientPickerDialogFromArgs(QWidget* context, PageArgs args)
{
    const QVariant initial = args.value(QStringLiteral("client"));
    std::optional<ClientPickerItem> chosen;
    if (initial.canConvert<ClientPickerItem>())
        chosen = initial.value<ClientPickerItem>();
    QCoro::Task<std::optional<ClientPickerItem>> asking = showClientPickerDialog(context, std::move(chosen));
    const std::optional<ClientPickerItem> picked = co_await std::move(asking);
    co_return picked ? QVariant::fromValue(*picked) : QVariant();
}

} // namespace

void registerClientsPages()
{
    // The resellers are clients: the orders page's filter lists them from here.
    setCompanyResellersReader(clientsResellersList);
    // A new address of one client, for the pickers of other areas.
    PageRegistry::registerDialog(QStringLiteral("QuickAddressDialog"), quickAddressDialogFromArgs);
    // The client picker, for the screens of other areas.
    PageRegistry::registerDialog(QStringLiteral("ClientPickerDialog"), clientPickerDialogFromArgs);
    // The record of one client, by its id ("id": a number or its text).
    PageRegistry::registerPage(QStringLiteral("ClientDetailPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new ClientDetailPage(args.value(PageArg::id).toLongLong(), ClientsService(), context.parent);
    });
    // The list: the search text it starts with (the global search's heading,
    // "variant" from the module table), and the creation page opened at once.
    PageRegistry::registerPage(QStringLiteral("ClientsPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        const QString text = args.contains(PageArg::query) ? args.value(PageArg::query).toString() : args.value(PageArg::variant).toString();
        return new ClientsPage(text.trimmed(), args.value(PageArg::create).toBool(), context.parent);
    });
    // The creation page; it sets "createdClient" on itself before it closes.
    PageRegistry::registerPage(QStringLiteral("ClientCreatePage"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new ClientCreatePage(ClientsService(), context.parent);
    });
    // The vouchers' register: "gift" for gift cards, else promo codes.
    PageRegistry::registerPage(QStringLiteral("VouchersPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new VouchersPage(args.value(PageArg::variant).toString() == u"gift", GestionService(), context.parent);
    });
}
