#include "core/widgets/dialog_save.h"

#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/notices.h"

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr const char* kSavingProperty = "dialogSaving";
// A save whose outcome stayed unknown with nothing to read it back: the
// dialog never sends it again.
constexpr const char* kSpentProperty = "dialogSaveSpent";
constexpr const char* kNoticeKey = "dialog-save-failure";

FocusDialog* dialogFrameOf(QWidget* content)
{
    for (QWidget* widget = content; widget; widget = widget->parentWidget())
        if (auto* frame = qobject_cast<FocusDialog*>(widget))
            return frame;
    return nullptr;
}

// The frame's row of actions: what follows its body, if anything.
QWidget* dialogActionsOf(FocusDialog* frame)
{
    auto* column = qobject_cast<QVBoxLayout*>(frame->layout());
    auto* scroll = frame->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    if (!column || !scroll)
        return nullptr;
    const int after = column->indexOf(scroll) + 1;
    for (int i = after; i < column->count(); ++i)
        if (QWidget* widget = column->itemAt(i)->widget(); widget && widget->objectName() != QLatin1String(kNoticeKey))
            return widget;
    return nullptr;
}

// Shows text under the frame's body, above its actions (none: takes it away).
void dialogNotice(FocusDialog* frame, const QString& text)
{
    if (auto* old = frame->findChild<TiskrelNotice*>(QLatin1String(kNoticeKey), Qt::FindDirectChildrenOnly)) {
        // Out of the column at once: until it is deleted it would stand where
        // dialogActionsOf looks, and a write refused at once would leave the
        // actions disabled.
        if (auto* column = qobject_cast<QVBoxLayout*>(frame->layout()))
            column->removeWidget(old);
        old->hide();
        old->deleteLater();
        old->setObjectName(QString());
    }
    auto* column = qobject_cast<QVBoxLayout*>(frame->layout());
    auto* scroll = frame->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    if (!text.isEmpty() && column && scroll) {
        auto* notice = new TiskrelNotice(text, true, {}, frame);
        notice->setObjectName(QLatin1String(kNoticeKey));
        column->insertWidget(column->indexOf(scroll) + 1, notice);
        notice->show();
    }
    frame->updateGeometry();
    if (FocusRoute* route = FocusRoute::of(frame))
        route->relayout();
}

// Draws the save's state on the dialog: the content's own way, else the frame's.
class DialogSaveView {
public:
    DialogSaveView(QWidget* content, const DialogSaveSteps& steps) : _content(content), _frame(dialogFrameOf(content)), _steps(steps) {}

    void busy(bool on)
    {
        if (_content)
            _content->setProperty(kSavingProperty, on);
        if (_frame) {
            _frame->body()->setEnabled(!on);
            if (QWidget* actions = dialogActionsOf(_frame))
                actions->setEnabled(!on);
        }
        if (_steps.busy && _content)
            _steps.busy(on);
    }

    void tell(const QString& text)
    {
        if (!_content)
            return;
        if (_steps.failure) {
            _steps.failure(text);
            return;
        }
        if (_frame) {
            dialogNotice(_frame, text);
            return;
        }
        if (!text.isEmpty())
            showSnackBar(_content, text);
    }

private:
    QPointer<QWidget> _content;
    QPointer<FocusDialog> _frame;
    const DialogSaveSteps& _steps;
};

} // namespace

DialogSaveSteps dialogSaveFlags(bool& busy, std::optional<QString>& failure, std::function<void()> redraw, AfterUnknown unknown)
{
    // Called only while the content lives: its members are there.
    bool* flag = &busy;
    std::optional<QString>* text = &failure;
    return {.busy = [flag, redraw](bool on) {
                *flag = on;
                redraw();
            },
            .failure = [text, redraw](QString told) {
                *text = told.isEmpty() ? std::nullopt : std::optional<QString>(std::move(told));
                redraw();
            },
            .unknown = std::move(unknown)};
}

bool isDialogSaving(const QWidget* content) { return content && content->property(kSavingProperty).toBool(); }

QCoro::Task<DialogSaveOutcome> dialogSave(QWidget* content, WriteStep<QCoro::Task<void>()> write, DialogSaveSteps steps)
{
    if (!content || content->property(kSavingProperty).toBool())
        co_return DialogSaveOutcome::running;
    if (content->property(kSpentProperty).toBool()) {
        DialogSaveView(content, steps).tell(outcomeUnknownMessage());
        co_return DialogSaveOutcome::unknown;
    }
    // Open until the write ends: its refusal shows inside, its success lets the caller close.
    const FocusRouteHold hold(content);
    const RunningWrite counted;
    DialogSaveView view(content, steps);
    view.busy(true);
    view.tell({});
    DialogSaveOutcome outcome = DialogSaveOutcome::saved;
    QString told;
    try {
        co_await guarded(content, write(counted.handle()));
    } catch (const Cancelled&) {
        throw;
    } catch (const DialogSaveRefused& refused) {
        outcome = DialogSaveOutcome::refused;
        told = refused.told();
    } catch (const std::exception& failure) {
        const bool unknown = isOutcomeUnknown(failure);
        outcome = unknown ? DialogSaveOutcome::unknown : DialogSaveOutcome::refused;
        told = unknown ? outcomeUnknownMessage() : settingsError(failure);
    }
    // A dialog offers the same save again only where a second send cannot
    // make a second record: it repeats harmlessly, or the look-up did not
    // find the first one (a look-up that finds it closes the dialog). After
    // a reload the list behind shows what was recorded; the dialog stays
    // with everything typed, its save spent.
    const AfterUnknown::Kind after = steps.unknown.kind();
    if (outcome == DialogSaveOutcome::unknown && after != AfterUnknown::Kind::nothingToRead && after != AfterUnknown::Kind::lookUp)
        content->setProperty(kSpentProperty, true);
    if (outcome == DialogSaveOutcome::unknown && steps.unknown.step()) {
        // Still held: the save is offered again only once the list shows what was recorded.
        try {
            co_await guarded(content, steps.unknown.step()());
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception&) {
            // The list tells its own failure; the text below still holds.
        }
    }
    view.busy(false);
    view.tell(told);
    co_return outcome;
}
