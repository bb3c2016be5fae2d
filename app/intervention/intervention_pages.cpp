#include "intervention/intervention_pages.h"

#include "core/ui/page_registry.h"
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
}
