#include "encodage_kolbrix/encodage_kolbrix_pages.h"

#include "core/ui/page_registry.h"
#include "encodage_kolbrix/encodage_kolbrix_page.h"

void registerEncodageKolbrixPages()
{
    // The module "Encodage" of the agenda family, and the reminders that ask to encode.
    PageRegistry::registerPage(QStringLiteral("EncodageKolbrixPage"),
                               [](const PageArgs&, const PageContext& context) -> QWidget* { return new EncodageKolbrixPage(context.parent); });
}
