#pragma once

#include "core/utils/json.h"

#include <QString>

// How the purchase invoice screens read the management backend's purchase
// documents (supplier invoices and credit notes), kept as loose objects.
namespace purchaseInvoice {

// "document_type" "credit_note"; anything else is an invoice.
bool isCreditNote(const Json& invoice);
// "validated", or "review" for every other status, none included.
QString reviewStatus(const Json& invoice);

// The list's texts.
QString countLabel(qint64 total);
// "🔒 " when locked, then the supplier, else the file's name, else "Facture".
QString listTitle(const Json& invoice);
// Number, date and "Note de crédit" for a credit note, joined by " · ".
QString listSubtitle(const Json& invoice);

// The name the document's PDF goes by: "original_name" ("facture" when
// absent) less one final ".xml" or ".pdf" in any case, then ".pdf".
QString documentFileName(const Json& invoice);

// The detail's texts.
QString detailTitle(const Json& invoice);
// "N° …" and "Du …" joined by " · "; empty when both are missing.
QString headingLine(const Json& invoice);
QString sourceLabel(const Json& invoice);
// The linked purchase order: supplier, "BC " and its number, its date.
QString linkedOrder(const Json& invoice);
// The "size" in bytes, divided by 1024 and rounded up, then " Ko" (0 when unreadable).
QString attachmentSize(const Json& attachment);

} // namespace purchaseInvoice
