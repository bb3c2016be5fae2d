/*
 * Opens the client creation page and turns what that page leaves in its dynamic properties into a
 * coroutine result. The page never calls back: an event filter parented to it copies each property
 * into shared storage as it is set. The opener waits for the route to end, then reads that storage
 * without touching the page.
 */
#include "clients/clients_page_route.h"

#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "core/ui/screen_scaffold.h"

#include <QDynamicPropertyChangeEvent>
#include <QVariant>

#include <memory>

namespace {

// Keeps the created client as soon as the page sets it, since the page is
// gone by the time the opener resumes.
class ClientCreatedCatcher : public QObject {
public:
    ClientCreatedCatcher(QObject* page, std::shared_ptr<std::optional<ClientItem>> slot, std::shared_ptr<bool> unknown)
        : QObject(page), _slot(std::move(slot)), _unknown(std::move(unknown))
    {
        page->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt sends this event after the new value is stored, so property() already gives it.
        if (event->type() == QEvent::DynamicPropertyChange
            && static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == kClientCreatedProperty) {
            const QVariant value = watched->property(kClientCreatedProperty);
            // A value that is no ClientItem leaves the slot as it was, and a later client replaces
            // an earlier one.
            if (value.canConvert<ClientItem>())
                *_slot = value.value<ClientItem>();
        }
        // The pointer is null when the opener did not ask for this outcome.
        if (event->type() == QEvent::DynamicPropertyChange && _unknown
            && static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == kClientCreateUnknownProperty)
            *_unknown = watched->property(kClientCreateUnknownProperty).toBool();
        return false;
    }

private:
    std::shared_ptr<std::optional<ClientItem>> _slot;
    std::shared_ptr<bool> _unknown;
};

} // namespace

QCoro::Task<void> clientsPushRoute(QWidget* from, QWidget* page) { co_await pushPageForResult(from, page); }

QCoro::Task<std::optional<ClientItem>> openClientCreatePage(QWidget* from, std::shared_ptr<bool> outcomeUnknown)
{
    const QString title = QStringLiteral("Nouveau client");
    QWidget* page = PageRegistry::pageOrPlaceholder(QStringLiteral("ClientCreatePage"), PageArgs{}, PageContext{title, nullptr});
    // A bare placeholder gets a header, whose back button closes the route.
    if (qobject_cast<ModulePlaceholderPage*>(page))
        page = new TiskrelScreenScaffold(title, page);
    auto created = std::make_shared<std::optional<ClientItem>>();
    // The page owns the catcher. It must be in place before the push, or a property set early
    // would be missed.
    new ClientCreatedCatcher(page, created, outcomeUnknown);
    co_await clientsPushRoute(from, page);
    co_return *created;
}
