/*
 * Reads and writes values in nested JSON objects by dotted path, and checks the shape of server
 * answers before settings code uses them. Reading stops with null at the first step that cannot be
 * followed, while writing creates or replaces what stands in the way.
 */
#include "core/settings_kit/settings_paths.h"

#include "core/utils/exceptions.h"

#include <QStringList>

Json readPath(const Json& root, const QString& path)
{
    // A pointer walks down the tree, so only the value found is copied.
    const Json* current = &root;
    for (const QString& step : path.split(QLatin1Char('.'))) {
        if (!current->is_object())
            return nullptr;
        const auto found = current->find(json::str(step));
        if (found == current->end())
            return nullptr;
        current = &*found;
    }
    return *current;
}

void writePath(Json& map, const QString& path, Json value)
{
    if (!map.is_object())
        map = Json::object();
    // Splitting gives at least one step, even for an empty path, so last() is valid. For "a.b.c"
    // the loop enters a and b, and c is assigned after it.
    const QStringList steps = path.split(QLatin1Char('.'));
    Json* current = &map;
    for (qsizetype i = 0; i + 1 < steps.size(); ++i) {
        // operator[] adds a missing key holding null, which the test below turns into an object.
        Json& next = (*current)[json::str(steps[i])];
        if (!next.is_object())
            next = Json::object();
        current = &next;
    }
    (*current)[json::str(steps.last())] = std::move(value);
}

Json settingsMap(const Json& value) { return value.is_object() ? value : Json::object(); }

QList<Json> settingsList(const Json& value)
{
    QList<Json> items;
    if (value.is_null())
        return items;
    if (!value.is_array())
        throw FormatException(QStringLiteral("Réponse inattendue du serveur : une liste était attendue."));
    for (const Json& item : value)
        if (item.is_object())
            items.append(item);
    return items;
}

Json settingsDataObject(const Json& answer)
{
    const Json& data = json::at(answer, "data");
    if (!data.is_object())
        throw FormatException(QStringLiteral("Réponse inattendue du serveur : les réglages sont illisibles."));
    return data;
}
