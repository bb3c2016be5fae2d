#pragma once

#include "focus/focus_page.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class UserAccess;

// One page a user can open from the dock, the home view or the phone menu.
struct FocusModule {
    QString id;
    QString label;
    QString icon;        // Material icon name
    QString application; // application code tested by UserAccess::allows
    std::optional<QString> permission;
    bool available = true; // false: a placeholder that cannot be opened
    FocusPageRef page;
    FocusPageBuilder builder;
    bool launcher = false; // a full-screen application (till, order taking)
    bool needsHoreca = false;
    bool needsProductOrder = false;
    std::optional<QString> tabGroup;
    std::optional<int> tabIndex;
};

// A page that opens in its create mode, offered by a family's "Ajouter".
struct FocusCreate {
    QString id;
    QString label;
    QString icon;
    QString application;
    std::optional<QString> permission;
    QString module; // the module the created page belongs to
    FocusPageRef page;
    FocusPageBuilder builder;
};

struct FocusFamily {
    QString id;
    QString label;
    QString icon;
    QList<FocusModule> modules;
    QList<FocusCreate> creates;
    bool alwaysCreate = false;
    bool horecaOnly = false;

    // A copy keeping the modules and create entries the user may see.
    FocusFamily allowedFor(const UserAccess& access, bool horeca, bool productOrder) const;
};

// A family of the navigation layout: the display order and the labels.
struct FocusLayoutEntry {
    QString moduleId;
    QString label;
};

struct FocusLayoutFamily {
    QString id;
    QString label;
    QString icon;
    QList<FocusLayoutEntry> entries;
};

// Builds the module table from the catalogue: the layout gives the order and
// the labels, the legacy table what each module is.
class FocusModuleTable {
public:
    static QList<FocusFamily> _orderedFocusFamilies(const QList<FocusFamily>& legacy,
                                                    const QList<FocusModule>& added,
                                                    const QList<FocusLayoutFamily>& layout);

    static const FocusModule* _findModule(const QString& id);
};

// The table, built once on first read and kept for the life of the process.
const QList<FocusFamily>& focusFamilies();

// Lookups over the whole table (not a user's view); null when nothing matches.
const FocusModule* focusModuleById(const std::optional<QString>& id);
const FocusFamily* focusFamilyOf(const QString& moduleId);
const FocusModule* focusModuleForReminderAction(const QString& action);

// The shell's families for one user: horeca-only families left out without
// horeca, each family filtered by allowedFor, families without modules left out.
QList<FocusFamily> focusAllowedFamilies(const QList<FocusFamily>& families, const UserAccess& access,
                                        bool horeca, bool productOrder);
