/*
 * Saves PNG pictures of the intervention history and detail pages, once in light and once in dark,
 * after checking that named controls are drawn well. The fixture adds a crowded day to the data by
 * date and picks the output folder; the single test then walks one history page through list,
 * merge, cards and agenda before it opens the detail and its split dialog. The theme is state
 * shared beyond a page, so it is set before a pass builds its pages and put back at teardown.
 */
#include "core/ui/theme.h"
#include "interventions_history_fixture.h"
#include "support/screen_checks.h"

#include <QDir>
#include <QLineEdit>

using namespace history;

namespace {

class InterventionsScreenshotsTest : public HistoryTest {
protected:
    void SetUp() override
    {
        HistoryTest::SetUp();
        // A busy Thursday next to the Wednesday: 200 gives "200+" and the notice.
        QByteArray crowded = "{\"data\": [";
        // Two hundred entries with nothing but an id, from 1000 to 1199; the comma goes before
        // each entry except the first, which keeps the array valid JSON.
        for (int i = 0; i < 200; ++i)
            crowded += (i ? "," : "") + QByteArray("{\"id\": ") + QByteArray::number(1000 + i) + "}";
        crowded += "]}";
        byDate.insert(QStringLiteral("2025-03-06"), crowded);
        // An unset and an empty variable both fall back to the temporary folder, as qgetenv gives
        // an empty array for either.
        const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
        folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/intervention");
        QDir().mkpath(folder);
    }
    void TearDown() override
    {
        // The second pass leaves the dark theme on, and teardown also runs when an ASSERT ends the
        // test early, so the reset belongs here.
        TiskrelTheme::apply(false);
        HistoryTest::TearDown();
    }
    // Grabs the whole window rather than the widget, which is how the split dialog gets into a
    // picture asked for through its page. False means the picture could not be saved.
    bool save(QWidget* widget, const QString& name)
    {
        kit::settle(5);
        return widget->window()->grab().save(folder + u'/' + name + QStringLiteral(".png"));
    }

    QString folder;
};

} // namespace

// The week in its three views and in merge mode, the detail and its split
// dialog, light and dark, for a look by eye.
TEST_F(InterventionsScreenshotsTest, HistoryDetailAndSplitLightAndDark)
{
    for (const bool dark : {false, true}) {
        TiskrelTheme::apply(dark);
        const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
        SCOPED_TRACE(suffix.toStdString());
        {
            auto page = openHistory(1280);
            ASSERT_TRUE(kit::waitUntil([&] { return loaded(*page) && page->dayList().size() == 3; }));
            EXPECT_TRUE(kit::drawnWellOnceLaidOut(page.get(), {"interventions-toolbar", "interventions-week-strip", "interventions-limit-notice",
                                                                "interventions-heading", "intervention-row-41", "intervention-row-17",
                                                                "intervention-row-0"}));
            EXPECT_TRUE(save(page.get(), QStringLiteral("interventions-list-") + suffix));

            // Merge mode has to be on first: the click on row 41 then selects it, and its
            // selection control is checked below.
            kit::click(shown(page.get(), "interventions-merge-mode"));
            kit::click(shown(page.get(), "intervention-row-41"));
            kit::click(shown(page.get(), "interventions-filters"));
            EXPECT_TRUE(kit::drawnWellOnceLaidOut(page.get(), {"interventions-filter-panel", "interventions-merge-bar", "interventions-merge-confirm",
                                                                "intervention-select-41"}));
            EXPECT_TRUE(save(page.get(), QStringLiteral("interventions-merge-") + suffix));
            // A second click on the same two controls switches merge mode and the filter panel off
            // again, so neither shows in the next pictures.
            kit::click(shown(page.get(), "interventions-merge-mode"));
            kit::click(shown(page.get(), "interventions-filters"));

            kit::click(shown(page.get(), "interventions-view-cards"));
            EXPECT_TRUE(kit::drawnWellOnceLaidOut(page.get(), {"intervention-card-41", "intervention-card-17", "intervention-card-0"}));
            EXPECT_TRUE(save(page.get(), QStringLiteral("interventions-cards-") + suffix));

            kit::click(shown(page.get(), "interventions-view-agenda"));
            EXPECT_TRUE(kit::drawnWellOnceLaidOut(page.get(), {"intervention-agenda-2025-03-03", "intervention-agenda-2025-03-05",
                                                                "intervention-agenda-2025-03-09"}));
            EXPECT_TRUE(save(page.get(), QStringLiteral("interventions-agenda-") + suffix));
        }
        {
            InterventionDetailOptions options;
            options.userNames.insert(QStringLiteral("kc-1"), QStringLiteral("Anne Lambert"));
            options.onDocuments = [] {};
            InterventionDetailPage page(41, options);
            page.resize(1280, 1000);
            page.show();
            // Both conditions are needed: a load that ends without a detail times out here instead
            // of going on to a page with nothing to split.
            ASSERT_TRUE(kit::waitUntil([&] { return !page.isLoading() && page.detail(); }));
            EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"intervention-detail-bar", "intervention-detail-side", "intervention-task-0",
                                                          "intervention-task-1", "intervention-detail-main"}));
            EXPECT_TRUE(save(&page, QStringLiteral("intervention-detail-") + suffix));
            kit::click(shown(&page, "intervention-split"));
            auto* second = qobject_cast<QLineEdit*>(kit::waitForControl(page.window(), "intervention-split-part-1"));
            ASSERT_NE(second, nullptr);
            kit::click(shown(page.window(), "intervention-split-add"));
            // Parts count from 0, so the added one is part 2. Part 1 is looked up again because
            // adding may rebuild the fields and leave the earlier pointer stale.
            second = qobject_cast<QLineEdit*>(shown(page.window(), "intervention-split-part-1"));
            second->setText(QStringLiteral("12"));
            EXPECT_TRUE(kit::drawnWellOnceLaidOut(page.window(), {"intervention-split-dialog", "intervention-split-part-0", "intervention-split-part-2",
                                                                  "intervention-split-remove-2", "intervention-split-total",
                                                                  "intervention-split-confirm"}));
            EXPECT_TRUE(save(&page, QStringLiteral("intervention-split-") + suffix));
            // Cancelled rather than confirmed, so intervention 41 is still whole when the dark
            // pass opens it.
            kit::click(shown(page.window(), "intervention-split-cancel"));
            kit::settle();
        }
    }
}
