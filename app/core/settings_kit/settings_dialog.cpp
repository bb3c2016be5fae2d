/*
 * Shows settings records in modal dialogs and closes them with a Json result once their write has
 * succeeded. In the record form, pressing save checks the whole numbers, gathers the editors into
 * a record, then either closes with it or awaits the save step with the controls disabled.
 * showSettingsModal frames a body made by the caller, and settingsWriteThenClose serves dialogs
 * that run their own write. There the order matters: hold, busy, write, the step for an unknown
 * outcome, release, and only then the failure text or the close.
 */
#include "core/settings_kit/settings_dialog.h"

#include "core/settings_kit/settings_appearance.h"
#include "core/settings_kit/settings_editors.h"
#include "core/settings_kit/settings_paths.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/dialog_save.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A null value prefills an empty text, which _result turns back into null when nothing is typed.
QString settingsDialogValueText(const Json& value) { return value.is_null() ? QString() : json::textOf(value); }

} // namespace

SettingsDialogForm::SettingsDialogForm(QList<SettingsField> fields, const Json& initial, std::optional<SettingsDialogWrite> save,
                                       QWidget* parent)
    : QWidget(parent), _save(std::move(save))
{
    setObjectName(QStringLiteral("settings-dialog"));
    auto* column = new QVBoxLayout(this);
    // Room on the right for the scroll bar of a long record.
    column->setContentsMargins(0, 0, 12, 0);
    column->setSpacing(10);
    for (const SettingsField& field : fields) {
        auto* editor = new SettingsFieldEditor(field, SettingsFieldEditor::HintPlace::placeholder, this);
        const Json value = readPath(initial, field.key);
        switch (field.type) {
        case SettingsFieldType::toggle:
            // Only the boolean true: 1 and "1" stay off here.
            editor->setOn(value.is_boolean() && value.get<bool>());
            break;
        // A stored value is selected only when it is among the options, else the first option is.
        // With options a and b, a stored z shows a, and saving writes a. Without options nothing
        // is selected and null is written.
        case SettingsFieldType::select: {
            std::optional<QString> selection;
            if (!value.is_null() && settingsHasOption(field.options, json::textOf(value)))
                selection = json::textOf(value);
            else if (!field.options.isEmpty())
                selection = field.options.first().first;
            editor->setChoices(field.options, selection);
            break;
        }
        default:
            // A password too: saving it empty would clear the stored one.
            editor->setText(settingsDialogValueText(value));
            break;
        }
        column->addWidget(editor);
        _editors.append(editor);
    }
    column->addStretch(1);

    // Both buttons are made without a parent: showSettingsDialog passes them to the frame through
    // actions().
    _cancel = new QPushButton(QStringLiteral("Annuler"));
    _cancel->setObjectName(QStringLiteral("settings-dialog-cancel"));
    TiskrelTheme::setVariant(_cancel, QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (FocusRoute* route = FocusRoute::of(this))
            route->close();
    });
    _ok = new QPushButton(QStringLiteral("Enregistrer"));
    _ok->setObjectName(QStringLiteral("settings-dialog-save"));
    TiskrelTheme::setVariant(_ok, QStringLiteral("filled"));
    connect(_ok, &QPushButton::clicked, this, &SettingsDialogForm::_confirm);
}

QList<QWidget*> SettingsDialogForm::actions() const { return {_cancel, _ok}; }

// Compares the whole key as given in the field, dotted path included; null when no field has it,
// so callers must check.
SettingsFieldEditor* SettingsDialogForm::editor(const QString& key) const
{
    for (SettingsFieldEditor* editor : _editors)
        if (editor->field().key == key)
            return editor;
    return nullptr;
}

Json SettingsDialogForm::_result() const
{
    // Starts from an empty object, not from the initial record: a value of initial that has no
    // field here is not carried over.
    Json record = Json::object();
    for (const SettingsFieldEditor* editor : _editors) {
        const SettingsField& field = editor->field();
        switch (field.type) {
        case SettingsFieldType::toggle:
            writePath(record, field.key, editor->isOn());
            break;
        case SettingsFieldType::select: {
            const std::optional<QString> selection = editor->selection();
            writePath(record, field.key, selection ? Json(json::str(*selection)) : Json(nullptr));
            break;
        }
        case SettingsFieldType::integer: {
            // Checked by _confirm: a whole number, or nothing typed.
            const std::optional<qint64> number = settingsIntegerReading(field, editor->text()).whole();
            writePath(record, field.key, number ? Json(*number) : Json(nullptr));
            break;
        }
        default: {
            // Blanks alone count as empty: three spaces are written as null, and " ab " as "ab".
            const QString text = editor->text().trimmed();
            writePath(record, field.key, text.isEmpty() ? Json(nullptr) : Json(json::str(text)));
            break;
        }
        }
    }
    return record;
}

void SettingsDialogForm::_confirm()
{
    // A second press during a save must not start another write.
    if (_busy)
        return;
    // A number that does not read is refused under its input, the text kept
    // and nothing written: never saved as no value.
    bool readable = true;
    // The loop goes on after a refusal, so one press marks each unreadable number and clears the
    // error of those since corrected.
    for (SettingsFieldEditor* editor : _editors) {
        if (editor->field().type != SettingsFieldType::integer)
            continue;
        const typed::Reading reading = settingsIntegerReading(editor->field(), editor->text());
        editor->setErrorText(reading.ok() ? std::nullopt : std::optional<QString>(reading.refusal()));
        readable = readable && reading.ok();
    }
    if (!readable)
        return;
    Json record = _result();
    // Without a save step nothing is awaited: the record itself is the dialog's answer, and the
    // caller does the writing.
    if (!_save) {
        if (FocusRoute* route = FocusRoute::of(this))
            route->closeWith(std::move(record));
        return;
    }
    launch(this, _saveThenClose(std::move(record)));
}

QCoro::Task<void> SettingsDialogForm::_saveThenClose(Json record)
{
    const SettingsDialogSave save = _save->save;
    // The step takes its own copies of save and record. It must be built before the call below,
    // which moves record away as the dialog's result.
    WriteStep<QCoro::Task<void>()> write = [save, record](WriteHandle handle) { return save(handle, record); };
    DialogSaveSteps steps{.busy =
                              [this](bool busy) {
                                  // The flag is set before _redraw, which reads it to enable or
                                  // disable the editors and both buttons.
                                  _busy = busy;
                                  _redraw();
                              },
                          .unknown = _save->unknown};
    co_await dialogSaveThenClose(this, std::move(record), std::move(write), std::move(steps));
}

void SettingsDialogForm::_redraw()
{
    for (SettingsFieldEditor* editor : _editors)
        editor->setEditable(!_busy);
    _cancel->setEnabled(!_busy);
    _ok->setEnabled(!_busy);
}

QCoro::Task<std::optional<Json>> showSettingsDialog(QWidget* context, QList<SettingsField> fields, QString title,
                                                    Json initial, std::optional<SettingsDialogWrite> save)
{
    auto* form = new SettingsDialogForm(std::move(fields), initial, std::move(save));
    // The last 12 matches the form's right margin for the scroll bar, so the editors keep their
    // full 460 pixels.
    auto* frame = new FocusDialog(title, new SettingsAppearance(form), form->actions(),
                                  SettingsDialogForm::kColumnWidth + 2 * FocusDialog::kPadding + 12);
    frame->setObjectName(QStringLiteral("settings-dialog-frame"));
    FocusRoute::Builder builder = [frame](FocusRoute*) -> QWidget* { return frame; };
    // Without a context no route will take the frame, so it is deleted here and the answer is
    // none, as for a cancel.
    if (!context) {
        delete frame;
        co_return std::nullopt;
    }
    co_return co_await showFocusDialog<Json>(context, std::move(builder));
}

QCoro::Task<std::optional<Json>> showSettingsModal(QWidget* context, QString title, QWidget* body, QList<QWidget*> actions,
                                                   int width)
{
    // Checked before the frame exists: body and buttons are still separate and are deleted one by
    // one. Callers give them up in either case and must not use them afterwards unless the dialog
    // is open.
    if (!context) {
        delete body;
        qDeleteAll(actions);
        co_return std::nullopt;
    }
    auto* frame = new FocusDialog(title, new SettingsAppearance(body), actions);
    frame->setMaxWidth(width + 2 * FocusDialog::kPadding);
    frame->setObjectName(QStringLiteral("settings-modal-frame"));
    FocusRoute::Builder builder = [frame](FocusRoute*) -> QWidget* { return frame; };
    co_return co_await showFocusDialog<Json>(context, std::move(builder));
}

QCoro::Task<void> settingsWriteThenClose(QWidget* dialog, SettingsWriteStep write, Json result, std::function<void(bool)> busy,
                                         AfterUnknown unknown)
{
    // An empty step means there is nothing to write: the dialog closes with the result and busy is
    // never called.
    if (!write) {
        if (FocusRoute* route = FocusRoute::of(dialog))
            route->closeWith(std::move(result));
        co_return;
    }
    bool written = false;
    // Kept for after the handler, because C++ does not allow co_await inside a catch block and the
    // step for an unknown outcome has to be awaited.
    std::exception_ptr failure;
    {
        // Open until the write ends: its refusal shows in the dialog, its success closes it.
        const FocusRouteHold hold(dialog);
        // Lives to the end of this block, like the hold, so both also cover the unknown step and
        // are released before the dialog is closed below.
        const RunningWrite counted;
        busy(true);
        try {
            // The result is not moved here, as closeWith still needs it after the write.
            written = co_await guarded(dialog, write(counted.handle(), result));
        } catch (const Cancelled&) {
            // A cancel leaves at once, without busy(false) or a failure text; unwinding still
            // releases the hold and the running write.
            throw;
        } catch (...) {
            // A failure the write did not tell (an answer that never came):
            // told here, the dialog kept as typed rather than left busy.
            failure = std::current_exception();
        }
        // Runs only when the write threw, its outcome is unknown and a step was given. A plain
        // false or a definite failure skips it.
        if (failure && isOutcomeUnknown(failure) && unknown.step()) {
            // Still held and busy: the save is offered again once what was
            // recorded has been read.
            try {
                co_await guarded(dialog, unknown.step()());
            } catch (const Cancelled&) {
                throw;
            } catch (const std::exception&) {
                // What reads again tells its own failure.
            }
        }
        busy(false);
    }
    if (failure)
        tellFailure(dialog, failure);
    // Both a refusal and an exception leave written false, so the dialog stays open with what was
    // typed.
    if (!written)
        co_return;
    if (FocusRoute* route = FocusRoute::of(dialog))
        route->closeWith(std::move(result));
}

QPushButton* settingsDialogButton(const QString& text, const QString& key, const QString& variant, QWidget* owner)
{
    auto* button = new QPushButton(text, owner);
    button->setObjectName(key);
    TiskrelTheme::setVariant(button, variant);
    return button;
}

QPushButton* settingsCancelButton(const QString& key, QWidget* owner)
{
    QPushButton* cancel = settingsDialogButton(QStringLiteral("Annuler"), key, QStringLiteral("text"), owner);
    // The route is looked up on the click, since the button is made before its dialog is shown.
    // With owner as the connection's context, the handler goes when owner is destroyed.
    QObject::connect(cancel, &QPushButton::clicked, owner, [owner] {
        if (FocusRoute* route = FocusRoute::of(owner))
            route->close();
    });
    return cancel;
}
