#pragma once

#include <QString>

// The till's one French table of payment methods, for the screens and for
// paper alike (receipts, the sale's summary, the X and Z reports, deposits);
// an unknown code is shown as it came.
QString ticketPayment(const QString& method);
