#include "core/ui/content_slot.h"

#include "core/ui/leave_guard.h"

#include <QVBoxLayout>

TiskrelContentSlot::TiskrelContentSlot(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
}

bool TiskrelContentSlot::mayReplace(std::function<void()> retry) { return TiskrelLeaveGuard::mayReplace(_part, std::move(retry)); }

bool TiskrelContentSlot::replaceBy(std::function<void()> move)
{
    if (!move)
        return false;
    const QPointer<TiskrelContentSlot> self(this);
    // Asked again once its user chose "Abandonner": the guard lets it pass.
    const bool now = TiskrelLeaveGuard::mayReplace(_part, [self, move] {
        if (self)
            self->replaceBy(move);
    });
    if (now)
        move();
    return now;
}

bool TiskrelContentSlot::replace(std::function<QWidget*()> make, std::function<void()> then)
{
    QPointer<TiskrelContentSlot> self(this);
    if (!TiskrelLeaveGuard::mayReplace(_part, [self, make, then] {
            if (self)
                self->replace(make, then);
        }))
        return false;
    QWidget* part = make ? make() : nullptr;
    // `make` may have closed the page's content around the slot.
    if (!self)
        return true;
    showAgreed(part);
    if (then)
        then();
    return true;
}

void TiskrelContentSlot::showAgreed(QWidget* part)
{
    if (_part && _part != part) {
        // It goes once the current event is done: it may be the one whose
        // click is being handled.
        layout()->removeWidget(_part);
        _part->hide();
        _part->setParent(nullptr);
        _part->deleteLater();
    }
    _part = part;
    if (part) {
        if (layout()->indexOf(part) < 0) {
            part->setParent(this);
            layout()->addWidget(part);
        }
        part->show();
    }
}
