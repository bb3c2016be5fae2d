#pragma once

#include "core/settings_kit/settings_field.h"
#include "core/utils/json.h"
#include "core/widgets/after_unknown.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QPushButton;
class SettingsFieldEditor;

// Writes the edited record; a failure keeps the dialog open.
using SettingsDialogSave = WriteStep<QCoro::Task<void>(Json record)>;

// A record dialog that writes: its save step and what an unknown outcome does.
struct SettingsDialogWrite {
    SettingsDialogSave save;
    AfterUnknown unknown;
};

// The modal record editor: one editor per field, prefilled from initial by
// dotted path. A whole-number field that does not read is refused under its
// input, nothing written. Completes with the edited map (only the fields'
// paths: trimmed texts, whole numbers, null for what is empty), or none when
// cancelled or dismissed. With a save step, "Enregistrer" awaits it first:
// on failure the dialog stays open with every value and shows the failure
// (settingsError); it closes with the map once the save succeeded. While
// the save runs, Escape, the barrier and the close tile leave it open.
QCoro::Task<std::optional<Json>> showSettingsDialog(QWidget* context, QList<SettingsField> fields, QString title,
                                                    Json initial = Json::object(), std::optional<SettingsDialogWrite> save = std::nullopt);

// The dialog's body (key "settings-dialog"), its buttons "settings-dialog-cancel"
// and "settings-dialog-save".
class SettingsDialogForm : public QWidget {
    Q_OBJECT
public:
    SettingsDialogForm(QList<SettingsField> fields, const Json& initial, std::optional<SettingsDialogWrite> save,
                       QWidget* parent = nullptr);

    QList<QWidget*> actions() const;
    SettingsFieldEditor* editor(const QString& key) const;
    bool isBusy() const { return _busy; }
    // The map the dialog gives, from what the editors hold now.
    Json _result() const;

    static constexpr int kColumnWidth = 460;

private:
    void _confirm();
    QCoro::Task<void> _saveThenClose(Json record);
    void _redraw();

    QList<SettingsFieldEditor*> _editors;
    std::optional<SettingsDialogWrite> _save;
    bool _busy = false;
    QPushButton* _cancel;
    QPushButton* _ok;
};

// Writes what a field-service dialog gives; false when the write was
// refused (the page has told the user), so that the dialog stays open.
using SettingsWriteStep = WriteStep<QCoro::Task<bool>(Json result)>;

// Opens body with its actions in the shell's dialog frame, width wide
// (the window still bounds it), and completes with the Json it is closed
// with, or none when cancelled or dismissed.
QCoro::Task<std::optional<Json>> showSettingsModal(QWidget* context, QString title, QWidget* body, QList<QWidget*> actions,
                                                   int width);

// A button of a field-service dialog, owned by owner until the dialog frame
// takes it; settingsCancelButton closes the dialog without a result.
QPushButton* settingsDialogButton(const QString& text, const QString& key, const QString& variant, QWidget* owner);
QPushButton* settingsCancelButton(const QString& key, QWidget* owner);

// The write of a dialog that checked its input: busy(true), the write, then
// busy(false); the dialog closes with result only once the write succeeded,
// and nothing else closes it while the write runs. When no answer came,
// unknown runs, and ends, while the dialog is still held and busy: what was
// recorded shows before its save is offered again.
QCoro::Task<void> settingsWriteThenClose(QWidget* dialog, SettingsWriteStep write, Json result, std::function<void(bool)> busy,
                                         AfterUnknown unknown);
