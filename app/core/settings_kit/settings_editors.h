#pragma once

#include "core/settings_kit/settings_field.h"

#include <QLayout>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class SettingsSwitch;

// The input of one SettingsField, shared by the form and the dialog: a
// labelled text input, a switch row (label, hint as its subtitle) or a
// drop-down. Its input is keyed "settings-field-" + key, the line under it
// "settings-field-message-" + key.
class SettingsFieldEditor : public QWidget {
    Q_OBJECT
public:
    // Where a text input shows the field's hint: under it (the form) or in
    // it while empty (the dialog).
    enum class HintPlace { below, placeholder };

    SettingsFieldEditor(SettingsField field, HintPlace hintPlace, QWidget* parent = nullptr);

    const SettingsField& field() const { return _field; }
    bool isTextual() const;
    // multiline and toggle take the whole width of a form.
    bool takesFullWidth() const;

    QString text() const;
    void setText(const QString& text);
    bool isOn() const;
    void setOn(bool on);
    // The chosen option key; none when there is none.
    std::optional<QString> selection() const { return _selection; }
    const SettingsOptions& choices() const { return _choices; }
    // The drop-down's entries and its choice (no entry shown as chosen when
    // the choice is not among them).
    void setChoices(SettingsOptions choices, std::optional<QString> selection);

    // A new hint for a text input or a drop-down (a form's load may bring
    // one that depends on the loaded values); a switch keeps its subtitle.
    void setHint(const QString& hint);
    // A check's message under the input, in place of the hint.
    void setErrorText(std::optional<QString> error);
    const std::optional<QString>& errorText() const { return _error; }
    void setEditable(bool editable);
    // A multi-line input's height, in lines (3 to 8 unless set).
    void setLineRange(int minimum, int maximum);

    // The line edit, text edit, switch or drop-down.
    QWidget* input() const { return _input; }

signals:
    void changed();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void _showMessage();

    SettingsField _field;
    HintPlace _hintPlace;
    QWidget* _input = nullptr;
    QLineEdit* _line = nullptr;
    QPlainTextEdit* _lines = nullptr;
    SettingsSwitch* _switch = nullptr;
    QComboBox* _combo = nullptr;
    QLabel* _message = nullptr;
    SettingsOptions _choices;
    std::optional<QString> _selection;
    std::optional<QString> _error;
};

// What the editors hold, in their order: a form compares it with what it
// loaded to tell typed work that is not saved yet.
QStringList settingsEditorsState(const QList<SettingsFieldEditor*>& editors);

// The fields of a form: two columns from 700 wide when the text scale is
// under 1.5, else one; in two columns full-width editors take the whole
// line and the others (width − 20) / 2. 20 apart across, 16 between lines.
class SettingsFieldsLayout : public QLayout {
public:
    explicit SettingsFieldsLayout(QWidget* parent = nullptr);
    ~SettingsFieldsLayout() override;

    static int columnsFor(int width);
    int columnsAt(int width) const { return columnsFor(width); }

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(_items.size()); }
    QLayoutItem* itemAt(int index) const override { return _items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

    static constexpr int kTwoColumnsFrom = 700;
    static constexpr int kGapAcross = 20;
    static constexpr int kGapBetweenLines = 16;

private:
    int _arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> _items;
};
