/*
 * Runs launched coroutines to their end and turns what escapes them into one warning line, or into
 * nothing for Cancelled.
 */
#include "core/utils/async.h"

#include <QDebug>

namespace async_detail {

void reportEscapedFailure(const QString& text)
{
    qWarning().noquote() << "Unhandled failure in a background task:" << text;
}

} // namespace async_detail

QCoro::Task<void> launchDriver(QPointer<QObject> owner, QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const Cancelled&) {
    } catch (const std::exception& error) {
        // Once the owner is destroyed, a std::exception is dropped.
        if (owner)
            async_detail::reportEscapedFailure(errorText(error));
    } catch (...) {
        async_detail::reportEscapedFailure(QStringLiteral("unknown failure"));
    }
}
