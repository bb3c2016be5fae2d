#include "agenda/agenda_pages.h"

#include "agenda/agenda_page.h"
#include "agenda/agenda_settings_page.h"
#include "core/ui/page_registry.h"

void registerAgendaPages()
{
    // "variant" is the view ("jour", "semaine", "liste"); "create" opens a new appointment once allowed.
    PageRegistry::registerPage(QStringLiteral("AgendaPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new AgendaPage(args.value(PageArg::variant, QStringLiteral("jour")).toString(), args.value(PageArg::create, false).toBool(),
                              AgendaService(), context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("AgendaSettingsHubPage"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new AgendaSettingsHubPage(context.parent);
    });
}
