#include "core/ui/leave_guard.h"

#include "core/ui/page_route.h"
#include "core/ui/page_stack.h"
#include "core/utils/async.h"
#include "core/widgets/choice_dialogs.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

TiskrelLeaveGuard* TiskrelLeaveGuard::install(QWidget* owner, std::function<bool()> unsaved, QString title, std::function<bool()> busy)
{
    return owner ? new TiskrelLeaveGuard(owner, std::move(unsaved), std::move(title), std::move(busy)) : nullptr;
}

TiskrelLeaveGuard::TiskrelLeaveGuard(QWidget* owner, std::function<bool()> unsaved, QString title, std::function<bool()> busy)
    : QObject(owner), _owner(owner), _unsaved(std::move(unsaved)), _busy(std::move(busy)), _title(std::move(title))
{
    owner->installEventFilter(this);
    if (owner->isVisible())
        _register();
}

bool TiskrelLeaveGuard::eventFilter(QObject* watched, QEvent* event)
{
    // Shown again after a move to another navigator, or first shown once pushed.
    if (watched == _owner && event->type() == QEvent::Show)
        _register();
    return QObject::eventFilter(watched, event);
}

void TiskrelLeaveGuard::_register()
{
    if (TiskrelPageStack* stack = TiskrelPageStack::of(_owner)) {
        QPointer<TiskrelLeaveGuard> self(this);
        stack->setPopGuard(_owner, [self] { return !self || self->_mayLeave(); });
    }
}

bool TiskrelLeaveGuard::_mayLeave()
{
    if (_busy && _busy())
        return false;
    if (_leaving || !_unsaved || !_unsaved())
        return true;
    if (!_asking)
        launch(this, _ask());
    return false;
}

QCoro::Task<void> TiskrelLeaveGuard::_ask()
{
    _asking = true;
    QPointer<QWidget> owner(_owner);
    const bool leave = co_await guarded(this, tiskrelConfirm(owner, _title, QStringLiteral("Les informations encodées seront perdues."),
                                                             QStringLiteral("Abandonner"), QStringLiteral("Continuer la saisie")));
    _asking = false;
    if (!leave) {
        TiskrelPageStack::dropLeave(owner);
        co_return;
    }
    _leaving = true;
    QPointer<TiskrelLeaveGuard> self(this);
    if (!TiskrelPageStack::resumeLeave(owner)) {
        closePageWithResult(owner);
        co_return;
    }
    // The move was refused further on (another page kept its work): this
    // one is still shown and asks again next time.
    if (self && owner && owner->isVisible())
        _leaving = false;
}
