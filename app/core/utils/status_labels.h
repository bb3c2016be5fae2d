#pragma once

#include <QString>

#include <optional>

// The French label of a status code as the kit's status chips show it
// (documents, orders, payments, subscriptions, incidents, surveys...); none
// for a code outside the table, which a screen then shows as it came.
std::optional<QString> statusLabel(const QString& status);

// The French label of a payment method as the backend words it ("credit_card",
// "Bank transfer", "virement"...): case, blanks, "_" and "-" do not count;
// none for a method outside the table, which a screen then shows as it came.
// One table for the payment rows, their detail and the documents' payments.
std::optional<QString> paymentMethodLabelOf(const QString& method);

// The French label of a kind of storage place ("magasin", "entrepot",
// "chambre_froide"...); none for a kind outside the table, which a screen
// then shows as it came.
std::optional<QString> storageKindLabelOf(const QString& kind);
