#pragma once

#include "core/settings_kit/settings_field.h"
#include "core/utils/json.h"
#include "core/utils/write_handle.h"
#include "core/widgets/after_unknown.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ErrorView;
class QLabel;
class QProgressBar;
class QPushButton;
class SettingsFieldEditor;
class SettingsFieldsLayout;

// A settings card bound to one JSON document of some backend: one editor
// per field at its dotted path, checked on save, saved as a nested payload
// through the owner's save, then loaded again. The form never calls a
// backend itself. Keys: "settings-form-loading", "settings-form-error",
// "settings-form-retry", "settings-form-save", and the editors' keys.
class SettingsForm : public QWidget {
    Q_OBJECT
public:
    // The document, which may carry "_options": field key -> {value: label}
    // replacing the options of that select, and "_hints": field key -> the
    // hint of that field as of this load.
    using Load = std::function<QCoro::Task<Json>()>;
    // Stores the payload (only the declared fields), or fails with the text to show.
    using Save = WriteStep<QCoro::Task<void>(Json payload)>;

    SettingsForm(QString title, QString subtitle, QList<SettingsField> fields, Load load, Save save,
                 QList<QWidget*> actions = {}, bool notifySaved = true, QWidget* parent = nullptr);

    const QString& title() const { return _title; }
    bool isLoading() const { return _loading; }
    bool isSaving() const;
    static constexpr const char* kSaveAction = "settings-form-save";
    const std::optional<QString>& error() const { return _error; }
    // The editor of a key (the first field with it), or null.
    SettingsFieldEditor* editor(const QString& key) const;
    const QMap<QString, SettingsOptions>& loadedOptions() const { return _loadedOptions; }
    // Columns the fields stand in now.
    int columns() const;

    // Loads the document into the editors (on first show, "Réessayer" and after a save).
    QCoro::Task<void> _load();
    // Checks, then saves; nothing is sent when a check fails.
    void _save();
    // What a save whose answer never came does, instead of loading the
    // document again: a form that creates (in a dialog) has nothing to read
    // that would show whether it was created.
    void setAfterUnknown(AfterUnknown unknown) { _unknown = std::move(unknown); }
    // The payload, or none when a check fails (its message under its input).
    std::optional<Json> _payload();

    static QString integerMessage() { return QStringLiteral("Saisissez un nombre entier."); }
    static QString emailMessage() { return QStringLiteral("Saisissez une adresse e-mail valide."); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> _saveWith(WriteHandle write, Json payload);
    void _apply(const Json& document);
    std::optional<QString> _check(const SettingsFieldEditor* editor) const;
    void _redraw();

    QString _title;
    QList<SettingsField> _fields;
    Load _loadDocument;
    Save _saveDocument;
    bool _notifySaved;
    std::optional<AfterUnknown> _unknown;

    QList<SettingsFieldEditor*> _editors; // in field order
    QMap<QString, SettingsOptions> _loadedOptions;
    bool _started = false;
    bool _loading = true;
    QStringList _loadedState;
    std::optional<QString> _error;

    QWidget* _loadingView;
    ErrorView* _errorView;
    QWidget* _content;
    QWidget* _fieldsArea;
    SettingsFieldsLayout* _fieldsLayout;
    QPushButton* _saveButton;
};
