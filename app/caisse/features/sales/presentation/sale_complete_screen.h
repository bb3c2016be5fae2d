#pragma once

#include "caisse/features/printing/print_service.h"
#include "caisse/features/printing/ticket.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class CaisseApi;

// The after-sale screen ("/vente-terminee"): the printing outcome, with
// actions to mark the receipt printed and to print it again. Completes when
// it closes. This version says it is not there yet.
QCoro::Task<void> openSaleCompleteScreen(QWidget* context, CaisseApi& api, std::function<QCoro::Task<void>()> markPrinted,
                                         TicketPrintOutcome outcome, std::function<QCoro::Task<void>()> reprint,
                                         Ticket ticket);
