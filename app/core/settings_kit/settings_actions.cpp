#include "core/settings_kit/settings_actions.h"

#include "core/ui/snack_bar.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"

#include <QPointer>

QCoro::Task<bool> runSettingsAction(QWidget* context, QCoro::Task<void> action, QString success)
{
    const QPointer<QWidget> alive(context);
    try {
        co_await std::move(action);
    } catch (const std::exception&) {
        if (alive)
            tellFailure(alive, std::current_exception());
        co_return false;
    }
    if (alive && !success.isEmpty())
        showSnackBar(alive, success);
    co_return true;
}
