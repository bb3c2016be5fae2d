/*
 * Builds the contents of two dialogs and turns the way they are closed into the result of a
 * coroutine. Each public function packs its arguments into a builder, hands it to showFocusDialog
 * and waits. The buttons answer through closeWith on the route, with a value of the very type that
 * is awaited: QString for a choice, bool for a confirmation.
 */
#include "core/widgets/choice_dialogs.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QWidget* choiceDialogContent(FocusRoute* route, const QString& title, const QList<TiskrelChoice>& choices, const QString& current)
{
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // The rows hold the route weakly: a click that comes after the route is destroyed does
    // nothing.
    QPointer<FocusRoute> guard(route);
    for (const TiskrelChoice& choice : choices) {
        auto* row = new QPushButton(choice.label, list);
        row->setObjectName(QStringLiteral("choice-") + choice.value);
        TiskrelTheme::setVariant(row, QStringLiteral("text"));
        // The theme's rules set the weight of buttons: a rule of the row's own wins.
        const bool heavy = choice.value == current;
        row->setStyleSheet(QStringLiteral("text-align: left; font-weight: %1;").arg(heavy ? 700 : 400));
        row->setProperty("tkCurrent", heavy);
        row->setCursor(Qt::PointingHandCursor);
        // Copied for the click, which comes long after choice, a reference into the list, has gone
        // out of scope.
        const QString value = choice.value;
        QObject::connect(row, &QPushButton::clicked, row, [guard, value] {
            if (guard)
                guard->closeWith(value);
        });
        column->addWidget(row);
    }
    return new FocusDialog(title, list);
}

QWidget* confirmDialogContent(FocusRoute* route, const QString& title, const QString& message, const QString& confirmLabel,
                              const QString& cancelLabel, const QString& acceptKey, bool destructive)
{
    QLabel* text = plainLabel(message, nullptr, "confirm-message");
    auto* cancel = new QPushButton(cancelLabel);
    cancel->setObjectName(QStringLiteral("confirm-cancel"));
    TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
    auto* accept = new QPushButton(confirmLabel);
    accept->setObjectName(acceptKey);
    TiskrelTheme::setVariant(accept, QStringLiteral("filled"));
    if (destructive) {
        // The object name may hold any text: the rule targets the button alone.
        TiskrelTheme::keepFresh(accept, [accept] {
            const TiskrelColors& c = TiskrelTheme::colors(accept);
            accept->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; }")
                                      .arg(c.error.name(), c.onError.name()));
        });
    }
    QPointer<FocusRoute> guard(route);
    // Refusing is an answer of its own here, false, whereas closing the dialog otherwise gives no
    // value; tiskrelConfirm makes both the same.
    QObject::connect(cancel, &QPushButton::clicked, cancel, [guard] {
        if (guard)
            guard->closeWith(false);
    });
    QObject::connect(accept, &QPushButton::clicked, accept, [guard] {
        if (guard)
            guard->closeWith(true);
    });
    return new FocusDialog(title, text, {cancel, accept});
}

} // namespace

QCoro::Task<std::optional<QString>> tiskrelChooseOne(QWidget* context, QString title, QList<TiskrelChoice> choices, QString current)
{
    // Everything is captured by value, so the builder refers to nothing in the coroutine's frame.
    FocusRoute::Builder builder = [title, choices, current](FocusRoute* route) {
        return choiceDialogContent(route, title, choices, current);
    };
    co_return co_await showFocusDialog<QString>(context, std::move(builder));
}

QCoro::Task<bool> tiskrelConfirm(QWidget* context, QString title, QString message, QString confirmLabel, QString cancelLabel,
                                 QString acceptKey, bool destructive)
{
    FocusRoute::Builder builder = [title, message, confirmLabel, cancelLabel, acceptKey, destructive](FocusRoute* route) {
        return confirmDialogContent(route, title, message, confirmLabel, cancelLabel, acceptKey, destructive);
    };
    const std::optional<bool> answer = co_await showFocusDialog<bool>(context, std::move(builder));
    // No answer counts as a refusal: only a click on the accept button gives true.
    co_return answer.value_or(false);
}
