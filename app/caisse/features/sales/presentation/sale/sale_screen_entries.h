#pragma once

#include "caisse/features/sales/presentation/payment/payment_screen.h"
#include "caisse/features/sales/presentation/complete/sale_complete_screen.h"

#include <functional>

// The screens the sale screen hands a sale on to, through one table that
// tests replace with scripted fakes.
struct SaleScreenEntries {
    std::function<QCoro::Task<std::optional<SaleResult>>(QWidget*, CaisseApi&, PaymentScreenRequest)> paymentScreen;
    std::function<QCoro::Task<void>(QWidget*, CaisseApi&, std::function<QCoro::Task<void>()>, TicketPrintOutcome,
                                    std::function<QCoro::Task<void>()>, Ticket)>
        saleCompleteScreen;

    static SaleScreenEntries defaults();
};

// The table in force; tests put their fakes in it and restore the defaults.
SaleScreenEntries& saleScreenEntries();

