/*
 * Turns page references into builders that ask the page registry for a widget, and lists the
 * modules and create entries whose page class is not registered. The registry is read at each
 * call, so the answers change as areas register their pages.
 */
#include "focus/focus_pages.h"

#include "focus/focus_module_table.h"
#include "focus/menu_settings_panel.h"

#include <QWidget>

namespace {

QWidget* focusEmptyElement(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    widget->setFixedSize(0, 0);
    return widget;
}

} // namespace

PageArgs focusPageArgs(const FocusPageRef& ref)
{
    PageArgs args;
    if (!ref.variant.isEmpty())
        args.insert(PageArg::variant, ref.variant);
    // Tab 0 is a real tab, so only negative values leave the argument out.
    if (ref.tab >= 0)
        args.insert(PageArg::tab, ref.tab);
    if (ref.create)
        args.insert(PageArg::create, true);
    return args;
}

FocusPageBuilder focusPageBuilder(const FocusPageRef& ref, const QString& fallbackTitle)
{
    if (ref.page.isEmpty())
        return [](const FocusPageContext& context) { return focusEmptyElement(context.parent); };
    // The table of modules is built once, maybe before the areas register
    // their pages: the registry is asked at every opening.
    return [ref, fallbackTitle](const FocusPageContext& context) -> QWidget* {
        // The context is const, so the fallback title goes into a copy. The lambda captures ref
        // and the title by value because the builder is stored and runs long after this call.
        FocusPageContext titled = context;
        if (titled.title.isEmpty())
            titled.title = fallbackTitle;
        return PageRegistry::pageOrPlaceholder(ref.page, focusPageArgs(ref), titled);
    };
}

bool focusPageIsBuilt(const FocusPageRef& ref)
{
    // An empty page class counts as built, since its builder never asks the registry.
    return ref.page.isEmpty() || PageRegistry::hasPage(ref.page);
}

QStringList focusModulesOnPlaceholder()
{
    QStringList ids;
    // Modules marked unavailable are skipped: they are placeholders by design and have no page to
    // wait for.
    for (const FocusFamily& family : focusFamilies())
        for (const FocusModule& module : family.modules)
            if (module.available && !focusPageIsBuilt(module.page))
                ids.append(module.id);
    return ids;
}

QStringList focusCreatesOnPlaceholder()
{
    QStringList ids;
    for (const FocusFamily& family : focusFamilies())
        for (const FocusCreate& create : family.creates)
            if (!focusPageIsBuilt(create.page))
                ids.append(create.id);
    return ids;
}

void registerFocusPages()
{
    PageRegistry::registerWidget(QStringLiteral("MenuSettingsPanel"),
                                 [](const PageArgs&, QWidget* parent) -> QWidget* { return new MenuSettingsPanel(parent); });
}
