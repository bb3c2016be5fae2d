/*
 * Shows the shared "not yet available" notice in place of the after-sale screen; of its arguments,
 * only the context is used.
 */
#include "caisse/features/sales/presentation/sale_complete_screen.h"

#include "caisse/features/sales/presentation/sale_screen_entries.h"

QCoro::Task<void> openSaleCompleteScreen(QWidget* context, CaisseApi&, std::function<QCoro::Task<void>()>,
                                         TicketPrintOutcome, std::function<QCoro::Task<void>()>, Ticket)
{
    co_await showNotYetAvailable(context);
}
