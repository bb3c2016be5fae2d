#include "technicians/technicians_pages.h"

#include "core/ui/page_registry.h"
#include "technicians/technician_interventions_page.h"

void registerTechniciansPages()
{
    // The module "Réalisé" opens the week grid ("agenda"); the locations screen pushes the day list.
    PageRegistry::registerPage(QStringLiteral("TechnicianInterventionsPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        const bool agenda = args.value(PageArg::variant).toString() == QLatin1String("agenda");
        return new TechnicianInterventionsPage(agenda, context.parent);
    });
}
