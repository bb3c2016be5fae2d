/*
 * Builds JSON answers that stand in for the backend, so the document views can be tested without a
 * server. Each builder parses its own literal on each call, so a test may change the value it gets
 * without touching another test. Values that depend on the caller, such as a due date, a status or
 * a signature picture, are set on the parsed object afterwards. Money is in whole minor units, so
 * 12100 with EUR means 121,00 €. Some builders quote each other's numbers and amounts, which have
 * to be changed together.
 */
#pragma once

#include "core/utils/json.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Detail answers of the management backend, as the detail pages hand them
// to the document view and its cards.
namespace document_fixtures {

// Wraps the literal in a QByteArray, which copies the bytes up to the terminating null, and goes
// through the application's own json::parse. The accented letters in the literals therefore reach
// the reader as the UTF-8 bytes of this source.
inline Json parse(const char* text)
{
    return json::parse(QByteArray(text));
}

// A plain invoice whose figures agree: 2 kg at 5000 give 10000, 21 % of that is 2100, and the
// total is 12100. The number is null because the status is still draft. The same address comes in
// two shapes, split into street, number and box for billing, and as one ready line for shipping.
inline Json draftInvoice()
{
    return parse(R"({"id": "inv-1", "document_type": "invoice", "document_number": null, "status": "draft",
        "document_date": "2026-03-05", "currency": "EUR", "subtotal_minor": 10000, "tax_minor": 2100, "total_minor": 12100,
        "client_snapshot": {"display_name": "Boulangerie Dupont", "email": "contact@dupont.be", "mobile": "+32 470 12 34 56"},
        "billing_address_snapshot": {"street": "Rue Haute", "number": "12", "box": "3", "postal_code": "1000", "city": "Bruxelles",
                                     "country": "Belgique"},
        "shipping_address_snapshot": {"line": "Rue Haute 12 bte 3", "postal_code": "1000", "city": "Bruxelles", "country": "Belgique"},
        "lines": [{"id": 1, "description": "Pain de campagne", "quantity": 2, "unit": "kg", "unit_price_minor": 5000,
                   "total_minor": 10000, "subtotal_minor": 10000, "tax_minor": 2100, "tax_snapshot": {"tax_rate": 21}}],
        "attachments": [{"id": 9, "name": "bon-de-commande.pdf", "mime_type": "application/pdf"}]})");
}

// Due two days before now, with 120,00 € left to pay.
inline Json overdueInvoice(const QDateTime& now)
{
    // The amounts form a chain to keep when editing: lines of 15000 and 5000 give 20000, less 500
    // is 19500, plus 3150 of tax is 22650, and 10650 paid leaves 12000. The tax is 21 % of the
    // first line alone, since the second states a tax amount of 0. Quantity and rate come as text
    // on the first line and as numbers on the second, so a reader has to accept both forms.
    Json invoice = parse(R"({"id": "inv-2", "document_type": "invoice", "document_number": "F2026-0042", "status": "issued",
        "document_date": "2026-02-01", "currency": "EUR", "subtotal_minor": 20000, "discount_minor": 500, "tax_minor": 3150,
        "total_minor": 22650, "paid_minor": 10650, "balance_minor": 12000, "locked": true,
        "client_snapshot": {"display_name": "Menuiserie Martin", "vat_number": "BE0123456789"},
        "payment": {"communication": "+++123/4567/89012+++", "iban": "BE71 0961 2345 6769", "bic": "GKCCBEBB"},
        "lines": [{"id": 1, "description": "Planches de chêne", "quantity": "3", "unit_price_minor": 5000, "total_minor": 15000,
                   "subtotal_minor": 15000, "tax_minor": 3150, "tax_snapshot": {"tax_rate": "21.00"}},
                  {"id": 2, "description": "Livre de recettes", "quantity": 1, "unit_price_minor": 5000, "total_minor": 5000,
                   "subtotal_minor": 5000, "tax_snapshot": {"tax_rate": 5.5, "tax_amount": 0}}],
        "events": [{"event_type": "issued", "occurred_at": "2026-02-01T09:30:00"},
                   {"event_type": "updated", "to_status": "issued", "occurred_at": "2026-02-01T09:31:00"}],
        "emails": [{"subject": "Votre facture F2026-0042", "recipient": "compta@martin.be", "sent_at": "2026-02-01T10:00:00",
                    "status": "delivered"}],
        "internal_note": "Client fidèle : relancer par téléphone.",
        "customer_note": "Merci pour votre confiance."})");
    // Counted from the caller's clock, so the invoice stays two days late whatever day the tests
    // run. With now on 10 March 2026 this gives 2026-03-08, a date without a time like the other
    // dates of the document.
    invoice["due_date"] = now.addDays(-2).date().toString(Qt::ISODate).toStdString();
    return invoice;
}

// Belongs with overdueInvoice: the single payment of 10650 is that invoice's paid amount, and the
// linked quote has the same total of 22650. Changing one builder alone would make the two answers
// disagree.
inline Json overdueRelations()
{
    return parse(R"({"linked_documents": [{"id": "q-7", "document_type": "quote", "document_number": "D2026-0007",
        "document_date": "2026-01-20", "status": "accepted", "total_minor": 22650, "link_type": "invoiced_as", "direction": "previous"}],
        "payments": [{"payment_date": "2026-02-10", "method": "bank_transfer", "bank_reference": "REF-889", "payer_name": "Martin SRL",
                      "amount_minor": 10650}]})");
}

// A signed quote at version 3; the signature picture is given by the test.
inline Json signedQuote(const QString& signatureDataUri)
{
    // The lines of 40000 and 410000 make 450000, 6 % of tax adds 27000, and the total is 477000.
    // The quote is accepted and still has a null number, so a view needs something else to name it
    // by, such as the title. The signer's email is present but empty, which differs from a missing
    // key.
    Json quote = parse(R"({"id": "q-3", "document_type": "quote", "document_number": null, "title": "Rénovation de la cuisine",
        "status": "accepted", "current_version": 3, "document_date": "2026-03-01", "valid_until": "2026-03-08",
        "quote_type_label": "Travaux", "currency": "EUR", "subtotal_minor": 450000, "tax_minor": 27000, "total_minor": 477000,
        "signed_at": "2026-03-04T14:05:00", "signer_name": "Claire Dupont", "signer_email": "",
        "signature_hash": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
        "external_status_label": "Chantier planifié", "external_status_color": "#1E88E5",
        "client_snapshot": {"display_name": "Claire Dupont", "phone": "+32 2 555 01 02"},
        "lines": [{"id": 1, "description": "Démontage", "quantity": 8, "unit": "h", "unit_price_minor": 5000, "total_minor": 40000,
                   "subtotal_minor": 40000, "tax_snapshot": {"tax_rate": 6}},
                  {"id": 2, "description": "Plan de travail", "quantity": 1, "unit_price_minor": 410000, "total_minor": 410000,
                   "subtotal_minor": 410000, "discount_rate": 12.5, "tax_snapshot": {"tax_rate": 6}}]})");
    // Set on the parsed object and not spliced into the literal, so the text of the URI needs no
    // JSON escaping.
    quote["signature_image"] = signatureDataUri.toStdString();
    return quote;
}

// An order whose customer, payment, shipping and carrier details sit under metadata, with no
// client snapshot and no lines. A view that looks for those keys at the top level finds nothing
// here. The amounts are 3000 plus 180 of tax, at 6 %.
inline Json order(const char* status)
{
    Json order = parse(R"({"id": "o-1", "document_type": "order", "document_number": null, "source": "webshop",
        "document_date": "2026-03-02", "currency": "EUR", "subtotal_minor": 3000, "tax_minor": 180, "total_minor": 3180,
        "metadata": {"order_number": "WEB-1042", "customer_name": "Sophie Leroy", "customer_email": "sophie@example.be",
                     "payment_status": "partially_refunded", "shipping_status": "ready_for_pickup", "picking_status": "packed_twice",
                     "carrier_name": "bpost", "tracking_number": "3SABCD0123456"}})");
    // The literal has no status, so this adds the key. Each test picks the state it wants to see
    // while the rest of the order stays the same.
    order["status"] = status;
    return order;
}

// The amounts are negative throughout: -2000 and -420 of tax make -2420. The credited invoice is
// named by its number in metadata, the same number that overdueInvoice carries. The payment block
// has an IBAN but no BIC, unlike the one of that invoice.
inline Json creditNote()
{
    return parse(R"({"id": "cn-1", "document_type": "credit_note", "document_number": "AV2026-0003", "status": "issued",
        "document_date": "2026-03-06", "due_date": "2026-04-06", "currency": "EUR", "subtotal_minor": -2000, "tax_minor": -420,
        "total_minor": -2420, "metadata": {"invoice_number": "F2026-0042"},
        "payment": {"communication": "+++000/0000/00097+++", "iban": "BE71 0961 2345 6769"}})");
}

// Sections, subtotals and an option, in another currency.
inline Json sectionedDocument()
{
    return parse(R"({"id": "pf-1", "document_type": "proforma", "document_number": "PF-12", "status": "draft", "currency": "USD",
        "document_date": "2026-03-01", "subtotal_minor": 9000, "tax_minor": 1890, "total_minor": 10890,
        "sections": [{"id": 10, "title": "Gros œuvre"}, {"id": 11, "title": ""}, {"id": 12, "title": "Vide"}],
        "lines": [{"id": "s0", "line_type": "subtotal"},
                  {"id": 1, "description": "Sans section", "quantity": 1, "unit_price_minor": 1000, "total_minor": 1000,
                   "subtotal_minor": 1000},
                  {"id": 2, "line_type": "title", "description": "Fondations", "commercial_document_section_id": 10},
                  {"id": 3, "description": "Béton", "quantity": 1.5, "unit": "m³", "unit_price_minor": 4000, "total_minor": 6000,
                   "subtotal_minor": 6000, "discount_minor": 999.9, "commercial_document_section_id": 10, "section_id": 11,
                   "tax_snapshot": {"tax_rate": 21}},
                  {"id": 4, "description": "Option : drainage", "quantity": 1, "unit_price_minor": 2500, "total_minor": 2500,
                   "subtotal_minor": 2500, "metadata": {"is_option": true}, "section_id": 10},
                  {"id": 5, "description": "Option comptée", "quantity": 1, "unit_price_minor": 100, "total_minor": 100,
                   "subtotal_minor": 100, "metadata": {"is_option": "1"}, "section_id": 10},
                  {"id": "s1", "line_type": "subtotal", "description": "Sous-total gros œuvre", "section_id": 10},
                  {"id": "s2", "line_type": "subtotal", "section_id": 10},
                  {"id": 6, "line_type": "text", "description": "Travaux selon le plan joint.", "section_id": 11},
                  {"id": 7, "line_type": "page_break", "section_id": 11},
                  {"id": 8, "description": "Ligne perdue", "quantity": 1, "unit_price_minor": 700, "total_minor": 700,
                   "subtotal_minor": 700, "section_id": 99},
                  {"id": "s3", "line_type": "subtotal", "section_id": 11}]})");
}

inline Json failedPeppol()
{
    // The failed state comes together with can_send, so a view can show the failure and still
    // offer sending. The refused file appears in the problems alone, as a ready sentence, and is
    // not among the two attachments.
    return parse(R"({"status": "failed", "can_send": true, "participant_id": "0208:0123456789",
        "attachments": ["facture.pdf", "bon.pdf"], "attachment_problems": ["photo.heic : format refusé par le réseau"]})");
}

inline Json postalSends()
{
    // The answer is an array, not an object. The first entry has a label of spaces, a recipient
    // with spaces around it, a page count written as 2.0 and a price of 1234,56 that is large
    // enough to need grouping. The second has a creation date that cannot be parsed, and an error
    // in place of the recipient and tracking number.
    return parse(R"([{"status": "delivered", "step_label": "  ", "created_at": "2026-03-07T10:00:00", "pages": 2.0,
                      "price_minor": 123456, "address_label": "Siège", "recipient": " Menuiserie Martin ",
                      "tracking_number": "RR123456785BE"},
                     {"status": "failed", "created_at": "pas une date", "price_minor": 1234, "address_label": "Dépôt",
                      "error": "Adresse incomplète"}])");
}

} // namespace document_fixtures
