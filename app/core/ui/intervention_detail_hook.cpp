/*
 * Opens an intervention's detail page through a replaceable opener, or a placeholder page when
 * none is set. The opener lives in one function-local static, written by the setter and read at
 * each showInterventionDetail call, so a change applies from the next call on.
 */
#include "core/ui/intervention_detail_hook.h"

#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_route.h"
#include "core/ui/screen_scaffold.h"

namespace {

InterventionDetailOpener& interventionOpener()
{
    static InterventionDetailOpener opener;
    return opener;
}

QCoro::Task<void> openInterventionPlaceholder(QWidget* context, qint64 interventionId)
{
    const QString title = QStringLiteral("Intervention #") + QString::number(interventionId);
    // A header of its own: its back button closes the route.
    QWidget* page = new TiskrelScreenScaffold(title, new ModulePlaceholderPage(title));
    page->setObjectName(QStringLiteral("intervention-placeholder"));
    co_await pushPageForResult(context, page);
}

} // namespace

void setInterventionDetailOpener(InterventionDetailOpener opener) { interventionOpener() = std::move(opener); }

QCoro::Task<void> showInterventionDetail(QWidget* context, qint64 interventionId)
{
    // Not a coroutine itself: the chosen task is handed straight to the caller to await.
    if (interventionOpener())
        return interventionOpener()(context, interventionId);
    return openInterventionPlaceholder(context, interventionId);
}
