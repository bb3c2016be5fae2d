#include "intervention/intervention_pages.h"

#include "core/ui/intervention_detail_hook.h"
#include "core/ui/page_registry.h"
#include "intervention/intervention_detail_page.h"
#include "intervention/interventions_page.h"
#include "intervention/prestation_journaliere_page.h"
#include "intervention/widgets/complement_reminder_photos.h"

void registerInterventionPages()
{
    // The module "prestations" (and the reminder action "prestations_journalieres")
    // opens the review; "id", a task id, selects that task.
    PageRegistry::registerPage(QStringLiteral("PrestationJournalierePage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        std::optional<qint64> initial;
        bool ok = false;
        const qint64 id = args.value(PageArg::id).toLongLong(&ok);
        if (args.contains(PageArg::id) && ok)
            initial = id;
        return new PrestationJournalierePage(initial, context.parent);
    });
    // The complement photos under a reminder task; "id" is the intervention.
    PageRegistry::registerWidget(QStringLiteral("ComplementReminderPhotos"), [](const PageArgs& args, QWidget* parent) -> QWidget* {
        bool ok = false;
        const qint64 id = args.value(PageArg::id).toLongLong(&ok);
        return ok ? new ComplementReminderPhotos(id, parent) : nullptr;
    });
    // The module "interventions": the week's history.
    PageRegistry::registerPage(QStringLiteral("InterventionsPage"), [](const PageArgs&, const PageContext& context) -> QWidget* {
        return new InterventionsPage(context.parent);
    });
    // One intervention; "id" is its number (the home shell's task view).
    PageRegistry::registerPage(QStringLiteral("InterventionDetailPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        bool ok = false;
        const qint64 id = args.value(PageArg::id).toLongLong(&ok);
        return ok ? new InterventionDetailPage(id, {}, context.parent) : nullptr;
    });
    // The after-sales cards of the documents open the same page.
    setInterventionDetailOpener(openInterventionDetailAlone);
}
