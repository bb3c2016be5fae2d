/*
 * Types into settings forms and dialogs through their widgets, then compares the JSON they hand
 * over with exact expected values. The form tests use a harness whose owner object plays the
 * server: it holds the stored document, counts loads, records saves, and can hold an answer back
 * or fail it. A form reloads after a successful save, so a test that cares about the reloaded text
 * sets the owner's document before saving. The dialog tests start a coroutine task on a shown
 * window, wait until the dialog can be found, act on it, then await the task for its result. An
 * empty result means cancelled, while a refused or failed save leaves the task unfinished and the
 * dialog open.
 */
#include "core/settings_kit/settings_appearance.h"
#include "core/settings_kit/settings_dialog.h"
#include "core/settings_kit/settings_editors.h"
#include "core/settings_kit/settings_iban.h"

#include "settings_form_fixture.h"

#include <gtest/gtest.h>

namespace {

// The key doubles as the label, which is why the expected messages below begin with the key, as in
// "count : nombre attendu.".
SettingsField field(const char* key, SettingsFieldType type, SettingsOptions options = {}, const char* hint = "")
{
    return SettingsField{QString::fromUtf8(key), QString::fromUtf8(key), type, std::move(options), QString::fromUtf8(hint)};
}

// The order matters: "email" comes first, so it is what a select falls back to when the stored
// value is absent or matches no option.
const SettingsOptions kSending = {{"email", "E-mail"}, {"post", "Courrier"}, {"peppol", "Peppol"}};

} // namespace

// Reading is narrow: the boolean true, the number 1 (also written 1.0) and the text "1" turn a
// toggle on. The text "true", the number 2, null and an object leave it off.
TEST(SettingsForm, TogglesReadOnlyTrueOneAndTextOne)
{
    struct Case {
        const char* stored;
        bool on;
    };
    // The stored column is JSON source, so the entries with inner quotes are texts and the bare
    // ones are numbers, booleans or null.
    const Case cases[] = {{"true", true}, {"1", true}, {R"("1")", true}, {"1.0", true}, {R"("true")", false},
                          {"0", false}, {"false", false}, {"null", false}, {"2", false}, {R"({"a":1})", false}};
    QList<SettingsField> fields;
    Json document = Json::object();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        // Named so that its bytes live until the call on the next line has copied them into a
        // QString.
        const QByteArray key = "flags.t" + QByteArray::number(i);
        fields.append(field(key.constData(), SettingsFieldType::toggle));
        // The nested object is created on first access, and the document path matches the dotted
        // key: "flags.t3" reads document["flags"]["t3"].
        document["flags"]["t" + std::to_string(i)] = Json::parse(cases[i].stored);
    }
    FormHarness harness(fields, document);
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(harness.editor(QStringLiteral("flags.t%1").arg(i))->isOn(), cases[i].on) << cases[i].stored;

    // Saving normalises what was stored: 1 and "1" go back as true, 2 and null as false, so the
    // payload holds real booleans whatever came in.
    harness.save();
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(harness.lastSaved()["flags"]["t" + std::to_string(i)], Json(cases[i].on)) << cases[i].stored;
}

// Covers what a select shows and sends when its stored value is known, unknown, missing or a
// number, and when the document brings its own option map under "_options".
TEST(SettingsForm, SelectsAndLoadedOptions)
{
    const QList<SettingsField> fields = {
        field("known", SettingsFieldType::select, kSending),
        field("unknown", SettingsFieldType::select, kSending),
        field("absent", SettingsFieldType::select, kSending),
        field("empty", SettingsFieldType::select),
        field("method", SettingsFieldType::select, kSending),
        field("numeric", SettingsFieldType::select, {{"7", "Sept"}}),
    };
    // The number 2 under "method" has to match the option key "2", which is text. The map for
    // "absent" is not an object, so that field keeps its declared options.
    const Json document = Json::parse(R"({
        "known": "post", "unknown": "fax", "empty": "x", "method": 2, "numeric": 7,
        "_options": {"method": {"": "Par défaut", "2": "Peppol seulement", "3": "Courrier", "4": null}, "absent": "not a map"}})");
    FormHarness harness(fields, document);

    EXPECT_EQ(harness.editor("known")->selection(), "post");
    // "fax" is not among the declared options, so the first one is selected, just as for the key
    // missing from the document.
    EXPECT_EQ(harness.editor("unknown")->selection(), "email");
    EXPECT_EQ(harness.editor("absent")->selection(), "email");
    // With no option at all there is nothing to fall back to: the stored "x" is not shown, the
    // selection is empty and the combo box index is -1.
    EXPECT_EQ(harness.editor("empty")->selection(), std::nullopt);
    EXPECT_EQ(qobject_cast<QComboBox*>(harness.editor("empty")->input())->currentIndex(), -1);
    // The loaded options replace the declared ones entirely.
    auto* method = qobject_cast<QComboBox*>(harness.editor("method")->input());
    // Four entries, including the one with an empty key and the one with a null label. Asserted
    // because the item reads below rely on that count.
    ASSERT_EQ(method->count(), 4);
    EXPECT_EQ(method->itemText(0), "Par défaut");
    // A label left null shows no "null".
    EXPECT_EQ(method->itemText(3), "");
    EXPECT_EQ(method->currentText(), "Peppol seulement");
    EXPECT_EQ(harness.editor("numeric")->selection(), "7");

    harness.save();
    const Json first = harness.lastSaved();
    EXPECT_EQ(first["known"], "post");
    // The fallback shown on screen is also what gets saved, so saving an untouched form replaces
    // "fax" by "email".
    EXPECT_EQ(first["unknown"], "email");
    EXPECT_EQ(first["absent"], "email");
    // Checks for the key first: the field must be sent as an explicit null, which a missing key
    // would not prove.
    EXPECT_TRUE(first.contains("empty") && first["empty"].is_null());
    EXPECT_EQ(first["method"], "2"); // the key, as text
    EXPECT_EQ(first["numeric"], "7");
    // The option map belongs to loading and must not travel back in the payload.
    EXPECT_FALSE(first.contains("_options"));

    // The index counts from zero over the loaded options "", "2", "3" and "4", so 2 picks the key
    // "3".
    harness.choose("method", 2);
    harness.save();
    EXPECT_EQ(harness.lastSaved()["method"], "3");
}

// Runs one form through many inputs in turn. A rejected text must stay in its field with a message
// and send nothing. An accepted one must clear the error and add exactly one save.
TEST(SettingsForm, ChecksRunOnSaveOnly)
{
    const QList<SettingsField> fields = {
        field("count", SettingsFieldType::integer),
        field("email", SettingsFieldType::email),
        field("iban", SettingsFieldType::iban),
        field("note", SettingsFieldType::text, {}, "Visible sur les factures"),
    };
    struct Case {
        const char* key;
        const char* text;
        // Doubles as the switch between the two outcomes: no message means the text is accepted
        // and "saved" is compared.
        std::optional<QString> message;
        const char* saved; // JSON of the saved value when accepted
    };
    const QString email = SettingsForm::emailMessage();
    // Integers pass through several steps. Outer and inner spaces are dropped, so "1 200" gives
    // 1200. "-3" and "1.5" do read as numbers, hence their own messages, while "12a", "1e3" and a
    // twenty-digit value count as not a number. The IBAN messages are built from the text without
    // its spaces, but an accepted IBAN is saved as typed, spaces and lower case included.
    const Case cases[] = {
        {"count", "", std::nullopt, "null"},
        {"count", "  42  ", std::nullopt, "42"},
        {"count", "-3", QStringLiteral("count : nombre positif attendu."), nullptr},
        {"count", "+8", std::nullopt, "8"},
        {"count", "1 200", std::nullopt, "1200"},
        {"count", "12a", QStringLiteral("count : nombre attendu."), nullptr},
        {"count", "15 j", QStringLiteral("count : nombre attendu."), nullptr},
        {"count", "1e3", QStringLiteral("count : nombre attendu."), nullptr},
        {"count", "1.5", QStringLiteral("count : nombre entier attendu."), nullptr},
        {"count", "99999999999999999999", QStringLiteral("count : nombre attendu."), nullptr},
        {"email", "marie@acme.be", std::nullopt, R"("marie@acme.be")"},
        {"email", " marie@acme.be ", std::nullopt, R"("marie@acme.be")"},
        {"email", "marie@acme", email, nullptr},
        {"email", "marie@.be", email, nullptr},
        {"email", "ma rie@acme.be", email, nullptr},
        {"email", "a@b@c.be", email, nullptr},
        {"iban", "gb82 west 1234 5698 7654 32", std::nullopt, R"("gb82 west 1234 5698 7654 32")"},
        {"iban", "GB82 WEST 1234 5698 7654 33", ibanValidationError("GB82WEST12345698765433"), nullptr},
        {"iban", "BE68 5390 0754 70", ibanValidationError("BE685390075470"), nullptr},
        {"iban", "12345678901234567", ibanValidationError("12345678901234567"), nullptr},
        {"note", "  texte libre  ", std::nullopt, R"("texte libre")"},
    };
    FormHarness harness(fields, Json::object());
    for (const Case& c : cases) {
        harness.type(c.key, QString::fromUtf8(c.text));
        // Typing checks nothing.
        EXPECT_EQ(harness.editor(c.key)->errorText(), std::nullopt) << c.text;
        // Taken after typing and before saving, so the comparison covers this case's save alone
        // and not those of earlier cases.
        const qsizetype before = harness.owner->saved.size();
        harness.save();
        EXPECT_EQ(harness.editor(c.key)->errorText(), c.message) << c.text;
        if (c.message) {
            EXPECT_EQ(harness.owner->saved.size(), before) << c.text;
            // A refusal must not rewrite the input: the text is compared untrimmed, exactly as it
            // was typed.
            EXPECT_EQ(harness.text(c.key), QString::fromUtf8(c.text)) << c.text;
            auto* message = kit::byKey<QLabel>(harness.form, QStringLiteral("settings-field-message-") + c.key);
            EXPECT_EQ(message->text(), *c.message);
            // Empties the refused field and saves again, so its error does not block the next
            // case, which may concern another field of the same form.
            harness.type(c.key, QString());
            harness.save();
        } else {
            // Asserted rather than expected, since the next line reads the last saved record and
            // would otherwise look at an older one.
            ASSERT_EQ(harness.owner->saved.size(), before + 1) << c.text;
            EXPECT_EQ(harness.lastSaved()[c.key], Json::parse(c.saved)) << c.text;
        }
        // Leaves an empty stored document after each case, so a later reload brings no value from
        // an earlier one.
        harness.owner->document = Json::object();
    }
    // The hint stands under its input.
    EXPECT_EQ(kit::byKey<QLabel>(harness.form, QStringLiteral("settings-field-message-note"))->text(), "Visible sur les factures");
}

// Dotted keys are paths: they read from nested objects and rebuild the nesting on save. The fields
// "x" and "x.y" overlap on purpose, to fix what happens when one path runs through another's
// value.
TEST(SettingsForm, NestedPayload)
{
    const QList<SettingsField> fields = {
        field("company.name", SettingsFieldType::text),
        field("company.address.city", SettingsFieldType::text),
        field("x", SettingsFieldType::text),
        field("x.y", SettingsFieldType::integer),
    };
    FormHarness harness(fields, Json::parse(R"({"company":{"name":"Acme","address":{"city":"Liège"}},"x":{"y":4}})"));
    EXPECT_EQ(harness.text("company.address.city"), "Liège");
    // A text field whose stored value is an object shows that object as compact JSON.
    EXPECT_EQ(harness.text("x"), R"({"y":4})");
    // "x" is written first, as the text of its JSON. "x.y" then needs an object at "x", replaces
    // the text and puts 4 in it, so the document comes back unchanged.
    harness.save();
    // A later path through a text replaces it by an object.
    EXPECT_EQ(harness.lastSaved().dump(), R"({"company":{"name":"Acme","address":{"city":"Liège"}},"x":{"y":4}})");
}

// A stored password is not sent back unless something was typed, so saving another field cannot
// overwrite it with an empty value.
TEST(SettingsForm, PasswordSentAsTypedOnlyWhenFilled)
{
    FormHarness harness({field("name", SettingsFieldType::text), field("smtp.password", SettingsFieldType::password)},
                        Json::parse(R"({"name":"A","smtp":{"password":"stored"}})"));
    harness.save();
    // The whole "smtp" object is missing, not just the password inside it: an untouched password
    // creates no empty parent.
    EXPECT_EQ(harness.lastSaved().dump(), R"({"name":"A"})");
    EXPECT_EQ(harness.text("name"), "A");
    // The outer spaces are part of the password. Unlike a text field, which is trimmed, it must
    // reach the payload unchanged.
    harness.type("smtp.password", QStringLiteral(" s3cret "));
    EXPECT_EQ(harness.text("name"), "A");
    harness.save();
    EXPECT_EQ(harness.lastSaved().dump(), R"({"name":"A","smtp":{"password":" s3cret "}})");
    // The save empties the input again, so the typed secret does not linger on screen or go out
    // with the next save.
    EXPECT_EQ(harness.text("smtp.password"), "");
}

// Follows the form through a successful save, a refused save, and a save that succeeds but whose
// reload fails.
TEST(SettingsForm, SavedMessageReloadAndFailures)
{
    for (const bool notify : {true, false}) {
        FormHarness harness({field("name", SettingsFieldType::text)}, Json::parse(R"({"name":"Avant"})"), notify);
        EXPECT_EQ(harness.owner->loads, 1);
        harness.type("name", QStringLiteral("Après"));
        // Differs from what was typed, so the check after the save tells whether the form shows
        // the stored text or merely kept its own.
        harness.owner->document = Json::parse(R"({"name":"Comme stocké"})");
        harness.save();
        EXPECT_EQ(harness.owner->loads, 2);
        EXPECT_EQ(harness.text("name"), "Comme stocké");
        // Without the notify flag a successful save says nothing, though the reload above still
        // takes place.
        EXPECT_EQ(harness.snack(), notify ? QStringLiteral("Coordonnées : enregistré.") : QString());
    }

    FormHarness harness({field("name", SettingsFieldType::text)}, Json::parse(R"({"name":"Avant"})"));
    harness.owner->saveFailure = QStringLiteral("Champ refusé");
    harness.type("name", QStringLiteral("Tapé"));
    // Holds the answer back so the saving state lasts long enough to be looked at. It has to be
    // set before the click.
    harness.owner->held = true;
    kit::click(kit::byKey(&harness.window, QStringLiteral("settings-form-save")));
    kit::settle();
    // While saving: inputs and the button disabled.
    auto* button = kit::byKey<QPushButton>(&harness.window, QStringLiteral("settings-form-save"));
    EXPECT_TRUE(harness.form->isSaving());
    EXPECT_EQ(button->text(), "Enregistrement…");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(harness.editor("name")->input()->isEnabled());
    harness.owner->held = false;
    harness.waitLoaded();
    EXPECT_EQ(harness.snack(), "Champ refusé");
    EXPECT_EQ(harness.text("name"), "Tapé");
    // The count stays at the initial load: reloading after a refused save would replace the typed
    // text the user still has to correct.
    EXPECT_EQ(harness.owner->loads, 1);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->text(), "Enregistrer");

    // A failed reload after a save shows the error and "Réessayer".
    harness.owner->saveFailure.reset();
    harness.owner->loadFailure = QStringLiteral("Serveur indisponible");
    harness.save();
    EXPECT_EQ(harness.form->error(), "Serveur indisponible");
    EXPECT_EQ(kit::byKey<QLabel>(&harness.window, QStringLiteral("settings-form-error"))->text(), "Serveur indisponible");
    // The error takes the place of the form, so the save button must not be found until a retry
    // has worked.
    EXPECT_FALSE(kit::byKey(&harness.window, QStringLiteral("settings-form-save"), true));
    harness.owner->loadFailure.reset();
    kit::click(kit::byKey(&harness.window, QStringLiteral("settings-form-retry")));
    harness.waitLoaded();
    EXPECT_EQ(harness.form->error(), std::nullopt);
    EXPECT_TRUE(kit::byKey(&harness.window, QStringLiteral("settings-form-save"), true));
}

// Two columns need enough width for the current text size. The test narrows that in two separate
// ways, first by larger text at nearly the same width, then by a smaller window at normal text
// size.
TEST(SettingsForm, ColumnsFollowWidthAndTextScale)
{
    const QList<SettingsField> fields = {field("a", SettingsFieldType::text), field("b", SettingsFieldType::text),
                                         field("c", SettingsFieldType::multiline), field("d", SettingsFieldType::toggle),
                                         field("e", SettingsFieldType::email)};
    FormHarness harness(fields, Json::object(), true, 900);
    kit::settle();
    const QRect a = harness.editor("a")->geometry();
    const QRect b = harness.editor("b")->geometry();
    const QRect c = harness.editor("c")->geometry();
    EXPECT_EQ(harness.form->columns(), 2);
    EXPECT_EQ(a.top(), b.top());
    // QRect::right() is left + width - 1, hence the extra 1 here and the added 1 in the width
    // below.
    EXPECT_EQ(b.left() - a.right() - 1, SettingsFieldsLayout::kGapAcross);
    // The multiline field takes a whole line: it spans both columns and the gap between them.
    EXPECT_EQ(c.width(), b.right() - a.left() + 1);
    EXPECT_GE(c.top(), a.bottom() + SettingsFieldsLayout::kGapBetweenLines);

    setSettingsTextScaleForTesting(1.5);
    harness.form->updateGeometry();
    // One pixel more than the 900 given to the harness: resizing to an equal size would send no
    // resize event, and the columns might not be worked out again.
    harness.window.resize(901, 900);
    kit::settle();
    EXPECT_EQ(harness.form->columns(), 1);
    EXPECT_GT(harness.editor("b")->geometry().top(), harness.editor("a")->geometry().top());
    // The scale is shared by the whole process, so it must be put back before the width check and
    // before other tests run.
    setSettingsTextScaleForTesting(std::nullopt);

    harness.window.resize(640, 900);
    kit::settle();
    EXPECT_EQ(harness.form->columns(), 1);
    EXPECT_EQ(harness.editor("a")->width(), harness.editor("c")->width());
}

// Deletes a form while its load, then its save, is still waiting. The late answer must find its
// way to the end without touching the destroyed form.
TEST(SettingsForm, GoneWhileLoadingOrSavingChangesNothing)
{
    // Answers held until the form is gone.
    auto owner = std::make_shared<FormOwner>();
    owner->held = true;
    QWidget window;
    // Built by hand rather than by the harness, because the load must already be held when the
    // form starts it. Both callbacks capture the shared owner by value, so it outlives the form.
    auto* form = new SettingsForm(QStringLiteral("T"), {}, {field("name", SettingsFieldType::text)},
                                  [owner] { return formOwnerLoad(owner); },
                                  [owner](Json payload) { return formOwnerSave(owner, std::move(payload)); }, {}, true, &window);
    window.show();
    kit::settle();
    EXPECT_TRUE(form->isLoading());
    delete form;
    owner->held = false;
    // Waits for the load itself to end. Without this the test could finish before the late answer
    // had a chance to do harm.
    ASSERT_TRUE(kit::waitUntil([&] { return owner->ended == 1; }));
    kit::settle();
    EXPECT_EQ(owner->loads, 1);

    FormHarness harness({field("name", SettingsFieldType::text)}, Json::object());
    harness.owner->held = true;
    kit::click(kit::byKey(&harness.window, QStringLiteral("settings-form-save")));
    // Deletes the form straight after the click, while the save is held.
    delete harness.form.data();
    harness.owner->held = false;
    // The write still arrives at the owner: deleting the form does not take back a save already
    // under way.
    EXPECT_TRUE(kit::waitUntil([&] { return harness.owner->saved.size() == 1; }));
    kit::settle();
    EXPECT_EQ(harness.owner->saved.size(), 1);
    EXPECT_EQ(harness.snack(), QString());
}

// ------------------------------------------------------------------ dialog

namespace {

// The save callback of the dialog tests. Both parameters are taken by value because the coroutine
// runs on after its caller has returned. The failure is looked up after the wait and thrown before
// the record is appended, so a failed attempt leaves the saved list untouched.
QCoro::Task<void> settingsDialogSaveStep(std::shared_ptr<FormOwner> owner, Json record)
{
    co_await delay(owner->wait);
    if (owner->saveFailure)
        throw Exception(*owner->saveFailure);
    owner->saved.append(record);
}

// One dialog on its own window. Members are destroyed in reverse order, so the task goes before
// the window it was started on. The task is optional because the window has to be shown first.
struct DialogRun {
    QWidget window;
    std::optional<QCoro::Task<std::optional<Json>>> task;

    // Looked up at each call: null until the dialog has opened and again once it has closed.
    SettingsDialogForm* form() { return kit::byKey<SettingsDialogForm>(&window, QStringLiteral("settings-dialog")); }
    void type(const QString& key, const QString& text)
    {
        // The dialog must be open, since the result of form() is used without a check.
        typeIntoSettingsEditor(form()->editor(key), text);
    }
};

} // namespace

// Shows where the dialog differs from the form: a stored password is prefilled, the number 1 does
// not turn a toggle on, and the email text is not checked.
TEST(SettingsDialog, PrefillAndResult)
{
    const QList<SettingsField> fields = {
        field("count", SettingsFieldType::integer),
        field("ratio", SettingsFieldType::integer),
        field("label", SettingsFieldType::text, {}, "#RRGGBB"),
        field("notes", SettingsFieldType::multiline),
        field("secret", SettingsFieldType::password),
        field("flags.on", SettingsFieldType::toggle),
        field("flags.one", SettingsFieldType::toggle),
        field("method", SettingsFieldType::select, kSending),
        field("none", SettingsFieldType::select),
        field("mail", SettingsFieldType::email),
    };
    // "fax" is not an option, "mail" is not an address, "keep" belongs to no field, and "ratio"
    // and "notes" are missing, so one document covers the fallbacks.
    const Json initial = Json::parse(R"({"count":3,"label":"","secret":"s3cret","flags":{"on":true,"one":1},"method":"fax","mail":"pas un mail","keep":1})");
    DialogRun run;
    run.window.resize(900, 900);
    run.window.show();
    run.task.emplace(showSettingsDialog(&run.window, fields, QStringLiteral("Modifier"), initial));
    ASSERT_TRUE(kit::waitUntil([&] { return run.form() != nullptr; }));
    SettingsDialogForm* form = run.form();
    EXPECT_EQ(form->editor("count")->text(), "3");
    EXPECT_EQ(form->editor("secret")->text(), "s3cret"); // prefilled, masked
    EXPECT_EQ(qobject_cast<QLineEdit*>(form->editor("secret")->input())->echoMode(), QLineEdit::Password);
    EXPECT_EQ(qobject_cast<QLineEdit*>(form->editor("label")->input())->placeholderText(), "#RRGGBB");
    EXPECT_TRUE(form->editor("flags.on")->isOn());
    EXPECT_FALSE(form->editor("flags.one")->isOn()); // only true counts here
    EXPECT_EQ(form->editor("method")->selection(), "email");
    EXPECT_EQ(form->editor("none")->selection(), std::nullopt);
    EXPECT_NE(kit::byText(&run.window, QStringLiteral("Modifier")), nullptr);

    run.type("count", QStringLiteral("12 "));
    run.type("ratio", QStringLiteral("1.5"));
    run.type("notes", QStringLiteral("  deux\nlignes  "));
    // A number that does not read is refused under its input, never closed with null.
    kit::click(kit::byKey(&run.window, QStringLiteral("settings-dialog-save")));
    EXPECT_EQ(form->editor("ratio")->errorText(), QStringLiteral("ratio : nombre entier attendu."));
    EXPECT_EQ(form->editor("ratio")->text(), QStringLiteral("1.5"));
    // The refused save must leave the task pending; a dialog that had closed here would have
    // finished it.
    EXPECT_FALSE(run.task->isReady());
    run.type("ratio", QString());
    kit::click(kit::byKey(&run.window, QStringLiteral("settings-dialog-save")));
    // Awaiting moves the task out, so it cannot be asked for its state afterwards.
    const std::optional<Json> result = kit::await(std::move(*run.task));
    ASSERT_TRUE(result);
    // The result follows the field order and holds the declared fields alone, so "keep" is gone.
    // Empty inputs become null, outer spaces are trimmed but the inner line break stays, and the
    // number 1 has become false.
    EXPECT_EQ(result->dump(),
              R"({"count":12,"ratio":null,"label":null,"notes":"deux\nlignes","secret":"s3cret","flags":{"on":true,"one":false},)"
              R"("method":"email","none":null,"mail":"pas un mail"})");
    EXPECT_EQ(kit::byKey(&run.window, QStringLiteral("settings-dialog")), nullptr);
}

// A cancelled dialog gives no value at all, which callers can tell apart from a record whose
// fields are null.
TEST(SettingsDialog, CancelGivesNothing)
{
    DialogRun run;
    run.window.resize(900, 700);
    run.window.show();
    run.task.emplace(showSettingsDialog(&run.window, {field("a", SettingsFieldType::text)}, QStringLiteral("T")));
    ASSERT_TRUE(kit::waitUntil([&] { return run.form() != nullptr; }));
    kit::click(kit::byKey(&run.window, QStringLiteral("settings-dialog-cancel")));
    EXPECT_EQ(kit::await(std::move(*run.task)), std::nullopt);
}

// Uses French number forms as well: "0,004" reads as a number and is refused for not being whole,
// while "1.234,5" does not read at all.
TEST(SettingsDialog, AWholeNumberThatDoesNotReadIsRefusedInsideAndNothingIsSaved)
{
    // "15 j" in a record dialog used to close it and save the field as null.
    const struct {
        const char* typed;
        const char* refusal; // null: saved as the number
        const char* saved;
    } cases[] = {
        {"15 j", "Jours après l’échéance : nombre attendu.", nullptr},
        {"abc", "Jours après l’échéance : nombre attendu.", nullptr},
        {"1e3", "Jours après l’échéance : nombre attendu.", nullptr},
        {"-5", "Jours après l’échéance : nombre positif attendu.", nullptr},
        {"1.234,5", "Jours après l’échéance : nombre attendu.", nullptr},
        {"0,004", "Jours après l’échéance : nombre entier attendu.", nullptr},
        {"12345678901234567890", "Jours après l’échéance : nombre attendu.", nullptr},
        {" 15 ", nullptr, "15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto owner = std::make_shared<FormOwner>();
        DialogRun run;
        run.window.resize(900, 700);
        run.window.show();
        SettingsDialogSave save = [owner](Json record) { return settingsDialogSaveStep(owner, std::move(record)); };
        // Here key and label differ: the message must name the label, the saved record the key.
        const SettingsField days{QStringLiteral("days_after_due"), QStringLiteral("Jours après l’échéance"), SettingsFieldType::integer};
        run.task.emplace(showSettingsDialog(&run.window, {days}, QStringLiteral("Niveau"), Json::object(),
                                            SettingsDialogWrite{save, AfterUnknown::nothingToRead("a test write reads nothing back")}));
        ASSERT_TRUE(kit::waitUntil([&] { return run.form() != nullptr; }));
        run.type("days_after_due", QString::fromUtf8(c.typed));
        kit::click(kit::byKey(&run.window, QStringLiteral("settings-dialog-save")));
        // The check comes before the save step, so a refusal leaves the owner's list empty and the
        // dialog open. Cancelling then ends the task before the window goes.
        if (c.refusal) {
            EXPECT_EQ(run.form()->editor("days_after_due")->errorText(), QString::fromUtf8(c.refusal));
            EXPECT_EQ(run.form()->editor("days_after_due")->text(), QString::fromUtf8(c.typed));
            EXPECT_FALSE(run.task->isReady());
            EXPECT_TRUE(owner->saved.isEmpty());
            kit::click(kit::byKey(&run.window, QStringLiteral("settings-dialog-cancel")));
            EXPECT_EQ(kit::await(std::move(*run.task)), std::nullopt);
        } else {
            const std::optional<Json> result = kit::await(std::move(*run.task));
            ASSERT_TRUE(result);
            // The surrounding spaces of " 15 " are gone and the value is a JSON number, not a
            // text.
            EXPECT_EQ(result->dump(), std::string(R"({"days_after_due":)") + c.saved + "}");
            ASSERT_EQ(owner->saved.size(), 1);
        }
    }
}

// A save step that throws must not close the dialog. The second attempt, on the same dialog with
// the same inputs, goes through.
TEST(SettingsDialog, FailingSaveStepKeepsItOpen)
{
    auto owner = std::make_shared<FormOwner>();
    owner->saveFailure = QStringLiteral("Code déjà utilisé");
    // Long enough for the busy state to be seen right after the click, before the step throws.
    owner->wait = std::chrono::milliseconds(30);
    DialogRun run;
    run.window.resize(900, 700);
    run.window.show();
    SettingsDialogSave save = [owner](Json record) { return settingsDialogSaveStep(owner, std::move(record)); };
    run.task.emplace(showSettingsDialog(&run.window, {field("code", SettingsFieldType::text), field("on", SettingsFieldType::toggle)},
                                        QStringLiteral("Type de travail"), Json::object(), SettingsDialogWrite{save, AfterUnknown::nothingToRead("a test write reads nothing back")}));
    ASSERT_TRUE(kit::waitUntil([&] { return run.form() != nullptr; }));
    run.type("code", QStringLiteral("TRV"));
    run.form()->editor("on")->setOn(true);
    kit::click(kit::byKey(&run.window, QStringLiteral("settings-dialog-save")));
    EXPECT_TRUE(run.form()->isBusy());
    EXPECT_FALSE(kit::byKey<QPushButton>(&run.window, QStringLiteral("settings-dialog-save"))->isEnabled());
    // The save step has ended by then, and the message is waited for separately below.
    ASSERT_TRUE(kit::waitUntil([&] { return !run.form()->isBusy(); }));
    // The refusal is told inside the dialog, everything typed kept.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&run.window, "Code déjà utilisé") != nullptr; }));
    EXPECT_EQ(run.form()->editor("code")->text(), "TRV");
    EXPECT_TRUE(run.form()->editor("on")->isOn());
    EXPECT_FALSE(run.task->isReady());

    // Cleared between the attempts, so the same callback now appends the record instead of
    // throwing.
    owner->saveFailure.reset();
    kit::click(kit::byKey(&run.window, QStringLiteral("settings-dialog-save")));
    const std::optional<Json> result = kit::await(std::move(*run.task));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->dump(), R"({"code":"TRV","on":true})");
    ASSERT_EQ(owner->saved.size(), 1);
    // The record handed to the save step and the one the caller receives must be the same.
    EXPECT_EQ(owner->saved.first(), *result);
}
