/*
 * Drives the safety library tab, its settings page and the document editor as real widgets,
 * against a fake backend whose canned JSON stands for the server. An answer travels through
 * SafetyService into the widgets; the tests then find controls by key, click or type, and check
 * the snack bar text, the page stack and the recorded requests. Loading and saving are
 * asynchronous, so a result has to be waited for before it is read. The fixture shares one page
 * stack, one backend and one queue of picked PDFs between its helpers, and the configuration must
 * hold the server's address before a request goes out. One test swaps in a raw capture server to
 * check the multipart body field by field.
 */
#include "core/utils/background_write.h"
#include "prevention/safety_resources.h"

#include "core/config/app_config.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/widgets/load_pane.h"
#include "prevention/safety_blocks.h"
#include "prevention/safety_widgets.h"
#include "settings/raw_capture_server.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

Json resourcesJson(const char* text) { return json::parse(QByteArray(text)); }

// Answer for the library tab. d1 has two languages and a description, d2 has a null category and
// an empty description, and d3 returns to d1's category after d2, which is what makes the grouping
// order observable. d3 and d4 have neither files nor a description key.
const QByteArray kLibraryAnswer = R"({"data":{
  "resources":[
    {"id":"d1","name":"Échafaudages","description":"Montage et contrôle","category":"Hauteur","files":[
      {"locale":"fr","url":"https://docs.example/d1-fr.pdf"},{"locale":"nl","url":"https://docs.example/d1-nl.pdf"}]},
    {"id":"d2","name":"Premiers secours","description":"","category":null,"files":[{"locale":"fr","url":"https://docs.example/d2.pdf"}]},
    {"id":"d3","name":"Échelles","category":"Hauteur","files":[]},
    {"id":"d4","name":"Solvants","category":"Chimie","files":[]}],
  "reminders":[{"title":"Casque","summary":"Toujours sur le chantier","body":"Le casque se porte jugulaire attachée.","icon":"helmet","color":"#F39200"}]}})";

// Answer for the settings page, also read by position in editorOf: index 0 is d1, index 2 is d5.
// d1 has a French name that differs from its plain one and a Dutch file without a name; d5 belongs
// to c3, which is inactive; c2 and d5 leave out the active key. One test replaces the exact bytes
// of the can_manage pair, so the spacing there matters.
const QByteArray kSettingsAnswer = R"({"data":{
  "resources":[
    {"id":"d1","name":"Échafaudages","name_fr":"Échafaudages FR","description_fr":"Montage","category":"Hauteur","category_id":"c1","active":true,
     "files":[{"locale":"fr","name":"echafaudage.pdf","url":"u"},{"locale":"nl","name":null,"url":"u"}]},
    {"id":"d2","name":"Ancien","category":null,"category_id":null,"active":false,"files":[]},
    {"id":"d5","name":"Chimie","name_fr":"Chimie","category":"Archives","category_id":"c3","files":[{"locale":"fr","name":"c.pdf"}]}],
  "library":[{"id":"L1","name":"Travail en hauteur","category":"Hauteur"},{"id":"L2","name":"Bruit","category":null}],
  "resource_categories":[{"id":"c1","label":"Hauteur","active":true},{"id":"c2","label":"Chimie"},{"id":"c3","label":"Archives","active":false}]},
  "meta":{"can_manage":true}})";

// Searches from the window down, so any widget on the stack will do as a starting point. Without a
// bar the result is a null string, which compares equal to an empty one.
QString resourcesSnack(QWidget* any)
{
    auto* bar = any->window()->findChild<TiskrelSnackBar*>();
    return bar ? bar->text() : QString();
}

// Hidden blocks are left out, and isVisible also needs the ancestors to be shown, so the root must
// sit in a shown window. Titles keep the order of findChildren, which means the comparisons below
// check order as well as content.
QStringList blockTitles(QWidget* root)
{
    QStringList titles;
    for (SafetyBlock* block : root->findChildren<SafetyBlock*>())
        if (block->isVisible())
            titles << block->title();
    return titles;
}

// A PDF picker that hands out the files the test queued, in order.
struct QueuedPdfs {
    // Shared by pointer so that a picker already handed to a widget still sees files appended
    // afterwards; a test can build the page first and queue its PDFs later.
    std::shared_ptr<QList<std::optional<SafetyPdf>>> queue = std::make_shared<QList<std::optional<SafetyPdf>>>();

    SafetyPdfPicker picker() const
    {
        auto files = queue;
        return [files]() -> QCoro::Task<std::optional<SafetyPdf>> {
            // The file is taken as soon as the picker is called, before anything is awaited. An
            // empty queue yields nullopt, the same result as a queued nullopt, which stands for a
            // cancelled pick.
            std::optional<SafetyPdf> next = files->isEmpty() ? std::nullopt : files->takeFirst();
            // The value goes in as a parameter because a coroutine copies its parameters into its
            // own frame. A capture would live in this temporary lambda, which is gone once the
            // statement ends.
            return [](std::optional<SafetyPdf> value) -> QCoro::Task<std::optional<SafetyPdf>> { co_return value; }(next);
        };
    }
};

class SafetyResourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The base address ends in /g/, which is why the routes registered on the backend begin
        // with /g.
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
        backend.on("GET", "/g/safety/resources", 200, kLibraryAnswer);
        backend.on("GET", "/g/safety/settings", 200, kSettingsAnswer);
        stack.resize(1100, 850);
        // Without a shown window isVisible would be false for the widgets on the stack, and the
        // visibility checks would mean nothing.
        stack.show();
    }
    void TearDown() override
    {
        kit::dropDeleted();
        // The configuration outlives the fixture, so it is unloaded to keep this backend's address
        // from reaching the next test.
        AppConfig::unload();
    }
    // Puts a new page at the root and returns once it has loaded, which costs one GET of the
    // settings; the request counts in the tests start from that one. EXPECT is used since ASSERT
    // cannot appear in a function that returns a value, so after a timeout the page is returned
    // all the same.
    SafetyResourcesSettingsPage* settingsPage()
    {
        auto* page = new SafetyResourcesSettingsPage(std::make_shared<SafetyService>(), pdfs.picker());
        stack.setRoot(page);
        EXPECT_TRUE(kit::waitUntil([page] { return !page->isLoading() && page->data(); }));
        return page;
    }
    // A negative index passes a null Json, which opens the editor for a new document; otherwise
    // the index picks a resource of kSettingsAnswer. The editor gets its data directly, without a
    // settings request. An empty category list means that the document's own category is not among
    // those offered.
    SafetyResourceEditor* editorOf(int index, QList<Json> categories = {})
    {
        const Json resources = json::at(json::at(resourcesJson(kSettingsAnswer.constData()), "data"), "resources");
        auto* shown = new SafetyResourceEditor(std::make_shared<SafetyService>(), index < 0 ? Json() : resources[std::size_t(index)],
                                          std::move(categories), pdfs.picker());
        // A plain page goes underneath so that the editor has something to return to when it
        // closes after a save.
        stack.setRoot(new QWidget);
        stack.push(shown);
        return shown;
    }

    // Members are destroyed in reverse order, so the stack goes before the plugins, the session
    // and the backend that its pages use. Keep the backend declared ahead of the stack.
    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    TiskrelPageStack stack;
    QueuedPdfs pdfs;
};

} // namespace

// Documents 1 and 3 share A although 2 stands between them, so grouping gathers a category over
// the whole list and not just neighbouring entries. Document 4 opens B last.
TEST(SafetyResourceGroups, GroupsComeInTheOrderOfTheirFirstDocument)
{
    const QList<Json> documents = json::objects(resourcesJson(
        R"([{"id":1,"category":"A"},{"id":2,"category":null},{"id":3,"category":"A"},{"id":4,"category":"B"},{"id":5}])"));
    const auto groups = safetyResourceGroups(documents);
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].first, "A");
    ASSERT_EQ(groups[0].second.size(), 2);
    EXPECT_EQ(json::text(groups[0].second[1], "id"), "3");
    EXPECT_EQ(groups[1].first, "Autres documents");
    // Document 2 has a null category and document 5 has no category key; both land in the same
    // fallback group.
    EXPECT_EQ(groups[1].second.size(), 2);
    EXPECT_EQ(groups[2].first, "B");
}

TEST_F(SafetyResourcesTest, TheTabGroupsDocumentsWithALanguageChipPerFileAndOpensReminders)
{
    auto* panel = new SafetyResourcesPanel(std::make_shared<SafetyService>());
    stack.setRoot(panel);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(panel, "safety-resource-d1", true) != nullptr; }));
    // d1 opens Hauteur, d2 the fallback group, d3 joins Hauteur and d4 opens Chimie. The fallback
    // keeps its place in the sequence and is not moved to the end.
    EXPECT_EQ(blockTitles(panel), (QStringList{"Hauteur", "Autres documents", "Chimie"}));
    QWidget* row = kit::byKey(panel, "safety-resource-d1");
    // Chip keys combine the document id with the file's locale; the visible text is the locale in
    // capitals.
    auto* fr = kit::byKey<QPushButton>(row, "safety-resource-file-d1-fr");
    auto* nl = kit::byKey<QPushButton>(row, "safety-resource-file-d1-nl");
    ASSERT_TRUE(fr && nl);
    EXPECT_EQ(fr->text(), "FR");
    EXPECT_EQ(nl->text(), "NL");
    EXPECT_TRUE(kit::byText(row, "Montage et contrôle"));
    // An empty description gives no second line.
    EXPECT_EQ(kit::byKey(kit::byKey(panel, "safety-resource-d2"), "safety-resource-line"), nullptr);

    kit::click(nl);
    // The fake plugins record the address, so no browser is needed. Checking the Dutch one shows
    // that the chip opens its own file and not the document's first.
    ASSERT_TRUE(kit::waitUntil([&] { return plugins.openedUrls.contains(QUrl("https://docs.example/d1-nl.pdf")); }));

    auto* body = kit::byKey<QLabel>(panel, "safety-resource-reminder-body");
    ASSERT_NE(body, nullptr);
    // The body label exists from the start but stays hidden until the reminder's head is pressed;
    // the summary is readable before that.
    EXPECT_FALSE(body->isVisible());
    EXPECT_TRUE(kit::byText(panel, "Toujours sur le chantier"));
    kit::click(kit::byKey(panel, "safety-resource-reminder-0-head"));
    EXPECT_TRUE(body->isVisible());
    EXPECT_EQ(body->text(), "Le casque se porte jugulaire attachée.");
}

TEST_F(SafetyResourcesTest, TheTabSaysWhenItHoldsNothingAndRetriesAFailure)
{
    // The sequence replaces the fixture's normal answer: the first load fails and the retry gets
    // an empty library. The pane shows the server's own message.
    backend.onSequence("GET", "/g/safety/resources",
                       {FakeResponse::json(500, R"({"message":"Bibliothèque indisponible."})"),
                        FakeResponse::json(200, R"({"data":{"resources":[],"reminders":[]}})")});
    auto* panel = new SafetyResourcesPanel(std::make_shared<SafetyService>());
    stack.setRoot(panel);
    ASSERT_TRUE(kit::waitUntil([&] { return panel->pane()->error().has_value(); }));
    EXPECT_EQ(*panel->pane()->error(), "Bibliothèque indisponible.");
    kit::click(kit::byText(panel, "Réessayer"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(panel, "Aucun document pour l’instant.") != nullptr; }));
    // An empty list of reminders leaves out their heading too, so the empty state stands without
    // it.
    EXPECT_FALSE(kit::byText(panel, "Rappels de méthodologie"));
}

TEST_F(SafetyResourcesTest, TheSettingsPageListsItsBlocksAndWithoutTheRightOffersNothing)
{
    SafetyResourcesSettingsPage* page = settingsPage();
    EXPECT_TRUE(page->canManage());
    EXPECT_EQ(blockTitles(page), (QStringList{"Documents", "Bibliothèque commune", "Catégories"}));
    QWidget* first = kit::byKey(page, "safety-resource-row-d1");
    // The French name wins over the plain one. d2 has no French name, and its row falls back to
    // name.
    EXPECT_TRUE(kit::byText(first, "Échafaudages FR"));
    EXPECT_TRUE(kit::byText(first, "Hauteur · FR, NL"));
    EXPECT_TRUE(kit::byText(kit::byKey(page, "safety-resource-row-d2"), "Ancien"));
    // The second line is the category, a separator and the languages. With no files the last part
    // is empty, so the text ends right after the separator, trailing space included.
    EXPECT_TRUE(kit::byText(kit::byKey(page, "safety-resource-row-d2"), "Sans catégorie · "));
    auto* hidden = kit::byKey(page, "safety-resource-row-d2")->findChild<SafetyBadge*>();
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden->label(), "Masqué");
    // A badge needs an explicit active false. d1 is true, and c2 further down has no active key at
    // all; neither gets one.
    EXPECT_EQ(kit::byKey(page, "safety-resource-row-d1")->findChild<SafetyBadge*>(), nullptr);
    auto* inactive = kit::byKey(page, "safety-category-c3")->findChild<SafetyBadge*>();
    ASSERT_NE(inactive, nullptr);
    EXPECT_EQ(inactive->label(), "Inactive");
    EXPECT_EQ(kit::byKey(page, "safety-category-c2")->findChild<SafetyBadge*>(), nullptr);
    EXPECT_NE(kit::byKey(page, "safety-resource-add"), nullptr);
    EXPECT_NE(kit::byKey(page, "safety-import-L1"), nullptr);
    EXPECT_NE(kit::byKey(page, "safety-category-add"), nullptr);
    // For someone who may manage, a row is itself a button that opens the entry. The read-only
    // half below expects a plain widget under the same key.
    EXPECT_NE(qobject_cast<QAbstractButton*>(first), nullptr);

    // "true" as text is no right.
    QByteArray readOnly = kSettingsAnswer;
    readOnly.replace(R"("can_manage":true)", R"("can_manage":"true")");
    backend.on("GET", "/g/safety/settings", 200, readOnly);
    // A second page is built to load the changed answer; widgets looked up in the first page must
    // not be used past this point.
    page = settingsPage();
    EXPECT_FALSE(page->canManage());
    EXPECT_EQ(blockTitles(page), (QStringList{"Documents", "Bibliothèque commune", "Catégories"}));
    EXPECT_EQ(kit::byKey(page, "safety-resource-add"), nullptr);
    EXPECT_EQ(kit::byKey(page, "safety-import-L1"), nullptr);
    EXPECT_EQ(kit::byKey(page, "safety-category-add"), nullptr);
    // The documents and categories are still listed without the right, but pressing them leads
    // nowhere. Settling first gives a late dialog or page time to appear, and a count of 1 then
    // means that the root is alone on the stack.
    for (const char* key : {"safety-resource-row-d1", "safety-category-c1"}) {
        QWidget* row = kit::byKey(page, key);
        ASSERT_NE(row, nullptr) << key;
        EXPECT_EQ(qobject_cast<QAbstractButton*>(row), nullptr) << key;
        kit::click(row);
    }
    kit::settle();
    EXPECT_EQ(stack.count(), 1);
}

TEST_F(SafetyResourcesTest, CategoriesAndImportsReportTheirOutcome)
{
    backend.on("POST", "/g/safety/resource-categories", 200, R"({"data":{"id":"c9","label":"Électricité"}})");
    backend.on("PUT", "/g/safety/resource-categories/c1", 200, R"({"data":{"id":"c1"}})");
    backend.on("POST", "/g/safety/resource-items/L1/import", 200, R"({"data":{}})");
    backend.on("POST", "/g/safety/resource-items/L2/import", 422, R"({"message":"Déjà importé."})");
    // Every write is the kit's: the dialog's save step, the import's press.
    const kit_writes::Watch watch;
    SafetyResourcesSettingsPage* page = settingsPage();

    // Only spaces: nothing is sent and nothing said.
    kit::click(kit::byKey(page, "safety-category-add"));
    kit::typeText(kit::waitForControl(&stack, "safety-category-label"), "   ");
    EXPECT_TRUE(kit::byText(&stack, "Nouvelle catégorie"));
    kit::click(kit::byKey(&stack, "safety-category-save", true));
    // A blank name still closes the dialog, as a quiet cancel would. The counts after it confirm
    // that no POST went out.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&stack, "safety-category-label", true) == nullptr; }));
    kit::settle();
    EXPECT_EQ(backend.count("POST", "/g/safety/resource-categories"), 0);
    EXPECT_EQ(resourcesSnack(page), QString());

    // A refusal is told inside the dialog, which stays open with the name
    // typed; the next press sends it again.
    backend.onSequence("POST", "/g/safety/resource-categories",
                       {FakeResponse::json(422, R"({"message":"Nom déjà pris."})"),
                        FakeResponse::json(200, R"({"data":{"id":"c9","label":"Électricité"}})")});
    kit::click(kit::byKey(page, "safety-category-add"));
    qobject_cast<QLineEdit*>(kit::waitForControl(&stack, "safety-category-label"))->setText("  Électricité ");
    kit::click(kit::byKey(&stack, "safety-category-save", true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&stack, "Nom déjà pris.") != nullptr; }));
    auto* kept = qobject_cast<QLineEdit*>(kit::byKey(&stack, "safety-category-label", true));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->text(), "  Électricité ");
    // Pressing while the save button is still disabled would do nothing, so the test waits for the
    // refused save to finish.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&stack, "safety-category-save", true)->isEnabled(); }));
    kit::click(kit::byKey(&stack, "safety-category-save", true));
    ASSERT_TRUE(kit::waitUntil([&] { return resourcesSnack(page) == "Catégorie enregistrée."; }));
    // Both requests come from this second dialog: the refused one and the repeat. The blank
    // attempt before it added none.
    EXPECT_EQ(backend.count("POST", "/g/safety/resource-categories"), 2);
    // The field keeps the spaces as typed, but the label is trimmed on its way out, so "
    // Électricité " is sent as "Électricité".
    EXPECT_EQ(json::dump(json::parse(backend.requests("POST", "/g/safety/resource-categories").first().body)),
              R"({"label":"Électricité"})");
    // The settings requests are counted through the test: 1 for the first load, 2 after the new
    // category, 3 after the changed one, 4 after the successful import. Waiting for each reload
    // keeps the next press from landing on a page that is still loading.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/safety/settings") == 2; }));

    // An existing category is changed with its id, its label filled in.
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading() && kit::byKey(page, "safety-category-c1", true); }));
    kit::click(kit::byKey(page, "safety-category-c1", true));
    auto* label = qobject_cast<QLineEdit*>(kit::waitForControl(&stack, "safety-category-label"));
    EXPECT_EQ(label->text(), "Hauteur");
    EXPECT_TRUE(kit::byText(&stack, "Modifier la catégorie"));
    label->setText("Travail en hauteur");
    kit::click(kit::byKey(&stack, "safety-category-save", true));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/g/safety/resource-categories/c1") == 1; }));

    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/safety/settings") == 3 && !page->isLoading(); }));
    kit::click(kit::waitForControl(page, "safety-import-L1"));
    ASSERT_TRUE(kit::waitUntil([&] { return resourcesSnack(page) == "Document importé."; }));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/safety/settings") == 4 && !page->isLoading(); }));

    kit::click(kit::waitForControl(page, "safety-import-L2"));
    ASSERT_TRUE(kit::waitUntil([&] { return resourcesSnack(page) == "Déjà importé."; }));
    kit::settle();
    // A refused import must not reload the page, so the count stays at 4. Settling beforehand lets
    // an unwanted reload show itself.
    EXPECT_EQ(backend.count("GET", "/g/safety/settings"), 4);
    EXPECT_EQ(watch.outside(), QStringList());
}

// Covers a new document, one whose category is no longer offered, and an existing one. The name is
// checked before the files, so the two refusals appear one after the other, and neither sends a
// request.
TEST_F(SafetyResourcesTest, TheEditorRefusesWhatCannotBeSaved)
{
    SafetyResourceEditor* created = editorOf(-1, {resourcesJson(R"({"id":"c1","label":"Hauteur"})")});
    EXPECT_EQ(kit::byKey<QPushButton>(created, "safety-resource-save")->text(), "Ajouter");
    // The active switch and the delete button belong to an existing document, so a new one has
    // neither.
    EXPECT_EQ(kit::byKey(created, "safety-resource-active"), nullptr);
    EXPECT_EQ(kit::byKey(created, "safety-resource-delete"), nullptr);
    kit::click(kit::byKey(created, "safety-resource-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return resourcesSnack(created) == "Le nom est obligatoire."; }));
    kit::typeText(kit::byKey(created, "safety-resource-name"), "Bruit");
    kit::click(kit::byKey(created, "safety-resource-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return resourcesSnack(created) == "Ajoutez au moins un fichier PDF."; }));
    EXPECT_TRUE(backend.requests("POST", "/g/safety/resource-items").isEmpty());
    for (const auto& [code, name] : SafetyResourceEditor::kLanguages) {
        EXPECT_EQ(created->lineOf(code), "Aucun fichier");
        EXPECT_FALSE(kit::byKey(created, "safety-resource-remove-" + code)->isVisible());
    }

    // A category no longer offered opens as none and sends none.
    SafetyResourceEditor* archived = editorOf(2, {resourcesJson(R"({"id":"c1","label":"Hauteur"})")});
    EXPECT_EQ(archived->category(), std::nullopt);
    EXPECT_EQ(kit::byKey<QComboBox>(archived, "safety-resource-category")->currentText(), "Sans catégorie");
    SafetyResourceEditor* current = editorOf(0, {resourcesJson(R"({"id":"c1","label":"Hauteur"})")});
    EXPECT_EQ(current->category(), std::optional<QString>("c1"));
    EXPECT_EQ(current->lineOf("fr"), "echafaudage.pdf");
    // The Dutch file has a null name, so a generic line shows that a file exists. A language
    // without a file reads "Aucun fichier" instead.
    EXPECT_EQ(current->lineOf("nl"), "Fichier actuel");
    EXPECT_TRUE(kit::byKey(current, "safety-resource-remove-nl")->isVisible());
    EXPECT_FALSE(kit::byKey(current, "safety-resource-remove-en")->isVisible());
    // Called directly because the button is hidden for a language without a file. Such a language
    // must never be marked, or the save would ask the server to remove something that is not
    // there.
    current->_toggleRemoval("en");
    EXPECT_TRUE(current->removalMarks().isEmpty());
}

// Saves one document three times, with a new editor each time, and compares the multipart fields
// as an ordered list. Changing the order in which the editor writes its fields therefore breaks
// this test even if the values are the same.
TEST_F(SafetyResourcesTest, BusboyReadsTheEditorsFieldsAndMarksInTheirOrder)
{
    RawCaptureServer raw(R"({"data":{"id":"d1"}})");
    // Replaces the address loaded in SetUp, so the saves go to the capture server and not to the
    // fake backend. This has to happen before the first editor is made.
    AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(raw.baseUrl()));
    SafetyResourceEditor* shown = editorOf(0, {resourcesJson(R"({"id":"c1","label":"Hauteur"})")});
    kit::click(kit::byKey(shown, "safety-resource-remove-nl"));
    kit::click(kit::byKey(shown, "safety-resource-remove-fr"));
    // Marks keep the order of the clicks, not that of the languages: nl was pressed first and
    // becomes remove_files[0], fr follows as remove_files[1].
    EXPECT_EQ(shown->removalMarks(), (QStringList{"nl", "fr"}));
    EXPECT_EQ(shown->lineOf("nl"), "Sera retiré");
    kit::click(kit::byKey(shown, "safety-resource-active"));
    // A description of spaces is trimmed to an empty value, yet the field is still sent, so the
    // old text can be cleared.
    kit::byKey<QPlainTextEdit>(shown, "safety-resource-description")->setPlainText("  ");
    kit::click(kit::byKey(shown, "safety-resource-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return raw.captured.size() == 1; }));
    Json parts = settingsMultipartParts(raw.captured[0]);
    EXPECT_TRUE(raw.captured[0].head.startsWith("POST /g/safety/resource-items/d1 "));
    // The switch started on because d1 is active, and the click turned it off, hence "0". The name
    // and description are the French ones, and c1 is sent because it was offered.
    EXPECT_EQ(json::dump(json::at(parts, "fields")),
              R"([["name","Échafaudages FR"],["description",""],["category_id","c1"],["active","0"],)"
              R"(["remove_files[0]","nl"],["remove_files[1]","fr"]])");
    EXPECT_TRUE(json::at(parts, "files").empty());

    // Unmarking nl leaves fr first; a new nl file clears nothing else.
    shown = editorOf(0, {});
    kit::click(kit::byKey(shown, "safety-resource-remove-nl"));
    kit::click(kit::byKey(shown, "safety-resource-remove-fr"));
    kit::click(kit::byKey(shown, "safety-resource-remove-nl"));
    EXPECT_EQ(shown->removalMarks(), (QStringList{"fr"}));
    kit::click(kit::byKey(shown, "safety-resource-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return raw.captured.size() == 2; }));
    parts = settingsMultipartParts(raw.captured[1]);
    EXPECT_EQ(json::dump(json::at(parts, "fields")),
              R"([["name","Échafaudages FR"],["description","Montage"],["active","1"],["remove_files[0]","fr"]])");

    // Marked, then a new Dutch file: the part goes and the mark is gone.
    shown = editorOf(0, {});
    kit::click(kit::byKey(shown, "safety-resource-remove-nl"));
    // Queued after the editor was built, which works because its picker shares the queue.
    pdfs.queue->append(SafetyPdf{QByteArray("%PDF-1.7 nieuw"), QStringLiteral("steiger-nieuw.pdf")});
    kit::click(kit::byKey(shown, "safety-resource-file-nl"));
    ASSERT_TRUE(kit::waitUntil([&] { return shown->lineOf("nl") == "steiger-nieuw.pdf"; }));
    EXPECT_TRUE(shown->removalMarks().isEmpty());
    EXPECT_FALSE(kit::byKey(shown, "safety-resource-remove-nl")->isVisible());
    // A cancelled pick changes nothing.
    pdfs.queue->append(std::nullopt);
    kit::click(kit::byKey(shown, "safety-resource-file-fr"));
    kit::settle();
    EXPECT_EQ(shown->lineOf("fr"), "echafaudage.pdf");
    // The editor may be deleted once its save succeeds, so the final wait goes through a QPointer
    // and accepts either a deleted editor or one that is no longer on top.
    const QPointer<SafetyResourceEditor> alive(shown);
    kit::click(kit::byKey(shown, "safety-resource-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return raw.captured.size() == 3; }));
    parts = settingsMultipartParts(raw.captured[2]);
    // No remove_files field is left: choosing a new file cancelled the mark, and the file part
    // alone replaces the Dutch document. fr is absent as well, since its pick was cancelled.
    EXPECT_EQ(json::dump(json::at(parts, "fields")), R"([["name","Échafaudages FR"],["description","Montage"],["active","1"]])");
    const Json& files = json::at(parts, "files");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(json::text(files[0], "name"), "files[nl]");
    EXPECT_EQ(json::text(files[0], "filename"), "steiger-nieuw.pdf");
    EXPECT_EQ(QByteArray::fromBase64(json::text(files[0], "base64").toLatin1()), QByteArray("%PDF-1.7 nieuw"));
    ASSERT_TRUE(kit::waitUntil([&] { return alive.isNull() || stack.top() != alive; }));
}

TEST_F(SafetyResourcesTest, AFailedSaveOrDeleteKeepsTheEditorAndSaysWhy)
{
    backend.on("POST", "/g/safety/resource-items/d1", 422, R"({"message":"Fichier trop lourd."})");
    backend.on("DELETE", "/g/safety/resource-items/d1", 500, R"({"message":"Suppression impossible."})");
    SafetyResourceEditor* shown = editorOf(0, {});
    kit::click(kit::byKey(shown, "safety-resource-remove-nl"));
    kit::click(kit::byKey(shown, "safety-resource-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return resourcesSnack(shown) == "Fichier trop lourd."; }));
    // The message can appear before the save has fully ended, so the end is awaited on its own
    // before the button and the marks are checked.
    ASSERT_TRUE(kit::waitUntil([&] { return !shown->isSaving(); }));
    EXPECT_EQ(shown->removalMarks(), (QStringList{"nl"}));
    EXPECT_TRUE(kit::byKey(shown, "safety-resource-save")->isEnabled());

    kit::byKey<QLineEdit>(shown, "safety-resource-name")->setText("Nom tapé");
    kit::click(kit::byKey(shown, "safety-resource-delete"));
    QWidget* confirm = kit::waitForControl(&stack, "safety-delete-confirm");
    // The confirmation names the document by the text now in the field, not by the name last
    // saved.
    EXPECT_TRUE(kit::byText(&stack, "« Nom tapé » sera supprimé."));
    kit::click(confirm);
    ASSERT_TRUE(kit::waitUntil([&] { return resourcesSnack(shown) == "Suppression impossible."; }));
    EXPECT_EQ(stack.top(), shown);
    // The mark set before the failed save has survived the failed delete too, so the user can try
    // again without redoing it.
    EXPECT_EQ(shown->lineOf("nl"), "Sera retiré");
}

// Follows the whole path: settings page, editor, pick, save, return and reload.
TEST_F(SafetyResourcesTest, TheEditorOpensFromTheSettingsPageWhichReloadsAfterASave)
{
    backend.on("POST", "/g/safety/resource-items", 200, R"({"data":{"id":"d9"}})");
    SafetyResourcesSettingsPage* page = settingsPage();
    pdfs.queue->append(SafetyPdf{QByteArray("%PDF-1.4"), QStringLiteral("bruit.pdf")});
    kit::click(kit::byKey(page, "safety-resource-add"));
    SafetyResourceEditor* shown = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (shown = qobject_cast<SafetyResourceEditor*>(stack.top())); }));
    // Offered: the active categories only.
    auto* box = kit::byKey<QComboBox>(shown, "safety-resource-category");
    // Three entries are the choice of no category plus c1 and c2; c3 is inactive and left out.
    // Index 2 is therefore Chimie, which must be sent as c2.
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemText(2), "Chimie");
    box->setCurrentIndex(2);
    kit::typeText(kit::byKey(shown, "safety-resource-name"), "Bruit");
    kit::click(kit::byKey(shown, "safety-resource-file-fr"));
    ASSERT_TRUE(kit::waitUntil([&] { return shown->lineOf("fr") == "bruit.pdf"; }));
    kit::click(kit::byKey(shown, "safety-resource-save"));
    // One request for the first load and one for the reload after the save. By then the editor has
    // closed and the same page is on top again.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/safety/settings") == 2; }));
    EXPECT_EQ(stack.top(), page);
    const RecordedRequest sent = backend.requests("POST", "/g/safety/resource-items").first();
    QStringList names;
    for (const RecordedPart& part : sent.parts) {
        names << part.name;
        if (part.name == "category_id") {
            EXPECT_EQ(part.content, "c2");
        }
    }
    // Sorted because this test checks which parts are sent, not their order. description is sent
    // even when left empty, and active is absent because a new document has no switch for it.
    names.sort();
    EXPECT_EQ(names, (QStringList{"category_id", "description", "files[fr]", "name"}));
}
