// The test hooks of the till (see testing_hooks_core.cpp).
#include "caisse/features/sales/presentation/sale/sale_screen.h"
#include "core/utils/async.h"

bool SaleScreen::promoPreviewWaitingForTesting() const { return _previewTimer.isActive(); }

void SaleScreen::endPromoPreviewWaitForTesting()
{
    if (!_previewTimer.isActive())
        return;
    _previewTimer.stop();
    launch(this, _refreshPromoPreview());
}
