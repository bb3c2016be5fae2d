/*
 * Turns a sales document kind into its resource word and its French texts. The accessors share one
 * static table and look up a row by the kind's integer value, so the table's order is part of the
 * contract.
 */
#include "gestion/services/gestion_document_kind.h"

namespace gestionDocumentKind {

namespace {

struct DocumentKindTexts {
    const char* path;
    const char* label;
    const char* singular;
};

const DocumentKindTexts& documentKindTexts(GestionDocumentKind kind)
{
    // Rows follow the enumerator order, since index() is a plain cast: tickets is 2 and so reads
    // the third row. A new kind needs its row at the same position and its entry in values().
    static const DocumentKindTexts table[] = {
        {"orders", "Commandes", "commande"},
        {"delivery-notes", "Bons de livraison", "bon de livraison"},
        {"tickets", "Ventes", "vente"},
        {"proformas", "Pro forma", "pro forma"},
        {"credit-notes", "Avoirs", "avoir"},
    };
    return table[index(kind)];
}

} // namespace

const QList<GestionDocumentKind>& values()
{
    static const QList<GestionDocumentKind> all{GestionDocumentKind::orders, GestionDocumentKind::deliveryNotes,
                                                GestionDocumentKind::tickets, GestionDocumentKind::proformas,
                                                GestionDocumentKind::creditNotes};
    return all;
}

int index(GestionDocumentKind kind) { return int(kind); }

QString path(GestionDocumentKind kind) { return QString::fromUtf8(documentKindTexts(kind).path); }
QString label(GestionDocumentKind kind) { return QString::fromUtf8(documentKindTexts(kind).label); }
QString singular(GestionDocumentKind kind) { return QString::fromUtf8(documentKindTexts(kind).singular); }

} // namespace gestionDocumentKind
