/*
 * Gives each kind of new document its resource word, its French noun and title, and its icon name.
 * The accessors turn the kind into a row number with index(), read that row of one static table,
 * and convert its UTF-8 text to a QString.
 */
#include "gestion/gestion_new_document.h"

namespace gestionNewDocument {

namespace {

struct NewDocumentTexts {
    const char* path;
    const char* noun;
    const char* title;
    const char* icon;
};

const NewDocumentTexts& newDocumentTexts(GestionNewDocument kind)
{
    // The rows stand in the order of the enum, since the kind's number picks the row unchecked:
    // invoice is 4 and reads "invoices". A kind added or moved in the enum needs the same change
    // here and in values().
    static const NewDocumentTexts table[] = {
        {"quotes", "Devis", "Nouveau devis", "description"},
        {"orders", "Bon de commande", "Nouveau bon de commande", "shopping_bag"},
        {"delivery-notes", "Bon de livraison", "Nouveau bon de livraison", "local_shipping"},
        {"proformas", "Pro forma", "Nouvelle pro forma", "request_page"},
        {"invoices", "Facture", "Nouvelle facture", "receipt_long"},
        {"credit-notes", "Avoir", "Nouvel avoir", "note_alt"},
    };
    return table[index(kind)];
}

} // namespace

const QList<GestionNewDocument>& values()
{
    static const QList<GestionNewDocument> all{GestionNewDocument::quote,    GestionNewDocument::order,
                                               GestionNewDocument::deliveryNote, GestionNewDocument::proforma,
                                               GestionNewDocument::invoice,  GestionNewDocument::creditNote};
    return all;
}

int index(GestionNewDocument kind) { return int(kind); }

QString path(GestionNewDocument kind) { return QString::fromUtf8(newDocumentTexts(kind).path); }
QString noun(GestionNewDocument kind) { return QString::fromUtf8(newDocumentTexts(kind).noun); }
QString title(GestionNewDocument kind) { return QString::fromUtf8(newDocumentTexts(kind).title); }
QString icon(GestionNewDocument kind) { return QString::fromUtf8(newDocumentTexts(kind).icon); }

} // namespace gestionNewDocument
