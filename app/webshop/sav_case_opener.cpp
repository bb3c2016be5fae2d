/*
 * Opens one case on its own page and finishes once pushPageForResult does.
 */
#include "webshop/sav_case_opener.h"

#include "core/ui/page_route.h"
#include "webshop/sav_case_page.h"

QCoro::Task<void> openSavCase(QWidget* context, std::shared_ptr<WebshopService> service, qint64 caseId)
{
    co_await pushPageForResult(context, new SavCasePage(caseId, std::move(service)));
}
