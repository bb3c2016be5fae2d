/*
 * Merges three catalogue tables into the ordered families the navigation shows, then answers
 * lookups and per-user filtering on the result. The merge indexes the legacy families and the
 * modules by id and walks the layout, which decides which families exist, in what order and under
 * which labels. focusFamilies keeps the result in one static list, and the lookups return pointers
 * into it, so they stay valid as long as that list does. Filtering leaves the shared list alone
 * and builds copies for one user.
 */
#include "focus/focus_module_table.h"

#include "focus/focus_catalogue.h"
#include "focus/focus_pages.h"
#include "core/session/user_access.h"

#include <QHash>
#include <QSet>

namespace {

// Both constants are compared with the layout's labels, so the spelling must match exactly, accent
// and capital included. An entry that differs is placed among the ordinary ones.
const QString kStatistics = QStringLiteral("Statistiques");
const QString kSettings = QString::fromUtf8("Paramètres");

bool isStatisticsOrSettings(const FocusLayoutEntry& entry)
{
    return entry.label == kStatistics || entry.label == kSettings;
}

struct BuildIndex {
    // These point into the legacy list given to the merge, so the index must not outlive that
    // list.
    QHash<QString, const FocusFamily*> legacyFamilies;
    QHash<QString, FocusModule> modules;
    // Module id -> id of the first layout family that names it.
    QHash<QString, QString> layoutFamilyOf;
};

// A layout entry made into a module: the indexed module under the entry's
// label, or a placeholder that cannot be opened.
FocusModule navigationModule(const BuildIndex& index, const FocusLayoutEntry& entry)
{
    const auto found = index.modules.constFind(entry.moduleId);
    if (found != index.modules.constEnd()) {
        // The label is set on a copy, so the same module can appear under another label in another
        // family.
        FocusModule module = found.value();
        module.label = entry.label;
        return module;
    }

    FocusModule placeholder;
    placeholder.id = entry.moduleId;
    placeholder.label = entry.label;
    if (entry.label == kStatistics)
        placeholder.icon = QStringLiteral("insights");
    else if (entry.label == kSettings)
        placeholder.icon = QStringLiteral("settings");
    else
        placeholder.icon = QStringLiteral("article");
    placeholder.application = QStringLiteral("tiskrel-gestion");
    // The placeholder has no rights of its own, so it borrows those of the first module of the
    // legacy family. allowedFor can then hide it from users who may not open its neighbours.
    // Without such a family the default application stays, with no permission.
    const FocusFamily* legacy = index.legacyFamilies.value(index.layoutFamilyOf.value(entry.moduleId));
    if (legacy && !legacy->modules.isEmpty()) {
        placeholder.application = legacy->modules.first().application;
        placeholder.permission = legacy->modules.first().permission;
    }
    placeholder.available = false;
    placeholder.builder = focusPageBuilder(FocusPageRef{});
    return placeholder;
}

} // namespace

QList<FocusFamily> FocusModuleTable::_orderedFocusFamilies(const QList<FocusFamily>& legacy,
                                                           const QList<FocusModule>& added,
                                                           const QList<FocusLayoutFamily>& layout)
{
    BuildIndex index;
    for (const FocusFamily& family : legacy) {
        index.legacyFamilies.insert(family.id, &family);
        for (const FocusModule& module : family.modules)
            index.modules.insert(module.id, module);
    }
    // Inserted after the legacy modules: an added module with an id already present replaces the
    // legacy one in the index.
    for (const FocusModule& module : added)
        index.modules.insert(module.id, module);

    // Every layout family is read before one is built. If a module of legacy family A is listed
    // only under B, it must already be known as named when A is filled, or it would show in both.
    QSet<QString> named;
    for (const FocusLayoutFamily& family : layout)
        for (const FocusLayoutEntry& entry : family.entries) {
            named.insert(entry.moduleId);
            if (!index.layoutFamilyOf.contains(entry.moduleId))
                index.layoutFamilyOf.insert(entry.moduleId, family.id);
        }

    QList<FocusFamily> result;
    for (const FocusLayoutFamily& layoutFamily : layout) {
        const FocusFamily* legacyFamily = index.legacyFamilies.value(layoutFamily.id);
        FocusFamily family;
        family.id = layoutFamily.id;
        family.label = layoutFamily.label;
        family.icon = layoutFamily.icon;
        if (legacyFamily) {
            family.creates = legacyFamily->creates;
            family.horecaOnly = legacyFamily->horecaOnly;
        }
        // A family without create entries of its own gets alwaysCreate, apart from these three
        // ids. "banque" stays false even when its legacy family has no create entry.
        const bool neverCreate = family.id == QLatin1String("webshop") || family.id == QLatin1String("banque")
                                 || family.id == QLatin1String("production");
        family.alwaysCreate = !neverCreate && (!legacyFamily || legacyFamily->creates.isEmpty());

        // The modules go in three passes: ordinary layout entries, legacy modules the layout names
        // nowhere, then statistics and settings. Layout entries A, Statistiques, B with a leftover
        // C give A, B, C, Statistiques.
        for (const FocusLayoutEntry& entry : layoutFamily.entries)
            if (!isStatisticsOrSettings(entry))
                family.modules.append(navigationModule(index, entry));
        if (legacyFamily)
            for (const FocusModule& module : legacyFamily->modules)
                if (!named.contains(module.id))
                    family.modules.append(module);
        for (const FocusLayoutEntry& entry : layoutFamily.entries)
            if (isStatisticsOrSettings(entry))
                family.modules.append(navigationModule(index, entry));
        result.append(std::move(family));
    }
    return result;
}

const QList<FocusFamily>& focusFamilies()
{
    static const QList<FocusFamily> families = FocusModuleTable::_orderedFocusFamilies(
        FocusCatalogue::_legacyFocusFamilies(), FocusCatalogue::_addedModules(), FocusCatalogue::_navigationLayout());
    return families;
}

// The first match in display order wins. The loops go by reference because the address returned
// must be that of the element in the static list, not of a loop copy.
const FocusModule* FocusModuleTable::_findModule(const QString& id)
{
    for (const FocusFamily& family : focusFamilies())
        for (const FocusModule& module : family.modules)
            if (module.id == id)
                return &module;
    return nullptr;
}

const FocusModule* focusModuleById(const std::optional<QString>& id)
{
    if (!id)
        return nullptr;
    return FocusModuleTable::_findModule(*id);
}

const FocusFamily* focusFamilyOf(const QString& moduleId)
{
    for (const FocusFamily& family : focusFamilies())
        for (const FocusModule& module : family.modules)
            if (module.id == moduleId)
                return &family;
    return nullptr;
}

// Translates a reminder's action code into a module id. Null means either an unknown action or an
// id the table does not hold.
const FocusModule* focusModuleForReminderAction(const QString& action)
{
    if (action == QLatin1String("prestations_journalieres"))
        return FocusModuleTable::_findModule(QStringLiteral("prestations"));
    if (action == QLatin1String("encodage_kolbrix"))
        return FocusModuleTable::_findModule(QStringLiteral("encodage"));
    if (action == QLatin1String("discussion"))
        return FocusModuleTable::_findModule(QStringLiteral("communication_discussions"));
    return nullptr;
}

// The copy is made field by field, so a field added to FocusFamily must be added here too or it
// falls back to its default. horecaOnly is only carried over; focusAllowedFamilies is what tests
// it.
FocusFamily FocusFamily::allowedFor(const UserAccess& access, bool horeca, bool productOrder) const
{
    FocusFamily copy;
    copy.id = id;
    copy.label = label;
    copy.icon = icon;
    copy.alwaysCreate = alwaysCreate;
    copy.horecaOnly = horecaOnly;
    for (const FocusModule& module : modules) {
        if (module.needsHoreca && !horeca)
            continue;
        if (module.needsProductOrder && !productOrder)
            continue;
        if (access.allows(module.application, module.permission))
            copy.modules.append(module);
    }
    for (const FocusCreate& create : creates)
        if (access.allows(create.application, create.permission))
            copy.creates.append(create);
    return copy;
}

QList<FocusFamily> focusAllowedFamilies(const QList<FocusFamily>& families, const UserAccess& access,
                                        bool horeca, bool productOrder)
{
    QList<FocusFamily> allowed;
    for (const FocusFamily& family : families) {
        if (family.horecaOnly && !horeca)
            continue;
        FocusFamily copy = family.allowedFor(access, horeca, productOrder);
        // Create entries alone do not keep a family: one with no module left is dropped with them.
        if (!copy.modules.isEmpty())
            allowed.append(std::move(copy));
    }
    return allowed;
}
