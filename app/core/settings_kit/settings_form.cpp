/*
 * Shows a settings document as a card of editors and sends the edited values back through the
 * owner's functions. The first show starts a load, which fills the editors; a save checks them
 * all, builds a payload, hands it to the owner and loads again. The loading flag, the error and
 * the running press together decide what is visible and enabled, and one redraw method turns them
 * into widget states, so it has to run after each change to them. Loading and saving are
 * coroutines that may be cancelled while they wait.
 */
#include "core/settings_kit/settings_form.h"

#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/ui/layouts.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/error_view.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/settings_kit/settings_editors.h"
#include "core/settings_kit/settings_iban.h"
#include "core/settings_kit/settings_paths.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

// On only for true, the number 1 or the text "1".
bool settingsFormToggleOn(const Json& value)
{
    // The number 1.0 counts as on, while 2, the text "true" and null count as off.
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() == 1.0;
    return value.is_string() && value.get<std::string>() == "1";
}

// Null becomes an empty input, and _payload turns an empty input back into null, so an unset value
// survives a load and a save.
QString settingsFormValueText(const Json& value) { return value.is_null() ? QString() : json::textOf(value); }

} // namespace

// Builds the whole card at once but loads nothing: _loading starts out true, so the progress bar
// is what shows until showEvent starts the first load.
SettingsForm::SettingsForm(QString title, QString subtitle, QList<SettingsField> fields, Load load, Save save,
                           QList<QWidget*> actions, bool notifySaved, QWidget* parent)
    : QWidget(parent),
      _title(std::move(title)),
      _fields(std::move(fields)),
      _loadDocument(std::move(load)),
      _saveDocument(std::move(save)),
      _notifySaved(notifySaved)
{
    setObjectName(QStringLiteral("settings-form"));
    auto* card = new QWidget();
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Reads _title because the title parameter was already moved from in the initializer list; the
    // same goes for _fields below.
    auto* heading = settingsTitleLabel(_title, card);
    heading->setObjectName(QStringLiteral("settings-form-title"));
    column->addWidget(heading);
    if (!subtitle.isEmpty()) {
        column->addSpacing(4);
        auto* line = new QLabel(subtitle, card);
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        TiskrelTheme::setTextRole(line, QStringLiteral("secondary"));
        column->addWidget(line);
    }
    column->addSpacing(14);

    _loadingView = new QWidget(card);
    auto* loadingRow = new QHBoxLayout(_loadingView);
    loadingRow->setContentsMargins(0, 12, 0, 12);
    auto* spinner = new QProgressBar(_loadingView);
    spinner->setObjectName(QStringLiteral("settings-form-loading"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(140, 4);
    loadingRow->addWidget(spinner, 0, Qt::AlignCenter);
    column->addWidget(_loadingView);

    // A retry runs the same _load as the first show, which clears the error before it starts.
    _errorView = new ErrorView(QString(), [this] { launch(this, _load()); }, card);
    _errorView->messageLabel()->setObjectName(QStringLiteral("settings-form-error"));
    _errorView->retryButton()->setObjectName(QStringLiteral("settings-form-retry"));
    column->addWidget(_errorView);

    _content = new QWidget(card);
    auto* contentColumn = new QVBoxLayout(_content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(20);
    _fieldsArea = new QWidget(_content);
    _fieldsLayout = new SettingsFieldsLayout(_fieldsArea);
    for (const SettingsField& field : _fields) {
        // Editors are created in field order, and that order also sets the order of checking and
        // of writing the payload.
        auto* editor = new SettingsFieldEditor(field, SettingsFieldEditor::HintPlace::below, _fieldsArea);
        _fieldsLayout->addWidget(editor);
        _editors.append(editor);
    }
    contentColumn->addWidget(_fieldsArea);

    auto* buttons = new QWidget(_content);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addStretch(1);
    auto* flowHolder = new QWidget(buttons);
    auto* flow = new TiskrelFlowLayout(flowHolder, 10, 10);
    _saveButton = new QPushButton(QStringLiteral("Enregistrer"), flowHolder);
    _saveButton->setObjectName(QStringLiteral("settings-form-save"));
    TiskrelTheme::setVariant(_saveButton, QStringLiteral("filled"));
    tiskrelSetButtonIcon(_saveButton, QStringLiteral("save"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    connect(_saveButton, &QPushButton::clicked, this, &SettingsForm::_save);
    flow->addWidget(_saveButton);
    // Null entries are skipped; the others follow the save button in the same wrapping row.
    for (QWidget* action : actions)
        if (action)
            flow->addWidget(action);
    buttonRow->addWidget(flowHolder);
    contentColumn->addWidget(buttons);
    column->addWidget(_content);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new SettingsAppearance(new SettingsSurface(card)));
    // Comes last, because it touches the views, the editors and the save button, which must all
    // exist by then.
    _redraw();
}

SettingsFieldEditor* SettingsForm::editor(const QString& key) const
{
    for (SettingsFieldEditor* editor : _editors)
        if (editor->field().key == key)
            return editor;
    return nullptr;
}

int SettingsForm::columns() const { return _fieldsLayout->columnsAt(_fieldsArea->width()); }

void SettingsForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // showEvent comes again each time the form is shown, for instance after a tab change; loading
    // then would overwrite what the user has typed.
    if (!_started) {
        _started = true;
        launch(this, _load());
    }
}

// Switches to the loading view, waits for the document and ends with either filled editors or an
// error text. _apply runs inside the try, so a document it cannot read ends up in the error view
// as well.
QCoro::Task<void> SettingsForm::_load()
{
    _loading = true;
    _error.reset();
    _redraw();
    // The local copy lives in the coroutine's frame, so the function object and what it captured
    // stay alive while the load is suspended.
    const Load load = _loadDocument;
    try {
        if (!load)
            throw StateError(QStringLiteral("Aucun réglage à charger."));
        const Json document = co_await guarded(this, load());
        _apply(document);
    } catch (const Cancelled&) {
        // A cancelled load leaves at once without touching a member or redrawing.
        throw;
    } catch (const std::exception& failure) {
        _error = settingsError(failure);
    }
    _loading = false;
    _redraw();
}

// Options are taken in first, because the select editors filled further down look them up in
// _loadedOptions.
void SettingsForm::_apply(const Json& document)
{
    const Json& options = json::at(document, "_options");
    if (options.is_object()) {
        for (const auto& [key, entries] : options.items()) {
            if (!entries.is_object())
                continue;
            SettingsOptions loaded;
            for (const auto& [value, label] : entries.items())
                loaded.append({json::qstr(value), json::textOf(label)});
            // Options loaded earlier stay in the map when a later document brings none for that
            // key. An empty object counts as loaded and replaces the field's own options with an
            // empty list.
            _loadedOptions.insert(json::qstr(key), loaded);
        }
    }
    const Json& hints = json::at(document, "_hints");
    for (SettingsFieldEditor* editor : _editors) {
        const SettingsField& field = editor->field();
        // Without a text for this key the editor keeps the hint it has.
        if (const Json& hint = json::at(hints, json::str(field.key).c_str()); hint.is_string())
            editor->setHint(json::textOf(hint));
        const Json value = readPath(document, field.key);
        // Messages from an earlier check belong to the values being replaced, so they go too.
        editor->setErrorText(std::nullopt);
        switch (field.type) {
        case SettingsFieldType::toggle:
            editor->setOn(settingsFormToggleOn(value));
            break;
        case SettingsFieldType::select: {
            // Loaded options come before those declared with the field. A stored value that is not
            // among the choices falls back to the first one: with the keys a and c, a stored "b"
            // selects "a", and the next save writes "a" unless the user picks another. With no
            // choices the selection is none.
            const SettingsOptions choices = _loadedOptions.value(field.key, field.options);
            std::optional<QString> selection;
            if (!value.is_null() && settingsHasOption(choices, json::textOf(value)))
                selection = json::textOf(value);
            else if (!choices.isEmpty())
                selection = choices.first().first;
            editor->setChoices(choices, selection);
            break;
        }
        case SettingsFieldType::password:
            // A stored password is never shown.
            editor->setText(QString());
            break;
        default:
            editor->setText(settingsFormValueText(value));
            break;
        }
    }
    // Must follow the loop: only now do the editors hold the loaded values.
    TiskrelLeaveGuard::markLoaded(this);
}

// Returns the message to show, or none when the value passes. Empty or blank text passes for each
// type, so no field is mandatory here; switches, drop-downs and passwords have no check.
std::optional<QString> SettingsForm::_check(const SettingsFieldEditor* editor) const
{
    if (!editor->isTextual())
        return std::nullopt;
    const QString text = editor->text().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    switch (editor->field().type) {
    case SettingsFieldType::integer: {
        const typed::Reading reading = settingsIntegerReading(editor->field(), text);
        if (!reading.ok())
            return reading.refusal();
        return std::nullopt;
    }
    case SettingsFieldType::email: {
        static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
        if (!pattern.match(text).hasMatch())
            return emailMessage();
        return std::nullopt;
    }
    case SettingsFieldType::iban:
        return ibanValidationError(text);
    default:
        return std::nullopt;
    }
}

std::optional<Json> SettingsForm::_payload()
{
    // The first pass visits each editor even after a failure, so all messages appear together and
    // old ones disappear. Only when all pass does the second pass build the payload.
    bool valid = true;
    for (SettingsFieldEditor* editor : _editors) {
        std::optional<QString> message = _check(editor);
        // Has to come before the message is moved into the editor, as the test reads it.
        valid = valid && !message;
        editor->setErrorText(std::move(message));
    }
    if (!valid)
        return std::nullopt;

    Json payload = Json::object();
    for (const SettingsFieldEditor* editor : _editors) {
        const SettingsField& field = editor->field();
        // The trimmed text serves the number and text types: "  " is written as null. The password
        // case reads the editor again untrimmed, since blanks may be part of a password.
        const QString trimmed = editor->text().trimmed();
        switch (field.type) {
        case SettingsFieldType::integer: {
            // Checked above: what is left is a whole number or nothing typed.
            const std::optional<qint64> number = settingsIntegerReading(field, trimmed).whole();
            // An emptied number is written as an explicit null rather than left out, unlike an
            // empty password.
            writePath(payload, field.key, number ? Json(*number) : Json(nullptr));
            break;
        }
        case SettingsFieldType::password:
            // Left empty, the stored password stays as it is.
            if (!editor->text().isEmpty())
                writePath(payload, field.key, json::str(editor->text()));
            break;
        case SettingsFieldType::toggle:
            writePath(payload, field.key, editor->isOn());
            break;
        case SettingsFieldType::select: {
            const std::optional<QString> selection = editor->selection();
            writePath(payload, field.key, selection ? Json(json::str(*selection)) : Json(nullptr));
            break;
        }
        default:
            writePath(payload, field.key, trimmed.isEmpty() ? Json(nullptr) : Json(json::str(trimmed)));
            break;
        }
    }
    return payload;
}

// There is no saving flag in the form: the running press is looked up by kSaveAction, so _save has
// to start it under that same key.
bool SettingsForm::isSaving() const { return isPressRunning(this, QString::fromLatin1(kSaveAction)); }

// Does nothing while a save or a load is running, because a load is about to replace the editors'
// values. The payload is built before the press starts, so a failed check starts no press. The
// busy callback redraws the form, which locks and unlocks the inputs.
void SettingsForm::_save()
{
    if (isSaving() || _loading)
        return;
    std::optional<Json> payload = _payload();
    if (!payload)
        return;
    // The form's save is the kit's press: a second press sends nothing, and
    // one whose answer never came reads the settings again before
    // "Enregistrer" is offered.
    runPress(_saveButton, this, [this, payload = std::move(*payload)](WriteHandle write) { return _saveWith(write, payload); },
             {.unknown = _unknown ? *_unknown : AfterUnknown::reload([this] { return _load(); }),
              .key = QString::fromLatin1(kSaveAction),
              .busy = [this](bool) { _redraw(); }});
}

QCoro::Task<void> SettingsForm::_saveWith(WriteHandle write, Json payload)
{
    // Lives until the coroutine ends, so it also covers the reload after the write.
    const TiskrelLeaveGuard::Writing writing(this);
    const Save save = _saveDocument;
    // Lets the notice and the reload run after the try block, and only when the write went
    // through.
    bool saved = false;
    try {
        if (!save)
            throw StateError(QStringLiteral("Ces réglages ne s’enregistrent pas."));
        co_await guarded(this, save(write, std::move(payload)));
        saved = true;
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        // An unknown outcome is the press's to tell and read again.
        if (isOutcomeUnknown(failure))
            throw;
        // After a known failure nothing is loaded again, so the editors keep what was typed and
        // the user can retry.
        showSnackBar(this, settingsError(failure));
    }
    if (saved) {
        if (_notifySaved)
            showSnackBar(this, _title + QStringLiteral(" : enregistré."));
        // Reading the document again shows the values as they are now stored and empties the
        // password inputs.
        co_await _load();
    }
}

// Exactly one of the three views is visible: loading comes first, then the error, then the fields.
// During a save the fields stay in view but are locked, together with the button.
void SettingsForm::_redraw()
{
    _loadingView->setVisible(_loading);
    _errorView->setVisible(!_loading && _error.has_value());
    _errorView->setMessage(_error.value_or(QString()));
    _content->setVisible(!_loading && !_error);
    for (SettingsFieldEditor* editor : _editors)
        editor->setEditable(!isSaving());
    _saveButton->setEnabled(!isSaving());
    _saveButton->setText(isSaving() ? QStringLiteral("Enregistrement…") : QStringLiteral("Enregistrer"));
}
