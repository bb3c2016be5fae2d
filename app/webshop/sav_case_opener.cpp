#include "webshop/sav_case_opener.h"

#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_route.h"
#include "core/ui/screen_scaffold.h"

QCoro::Task<void> openSavCase(QWidget* context, std::shared_ptr<WebshopService> service, qint64 caseId)
{
    (void)service;
    (void)caseId;
    const QString title = QStringLiteral("Dossier SAV");
    QWidget* page = new TiskrelScreenScaffold(title, new ModulePlaceholderPage(title));
    page->setObjectName(QStringLiteral("webshop-sav-case-page"));
    co_await pushPageForResult(context, page);
}
