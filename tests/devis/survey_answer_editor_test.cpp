/*
 * Opens the answer editor over a real window and drives it as a user would: a coroutine awaits the
 * dialog while the test types, clicks and waits. Controls are found by keys that spell the path to
 * a value, such as root.cameras.1.name for the name of the second camera. Saving yields an object
 * with the edited value under "value", and cancelling yields an empty optional. A test that opens
 * the editor has to bring it to an end before its Editing goes out of scope, because the coroutine
 * writes into that object.
 */
#include "core/settings_kit/settings_appearance.h"
#include "core/ui/focus_dialog.h"
#include "core/utils/async.h"
#include "devis/survey_answer_editor.h"
#include "support/widget_kit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Copies the items of a JSON array in their order; "[]" gives an empty list, which stands for a
// question without options.
QList<Json> listOf(const char* text)
{
    QList<Json> items;
    for (const Json& item : json::parse(text))
        items.append(item);
    return items;
}

// One opening of the editor over a window of its own.
struct Editing {
    QWidget host;
    bool done = false;
    std::optional<Json> result;

    // The launched task keeps this pointer, so an Editing must stay where it was built until done
    // is true. The member sent is declared further down but is still built before this body runs.
    Editing(QList<Json> options, QString label, Json value)
    {
        host.resize(900, 800);
        host.show();
        launch(&host, run(this, std::move(options), std::move(label), std::move(value)));
    }
    // What "Enregistrer" sent, in order.
    QList<Json> sent;
    // A static coroutine that takes self as a parameter, so the pointer and the moved body live in
    // the coroutine's own frame and not in a lambda's captures.
    static QCoro::Task<void> saved(Editing* self, Json body)
    {
        self->sent.append(std::move(body));
        co_return;
    }
    static QCoro::Task<void> run(Editing* self, QList<Json> options, QString label, Json value)
    {
        std::function<QCoro::Task<void>(Json)> save = [self](Json body) { return saved(self, std::move(body)); };
        // The result is stored before done is raised, so whoever waits for done can read the
        // result straight away.
        self->result = co_await editSurveyAnswer(&self->host, std::move(options), std::move(label), std::move(value), std::move(save));
        self->done = true;
    }
    SurveyAnswerDialog* dialog()
    {
        // Looks the dialog up on each call and gives null while there is none, which lets
        // waitUntil poll it.
        kit::dropDeleted();
        return host.window()->findChild<SurveyAnswerDialog*>();
    }
    template <typename T = QWidget>
    T* at(const QString& key)
    {
        kit::dropDeleted();
        return kit::byKey<T>(dialog(), key, true);
    }
    void press(const QString& key)
    {
        // Searches from the window, where at() searches from the dialog.
        kit::click(kit::byKey(host.window(), key, true));
    }
    bool waitDone() { return kit::waitUntil([this] { return done; }); }
};

TEST(SurveyAnswerEditor, ShapesAndTheirControls)
{
    // The value's type counts before the options: true gets a switch although an option is given.
    // Null and texts depend on the options: null without any gets a text area, with one a
    // drop-down. The last row checks that a number inside an object gets the same line edit as
    // 12.5 does at the root.
    const struct {
        const char* options;
        const char* value;
        const char* key;      // the control of the root value
        const char* kind;     // its class
    } shapes[] = {
        {R"([{"value":"a","label":"A"}])", "true", "root", "SettingsSwitch"},
        {R"([])", "12.5", "root", "QLineEdit"},
        {R"([])", "null", "root", "QPlainTextEdit"},
        {R"([])", R"("texte")", "root", "QPlainTextEdit"},
        {R"([{"value":"a","label":"A"}])", R"("a")", "root", "QComboBox"},
        {R"([{"key":"a","label":"A"}])", "null", "root", "QComboBox"},
        {R"([])", R"({"cameras":2,"mounting_type":"mur"})", "root.cameras", "QLineEdit"},
    };
    for (const auto& shape : shapes) {
        Editing editing(listOf(shape.options), QStringLiteral("Question"), json::parse(shape.value));
        ASSERT_TRUE(kit::waitUntil([&] { return editing.dialog(); })) << shape.value;
        QWidget* control = editing.at(QString::fromLatin1(shape.key));
        ASSERT_TRUE(control) << shape.value;
        // inherits() goes by class name and accepts subclasses, so the table can hold plain
        // strings.
        EXPECT_TRUE(control->inherits(shape.kind)) << shape.value << " " << control->metaObject()->className();
        // Cancelling also ends the coroutine before this round's Editing is destroyed.
        editing.press(QStringLiteral("survey-answer-cancel"));
        ASSERT_TRUE(editing.waitDone());
        EXPECT_FALSE(editing.result) << shape.value;
    }
}

TEST(SurveyAnswerEditor, LabelsOfMembersAndOptions)
{
    // A known member name is translated; an unknown one only has its underscores turned into
    // spaces.
    EXPECT_EQ(SurveyAnswerDialog::memberLabel(QStringLiteral("quantity")), QStringLiteral("Quantité"));
    EXPECT_EQ(SurveyAnswerDialog::memberLabel(QStringLiteral("mounting_type_x")), QStringLiteral("mounting type x"));
    // The label comes before the name, French before Dutch, and the value itself, 3 as "3", serves
    // when there is neither. An option without "value" is stored by its "key".
    EXPECT_EQ(SurveyAnswerDialog::optionLabel(json::parse(R"({"label":{"nl":"Ja","fr":"Oui"}})")), QStringLiteral("Oui"));
    EXPECT_EQ(SurveyAnswerDialog::optionLabel(json::parse(R"({"name":{"nl":"Ja"},"value":"y"})")), QStringLiteral("Ja"));
    EXPECT_EQ(SurveyAnswerDialog::optionLabel(json::parse(R"({"value":3})")), QStringLiteral("3"));
    EXPECT_EQ(SurveyAnswerDialog::optionValue(json::parse(R"({"key":"k"})")), Json("k"));

    // One option is identified by "value" and the other by "key"; the stored "non" has to tick the
    // second through its key.
    Editing editing(listOf(R"([{"value":"oui","label":{"nl":"Ja","fr":"Oui"}},{"key":"non","label":"Non"}])"), QStringLiteral("Accès"),
                    json::parse(R"(["non"])"));
    ASSERT_TRUE(kit::waitUntil([&] { return editing.dialog(); }));
    // The boxes share one object name, so they are told apart by position, which follows the order
    // of the options.
    const QList<QCheckBox*> ticks = editing.dialog()->findChildren<QCheckBox*>(QStringLiteral("root.option"));
    ASSERT_EQ(ticks.size(), 2);
    EXPECT_EQ(ticks[0]->text(), QStringLiteral("Oui"));
    EXPECT_FALSE(ticks[0]->isChecked());
    EXPECT_TRUE(ticks[1]->isChecked());
    ticks[0]->click();
    // A newly ticked value goes to the end: "oui" lands after "non" although its option comes
    // first.
    ASSERT_TRUE(kit::waitUntil([&] { return editing.dialog()->value() == json::parse(R"(["non","oui"])"); }));
    // The boxes are looked up afresh after the change of value, so nothing rests on the earlier
    // pointers.
    editing.dialog()->findChildren<QCheckBox*>(QStringLiteral("root.option")).at(1)->click();
    ASSERT_TRUE(kit::waitUntil([&] { return editing.dialog()->value() == json::parse(R"(["oui"])"); }));
    editing.press(QStringLiteral("survey-answer-save"));
    ASSERT_TRUE(editing.waitDone());
    ASSERT_TRUE(editing.result);
    EXPECT_EQ(*editing.result, json::parse(R"({"value":["oui"]})"));
}

TEST(SurveyAnswerEditor, ListsGrowByCopiesEditedApart)
{
    const Json given = json::parse(R"({"cameras":[{"name":"Entrée","existing":false}]})");
    Editing editing({}, QStringLiteral("Caméras"), given);
    ASSERT_TRUE(kit::waitUntil([&] { return editing.dialog(); }));
    EXPECT_TRUE(kit::byText(editing.dialog(), QStringLiteral("Élément 1")));
    EXPECT_TRUE(kit::byText(editing.dialog(), QStringLiteral("Existant")));
    editing.press(QStringLiteral("root.cameras.add"));
    ASSERT_TRUE(kit::waitUntil([&] { return editing.at(QStringLiteral("root.cameras.1.name")); }));
    EXPECT_TRUE(kit::byText(editing.dialog(), QStringLiteral("Élément 2")));
    auto* copyName = editing.at<QPlainTextEdit>(QStringLiteral("root.cameras.1.name"));
    // Selecting first makes the typed text replace the copied "Entrée" and not extend it.
    copyName->selectAll();
    QTest::keyClicks(copyName, QStringLiteral("Cour"));
    kit::click(editing.at(QStringLiteral("root.cameras.1.existing")));
    ASSERT_TRUE(kit::waitUntil([&] { return editing.at(QStringLiteral("root.cameras.0.remove")); }));
    editing.press(QStringLiteral("survey-answer-save"));
    ASSERT_TRUE(editing.waitDone());
    ASSERT_TRUE(editing.result);
    // Both members of the copy were changed, so an entry still tied to the first one would show up
    // here.
    EXPECT_EQ(*editing.result,
              json::parse(R"({"value":{"cameras":[{"name":"Entrée","existing":false},{"name":"Cour","existing":true}]}})"));
    // The caller's value is left as it was.
    EXPECT_EQ(given, json::parse(R"({"cameras":[{"name":"Entrée","existing":false}]})"));
}

TEST(SurveyAnswerEditor, TextListsAndRemoval)
{
    Editing editing({}, QStringLiteral("Remarques"), json::parse(R"([])"));
    ASSERT_TRUE(kit::waitUntil([&] { return editing.dialog(); }));
    editing.press(QStringLiteral("root.add"));
    ASSERT_TRUE(kit::waitUntil([&] { return editing.at<QPlainTextEdit>(QStringLiteral("root.0")); }));
    // An empty list has nothing to copy, so its first item is an empty text; the next add copies
    // the "12" typed meanwhile.
    EXPECT_EQ(editing.dialog()->value(), json::parse(R"([""])"));
    QTest::keyClicks(editing.at<QPlainTextEdit>(QStringLiteral("root.0")), QStringLiteral("12"));
    editing.press(QStringLiteral("root.add"));
    ASSERT_TRUE(kit::waitUntil([&] { return editing.at(QStringLiteral("root.1")); }));
    EXPECT_EQ(editing.dialog()->value(), json::parse(R"(["12","12"])"));
    editing.press(QStringLiteral("root.0.remove"));
    // Items are keyed by position: with the first removed, the one left becomes root.0 and root.1
    // disappears.
    ASSERT_TRUE(kit::waitUntil([&] { return !editing.at(QStringLiteral("root.1")); }));
    editing.press(QStringLiteral("survey-answer-save"));
    ASSERT_TRUE(editing.waitDone());
    // A number-like text stays a text.
    EXPECT_EQ(*editing.result, json::parse(R"({"value":["12"]})"));
}

TEST(SurveyAnswerEditor, NumbersReadWithACommaAndAreCheckedOnSave)
{
    // The comma is read as the decimal mark and spaces are dropped, so " 0,005 " becomes 0.005 and
    // "1 200" becomes 1200. A point together with a comma is refused, and so is the twenty-digit
    // number, which exceeds a signed 64-bit integer.
    const struct {
        const char* typed;
        const char* stored; // null: the dialog stays open
    } cases[] = {{"2,5", "2.5"}, {"12", "12"}, {" 0,005 ", "0.005"}, {"-3,0", "-3.0"}, {"1 200", "1200"}, {"abc", nullptr}, {"", nullptr},
                 // An exponent used to read as another number.
                 {"1e3", nullptr}, {"1.234,5", nullptr}, {"12345678901234567890", nullptr}};
    for (const auto& c : cases) {
        Editing editing({}, QStringLiteral("Hauteur"), json::parse("1"));
        ASSERT_TRUE(kit::waitUntil([&] { return editing.at<QLineEdit>(QStringLiteral("root")); }));
        auto* field = editing.at<QLineEdit>(QStringLiteral("root"));
        field->selectAll();
        // Clears the initial 1 even in the case that types nothing; otherwise the empty text would
        // never be tested.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, QString::fromUtf8(c.typed));
        // No error shows while typing, since the check waits for the save.
        EXPECT_FALSE(editing.at(QStringLiteral("root.error"))) << c.typed;
        editing.press(QStringLiteral("survey-answer-save"));
        if (c.stored) {
            ASSERT_TRUE(editing.waitDone()) << c.typed;
            ASSERT_TRUE(editing.result);
            // Compares the written text, which tells -3.0 from -3 where a comparison of numbers
            // might not.
            EXPECT_EQ(editing.result->dump(), std::string(R"({"value":)") + c.stored + "}") << c.typed;
        } else {
            ASSERT_TRUE(kit::waitUntil([&] { return editing.at<QLabel>(QStringLiteral("root.error")); })) << c.typed;
            EXPECT_EQ(editing.at<QLabel>(QStringLiteral("root.error"))->text(), QStringLiteral("Nombre invalide."));
            EXPECT_FALSE(editing.done);
            // A refused save leaves the coroutine waiting, so the dialog is cancelled to end it.
            editing.press(QStringLiteral("survey-answer-cancel"));
            ASSERT_TRUE(editing.waitDone());
            EXPECT_FALSE(editing.result);
        }
    }
}

} // namespace
