/*
 * Keeps three tables of factories, for pages, dialogs and embedded widgets, keyed by name and held
 * in function-local statics. One deferred batch of registrations waits beside them, and every
 * public call runs it, directly or through createPage, before touching a table, so callers see the
 * filled state. Creation looks the name up, copies the factory out, then calls it; an unknown name
 * gives null, a placeholder page or an invalid QVariant.
 */
#include "core/ui/page_registry.h"

#include "core/ui/module_placeholder_page.h"

#include <QHash>
#include <QWidget>

namespace {

QHash<QString, PageRegistry::PageFactory>& registeredPageFactories()
{
    static QHash<QString, PageRegistry::PageFactory> pages;
    return pages;
}

QHash<QString, PageRegistry::DialogFactory>& registeredDialogFactories()
{
    static QHash<QString, PageRegistry::DialogFactory> dialogs;
    return dialogs;
}

QHash<QString, PageRegistry::WidgetFactory>& registeredWidgetFactories()
{
    static QHash<QString, PageRegistry::WidgetFactory> widgets;
    return widgets;
}

std::function<void()>& pendingRegistrations()
{
    static std::function<void()> pending;
    return pending;
}

// Taken before it runs: the registrations themselves use the table.
void registerPending()
{
    // The batch's own register calls come back here, find nothing pending and go straight on to
    // their table.
    if (!pendingRegistrations())
        return;
    const std::function<void()> registrations = std::move(pendingRegistrations());
    // A moved-from std::function has an unspecified value, so the slot is emptied explicitly;
    // otherwise nested calls could run the batch again.
    pendingRegistrations() = nullptr;
    registrations();
}

} // namespace

void PageRegistry::registerOnFirstUse(std::function<void()> registrations)
{
    // Only one batch can wait: an earlier one runs now rather than being overwritten unrun.
    registerPending();
    pendingRegistrations() = std::move(registrations);
}

void PageRegistry::registerPage(const QString& pageClass, PageFactory factory)
{
    // The batch goes first so that this later registration wins: if both name "ClientsPage", the
    // factory given here replaces the batch's.
    registerPending();
    if (pageClass.isEmpty() || !factory)
        return;
    registeredPageFactories().insert(pageClass, std::move(factory));
}

void PageRegistry::registerDialog(const QString& name, DialogFactory factory)
{
    registerPending();
    if (name.isEmpty() || !factory)
        return;
    registeredDialogFactories().insert(name, std::move(factory));
}

void PageRegistry::registerWidget(const QString& widgetClass, WidgetFactory factory)
{
    registerPending();
    if (widgetClass.isEmpty() || !factory)
        return;
    registeredWidgetFactories().insert(widgetClass, std::move(factory));
}

void PageRegistry::unregisterPage(const QString& pageClass)
{
    // Without this, a batch run after the removal would put the entry back.
    registerPending();
    registeredPageFactories().remove(pageClass);
}

void PageRegistry::unregisterDialog(const QString& name)
{
    registerPending();
    registeredDialogFactories().remove(name);
}

void PageRegistry::unregisterWidget(const QString& widgetClass)
{
    registerPending();
    registeredWidgetFactories().remove(widgetClass);
}

bool PageRegistry::hasPage(const QString& pageClass)
{
    registerPending();
    return registeredPageFactories().contains(pageClass);
}

bool PageRegistry::hasDialog(const QString& name)
{
    registerPending();
    return registeredDialogFactories().contains(name);
}

bool PageRegistry::hasWidget(const QString& widgetClass)
{
    registerPending();
    return registeredWidgetFactories().contains(widgetClass);
}

QStringList PageRegistry::pageClasses()
{
    registerPending();
    // QHash keys come in no defined order; sorting makes the list stable.
    QStringList names = registeredPageFactories().keys();
    names.sort();
    return names;
}

QWidget* PageRegistry::createPage(const QString& pageClass, const PageArgs& args, const PageContext& context)
{
    registerPending();
    const auto found = registeredPageFactories().constFind(pageClass);
    if (found == registeredPageFactories().constEnd())
        return nullptr;
    // A copy: a page's constructor may register or open other pages.
    const PageFactory factory = found.value();
    return factory(args, context);
}

QWidget* PageRegistry::pageOrPlaceholder(const QString& pageClass, const PageArgs& args, const PageContext& context)
{
    // A factory that itself returns null also leads to the placeholder, not just an unregistered
    // name.
    if (QWidget* page = createPage(pageClass, args, context))
        return page;
    return new ModulePlaceholderPage(context.title, context.parent);
}

QWidget* PageRegistry::createWidget(const QString& widgetClass, const PageArgs& args, QWidget* parent)
{
    registerPending();
    const auto found = registeredWidgetFactories().constFind(widgetClass);
    if (found == registeredWidgetFactories().constEnd())
        return nullptr;
    // Copied for the same reason as in createPage: the factory may change the table while it runs.
    const WidgetFactory factory = found.value();
    return factory(args, parent);
}

// The name and arguments are taken by value because a coroutine can outlive its caller's
// temporaries.
QCoro::Task<QVariant> PageRegistry::showDialog(QString name, QWidget* context, PageArgs args)
{
    registerPending();
    const auto found = registeredDialogFactories().constFind(name);
    if (found == registeredDialogFactories().constEnd())
        co_return QVariant();
    // Kept in this frame: the table may change while the dialog is open.
    const DialogFactory factory = found.value();
    QVariant value = co_await factory(context, std::move(args));
    co_return value;
}
