/*
 * Maps page names to factories, so that the prevention screens can be opened by name. Each factory
 * builds a new page under the parent from its context. Pages about a record or a setting read
 * their client from the arguments through safetyServiceOf, and record pages also read an id. The
 * module and statistics pages take no client from the opener.
 */
#include "prevention/prevention_pages.h"

#include "core/ui/page_registry.h"
#include "prevention/prevention_page.h"
#include "prevention/prevention_statistics_page.h"
#include "prevention/safety_details.h"
#include "prevention/safety_flows.h"
#include "prevention/safety_resources.h"
#include "prevention/safety_settings_more.h"

void registerPreventionPages()
{
    // The module's entries open the same page on their tab.
    PageRegistry::registerPage(QStringLiteral("PreventionPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        // Without a tab argument the value is 0, so the module opens on its first tab.
        return new PreventionPage(args.value(PageArg::tab, 0).toInt(), context.parent);
    });
    // The records' pages, opened with the opener's client and the record's id.
    PageRegistry::registerPage(QStringLiteral("SafetyAnalysisDetailPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        // A missing id becomes an empty string here and the page is built all the same; nothing in
        // the factory rejects it.
        return new SafetyAnalysisDetailPage(safetyServiceOf(args), args.value(PageArg::id).toString(), context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("SafetyLmraDetailPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new SafetyLmraDetailPage(safetyServiceOf(args), args.value(PageArg::id).toString(), context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("SafetyIncidentDetailPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new SafetyIncidentDetailPage(safetyServiceOf(args), args.value(PageArg::id).toString(), context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("PreventionStatisticsPage"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        // The null client is deliberate: the page makes its own SafetyService on its first load,
        // so it works without arguments but shares no client with the page that opened it.
        return new PreventionStatisticsPage(nullptr, context.parent);
    });
    // The settings panel opens these two by name; each closes with true once something changed.
    PageRegistry::registerPage(QStringLiteral("SafetyRemindersPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        return new SafetyRemindersPage(safetyServiceOf(args), context.parent);
    });
    PageRegistry::registerPage(QStringLiteral("SafetyResourcesSettingsPage"),
                               [](const PageArgs& args, const PageContext& context) -> QWidget* {
                                   return new SafetyResourcesSettingsPage(safetyServiceOf(args), {}, context.parent);
                               });
    // The guided flows.
    registerSafetyFlowPages();
}
