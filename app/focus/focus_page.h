#pragma once

#include "core/ui/page_registry.h"

#include <QString>

#include <functional>

class QWidget;

// What a page builder receives when the shell opens a page: the title of the
// space the page opens in, and its parent.
using FocusPageContext = PageContext;

using FocusPageBuilder = std::function<QWidget*(const FocusPageContext&)>;

// The page a module or create entry opens, by page class and arguments.
// The page registry (core/ui/page_registry.h) turns it into a page, so that
// the areas plug their pages in one by one.
struct FocusPageRef {
    QString page;     // page class ("ClientsPage"); empty: the empty element
    QString variant;  // document kind, agenda view, settings area, statistics source...
    int tab = -1;     // tab to open, -1 for the page's default
    bool create = false; // open the page's creation form once shown

    bool operator==(const FocusPageRef&) const = default;
};
