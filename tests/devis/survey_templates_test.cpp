/*
 * Checks the survey templates from their plain rules up to the screens. The rule tests call the
 * key, language, label and save-body functions directly, with a real Python run as the reference
 * for keys. The fixture tests put the list page in a stack over a fake backend, work the controls
 * by their keys and read back what was sent. Answers that have to arrive late are held and
 * released by the test, which makes the saving state and overlapping loads visible. Backend
 * answers must be registered before open(), because the page starts loading once it is shown.
 */
#include "core/config/app_config.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "devis/survey_definitions_page.h"
#include "devis/survey_model_editor.h"
#include "devis/survey_templates_page.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QShortcut>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

using namespace survey_templates;

// The first request is held until the test lets it go; the later ones get
// the answer at once.
FakeBackend::Handler templatesFirstHeld(const HeldAnswers& held, FakeResponse first, FakeResponse later)
{
    // The handler can be copied, and the copies have to share one count, hence the shared pointer.
    // The atomic keeps the count right if two requests arrive together.
    auto calls = std::make_shared<std::atomic<int>>(0);
    FakeBackend::Handler holding = held.hold(std::move(first));
    // The count is read before it is raised: the first request sees 0 and is held, the second sees
    // 1 and gets the later answer.
    return [calls, holding, later](const RecordedRequest& request) { return (*calls)++ == 0 ? holding(request) : later; };
}

// Runs a Python program on stdin; its output, trimmed.
QString templatesPython(const QString& program, const QByteArray& input)
{
    QProcess python;
    // The system's interpreter is preferred; elsewhere the name is looked up on the PATH.
    const QString interpreter = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    python.start(interpreter, {QStringLiteral("-c"), program});
    python.write(input);
    // The programs read stdin to its end. Without this close they would wait for more input until
    // the time limit.
    python.closeWriteChannel();
    // Covers a program that does not start, one that runs past 30 seconds and one that exits with
    // an error. The failure comes back as text, so the caller's comparison fails and prints the
    // reason.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return QStringLiteral("python failed: ") + QString::fromUtf8(python.readAllStandardError());
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

// What Python's json reader makes of a body: every key path with the kind of
// its value, in the order read.
QString templatesPythonShape(const QByteArray& body)
{
    // List items add their index to the path, so the first section's key reads
    // .sections.0.key:str="cuisine". The type name tells 1 from true and "1", and Python's
    // dictionaries keep the order read, so the order of the fields is compared as well.
    return templatesPython(QStringLiteral("import json, sys\n"
                                          "def walk(v, path, out):\n"
                                          "    if isinstance(v, list):\n"
                                          "        out.append(path + ':list')\n"
                                          "        for i, x in enumerate(v): walk(x, path + '.' + str(i), out)\n"
                                          "    elif isinstance(v, dict):\n"
                                          "        out.append(path + ':dict')\n"
                                          "        for k, x in v.items(): walk(x, path + '.' + k, out)\n"
                                          "    else:\n"
                                          "        out.append(path + ':' + type(v).__name__ + '=' + json.dumps(v, ensure_ascii=False))\n"
                                          "out = []\n"
                                          "walk(json.loads(sys.stdin.read()), '', out)\n"
                                          "print('\\n'.join(out))\n"),
                           body);
}

// Python's lower() and regular expressions serve as the reference, so the C++ key has to agree
// with them on letters outside ASCII too.
TEST(SurveyTemplateRules, TheKeyRuleIsPythons)
{
    // Some inputs change in unusual ways when lowered: İ becomes an i and a combining dot, giving
    // i_stanbul; the Kelvin sign becomes a plain k; ß stays as it is and turns into an underscore.
    // The last input is a null string.
    const QStringList inputs{QStringLiteral("  Tableau électrique  "), QStringLiteral("Électricité"), QStringLiteral("Photo façade 2"),
                             QStringLiteral("__a__b__"),               QStringLiteral("!!!"),          QStringLiteral("İstanbul"),
                             QStringLiteral("Straße"),                 QStringLiteral("\u212Aelvin"),  QStringLiteral("   "),
                             QStringLiteral("Salle à manger"),         QStringLiteral("ÀB-12 x"),      QString()};
    Json list = Json::array();
    for (const QString& input : inputs)
        list.push_back(json::str(input));
    // Each key is printed as a JSON string, so an empty one still fills a line as "". Bare empty
    // lines at the end would be lost to the trimming, and the counts would no longer match.
    const QString reference = templatesPython(QStringLiteral("import json, re, sys\n"
                                                             "for s in json.loads(sys.stdin.read()):\n"
                                                             "    print(json.dumps(re.sub('[^a-z0-9]+', '_', s.strip().lower()).strip('_')))\n"),
                                              json::dump(list));
    const QStringList lines = reference.split(u'\n');
    // Stops here when the counts differ, since the loop reads one line per input. The message
    // shows Python's error if the run failed.
    ASSERT_EQ(lines.size(), inputs.size()) << reference.toStdString();
    for (int i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(_slug(inputs[i]), json::qstr(json::parse(lines[i].toUtf8()).get<std::string>())) << inputs[i].toStdString();
    // The cases as written out.
    EXPECT_EQ(_slug(QStringLiteral("  Tableau électrique  ")), QStringLiteral("tableau_lectrique"));
    // The accented letters at both ends become underscores, which are then stripped, while the
    // plain letters between them stay.
    EXPECT_EQ(_slug(QStringLiteral("Électricité")), QStringLiteral("lectricit"));
    // Inside a word the underscore stays: ç gives fa_ade, and the space before the 2 gives
    // another.
    EXPECT_EQ(_slug(QStringLiteral("Photo façade 2")), QStringLiteral("photo_fa_ade_2"));
    // Underscores are outside a-z and 0-9 themselves, so a run of them shrinks to one and those at
    // the ends go.
    EXPECT_EQ(_slug(QStringLiteral("__a__b__")), QStringLiteral("a_b"));
    // With no letter or digit left the key is empty; no substitute is made up.
    EXPECT_EQ(_slug(QStringLiteral("!!!")), QString());
}

// Two functions turn a translated value into text and differ on purpose in this table. The rows
// where their answers differ are the ones that keep them from being merged.
TEST(SurveyTemplateRules, TheTwoLanguageRulesAndTheLabels)
{
    // One value, the templates' answer and the definitions' answer (fallback "F").
    const struct {
        const char* value;
        // The rows fit the order fr, en, nl, whatever the order in the object. A null is passed
        // over, but an empty French text counts as an answer. Other languages are not looked at,
        // so German alone gives the fallback.
        const char* templates;
        // The rows fit French if the key is there, else the first entry in the object, whatever
        // its language. A null or empty result gives the fallback, even with an English text
        // beside it.
        const char* definitions;
    } cases[] = {
        {R"({"fr":"","en":"Kitchen"})", "", "F"},
        {R"({"en":"Kitchen","nl":"Keuken"})", "Kitchen", "Kitchen"},
        {R"({"nl":"Keuken","en":"Kitchen"})", "Kitchen", "Keuken"},
        {R"({"nl":"Keuken"})", "Keuken", "Keuken"},
        {R"({"de":"Küche"})", "F", "Küche"},
        {R"({"fr":null,"en":"Kitchen"})", "Kitchen", "F"},
        {R"({"fr":"Cuisine","en":"Kitchen"})", "Cuisine", "Cuisine"},
        {R"({})", "F", "F"},
        {R"("")", "F", "F"},
        {R"("Salon")", "Salon", "Salon"},
        {R"(null)", "F", "F"},
        {R"(12)", "12", "12"},
    };
    // Parsing has to keep the order of the keys: the second and third rows hold the same two texts
    // in opposite order and expect different definitions' answers.
    for (const auto& c : cases) {
        const Json value = json::parse(c.value);
        EXPECT_EQ(_localized(value, QStringLiteral("F")), QString::fromUtf8(c.templates)) << c.value;
        EXPECT_EQ(surveyLocalized(value, QStringLiteral("F")), QString::fromUtf8(c.definitions)) << c.value;
    }
    EXPECT_EQ(_statusLabel(QStringLiteral("published")), QStringLiteral("Publié"));
    // A status without a label of its own reads as a draft.
    EXPECT_EQ(_statusLabel(QStringLiteral("archived")), QStringLiteral("Brouillon"));
    EXPECT_EQ(_questionTypeLabel(QStringLiteral("room_issues")), QStringLiteral("Pièces et anomalies constatées"));
    // An unknown question type falls back to the label of free text.
    EXPECT_EQ(_questionTypeLabel(QStringLiteral("signature")), QStringLiteral("Texte libre"));
    EXPECT_EQ(questionTypes().size(), 9);
    EXPECT_TRUE(_flag(Json(true)));
    EXPECT_TRUE(_flag(Json(1)));
    // Just true and the number 1 count as set; the text "1" and the number 2 do not.
    EXPECT_FALSE(_flag(Json("1")));
    EXPECT_FALSE(_flag(Json(2)));
}

TEST(SurveyTemplateRules, TheBodyOfASave)
{
    // Covers keys that are blank, null, empty and missing. The section's two blanks are not empty,
    // so they are cleaned to an empty key, while a null, empty or missing key is made from the
    // label or title: Même gives m_me, Dak gives dak.
    const QList<Json> sections{
        json::parse(R"({"key":"  ","title":{"en":"Kitchen","fr":"Cuisine"},"description":"Plain","questions":[
          {"label":{"fr":"État"},"required":1,"photo_required":"true","options":[{"value":"Bon état","label":{"fr":"Bon"}},{"label":{"nl":"Slecht état"}}]},
          {"key":null,"question_type":"select","label":"Même"},{"key":"","label":"Même"}]})"),
        json::parse(R"({"title":{"nl":"Dak"}})"),
    };
    // The name is trimmed, and as the key is empty it is made from the name: Modèle A gives
    // mod_le_a.
    const Json body = SurveyModelEditorPage::_body(QStringLiteral(" Modèle A "), QString(), QStringLiteral("t1"), sections);
    // Compared byte for byte, so the order of the fields counts. Just one text per field is sent,
    // under fr, even when it came from Dutch. Positions start again at 0 in each list, the text
    // "true" is not a set flag, and two equal question keys both stay.
    EXPECT_EQ(json::dump(body),
              QByteArray(R"({"survey_type_uuid":"t1","key":"mod_le_a","name":{"fr":"Modèle A"},"default_language":"fr","sections":[)"
                         R"({"key":"","title":{"fr":"Cuisine"},"description":{"fr":"Plain"},"position":0,"questions":[)"
                         R"({"key":"tat","question_type":"text","label":{"fr":"État"},"help_text":{"fr":""},"placeholder":{"fr":""},)"
                         R"("required":true,"photo_required":false,"annotation_allowed":false,"position":0,"options":[)"
                         R"({"value":"Bon état","label":{"fr":"Bon"},"position":0,"active":true},)"
                         R"({"value":"slecht_tat","label":{"fr":"Slecht état"},"position":1,"active":true}]},)"
                         R"({"key":"m_me","question_type":"select","label":{"fr":"Même"},"help_text":{"fr":""},"placeholder":{"fr":""},)"
                         R"("required":false,"photo_required":false,"annotation_allowed":false,"position":1,"options":[]},)"
                         R"({"key":"m_me","question_type":"text","label":{"fr":"Même"},"help_text":{"fr":""},"placeholder":{"fr":""},)"
                         R"("required":false,"photo_required":false,"annotation_allowed":false,"position":2,"options":[]}]},)"
                         R"({"key":"dak","title":{"fr":"Dak"},"description":{"fr":""},"position":1,"questions":[]}]})"));
    // A key field of blanks is not empty: its own key, empty.
    EXPECT_EQ(json::text(SurveyModelEditorPage::_body(QStringLiteral("Modèle"), QStringLiteral("   "), QStringLiteral("t"), {}), "key"), QString());
    // A typed key goes through the same rule as a made one: Ma Clé becomes ma_cl.
    EXPECT_EQ(json::text(SurveyModelEditorPage::_body(QStringLiteral("Modèle"), QStringLiteral("Ma Clé"), QStringLiteral("t"), {}), "key"),
              QStringLiteral("ma_cl"));
}

// The three types exercise the label's fallbacks: a French name, then the key when the name is
// empty, then a plain word when both are missing.
const char* kTypes = R"({"data":[{"id":"t1","key":"conformite","name":{"fr":"Conformité"}},{"id":"t2","key":"pv","name":{}},{"id":"t3"}]})";
// The second template lacks a name, status, version and type, so its row is made entirely of
// default texts. The third is archived and has no French name.
const char* kTemplates = R"({"data":[
  {"id":"m1","name":{"fr":"Base"},"status":"published","version":3,"template":{"type":{"id":"t1","name":{"fr":"Conformité"}}}},
  {"id":"m2","name":"","template":{}},
  {"id":"m3","name":{"en":"Visit"},"status":"archived","version":2,"template":{"type":{"name":{"nl":"Bezoek"}}}}]})";
// The type here is t2 while the list says t1, which shows which of the two the editor uses. The
// stray texts among the questions and the sections are there to be dropped on loading.
const char* kDetail = R"({"data":{"id":"m1","key":"base","name":{"fr":"Base"},"template":{"type":{"id":"t2"}},"sections":[
  {"key":"tableau","title":{"fr":"Tableau","nl":"Bord"},"description":{"fr":"Principal"},"questions":[
    {"key":"etat","question_type":"select","label":{"fr":"État général"},"help_text":{"fr":"À l’œil"},"placeholder":{"fr":"ex."},
     "required":true,"photo_required":1,"annotation_allowed":false,
     "options":[{"value":"Bon état","label":{"fr":"Bon"}},{"value":"A-REMPLACER","label":{"fr":"À remplacer"}}]},
    {"key":"photo","question_type":"photo","label":{"fr":"Photo"},"options":[]},"x"]},
  "not a section"]}})";

// Unlike a stack local to a test, this one is a member: its pages are still alive when TearDown
// runs.
class SurveyTemplatesTest : public ::testing::Test {
protected:
    void SetUp() override { AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl())); }
    void TearDown() override
    {
        EXPECT_TRUE(kit::requestsEnded());
        AppConfig::unload();
    }

    // Call it after the backend's answers are registered. The page is not awaited, so a test has
    // to wait for the row or text it needs.
    ReleveSettingsPage* open()
    {
        auto* page = new ReleveSettingsPage;
        stack.push(page);
        stack.resize(1100, 900);
        stack.show();
        return page;
    }
    // Null while another page is on top, so it can serve as a condition in a wait.
    SurveyModelEditorPage* editor() { return qobject_cast<SurveyModelEditorPage*>(stack.top()); }
    // Searches the whole stack, dialogs included, and finds visible controls only. The result is
    // null when nothing matches, so wait for it before using it.
    QWidget* key(const char* name) { return kit::byKey(&stack, QString::fromLatin1(name), true); }
    // Clicks a control once it shows (a redrawn one shows on the next turns).
    void tap(const char* name) { kit::click(kit::waitForControl(&stack, QString::fromLatin1(name))); }
    // An empty text stands for no bar, which lets a wait compare the message without testing a
    // pointer.
    QString snack()
    {
        auto* bar = kit::byKey<TiskrelSnackBar>(&stack, QStringLiteral("tiskrel-snack-bar"));
        return bar ? bar->text() : QString();
    }
    // Answers the text dialog, once it shows.
    void answerText(const QString& text)
    {
        // A failed ASSERT in a helper leaves just the helper; the test that called it goes on.
        ASSERT_TRUE(kit::waitUntil([&] { return key("survey-text-field"); }));
        kit::byKey<QLineEdit>(&stack, QStringLiteral("survey-text-field"), true)->setText(text);
        tap("survey-text-apply");
        // Waits for the field to go, so that a second answer right after cannot land in the
        // closing dialog.
        ASSERT_TRUE(kit::waitUntil([&] { return !key("survey-text-field"); }));
    }
    _QuestionDialog* question()
    {
        _QuestionDialog* found = nullptr;
        // The pointer is set inside the condition, so the dialog returned is the one the last look
        // found.
        kit::waitUntil([&] { return (found = stack.findChild<_QuestionDialog*>()) && found->isVisible(); });
        return found;
    }
    // Needs at least one such request, since last() has no answer for an empty list. Wait for the
    // request's effect first.
    QByteArray lastBody(const char* method, const char* path) { return backend.requests(QString::fromLatin1(method), QString::fromLatin1(path)).last().body; }

    FakeBackend backend;
    TestSession session;
    HeldAnswers held;
    // Declared last and so destroyed first: the pages go while the backend, the session and the
    // held answers still exist.
    TiskrelPageStack stack;
};

TEST_F(SurveyTemplatesTest, TheListShowsItsRowsAndItsFailure)
{
    // The first load fails on the types and the retry succeeds, both from the same page.
    backend.onSequence("GET", "/g/survey-types",
                       {FakeResponse::json(500, R"({"message":"Types indisponibles."})"), FakeResponse::json(200, kTypes)});
    backend.on("GET", "/g/survey-templates", 200, kTemplates);
    ReleveSettingsPage* page = open();
    ASSERT_TRUE(kit::waitUntil([&] { return key("releve-settings-retry"); }));
    // The backend's own message is the text of the retry button.
    EXPECT_EQ(kit::byKey<QPushButton>(page, QStringLiteral("releve-settings-retry"))->text(), QStringLiteral("Types indisponibles."));
    // Both asked together, the templates despite the failed types.
    EXPECT_EQ(backend.count("GET", "/g/survey-templates"), 1);
    tap("releve-settings-retry");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page, QStringLiteral("Base")); }));
    // The second row shows the defaults: Modèle for an empty name, v1 for a missing version, Type
    // de relevé and Brouillon for the missing type and status. The third shows that an archived
    // template reads Brouillon.
    for (const char* text : {"Modèles de relevés", "Les écrans et questions utilisés sur le terrain.", "v3", "Conformité · Publié", "v1",
                             "Modèle", "Type de relevé · Brouillon", "v2", "Visit", "Bezoek · Brouillon"})
        EXPECT_TRUE(kit::byText(page, QString::fromUtf8(text))) << text;
    // Counted after the retry, so rows left from an earlier drawing would show here.
    EXPECT_EQ(page->findChildren<QWidget*>(QStringLiteral("releve-template-row")).size(), 3);
    EXPECT_EQ(kit::byKey<QPushButton>(page, QStringLiteral("releve-template-edit"))->toolTip(), QStringLiteral("Modifier"));
}

TEST_F(SurveyTemplatesTest, NoTypeOpensNoEditorAndAFailedDetailIsSaid)
{
    // The templates are listed while there are no types yet. The second answer is for the reload
    // further down, which brings the three types.
    backend.onSequence("GET", "/g/survey-types", {FakeResponse::json(200, R"({"data":[]})"), FakeResponse::json(200, kTypes)});
    backend.on("GET", "/g/survey-templates", 200, kTemplates);
    backend.on("GET", "/g/survey-templates/m1", 404, R"({"message":"Modèle introuvable."})");
    ReleveSettingsPage* page = open();
    ASSERT_TRUE(kit::waitUntil([&] { return key("releve-template-edit"); }));
    for (const char* button : {"releve-templates-new", "releve-template-edit"}) {
        kit::click(key(button));
        ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Crée d’abord un type de relevé."); })) << button;
        EXPECT_EQ(stack.count(), 1);
        // The bar is removed so that the second button has to raise its own message; otherwise the
        // wait would be met at once by the first one.
        kit::byKey<TiskrelSnackBar>(&stack, QStringLiteral("tiskrel-snack-bar"))->deleteLater();
        // Deletion by deleteLater() waits for the event loop, so it is carried out here before the
        // next click.
        kit::dropDeleted();
    }
    // The missing type is noticed before the detail is asked for.
    EXPECT_EQ(backend.count("GET", "/g/survey-templates/m1"), 0);

    // Loads again on the same page, which now takes the second answer for the types.
    launch(page, page->_load());
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading() && page->types().size() == 3; }));
    ASSERT_TRUE(kit::waitUntil([&] { return key("releve-template-edit"); }));
    tap("releve-template-edit");
    // With types present the click does ask for the detail. Its 404 becomes a message, and the
    // count below shows that no editor was pushed.
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Modèle introuvable."); }));
    EXPECT_EQ(stack.count(), 1);
}

TEST_F(SurveyTemplatesTest, ANewTemplateIsComposedAndPosted)
{
    backend.on("GET", "/g/survey-types", 200, kTypes);
    // The second answer is for the reload after the save.
    backend.onSequence("GET", "/g/survey-templates", {FakeResponse::json(200, R"({"data":[]})"), FakeResponse::json(200, kTemplates)});
    backend.on("POST", "/g/survey-templates", 201, R"({"data":{"id":"m9"}})");
    ReleveSettingsPage* page = open();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page, QStringLiteral("Aucun modèle configuré.")); }));
    tap("releve-templates-new");
    ASSERT_TRUE(kit::waitUntil([&] { return editor() && key("survey-model-name"); }));
    SurveyModelEditorPage* page2 = editor();
    EXPECT_EQ(page2->title(), QStringLiteral("Nouveau modèle"));
    // A new template starts on the first type of the list.
    EXPECT_EQ(page2->typeId(), QStringLiteral("t1"));
    auto* types = kit::byKey<QComboBox>(page2, QStringLiteral("survey-model-type"));
    EXPECT_EQ(types->itemText(0), QStringLiteral("Conformité"));
    EXPECT_EQ(types->itemText(1), QStringLiteral("pv"));
    EXPECT_EQ(types->itemText(2), QStringLiteral("Type"));
    EXPECT_TRUE(kit::byText(page2, QStringLiteral("Ajoute une section, puis compose ses questions.")));

    // A blank name sends nothing, without a word.
    tap("survey-model-save");
    // Nothing visible marks a save that did not happen, so time is given for a wrong request to
    // arrive before counting none.
    kit::settle();
    EXPECT_EQ(backend.count("POST", "/g/survey-templates"), 0);

    kit::byKey<QLineEdit>(page2, QStringLiteral("survey-model-name"))->setText(QStringLiteral("Relevé cuisine"));
    // Moves to t2, the type the posted body has to carry.
    types->setCurrentIndex(1);
    tap("survey-model-add-section");
    answerText(QStringLiteral("Cuisine"));
    ASSERT_TRUE(kit::waitUntil([&] { return page2->sections().size() == 1; }));
    // A blank answer adds nothing.
    tap("survey-model-add-section");
    answerText(QStringLiteral("   "));
    // Renaming changes the title but not the key: the body below still has the key cuisine, made
    // from the first title, beside the title Salle à manger.
    tap("survey-section-rename");
    answerText(QStringLiteral("Salle à manger"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page2, QStringLiteral("Salle à manger")); }));

    tap("survey-section-add-question");
    _QuestionDialog* dialog = question();
    ASSERT_TRUE(dialog);
    // A new question starts as free text, which has no choices to fill in.
    EXPECT_FALSE(kit::byKey(dialog, QStringLiteral("survey-question-choices"), true));
    // A blank question keeps the dialog open.
    tap("survey-question-apply");
    kit::settle();
    EXPECT_TRUE(stack.findChild<_QuestionDialog*>());
    kit::byKey<QLineEdit>(dialog, QStringLiteral("survey-question-label"))->setText(QStringLiteral(" Plan de travail "));
    // Index 3 is the single choice, sent as select; the choices field appears as a result.
    kit::byKey<QComboBox>(dialog, QStringLiteral("survey-question-type"))->setCurrentIndex(3);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(dialog, QStringLiteral("survey-question-choices"), true); }));
    // Lines are trimmed and blank ones dropped, but a repeated choice stays: the five lines give
    // Bois, Inox and Inox, at positions 0, 1 and 2, the last two with the same value inox.
    kit::byKey<QPlainTextEdit>(dialog, QStringLiteral("survey-question-choices"))->setPlainText(QStringLiteral("  Bois \n\n Inox\nInox\n  "));
    kit::click(kit::byKey(dialog, QStringLiteral("survey-question-required")));
    tap("survey-question-apply");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page2, QStringLiteral("Choix unique · Obligatoire")); }));
    // Still one section, so the blank answer given earlier really added nothing.
    EXPECT_EQ(page2->sections().size(), 1);

    tap("survey-model-save");
    // The list reloads both: the two requests may end in either order.
    ASSERT_TRUE(kit::waitUntil([&] {
        return stack.top() == page && backend.count("GET", "/g/survey-templates") == 2 && backend.count("GET", "/g/survey-types") == 2;
    }));
    // Read after the reload has been asked for, when the post is sure to have been made.
    const QByteArray body = lastBody("POST", "/g/survey-templates");
    // The whole shape is compared, so a field added, lost, moved or sent as another type fails the
    // test. The blanks around the question are gone, and a field left unfilled goes out as an
    // empty French text.
    EXPECT_EQ(templatesPythonShape(body),
              QStringLiteral(":dict\n.survey_type_uuid:str=\"t2\"\n.key:str=\"relev_cuisine\"\n.name:dict\n.name.fr:str=\"Relevé cuisine\"\n"
                             ".default_language:str=\"fr\"\n.sections:list\n.sections.0:dict\n.sections.0.key:str=\"cuisine\"\n"
                             ".sections.0.title:dict\n.sections.0.title.fr:str=\"Salle à manger\"\n.sections.0.description:dict\n"
                             ".sections.0.description.fr:str=\"\"\n.sections.0.position:int=0\n.sections.0.questions:list\n"
                             ".sections.0.questions.0:dict\n.sections.0.questions.0.key:str=\"plan_de_travail\"\n"
                             ".sections.0.questions.0.question_type:str=\"select\"\n.sections.0.questions.0.label:dict\n"
                             ".sections.0.questions.0.label.fr:str=\"Plan de travail\"\n.sections.0.questions.0.help_text:dict\n"
                             ".sections.0.questions.0.help_text.fr:str=\"\"\n.sections.0.questions.0.placeholder:dict\n"
                             ".sections.0.questions.0.placeholder.fr:str=\"\"\n.sections.0.questions.0.required:bool=true\n"
                             ".sections.0.questions.0.photo_required:bool=false\n.sections.0.questions.0.annotation_allowed:bool=false\n"
                             ".sections.0.questions.0.position:int=0\n.sections.0.questions.0.options:list\n"
                             ".sections.0.questions.0.options.0:dict\n.sections.0.questions.0.options.0.value:str=\"bois\"\n"
                             ".sections.0.questions.0.options.0.label:dict\n.sections.0.questions.0.options.0.label.fr:str=\"Bois\"\n"
                             ".sections.0.questions.0.options.0.position:int=0\n.sections.0.questions.0.options.0.active:bool=true\n"
                             ".sections.0.questions.0.options.1:dict\n.sections.0.questions.0.options.1.value:str=\"inox\"\n"
                             ".sections.0.questions.0.options.1.label:dict\n.sections.0.questions.0.options.1.label.fr:str=\"Inox\"\n"
                             ".sections.0.questions.0.options.1.position:int=1\n.sections.0.questions.0.options.1.active:bool=true\n"
                             ".sections.0.questions.0.options.2:dict\n.sections.0.questions.0.options.2.value:str=\"inox\"\n"
                             ".sections.0.questions.0.options.2.label:dict\n.sections.0.questions.0.options.2.label.fr:str=\"Inox\"\n"
                             ".sections.0.questions.0.options.2.position:int=2\n.sections.0.questions.0.options.2.active:bool=true"));
}

TEST_F(SurveyTemplatesTest, AnExistingTemplateKeepsWhatWasNotEdited)
{
    backend.on("GET", "/g/survey-types", 200, kTypes);
    backend.on("GET", "/g/survey-templates", 200, kTemplates);
    backend.on("GET", "/g/survey-templates/m1", 200, kDetail);
    // The refusal is held so that the editor can be looked at in the middle of a save; the second
    // save is accepted at once.
    backend.on("PUT", "/g/survey-templates/m1",
               templatesFirstHeld(held, FakeResponse::json(422, R"({"errors":{"key":["Clé déjà utilisée."]}})"), FakeResponse::json(200, "{}")));
    ReleveSettingsPage* page = open();
    ASSERT_TRUE(kit::waitUntil([&] { return key("releve-template-edit"); }));
    tap("releve-template-edit");
    ASSERT_TRUE(kit::waitUntil([&] { return editor() && key("survey-model-name"); }));
    SurveyModelEditorPage* page2 = editor();
    EXPECT_EQ(page2->title(), QStringLiteral("Modifier le modèle"));
    // The detail's type wins over the t1 shown by the list.
    EXPECT_EQ(page2->typeId(), QStringLiteral("t2"));
    EXPECT_EQ(kit::byKey<QComboBox>(page2, QStringLiteral("survey-model-type"))->currentIndex(), 1);
    EXPECT_EQ(kit::byKey<QLineEdit>(page2, QStringLiteral("survey-model-key"))->text(), QStringLiteral("base"));
    // The text standing among the sections is dropped, and so is the one among the questions,
    // which leaves two of three.
    ASSERT_EQ(page2->sections().size(), 1);
    EXPECT_EQ(json::at(page2->sections()[0], "questions").size(), 2u);
    EXPECT_TRUE(kit::byText(page2, QStringLiteral("Choix unique · Obligatoire")));
    EXPECT_TRUE(kit::byText(page2, QStringLiteral("Photo")));

    // The first save is refused: the whole text, the editor kept, the action back.
    tap("survey-model-save");
    // The request has reached the backend and has no answer yet, so the editor must be in its
    // saving state now.
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    EXPECT_TRUE(page2->isSaving());
    EXPECT_FALSE(key("survey-model-save")->isEnabled());
    held.release();
    // The message is taken from the list under errors.key.
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Clé déjà utilisée."); }));
    ASSERT_TRUE(kit::waitUntil([&] { return key("survey-model-save") && key("survey-model-save")->isEnabled(); }));
    EXPECT_EQ(editor(), page2);
    // Untouched: the backend's option values go back as they came.
    const Json first = json::parse(lastBody("PUT", "/g/survey-templates/m1"));
    const Json& options = first["sections"][0]["questions"][0]["options"];
    EXPECT_EQ(json::dump(options), QByteArray(R"([{"value":"Bon état","label":{"fr":"Bon"},"position":0,"active":true},)"
                                              R"({"value":"A-REMPLACER","label":{"fr":"À remplacer"},"position":1,"active":true}])"));
    // Just the French title goes back; the Dutch one that came with it is not sent.
    EXPECT_EQ(json::dump(first["sections"][0]["title"]), QByteArray(R"({"fr":"Tableau"})"));
    // The backend gave the number 1, and a true boolean goes back.
    EXPECT_EQ(first["sections"][0]["questions"][0]["photo_required"], Json(true));

    // Edited from select to text: the choices stay, recomputed, all active.
    tap("survey-question-edit");
    _QuestionDialog* dialog = question();
    ASSERT_TRUE(dialog);
    // The field shows the labels, one per line, and not the values. That is why applying the
    // dialog cannot bring back the old values.
    EXPECT_EQ(kit::byKey<QPlainTextEdit>(dialog, QStringLiteral("survey-question-choices"))->toPlainText(), QStringLiteral("Bon\nÀ remplacer"));
    kit::byKey<QComboBox>(dialog, QStringLiteral("survey-question-type"))->setCurrentIndex(0);
    ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(dialog, QStringLiteral("survey-question-choices"), true); }));
    tap("survey-question-apply");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page2, QStringLiteral("Texte libre · Obligatoire")); }));
    tap("survey-model-save");
    ASSERT_TRUE(kit::waitUntil([&] { return stack.top() == page && backend.count("GET", "/g/survey-templates") == 2; }));
    const Json second = json::parse(lastBody("PUT", "/g/survey-templates/m1"));
    const Json& edited = second["sections"][0]["questions"][0];
    // The values are now made from the labels: Bon état becomes bon, and A-REMPLACER becomes
    // remplacer, its À lost at the start. The question's own key, help text and placeholder stay
    // as they were loaded.
    EXPECT_EQ(json::dump(edited), QByteArray(R"({"key":"etat","question_type":"text","label":{"fr":"État général"},"help_text":{"fr":"À l’œil"},)"
                                             R"("placeholder":{"fr":"ex."},"required":true,"photo_required":true,"annotation_allowed":false,)"
                                             R"("position":0,"options":[{"value":"bon","label":{"fr":"Bon"},"position":0,"active":true},)"
                                             R"({"value":"remplacer","label":{"fr":"À remplacer"},"position":1,"active":true}]})"));
    EXPECT_EQ(second["key"], Json("base"));
    EXPECT_EQ(second["survey_type_uuid"], Json("t2"));
}

// Edits live in the editor until a save, so leaving the page drops them.
TEST_F(SurveyTemplatesTest, DeletionsAndLeavingSendNothing)
{
    backend.on("GET", "/g/survey-types", 200, kTypes);
    backend.on("GET", "/g/survey-templates", 200, kTemplates);
    backend.on("GET", "/g/survey-templates/m1", 200, kDetail);
    ReleveSettingsPage* page = open();
    ASSERT_TRUE(kit::waitUntil([&] { return key("releve-template-edit"); }));
    tap("releve-template-edit");
    ASSERT_TRUE(kit::waitUntil([&] { return editor() && key("survey-question-delete"); }));
    SurveyModelEditorPage* page2 = editor();
    tap("survey-question-delete");
    // The sections are read again on each turn, because a deletion changes the editor's list.
    ASSERT_TRUE(kit::waitUntil([&] { return json::at(page2->sections()[0], "questions").size() == 1; }));
    tap("survey-section-delete");
    ASSERT_TRUE(kit::waitUntil([&] { return page2->sections().isEmpty(); }));
    stack.pop();
    ASSERT_TRUE(kit::waitUntil([&] { return stack.top() == page; }));
    kit::settle();
    // Settled first, so a request sent on leaving would have been counted. The list is not loaded
    // again either: its count stays at the one from opening.
    EXPECT_EQ(backend.count("PUT", "/g/survey-templates/m1"), 0);
    EXPECT_EQ(backend.count("GET", "/g/survey-templates"), 1);
}

// Two loads overlap here, and the older one ends last with an empty list of types. The page has to
// keep what the newer one brought.
TEST_F(SurveyTemplatesTest, OnlyTheLatestLoadApplies)
{
    // The first load's answers come last.
    backend.on("GET", "/g/survey-types", templatesFirstHeld(held, FakeResponse::json(200, R"({"data":[]})"), FakeResponse::json(200, kTypes)));
    backend.on("GET", "/g/survey-templates", 200, kTemplates);
    ReleveSettingsPage* page = open();
    // Makes sure the first load's request is the one held before a second load is started; the
    // handler goes by order of arrival.
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    // F5 starts the second.
    QShortcut* refresh = page->findChild<QShortcut*>();
    ASSERT_TRUE(refresh);
    // The signal is emitted directly, so the test does not depend on which window has the keyboard
    // focus.
    emit refresh->activated();
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading(); }));
    // The second load is complete while the first is still waiting.
    EXPECT_EQ(page->types().size(), 3);
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1; }));
    kit::requestsEnded();
    // Gives the late answer time to be handled. Without this the check below could pass before the
    // page had seen it.
    kit::settle();
    // Zero here would mean that the older, empty answer had replaced the newer one.
    EXPECT_EQ(page->types().size(), 3);
    EXPECT_TRUE(kit::byText(page, QStringLiteral("Base")));
}

} // namespace
