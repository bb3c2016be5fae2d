#pragma once

#include "core/ui/dock_foreground.h"
#include "core/utils/json.h"
#include "focus/focus_module_table.h"

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

struct DockFamilyPref {
    QString id;
    bool hidden = false;
    std::optional<QColor> color; // opaque

    bool operator==(const DockFamilyPref&) const = default;
};

struct DockEntryPref {
    QString id; // a module id of the family, or kDockCreateEntry
    bool hidden = false;

    bool operator==(const DockEntryPref&) const = default;
};

// The user's dock arrangement: family order, hidden families, family
// colours, and per family the order and visibility of its entries. The
// empty value means the table's order, nothing hidden and no colour.
// Never changed in place: every change makes a new value.
class DockPreferences {
public:
    using EntryList = QPair<QString, QList<DockEntryPref>>;

    static const QString kCreateEntry;      // "__create", the family's "Ajouter"
    static const QString kSettingsFamily;   // "parametres", never hidden

    DockPreferences() = default;
    DockPreferences(QList<DockFamilyPref> families, QList<EntryList> modules)
        : _families(std::move(families)), _modules(std::move(modules)) {}

    const QList<DockFamilyPref>& families() const { return _families; }
    // Family id -> entry preferences, in insertion order.
    const QList<EntryList>& modules() const { return _modules; }
    // The entry preferences of a family; null when it has none.
    const QList<DockEntryPref>* entriesOf(const QString& familyId) const;
    bool isEmpty() const { return _families.isEmpty() && _modules.isEmpty(); }

    // Lenient; throws FormatException when "families" or a "modules" member
    // is present and neither null nor a list.
    static DockPreferences fromJson(const Json& object);
    Json toJson() const;

    std::optional<QColor> colorOf(const QString& familyId) const;
    bool isFamilyHidden(const QString& familyId) const;
    QList<FocusFamily> orderedFamilies(const QList<FocusFamily>& families) const;
    QList<FocusFamily> visibleFamilies(const QList<FocusFamily>& families) const;
    QStringList orderedEntries(const FocusFamily& family) const;
    bool isEntryHidden(const QString& familyId, const QString& entryId) const;
    QStringList visibleEntries(const FocusFamily& family) const;

    // The stored order applied to items in default order; items the stored
    // order does not name go right after their nearest default predecessor.
    static QStringList _ordered(const QStringList& defaultOrder, const QStringList& storedOrder);

    bool operator==(const DockPreferences&) const = default;

private:
    QList<DockFamilyPref> _families;
    QList<EntryList> _modules;
};

// A family has the create entry when it offers create entries or always does.
bool dockHasCreateEntry(const FocusFamily& family);

// "#RRGGBB", upper case, opacity ignored.
QString dockColorHex(const QColor& color);
// Entries that can never be hidden: "stats_*", "param_*", "caisse_parametres".
bool dockEntryRequired(const QString& entryId);
// The entries that share one visibility with entryId (empty when none).
const QStringList& dockLinkedGroupOf(const QString& entryId);
// The 60 colours offered for a family, in the order they are shown.
const QList<QColor>& dockColorSwatches();
