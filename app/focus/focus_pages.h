#pragma once

#include "focus/focus_page.h"

#include <QStringList>

// How the modules and create entries open their pages: through the page
// registry, by page class. A page class that no area registered opens
// ModulePlaceholderPage.

// The arguments of ref for its page: variant, tab and create, each only when set.
PageArgs focusPageArgs(const FocusPageRef& ref);

// The builder of ref. An empty page class gives the empty element of zero
// size; otherwise the registry is asked when the page opens, and an
// unregistered class gives the placeholder page, titled with the context's
// title (fallbackTitle when the context has none).
FocusPageBuilder focusPageBuilder(const FocusPageRef& ref, const QString& fallbackTitle = {});

// True when ref's page class has a real page, as registered now.
bool focusPageIsBuilt(const FocusPageRef& ref);

// Ids of the available modules, and of the create entries, whose page is
// still the placeholder page.
QStringList focusModulesOnPlaceholder();
QStringList focusCreatesOnPlaceholder();

// Registers the shell's widgets that other areas show inside their screens
// (the settings' menu editor, "MenuSettingsPanel").
void registerFocusPages();
