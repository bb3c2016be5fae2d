/*
 * Takes pictures of the wizard's resume, scan and check screens in both themes and checks that
 * their widgets are drawn well. InventoryWizardShots adds the theme to the wizard fixture, and
 * each of its tests runs once per theme. The other tests use the plain fixture: one opens the
 * wizard from the list page, the other checks that the validate button fits in small areas.
 */
#include "inventory_wizard_fixture.h"
#include "support/test_write.h"

#include "core/ui/page_registry.h"
#include "core/ui/theme.h"
#include "stock/screens/stock_screens_pages.h"
#include "support/screen_checks.h"

#include <QDir>

namespace {

// Settles first so that pending layout is in the picture. Without TISKREL_ARTIFACTS the pictures
// go to the temporary folder; one that cannot be saved fails the test.
void saveWizardShot(QWidget* widget, const QString& name)
{
    kit::settle(5);
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/stock");
    QDir().mkpath(folder);
    EXPECT_TRUE(widget->window()->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

class InventoryWizardShots : public InventoryWizardTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        // The base set-up comes first, then the theme is applied to the stack already shown.
        InventoryWizardTest::SetUp();
        TiskrelTheme::apply(GetParam());
    }
    void TearDown() override
    {
        InventoryWizardTest::TearDown();
        // The theme is not part of the fixture, so light is put back for the tests that follow.
        TiskrelTheme::apply(false);
    }
    // Ends with the theme, as in inventory-scan-dark, so that the second run does not overwrite
    // the first one's pictures.
    QString name(const char* what) const { return QStringLiteral("%1-%2").arg(QLatin1String(what), GetParam() ? "dark" : "light"); }
};

} // namespace

TEST_P(InventoryWizardShots, TheResumeScreenTheScanStepAndTheCheck)
{
    backend.on("GET", "/p/inventory-workflows/12", 200, R"({"id":12,"name":"Réserve","status":"counting","reset_to_zero":true,"lines":[]})");
    // The 0 of product 1 is a count like the others, and all three are marked as sent.
    onDevice(12, {{1, 0}, {2, 1}, {3, 4}}, true);
    open();
    ASSERT_TRUE(reaches(InventoryScanPage::_Step::resume));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&stack, {"resume-line", "resume-continue", "resume-new"}));
    saveWizardShot(&stack, name("inventory-resume"));

    kit::click(shown(QStringLiteral("resume-continue")));
    ASSERT_TRUE(reaches(InventoryScanPage::_Step::scan));
    // Adds 1 to the 4 of product 3 and makes it the current product, so that scan-current is there
    // to check.
    page->_count(3, 1.0);
    kit::settle(5);
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&stack, {"scan-label", "scan-sync", "scan-field", "scan-current", "counted-search", "scan-validate"}));
    saveWizardShot(&stack, name("inventory-scan"));
    stack.resize(420, 800);
    kit::settle(5);
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&stack, {"scan-field", "scan-validate"}));
    saveWizardShot(&stack, name("inventory-scan-narrow"));
    stack.resize(1100, 800);
}

TEST_P(InventoryWizardShots, TheCheckBeforeValidation)
{
    // With reset_to_zero the check also asks about uncounted products that expect stock: 4, 5 and
    // 6 here. Nothing is on the device, so this answer is the one read.
    backend.on("GET", "/p/inventory-workflows/12", 200, R"({"id":12,"name":"Réserve","status":"counting","reset_to_zero":true,"lines":[]})");
    open(12);
    ASSERT_TRUE(reaches(InventoryScanPage::_Step::scan));
    page->_count(2, std::nullopt, 1);
    page->_count(3, std::nullopt, 3);
    // _finish waits for the dialog's answer, so it is launched and the test goes on beside it.
    launch(page, page->_finish(testWrite()));
    ASSERT_TRUE(shown(QStringLiteral("confirm-validate")));
    kit::click(shown(QStringLiteral("confirm-zero-fold")));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&stack, {"confirm-label", "confirm-summary", "confirm-zero-check", "confirm-validate"}));
    saveWizardShot(&stack, name("inventory-check"));
    // Leaves the dialog without validating; TearDown then closes the wizard.
    kit::click(shown(QStringLiteral("confirm-continue")));
}

// Names the runs light and dark instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Schemes, InventoryWizardShots, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "dark" : "light"; });

TEST_F(InventoryWizardTest, TheInventoriesPageOpensANewCount)
{
    backend.on("GET", "/p/warehouses", 200, R"({"data":[{"id":3,"name":"Réserve"}]})");
    // createPage finds the page by its name, so the registration has to come first.
    registerStockScreensPages();
    QWidget* inventories = PageRegistry::createPage(QStringLiteral("InventoriesPage"));
    ASSERT_TRUE(inventories);
    launch(root, keep(pushPageForResult(root, inventories), closed));
    kit::click(shown(QStringLiteral("inventories-new")));
    ASSERT_TRUE(kit::waitUntil([&] { return (page = stack.findChild<InventoryScanPage*>()) != nullptr; }));
    ASSERT_TRUE(reaches(InventoryScanPage::_Step::location));
    closePageWithResult(page);
    ASSERT_TRUE(kit::waitUntil([&] { return !stack.findChild<InventoryScanPage*>(); }));
    // closed belongs to the list here; with page still set, TearDown could close the wizard again.
    page = nullptr;
    closePageWithResult(inventories);
    kit::waitUntil([&] { return closed->has_value(); });
}

TEST_F(InventoryWizardTest, TheBottomBarStaysInsideTheShellsContentArea)
{
    // 1280 by 720 less the shell's top bar and dock, and a short window.
    for (const QSize area : {QSize(1280, 557), QSize(700, 480)}) {
        stack.resize(area);
        onDevice(12, {{1, 3}, {2, 1}}, true);
        open(12);
        ASSERT_TRUE(reaches(InventoryScanPage::_Step::scan));
        // A scan gives the page a current product, so the bar is measured with that part on
        // screen.
        scan(QStringLiteral("5400000000001"));
        auto* validate = shown<QPushButton>(QStringLiteral("scan-validate"));
        ASSERT_TRUE(validate);
        ASSERT_TRUE(kit::waitUntil([&] { return validate->isEnabled(); }));
        kit::settle();
        // The button's own position is relative to its parent, so it is mapped to the stack. In an
        // area 557 high the last row inside is 556.
        const QRect inStack(validate->mapTo(&stack, QPoint(0, 0)), validate->size());
        EXPECT_TRUE(stack.rect().contains(inStack)) << area.width() << "×" << area.height() << ": the button lies at y "
                                                    << inStack.top() << " to " << inStack.bottom();
        closePageWithResult(page);
        ASSERT_TRUE(kit::waitUntil([&] { return closed->has_value(); }));
        page = nullptr;
        // The second area has to start from an empty device like the first.
        kit::await(store.clear());
    }
}
