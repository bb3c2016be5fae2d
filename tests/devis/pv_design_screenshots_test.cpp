/*
 * Drives one wizard page per width through its steps against a fake backend, checks that named
 * widgets are drawn well, then saves a picture of each state. The fixture picks the theme from the
 * test parameter and serves the design before the page is built. The roof, material, layout and
 * empty result come first, because once a result is applied the empty state can no longer be shot.
 * Results and the quote are handed straight to the page's form, not obtained by pressing the
 * calculate button.
 */
#include "core/config/app_config.h"
#include "core/ui/page_stack.h"
#include "core/ui/theme.h"
#include "devis/pv_design_page.h"
#include "support/fake_backend.h"
#include "support/request_kit.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QDir>
#include <QHeaderView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>

#include <algorithm>

#include <gtest/gtest.h>

// Renders the photovoltaic wizard's steps and its three verdicts, light and
// dark, wide and below 520 pixels, for a look by eye: under
// $TISKREL_ARTIFACTS/devis when set, else the temporary folder.
namespace {

// An unset and an empty variable both read as an empty array, so both lead to the temporary
// folder. Runs for every picture, which is harmless because mkpath also succeeds when the folder
// exists.
QString pvShotsFolder()
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-devis-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/devis");
    QDir().mkpath(base);
    return base;
}

// Mixes full and sparse entries on purpose of layout: the second face has no sizes or slope, the
// inverter's price is the text "abc", the battery has neither price nor attributes, and three
// product lists are empty. The design holds an input but no result, which the "pv-empty-result"
// check depends on.
const char* kShotDesign = R"({"data":{"survey":{"document_number":"REL-2026-0301"},
  "faces":[{"name":"Versant sud","orientation":"sud","width_m":9.6,"length_on_slope_m":5.2,"slope_deg":35,"photo_count":4},
    {"name":"Annexe est","orientation":"est","photo_count":1}],
  "groups":{"modules":[{"uuid":"m1","name":"Module Helios 425 Wc","purchase_price":118.4,"attributes":[{"code":"pv_puissance_wc","value_number":425},
      {"code":"pv_largeur_mm","value_number":1134},{"code":"pv_longueur_mm","value_number":1722}]}],
    "inverters":[{"uuid":"i1","name":"Onduleur Solis 5 kW","purchase_price":"abc","attributes":[{"code":"pv_vdc_max","value_number":600},
      {"code":"pv_n_mppt","value_number":2},{"code":"pv_kw_ac","value_number":5}]}],
    "batteries":[{"uuid":"b1","name":"Batterie 5 kWh"}],"rails":[{"uuid":"r1","name":"Rail 4,2 m","purchase_price":31.9}],
    "hooks":[],"end_clamps":[],"mid_clamps":[]},
  "design":{"input":{"module_product_uuid":"m1","inverter_product_uuid":"i1","module_count":12}},
  "tax_rules":[{"uuid":"tva-6","name":"TVA 6 % rénovation"},{"uuid":"tva-21","name":"TVA 21 %"}]}})";

// In the order of kShotVerdicts, each sparser than the one before. The first agrees with
// kShotDesign: 12 modules of 425 give 5100, and 5100 over the inverter's 5 kW gives the ratio
// 1.02. The third has no totals and no strings, and its face carries a status alone.
const char* kShotResults[3] = {
    R"({"status":"conforme","calculated_at":"2026-12-10T14:32:00+01:00",
      "array":{"checks":[{"status":"conforme","label":"Tension"}],"totals":{"dc_ac_ratio":1.02,"strings":2},"modules_per_string":6,
        "strings":[{"index":1,"mppt":"A","modules":6,"voc_cold_v":301.2,"voc_hot_v":232.4},{"index":2,"mppt":"B","modules":6,"voc_cold_v":301.2,"voc_hot_v":232.4}]},
      "layout":{"totals":{"modules":12,"power_wp":5100,"rails":6,"hooks":18},
        "faces":[{"name":"Versant sud","modules":12,"rails":6,"hooks":18,"end_clamps":8,"mid_clamps":20,"status":"conforme"}]}})",
    R"({"status":"non_conforme","calculated_at":"2026-12-10T14:40:00",
      "array":{"checks":[{"status":"non_conforme","label":"Tension à froid","message":"La tension à −25 °C dépasse la tension maximale de l’onduleur."}],
        "totals":{"dc_ac_ratio":1.4,"strings":1},"modules_per_string":16,"strings":[{"index":1,"mppt":"A","modules":16,"voc_cold_v":803.2}]},
      "layout":{"totals":{"modules":16,"power_wp":6800},"faces":[{"name":"Annexe est","status":"non_conforme"}]}})",
    R"({"status":"a_verifier","array":{"checks":[{"status":"a_verifier","label":"Profil onduleur","message":"Profil non vérifié sur la fiche du modèle exact."}]},
      "layout":{"faces":[{"status":"a_verifier"}]}})",
};
// Used in file names and failure messages; the index must match kShotResults.
const char* kShotVerdicts[3] = {"conforme", "non-conforme", "a-verifier"};

// The last row of a result table lies wholly inside it, above the sideways
// scroll bar when that shows; without rows, the header shows whole.
::testing::AssertionResult showsEveryRow(QTableWidget* table)
{
    if (!table)
        return ::testing::AssertionFailure() << "no table";
    const QHeaderView* header = table->horizontalHeader();
    const QRect inside = table->contentsRect();
    // Mapped into the table's coordinates and clipped to its contents, so a header squeezed by a
    // short table comes out lower than its size hint.
    const QRect headerPart = QRect(header->mapTo(table, QPoint(0, 0)), header->size()).intersected(inside);
    if (headerPart.height() < header->sizeHint().height())
        return ::testing::AssertionFailure() << table->objectName().toStdString() << ": header cut to " << headerPart.height() << " of "
                                             << header->sizeHint().height();
    if (table->rowCount() == 0)
        return ::testing::AssertionSuccess();
    // visualRect answers in viewport coordinates, while the floor below is measured in the
    // table's, hence the mapping.
    const QRect last = table->visualRect(table->model()->index(table->rowCount() - 1, 0));
    const QRect row(table->viewport()->mapTo(table, last.topLeft()), last.size());
    // QRect::bottom() is the last pixel inside, so the floor is inclusive too: a scroll bar
    // starting at y 180 gives a floor of 179.
    int floor = inside.bottom();
    const QScrollBar* bar = table->horizontalScrollBar();
    if (bar->isVisibleTo(table))
        floor = std::min(floor, bar->mapTo(table, QPoint(0, 0)).y() - 1);
    // The viewport clips the rows itself and may end above the floor, so the row has to clear both
    // limits.
    const int viewportFloor = table->viewport()->mapTo(table, QPoint(0, table->viewport()->height() - 1)).y();
    if (row.bottom() > floor || row.bottom() > viewportFloor)
        return ::testing::AssertionFailure() << table->objectName().toStdString() << ": last row ends at " << row.bottom() << ", below "
                                             << std::min(floor, viewportFloor) << (bar->isVisibleTo(table) ? " (scroll bar shown)" : "");
    return ::testing::AssertionSuccess();
}

class PvDesignScreenshots : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // The parameter is true for dark. The theme is set before the test body builds a widget.
        TiskrelTheme::apply(GetParam());
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
        backend.on("GET", "/g/surveys/301/pv-design", 200, kShotDesign);
    }
    void TearDown() override
    {
        // The stacks are local to the test body and already destroyed here. The configuration is
        // unloaded only after the check for open requests, and the light theme is put back for the
        // next test.
        EXPECT_TRUE(kit::requestsEnded());
        kit::settle(5);
        AppConfig::unload();
        TiskrelTheme::apply(false);
    }
    // Settles first so that pending layout work is in the picture. With "roof-narrow" in the dark
    // run the file is pv-roof-narrow-dark.png; a failed write fails the test.
    void shot(QWidget* widget, const QString& name)
    {
        kit::settle(5);
        EXPECT_TRUE(widget->grab().save(pvShotsFolder() + QStringLiteral("/pv-%1-%2.png").arg(name, GetParam() ? u"dark" : u"light")));
    }

    FakeBackend backend;
    TestSession session;
};

TEST_P(PvDesignScreenshots, StepsAndVerdicts)
{
    // One width on each side of the 520 limit, each with a fresh stack and page, so no result
    // carries over from the wide pass.
    for (const int width : {1100, 480}) {
        const QString size = width < 520 ? QStringLiteral("-narrow") : QString();
        TiskrelPageStack stack;
        stack.push(new QWidget);
        auto* page = new PvDesignPage(QStringLiteral("301"));
        stack.push(page);
        // Tall enough for the longest step: every part of it shows.
        stack.resize(width, 2700);
        stack.show();
        // An assertion, not an expectation: the steps below need the loaded design, and a grab
        // taken earlier would show the loading state.
        ASSERT_TRUE(kit::waitUntil([&] { return page->form().isLoaded() && !page->isBusy(); }));
        // Narrow, the step bar scrolls sideways: its last chip may lie beyond.
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(page, {"pv-steps", "pv-step-0", "pv-step-1", "pv-roof", "pv-face-0", "pv-face-1", "pv-continue"}));
        shot(&stack, QStringLiteral("roof") + size);
        page->_goTo(1);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(page, {"pv-material", "pv-product-modules", "pv-module-card", "pv-inverter-card", "pv-verified",
                                                     "pv-back", "pv-continue"}));
        shot(&stack, QStringLiteral("material") + size);
        page->_goTo(2);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(page, {"pv-layout", "pv-orientation", "pv-product-rails", "pv-calculate-design", "pv-calculate"}));
        shot(&stack, QStringLiteral("layout") + size);
        page->_goTo(3);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(page, {"pv-empty-result", "pv-start-roof"}));
        shot(&stack, QStringLiteral("no-result") + size);
        for (int verdict = 0; verdict < 3; ++verdict) {
            if (verdict == 1)
                page->form().applyQuote(json::parse(R"({"uuid":"q-7","document_number":"DEV-2026-0107","total_minor":642350})"));
            // The result is spliced in as text: the opening part ends after "result": and the last
            // "}" closes the outer object. Starting from a QByteArray is what makes + join the
            // pieces.
            page->form().applyDesign(json::parse(QByteArray(R"({"input":{"module_count":12},"result":)") + kShotResults[verdict] + "}"));
            page->_goTo(3);
            QStringList keys{"pv-banner", "pv-tiles", "pv-strings-table", "pv-faces-table", "pv-quote", "pv-edit-layout", "pv-edit-material"};
            if (verdict != 1)
                keys << "pv-tax-rule" << "pv-create-quote";
            EXPECT_TRUE(kit::drawnWellOnceLaidOut(page, keys)) << kShotVerdicts[verdict];
            // The sections size themselves on a timer of no delay: the rows show once that settled.
            for (const char* key : {"pv-strings-table", "pv-faces-table"}) {
                QTableWidget* table = kit::byKey<QTableWidget>(page, QString::fromLatin1(key), true);
                // The outcome of the wait is dropped because the next line asks again and prints
                // the reason. A missing table ends there as "no table" instead of a crash.
                kit::waitUntil([&] { return bool(showsEveryRow(table)); });
                EXPECT_TRUE(showsEveryRow(table)) << kShotVerdicts[verdict] << " " << width;
            }
            shot(&stack, QString::fromLatin1(kShotVerdicts[verdict]) + size);
        }
    }
}

// Seven pictures per width make 14 for each theme, 28 in all, none sharing a name.
INSTANTIATE_TEST_SUITE_P(Themes, PvDesignScreenshots, ::testing::Bool(), [](const auto& info) { return info.param ? "dark" : "light"; });

} // namespace
