#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QString>

// Readers of the survey objects the server gives. Every value may be
// missing or of another kind: none of them fails.
namespace releve {

// The workflow steps, in their order: value and label.
struct Step {
    QString value;
    QString label;
};
const QList<Step>& steps();
// The label of a workflow value; any other value reads "Brouillon terrain".
QString stepLabel(const QString& value);

// The object under key, or an empty one.
Json _map(const Json& value);
// The objects of a list, in order; anything but a list gives none.
QList<Json> _maps(const Json& value);
// A text given plainly or by language: "fr" when present and not null, else
// the object's first value; trimmed.
QString _translated(const Json& value);
// "2", "2,50", "1,33": unreadable counts as 0.
QString _quantity(const Json& value);
QString _documentNumber(const Json& survey);

} // namespace releve

// The first of the client snapshot's names that is not blank.
QString releveClientName(const Json& survey);
// The trade's and the type's names, joined by " › ".
QString releveTypeName(const Json& survey);
