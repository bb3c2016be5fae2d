/*
 * Runs the swap in two steps: replaceBy asks the guard about the child shown and makes the move,
 * and the move's drawing code hands the next widget to showChild, which detaches the old one.
 */
#include "core/ui/swap_pane.h"

#include "core/ui/leave_guard.h"

#include <QVBoxLayout>

TiskrelSwapPane::TiskrelSwapPane(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
}

void TiskrelSwapPane::showChild(QWidget* child)
{
    if (child == _child)
        return;
    if (QWidget* old = _child) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    _child = child;
    if (!child)
        return;
    child->setParent(this);
    layout()->addWidget(child);
    child->show();
}

bool TiskrelSwapPane::replaceBy(std::function<void()> move)
{
    if (!move)
        return false;
    // The guard may keep the callback until its user answers, so it holds a guarded pointer.
    const QPointer<TiskrelSwapPane> self(this);
    // Asked again once its user chose "Abandonner": the guard lets it pass.
    const bool now = TiskrelLeaveGuard::mayReplace(_child, [self, move] {
        if (self)
            self->replaceBy(move);
    });
    if (now)
        move();
    return now;
}
