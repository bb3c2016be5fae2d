#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "devis/services/devis_service.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class SettingsSwitch;

// One question's label, type, help, choices and flags, in a 620-pixel dialog.
class _QuestionDialog : public QWidget {
    Q_OBJECT
public:
    explicit _QuestionDialog(std::optional<Json> question, QWidget* parent = nullptr);

    // The question as the fields stand (see the editor's rules); none while
    // the "Question" field is blank.
    std::optional<Json> _result() const;
    // Whether "Choix" shows for a type.
    static bool _withChoices(const QString& type);

    // Opens the dialog; the question on "Appliquer", nothing otherwise.
    static QCoro::Task<std::optional<Json>> open(QWidget* context, std::optional<Json> question);

    static constexpr int kWidth = 620;

private:
    void _typeChanged();

    std::optional<Json> _question;
    QLineEdit* _label;
    QComboBox* _type;
    QPlainTextEdit* _help;
    QWidget* _choicesBox;
    QPlainTextEdit* _choices;
    SettingsSwitch* _required;
    SettingsSwitch* _photo;
    SettingsSwitch* _annotation;
};

// Edits one survey template (none: a new one): name, type, key, sections and
// their questions. Closes with true after a save.
class SurveyModelEditorPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    SurveyModelEditorPage(DevisService service, QList<Json> types, std::optional<Json> detail, QWidget* parent = nullptr);

    const std::optional<QString>& typeId() const { return _typeId; }
    const QList<Json>& sections() const { return _sections; }
    bool isSaving() const;

    // The body sent for these fields and sections.
    static Json _body(const QString& name, const QString& key, const QString& typeId, const QList<Json>& sections);
    static Json _sectionPayload(const Json& section, int position);

    QCoro::Task<void> _addSection();
    QCoro::Task<void> _renameSection(int index);
    void _deleteSection(int index);
    QCoro::Task<void> _editQuestion(int section, std::optional<int> question);
    void _deleteQuestion(int section, int question);
    QCoro::Task<void> _save(WriteHandle write);

private:
    void _publishActions();
    void _redrawSections();
    QWidget* _sectionCard(int index, QWidget* parent);
    QWidget* _questionRow(int section, int question, QWidget* parent);

    DevisService _service;
    QList<Json> _types;
    std::optional<Json> _detail;
    std::optional<QString> _typeId;
    QList<Json> _sections;

    QLineEdit* _name;
    QComboBox* _type;
    QLineEdit* _key;
    QVBoxLayout* _sectionsColumn;
    QWidget* _sectionsHolder = nullptr;
};
