/*
 * Changes the client shown in the panel: by picking an existing one, by creating one, or by
 * opening the client's sheet and then choosing among its addresses. Each route is a coroutine that
 * waits for a page or a dialog, and a client obtained this way goes through _applyClient, which
 * stores it, redraws and tells the listeners. Leaving the picker or the creation page without a
 * client changes nothing. The waits of these routes are guarded with the panel itself as context.
 */
#include "intervention/widgets/prestation_right_panel_content.h"

#include "clients/services/clients_service.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/tap_frame.h"
#include "intervention/widgets/prestation_panel_kit.h"

#include <QDynamicPropertyChangeEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>

using namespace prestation;

namespace {

// The creation page sets the client it created on itself just before it
// closes; it is gone by the time the panel resumes, so it is caught here.
class CreatedClientCatcher : public QObject {
public:
    // The page is the parent, so the catcher goes away with it. The slot is shared with
    // _createClient, which can still read it afterwards.
    CreatedClientCatcher(QObject* page, std::shared_ptr<std::optional<ClientItem>> slot) : QObject(page), _slot(std::move(slot))
    {
        page->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The event carries the property's name but not its value, so the value is read back from
        // the page. The cast holds because the event type is tested first.
        if (event->type() == QEvent::DynamicPropertyChange
            && static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "createdClient") {
            const QVariant value = watched->property("createdClient");
            if (value.canConvert<ClientItem>())
                *_slot = value.value<ClientItem>();
        }
        // False lets the event go on to the page: the catcher listens without consuming.
        return false;
    }

private:
    std::shared_ptr<std::optional<ClientItem>> _slot;
};

// One address of the choice: the radio mark, the compact text, the label below.
QWidget* addressRow(const ClientAddress& address, bool chosen, int index, FocusRoute* route, QWidget* parent)
{
    // The click closes the route with a copy of this address, which becomes the result awaited in
    // _chooseAddress.
    auto* row = new TapFrame([route, address] { route->closeWith(address); }, parent);
    row->setObjectName(QStringLiteral("prestation-address-%1").arg(index));
    row->setProperty("chosen", chosen);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 8, 8, 8);
    line->setSpacing(12);
    line->addWidget(new TiskrelIconLabel(chosen ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked"), 22,
                                         [](const TiskrelColors& c) { return c.primary; }, row),
                    0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString compact = address.compact();
    QLabel* text = _panelText(compact.isEmpty() ? QStringLiteral("Adresse sans détail") : compact, row, 14, QFont::DemiBold);
    text->setWordWrap(true);
    texts->addWidget(text);
    if (!address.label.trimmed().isEmpty()) {
        QLabel* label = _panelText(address.label, row, 12);
        TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
        texts->addWidget(label);
    }
    line->addLayout(texts, 1);
    // Clicks fall through the icon and the labels to the row, so its whole surface answers. This
    // comes last because it reaches just the children that exist by then.
    for (QWidget* child : row->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    return row;
}

} // namespace

// Gives the clicked address, or none when no row was chosen. The list and the id are taken by
// value, since the coroutine and its builder hold them across the wait.
QCoro::Task<std::optional<ClientAddress>> RightPanelContent::_chooseAddress(QWidget* context, QList<ClientAddress> addresses,
                                                                           std::optional<qint64> chosenId)
{
    FocusRoute::Builder builder = [addresses, chosenId](FocusRoute* route) -> QWidget* {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        // No row is marked when chosenId is empty or matches none of the addresses.
        for (int i = 0; i < addresses.size(); ++i)
            column->addWidget(addressRow(addresses.at(i), chosenId && addresses.at(i).id == *chosenId, i, route, body));
        auto* frame = new FocusDialog(QStringLiteral("Adresse de l'intervention"), body);
        frame->setObjectName(QStringLiteral("prestation-address-dialog"));
        return frame;
    };
    co_return co_await showFocusDialog<ClientAddress>(context, std::move(builder));
}

QCoro::Task<void> RightPanelContent::_pickClient()
{
    PageArgs args;
    if (_pickedClient)
        args.insert(QStringLiteral("client"), QVariant::fromValue(*_pickedClient));
    QCoro::Task<QVariant> asking = PageRegistry::showDialog(QStringLiteral("ClientPickerDialog"), this, std::move(args));
    // An answer that holds no ClientPickerItem leaves the current client in place.
    const QVariant answer = co_await guarded(this, std::move(asking));
    if (answer.canConvert<ClientPickerItem>())
        _applyClient(answer.value<ClientPickerItem>());
}

QCoro::Task<void> RightPanelContent::_createClient()
{
    QWidget* page = PageRegistry::createPage(QStringLiteral("ClientCreatePage"), {}, PageContext{QStringLiteral("Nouveau client"), nullptr});
    if (!page)
        co_return;
    auto created = std::make_shared<std::optional<ClientItem>>();
    // The catcher must be installed before the page is pushed, or the property could be set
    // unseen.
    new CreatedClientCatcher(page, created);
    co_await guarded(this, pushPageForResult(this, page));
    if (*created)
        _applyClient(ClientPickerService::fromClientItem(**created));
}

// The fields are set before the redraw and the callbacks, so code called from there already finds
// the new client.
void RightPanelContent::_applyClient(const ClientPickerItem& item)
{
    _pickedClient = item;
    _selectedClientName = item.displayName;
    _selectedClientAddress = item.address.compact;
    _redraw();
    if (_actions.onClientChanged)
        _actions.onClientChanged(item);
    _emitValidationData();
}

QCoro::Task<void> RightPanelContent::_openClientSheet()
{
    // A client picked in this panel comes before the task's own. An id of 0 or less has no sheet
    // to open.
    const qint64 id = _pickedClient ? _pickedClient->id : _detail.client.id;
    if (id <= 0)
        co_return;
    PageArgs args;
    args.insert(PageArg::id, id);
    if (QWidget* page = PageRegistry::createPage(QStringLiteral("ClientDetailPage"), args, PageContext{QStringLiteral("Fiche client"), nullptr}))
        co_await guarded(this, pushPageForResult(this, page));

    // The client is read again after the sheet closes, as it may have been edited there. If the
    // reading fails, the panel keeps what it shows.
    const ClientsService clients;
    ClientItem client;
    try {
        client = co_await guarded(this, clients.get(id));
    } catch (const Cancelled&) {
        // Rethrown ahead of the general handler, so that a cancelled wait is not announced as a
        // failed reading.
        throw;
    } catch (const std::exception& error) {
        showSnackBar(this, QStringLiteral("Fiche client non relue : ") + errorText(error));
        co_return;
    }
    // The address in use is looked up in the fresh list: with addresses 4 and 7 and 7 wanted, 7
    // stays chosen; with 9 wanted, none is.
    const qint64 wanted = _pickedClient ? _pickedClient->address.id : _detail.client.idAdresse;
    std::optional<ClientAddress> chosen;
    for (const ClientAddress& address : client.addresses)
        if (address.id == wanted) {
            chosen = address;
            break;
        }
    if (client.addresses.size() > 1) {
        const std::optional<qint64> chosenId = chosen ? std::optional<qint64>(chosen->id) : std::nullopt;
        const std::optional<ClientAddress> picked = co_await guarded(this, _chooseAddress(this, client.addresses, chosenId));
        // Closing the choice without picking keeps the address found above, and the reread client
        // is still applied.
        if (picked)
            chosen = picked;
    }
    _applyClient(ClientPickerService::fromClientItem(client, chosen));
}
