/*
 * Opens the page on canned clients and service details and looks at what it draws, in light and
 * then in dark. For each theme a page is opened, the three services are shown one after the other,
 * the named panels are checked, and a PNG is saved per service. The theme is applied before the
 * page is opened, and the page is destroyed before the test asks whether its requests have ended.
 */
#include "core/ui/theme.h"
#include "encodage_fixture.h"
#include "support/screen_checks.h"

#include <QDir>
#include <QFrame>
#include <QLabel>

#include <cstdlib>

using namespace encodage_test;

namespace {
class EncodageScreenshotsTest : public EncodageTest {};
} // namespace

// The three layouts, light and dark, for a look by eye: a plain service, a
// régie whose material price is pending (the flagged section), a forfait.
TEST_F(EncodageScreenshotsTest, LayoutScreenshots)
{
    // Without the variable the pictures go to the system's temporary folder.
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/encodage_kolbrix");
    QDir().mkpath(folder);
    clients = Json::array({{{"nom", "Dupont"}, {"societe", "Bâtir SA"}, {"prestation", {service(1), service(-2, "Régie", "#7C3AED")}}},
                           {{"nom", "Martin"}, {"prestation", {service(3, "Pose", "#EA580C")}}}});
    setDetail(1, plainDetail(1));
    setDetail(-2, regieDetail(-2, {{"prixMaterielACalculer", true}, {"prestations", 3}}));
    Json forfait = plainDetail(3);
    forfait["forfait"] = {{"date", "2025-03-06"}, {"heures", 2.25}, {"prixAchat", 10.005}};
    setDetail(3, forfait);
    for (const bool dark : {false, true}) {
        TiskrelTheme::apply(dark);
        auto page = open();
        ASSERT_TRUE(kit::waitUntil([&] { return settled(*page) && page->detail(); }));
        const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const auto& [id, name] : {std::pair<qint64, const char*>{-2, "regie"}, {1, "plain"}, {3, "forfait"}}) {
            // The service already on screen is not clicked again. After a click the page has to
            // settle before its new detail is read.
            if (page->detail()->idPrestationJournaliere != id) {
                kit::click(shown(page.get(), QStringLiteral("encodage-service-%1").arg(id)));
                ASSERT_TRUE(kit::waitUntil([&] { return settled(*page) && page->detail(); }));
            }
            EXPECT_TRUE(kit::drawnWellOnceLaidOut(page.get(), {"encodage-left-panel", "encodage-right-panel", "encodage-header",
                                                              "encodage-client", "encodage-sections", "encodage-report", "encodage-validate"}))
                << name << " " << suffix.toStdString();
            if (id == -2) {
                // The flagged section stands on the scheme's ground, its title readable on it.
                QFrame* flagged = nullptr;
                // Hidden frames are passed over, as they have nothing drawn to sample; with
                // several visible matches the last one is kept.
                for (QFrame* block : page->findChildren<QFrame*>())
                    if (block->property("flagged").toBool() && block->isVisible())
                        flagged = block;
                ASSERT_TRUE(flagged);
                // Sampled 6 pixels from the right edge at mid-height; the title's pixels are
                // compared with this same colour below.
                const QColor ground = kit::drawnColorAt(flagged, QPoint(flagged->width() - 6, flagged->height() / 2));
                // QColor lightness runs from 0 to 255, so a limit of 40 leaves room for a tint of
                // the surface colour.
                EXPECT_LT(std::abs(ground.lightness() - TiskrelTheme::colors(flagged).surface.lightness()), 40)
                    << suffix.toStdString() << " " << ground.name().toStdString();
                QLabel* title = flagged->findChild<QLabel*>();
                ASSERT_TRUE(title);
                EXPECT_GT(kit::pixelsStandingOut(flagged, title->geometry(), ground), 20) << suffix.toStdString();
            }
            kit::settle(5);
            EXPECT_TRUE(page->grab().save(folder + QStringLiteral("/%1-%2.png").arg(QLatin1String(name), suffix)));
        }
        page.reset();
        ASSERT_TRUE(kit::requestsEnded());
    }
    // The loop ends on dark, so light is put back for tests run later in the same process.
    TiskrelTheme::apply(false);
}
