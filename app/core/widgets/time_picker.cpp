/*
 * Asks for a time in a small focus dialog and hands the answer back through the route: OK closes
 * it with the field's value, Annuler with none. The caller's coroutine stays suspended until then.
 */
#include "core/widgets/time_picker.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/theme.h"

#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

QCoro::Task<std::optional<QTime>> pickTime(QWidget* context, QString title, QTime start, QString keys)
{
    FocusRoute::Builder builder = [title, start, keys](FocusRoute* route) -> QWidget* {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        auto* edit = new QTimeEdit(start, body);
        edit->setObjectName(keys + QStringLiteral("-edit"));
        edit->setDisplayFormat(QStringLiteral("HH:mm"));
        column->addWidget(edit);
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        cancel->setObjectName(keys + QStringLiteral("-cancel"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        // The body is the context object of both connections, so they end with it, and with it the
        // edit field the OK handler reads.
        QObject::connect(cancel, &QPushButton::clicked, body, [route] { route->close(); });
        auto* ok = new QPushButton(QStringLiteral("OK"));
        ok->setObjectName(keys + QStringLiteral("-ok"));
        TiskrelTheme::setVariant(ok, QStringLiteral("filled"));
        // The time is read at the click, so it includes the user's last edit.
        QObject::connect(ok, &QPushButton::clicked, body, [route, edit] { route->closeWith(edit->time()); });
        auto* frame = new FocusDialog(title, body, {cancel, ok}, 360);
        frame->setObjectName(keys + QStringLiteral("-dialog"));
        return frame;
    };
    co_return co_await showFocusDialog<QTime>(context, std::move(builder));
}
