/*
 * Rewrites a name field's text after each user edit: the textEdited handler packs text and
 * selection into a TextFieldValue, the subclass's reshape changes the text, and _formatted places
 * the caret.
 */
#include "clients/widgets/name_text_formatters.h"

#include "clients/services/client_rules.h"

#include <QLineEdit>

#include <algorithm>

NameTextFormatter::NameTextFormatter(QLineEdit* field) : QObject(field)
{
    // Without a field the formatter still works through direct calls to formatEditUpdate.
    if (!field)
        return;
    connect(field, &QLineEdit::textEdited, this, [this, field] {
        TextFieldValue edited;
        edited.text = field->text();
        const int caret = field->cursorPosition();
        edited.selectionStart = field->hasSelectedText() ? field->selectionStart() : caret;
        edited.selectionEnd = field->hasSelectedText() ? field->selectionEnd() : caret;
        const TextFieldValue shown = formatEditUpdate({}, edited);
        // setText does not emit textEdited, so the handler does not call itself.
        if (shown.text != edited.text)
            field->setText(shown.text);
        field->setCursorPosition(shown.selectionEnd);
    });
}

TextFieldValue NameTextFormatter::formatEditUpdate(const TextFieldValue&, const TextFieldValue& newValue) const
{
    return _formatted(newValue, reshape(newValue.text));
}

TextFieldValue NameTextFormatter::_formatted(const TextFieldValue& value, const QString& result)
{
    TextFieldValue out = value;
    out.text = result;
    const int length = int(result.size());
    // For "straße" with the caret at 5, "STRASSE" gives 7 + 5 - 6 = 6, still before the last
    // letter.
    const int caret = std::clamp(length + value.selectionEnd - int(value.text.size()), 0, length);
    out.selectionStart = caret;
    out.selectionEnd = caret;
    out.composingStart = -1;
    out.composingEnd = -1;
    return out;
}

QString FirstNameTextFormatter::reshape(const QString& text) const { return capitalizeFirstNameWords(text); }

QString LastNameTextFormatter::reshape(const QString& text) const { return text.toUpper(); }
