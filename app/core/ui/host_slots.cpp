/*
 * Connects pages to the shell around them. TiskrelHostSlots turns changes of its value slots into
 * Qt signals, maybeOf() lets a widget find the slots of the space it sits in, and
 * tiskrelMakeHeaderAction() builds a control from an action's description.
 */
#include "core/ui/host_slots.h"

#include "core/ui/icons.h"
#include "core/ui/page_stack.h"
#include "core/utils/plain_text.h"
#include "core/widgets/busy_action.h"

#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>

TiskrelHostSlots::TiskrelHostSlots(QObject* parent) : QObject(parent)
{
    // Capturing this is sound because the slots are members and their callbacks die with the
    // object.
    header._notify = [this] { emit headerChanged(); };
    sections._notify = [this] { emit sectionsChanged(); };
    rootSections._notify = [this] { emit rootSectionsChanged(); };
    backHandler._notify = [this] { emit backHandlerChanged(); };
}

void TiskrelHostSlots::clear()
{
    // Signals are emitted directly, so a headerChanged listener still sees the old sections. A
    // slot that is already empty emits nothing.
    header.clear();
    sections.clear();
    rootSections.clear();
    backHandler.clear();
}

TiskrelHeaderHost::TiskrelHeaderHost(TiskrelHostSlots* spaceSlots, QWidget* child, QWidget* parent) : QWidget(parent), _slots(spaceSlots)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        setChild(child);
}

void TiskrelHeaderHost::setChild(QWidget* child)
{
    while (QLayoutItem* item = layout()->takeAt(0)) {
        // Deferred, as the old child may still be handling an event. Do not pass the child already
        // held: it would be added back while awaiting deletion.
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    if (child)
        layout()->addWidget(child);
}

TiskrelHostSlots* TiskrelHeaderHost::maybeOf(const QWidget* widget)
{
    // Starts at the parent, so a host asking for itself gets an enclosing one.
    for (const QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* host = qobject_cast<const TiskrelHeaderHost*>(w))
            return host->hostSlots();
        if (auto* stack = qobject_cast<const TiskrelPageStack*>(w); stack && stack->hostSlots())
            return stack->hostSlots();
        // Tested after the host checks, so a window that is itself a host still answers.
        if (w->isWindow())
            break;
    }
    return nullptr;
}

namespace tiskrel {
quint64 nextOwnerId()
{
    // Counting starts at 1, which leaves the default ownerId of 0 for no owner.
    static std::atomic<quint64> next{1};
    return next++;
}
} // namespace tiskrel

QWidget* tiskrelMakeHeaderAction(const TiskrelHeaderAction& action, QWidget* parent)
{
    QWidget* control = nullptr;
    if (action.build) {
        control = action.build(parent);
    } else if (action.label.isEmpty()) {
        auto* button = new QToolButton(parent);
        TiskrelTheme::setVariant(button, QStringLiteral("icon"));
        tiskrelSetButtonIcon(button, action.icon, 22, [](const TiskrelColors& c) { return c.onSurface; });
        button->setToolTip(plain_text::toolTip(action.tooltip));
        button->setAccessibleName(action.tooltip);
        button->setCursor(Qt::PointingHandCursor);
        // The callback is copied, so the control does not need the action to outlive this call.
        if (action.onPressed)
            QObject::connect(button, &QToolButton::clicked, button, [fn = action.onPressed] { fn(); });
        control = button;
    } else {
        auto* button = new QPushButton(action.label, parent);
        if (action.filled)
            TiskrelTheme::setVariant(button, QStringLiteral("filled"));
        if (!action.icon.isEmpty()) {
            const bool filled = action.filled;
            tiskrelSetButtonIcon(button, action.icon, 18,
                                 [filled](const TiskrelColors& c) { return filled ? c.onPrimary : c.primary; });
        }
        button->setToolTip(plain_text::toolTip(action.tooltip));
        button->setCursor(Qt::PointingHandCursor);
        if (action.onPressed)
            QObject::connect(button, &QPushButton::clicked, button, [fn = action.onPressed] { fn(); });
        control = button;
    }
    // A custom build may return null; otherwise its control gets the same name, enabled state and
    // press handling as the buttons above.
    if (control) {
        if (!action.key.isEmpty())
            control->setObjectName(action.key);
        control->setEnabled(action.enabled);
        // The owner is a QPointer, so a press whose owner has gone is not attached.
        if (action.press && action.pressOwner)
            if (auto* button = qobject_cast<QAbstractButton*>(control))
                onPressRun(button, action.pressOwner, action.press->run,
                           {.unknown = action.press->unknown, .key = action.pressKey.isEmpty() ? action.key : action.pressKey});
    }
    return control;
}
