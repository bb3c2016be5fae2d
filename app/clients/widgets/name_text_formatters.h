#pragma once

#include <QObject>
#include <QString>

class QLineEdit;

// What a text field holds on an edit: its text, its selection and the
// range an input method is composing (-1 when none).
struct TextFieldValue {
    QString text;
    int selectionStart = 0;
    int selectionEnd = 0;
    int composingStart = -1;
    int composingEnd = -1;
};

// Reshapes each edit of a name field while it is typed, the caret kept at
// the same distance from the end of the text (also when a change of case
// makes the text longer, "ß" -> "SS"). Installed on a QLineEdit, it reshapes
// the user's edits only, not texts the program sets.
class NameTextFormatter : public QObject {
public:
    // The value to show for the new one; the previous one is not looked at.
    TextFieldValue formatEditUpdate(const TextFieldValue& oldValue, const TextFieldValue& newValue) const;
    virtual QString reshape(const QString& text) const = 0;

    // The value with result as its text: a collapsed caret as far from the
    // end as the new selection's end was, no composing range.
    static TextFieldValue _formatted(const TextFieldValue& value, const QString& result);

protected:
    explicit NameTextFormatter(QLineEdit* field);
};

// Lower case with a capital at the start of each word (after a blank, "-", "'" or "’").
class FirstNameTextFormatter : public NameTextFormatter {
public:
    // The formatter belongs to the field.
    static FirstNameTextFormatter* install(QLineEdit* field) { return new FirstNameTextFormatter(field); }
    explicit FirstNameTextFormatter(QLineEdit* field = nullptr) : NameTextFormatter(field) {}
    QString reshape(const QString& text) const override;
};

// Upper case as a whole.
class LastNameTextFormatter : public NameTextFormatter {
public:
    static LastNameTextFormatter* install(QLineEdit* field) { return new LastNameTextFormatter(field); }
    explicit LastNameTextFormatter(QLineEdit* field = nullptr) : NameTextFormatter(field) {}
    QString reshape(const QString& text) const override;
};
