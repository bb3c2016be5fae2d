#pragma once

#include "core/utils/json.h"

#include <QString>

// Texts of the "Mes ventes du jour" dialog and of the active promotions.

// "0 vente encaissée", "2 ventes encaissées".
QString salesCountText(qint64 count);
// items / count with one decimal and a comma ("3,5").
QString articlesPerSaleText(double items, qint64 count);
// "Retour" for one, "Retours" for more.
QString refundsLabel(qint64 count);
// Local HH:mm of an ISO 8601 date and time; "—" when absent or unreadable.
QString ticketTimeText(const Json& createdAt);
// "Ticket en attente de numéro · 14:03" when there is no number.
QString ticketHeadline(const Json& ticket);
// The labels of the ticket's payments joined by " · ", "—" without any.
QString ticketMethodsText(const Json& ticket);

// The promotion's title: "Promotion" when the label is absent or empty.
QString promotionTitle(const Json& promotion);
// "rule_summary · selection_summary", those that are texts.
QString promotionDetails(const Json& promotion);
// Local dd/MM of "ends_at"; empty when it cannot be read.
QString promotionEndDate(const QString& endsAt);
