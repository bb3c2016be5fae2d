/*
 * Keeps one table of follow-on screens, filled with the real ones at first use and shared by
 * reference.
 */
#include "caisse/features/sales/presentation/sale/sale_screen_entries.h"

SaleScreenEntries SaleScreenEntries::defaults()
{
    return SaleScreenEntries{.paymentScreen = &openPaymentScreen, .saleCompleteScreen = &openSaleCompleteScreen};
}

SaleScreenEntries& saleScreenEntries()
{
    static SaleScreenEntries entries = SaleScreenEntries::defaults();
    return entries;
}
