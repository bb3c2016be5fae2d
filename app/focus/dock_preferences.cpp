/*
 * Reads and writes the dock arrangement as JSON and applies it to the families and entries it is
 * given. Stored ids are only a wish: the ordering step drops ids that no longer exist and slots in
 * items the user has never arranged, so an old arrangement still works with a changed table.
 * Visibility is answered separately from order, with fixed exceptions checked before the stored
 * flags. The visible lists are the ordered lists with the hidden items filtered out.
 */
#include "focus/dock_preferences.h"

#include "core/utils/exceptions.h"

#include <QHash>
#include <QSet>

#include <cmath>

const QString DockPreferences::kCreateEntry = QStringLiteral("__create");
const QString DockPreferences::kSettingsFamily = QStringLiteral("parametres");

namespace {

// Takes six hex digits with or without a "#": "#2563EB" gives red 37, green 99, blue 235. Null,
// short forms such as "#FFF" and forms with an alpha byte give no colour instead of an error.
std::optional<QColor> readColor(const Json& value)
{
    QString text = value.is_null() ? QString() : json::textOf(value);
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        text.remove(hash, 1);
    if (text.size() != 6)
        return std::nullopt;
    // The digits are checked one by one because toUInt would also accept surrounding spaces.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool hex = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        if (!hex)
            return std::nullopt;
    }
    const uint rgb = text.toUInt(nullptr, 16);
    return QColor((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

// The "id" of an element in text form; none when absent or null.
std::optional<QString> readId(const Json& element)
{
    const Json& id = json::at(element, "id");
    if (id.is_null())
        return std::nullopt;
    return json::textOf(id);
}

// Null passes, so an absent list reads as an empty one. Any other type throws, and what puts the
// place in the message, for example "modules.ventes".
const Json& listOrNull(const Json& value, const QString& what)
{
    if (!value.is_null() && !value.is_array())
        throw FormatException(QString::fromUtf8("Menu illisible : « %1 » n’est pas une liste.").arg(what));
    return value;
}

// Places the stored items first, then inserts each remaining one right after its default
// predecessor. With defaults a, b, c, d and stored order c, x, a: x is unknown, which leaves c, a;
// b goes after a, giving c, a, b; d goes after c, giving c, d, a, b.
template <typename Item, typename IdOf>
QList<Item> orderedItems(const QList<Item>& items, const QStringList& storedOrder, IdOf idOf)
{
    // An id that occurs twice in items comes out once: the last copy when the stored order names
    // it, the first copy otherwise.
    QHash<QString, qsizetype> index; // id -> position in items (the later one wins)
    for (qsizetype i = 0; i < items.size(); ++i)
        index.insert(idOf(items[i]), i);

    QList<qsizetype> result; // positions in items
    QSet<QString> placed;
    for (const QString& id : storedOrder) {
        const auto found = index.constFind(id);
        if (found == index.constEnd() || placed.contains(id))
            continue; // unknown, or named twice
        result.append(found.value());
        placed.insert(id);
    }

    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString id = idOf(items[i]);
        if (placed.contains(id))
            continue;
        // Stays 0 only for the first default item, which then goes to the very front. For a later
        // one, all items before it are placed by now, so the search stops at its direct
        // predecessor.
        qsizetype insertAt = 0;
        for (qsizetype before = i - 1; before >= 0; --before) {
            const QString previous = idOf(items[before]);
            if (!placed.contains(previous))
                continue;
            // The predecessor is looked up by id and afresh each time, since earlier insertions
            // shift the places in result.
            for (qsizetype r = 0; r < result.size(); ++r)
                if (idOf(items[result[r]]) == previous) {
                    insertAt = r + 1;
                    break;
                }
            break;
        }
        result.insert(insertAt, i);
        placed.insert(id);
    }

    QList<Item> ordered;
    ordered.reserve(result.size());
    for (qsizetype position : result)
        ordered.append(items[position]);
    return ordered;
}

} // namespace

// The pointer leads into this arrangement, so it must not be kept longer than the arrangement
// itself.
const QList<DockEntryPref>* DockPreferences::entriesOf(const QString& familyId) const
{
    for (const EntryList& list : _modules)
        if (list.first == familyId)
            return &list.second;
    return nullptr;
}

// Elements that are not objects or have no id are skipped one by one, and an unreadable colour
// costs only the colour; the rest of the arrangement is kept.
DockPreferences DockPreferences::fromJson(const Json& object)
{
    QList<DockFamilyPref> families;
    const Json& familyList = listOrNull(json::at(object, "families"), QStringLiteral("families"));
    if (familyList.is_array())
        for (const Json& element : familyList) {
            if (!element.is_object())
                continue;
            const std::optional<QString> id = readId(element);
            if (!id)
                continue;
            families.append(DockFamilyPref{*id, json::isTrue(element, "hidden"), readColor(json::at(element, "color"))});
        }

    QList<EntryList> modules;
    const Json& moduleMap = json::at(object, "modules");
    // A "modules" value that is not an object is ignored without an error, unlike a "families"
    // value of the wrong type.
    if (moduleMap.is_object())
        for (auto it = moduleMap.begin(); it != moduleMap.end(); ++it) {
            const QString familyId = json::qstr(it.key());
            const Json& list = listOrNull(it.value(), QStringLiteral("modules.") + familyId);
            QList<DockEntryPref> entries;
            if (list.is_array())
                for (const Json& element : list) {
                    if (!element.is_object())
                        continue;
                    const std::optional<QString> id = readId(element);
                    if (!id)
                        continue;
                    entries.append(DockEntryPref{*id, json::isTrue(element, "hidden")});
                }
            // A family whose list is null or empty is still recorded, so isEmpty() is then false
            // although nothing is arranged.
            modules.append({familyId, entries});
        }
    return DockPreferences(std::move(families), std::move(modules));
}

Json DockPreferences::toJson() const
{
    Json families = Json::array();
    for (const DockFamilyPref& family : _families) {
        Json item = Json::object();
        item["id"] = json::str(family.id);
        item["hidden"] = family.hidden;
        // A family without a colour is written with an explicit null, which readColor turns back
        // into no colour.
        item["color"] = family.color ? Json(json::str(dockColorHex(*family.color))) : Json(nullptr);
        families.push_back(std::move(item));
    }
    Json modules = Json::object();
    for (const EntryList& list : _modules) {
        Json entries = Json::array();
        for (const DockEntryPref& entry : list.second) {
            Json item = Json::object();
            item["id"] = json::str(entry.id);
            item["hidden"] = entry.hidden;
            entries.push_back(std::move(item));
        }
        modules[json::str(list.first)] = std::move(entries);
    }
    Json object = Json::object();
    object["families"] = std::move(families);
    object["modules"] = std::move(modules);
    return object;
}

std::optional<QColor> DockPreferences::colorOf(const QString& familyId) const
{
    for (const DockFamilyPref& family : _families)
        if (family.id == familyId)
            return family.color;
    return std::nullopt;
}

bool DockPreferences::isFamilyHidden(const QString& familyId) const
{
    // Checked before the stored flags, so a stored "hidden" for this family has no effect.
    if (familyId == kSettingsFamily)
        return false;
    for (const DockFamilyPref& family : _families)
        if (family.id == familyId)
            return family.hidden;
    return false;
}

QList<FocusFamily> DockPreferences::orderedFamilies(const QList<FocusFamily>& families) const
{
    QStringList stored;
    for (const DockFamilyPref& family : _families)
        stored.append(family.id);
    return orderedItems(families, stored, [](const FocusFamily& family) { return family.id; });
}

QList<FocusFamily> DockPreferences::visibleFamilies(const QList<FocusFamily>& families) const
{
    QList<FocusFamily> visible;
    for (const FocusFamily& family : orderedFamilies(families))
        if (!isFamilyHidden(family.id))
            visible.append(family);
    return visible;
}

QStringList DockPreferences::orderedEntries(const FocusFamily& family) const
{
    // The create entry leads the default order. A stored order that does not name it therefore
    // gets it at the front: for "devis" with only "releves" stored, the result is "__create",
    // "devis", "releves".
    QStringList defaults;
    if (dockHasCreateEntry(family))
        defaults.append(kCreateEntry);
    for (const FocusModule& module : family.modules)
        defaults.append(module.id);
    QStringList stored;
    if (const QList<DockEntryPref>* entries = entriesOf(family.id))
        for (const DockEntryPref& entry : *entries)
            stored.append(entry.id);
    return _ordered(defaults, stored);
}

bool DockPreferences::isEntryHidden(const QString& familyId, const QString& entryId) const
{
    // The order of the tests matters: required entries and the settings family win over any stored
    // flag, and linked groups win over the entry's own flag.
    if (dockEntryRequired(entryId))
        return false;
    if (familyId == kSettingsFamily)
        return false;
    const QStringList& group = dockLinkedGroupOf(entryId);
    if (!group.isEmpty()) {
        // The preferences of all families are searched, not just familyId's, because one hidden
        // member hides its whole group wherever it is stored. Hiding "stock" also hides
        // "transferts", "inventaires" and "abimes".
        for (const EntryList& list : _modules)
            for (const DockEntryPref& entry : list.second)
                if (entry.hidden && group.contains(entry.id))
                    return true;
        return false;
    }
    if (const QList<DockEntryPref>* entries = entriesOf(familyId))
        for (const DockEntryPref& entry : *entries)
            if (entry.id == entryId)
                return entry.hidden;
    return false;
}

// The family's own hidden flag plays no part here: a hidden family still gives its visible
// entries.
QStringList DockPreferences::visibleEntries(const FocusFamily& family) const
{
    QStringList visible;
    for (const QString& id : orderedEntries(family))
        if (!isEntryHidden(family.id, id))
            visible.append(id);
    return visible;
}

QStringList DockPreferences::_ordered(const QStringList& defaultOrder, const QStringList& storedOrder)
{
    return orderedItems(defaultOrder, storedOrder, [](const QString& id) { return id; });
}

bool dockHasCreateEntry(const FocusFamily& family)
{
    return !family.creates.isEmpty() || family.alwaysCreate;
}

QString dockColorHex(const QColor& color)
{
    const uint rgb = (uint(color.red()) << 16) | (uint(color.green()) << 8) | uint(color.blue());
    // Padding to six digits keeps leading zeros: red 0, green 10, blue 255 gives "#000AFF", not
    // "#AFF".
    return QLatin1Char('#') + QStringLiteral("%1").arg(rgb, 6, 16, QLatin1Char('0')).toUpper();
}

// Two of the rules go by prefix, so the choice of a module's id decides whether the user can hide
// it.
bool dockEntryRequired(const QString& entryId)
{
    return entryId.startsWith(QLatin1String("stats_")) || entryId.startsWith(QLatin1String("param_"))
           || entryId == QLatin1String("caisse_parametres");
}

const QStringList& dockLinkedGroupOf(const QString& entryId)
{
    // An id must stand in one group only, since the first group that contains it is the one
    // returned.
    static const QList<QStringList> groups = {
        {QStringLiteral("commandes"), QStringLiteral("commandes_recurrentes"), QStringLiteral("rapports_commandes")},
        {QStringLiteral("stock"), QStringLiteral("transferts"), QStringLiteral("inventaires"), QStringLiteral("abimes")},
    };
    static const QStringList none;
    for (const QStringList& group : groups)
        if (group.contains(entryId))
            return group;
    return none;
}

const QList<QColor>& dockColorSwatches()
{
    static const QList<QColor> swatches = [] {
        const uint rgb[] = {
            0x2563EB, 0x4F46E5, 0x7C3AED, 0x9333EA, 0xC026D3, 0xDB2777, 0xE11D48, 0xDC2626, 0xEA580C, 0xD97706,
            0xCA8A04, 0x65A30D, 0x16A34A, 0x059669, 0x0D9488, 0x0891B2, 0x0284C7, 0x475569, 0x4B5563, 0x57534E,
            0x60A5FA, 0x818CF8, 0xA78BFA, 0xC084FC, 0xE879F9, 0xF472B6, 0xFB7185, 0xF87171, 0xFB923C, 0xFBBF24,
            0xFACC15, 0xA3E635, 0x4ADE80, 0x34D399, 0x2DD4BF, 0x22D3EE, 0x38BDF8, 0x94A3B8, 0x9CA3AF, 0xA8A29E,
            0x172554, 0x312E81, 0x4C1D95, 0x701A75, 0x831843, 0x7F1D1D, 0x431407, 0x365314, 0x064E3B, 0x083344,
            0x1E3A8A, 0x5B21B6, 0x86198F, 0x9F1239, 0x9A3412, 0x3F6212, 0x166534, 0x115E59, 0x075985, 0x1F2937,
        };
        QList<QColor> list;
        for (uint value : rgb)
            list.append(QColor::fromRgb(0xFF000000u | value));
        return list;
    }();
    return swatches;
}
