/*
 * Renders the prevention screens against a fake backend and saves each one as a picture, once per
 * colour scheme. The fixture applies the scheme given by the test parameter, points the API
 * address at the fake backend and registers the canned answers before a page is built, because the
 * pages fill themselves from those answers. Each test puts a page at the root of the stack, waits
 * for a row that comes from the answer, checks that named widgets are drawn well and then saves
 * the whole stack. Editors are reached by clicking a row, so they show the answer's data.
 */
#include "core/config/app_config.h"
#include "core/ui/page_stack.h"
#include "core/ui/theme.h"
#include "prevention/prevention_page.h"
#include "prevention/safety_resources.h"
#include "prevention/safety_settings_more.h"

#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "prevention_shots.h"
#include "support/widget_kit.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QToolButton>

#include <gtest/gtest.h>

// The library tab, the reminders and the library's settings with their
// editors, in both schemes, written as PNG files for a look by eye.
namespace {

// The picture is returned as a data address, so the reminder that carries it needs no file or
// server: an orange square of 96 pixels with a white disc 48 pixels wide in its middle.
QString libraryShotPicture()
{
    QImage picture(96, 96, QImage::Format_RGB32);
    picture.fill(QColor(0xF39200));
    QPainter painter(&picture);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPoint(48, 48), 24, 24);
    // Painting has to be over before the picture is encoded, and the painter itself lives on to
    // the end of the function.
    painter.end();
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(preventionPng(picture).toBase64());
}

class LibraryScreenshots : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        TiskrelTheme::apply(GetParam());
        // The members are already built when SetUp runs, so the backend has its address by now.
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
        // The answer mixes the shapes the tab has to lay out: d1 has files in two languages, d2
        // has neither category nor description, and the second reminder has no summary.
        backend.on("GET", "/g/safety/resources", 200, R"({"data":{
          "resources":[
            {"id":"d1","name":"Utiliser une échelle","description":"Les huit points à vérifier avant de monter.","category":"Travail en hauteur",
             "files":[{"locale":"fr","url":"https://docs.example/1-fr.pdf"},{"locale":"nl","url":"https://docs.example/1-nl.pdf"}]},
            {"id":"d2","name":"Plan d’urgence","description":"","category":null,"files":[{"locale":"fr","url":"https://docs.example/2.pdf"}]},
            {"id":"d3","name":"Nacelle élévatrice","description":"Avant toute utilisation.","category":"Travail en hauteur","files":[{"locale":"fr","url":"u"}]},
            {"id":"d4","name":"Fours à sole","description":"","category":"Machines et fours","files":[{"locale":"fr","url":"u"},{"locale":"en","url":"u"}]}],
          "reminders":[
            {"title":"Four chaud : gants obligatoires","summary":"Toujours les gants longs pour sortir une plaque.","body":"Avant d’ouvrir le four, enfilez les gants longs ignifugés.","icon":"gloves","color":"#62c76b"},
            {"title":"Sol mouillé, on balise","summary":"","body":"Placez le panneau dès qu’une flaque apparaît.","icon":"warning","color":"#D9480F"}]}})");
        // One answer serves both settings pages. It holds an inactive reminder, an inactive
        // document and an inactive category, a null category and an icon key named "mystery". The
        // text goes through arg(), so a percent sign followed by a digit would be taken for a
        // placeholder.
        const QString reminders = QStringLiteral(R"({"data":{
          "reminders":[
            {"id":"r1","title_fr":"Four chaud : gants obligatoires","icon":"gloves","color":"#62c76b","tracking":{"shown":14,"read":9}},
            {"id":"r2","title_fr":"Sol mouillé, on balise","icon":"warning","color":"#D9480F","image_url":"%1","tracking":{"shown":0}},
            {"id":"r3","title_fr":"L’échelle se tient à trois points","icon":"ladder","color":"#3564F0","image_url":"intranet://x.png","active":false,"tracking":{"shown":3,"read":1}}],
          "reminder_icons":{"book":"Méthode","helmet":"Casque","warning":"Danger","gloves":"Gants","ladder":"Échelle","mystery":"Autre"},
          "resources":[
            {"id":"d1","name_fr":"Utiliser une échelle","description_fr":"Les huit points.","category":"Travail en hauteur","category_id":"c1","active":true,
             "files":[{"locale":"fr","name":"echelle-fr.pdf"},{"locale":"nl","name":"ladder-nl.pdf"}]},
            {"id":"d2","name_fr":"Plan d’urgence","category":null,"category_id":null,"files":[{"locale":"fr","name":"urgence.pdf"}]},
            {"id":"d6","name_fr":"Ancienne procédure farine","category":"Archives","category_id":"c4","active":false,"files":[{"locale":"fr","name":"a.pdf"}]}],
          "library":[{"id":"L1","name":"Premiers secours au travail","category":"Urgences"},{"id":"L2","name":"Port des équipements de protection","category":null}],
          "resource_categories":[{"id":"c1","label":"Travail en hauteur","active":true},{"id":"c2","label":"Machines et fours"},{"id":"c4","label":"Archives","active":false}]},
          "meta":{"can_manage":true}})")
                                      .arg(libraryShotPicture());
        backend.on("GET", "/g/safety/settings", 200, reminders.toUtf8());
        // The tests save the stack itself, so this is the size at which the pages are laid out for
        // the pictures.
        stack.resize(1100, 820);
        stack.show();
    }
    void TearDown() override
    {
        // The scheme and the configuration are global, so they are put back after the widgets
        // waiting for deletion are gone; a dark run would otherwise colour the next test.
        kit::dropDeleted();
        TiskrelTheme::apply(false);
        AppConfig::unload();
    }
    // The scheme goes along with the name because the light and the dark run of a test use the
    // same name.
    bool save(QWidget* widget, const QString& name)
    {
        return savePreventionShot(widget, QStringLiteral("prevention"), QStringLiteral("prevention-") + name, GetParam());
    }

    // Declared first, the backend is destroyed last; the stack goes first, with the pages it
    // holds.
    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    TiskrelPageStack stack;
};

} // namespace

TEST_P(LibraryScreenshots, TheResourcesTab)
{
    auto* page = new PreventionPage(4);
    stack.setRoot(page);
    // d4 is the last document of the answer, so the others are in place once it is found.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page, "safety-resource-d4", true) != nullptr; }));
    // Clicked before the check and the shot, so both see the page as the click leaves it.
    kit::click(kit::byKey(page, "safety-resource-reminder-0-head"));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(page, {"safety-resource-d1", "safety-resource-d2", "safety-resource-d3",
                                                 "safety-resource-reminder-0"}));
    EXPECT_TRUE(save(&stack, QStringLiteral("resources-tab")));
}

TEST_P(LibraryScreenshots, TheRemindersAndTheirEditor)
{
    auto* page = new SafetyRemindersPage(std::make_shared<SafetyService>());
    stack.setRoot(page);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page, "safety-reminder-r3", true) != nullptr; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(page, {"safety-reminder-r1", "safety-reminder-r2", "safety-reminder-r3",
                                                 "safety-reminder-add"}));
    EXPECT_TRUE(save(&stack, QStringLiteral("reminders")));

    // r2 is the reminder whose picture is the data address made above, which gives the editor a
    // preview to draw.
    kit::click(kit::byKey(page, "safety-reminder-r2"));
    SafetyReminderEditor* editor = nullptr;
    // Each poll casts the top page again: the result is null while the list is still on top, and
    // the cast that ends the wait leaves the editor in the variable.
    ASSERT_TRUE(kit::waitUntil([&] { return (editor = qobject_cast<SafetyReminderEditor*>(stack.top())); }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(editor, {"safety-reminder-icon-warning", "safety-reminder-color-0", "safety-reminder-preview",
                                                   "safety-reminder-image", "safety-reminder-title", "safety-reminder-save",
                                                   "safety-reminder-delete"}));
    EXPECT_TRUE(save(&stack, QStringLiteral("reminder-editor")));
    kit::click(kit::byKey(editor, "safety-reminder-translations"));
    EXPECT_TRUE(save(&stack, QStringLiteral("reminder-editor-translations")));
    stack.pop();
}

TEST_P(LibraryScreenshots, TheLibrarySettingsAndTheDocumentEditor)
{
    auto* page = new SafetyResourcesSettingsPage(std::make_shared<SafetyService>());
    stack.setRoot(page);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page, "safety-resource-row-d6", true) != nullptr; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(page, {"safety-resource-row-d1", "safety-import-L1", "safety-category-add",
                                                 "safety-category-c4", "safety-resource-add"}));
    EXPECT_TRUE(save(&stack, QStringLiteral("resources-settings")));

    kit::click(kit::byKey(page, "safety-resource-row-d1"));
    SafetyResourceEditor* editor = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (editor = qobject_cast<SafetyResourceEditor*>(stack.top())); }));
    // d1 has a French and a Dutch file. The Dutch one's remove button is clicked, and the check
    // below still expects that button to be there.
    kit::click(kit::byKey(editor, "safety-resource-remove-nl"));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(editor, {"safety-resource-name", "safety-resource-category", "safety-resource-file-fr",
                                                   "safety-resource-remove-nl", "safety-resource-active", "safety-resource-save"}));
    EXPECT_TRUE(save(&stack, QStringLiteral("resource-editor")));
    stack.pop();
}

// Bool() gives false and then true, so each test runs as "light" and as "dark". GoogleTest needs
// these suffixes to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Schemes, LibraryScreenshots, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "dark" : "light"; });
