#include "stats/stats_pages.h"

#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_registry.h"
#include "stats/sources/module_stats_sources.h"
#include "stats/stats_page.h"

void registerStatsPages()
{
    // The module table names the source by its variant; the billing, HR and
    // store-order reports have no source yet and keep the placeholder.
    PageRegistry::registerPage(QStringLiteral("StatsPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        if (std::shared_ptr<StatsSource> source = moduleStatsSource(args.value(PageArg::variant).toString()))
            return new StatsPage(std::move(source), context.parent);
        return new ModulePlaceholderPage(context.title, context.parent);
    });
}
