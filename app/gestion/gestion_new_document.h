#pragma once

#include <QList>
#include <QString>

// The kinds of document the editor creates, in this order.
enum class GestionNewDocument { quote, order, deliveryNote, proforma, invoice, creditNote };

namespace gestionNewDocument {

const QList<GestionNewDocument>& values();
int index(GestionNewDocument kind);
// The resource word the editor creates under (POST /path) and updates under (PUT /path/id).
QString path(GestionNewDocument kind);
// The kind's name with a capital ("Modifier " + lower-case noun is the editor's title on an edit).
QString noun(GestionNewDocument kind);
// The editor's title on a creation, and the create button of the list page.
QString title(GestionNewDocument kind);
// The editor page's icon (a name of the icon font).
QString icon(GestionNewDocument kind);

} // namespace gestionNewDocument
