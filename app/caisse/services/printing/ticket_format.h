#pragma once

#include "caisse/services/printing/ticket.h"
#include "caisse/services/printing/ticket_payment.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

// The receipt's words, the same in every rendering (paper, PDF, screen).

// Cents as "1234,56": two decimals, a decimal comma, no grouping, no currency.
QString ticketMoney(qint64 cents);
// "05/03/2026 à 14:07" in the computer's local time.
QString ticketDate(const QDateTime& moment);
// A VAT rate in percent: 21.0 -> "21", 5.5 -> "5,5".
QString ticketRate(double rate);
// Thousandths as a quantity: 1500 -> "1,5".
QString ticketQuantity(qint64 quantityMillis);
// The totals block before the total including VAT: (label, value) rows.
QList<QPair<QString, QString>> ticketTotals(const Ticket& ticket);
