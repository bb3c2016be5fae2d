#pragma once

#include "core/settings_kit/settings_dialog.h"
#include "core/utils/json.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QPushButton;
class SettingsColorPickerField;
class SettingsFieldEditor;
class SettingsTextController;

// The create and edit dialog of one mobile-configuration entity ("job",
// "job-subtype", "work-type", "encoding-destination", "job-sheet",
// "job-sheet-question", "startup-question", "lateness-reason"): the fields
// of its kind, prefilled from the row (defaults without one), and the body
// of its kind once checked. Its inputs are keyed "settings-field-config-…",
// the buttons "config-editor-cancel" and "config-editor-save". The write is
// its save step's: the dialog stays open, with what was typed, while it is
// refused, and one whose answer never came runs the given step first.
class SettingsConfigEditor : public QWidget {
    Q_OBJECT
public:
    SettingsConfigEditor(QString kind, std::optional<Json> row, std::optional<Json> parent, const Json& mobileConfig,
                         SettingsWriteStep save, AfterUnknown unknown, QWidget* parent_ = nullptr);
    // Without a save step: it closes with the body, writing nothing.
    SettingsConfigEditor(QString kind, std::optional<Json> row, std::optional<Json> parent, const Json& mobileConfig,
                         QWidget* parent_ = nullptr);

    const QString& kind() const { return _kind; }
    QString title() const { return _row ? QStringLiteral("Modifier") : QStringLiteral("Ajouter"); }
    QList<QWidget*> actions() const { return {_cancel, _ok}; }
    SettingsFieldEditor* editor(const QString& name) const;
    QCheckBox* conditional() const { return _conditional; }
    QList<QCheckBox*> roleBoxes() const { return _roleBoxes; }
    SettingsTextController* colorText() const { return _color; }
    // The body of the kind, or none when the input is refused.
    std::optional<Json> _submit();

    static constexpr int kWidth = 620;

private:
    SettingsFieldEditor* _add(const QString& name, const QString& label, int type, const QString& hint = {});
    void _redraw();
    void _confirm();

    QString _kind;
    std::optional<Json> _row;
    std::optional<Json> _parent;
    SettingsWriteStep _save;
    AfterUnknown _unknown;
    QSet<QString> _roles;

    QList<SettingsFieldEditor*> _editors;
    QCheckBox* _conditional = nullptr;
    QWidget* _conditionalFields = nullptr;
    QList<QCheckBox*> _roleBoxes;
    SettingsTextController* _color = nullptr;
    SettingsColorPickerField* _colorField = nullptr;
    QPushButton* _cancel;
    QPushButton* _ok;
};

// A typed euro amount of a trade, read by the kit's reader (comma or point,
// thousands spaces, at most cents; no sign, exponent or unit); none otherwise.
std::optional<double> settingsConfigDecimal(const QString& text);

// Opens the editor; completes with the body written, or none.
QCoro::Task<std::optional<Json>> showSettingsConfigEditor(QWidget* context, QString kind, std::optional<Json> row,
                                                          std::optional<Json> parent, Json mobileConfig, SettingsWriteStep save,
                                                          AfterUnknown unknown);

// "Supprimer ?" with the item's label; true when confirmed.
QCoro::Task<bool> confirmSettingsDelete(QWidget* context, QString label);

// "Textes de démarrage": the five start-of-day texts; "Enregistrer" waits
// for a title, a warning and a remark. Inputs "settings-field-day_start_…",
// buttons "startup-texts-cancel" and "startup-texts-save".
class SettingsStartupTextsDialog : public QWidget {
    Q_OBJECT
public:
    SettingsStartupTextsDialog(const Json& application, SettingsWriteStep save, AfterUnknown unknown, QWidget* parent = nullptr);
    // Without a save step: it closes with the texts, writing nothing.
    explicit SettingsStartupTextsDialog(const Json& application, QWidget* parent = nullptr);

    QList<QWidget*> actions() const { return {_cancel, _ok}; }
    SettingsFieldEditor* editor(const QString& key) const;
    // The five trimmed texts, or none while one of the three required is blank.
    std::optional<Json> _submit() const;

    static constexpr int kWidth = 680;

private:
    void _confirm();
    void _redraw();

    SettingsWriteStep _save;
    AfterUnknown _unknown;
    QList<SettingsFieldEditor*> _editors;
    QPushButton* _cancel;
    QPushButton* _ok;
};

QCoro::Task<std::optional<Json>> showSettingsStartupTexts(QWidget* context, Json application, SettingsWriteStep save, AfterUnknown unknown);
