#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

// The arguments a page or a dialog is opened with, by name. A page reads the
// keys it knows and ignores the others; an absent key keeps the page's default.
using PageArgs = QVariantMap;

// The argument names shared by the module table, the shell and the areas.
// An area may add names of its own for its pages.
namespace PageArg {
// QString: what the page shows (document kind, agenda view, settings area...).
inline const QString variant = QStringLiteral("variant");
// int: the tab to open, counted from 0.
inline const QString tab = QStringLiteral("tab");
// bool: the page opens its creation form once it is shown.
inline const QString create = QStringLiteral("create");
// The record to show, as its area's service names it (a number or a text).
inline const QString id = QStringLiteral("id");
// QString: the text a list or a picker starts with.
inline const QString query = QStringLiteral("query");
} // namespace PageArg

// Where a page opens: the title of the space (or route) it opens in, and the
// widget to parent it to (none: the navigator that shows it takes it).
struct PageContext {
    QString title;
    QWidget* parent = nullptr;
};

// The one table of the pages and dialogs the areas provide, by the page class
// names the module table uses ("ClientsPage", "DevisDetailPage"). Each area
// fills it once at start-up (its registerXxxPages()); the shell and every
// other area open a page through it, never by including the area's screens.
class PageRegistry {
public:
    using PageFactory = std::function<QWidget*(const PageArgs& args, const PageContext& context)>;
    // Opens the dialog over context and completes with the value it was
    // closed with (an invalid QVariant when dismissed). A factory is a plain
    // function or a lambda without captures that returns the dialog's task:
    // a capturing lambda must not be a coroutine itself.
    using DialogFactory = std::function<QCoro::Task<QVariant>(QWidget* context, PageArgs args)>;
    // A widget one area's screen shows inside itself (a panel, an editor),
    // built by the area that owns it and parented to parent.
    using WidgetFactory = std::function<QWidget*(const PageArgs& args, QWidget* parent)>;

    // The areas' registrations, made once, just before the table is first
    // used (any call below) rather than at start-up: no first screen opens a
    // page by class name, and each area's code stays unread until one does.
    static void registerOnFirstUse(std::function<void()> registrations);

    // A later registration under the same name replaces the earlier one.
    static void registerPage(const QString& pageClass, PageFactory factory);
    static void registerDialog(const QString& name, DialogFactory factory);
    static void registerWidget(const QString& widgetClass, WidgetFactory factory);
    static void unregisterPage(const QString& pageClass);
    static void unregisterDialog(const QString& name);
    static void unregisterWidget(const QString& widgetClass);

    static bool hasPage(const QString& pageClass);
    static bool hasDialog(const QString& name);
    static bool hasWidget(const QString& widgetClass);
    static QStringList pageClasses();

    // The page, or null when no area registered pageClass: the caller then
    // shows ModulePlaceholderPage (pageOrPlaceholder does both).
    static QWidget* createPage(const QString& pageClass, const PageArgs& args = {},
                               const PageContext& context = {});
    // The page, or the placeholder page titled with the context's title.
    static QWidget* pageOrPlaceholder(const QString& pageClass, const PageArgs& args = {},
                                      const PageContext& context = {});

    // The embedded widget, or null when no area registered widgetClass.
    static QWidget* createWidget(const QString& widgetClass, const PageArgs& args = {}, QWidget* parent = nullptr);

    // The dialog's value; an invalid QVariant when it was dismissed or when
    // nothing is registered under name.
    static QCoro::Task<QVariant> showDialog(QString name, QWidget* context, PageArgs args = {});
};
