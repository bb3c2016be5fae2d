/*
 * Shows three pages one after the other in a single test that runs once per colour scheme. For
 * each page, show() takes ownership and waits until its data is there, expectDrawn() checks the
 * named widgets, and save() grabs the page into an image. One member holds the current page, so a
 * pointer to an earlier page is dead after the next show().
 */
#include "core/config/app_config.h"
#include "core/ui/theme.h"
#include "reminders/reminder_rule_form_page.h"
#include "reminders/reminder_rules_page.h"
#include "reminders/reminder_templates_page.h"
#include "support/fake_backend.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QComboBox>
#include <QDir>
#include <QPixmap>

#include <gtest/gtest.h>

// The rules page, the rule form and the template library in both schemes,
// written as PNG files for a look by eye, with the checks of what they drew.
namespace {

class ReminderRulesScreenshots : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // The scheme is set before any widget exists, and TearDown puts the light one back because
        // it would otherwise carry over to later tests.
        TiskrelTheme::apply(GetParam());
        AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=%1/main\n").arg(backend.baseUrl()));
        // Rule 1 has a scope and a pending count, so all the parts checked by key on its card are
        // present.
        backend.on("GET", "/main/reminder-rules", 200,
                   R"({"data":[{"id":1,"type":"recurring","title":"Relevé des compteurs","scope":"company","active":true,"pending_count":2,)"
                   R"("recurrence":{"frequency":"weekly","time":"07:30"}},)"
                   R"({"id":2,"type":"recurring","title":"Commande de farine","active":false,"recurrence":{"frequency":"monthly","time":"09:00"}}]})");
        backend.on("GET", "/main/reminder-sources", 200,
                   R"({"data":[{"code":"intervention.pending_validation","label":"Intervention à valider"}],"can_view_company":true})");
        // Only the first template can be deleted and only the second is listed as imported, which
        // decides the delete and imported keys expected later.
        backend.on("GET", "/main/reminder-templates", 200,
                   R"({"data":[{"key":"flour","id":4,"origin":"company","category":"stock","type":"recurring","title":"Inventaire de la farine",)"
                   R"("description":"Compter les sacs de la réserve.","author":"Marie Dupont","can_delete":true,"recurrence":{"frequency":"weekly","weekdays":[5]}},)"
                   R"({"key":"quotes","category":"ventes","type":"automatic","title":"Devis non signés","description":"Relancer les devis.",)"
                   R"("conditions":{"min_age_minutes":10080}}],"meta":{"categories":{"ventes":"Ventes","stock":"Stock"},"imported":["quotes"]}})");
        backend.on("GET", "/main/access", 200, R"({"data":{}})");
    }
    void TearDown() override
    {
        page.reset();
        TiskrelTheme::apply(false);
        AppConfig::unload();
    }

    // Returns false when the image could not be written. With the parameter true and the name
    // "rules", the file is reminders/reminder-rules-dark.png under TISKREL_ARTIFACTS, or under the
    // temporary folder when that variable is unset or empty.
    bool save(const QString& name)
    {
        const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
        const QString folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/reminders");
        QDir().mkpath(folder);
        kit::settle(5);
        const QString scheme = GetParam() ? QStringLiteral("dark") : QStringLiteral("light");
        return page->grab().save(folder + QStringLiteral("/reminder-%1-%2.png").arg(name, scheme));
    }
    // Deletes the previous page and owns the new one, so callers pass a plain new pointer and
    // never delete it. The ready condition must use the new page only.
    void show(QWidget* shown, const QSize& size, const std::function<bool()>& ready)
    {
        page.reset(shown);
        page->resize(size);
        page->show();
        EXPECT_TRUE(kit::waitUntil(ready));
        kit::settle(5);
    }
    void expectDrawn(const QStringList& keys)
    {
        // The cut texts are listed again in the failure message, one per line, so that the log
        // names them.
        EXPECT_TRUE(kit::cutTexts(page.get()).isEmpty()) << kit::cutTexts(page.get()).join("\n").toStdString();
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(page.get(), keys));
    }

    FakeBackend backend;
    TestSession session;
    std::unique_ptr<QWidget> page;
};

} // namespace

TEST_P(ReminderRulesScreenshots, TheThreeScreens)
{
    // The second flag selects the recurring tab, where both rules of the answer belong.
    auto* rules = new ReminderRulesPage(false, true);
    show(rules, {820, 720}, [rules] { return !rules->isLoading(); });
    expectDrawn({"rule-card-1", "rule-card-2"});
    expectDrawn({"rule-line-1", "rule-scope-1", "rule-pending-1", "rule-share-1", "rule-edit-1", "rule-delete-1", "rule-active-1"});
    EXPECT_TRUE(save(QStringLiteral("rules")));

    auto* form = new ReminderRuleFormPage(std::nullopt, QStringLiteral("recurring"), std::nullopt);
    show(form, {760, 1500}, [form] { return form->sourcesLoaded(); });
    // The form starts as recurring, so this click also checks that changing the type swaps the
    // fields.
    kit::click(kit::byKey<QWidget>(page.get(), QStringLiteral("rule-type-automatic")));
    kit::settle(5);
    expectDrawn({"rule-type", "rule-title", "rule-description", "rule-source", "rule-age", "rule-age-helper", "rule-scope",
                 "rule-severity", "rule-push-row", "rule-active-row", "rule-save"});
    EXPECT_TRUE(save(QStringLiteral("rule-form-automatic")));
    kit::click(kit::byKey<QWidget>(page.get(), QStringLiteral("rule-type-recurring")));
    auto* frequency = kit::byKey<QComboBox>(page.get(), QStringLiteral("rule-frequency"));
    ASSERT_TRUE(frequency);
    frequency->setCurrentIndex(1);
    // Qt emits activated only when a user picks an entry, not on setCurrentIndex, so the test
    // emits it by hand. Entry 1 is the weekly one, which brings up the weekday buttons.
    emit frequency->activated(1);
    kit::settle(5);
    expectDrawn({"rule-frequency", "rule-interval", "rule-time", "rule-weekday-1", "rule-weekday-7", "rule-start-date", "rule-end-date",
                 "rule-remind-before"});
    EXPECT_TRUE(save(QStringLiteral("rule-form-weekly")));

    auto* library = new ReminderTemplatesPage;
    show(library, {820, 720}, [library] { return library->hasLibrary(); });
    expectDrawn({"template-search", "template-flour", "template-quotes", "template-imported-quotes", "template-delete-flour"});
    EXPECT_TRUE(save(QStringLiteral("templates")));
}

// Bool() yields false and true, and the lambda turns them into the suffixes light and dark in the
// test names.
INSTANTIATE_TEST_SUITE_P(Schemes, ReminderRulesScreenshots, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "dark" : "light"; });
