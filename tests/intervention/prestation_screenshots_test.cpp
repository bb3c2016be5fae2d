#include "core/ui/theme.h"
#include "intervention/prestation_journaliere_page.h"
#include "prestation_sheets_fixture.h"
#include "support/screen_checks.h"

#include <QDir>

namespace {
class PrestationScreenshotsTest : public sheets::SheetsTest {};
} // namespace

// The review screen, light and dark, for a look by eye: Anne's day unfolded,
// her first task on the right, and the archive countdown over it.
TEST_F(PrestationScreenshotsTest, ReviewScreenshots)
{
    ScopedTunable still{kArchiveCountdownTick, std::chrono::hours(1)};
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/intervention");
    QDir().mkpath(folder);
    for (const bool dark : {false, true}) {
        TiskrelTheme::apply(dark);
        auto page = std::make_unique<PrestationJournalierePage>();
        page->resize(1366, 860);
        page->show();
        ASSERT_TRUE(kit::waitUntil([&] { return !page->detailLoading() && page->validationData(); }));
        const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(page.get(), {"prestation-left-panel", "prestation-right-panel", "prestation-client-block",
                                                          "prestation-grey-info", "prestation-dropdowns", "prestation-bottom-buttons"}))
            << suffix.toStdString();
        kit::settle(5);
        EXPECT_TRUE(page->grab().save(folder + QStringLiteral("/review-%1.png").arg(suffix)));

        kit::click(shown(page.get(), "prestation-archive"));
        ASSERT_TRUE(kit::waitForControl(page.get(), "prestation-countdown-now"));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(page.get(), {"prestation-countdown", "prestation-countdown-cancel", "prestation-countdown-now"}))
            << suffix.toStdString();
        kit::settle(5);
        EXPECT_TRUE(page->grab().save(folder + QStringLiteral("/countdown-%1.png").arg(suffix)));
        kit::click(shown(page.get(), "prestation-countdown-cancel"));
        page.reset();
        ASSERT_TRUE(kit::requestsEnded());
    }
    TiskrelTheme::apply(false);
}
