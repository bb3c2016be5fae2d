#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// One editable key of a reference entity.
struct CatalogField {
    QString key;
    QString label;
    bool required = false;
    bool numeric = false;
    bool multiline = false;
    // Stored value and shown label, in order; empty for a free text.
    QList<QPair<QString, QString>> options;
};

// One kind of reference entity: its backend path word, its labels, its icon
// and its fields in order.
struct CatalogDefinition {
    QString key;
    QString title;
    QString label;
    QString icon;
    QList<CatalogField> fields;

    // The second line of a list row.
    QString subtitle(const Json& entity) const;
};

// The seven kinds, in the order of the kind picker.
const QList<CatalogDefinition>& catalogDefinitions();
// The kind of that key, else the first (categories).
const CatalogDefinition& catalogDefinition(const std::optional<QString>& key);

// An id as the screen reads it: a number cut to an integer, else its text parsed.
qint64 catalogInteger(const Json& value);
// Active unless "active" is exactly false or the number 0.
bool catalogActive(const Json& entity);
// A value as text, empty for absent or null.
QString catalogText(const Json& entity, const char* key);

// The initial text of each field for an entity (none when creating). A field
// with options keeps a stored value that is none of them.
QMap<QString, QString> catalogInitialTexts(const CatalogDefinition& definition, const std::optional<Json>& entity);
// The options a field offers for its current text: a stored value that is
// none of the options comes first as itself.
QList<QPair<QString, QString>> catalogFieldOptions(const CatalogField& field, const QString& current);

// The body of a save, "active" first then the fields in order; or, per field
// key, the message of a field that cannot be sent (required and blank, or a
// numeric text that does not read as a number).
using CatalogBodyResult = std::variant<Json, QMap<QString, QString>>;
CatalogBodyResult catalogEntityBody(const CatalogDefinition& definition, bool active, const QMap<QString, QString>& texts);

// One row of the reference page's category tree.
struct CatalogCategoryRow {
    Json category;
    qint64 id = 0;
    int depth = 0;
    bool hasChildren = false;
};

struct CatalogCategoryTreeView {
    QList<CatalogCategoryRow> rows;
    QStringList integrations;
};

// The tree of the reference page, from raw entities: siblings by integer
// position then lower-cased name; a filtered-out category hides its branch;
// a collapsed one keeps its row and hides its descendants.
CatalogCategoryTreeView catalogCategoryTree(const QList<Json>& categories, const std::optional<QString>& filter,
                                            const QSet<qint64>& collapsed);
QStringList catalogIntegrationsOf(const Json& category);
