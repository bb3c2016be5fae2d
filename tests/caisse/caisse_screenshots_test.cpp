/*
 * Opens the till at two widths in the light and the dark scheme, and saves pictures of the unlock
 * screen and the till choice. Before each picture the main controls are checked to be well drawn,
 * so the test can also fail without anyone looking at the files. The till runs as a window of its
 * own here, without the page stack and host.
 */
#include "caisse/caisse_app.h"
#include "caisse/core/caisse_router.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/features/enrollment/seller_unlock_panel.h"
#include "caisse/features/enrollment/till_picker_screen.h"
#include "caisse_app_kit.h"
#include "core/ui/page_stack.h"
#include "core/ui/theme.h"
#include "support/screen_checks.h"

#include <QDir>
#include <QPixmap>

#include <gtest/gtest.h>

// The unlock screen and the till choice in both schemes, written as PNG
// files for a look by eye: under $TISKREL_ARTIFACTS when set, else a
// temporary folder.
namespace {

// With TISKREL_ARTIFACTS set to /out, the files go to /out/caisse. A variable that is set but
// empty counts as unset.
QString caisseShotsFolder()
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-caisse-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/caisse");
    QDir().mkpath(base);
    return base;
}

// Lets the screen settle before it is grabbed. Returns false both when the grab is empty and when
// the file cannot be written.
bool saveCaisseShot(QWidget* widget, const QString& name)
{
    kit::settle(5);
    const QPixmap shot = widget->grab();
    return !shot.isNull() && shot.save(caisseShotsFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The parameter is true for the dark scheme. TearDown goes back to light because the theme is
// applied through a static call, and would otherwise carry over to later tests in the same
// process.
class CaisseScreenshots : public caisse_kit::CaisseScreenTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { TiskrelTheme::apply(GetParam()); }
    void TearDown() override { TiskrelTheme::apply(false); }
    QString scheme() const { return GetParam() ? QStringLiteral("dark") : QStringLiteral("light"); }
};

} // namespace

TEST_P(CaisseScreenshots, UnlockAndTillChoice)
{
    backend.on("GET", "/api/v1/terminal/users", 200,
               R"({"data":[{"keycloak_id":"k-1","prenom":"Marie","nom":"Dupont"},{"keycloak_id":"k-2","prenom":"Jean","nom":"Martin"},
                  {"keycloak_id":"k-3","prenom":"Sophie"},{"keycloak_id":"k-4","prenom":"Anne-Catherine","nom":"Vandenberghe"}]})");
    backend.on("GET", "/api/v1/terminal/tills", 200,
               R"({"data":[{"id":"t-2","name":"Caisse comptoir","store_uuid":"s-2","store_name":"Dupont Ixelles","bound_to_terminal":false,"store_latitude":50.8710,"store_longitude":4.35},
                  {"id":"t-1","name":"Caisse 1","store_uuid":"s-1","store_name":"Dupont Centre","bound_to_terminal":false,"store_latitude":50.8510,"store_longitude":4.35},
                  {"id":"t-3","name":"Caisse 2","store_uuid":"s-1","store_name":"Dupont Centre","bound_to_terminal":false,"store_latitude":50.8510,"store_longitude":4.35}]})");
    backend.on("POST", "/api/v1/terminal/unlock", 200, caisse_kit::unlockAnswer());
    // The two widths are meant to fall on either side of kSideBySideWidth. If both fell on the
    // same side, the second pass would overwrite the pictures of the first.
    for (const int width : {1000, 600}) {
        CaisseApp app;
        app.resize(width, 760);
        app.show();
        QWidget* seller = kit::waitForControl(&app, "caisse-seller-k-1");
        ASSERT_NE(seller, nullptr);
        kit::click(seller);
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&app, "pin-pad", true); }));
        const QString layout = width >= SellerUnlockPanel::kSideBySideWidth ? QStringLiteral("wide") : QStringLiteral("narrow");
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&app, {"caisse-unlock-panel", "pin-pad", "pin-key-0", "pin-key-erase"}));
        EXPECT_TRUE(saveCaisseShot(&app, "unlock-" + layout + "-" + scheme()));
        // Goes straight to the till choice with ready-made unlock data, so no code is typed. The
        // value is required, as /caisse without it leads back to the unlock screen.
        app.router().go(QStringLiteral("/caisse"), caisse_kit::sampleUnlockData());
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&app, "caisse-till-detail-t-1", true); }));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&app, {"caisse-till-t-1", "caisse-till-open-t-1", "caisse-till-t-2"}));
        EXPECT_TRUE(saveCaisseShot(&app, "tills-" + layout + "-" + scheme()));
    }
}

// Bool() runs the test with false and then true, and the function names these runs "light" and
// "dark" in the test output.
INSTANTIATE_TEST_SUITE_P(Schemes, CaisseScreenshots, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "dark" : "light"; });
