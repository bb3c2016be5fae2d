#include "focus/focus_pages.h"

#include "focus/focus_module_table.h"
#include "focus/module_placeholder_page.h"

#include <QHash>
#include <QWidget>

namespace {

using PageFactory = std::function<QWidget*(const FocusPageRef&, const FocusPageContext&)>;

// Page class -> the code that builds it. Each subsystem adds its pages here
// as they come; until then its modules open the placeholder page.
const QHash<QString, PageFactory>& registry()
{
    static const QHash<QString, PageFactory> pages = {};
    return pages;
}

QWidget* emptyElement(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    widget->setFixedSize(0, 0);
    return widget;
}

} // namespace

FocusPageBuilder focusPageBuilder(const FocusPageRef& ref, const QString& fallbackTitle)
{
    if (ref.page.isEmpty())
        return [](const FocusPageContext& context) { return emptyElement(context.parent); };
    const auto found = registry().constFind(ref.page);
    if (found != registry().constEnd()) {
        PageFactory factory = found.value();
        return [factory, ref](const FocusPageContext& context) { return factory(ref, context); };
    }
    return [fallbackTitle](const FocusPageContext& context) -> QWidget* {
        return new ModulePlaceholderPage(context.title.isEmpty() ? fallbackTitle : context.title, context.parent);
    };
}

bool focusPageIsBuilt(const FocusPageRef& ref)
{
    return ref.page.isEmpty() || registry().contains(ref.page);
}

QStringList focusModulesOnPlaceholder()
{
    QStringList ids;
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
