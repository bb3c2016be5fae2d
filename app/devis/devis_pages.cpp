#include "devis/devis_pages.h"

#include "core/ui/page_registry.h"
#include "devis/devis_page.h"
#include "devis/releve_detail_page.h"
#include "devis/releves_page.h"
#include "devis/survey_office_page.h"
#include "devis/survey_definitions_page.h"
#include "devis/survey_templates_page.h"

void registerDevisPages()
{
    // The quotes; "query" fills the search (the global search), "create"
    // opens the editor on a new quote once shown (the create entry).
    PageRegistry::registerPage(QStringLiteral("DevisPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new DevisPage(args.value(PageArg::query).toString(), args.value(PageArg::create).toBool(), std::nullopt, context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("RelevesPage"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new RelevesPage(std::nullopt, context.parent);
    });
    // One survey by its "id" (a number or its text), as the client workspace opens it.
    PageRegistry::registerPage(QStringLiteral("ReleveDetailPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new ReleveDetailPage(args.value(PageArg::id).toString(), std::nullopt, std::nullopt, context.parent);
    });
    // The office workbench of one survey by its "id", on a workspace client of its own.
    PageRegistry::registerPage(QStringLiteral("SurveyOfficePage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new SurveyOfficePage(args.value(PageArg::id).toString(), WorkspaceService(), context.parent);
    });
    // The survey settings of the quotes hub: the templates, and one list of
    // definitions by "variant" ("trades", "types", else the references).
    PageRegistry::registerPage(QStringLiteral("ReleveSettingsPage"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new ReleveSettingsPage(context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("SurveyDefinitionsPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        const QString variant = args.value(PageArg::variant).toString();
        const SurveyDefinitionSection section = variant == u"trades" ? SurveyDefinitionSection::trades
                                                : variant == u"types"  ? SurveyDefinitionSection::types
                                                                       : SurveyDefinitionSection::references;
        return new SurveyDefinitionsPage(section, context.parent);
    });
}
