#include "clients/widgets/name_text_formatters.h"
#include "support/widget_kit.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

TEST(NameTextFormatters, ReshapeWhileTyping)
{
    QLineEdit first;
    FirstNameTextFormatter::install(&first);
    kit::typeText(&first, QStringLiteral("jean-pierre o'neil"));
    EXPECT_EQ(first.text(), "Jean-Pierre O'Neil");
    EXPECT_EQ(first.cursorPosition(), first.text().size());

    first.clear();
    kit::typeText(&first, QStringLiteral("MARIE  anne"));
    EXPECT_EQ(first.text(), "Marie  Anne");

    QLineEdit last;
    LastNameTextFormatter::install(&last);
    kit::typeText(&last, QStringLiteral("dupont"));
    EXPECT_EQ(last.text(), "DUPONT");

    // A text the program sets is left as it is.
    last.setText(QStringLiteral("van Damme"));
    EXPECT_EQ(last.text(), "van Damme");
}

TEST(NameTextFormatters, EditInTheMiddleKeepsTheCaret)
{
    QLineEdit first;
    FirstNameTextFormatter::install(&first);
    first.setText(QStringLiteral("Jean Marc"));
    first.setCursorPosition(5);
    kit::typeText(&first, QStringLiteral("-"));
    // "Jean -Marc": the caret stays after the typed hyphen.
    EXPECT_EQ(first.text(), "Jean -Marc");
    EXPECT_EQ(first.cursorPosition(), 6);
    first.setCursorPosition(1);
    kit::typeText(&first, QStringLiteral("X"));
    EXPECT_EQ(first.text(), "Jxean -Marc");
    EXPECT_EQ(first.cursorPosition(), 2);

    // Upper-casing "ß" lengthens the text: the caret keeps its distance from the end.
    QLineEdit last;
    LastNameTextFormatter::install(&last);
    last.setText(QStringLiteral("DUPONT"));
    last.setCursorPosition(3);
    kit::typeText(&last, QStringLiteral("ß"));
    EXPECT_EQ(last.text(), "DUPSSONT");
    EXPECT_EQ(last.cursorPosition(), 5);
}

TEST(NameTextFormatters, FormatEditUpdate)
{
    const FirstNameTextFormatter first;
    TextFieldValue edited{QStringLiteral("élise d’arc"), 3, 3, 0, 5};
    const TextFieldValue shown = first.formatEditUpdate({}, edited);
    EXPECT_EQ(shown.text, "Élise D’Arc");
    EXPECT_EQ(shown.selectionStart, 3);
    EXPECT_EQ(shown.selectionEnd, 3);
    EXPECT_EQ(shown.composingStart, -1);
    EXPECT_EQ(shown.composingEnd, -1);

    // A selection collapses at its end; the caret is clamped to the text.
    const LastNameTextFormatter last;
    EXPECT_EQ(last.formatEditUpdate({}, TextFieldValue{QStringLiteral("straße"), 1, 4}).selectionEnd, 5);
    EXPECT_EQ(NameTextFormatter::_formatted(TextFieldValue{QStringLiteral("abcdef"), 0, 1}, QStringLiteral("ab")).selectionEnd, 0);
}
