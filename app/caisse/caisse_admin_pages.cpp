/*
 * Fills the page registry with one factory per page name; registering builds no widget, a factory
 * does so when its page is asked for. A factory turns the loosely typed page arguments into
 * constructor arguments and gives the new widget the parent of the page context, which then owns
 * it. The section comes from the variant argument, while the service and the settings path come
 * from the two helpers above the registrations, which supply a value when the argument is absent.
 */
#include "caisse/caisse_admin_pages.h"

#include "caisse/caisse_admin_page.h"
#include "caisse/caisse_settings_panels.h"
#include "caisse/services/back_office/caisse_back_office_service.h"
#include "caisse/store_caisse_settings.h"
#include "caisse/store_payments.h"
#include "core/settings_kit/business_settings_service.h"
#include "core/ui/page_registry.h"

namespace {

// The hub's service when it hands one, else a new one.
std::shared_ptr<const BusinessSettingsService> caisseAdminServiceOf(const PageArgs& args)
{
    // QVariant's value() gives a null pointer both when the argument is absent and when it holds
    // another type, so the test on the next line covers both cases.
    auto service = args.value(SettingsPageArg::service).value<std::shared_ptr<const BusinessSettingsService>>();
    return service ? service : std::make_shared<const BusinessSettingsService>();
}

// Takes an absent path and an empty one alike: both end at the company's settings path.
QString caisseAdminPathOf(const PageArgs& args)
{
    const QString path = args.value(SettingsPageArg::path).toString();
    return path.isEmpty() ? CaisseBackOfficeService::companySettingsPath() : path;
}

} // namespace

void registerCaisseAdminPages()
{
    PageRegistry::registerPage(QStringLiteral("CaisseAdminPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        // A missing or unknown variant opens the stock outbox. No service is read from the
        // arguments here, unlike the other factories, since this page makes its own.
        const CaisseSection section = caisseSectionNamed(args.value(PageArg::variant).toString()).value_or(CaisseSection::stockOutbox);
        return new CaisseAdminPage(section, context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("CaisseSectionView"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        // The same names are accepted as for "CaisseAdminPage", but the fallback differs: without
        // a readable variant this one shows the settings form.
        const CaisseSection section = caisseSectionNamed(args.value(PageArg::variant).toString()).value_or(CaisseSection::settings);
        return new CaisseSectionView(caisseAdminServiceOf(args), section, context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("StoreCaisseSettingsList"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new StoreCaisseSettingsList(caisseAdminServiceOf(args), context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("PaymentAccountsPanel"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new PaymentAccountsPanel(caisseAdminServiceOf(args), context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("PromotionsPanel"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new PromotionsPanel(caisseAdminServiceOf(args), context.parent);
    });
    // A store's payments, for the stores' page: the store's id and name.
    PageRegistry::registerPage(QStringLiteral("StorePaymentsPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        // The page's own title stands in only when the title argument is absent; one that is
        // given, even empty, is used.
        return new StorePaymentsPage(caisseAdminServiceOf(args), args.value(PageArg::id).toString(),
                                     args.value(SettingsPageArg::title, context.title).toString(), context.parent);
    });
    // At the company's level: no inherited values, no way back to another list.
    PageRegistry::registerPage(QStringLiteral("QuickOrderDateShortcutsSettings"),
                               [](const PageArgs& args, const PageContext& context) -> QWidget* {
                                   const QString title = args.value(SettingsPageArg::title, QStringLiteral("Dates raccourcies · société")).toString();
                                   return new QuickOrderDateShortcutsSettings(caisseAdminServiceOf(args), caisseAdminPathOf(args), title,
                                                                              Json::object(), false, context.parent);
                               });
    PageRegistry::registerPage(QStringLiteral("QuickOrderDeliveryPointsSettings"),
                               [](const PageArgs& args, const PageContext& context) -> QWidget* {
                                   const QString title = args.value(SettingsPageArg::title, QStringLiteral("Points de livraison · société")).toString();
                                   return new QuickOrderDeliveryPointsSettings(caisseAdminServiceOf(args), caisseAdminPathOf(args), title,
                                                                               Json::object(), context.parent);
                               });
}
