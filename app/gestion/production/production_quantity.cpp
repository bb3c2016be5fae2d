/*
 * Turns quantities between JSON numbers, display text and exact decimals, and asks the user for
 * one in a dialog. The dialog's check reads the typed text with readProductionQuantity, and a
 * caller can read the returned text the same way before productionQuantityJson shapes it for
 * sending. Without a write in the options the dialog closes at once with its text; with one, it
 * runs the write as its save step first. The reset button takes the same two paths, with the word
 * "reset" in place of a figure.
 */
#include "gestion/production/production_quantity.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/figures.h"
#include "core/utils/typed_number.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/form_fields.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>


QString productionQuantity(const Json& value)
{
    // Null, text and absent values all end here, so callers can pass a field straight from the
    // answer without testing it first.
    if (!value.is_number())
        return QStringLiteral("—");
    return figures::number(value.get<double>(), 3);
}

std::optional<exact::Decimal> readProductionQuantity(const QString& text)
{
    return typed::number(text, {.negative = false, .decimals = 18});
}

// A decimal with no fraction converts exactly at zero decimals and leaves as an integer; 2.5 does
// not, so it goes as the double 2.5.
Json productionQuantityJson(const exact::Decimal& quantity)
{
    // A whole number goes as one (3, not 3.0).
    if (const std::optional<qint64> whole = quantity.exactly(0))
        return Json(*whole);
    return Json(quantity.toDouble());
}

bool productionQuantityValid(const QString& text, bool allowEmpty)
{
    // Blank text is settled before the reader sees it: spaces alone count as empty, and only
    // allowEmpty decides whether that passes.
    if (text.trimmed().isEmpty())
        return allowEmpty;
    return readProductionQuantity(text).has_value();
}

QCoro::Task<std::optional<QString>> showProductionQuantityDialog(QWidget* context, QString fieldKey, QString help, QString initial,
                                                                 QString label, QString saveKey, QString title,
                                                                 ProductionQuantityOptions options)
{
    // Over the whole window, above the shell and the page inside it.
    QWidget* top = context ? context->window() : nullptr;
    // Captures by copy, because the builder is handed to showFocusDialog and must not depend on
    // references into this call.
    FocusRoute::Builder builder = [=](FocusRoute* route) -> QWidget* {
        auto* field = new QLineEdit(initial);
        field->setObjectName(fieldKey);
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        if (options.summary) {
            auto* summary = new QLabel(*options.summary, body);
            summary->setTextFormat(Qt::PlainText);
            summary->setObjectName(QStringLiteral("production-quantity-summary"));
            summary->setWordWrap(true);
            column->addWidget(summary);
            column->addSpacing(16);
        }
        TiskrelDecoratedField* decorated = tiskrelInputDecoration(field, {.label = label});
        column->addWidget(decorated);
        auto* helpText = new QLabel(help, body);
        helpText->setTextFormat(Qt::PlainText);
        helpText->setObjectName(QStringLiteral("production-quantity-help"));
        helpText->setWordWrap(true);
        // Caps the help at three text lines, plus 2 pixels, whatever the length of the help passed
        // in.
        helpText->setMaximumHeight(helpText->fontMetrics().lineSpacing() * 3 + 2);
        TiskrelTheme::setTextRole(helpText, QStringLiteral("secondary"));
        column->addWidget(helpText);

        // The handlers below hold the route weakly: a click delivered after the route is gone
        // finds a null guard and does nothing.
        QPointer<FocusRoute> guard(route);
        QList<QWidget*> actions;
        if (options.canReset) {
            auto* reset = new QPushButton(QStringLiteral("Revenir au calcul"));
            reset->setObjectName(QStringLiteral("production-reset"));
            TiskrelTheme::setVariant(reset, QStringLiteral("text"));
            QObject::connect(reset, &QPushButton::clicked, reset, [guard, body, write = options.write, reload = options.reload] {
                if (!guard)
                    return;
                if (!write) {
                    guard->closeWith(QStringLiteral("reset"));
                    return;
                }
                const QString text = QStringLiteral("reset");
                // The step carries its own copies of write and text, since it can run after this
                // click handler has returned.
                WriteStep<QCoro::Task<void>()> step = [write, text](WriteHandle handle) { return write(handle, text); };
                launch(body, dialogSaveThenClose<QString>(body, text, std::move(step), {.unknown = AfterUnknown::reload(reload)}));
            });
            actions.append(reset);
        }
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        cancel->setObjectName(QStringLiteral("production-cancel"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        QObject::connect(cancel, &QPushButton::clicked, cancel, [guard] {
            if (guard)
                guard->close();
        });
        actions.append(cancel);
        auto* save = new QPushButton(QStringLiteral("Enregistrer"));
        save->setObjectName(saveKey);
        TiskrelTheme::setVariant(save, QStringLiteral("filled"));
        actions.append(save);
        // Copied out of options so that submit captures just the values it needs.
        const bool allowEmpty = options.allowEmpty;
        // Shared by the save button and the Enter key, so both go through the same check and the
        // same write.
        auto submit = [guard, field, decorated, allowEmpty, body, write = options.write, reload = options.reload] {
            if (!guard)
                return;
            // An invalid text stops here with the error under the field; neither the write nor the
            // close is reached, and the typed text stays.
            if (!productionQuantityValid(field->text(), allowEmpty)) {
                decorated->setErrorText(QStringLiteral("Indiquez une quantité supérieure ou égale à zéro."));
                return;
            }
            // Clears the message of an earlier attempt, which would otherwise stay visible while a
            // valid quantity is being written.
            decorated->setErrorText(QString());
            if (!write) {
                guard->closeWith(field->text());
                return;
            }
            // Written before the dialog closes: a refusal keeps it open with the text.
            const QString text = field->text();
            WriteStep<QCoro::Task<void>()> step = [write, text](WriteHandle handle) { return write(handle, text); };
            launch(body, dialogSaveThenClose<QString>(body, text, std::move(step), {.unknown = AfterUnknown::reload(reload)}));
        };
        QObject::connect(save, &QPushButton::clicked, save, submit);
        QObject::connect(field, &QLineEdit::returnPressed, field, submit);
        auto* frame = new FocusDialog(title, body, actions);
        frame->setObjectName(QStringLiteral("production-quantity-dialog"));
        // Focus waits for the next turn of the event loop, when the field has been placed in the
        // dialog. The field is also the timer's context, so the call is dropped if the field is
        // destroyed first.
        QTimer::singleShot(0, field, [field] { field->setFocus(); });
        return frame;
    };
    co_return co_await showFocusDialog<QString>(top, std::move(builder));
}
