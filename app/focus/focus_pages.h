#pragma once

#include "focus/focus_page.h"

#include <QStringList>

// The one registry of the pages that modules and create entries open.
// A page class that is not registered yet opens ModulePlaceholderPage.

// The builder of ref. An empty page class gives the empty element of zero
// size; an unregistered one the placeholder page, titled with the context's
// title (fallbackTitle when the context has none).
FocusPageBuilder focusPageBuilder(const FocusPageRef& ref, const QString& fallbackTitle = {});

// True when ref's page class has a real page in this version.
bool focusPageIsBuilt(const FocusPageRef& ref);

// Ids of the available modules, and of the create entries, whose page is
// still the placeholder page.
QStringList focusModulesOnPlaceholder();
QStringList focusCreatesOnPlaceholder();
