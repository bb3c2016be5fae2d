/*
 * Checks the text helpers and the widgets that draw an intervention history, with no page and no
 * server. The helpers run first over tables of JSON snippets and expected French texts. Each
 * widget is then built straight from such JSON, with callbacks that write into local variables,
 * and its children are found by key or by text and clicked. Text scale and clock are overrides
 * that outlive a test, so the fixture takes both back after each one.
 */
#include "core/settings_kit/settings_appearance.h"
#include "core/utils/clock.h"
#include "intervention/widgets/intervention_history_views.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace interventions;

namespace {

// Lets the case tables keep their input as raw JSON text, which also serves as the failure message
// of the row that broke.
Json parsed(const char* text) { return json::parse(QByteArray(text)); }

class InterventionHistoryViewsTest : public ::testing::Test {
protected:
    // Runs after the test body has ended, so the widgets a test held on its stack are already gone
    // when the overrides are lifted.
    void TearDown() override
    {
        // Left in place, a scale of 1.5 would move the width thresholds of the tests that follow.
        setSettingsTextScaleForTesting(std::nullopt);
        Clock::setForTesting(std::nullopt);
        kit::dropDeleted();
    }
};

} // namespace

TEST_F(InterventionHistoryViewsTest, TextFunctions)
{
    EXPECT_EQ(_shortDate(QDate(2025, 3, 7)), QStringLiteral("07/03/2025"));
    EXPECT_EQ(_dayName(QDate(2025, 3, 7)), QStringLiteral("Ven"));
    EXPECT_EQ(_dayName(QDate(2025, 3, 9)), QStringLiteral("Dim"));
    // 199 is the highest count shown as an exact number. From 200 on the label says "200+",
    // because the real number may be higher.
    EXPECT_EQ(_countLabel(199), QStringLiteral("199"));
    EXPECT_EQ(_countLabel(200), QStringLiteral("200+"));
    EXPECT_EQ(_countLabel(0), QStringLiteral("0"));

    struct DurationCase {
        int minutes;
        const char* label;
    };
    // Minutes after a full hour are padded to two digits, so 61 reads "1 h 01", while a round 120
    // drops them and reads "2 h". Below one hour the plain number stays, zero included.
    for (const DurationCase& c : {DurationCase{59, "59 min"}, {60, "1 h"}, {61, "1 h 01"}, {120, "2 h"}, {45, "45 min"}, {0, "0 min"}})
        EXPECT_EQ(_durationLabel(c.minutes), QString::fromUtf8(c.label)) << c.minutes;

    struct MinutesCase {
        const char* intervention;
        int minutes;
    };
    // The sources are tried in turn: a numeric duree_minutes, then a numeric dureeTotale, then the
    // span between the two dates. The text "45" is not taken as a number, so that row falls
    // through to its dates and gives 10. Halves round away from zero (44.5 to 45, -2.5 to -3), but
    // a span drops its seconds: 08:00:00 to 09:05:59 is 65. A missing end and the huge 1e300 both
    // give 0.
    const MinutesCase minutesCases[] = {
        {R"({"duree_minutes": 44.5})", 45},
        {R"({"duree_minutes": -2.5})", -3},
        {R"({"duree_minutes": null, "dureeTotale": 30})", 30},
        {R"({"dureeTotale": 12.4})", 12},
        {R"({"duree_minutes": "x", "dureeTotale": 20})", 20},
        {R"({"date_debut": "2025-03-07T08:00:00Z", "date_fin": "2025-03-07T09:05:59Z"})", 65},
        {R"({"duree_minutes": "45", "date_debut": "2025-03-07T08:00:00Z", "date_fin": "2025-03-07T08:10:00Z"})", 10},
        {R"({"date_debut": "2025-03-07T08:00:00Z"})", 0},
        {R"({"duree_minutes": 1e300})", 0},
        {R"({})", 0},
    };
    for (const MinutesCase& c : minutesCases)
        EXPECT_EQ(_durationMinutes(parsed(c.intervention)), c.minutes) << c.intervention;

    // The expected text is converted to local time as well, so the check holds in whatever time
    // zone the test runs.
    const QDateTime utc(QDate(2025, 3, 7), QTime(13, 5), Qt::UTC);
    EXPECT_EQ(_time(Json("2025-03-07T13:05:00Z")), utc.toLocalTime().toString(QStringLiteral("HH:mm")));
    // An offset and a fraction of a second are both understood: 08:09 at +01:00 is 07:09 UTC.
    EXPECT_EQ(_time(Json("2025-03-07T08:09:00.250+01:00")),
              QDateTime(QDate(2025, 3, 7), QTime(7, 9), Qt::UTC).toLocalTime().toString(QStringLiteral("HH:mm")));
    // Null, a number and a text that is no date share one placeholder, so a bad value from the
    // server still fills its place in the row.
    EXPECT_EQ(_time(Json()), QStringLiteral("--:--"));
    EXPECT_EQ(_time(Json(42)), QStringLiteral("--:--"));
    EXPECT_EQ(_time(Json("demain")), QStringLiteral("--:--"));
    EXPECT_EQ(_timeRange(parsed(R"({"date_debut": null})")), QStringLiteral("--:-- → --:--"));

    struct NamesCase {
        const char* intervention;
        const char* client;
        const char* worker;
        const char* status;
        // Opaque colour as 0xAARRGGBB, the form that rgba() returns.
        QRgb tone;
    };
    // A client name of blanks counts as missing, yet " Dupont " keeps its spaces. A worker needs
    // an object with a name: the bare text "Jean" gives nothing. The status label falls back from
    // libelle to code to a dash, and a libelle of 3 is shown as "3". A statut that is plain text
    // has no code, even when it spells a known one.
    const NamesCase names[] = {
        {R"({"nomClient": " Dupont ", "utilisateur": {"nom": "Jean"}, "statut": {"code": "completee", "libelle": "Complétée"}})",
         " Dupont ", "Jean", "Complétée", 0xFF16A34A},
        {R"({"nomClient": "  ", "statut": {"code": "en_cours"}})", "Client non renseigné", "", "en_cours", 0xFF2563EB},
        {R"({"nomClient": null, "utilisateur": "Jean"})", "Client non renseigné", "", "—", 0xFF64748B},
        {R"({"statut": {"code": "a_confirmer", "libelle": 3}})", "Client non renseigné", "", "3", 0xFFEA580C},
        {R"({"statut": {"code": "a_completer"}})", "Client non renseigné", "", "a_completer", 0xFFEA580C},
        {R"({"statut": {"code": "archivee"}})", "Client non renseigné", "", "archivee", 0xFF94A3B8},
        {R"({"statut": {"code": "fusionnee"}})", "Client non renseigné", "", "fusionnee", 0xFF7C3AED},
        {R"({"statut": {"code": "scindee"}})", "Client non renseigné", "", "scindee", 0xFF7C3AED},
        {R"({"statut": {"code": "autre"}})", "Client non renseigné", "", "autre", 0xFF64748B},
        {R"({"statut": "completee"})", "Client non renseigné", "", "—", 0xFF64748B},
    };
    for (const NamesCase& c : names) {
        const Json intervention = parsed(c.intervention);
        EXPECT_EQ(_clientName(intervention), QString::fromUtf8(c.client)) << c.intervention;
        EXPECT_EQ(_workerName(intervention), QString::fromUtf8(c.worker)) << c.intervention;
        EXPECT_EQ(_statusLabel(intervention), QString::fromUtf8(c.status)) << c.intervention;
        // The colour follows the code and not the label, so a reworded libelle leaves it alone.
        // Unknown and absent codes share 0xFF64748B.
        EXPECT_EQ(_statusTone(_statusCode(intervention)).rgba(), c.tone) << c.intervention;
    }

    // Weeks start on Monday: Sunday the 9th goes back six days to the 3rd, and a Monday stays
    // where it is.
    EXPECT_EQ(_weekStart(QDate(2025, 3, 9)), QDate(2025, 3, 3));
    EXPECT_EQ(_weekStart(QDate(2025, 3, 3)), QDate(2025, 3, 3));
    EXPECT_FALSE(_stripCellsWide(849));
    EXPECT_TRUE(_stripCellsWide(850));
    EXPECT_TRUE(_rowOnOneLine(640));
    EXPECT_FALSE(_rowOnOneLine(639));
    // Larger text needs more room, so the same widths are asked again. At 1.3 a strip of 850 is no
    // longer wide enough while a row of 640 still fits on one line; at 1.5 even 900 is too narrow
    // for the row.
    setSettingsTextScaleForTesting(1.3);
    EXPECT_FALSE(_stripCellsWide(850));
    EXPECT_TRUE(_rowOnOneLine(640));
    setSettingsTextScaleForTesting(1.5);
    EXPECT_FALSE(_rowOnOneLine(900));
}

TEST_F(InterventionHistoryViewsTest, WeekStripCountsNoticeAndCells)
{
    const QDate sunday(2025, 3, 9);
    QDate chosen;
    // Two of the seven days have a count. A day absent from the map is still loading, which
    // differs from a day with zero, and the 200 is what brings up the limit notice.
    QMap<QString, qint64> counts{{QStringLiteral("2025-03-03"), 3}, {QStringLiteral("2025-03-05"), 200}};
    // The first callback receives the clicked day. It writes through a reference, so the variable
    // is declared before the strip.
    InterventionWeekStrip strip(sunday, counts, {[&](QDate day) { chosen = day; }, {}, {}, {}});
    strip.resize(849, 160);
    strip.show();
    EXPECT_FALSE(strip.wideCells());
    EXPECT_TRUE(kit::byText(&strip, QStringLiteral("03/03/2025 – 09/03/2025")));
    EXPECT_TRUE(kit::byKey<QWidget>(&strip, QStringLiteral("interventions-limit-notice")));
    auto* monday = kit::byKey<QPushButton>(&strip, QStringLiteral("intervention-day-2025-03-03"));
    ASSERT_TRUE(monday);
    EXPECT_EQ(monday->toolTip(), QStringLiteral("03/03/2025 · 3 intervention(s)"));
    EXPECT_EQ(monday->accessibleName(), QStringLiteral("Lun 03/03/2025, 3 intervention(s)"));
    auto* tuesday = kit::byKey<QPushButton>(&strip, QStringLiteral("intervention-day-2025-03-04"));
    // Tuesday has no entry in the map, so tooltip, accessible name and count label each show the
    // waiting form.
    EXPECT_EQ(tuesday->toolTip(), QStringLiteral("04/03/2025 · Chargement"));
    EXPECT_EQ(tuesday->accessibleName(), QStringLiteral("Mar 04/03/2025, chargement"));
    EXPECT_EQ(kit::byKey<QLabel>(tuesday, QStringLiteral("intervention-day-count"))->text(), QStringLiteral("…"));
    // The count label has the same key in each cell, so the search starts from the cell of the 5th
    // and not from the strip.
    EXPECT_EQ(kit::byKey<QLabel>(kit::byKey<QWidget>(&strip, QStringLiteral("intervention-day-2025-03-05")),
                                 QStringLiteral("intervention-day-count"))
                  ->text(),
              QStringLiteral("200+"));
    EXPECT_TRUE(kit::byKey<QPushButton>(&strip, QStringLiteral("intervention-day-2025-03-09"))->isChecked());
    EXPECT_FALSE(monday->isChecked());
    kit::click(monday);
    EXPECT_EQ(chosen, QDate(2025, 3, 3));

    // One pixel more than before crosses the threshold, and the cells then carry day name and
    // number together.
    strip.resize(850, 160);
    kit::waitUntil([&] { return strip.wideCells(); });
    EXPECT_TRUE(strip.wideCells());
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byText(&strip, QStringLiteral("Lun 3")) != nullptr; }));
    setSettingsTextScaleForTesting(1.3);
    // 851 and not 850 again: Qt sends no resize event when the size stays the same, and the strip
    // would have no occasion to look at the new scale.
    strip.resize(851, 160);
    kit::waitUntil([&] { return !strip.wideCells(); });
    EXPECT_FALSE(strip.wideCells());

    // Without a map the whole week is still loading: Monday waits, and no limit notice appears.
    InterventionWeekStrip loading(sunday, std::nullopt, {});
    loading.resize(600, 160);
    loading.show();
    EXPECT_FALSE(kit::byKey<QWidget>(&loading, QStringLiteral("interventions-limit-notice")));
    EXPECT_EQ(kit::byKey<QPushButton>(&loading, QStringLiteral("intervention-day-2025-03-03"))->toolTip(),
              QStringLiteral("03/03/2025 · Chargement"));
}

TEST_F(InterventionHistoryViewsTest, WeekStripMarksTodayByTheClock)
{
    // The clock says the 5th while the strip is opened on the 9th, which keeps today apart from
    // the selected day.
    Clock::setForTesting(QDateTime(QDate(2025, 3, 5), QTime(23, 30)));
    InterventionWeekStrip strip(QDate(2025, 3, 9), std::nullopt, {});
    strip.resize(600, 160);
    strip.show();
    for (int day = 3; day <= 9; ++day) {
        // The number is padded to two digits, as in the key: 3 becomes "03".
        auto* cell = kit::byKey<QPushButton>(&strip, QStringLiteral("intervention-day-2025-03-%1").arg(day, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(cell);
        // The loop covers the whole week, so it also proves that the six other cells, the selected
        // Sunday among them, lack the border.
        EXPECT_EQ(cell->styleSheet().contains(QStringLiteral("border: 2px solid")), day == 5) << day;
    }
}

TEST_F(InterventionHistoryViewsTest, RowsCardsAndPicker)
{
    // Awkward on purpose: a blank address, a lowercase worker name, an empty report list, and a
    // bare 5 beside the real merge source, which must not keep that source from being listed.
    const Json intervention = parsed(R"({"id": 7, "nomClient": "Dupont", "adresse": " ", "utilisateur": {"nom": "sophie"},
        "statut": {"code": "en_cours"}, "pdfPreviews": [{"url": "x"}], "reports": [],
        "fusion": {"sources": [{"id": 3, "started_at": null, "ended_at": null, "duration_minutes": 20}, 5]}})");
    int taps = 0;
    int documents = 0;
    // The last argument has three states: false draws an empty tick box, true a ticked one, and
    // nullopt, as for the plain row below, draws none.
    _InterventionListRow row(intervention, [&] { ++taps; }, [&] { ++documents; }, false);
    row.resize(700, 80);
    row.show();
    EXPECT_TRUE(row.oneLine());
    EXPECT_FALSE(kit::byKey<QWidget>(&row, QStringLiteral("intervention-duration")));
    EXPECT_TRUE(kit::byText(&row, QStringLiteral("Adresse non détectée")));
    EXPECT_TRUE(kit::byText(&row, QStringLiteral("S")));
    auto* box = kit::byKey<QWidget>(&row, QStringLiteral("intervention-select-7"));
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->property("checked").toBool());
    // The documents button lies inside the clickable row. Its click must stop there, or opening
    // the documents would also open the intervention.
    kit::click(kit::byKey<QWidget>(&row, QStringLiteral("intervention-documents-7")));
    EXPECT_EQ(documents, 1);
    EXPECT_EQ(taps, 0);
    kit::click(&row);
    EXPECT_EQ(taps, 1);
    row.resize(639, 120);
    kit::waitUntil([&] { return !row.oneLine(); });
    EXPECT_FALSE(row.oneLine());

    _InterventionListRow plain(parsed(R"({"id": 8})"), {}, {}, std::nullopt);
    EXPECT_FALSE(kit::byKey<QWidget>(&plain, QStringLiteral("intervention-select-8")));
    EXPECT_FALSE(kit::byKey<QWidget>(&plain, QStringLiteral("intervention-documents-8")));

    int opened = 0;
    _InterventionCard card(intervention, [&] { ++opened; }, {});
    card.resize(360, 300);
    card.show();
    // A task sheet alone names the button "Fiche PDF"; the card further down, which has a report,
    // says "Documents PDF".
    EXPECT_TRUE(kit::byText(&card, QStringLiteral("Fiche PDF")));
    EXPECT_TRUE(kit::byText(&card, QStringLiteral("Interventions fusionnées")));
    // The source has null times but a duration of its own, so the line keeps the time placeholders
    // and still ends in 20 min.
    EXPECT_TRUE(kit::byText(&card, QStringLiteral("#3 · --:-- → --:-- · 20 min")));
    kit::click(kit::byKey<QWidget>(&card, QStringLiteral("intervention-detail-7")));
    EXPECT_EQ(opened, 1);
    _InterventionCard reported(parsed(R"({"id": 9, "reports": [{"url": "r"}]})"), {}, {});
    reported.show();
    EXPECT_TRUE(kit::byText(&reported, QStringLiteral("Documents PDF")));
    EXPECT_FALSE(kit::byText(&reported, QStringLiteral("Interventions fusionnées")));

    QList<Json> day{intervention};
    Json shown;
    _InterventionAgendaDay agenda(QDate(2025, 3, 7), true, day, {}, [&](const Json& item) { shown = item; });
    agenda.show();
    EXPECT_TRUE(kit::byText(&agenda, QStringLiteral("Ven 7/3 · 1")));
    // The tile hands back the JSON it was built from, which is how the caller knows what to open.
    kit::click(kit::byKey<QWidget>(&agenda, QStringLiteral("intervention-tile-7")));
    EXPECT_EQ(json::optInt(shown, "id"), 7);
    _InterventionAgendaDay empty(QDate(2025, 3, 8), false, {}, {}, {});
    empty.show();
    EXPECT_TRUE(kit::byText(&empty, QStringLiteral("Aucune intervention")));

    std::optional<InterventionView> picked;
    InterventionViewPicker picker(InterventionView::agenda, [&](InterventionView view) { picked = view; });
    picker.show();
    EXPECT_TRUE(kit::byKey<QPushButton>(&picker, QStringLiteral("interventions-view-agenda"))->isChecked());
    // Pressing the view already chosen still reports it and must leave its button checked; a plain
    // checkable button would switch itself off.
    kit::click(kit::byKey<QWidget>(&picker, QStringLiteral("interventions-view-agenda")));
    EXPECT_EQ(picked, InterventionView::agenda);
    EXPECT_TRUE(kit::byKey<QPushButton>(&picker, QStringLiteral("interventions-view-agenda"))->isChecked());
    kit::click(kit::byKey<QWidget>(&picker, QStringLiteral("interventions-view-cards")));
    EXPECT_EQ(picked, InterventionView::cards);
}
