/*
 * Shows the company's stores as a column of buttons and hands the picked one to the owner's
 * callback. The first showing starts _load, which asks the server in a coroutine and ends in one
 * of three ways: a message, a list, or a direct choice when there is a single store. _rebuild
 * draws from _message and _stores alone, so these must be set before it is called. _request
 * numbers the loads, so that a slow answer cannot overwrite a newer one.
 */
#include "caisse/quick_order/quick_order_store_picker.h"

#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_orders_service.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/widgets/error_view.h"
#include "core/widgets/notices.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// The API client is kept by reference and must outlive the picker. The current store only places
// the check mark; it is not chosen again by itself.
_StorePicker::_StorePicker(CaisseApi& api, std::optional<QuickOrderStore> current, std::function<void(QuickOrderStore)> onChosen,
                           QWidget* parent)
    : QWidget(parent), _api(api), _current(std::move(current)), _onChosen(std::move(onChosen))
{
    setObjectName(QStringLiteral("quick-order-store-picker"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Neither a list nor a message exists yet, so this draws the busy bar; the request waits for
    // the first showing.
    _rebuild();
}

void _StorePicker::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time the widget is shown again; the flag keeps a return to this
    // step from asking again.
    if (_started)
        return;
    _started = true;
    reload();
}

void _StorePicker::reload() { launch(this, _load()); }

QCoro::Task<void> _StorePicker::_load()
{
    const int request = ++_request;
    // Clearing the message takes the old error off the screen. _stores is not cleared, so a list
    // read earlier stays visible during a reload.
    _message.reset();
    _rebuild();
    // The outcome is held in locals, so nothing of the picker changes until the request number has
    // been checked.
    QList<QuickOrderStore> stores;
    std::optional<QString> failure;
    try {
        QCoro::Task<Json> asking = TerminalOrdersService(_api).quickOrderStores();
        const Json listed = co_await guarded(this, std::move(asking));
        stores = quickOrderStoresOf(listed);
    } catch (const Cancelled&) {
        // Must be caught ahead of the catch-all, which would turn a cancelled wait into an error
        // message and go on using the picker.
        throw;
    } catch (const ApiFailure& refused) {
        failure = refused.message();
    } catch (...) {
        // An answer of another shape would otherwise leave the list spinning.
        failure = QStringLiteral("Réponse du serveur illisible.");
    }
    // If load 1 is still waiting when a reload starts load 2, _request is 2 when answer 1 arrives:
    // it is dropped, whether it is a list or a failure.
    if (request != _request)
        co_return;
    if (failure) {
        _message = failure;
        _rebuild();
        co_return;
    }
    if (stores.size() == 1) {
        // _stores is left unset, so the busy bar stays until the owner moves on. Nothing of the
        // picker is touched after the callback, which may replace this step.
        if (_onChosen)
            _onChosen(stores.first());
        co_return;
    }
    _stores = stores;
    _rebuild();
}

void _StorePicker::_rebuild()
{
    // Null at the first call, where delete does nothing. Later it destroys the old buttons at once
    // and takes them out of the layout, so this must not run from within a click on one of them.
    delete _content;
    auto* content = new QWidget(this);
    _content = content;
    layout()->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    // The message is tested first: after a failed reload an older list may still be held, and the
    // error must win over it.
    if (_message) {
        // Queued: the reload rebuilds the content that holds the pressed button.
        auto* error = new ErrorView(*_message, [this] { QMetaObject::invokeMethod(this, &_StorePicker::reload, Qt::QueuedConnection); }, content);
        error->messageLabel()->setObjectName(QStringLiteral("quick-order-store-error"));
        error->retryButton()->setObjectName(QStringLiteral("quick-order-store-retry"));
        column->addWidget(error);
    } else if (!_stores) {
        column->addWidget(tiskrelBusyBar(content, "quick-order-store-loading"));
    } else if (_stores->isEmpty()) {
        QLabel* none = plainLabel(QStringLiteral("Aucun magasin actif dans cette société."), content, "quick-order-no-store");
        none->setAlignment(Qt::AlignCenter);
        column->addWidget(none);
    } else {
        auto* card = new QFrame(content);
        card->setObjectName(QStringLiteral("quick-order-store-list"));
        TiskrelTheme::setRole(card, QStringLiteral("card"));
        card->setAttribute(Qt::WA_StyledBackground);
        auto* rows = new QVBoxLayout(card);
        rows->setContentsMargins(8, 8, 8, 8);
        rows->setSpacing(4);
        for (const QuickOrderStore& store : *_stores) {
            auto* entry = new QPushButton(card);
            entry->setObjectName(QStringLiteral("quick-order-store-") + store.uuid);
            TiskrelTheme::setVariant(entry, QStringLiteral("text"));
            entry->setCursor(Qt::PointingHandCursor);
            auto* row = new QHBoxLayout(entry);
            row->setContentsMargins(12, 8, 12, 8);
            auto* icon = new QLabel(entry);
            icon->setPixmap(materialPixmap(QStringLiteral("storefront"), 22, colors.onSurfaceVariant, devicePixelRatioF()));
            row->addWidget(icon);
            QLabel* name = plainLabel(store.name, entry);
            name->setWordWrap(false);
            row->addWidget(name, 1);
            // Compared by uuid alone, so a store renamed since it was chosen keeps its check mark.
            if (_current && _current->uuid == store.uuid) {
                auto* check = new QLabel(entry);
                check->setObjectName(QStringLiteral("quick-order-store-current"));
                check->setPixmap(materialPixmap(QStringLiteral("check"), 22, colors.primary, devicePixelRatioF()));
                row->addWidget(check);
            }
            // QPushButton takes its size hint from its own text and icon and ignores a layout
            // placed on it; without this minimum the row would be too low for its labels.
            entry->setMinimumHeight(52);
            // Copied because the loop's reference points into _stores, which a later load replaces
            // while the button may still exist.
            const QuickOrderStore chosen = store;
            connect(entry, &QPushButton::clicked, this, [this, chosen] {
                if (_onChosen)
                    _onChosen(chosen);
            });
            rows->addWidget(entry);
        }
        column->addWidget(card);
    }
    column->addStretch(1);
    // A child made after its parent is visible stays hidden until it is shown explicitly, which is
    // the case at each rebuild after the first.
    content->show();
}
