/*
 * Holds the fixed table of reference kinds and the functions that turn their raw JSON entities
 * into what a screen shows and back into what a save sends. A definition drives both ways: its
 * fields give the form's initial texts, and the same fields turn the edited texts into a body or
 * into one message per faulty field. The category tree is computed from the flat list of entities
 * in two steps, first filing siblings under their parent, then walking down from the roots. The
 * only lasting state is the table, built on first use and unchanged afterwards.
 */
#include "products/catalog_definitions.h"

#include "products/models/product_models.h"

#include "core/utils/figures.h"
#include "core/utils/status_labels.h"
#include "core/utils/typed_number.h"

#include <functional>
#include <map>

#include <algorithm>
#include <cmath>

namespace {

// The texts are read as UTF-8 because labels carry accents, as in "Téléphone support". The options
// start empty, so a field is free text unless its maker fills them.
CatalogField catalogFieldOf(const char* key, const char* label, bool required = false, bool numeric = false, bool multiline = false)
{
    return CatalogField{QString::fromUtf8(key), QString::fromUtf8(label), required, numeric, multiline, {}};
}

// The integer written in the text of "position"; anything else counts 0.
qint64 catalogPosition(const Json& category)
{
    bool ok = false;
    // The whole text must be an integer: "3" gives 3, while "3.5" or the empty text of an absent
    // position fails and counts 0.
    const qint64 value = catalogText(category, "position").toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace

const QList<CatalogDefinition>& catalogDefinitions()
{
    // The settings page keeps a pointer to an entry and tells kinds apart by its address, so this
    // list must stay one static that is never rebuilt or changed.
    static const QList<CatalogDefinition> definitions = [] {
        // The only field with options. Their order matters: a new warehouse starts on the first
        // one, "magasin".
        CatalogField type = catalogFieldOf("type", "Type");
        type.options = {{QStringLiteral("magasin"), QStringLiteral("Magasin")},
                        {QStringLiteral("entrepot"), QStringLiteral("Entrepôt")},
                        {QStringLiteral("webshop"), QStringLiteral("Boutique en ligne")}};
        return QList<CatalogDefinition>{
            {QStringLiteral("categories"), QStringLiteral("Catégories"), QStringLiteral("Catégorie"), QStringLiteral("account_tree"),
             {catalogFieldOf("name", "Nom", true), catalogFieldOf("description", "Description", false, false, true),
              catalogFieldOf("position", "Ordre", false, true)}},
            {QStringLiteral("brands"), QStringLiteral("Marques"), QStringLiteral("Marque"), QStringLiteral("sell"),
             {catalogFieldOf("name", "Nom", true), catalogFieldOf("slug", "Slug"), catalogFieldOf("website", "Site web"),
              catalogFieldOf("description", "Description", false, false, true)}},
            {QStringLiteral("manufacturers"), QStringLiteral("Fabricants"), QStringLiteral("Fabricant"), QStringLiteral("factory"),
             {catalogFieldOf("name", "Nom", true), catalogFieldOf("slug", "Slug"), catalogFieldOf("website", "Site web"),
              catalogFieldOf("support_email", "E-mail support"), catalogFieldOf("support_phone", "Téléphone support"),
              catalogFieldOf("description", "Description", false, false, true)}},
            {QStringLiteral("units"), QStringLiteral("Unités"), QStringLiteral("Unité"), QStringLiteral("straighten"),
             {catalogFieldOf("code", "Code", true), catalogFieldOf("name", "Nom", true), catalogFieldOf("symbol", "Symbole")}},
            {QStringLiteral("vat-rates"), QStringLiteral("Taux de TVA"), QStringLiteral("Taux de TVA"), QStringLiteral("percent"),
             {catalogFieldOf("code", "Code", true), catalogFieldOf("name", "Nom", true), catalogFieldOf("rate", "Taux (%)", true, true)}},
            {QStringLiteral("allergens"), QStringLiteral("Allergènes"), QStringLiteral("Allergène"), QStringLiteral("local_offer"),
             {catalogFieldOf("name", "Nom", true), catalogFieldOf("code", "Code"),
              catalogFieldOf("description", "Description", false, false, true)}},
            {QStringLiteral("warehouses"), QStringLiteral("Entrepôts"), QStringLiteral("Entrepôt"), QStringLiteral("warehouse"),
             {catalogFieldOf("code", "Code", true), catalogFieldOf("name", "Nom", true), type, catalogFieldOf("address_line_1", "Adresse"),
              catalogFieldOf("postal_code", "Code postal"), catalogFieldOf("city", "Localité"), catalogFieldOf("country", "Pays")}},
        };
    }();
    return definitions;
}

const CatalogDefinition& catalogDefinition(const std::optional<QString>& key)
{
    const QList<CatalogDefinition>& all = catalogDefinitions();
    if (key) {
        for (const CatalogDefinition& definition : all) {
            if (definition.key == *key)
                return definition;
        }
    }
    // A missing key and an unknown one both end here; first() needs a list that is not empty,
    // which the fixed table guarantees.
    return all.first();
}

qint64 catalogInteger(const Json& value)
{
    return product_json::integer(value);
}

bool catalogActive(const Json& entity)
{
    const Json& active = json::at(entity, "active");
    if (active.is_boolean())
        return active.get<bool>();
    if (active.is_number())
        return active.get<double>() != 0;
    // Null, an absent key and a text such as "false" all count as active: only a real boolean or
    // number can switch an entity off.
    return true;
}

QString catalogText(const Json& entity, const char* key)
{
    const Json& value = json::at(entity, key);
    return value.is_null() ? QString() : json::textOf(value);
}

QString CatalogDefinition::subtitle(const Json& entity) const
{
    if (key == u"vat-rates") {
        // The rate as its decimal with a comma ("5,5 %"); a text that is no number as received.
        const QString rate = catalogText(entity, "rate");
        const std::optional<exact::Decimal> exactRate = exact::Decimal::read(rate);
        // An entity without a rate reads "0 %" followed by its code.
        const QString shown = rate.isEmpty() ? QStringLiteral("0") : exactRate ? figures::number(*exactRate, 4) : rate;
        return shown + QStringLiteral(" % · ") + catalogText(entity, "code");
    }
    if (key == u"warehouses") {
        // The kind in French words: the form's own choices, else the kit's
        // table of storage kinds; an unknown kind as it came.
        const QString kind = catalogText(entity, "type");
        QString type = storageKindLabelOf(kind).value_or(kind);
        // A matching option replaces the table's word, so the row says the same as the form:
        // "webshop" reads "Boutique en ligne".
        for (const CatalogField& field : fields) {
            for (const auto& [stored, label] : field.options) {
                if (stored == kind)
                    type = label;
            }
        }
        QStringList parts;
        // Empty parts are dropped so that no separator stands alone: Magasin with no code and the
        // city Lyon gives "Magasin · Lyon".
        for (const QString& part : {type, catalogText(entity, "code"), catalogText(entity, "city")}) {
            if (!part.isEmpty())
                parts.append(part);
        }
        return parts.join(QStringLiteral(" · "));
    }
    if (key == u"units")
        return catalogText(entity, "code") + QStringLiteral(" · ") + catalogText(entity, "symbol");
    // The first key that is not null wins, so a brand with both a website and a slug shows the
    // website. An empty text still counts as present and ends the search.
    for (const char* name : {"code", "website", "slug"}) {
        if (!json::at(entity, name).is_null())
            return catalogText(entity, name);
    }
    return {};
}

QMap<QString, QString> catalogInitialTexts(const CatalogDefinition& definition, const std::optional<Json>& entity)
{
    QMap<QString, QString> texts;
    for (const CatalogField& field : definition.fields) {
        const QString value = entity ? catalogText(*entity, field.key.toUtf8().constData()) : QString();
        // A picker needs a value to select, so only an empty one is replaced: a new warehouse gets
        // "magasin", while one stored as "kiosk" stays "kiosk".
        if (!field.options.isEmpty() && value.isEmpty())
            texts.insert(field.key, field.options.first().first);
        else
            texts.insert(field.key, value);
    }
    return texts;
}

QList<QPair<QString, QString>> catalogFieldOptions(const CatalogField& field, const QString& current)
{
    QList<QPair<QString, QString>> options = field.options;
    const bool known = std::any_of(options.begin(), options.end(), [&current](const auto& option) { return option.first == current; });
    // With "kiosk" stored, the choices become kiosk, magasin, entrepot, webshop. Without it the
    // picker could not select the current value, and a save of an untouched form would change it.
    if (!known && !current.isEmpty())
        options.prepend({current, current});
    return options;
}

CatalogBodyResult catalogEntityBody(const CatalogDefinition& definition, bool active, const QMap<QString, QString>& texts)
{
    Json body = Json::object();
    body["active"] = active;
    QMap<QString, QString> errors;
    // The loop goes through all fields even after a fault, so one save attempt reports every
    // message together; a single message discards the body built so far.
    for (const CatalogField& field : definition.fields) {
        const std::string key = json::str(field.key);
        // Trimming comes before the required test, so a field holding only spaces is refused as
        // blank. A key absent from the texts reads as blank too.
        QString text = texts.value(field.key).trimmed();
        if (field.required && text.isEmpty()) {
            errors.insert(field.key, QStringLiteral("Champ obligatoire"));
            continue;
        }
        if (!field.numeric) {
            // A blank optional text is sent as null rather than left out, so the body still names
            // the field that was emptied.
            body[key] = text.isEmpty() ? Json() : Json(json::str(text));
            continue;
        }
        if (text.isEmpty()) {
            // Only an optional number gets here, such as a category's position; 0 is also what
            // catalogPosition reads for a missing one.
            body[key] = 0;
            continue;
        }
        // The kit's reader: a whole number goes as one, never an exponent or a unit.
        if (const std::optional<exact::Decimal> number = typed::number(text, {.negative = true, .decimals = 18})) {
            const std::optional<qint64> whole = number->exactly(0);
            // A rate of 20 goes as the integer 20; 5.5 has no exact whole value and goes as a
            // double.
            body[key] = whole ? Json(*whole) : Json(number->toDouble());
            continue;
        }
        // Letters are refused rather than stored as 0 (a VAT rate "abc" would become 0 %).
        errors.insert(field.key, QStringLiteral("Nombre invalide."));
    }
    if (!errors.isEmpty())
        return errors;
    return body;
}

QStringList catalogIntegrationsOf(const Json& category)
{
    QStringList list;
    const Json& value = json::at(category, "integrations");
    // Anything but an array counts as no integration, so the category disappears as soon as a
    // filter is set.
    if (!value.is_array())
        return list;
    for (const Json& entry : value)
        list.append(json::textOf(entry));
    return list;
}

CatalogCategoryTreeView catalogCategoryTree(const QList<Json>& categories, const std::optional<QString>& filter,
                                            const QSet<qint64>& collapsed)
{
    // The ids are gathered first because a child may come before its parent in the list.
    QSet<qint64> ids;
    for (const Json& category : categories)
        ids.insert(catalogInteger(json::at(category, "id")));
    // The key none files the roots.
    std::map<std::optional<qint64>, QList<const Json*>> filed;
    QSet<QString> seen;
    CatalogCategoryTreeView view;
    for (const Json& category : categories) {
        const Json& parent = json::at(category, "parent_id");
        std::optional<qint64> key;
        if (!parent.is_null()) {
            const qint64 parentId = catalogInteger(parent);
            // A parent that is not in the list leaves the key empty, so the category is shown as a
            // root instead of vanishing with its branch.
            if (ids.contains(parentId))
                key = parentId;
        }
        // The pointers lead into the caller's list, which must not change during this call; each
        // row of the view takes its own copy of the entity.
        filed[key].append(&category);
        for (const QString& integration : catalogIntegrationsOf(category)) {
            // Integrations are gathered from all categories, filtered out or not, so choosing one
            // filter does not remove the others from the choice.
            if (!seen.contains(integration)) {
                seen.insert(integration);
                view.integrations.append(integration);
            }
        }
    }
    std::sort(view.integrations.begin(), view.integrations.end());
    for (auto& [key, siblings] : filed) {
        // Positions compare as numbers, so 2 comes before 10. Equal positions go by name, and
        // equal names keep the order received because the sort is stable.
        std::stable_sort(siblings.begin(), siblings.end(), [](const Json* a, const Json* b) {
            const qint64 left = catalogPosition(*a);
            const qint64 right = catalogPosition(*b);
            if (left != right)
                return left < right;
            return catalogText(*a, "name").toLower() < catalogText(*b, "name").toLower();
        });
    }
    const auto visible = [&filter](const Json& category) { return !filter || catalogIntegrationsOf(category).contains(*filter); };
    const auto filedUnder = [&filed](std::optional<qint64> key) {
        // A find rather than filed[key], which would add an empty entry for each leaf looked up.
        const auto it = filed.find(key);
        return it == filed.end() ? QList<const Json*>() : it->second;
    };
    // Two entities sharing an id could lead back to themselves: never twice on one branch.
    QSet<qint64> onPath;
    // Walks depth first: a row is appended before its descendants, so the rows are already in
    // display order and the depth is enough to indent them.
    std::function<void(std::optional<qint64>, int)> walk = [&](std::optional<qint64> key, int depth) {
        for (const Json* category : filedUnder(key)) {
            if (!visible(*category))
                continue;
            const qint64 id = catalogInteger(json::at(*category, "id"));
            // Take a root with id 5 and a second entity that also has id 5 and names 5 as its
            // parent: the second is skipped here, otherwise walk(5) would call itself without end.
            if (onPath.contains(id))
                continue;
            const QList<const Json*> children = filedUnder(id);
            // Only children the filter lets through count, so a row offers no arrow that would
            // open on nothing. It is worked out for collapsed rows too, which need their arrow to
            // open again.
            const bool hasChildren = std::any_of(children.begin(), children.end(), [&visible](const Json* child) { return visible(*child); });
            view.rows.append(CatalogCategoryRow{*category, id, depth, hasChildren});
            if (!collapsed.contains(id)) {
                onPath.insert(id);
                walk(id, depth + 1);
                // Taken off once the branch is done, because the rule covers one branch only: the
                // same id may still appear on another.
                onPath.remove(id);
            }
        }
    };
    walk(std::nullopt, 0);
    return view;
}
