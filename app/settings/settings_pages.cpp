#include "settings/settings_pages.h"

#include "core/ui/page_registry.h"
#include "settings/settings_hubs.h"
#include "settings/settings_page.h"

void registerSettingsPages()
{
    // The settings of one area ("variant": company, users, chantiers or rh;
    // company when absent), and optionally one section alone ("tab").
    PageRegistry::registerPage(QStringLiteral("SettingsPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        const SettingsArea area = settingsAreaFromName(args.value(PageArg::variant).toString()).value_or(SettingsArea::company);
        std::optional<int> section;
        if (args.contains(PageArg::tab))
            section = args.value(PageArg::tab).toInt();
        return new SettingsPage(area, section, context.parent);
    });
    // The settings hub of each business module, by its page class.
    for (const SettingsHub hub : settingsHubs())
        PageRegistry::registerPage(settingsHubTable(hub).pageClass, [hub](const PageArgs&, const PageContext& context) -> QWidget* {
            return new SettingsModuleHub(hub, context.parent);
        });
}
