/*
 * Opens each session dialog and the report sheet in the whole app window, once in the light scheme
 * and once in the dark, and saves a picture of each. Before a picture is taken, the widgets named
 * by key must be well drawn, so the test can fail without anyone looking at the files. The dialogs
 * are shown one after the other on the same window, and each is closed and awaited before the next
 * is opened.
 */
#include "caisse/caisse_app.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/features/shifts/shift_screens.h"
#include "caisse_app_kit.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/theme.h"
#include "support/screen_checks.h"

#include <QDir>
#include <QLineEdit>
#include <QPixmap>

#include <gtest/gtest.h>

// The session dialogs and the report sheet in both schemes, written as PNG
// files for a look by eye.
namespace {

// Saves under the folder named by the environment variable, or under the system's temporary folder
// when it is unset or empty. Returns false when the picture is empty or cannot be written; a
// folder that could not be made shows up that way too.
bool saveShiftShot(QWidget* widget, const QString& name)
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-caisse-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/caisse");
    QDir().mkpath(base);
    // Lets the window settle first, because grab() takes the widget as it stands at that moment.
    kit::settle(5);
    const QPixmap shot = widget->grab();
    return !shot.isNull() && shot.save(base + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The parameter is the scheme, true for dark. The theme belongs to the whole application and not
// to a window, so it is set back to light afterwards for the tests that follow in the same
// process.
class ShiftScreenshots : public caisse_kit::CaisseScreenTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { TiskrelTheme::apply(GetParam()); }
    void TearDown() override { TiskrelTheme::apply(false); }
    // Ends each file name, so that the second run does not overwrite the pictures of the first.
    QString scheme() const { return GetParam() ? QStringLiteral("dark") : QStringLiteral("light"); }
};

} // namespace

TEST_P(ShiftScreenshots, DialogsAndReport)
{
    // The figures agree with each other as on a real report: 12450 - 1250 = 11200 net, and 5000 +
    // 4550 + 2000 = 11550 of cash expected. One unconfirmed sale brings up the notice that is
    // checked with the other keys.
    backend.on("GET", "/api/v1/terminal/shifts/s-1/report", 200,
               R"({"data":{"kind":"X","report":{"sales":{"count":3,"total_minor":12450,"discount_minor":450},
                   "returns":{"count":1,"total_minor":1250},"net_minor":11200,
                   "cash":{"opening_fund_minor":5000,"sales_minor":4550,"in_minor":2000,"expected_minor":11550},
                   "unconfirmed":{"sales":1,"returns":0},"payments":[{"method":"cash","net_minor":3300}],
                   "vat":[{"vat_rate":6,"ht_minor":5000,"tax_minor":300}]}}})");
    const Shift shift = Shift::fromJson(Json::parse(R"({"id":"s-1","store_uuid":"st","till_uuid":"t","till_name":"Caisse 1",
        "opening_fund_minor":5000,"cash_in_minor":2000,"expected_cash_minor":11550,"opened_by_email":"marie@dupont.be",
        "movements":[{"id":"m","type":"in","amount_minor":2000,"reason":"Achat de monnaie","source":"drawer"}]})"));
    CaisseApp app;
    app.resize(1200, 800);
    app.show();
    // A reference into the app's providers, so the app must outlive each dialog opened below.
    CaisseApi& api = app.providers()->api();

    QCoro::Task<std::optional<Shift>> opening = openShiftSheet(&app, api, 5000);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QWidget>(&app, "caisse-open-shift", true) != nullptr; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&app, {"caisse-open-shift", "caisse-shift-fund", "caisse-open-shift-submit"}));
    EXPECT_TRUE(saveShiftShot(&app, "shift-open-" + scheme()));
    kit::click(kit::byText(&app, "Plus tard"));
    kit::await(std::move(opening));

    QCoro::Task<bool> moving = movementSheet(&app, api, shift);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QWidget>(&app, "caisse-movement", true) != nullptr; }));
    // Submitted empty on purpose, so that the picture and the layout check include the refusal
    // message.
    kit::click(kit::byKey<QWidget>(&app, "caisse-movement-submit", true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&app, "Montant (€) : nombre attendu.") != nullptr; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&app, {"caisse-movement", "caisse-movement-in", "caisse-movement-out", "caisse-movement-amount",
                                                 "caisse-movement-reason", "caisse-shift-message", "caisse-movement-submit"}));
    EXPECT_TRUE(saveShiftShot(&app, "shift-movement-" + scheme()));
    kit::click(kit::byText(&app, "Annuler"));
    kit::await(std::move(moving));

    QCoro::Task<std::optional<Shift>> closing = closeShiftSheet(&app, api, shift, true);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QLineEdit>(&app, "caisse-close-counted", true) != nullptr; }));
    // 115 is 11500 against 11550 expected, so the variance line reads -0,50 €. The test waits for
    // it because it is among the widgets checked next.
    kit::byKey<QLineEdit>(&app, "caisse-close-counted", true)->setText("115");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&app, "Écart prévu : -0,50\u00A0€") != nullptr; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&app, {"caisse-close-shift", "caisse-close-counted", "caisse-close-variance", "caisse-close-note",
                                                 "caisse-close-shift-submit"}));
    EXPECT_TRUE(saveShiftShot(&app, "shift-close-" + scheme()));
    kit::click(kit::byText(&app, "Annuler"));
    kit::await(std::move(closing));

    QCoro::Task<void> report = reportSheet(&app, api, shift);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&app, "Imprimer le rapport X") != nullptr; }));
    // The figures scroll above the print button and the actions, at this
    // window's height and at a lower one.
    const QStringList reportKeys{"caisse-report-sheet", "caisse-report-scroll", "caisse-report-unconfirmed", "caisse-report-print",
                                 "caisse-report-movement", "caisse-report-close"};
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&app, reportKeys));
    EXPECT_TRUE(saveShiftShot(&app, "shift-report-" + scheme()));
    // The same sheet is checked again in a lower window, where there is less room for the figures
    // and the buttons must still be well drawn.
    app.resize(1200, 560);
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&app, reportKeys));
    EXPECT_TRUE(saveShiftShot(&app, "shift-report-low-" + scheme()));
    FocusRoute::of(kit::byKey<QWidget>(&app, "caisse-report-sheet"))->close();
    kit::await(std::move(report));
}

// Bool() runs the test with false and then true; the names make the two runs readable in the
// results as light and dark.
INSTANTIATE_TEST_SUITE_P(Schemes, ShiftScreenshots, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "dark" : "light"; });
