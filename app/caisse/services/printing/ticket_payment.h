#pragma once

#include <QString>

// French label of a payment method as the receipt writes it; an unknown code as it is.
QString ticketPayment(const QString& method);
