#include "rh/rh_pages.h"

#include "core/ui/page_registry.h"
#include "rh/absence_types_panel.h"
#include "rh/kiosk_devices_panel.h"
#include "rh/notification_settings_panel.h"
#include "rh/rh_page.h"
#include "rh/rh_settings_panel.h"
#include "rh/time_rules_panel.h"

namespace {

// The settings panels: the service of the page that embeds them ("service",
// else a new one) and the embedded flag ("embedded").
template <typename Panel>
void registerRhPanel(const QString& pageClass)
{
    PageRegistry::registerPage(pageClass, [](const PageArgs& args, const PageContext& context) -> QWidget* {
        const QVariant given = args.value(RhPageArg::service);
        RhService service = given.canConvert<RhService>() ? given.value<RhService>() : RhService();
        return new Panel(std::move(service), args.value(RhPageArg::embedded).toBool(), context.parent);
    });
}

} // namespace

void registerRhPages()
{
    registerRhPanel<RhSettingsPanel>(QStringLiteral("RhSettingsPanel"));
    registerRhPanel<KioskDevicesPanel>(QStringLiteral("KioskDevicesPanel"));
    registerRhPanel<AbsenceTypesPanel>(QStringLiteral("AbsenceTypesPanel"));
    registerRhPanel<TimeRulesPanel>(QStringLiteral("TimeRulesPanel"));
    registerRhPanel<NotificationSettingsPanel>(QStringLiteral("NotificationSettingsPanel"));
    // The HR module at a tab ("tab", 0 to 6), opening the worker editor
    // ("variant" "worker") or the training form ("training") with "create".
    PageRegistry::registerPage(QStringLiteral("RhPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        std::optional<RhCreate> create;
        if (args.value(PageArg::create).toBool()) {
            const QString variant = args.value(PageArg::variant).toString();
            if (variant == u"worker")
                create = RhCreate::worker;
            else if (variant == u"training")
                create = RhCreate::training;
        }
        return new RhPage(args.value(PageArg::tab).toInt(), create, context.parent);
    });
}
