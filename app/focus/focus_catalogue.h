#pragma once

#include "focus/focus_module_table.h"

// The catalogue the module table is built from, in one place.
class FocusCatalogue {
public:
    // 15 families with the full definition of every module and create entry.
    static const QList<FocusFamily>& _legacyFocusFamilies();
    // Modules of no legacy family that the layout names.
    static const QList<FocusModule>& _addedModules();
    // 17 families: display order, family labels and icons, module labels.
    static const QList<FocusLayoutFamily>& _navigationLayout();
};
