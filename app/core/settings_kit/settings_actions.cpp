/*
 * Resumes after a settings write, holding its widget by a guarded pointer since it may be deleted
 * meanwhile.
 */
#include "core/settings_kit/settings_actions.h"

#include "core/ui/snack_bar.h"

#include <QPointer>

QCoro::Task<void> settingsWritten(QWidget* context, QCoro::Task<void> write, QString success)
{
    const QPointer<QWidget> alive(context);
    co_await std::move(write);
    if (alive && !success.isEmpty())
        showSnackBar(alive, success);
}
