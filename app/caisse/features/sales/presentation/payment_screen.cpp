/*
 * Shows the not-yet-available notice, waits for it and returns no sale, whatever was requested.
 */
#include "caisse/features/sales/presentation/payment_screen.h"

#include "caisse/features/sales/presentation/sale_screen_entries.h"

QCoro::Task<std::optional<SaleResult>> openPaymentScreen(QWidget* context, CaisseApi&, PaymentScreenRequest)
{
    co_await showNotYetAvailable(context);
    co_return std::nullopt;
}
