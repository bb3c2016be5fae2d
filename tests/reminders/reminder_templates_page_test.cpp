/*
 * Runs the reminder template library page against a scripted HTTP backend and checks what it
 * groups, finds, imports and reports as failed. The fixture registers default answers before each
 * test; a test that needs another answer registers the same route again before the page asks for
 * it. open() waits for the library, and groups() then turns what the page currently shows into
 * plain strings, so rights and search are checked the same way. An import leaves the page for a
 * separate form window and comes back as a second library request and a snack bar.
 */
#include "core/config/app_config.h"
#include "core/ui/snack_bar.h"
#include "reminders/reminder_rule_form_page.h"
#include "reminders/reminder_templates_page.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Each entry stands for one case: a product template tied to an application, one already imported
// according to meta, a company copy that may be deleted, and one whose category has no label in
// meta.categories. The last appears in no expected group, even when the rights cannot be read.
const QByteArray kLibrary =
    R"({"data":[)"
    R"({"key":"stock-low","origin":"tiskrel","category":"stock","type":"automatic","application":"stock","title":"Stock bas","description":"Rappel quand un article manque"},)"
    R"({"key":"team-event","origin":"tiskrel","category":"general","type":"recurring","title":"Évènement d’équipe","recurrence":{"frequency":"weekly","weekdays":[5]}},)"
    R"({"key":"stock-low-copy","id":12,"origin":"company","category":"stock","type":"automatic","application":"stock","title":"Stock bas de la société","author":"Marie Dupont","can_delete":true},)"
    R"({"key":"orphan","origin":"tiskrel","category":"unknown","title":"Sans catégorie"}],)"
    R"("meta":{"categories":{"stock":"Stock","general":"Général"},"imported":["team-event"]}})";

// Refuses the stock application, which is what hides stock-low in the default setup.
const QByteArray kNoStock = R"({"data":{"applications":{"stock":{"authorized":false}}}})";

class ReminderTemplatesPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The API address ends in /main, hence the /main prefix on the routes below.
        AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=%1/main\n").arg(backend.baseUrl()));
        backend.on("GET", "/main/reminder-templates", 200, kLibrary);
        backend.on("GET", "/main/access", 200, kNoStock);
        backend.on("GET", "/main/reminder-sources", 200, R"({"data":[]})");
        backend.on("POST", "/main/reminder-rules", 201, R"({"data":{"id":30}})");
    }
    void TearDown() override
    {
        // topLevelWidgets() returns its list by value, so deleting a form does not change the list
        // being walked. Forms and page go before the configuration is unloaded.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<ReminderRuleFormPage*>(top))
                delete top;
        page.reset();
        AppConfig::unload();
    }

    ReminderTemplatesPage* open()
    {
        page = std::make_unique<ReminderTemplatesPage>();
        page->resize(800, 900);
        page->show();
        // EXPECT and not ASSERT: ASSERT_* returns without a value, which does not compile in a
        // function that returns a pointer. After a timeout the test therefore goes on.
        EXPECT_TRUE(kit::waitUntil([this] { return page->hasLibrary(); }));
        return page.get();
    }
    // One string per group, such as "Général: team-event", with several keys joined by commas. The
    // page's order is kept, so a comparison also checks the order of groups and entries.
    QStringList groups() const
    {
        QStringList labels;
        for (const auto& [label, entries] : page->_groups()) {
            QStringList keys;
            for (const ReminderTemplate& entry : entries)
                keys << entry.key;
            labels << label + QStringLiteral(": ") + keys.join(QLatin1Char(','));
        }
        return labels;
    }
    void search(const QString& text) { kit::byKey<QLineEdit>(page.get(), QStringLiteral("template-search"))->setText(text); }
    // Only a visible form counts: a closed one reads as null even if its object still exists.
    static ReminderRuleFormPage* form()
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<ReminderRuleFormPage*>(top); found && found->isVisible())
                return found;
        return nullptr;
    }
    // A missing bar and a bar without text both give an empty string.
    QString snackBar() const
    {
        auto* bar = kit::byKey<TiskrelSnackBar>(page.get(), QStringLiteral("tiskrel-snack-bar"), true);
        return bar ? bar->text() : QString();
    }

    // Members are destroyed in reverse order, so the page would go before the session and the
    // backend even without the reset in TearDown().
    FakeBackend backend;
    TestSession session;
    std::unique_ptr<ReminderTemplatesPage> page;
};

} // namespace

// Case is folded for the other letters too: "Œuvre" becomes "œuvre" but keeps its ligature, while
// ñ, ú, æ and ÿ come through unchanged.
TEST(ReminderTemplatesNormalize, FoldsOnlyTheFrenchAccents)
{
    const QList<QPair<QString, QString>> cases{
        {QStringLiteral("Évènement"), QStringLiteral("evenement")},
        {QStringLiteral("ÉTÉ"), QStringLiteral("ete")},
        {QStringLiteral("Çà, où, île, Noël"), QStringLiteral("ca, ou, ile, noel")},
        {QStringLiteral("ñandú"), QStringLiteral("ñandú")},
        {QStringLiteral("Œuvre"), QStringLiteral("œuvre")},
        {QStringLiteral("æÿ"), QStringLiteral("æÿ")},
    };
    for (const auto& [text, folded] : cases)
        EXPECT_EQ(ReminderTemplatesPage::_normalize(text), folded) << text.toStdString();
}

// With stock-low hidden the Stock group is empty, and its label disappears with it.
TEST_F(ReminderTemplatesPageTest, GroupsFollowTheRightsAndTheCategoryOrder)
{
    open();
    // The product template of a refused application is hidden; the company's copy is not.
    EXPECT_EQ(groups(), (QStringList{QStringLiteral("Ma société: stock-low-copy"), QStringLiteral("Général: team-event")}));
    EXPECT_TRUE(kit::byKey<QWidget>(page.get(), QStringLiteral("template-imported-team-event")));
    EXPECT_TRUE(kit::byKey<QWidget>(page.get(), QStringLiteral("template-delete-stock-low-copy")));
    EXPECT_FALSE(kit::byKey<QWidget>(page.get(), QStringLiteral("template-delete-team-event")));
}

TEST_F(ReminderTemplatesPageTest, FailedRightsShowEveryTemplate)
{
    // The status is 200 and only the body is unreadable, so the failure comes from reading the
    // answer. It must be registered before open(), which triggers the request.
    backend.on("GET", "/main/access", [](const RecordedRequest&) {
        FakeResponse cut;
        cut.status = 200;
        cut.body = "pas du json";
        cut.contentType = "text/plain";
        return cut;
    });
    open();
    EXPECT_EQ(groups(), (QStringList{QStringLiteral("Ma société: stock-low-copy"), QStringLiteral("Stock: stock-low"),
                                     QStringLiteral("Général: team-event")}));
}

TEST_F(ReminderTemplatesPageTest, SearchIgnoresAccentsCaseAndSpaces)
{
    open();
    struct Case {
        QString typed;
        QStringList groups;
    };
    // "  evenement " is trimmed and matches "Évènement d’équipe"; "SOCIÉTÉ" folds to "societe",
    // found in the title of the company copy.
    const QList<Case> cases{
        {QStringLiteral("  evenement "), {QStringLiteral("Général: team-event")}},
        {QStringLiteral("SOCIÉTÉ"), {QStringLiteral("Ma société: stock-low-copy")}},
        {QStringLiteral("introuvable"), {}},
    };
    for (const Case& c : cases) {
        search(c.typed);
        EXPECT_EQ(groups(), c.groups) << c.typed.toStdString();
    }
    // Relies on the last case, which matches nothing, still being in the search field.
    EXPECT_TRUE(kit::waitForControl(page.get(), QStringLiteral("templates-none")));
}

TEST_F(ReminderTemplatesPageTest, AnImportReloadsAndConfirms)
{
    open();
    kit::click(kit::byKey<QWidget>(page.get(), QStringLiteral("template-team-event")));
    // Saving waits until the form has its sources, not just until it is visible.
    ASSERT_TRUE(kit::waitUntil([] { return form() && form()->sourcesLoaded(); }));
    EXPECT_EQ(form()->title(), QStringLiteral("Ajouter un rappel"));
    kit::click(kit::byKey<QPushButton>(form(), QStringLiteral("rule-save")));
    // The first library request is the one from open(), the second the reload after saving. The
    // message is awaited as well, since the two need not arrive together.
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("GET", "/main/reminder-templates") == 2 && !snackBar().isEmpty(); }));
    EXPECT_EQ(snackBar(), QStringLiteral("« Évènement d’équipe » ajouté à vos rappels"));
    EXPECT_TRUE(backend.requests("POST", "/main/reminder-rules")[0].body.contains(R"("template_key":"team-event")"));
}

TEST_F(ReminderTemplatesPageTest, AFormClosedWithoutSavingShowsNothing)
{
    open();
    kit::click(kit::byKey<QWidget>(page.get(), QStringLiteral("template-team-event")));
    ASSERT_TRUE(kit::waitUntil([] { return form() != nullptr; }));
    form()->close();
    ASSERT_TRUE(kit::waitUntil([] { return form() == nullptr; }));
    // An absence cannot be waited for, so a wrong reload or message gets time to show up before
    // the checks.
    kit::settle(10);
    EXPECT_EQ(backend.count("GET", "/main/reminder-templates"), 1);
    EXPECT_TRUE(snackBar().isEmpty());
}

TEST_F(ReminderTemplatesPageTest, OnlyTheFirstFailureShows)
{
    backend.on("GET", "/main/reminder-templates", 500, R"({"message":"Bibliothèque indisponible."})");
    // open() is not used here: it waits for a library that this answer does not give.
    page = std::make_unique<ReminderTemplatesPage>();
    page->show();
    ASSERT_TRUE(kit::waitUntil([this] { return page->error().has_value(); }));
    // The error is itself a button: its text is the server's message and a click tries again.
    auto* retry = qobject_cast<QPushButton*>(kit::waitForControl(page.get(), QStringLiteral("templates-error")));
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->text(), QStringLiteral("Bibliothèque indisponible."));
    backend.on("GET", "/main/reminder-templates", 200, kLibrary);
    kit::click(retry);
    ASSERT_TRUE(kit::waitUntil([this] { return page->hasLibrary(); }));
    backend.on("GET", "/main/reminder-templates", 500, R"({"message":"Bibliothèque indisponible."})");
    // The page already has a library, so this second failure must leave the templates in place and
    // show no error button.
    kit::await(page->_load());
    kit::settle();
    EXPECT_FALSE(kit::byKey<QPushButton>(page.get(), QStringLiteral("templates-error"), true));
    EXPECT_TRUE(kit::waitForControl(page.get(), QStringLiteral("template-team-event")));
}
