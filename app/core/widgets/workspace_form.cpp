/*
 * Builds a form dialog from a list of keys and labels and gives its values back as one JSON
 * object; a second dialog offers a list of entries and gives back the chosen index. Each key
 * decides its input when the form is built, and reading, checking and collecting later go back to
 * that input by key. Saving checks the fields, collects the values, then leaves the write and the
 * closing to the shared dialog save step. That step is given _saving, _error and _redraw, and
 * _redraw turns the two members into what the user sees.
 */
#include "core/widgets/workspace_form.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/utils/french_dates.h"
#include "core/utils/typed_number.h"
#include "core/widgets/date_range_picker.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/notices.h"

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// These bounds limit the picker only: a received day outside them is still shown, and sent as it
// came unless another is picked.
const QDate kWorkspaceFirstDay(1900, 1, 1);
const QDate kWorkspaceLastDay(2200, 1, 1);

// True for keys that get a text box of several lines. "note" may stand anywhere, so
// "internal_notes" matches, while "body" and "description" must be the whole key; case counts
// throughout.
bool workspaceGrows(const QString& key)
{
    return key.contains(QLatin1String("note")) || key == u"body" || key == u"description";
}

// The number a text reads as by the kit's reader (comma or point, thousands
// spaces, a sign; no exponent, no unit), a whole one as an integer; none otherwise.
std::optional<Json> workspaceNumber(const QString& trimmed)
{
    const std::optional<exact::Decimal> value = typed::number(trimmed, {.negative = true, .decimals = 18});
    if (!value)
        return std::nullopt;
    // "12,0" has nothing after the point and goes out as the integer 12; "12,5" cannot be given
    // exactly with no decimals and goes on to the double 12.5.
    if (const std::optional<qint64> whole = value->exactly(0))
        return Json(*whole);
    return Json(value->toDouble());
}

// Gives the write step a finished task to return when the form has no save function, so both cases
// are awaited the same way.
QCoro::Task<void> workspaceNothingToSave() { co_return; }

// A date field shows its day in French and keeps, under this name, the text
// the form sends: as received until a day is picked, then "yyyy-MM-dd".
constexpr const char* kWorkspaceSentDate = "workspaceSentDate";

// Text that does not read as an ISO date is shown unchanged, so the user sees what the form would
// send.
QString workspaceShownDay(const QString& sent)
{
    const std::optional<QDateTime> read = readIsoDateTime(sent.trimmed());
    return read ? frenchDate(read->date()) : sent;
}

// A null first value becomes blank text rather than the word "null"; numbers and other values come
// back as text, since the inputs are filled from strings.
QString workspaceInitialText(const Json& initial, const QString& key)
{
    const Json& value = json::at(initial, json::str(key).c_str());
    if (value.is_null())
        return {};
    return json::textOf(value);
}

} // namespace

// The underscore is part of the test: "due_date" and "sent_at" are dates, "date" and "format" are
// not.
bool WorkspaceFormDialog::isDateKey(const QString& key)
{
    return key.endsWith(QLatin1String("_date")) || key.endsWith(QLatin1String("_at"));
}

// Lays out the busy bar, the notice box and the fields from top to bottom. The two buttons are
// created here but not added to the column: workspaceForm hands them to the frame through
// actions(). A null route is accepted; Cancel then does nothing.
WorkspaceFormDialog::WorkspaceFormDialog(FocusRoute* route, WorkspaceFormLayout layout, std::optional<WorkspaceFormWrite> onSave,
                                         QWidget* parent)
    : QWidget(parent), _route(route), _layout(std::move(layout)), _onSave(std::move(onSave))
{
    setObjectName(QStringLiteral("workspace-form"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    _bar = tiskrelBusyBar(this, "workspace-form-progress");
    column->addWidget(_bar);
    _noticeBox = new QVBoxLayout;
    _noticeBox->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_noticeBox);

    // The order of the branches settles keys that fit several: one with choices is a drop-down
    // even if it ends in "_date", and "note_date" is a date field, not a text box. Keys have to be
    // distinct, because both maps keep one entry per key and a repeated one would leave the
    // earlier input unread.
    for (const auto& [key, label] : _layout.fields) {
        const QString first = workspaceInitialText(_layout.initial, key);
        QWidget* input = nullptr;
        if (_layout.choices.contains(key)) {
            auto* combo = new QComboBox;
            int selected = -1;
            const QList<WorkspaceChoice>& choices = _layout.choices.value(key);
            for (int i = 0; i < choices.size(); ++i) {
                combo->addItem(choices[i].second, choices[i].first);
                // The first match wins when a value is listed twice. With choices "a" and "b" and
                // a first value "c", selected stays -1.
                if (selected < 0 && choices[i].first == first)
                    selected = i;
            }
            // Needed even for -1: a combo box selects its first entry by itself when filled, which
            // would pass for a choice the user never made and get round the required check.
            combo->setCurrentIndex(selected);
            input = combo;
        } else if (isDateKey(key)) {
            auto* line = new QLineEdit(workspaceShownDay(first));
            // Having this property at all is what marks a date field for _textOf, so it is set
            // even when there is no day yet.
            line->setProperty(kWorkspaceSentDate, first);
            // Typing is shut off so that the shown text and the stored day change together, in
            // _pickDate; the event filter opens the picker on a mouse press.
            line->setReadOnly(true);
            line->installEventFilter(this);
            input = line;
        } else if (workspaceGrows(key)) {
            auto* text = new QPlainTextEdit(first);
            // Tab moves on to the next field instead of inserting a tab character.
            text->setTabChangesFocus(true);
            const int lineHeight = text->fontMetrics().lineSpacing();
            // Five lines and 24 pixels around them: with a line spacing of 17 the box stops at 5 *
            // 17 + 24 = 109 pixels and scrolls beyond that.
            text->setMaximumHeight(lineHeight * 5 + 24);
            input = text;
        } else {
            input = new QLineEdit(first);
            if (_layout.numeric.contains(key))
                static_cast<QLineEdit*>(input)->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        }
        input->setObjectName(QStringLiteral("workspace-form-") + key);
        TiskrelDecoratedField* decorated = tiskrelInputDecoration(input, {.label = label});
        _inputs.insert(key, input);
        _decorated.insert(key, decorated);
        column->addWidget(decorated);
    }
    column->addStretch(1);

    _cancel = new QPushButton(QStringLiteral("Annuler"), this);
    _cancel->setObjectName(QStringLiteral("workspace-form-cancel"));
    TiskrelTheme::setVariant(_cancel, QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (_route && !_saving)
            _route->close();
    });
    _saveButton = new QPushButton(QStringLiteral("Enregistrer"), this);
    _saveButton->setObjectName(QStringLiteral("workspace-form-save"));
    TiskrelTheme::setVariant(_saveButton, QStringLiteral("filled"));
    connect(_saveButton, &QPushButton::clicked, this, [this] { _save(); });
    // No tap outside closes the form.
    if (_route)
        _route->installEventFilter(this);
    _redraw();
}

QList<QWidget*> WorkspaceFormDialog::actions() const { return {_cancel, _saveButton}; }

QWidget* WorkspaceFormDialog::input(const QString& key) const { return _inputs.value(key); }

// Installed on the route and on the date fields only, so a line edit seen here is a date field.
// Returning true swallows the press; while saving, a press on a date field falls through to the
// base class and opens nothing.
bool WorkspaceFormDialog::eventFilter(QObject* watched, QEvent* event)
{
    // A tap outside never closes the form; while it saves, the save step holds it.
    if (_route && watched == _route && event->type() == QEvent::MouseButtonPress)
        return true;
    auto* line = qobject_cast<QLineEdit*>(watched);
    if (line && event->type() == QEvent::MouseButtonPress && !_saving) {
        launch(this, _pickDate(line));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The field is held by a QPointer because it may be destroyed while the picker is open; it is read
// before the wait and tested again after it. Leaving the picker without a day keeps the received
// text, including any time of day, whereas a picked day replaces it whole.
QCoro::Task<void> WorkspaceFormDialog::_pickDate(QPointer<QLineEdit> line)
{
    // The kit's date picker, on the field's day, else today.
    const std::optional<QDateTime> current = readIsoDateTime(line->property(kWorkspaceSentDate).toString().trimmed());
    const QDate initial = current ? current->date() : Clock::now().date();
    const std::optional<QDate> picked = co_await guarded(this, pickDate(this, initial, kWorkspaceFirstDay, kWorkspaceLastDay));
    if (!picked || !line)
        co_return;
    // Both lines belong together: _textOf reads the property, the user reads the text. For 3 March
    // 2025 the property holds "2025-03-03".
    line->setProperty(kWorkspaceSentDate, picked->toString(QStringLiteral("yyyy-MM-dd")));
    line->setText(frenchDate(*picked));
}

// Returns the untrimmed text behind a field: the stored value of a drop-down rather than its
// label, and the sent day of a date field rather than its French form. An unknown key gives blank
// text.
QString WorkspaceFormDialog::_textOf(const QString& key) const
{
    QWidget* input = _inputs.value(key);
    if (auto* combo = qobject_cast<QComboBox*>(input))
        return combo->currentIndex() < 0 ? QString() : combo->currentData().toString();
    if (auto* line = qobject_cast<QLineEdit*>(input)) {
        const QVariant sent = line->property(kWorkspaceSentDate);
        return sent.isValid() ? sent.toString() : line->text();
    }
    if (auto* text = qobject_cast<QPlainTextEdit*>(input))
        return text->toPlainText();
    return {};
}

// A drop-down is judged by its index alone and returns before the number test. For the other
// inputs, blank text fails only if the field is required, so an optional number may be left empty.
QString WorkspaceFormDialog::_check(const QString& key) const
{
    const bool required = _layout.requiredFields.contains(key);
    if (auto* combo = qobject_cast<QComboBox*>(_inputs.value(key)))
        return required && combo->currentIndex() < 0 ? QStringLiteral("Choisissez une valeur.") : QString();
    const QString trimmed = _textOf(key).trimmed();
    if (required && trimmed.isEmpty())
        return QStringLiteral("Champ obligatoire.");
    if (_layout.numeric.contains(key) && !trimmed.isEmpty() && !workspaceNumber(trimmed))
        return QStringLiteral("Nombre invalide.");
    return {};
}

Json WorkspaceFormDialog::_values() const
{
    Json values = Json::object();
    for (const auto& field : _layout.fields) {
        const QString trimmed = _textOf(field.first).trimmed();
        const std::string key = json::str(field.first);
        // In a numeric field "12,5" becomes 12.5 and blank becomes null, while a blank text field
        // sends an empty string. The inner fallback to null matters when _values is called without
        // _check, or for a drop-down whose value is not a number.
        if (_layout.numeric.contains(field.first))
            values[key] = trimmed.isEmpty() ? Json(nullptr) : workspaceNumber(trimmed).value_or(Json(nullptr));
        else
            values[key] = json::str(trimmed);
    }
    return values;
}

// The values are collected only after the checks pass, and a second call during a save returns at
// once.
void WorkspaceFormDialog::_save()
{
    if (_saving)
        return;
    bool valid = true;
    // The loop does not stop at the first fault: each field gets its message, and one corrected
    // since the last attempt has its old message cleared.
    for (const auto& field : _layout.fields) {
        const QString message = _check(field.first);
        _decorated.value(field.first)->setErrorText(message);
        valid = valid && message.isEmpty();
    }
    if (!valid)
        return;
    launch(this, _saveTask(_values()));
}

QCoro::Task<void> WorkspaceFormDialog::_saveTask(Json values)
{
    const WorkspaceFormSave save = _onSave ? _onSave->save : WorkspaceFormSave();
    // The lambda copies the save function and the values, so it does not depend on this form, and
    // its copy has to be made before values is moved away below. It is not a coroutine itself; it
    // only passes on the task that the called function returns.
    WriteStep<QCoro::Task<void>()> write = [save, values](WriteHandle handle) {
        return save ? save(handle, values) : workspaceNothingToSave();
    };
    std::function<void()> redraw = [this] { _redraw(); };
    DialogSaveSteps steps = dialogSaveFlags(_saving, _error, std::move(redraw),
                                            _onSave ? _onSave->unknown : AfterUnknown::nothingToRead("a form that only gives its values writes nothing"));
    co_await dialogSaveThenClose(this, std::move(values), std::move(write), std::move(steps));
}

// Brings the widgets in line with _saving and _error; it can be called repeatedly, as it rebuilds
// the notice from nothing each time.
void WorkspaceFormDialog::_redraw()
{
    _bar->setVisible(_saving);
    // Taking an item out of the layout frees neither it nor its widget, and deleting the item
    // leaves the widget alive, so both are released here.
    while (QLayoutItem* item = _noticeBox->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    if (_error) {
        auto* notice = new TiskrelNotice(*_error, true);
        notice->setObjectName(QStringLiteral("workspace-form-error"));
        _noticeBox->addWidget(notice);
    }
    for (QWidget* input : std::as_const(_inputs))
        input->setEnabled(!_saving);
    _cancel->setEnabled(!_saving);
    _saveButton->setEnabled(!_saving);
    // A notice coming or going changes the height the form asks for, so the frame is told first
    // and the route lays out again after. When workspaceForm constructs the form there is no
    // parent yet, hence the test.
    if (auto* frame = parentWidget())
        frame->updateGeometry();
    if (_route)
        _route->relayout();
}

QCoro::Task<std::optional<Json>> workspaceForm(QWidget* context, WorkspaceFormLayout layout, std::optional<WorkspaceFormWrite> onSave)
{
    // The captures are copies, so the builder does not lean on this coroutine's parameters. The
    // body comes before the frame, which needs its buttons.
    FocusRoute::Builder builder = [layout, onSave](FocusRoute* route) -> QWidget* {
        auto* body = new WorkspaceFormDialog(route, layout, onSave);
        auto* frame = new FocusDialog(layout.title, body, body->actions());
        frame->setMaxWidth(WorkspaceFormDialog::kWidth);
        frame->setObjectName(QStringLiteral("workspace-form-frame"));
        return frame;
    };
    co_return co_await showFocusDialog<Json>(context, std::move(builder));
}

QCoro::Task<std::optional<int>> workspaceChoice(QWidget* context, QString title, QStringList entries, QString emptyText)
{
    FocusRoute::Builder builder = [entries, emptyText, title](FocusRoute* route) -> QWidget* {
        auto* body = new QWidget;
        body->setObjectName(QStringLiteral("workspace-choice"));
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        // With no entries the loop below adds nothing, so no index can be returned and the dialog
        // can only be dismissed.
        if (entries.isEmpty())
            column->addWidget(plainLabel(emptyText, nullptr, "workspace-choice-empty"));
        for (int i = 0; i < entries.size(); ++i) {
            auto* entry = new QPushButton(entries[i]);
            entry->setObjectName(QStringLiteral("workspace-choice-entry"));
            TiskrelTheme::setVariant(entry, QStringLiteral("text"));
            // The index is captured by value, since i moves on with the loop; entries with the
            // same text therefore still give different results.
            QObject::connect(entry, &QPushButton::clicked, body, [route, i] { route->closeWith(i); });
            column->addWidget(entry);
        }
        auto* frame = new FocusDialog(title, body);
        frame->setObjectName(QStringLiteral("workspace-choice-frame"));
        return frame;
    };
    co_return co_await showFocusDialog<int>(context, std::move(builder));
}
