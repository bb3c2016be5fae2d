// A settings page that saves what is typed in place and stays counts it as
// saved: leaving it afterwards asks nothing, while an edit not saved (typed
// after the save, refused by the server, or not yet a value the field
// saves) still asks.

#include "core/config/app_config.h"
#include "core/settings_kit/settings_editors.h"
#include "core/settings_kit/settings_rows.h"
#include "core/ui/page_stack.h"
#include "settings/legal_mentions_editor.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A page that holds one part, pushed over a root: leaving is the stack's pop.
struct InPlacePage {
    explicit InPlacePage(QWidget* part)
    {
        stack.setRoot(new QWidget);
        page = new QWidget;
        auto* column = new QVBoxLayout(page);
        column->addWidget(part);
        stack.push(page);
        stack.resize(1000, 900);
        stack.show();
    }
    // Whether leaving goes at once; a question is answered "Continuer la saisie".
    bool leavesWithoutAQuestion()
    {
        if (stack.maybePop())
            return true;
        QWidget* keep = kit::waitForControl(&stack, QStringLiteral("confirm-cancel"));
        if (!keep)
            return false;
        kit::click(keep);
        kit::waitUntil([&] { return !kit::byKey(&stack, QStringLiteral("confirm-cancel"), true); });
        return false;
    }

    TiskrelPageStack stack;
    QPointer<QWidget> page;
};

class InPlaceSavesTest : public ::testing::Test {
protected:
    void SetUp() override { AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl())); }
    void TearDown() override { AppConfig::unload(); }

    FakeBackend backend;
    TestSession session;
};

} // namespace

TEST_F(InPlaceSavesTest, LeavingAfterASaveAsksNothingAndAnEditNotSavedAsks)
{
    backend.on("GET", "/g/settings/general", 200, R"({"data":{"vat_legal_mentions":"TVA"}})");
    struct Case {
        const char* name;
        int status;         // the answer to the save
        bool typedAfter;    // more is typed once it is saved
        bool leavesFreely;
    };
    const Case cases[] = {
        {"saved", 200, false, true},
        {"typed again after the save", 200, true, false},
        {"refused", 422, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.clearRequests();
        backend.on("PUT", "/g/settings/general", c.status, c.status == 200 ? R"({"data":{}})" : R"({"message":"Texte trop long"})");
        auto* editor = new LegalMentionsEditor(BusinessSettingsService());
        InPlacePage host(editor);
        ASSERT_TRUE(kit::waitUntil([&] { return !editor->isLoading() && editor->field("invoice_legal_mentions"); }));
        QWidget* field = editor->field("invoice_legal_mentions")->input();
        kit::typeText(field, QStringLiteral("Payable a 30 jours"));
        kit::click(kit::byKey(editor, QStringLiteral("legal-save")));
        ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/g/settings/general") == 1 && !editor->isSaving(); }));
        if (c.typedAfter)
            kit::typeText(field, QStringLiteral(" net"));
        EXPECT_EQ(host.leavesWithoutAQuestion(), c.leavesFreely);
        EXPECT_EQ(host.page.isNull() || host.stack.top() != host.page, c.leavesFreely);
    }
}

// A time typed in a row that saves as it goes is saved once it reads as a
// time; one still being typed is work to keep.
TEST_F(InPlaceSavesTest, ATimeRowCountsAsSavedOnceItSavedTheTime)
{
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "a whole time" : "a time being typed");
        QStringList saved;
        auto* row = new SettingsTimeRow(QStringLiteral("schedule"), QStringLiteral("Heure de la pause"), QStringLiteral("12:00"), true,
                                        [&saved](QString time) { saved << time; });
        InPlacePage host(row);
        ASSERT_TRUE(kit::waitUntil([&] { return row->field()->isVisible(); }));
        row->field()->selectAll();
        kit::typeText(row->field(), whole ? QStringLiteral("12:30") : QStringLiteral("12:3"));
        EXPECT_EQ(saved, whole ? QStringList{QStringLiteral("12:30")} : QStringList());
        EXPECT_EQ(host.leavesWithoutAQuestion(), whole);
    }
}
