#pragma once

#include <QList>
#include <QString>

// The kinds of sales document that have a list page and a detail page of
// their own, in this order (other screens pick icons and texts by index).
// Invoices and quotes are not among them: they have pages of their own.
enum class GestionDocumentKind { orders, deliveryNotes, tickets, proformas, creditNotes };

namespace gestionDocumentKind {

const QList<GestionDocumentKind>& values();
int index(GestionDocumentKind kind);
// The management backend's resource word: "/" + path, then "/" + id, then an action.
QString path(GestionDocumentKind kind);
// The plural label: the list page's title, in lower case the plural noun of sentences.
QString label(GestionDocumentKind kind);
// The singular noun, already in lower case.
QString singular(GestionDocumentKind kind);

} // namespace gestionDocumentKind
