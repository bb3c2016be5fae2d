/*
 * Ties the statistics screen to the page registry. When a page is built, its variant argument
 * picks a source, and that source decides what the shared StatsPage shows. Registration also
 * installs the builder of the store-order body, so it has to run before such a page is drawn.
 */
#include "stats/stats_pages.h"

#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_registry.h"
#include "stats/order_report_content.h"
#include "stats/sources/gestion_stats_source.h"
#include "stats/sources/module_stats_sources.h"
#include "stats/sources/order_report_stats_source.h"
#include "stats/sources/rh_stats_source.h"
#include "stats/stats_page.h"

namespace {

// The module table names the source by its variant; each gets a new service.
std::shared_ptr<StatsSource> statsSourceOf(const QString& variant)
{
    if (variant == QLatin1String("gestion"))
        return std::make_shared<GestionStatsSource>();
    if (variant == QLatin1String("rh"))
        return std::make_shared<RhStatsSource>();
    if (variant == QLatin1String("order_report"))
        return std::make_shared<OrderReportStatsSource>();
    // The two cases above aside, this lookup may come back null, which the page builder below has
    // to expect.
    return moduleStatsSource(variant);
}

} // namespace

void registerStatsPages()
{
    statsOrderReportContent() = [](const StatsOrderReportInputs& inputs, QWidget* parent) -> QWidget* {
        return new OrderReportContent(inputs, parent);
    };
    PageRegistry::registerPage(QStringLiteral("StatsPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        // StatsPage dereferences its source, so a null one must end in the placeholder.
        if (std::shared_ptr<StatsSource> source = statsSourceOf(args.value(PageArg::variant).toString()))
            return new StatsPage(std::move(source), context.parent);
        return new ModulePlaceholderPage(context.title, context.parent);
    });
}
