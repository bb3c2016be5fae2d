/*
 * Draws the after-sales screens with sample data and saves them as images, once in the light
 * scheme and once in the dark. The fixture applies the scheme, points the configuration at a fake
 * backend and registers the answers; each test then builds a window, brings it to a state by
 * clicks or setters, waits for that state and calls save(). Besides checking that the images could
 * be written, the tests make sure the expected widgets appear and, for several screens, that they
 * are drawn well. The window is destroyed first in teardown, then the scheme and configuration are
 * put back because both are shared by the whole process.
 */
#include "core/config/app_config.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "webshop/sav_case_page.h"
#include "webshop/webshop_loader.h"
#include "webshop/webshop_manual_case_form.h"
#include "webshop/webshop_page.h"
#include "webshop/webshop_sav_panel.h"
#include "webshop/webshop_sav_stats_panel.h"

#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/request_kit.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// The after-sales tab in its three segments, the manual case form, and the
// case page's action bar with its menu, the solution dialog and the item
// selection, in both schemes, written as PNG files for a look by eye.
namespace {

// Wraps the form's open() in a task without a result, so a test can start it and carry on while it
// waits. Service and shops are taken by value because the coroutine goes on after the caller's
// statement has ended. The host is a plain pointer and must outlive the open form.
QCoro::Task<void> openManualForm(QWidget* host, std::shared_ptr<WebshopService> service, QList<Json> shops)
{
    (void)co_await WebshopManualCaseForm::open(host, std::move(service), std::move(shops));
}

// The parameter is the scheme: true for dark, false for light.
class WebshopSavScreenshots : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // Applied before any window exists, so widgets are built under the scheme that the picture
        // is named after.
        TiskrelTheme::apply(GetParam());
        // Two services share one fake backend and are told apart by the prefixes /w and /g. The
        // answers registered below all belong to /w.
        AppConfig::loadText(QStringLiteral("WEBSHOP_API_BASE_URL=%1/w\nDEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
        // One shop has a colour and the other has null, so both ways of marking a shop can be
        // seen. With after-sales on, the add button appears, which the first test waits for.
        backend.on("GET", "/w/pilotage/overview", 200, R"({"data":[{"id":12,"name":"Boutique Nord","color":"#2E7D32","sav_enabled":true},
          {"id":15,"name":"Boutique Sud","color":null,"sav_enabled":true}]})");
        // The handler reads the scope of each request: "closed" gets cases 705 and 706, anything
        // else gets the active cases. The two sets share no id, so a card's key tells which list
        // is on screen.
        backend.on("GET", "/w/pilotage/sav", [](const RecordedRequest& request) {
            if (request.queryValue("scope") == QLatin1String("closed"))
                return FakeResponse::json(200, R"json({"data":[
                  {"id":705,"origin":"preparation","status":"resolved","resolution":"voucher","order":{"order_number":"NORD-1001","customer_name":"Anne Lenoir"},
                   "issues":[{"status":"resolved","product_name":"Cramique au sucre"}]},
                  {"id":706,"origin":"delivery","status":"refused","reason_label":"Produit non conforme","order":{"external_reference":"AMZ-55-1201","customer_name":"Marc Dubois"},
                   "issues":[{"status":"refused","note":"Goût trop sucré"}]}]})json");
            // The sample covers sparse cases too: 704 has a cancelled issue next to an open one,
            // and 703 has neither an order number nor any issue.
            return FakeResponse::json(200, R"json({"data":[
              {"id":704,"origin":"delivery","status":"submitted","reason_label":"Colis abîmé","order":{"order_number":"NORD-1038","customer_name":"Claire Petit"},
               "issues":[{"status":"open","product_name":"Confiture de rhubarbe"},{"status":"cancelled","product_name":"Spéculoos"}]},
              {"id":702,"origin":"withdrawal","status":"awaiting_return","order":{"order_number":"NORD-1038","customer_name":"Claire Petit"},
               "issues":[{"status":"open","product_name":"Spéculoos maison (500 g)"}]},
              {"id":703,"origin":"carrier_return","status":"awaiting_return","order":{"customer_name":"Hugo Lambert"},"issues":[]}]})json");
        });
        // One reason has no share and the first month has no cases, so the picture also shows a
        // dash and an empty bar.
        backend.on("GET", "/w/pilotage/sav/statistiques", 200, R"json({"data":{
          "totals":{"cases":37,"active":3,"sav_rate":2.3125,"shipped_orders":1600,"compensated_minor":30405,"refunded_minor":18005,
                    "waiting_refund_minor":1805,"resolution_rate":86.5,"resolved":32,"refused":2,"average_decision_days":1.85,"average_settlement_days":3.45},
          "by_reason":[{"label":"Produit abîmé","cases":18,"share":48.65,"compensated_minor":16200},{"label":"Article manquant","cases":10,"share":27.03,"compensated_minor":7300},
                       {"label":"Autre motif","cases":3,"compensated_minor":1250}],
          "by_resolution":[{"label":"Remboursement","cases":15,"share":40.5,"compensated_minor":18005},{"label":"Bon d’achat","cases":12,"share":32.4,"compensated_minor":10150}],
          "trend":[{"label":"oct. 2026","cases":0,"compensated_minor":0},{"label":"nov. 2026","cases":10,"compensated_minor":10045},{"label":"déc. 2026","cases":4,"compensated_minor":2150}],
          "top_products":[{"name":"Confiture de rhubarbe","quantity":14,"cases":11},{"name":"Cramique au sucre","quantity":7,"cases":6}],
          "by_shop":[{"name":"Boutique Nord","cases":31,"compensated_minor":26155},{"name":"Boutique Sud","cases":6,"compensated_minor":4250}]}})json");
        // The second order line has neither sku nor max, so the form is drawn with a full line and
        // a sparse one.
        backend.on("GET", "/w/pilotage/sav/manuel", 200, R"json({"data":{
          "order":{"reference":"NORD-1038","customer_name":"Claire Petit","shipped_at":"2026-12-13T09:00:00+01:00","sav_enabled":true},
          "lines":[{"id":50301,"name":"Spéculoos maison (500 g)","sku":"SP-500","quantity_ordered":2,"max":2},{"id":50302,"name":"Confiture de rhubarbe","quantity_ordered":1}],
          "reasons":{"damaged":"Produit abîmé","missing":"Article manquant","withdrawal":"Rétractation","other":"Autre motif"},
          "solutions":{"examine":"À examiner","refund":"Remboursement","voucher":"Bon d’achat","replacement":"Renvoi d’un colis","none":"Sans suite"}}})json");
        // Case 704 fills most parts of the case page: amounts, requested solution, complaint note,
        // return label and one open issue.
        backend.on("GET", "/w/pilotage/sav/704", 200, R"json({"data":{"id":704,"origin":"delivery","status":"submitted","integration_id":12,"order_id":503,
          "reason_label":"Colis abîmé","created_at":"2026-12-16T09:40:00","amounts":{"total_minor":1260},"requested_resolution":"voucher",
          "complaint_note":"Le pot est arrivé fendu.","contact_channel":"email","return_label":{"tracking_number":"RET-77704"},
          "order":{"order_number":"NORD-1038","customer_name":"Claire Petit","customer_email":"claire.petit@example.test"},
          "issues":[{"id":9004,"status":"open","type":"broken","product_name":"Confiture de rhubarbe","quantity":1,"note":"Pot fendu"}]}})json");
        backend.on("GET", "/w/pilotage/sav/702", 200, R"json({"data":{"id":702,"origin":"withdrawal","status":"awaiting_return","integration_id":12,
          "created_at":"2026-12-16T08:30:00","amounts":{"total_minor":0},"order":{"order_number":"NORD-1038","customer_name":"Claire Petit"},"issues":[]}})json");
        // Case 702 also needs this second answer, which holds the order's lines and how many units
        // of each can still come back. The quantities are keyed by line id as text: "50301" allows
        // 2 and "50302" allows 1.
        backend.on("GET", "/w/admin/sav/702", 200, R"json({"data":{"case":{"order":{"lines":[{"id":50301,"name":"Spéculoos maison (500 g)"},
          {"id":50302,"name":"Confiture de rhubarbe"}]}},"returnAvailable":{"50301":2,"50302":1}}})json");
    }
    void TearDown() override
    {
        // The window goes first, so requestsEnded() judges what remains once no widget can ask for
        // anything.
        shown.reset();
        EXPECT_TRUE(kit::requestsEnded());
        // The theme applies to the whole application. Without the return to light, tests that run
        // later in the same process would inherit the dark one.
        TiskrelTheme::apply(false);
        AppConfig::unload();
    }

    // The window, with a pop-up drawn where it stands when one is given.
    bool save(const QString& name, QWidget* popup = nullptr)
    {
        // The environment variable names the target folder; without it the images go to the
        // system's temporary folder. Either way they land in a "webshop" subfolder, created when
        // missing.
        const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
        const QString folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/webshop");
        QDir().mkpath(folder);
        // Lets pending layout and paint work finish before the grab, so the picture does not catch
        // a half-updated window.
        kit::settle(5);
        QImage image = shown->grab().toImage();
        // A menu is a window of its own and is missing from the grab of the main window. Its
        // corner is mapped from the screen into the window's coordinates and its picture painted
        // there.
        if (popup) {
            QPainter painter(&image);
            painter.drawPixmap(shown->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
        }
        const QString scheme = GetParam() ? QStringLiteral("dark") : QStringLiteral("light");
        // The scheme is part of the file name, so the two runs do not overwrite each other. An
        // unwritable folder gives false, which fails the calling test.
        return image.save(folder + QStringLiteral("/webshop-%1-%2.png").arg(name, scheme));
    }
    // Searches the whole window on each call and gives null when nothing matches. Tests poll it
    // both for a dialog to appear and for it to go away.
    template <typename T = QWidget> T* inWindow(const char* key) const { return shown->window()->findChild<T*>(QString::fromLatin1(key)); }

    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    std::unique_ptr<QWidget> shown;
};

} // namespace

// One page passes through active, closed and statistics, then is narrowed for a last picture.
TEST_P(WebshopSavScreenshots, TheThreeSegments)
{
    // Index 2 opens the page on its after-sales pane, the same index that pane(2) uses below. The
    // fixture takes ownership at once, so a failed ASSERT does not leak the page.
    auto* page = new WebshopPage(2);
    shown.reset(page);
    page->resize(1100, 1300);
    page->show();
    // The panel is looked up anew at each use, because the pane may not exist at first. The cast
    // then gives null, which the wait below tests before going further.
    const auto panel = [page] { return qobject_cast<WebshopSavPanel*>(page->pane(2)); };
    ASSERT_TRUE(kit::waitUntil([&] { return page->shopsLoaded() && panel() && panel()->loader() && panel()->loader()->content() && panel()->addButton()->isVisible(); }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(page, {"webshop-sav-segments", "webshop-sav-add", "webshop-sav-case-704", "webshop-sav-case-703"}));
    EXPECT_TRUE(save(QStringLiteral("sav-active")));
    kit::click(kit::byKey(page, "webshop-sav-scope-1"));
    // Content alone could belong to another list. Card 706 exists in the closed answer and not in
    // the active one, so it proves the switch.
    ASSERT_TRUE(kit::waitUntil([&] { return panel()->loader()->content() && kit::byKey(page, "webshop-sav-case-706", true); }));
    EXPECT_TRUE(save(QStringLiteral("sav-closed")));
    kit::click(kit::byKey(page, "webshop-sav-scope-2"));
    ASSERT_TRUE(kit::waitUntil([&] { return panel()->statsPanel() && panel()->statsPanel()->loader()->content(); }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(page, {"webshop-sav-stat-grid", "webshop-sav-by-reason", "webshop-sav-by-resolution", "webshop-sav-by-shop"}));
    EXPECT_TRUE(save(QStringLiteral("sav-statistics")));
    // Narrow: two cards a row.
    page->resize(560, 1500);
    // The columns change when the layout runs after the resize, so the picture waits for it. At
    // 560 the grid is below the 720 needed for three columns.
    ASSERT_TRUE(kit::waitUntil([page] {
        auto* grid = kit::byKey<WebshopSavStatGrid>(page, "webshop-sav-stat-grid");
        return grid && grid->columns() == 2;
    }));
    EXPECT_TRUE(save(QStringLiteral("sav-statistics-narrow")));
}

// Follows the manual form from the empty search to a chosen line, then switches the same form to a
// withdrawal.
TEST_P(WebshopSavScreenshots, TheManualCaseForm)
{
    shown = std::make_unique<QWidget>();
    shown->resize(1000, 1400);
    shown->show();
    const QList<Json> shops{Json::parse(R"({"id":12,"name":"Boutique Nord"})"), Json::parse(R"({"id":15,"name":"Boutique Sud"})")};
    // The task stays suspended until the form closes, so it is launched beside the test, which
    // then waits for the form to appear in the host.
    launch(shown.get(), openManualForm(shown.get(), std::make_shared<WebshopService>(), shops));
    WebshopManualCaseForm* form = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (form = shown->findChild<WebshopManualCaseForm*>()) != nullptr; }));
    EXPECT_TRUE(save(QStringLiteral("sav-manual-search")));
    form->searchField()->setText(QStringLiteral("NORD-1038"));
    kit::click(kit::byKey(form, "webshop-manual-find"));
    // The order arrives after the click. The line set below exists once hasOrder() holds, and the
    // form must no longer be busy when the picture is taken.
    ASSERT_TRUE(kit::waitUntil([form] { return form->hasOrder() && !form->isBusy(); }));
    form->setQuantity(50301, 1);
    form->setSolution(QStringLiteral("voucher"));
    form->noteField()->setPlainText(QStringLiteral("Le pot est arrivé fendu."));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(form, {"webshop-manual-order", "webshop-manual-line-50301", "webshop-manual-create"}));
    EXPECT_TRUE(save(QStringLiteral("sav-manual-plain")));
    // The order, quantity and note entered before are left in place, so the second picture shows
    // how the same input looks under the other kind.
    form->setKind(QStringLiteral("withdrawal"));
    EXPECT_TRUE(save(QStringLiteral("sav-manual-withdrawal")));
    FocusRoute::of(form)->close();
    // Closing ends the awaited open(). The form has to be gone before teardown destroys the host
    // it sits in.
    ASSERT_TRUE(kit::waitUntil([this] { return shown->findChild<WebshopManualCaseForm*>() == nullptr; }));
}

// Takes pictures of the action menu and solution dialog of case 704, then of the item selection of
// case 702.
TEST_P(WebshopSavScreenshots, TheActionsTheirMenuAndDialogs)
{
    auto* page = new SavCasePage(704, std::make_shared<WebshopService>());
    shown.reset(page);
    page->resize(1100, 900);
    page->show();
    DetailActionBar* bar = nullptr;
    // The condition also sets bar, and does so after the title is there. The && matters: the bar
    // is not looked up before the case has loaded.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page, "webshop-sav-title", true) && (bar = kit::byKey<DetailActionBar>(page, "webshop-sav-action-bar", true)); }));
    ASSERT_TRUE(bar->moreButton());
    kit::click(bar->moreButton());
    ASSERT_TRUE(kit::waitUntil([bar] { return bar->openMenu() != nullptr; }));
    // The menu is passed along because save() would otherwise show the window without it.
    EXPECT_TRUE(save(QStringLiteral("sav-actions-menu"), bar->openMenu()));
    bar->openMenu()->close();

    // The action is found by its label. If no button carries it, nothing is clicked and the wait
    // below fails.
    for (QPushButton* button : bar->buttons())
        if (button->text() == QLatin1String("Accepter"))
            kit::click(button);
    ASSERT_TRUE(kit::waitUntil([this] { return inWindow("webshop-sav-solution-confirm"); }));
    EXPECT_TRUE(save(QStringLiteral("sav-solution-dialog")));
    // The backend has answers for GET requests alone, so the dialog is left through cancel instead
    // of confirm.
    kit::click(inWindow("webshop-sav-solution-cancel"));
    ASSERT_TRUE(kit::waitUntil([this] { return !inWindow("webshop-sav-solution-confirm"); }));

    auto* returned = new SavCasePage(702, std::make_shared<WebshopService>());
    // This destroys the first page, and bar with it. From here on, that pointer must not be used.
    shown.reset(returned);
    returned->resize(1100, 900);
    returned->show();
    QPushButton* choose = nullptr;
    // The bar and its buttons may appear at different times, so both are looked up on each try and
    // choose stays null until the wanted label is found.
    ASSERT_TRUE(kit::waitUntil([&] {
        auto* shownBar = kit::byKey<DetailActionBar>(returned, "webshop-sav-action-bar", true);
        if (shownBar)
            for (QPushButton* button : shownBar->buttons())
                if (button->text() == QLatin1String("Choisir les articles"))
                    choose = button;
        return choose != nullptr;
    }));
    kit::click(choose);
    ASSERT_TRUE(kit::waitUntil([this] { return inWindow("webshop-sav-items-save"); }));
    kit::click(inWindow<SavStepper>("webshop-sav-items-stepper-50301")->plus());
    EXPECT_TRUE(save(QStringLiteral("sav-item-selection")));
    kit::click(inWindow("webshop-sav-items-cancel"));
    ASSERT_TRUE(kit::waitUntil([this] { return !inWindow("webshop-sav-items-save"); }));
}

// Bool() runs each test with false and then true. The names "light" and "dark" replace the default
// indices and match the endings of the image files.
INSTANTIATE_TEST_SUITE_P(Schemes, WebshopSavScreenshots, ::testing::Bool(), [](const auto& info) { return info.param ? "dark" : "light"; });
