#pragma once

#include "gestion/services/gestion_document_kind.h"

#include <QString>

// The module table's name of a document kind ("orders", "deliveryNotes", ...).
QString gestionDocumentPageVariant(GestionDocumentKind kind);

// Registers the documents (orders, invoices, ...), work-site, after-sales, store and payment pages and
// dialogs with the page registry.
void registerGestionPages();
