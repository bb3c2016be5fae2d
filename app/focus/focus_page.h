#pragma once

#include <QString>

#include <functional>

class QWidget;

// What a page builder receives when the shell opens a page.
struct FocusPageContext {
    QString title;            // the title of the space the page opens in
    QWidget* parent = nullptr;
};

using FocusPageBuilder = std::function<QWidget*(const FocusPageContext&)>;

// The page a module or create entry opens, by page class and arguments.
// One registry (focus_pages.cpp) turns it into a builder, so that pages can
// be plugged in one by one.
struct FocusPageRef {
    QString page;     // page class ("ClientsPage"); empty: the empty element
    QString variant;  // document kind, agenda view, settings area, statistics source...
    int tab = -1;     // tab to open, -1 for the page's default
    bool create = false; // open the page's creation form once shown

    bool operator==(const FocusPageRef&) const = default;
};
