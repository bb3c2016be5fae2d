/*
 * Opens one stored quote in the editor page and checks its figures and layout before saving the
 * pictures. The test runs once per theme, and each run builds a fresh page for both widths. The
 * page stands alone, without a page stack, and waits for the tax rules and quote types before
 * anything is measured or drawn.
 */
#include "gestion_test_support.h"

#include "core/ui/theme.h"
#include "core/utils/clock.h"
#include "gestion/document_editor_page.h"
#include "gestion/widgets/document_totals_block.h"
#include "support/screen_checks.h"

#include <QDir>
#include <QScrollArea>
#include <QToolButton>

// Draws the document editor at a desktop and a phone width, light and dark,
// to PNG files for a look by eye: under $TISKREL_ARTIFACTS/documents when
// set, else a folder of the temporary directory.
namespace {

using namespace gestion_test;

QString editorShotsFolder()
{
    // An empty variable counts as unset.
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-document-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/documents");
    QDir().mkpath(base);
    return base;
}

class DocumentEditorScreenshots : public BackendTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        // The parameter is true for dark. The theme is applied before the test builds its page.
        TiskrelTheme::apply(GetParam());
        Clock::setForTesting(QDateTime(QDate(2025, 3, 18), QTime(10, 0)));
        backend.on("GET", "/g/tax-rules", 200, R"({"data":[{"id":"r21","rate":21},{"id":"r6","rate":6}]})");
        backend.on("GET", "/g/quote-types", 200, R"({"data":[{"id":4,"name":"Rénovation"}]})");
    }
    void TearDown() override
    {
        Clock::setForTesting(std::nullopt);
        // Back to light, so that a dark run does not colour the tests that follow in the same
        // process.
        TiskrelTheme::apply(false);
        BackendTest::TearDown();
    }
};

TEST_P(DocumentEditorScreenshots, QuoteBeingEdited)
{
    // Labour is 6 × 45,00 = 270,00. The tiles are 12,5 × 38,90 = 486,25, less 10 % = 437,625,
    // rounded to 437,63. Together 707,63, less the global 5 %, gives 672,25; 6 % VAT on that is
    // 40,335, shown as 40,34. The title and subtotal lines add nothing.
    const Json stored = json::parse(R"({"id":12,"current_version":2,"client_uuid":"u-1","client_snapshot":{"display_name":"Dupont SPRL",)"
                                    R"("email":"contact@dupont.be"},"document_date":"2025-03-10","valid_until":"2025-04-09","quote_type_id":4,)"
                                    R"("global_discount_rate":5,"customer_note":"Merci pour votre confiance.",)"
                                    R"("sections":[{"id":1,"title":"Salle de bain"}],)"
                                    R"("lines":[{"id":1,"line_type":"title","description":"Démolition"},)"
                                    R"({"id":2,"line_type":"labour","description":"Dépose de l’ancien carrelage","quantity":6,"unit":"h",)"
                                    R"("unit_price_minor":4500,"tax_rule_uuid":"r6","section_id":1},)"
                                    R"({"id":3,"line_type":"product","description":"Carrelage grès cérame 60×60","quantity":"12.5","unit":"m²",)"
                                    R"("unit_price_minor":3890,"discount_rate":10,"tax_rule_uuid":"r6"},)"
                                    R"({"id":4,"line_type":"subtotal","description":"Sous-total"}]})");
    const QString theme = GetParam() ? QStringLiteral("dark") : QStringLiteral("light");
    for (const int width : {1200, 420}) {
        DocumentEditorPage page(GestionNewDocument::quote, stored);
        page.resize(width, 900);
        page.show();
        // Both lists come from the backend after the page is shown; a picture taken sooner could
        // miss them.
        ASSERT_TRUE(kit::waitUntil([&] { return !page.form().taxRules.isEmpty() && !page.form().quoteTypes.isEmpty(); }));
        kit::click(kit::byKey(&page, QStringLiteral("document-discounts-toggle"), true));
        kit::settle(10);
        // A window grows to the minimum width of its layout, so content too wide for 420 would
        // show up here.
        EXPECT_EQ(page.width(), width);
        // The totals shown add up: 672,25 + 40,34 = 712,59.
        const auto* totals = kit::byKey<DocumentTotalsBlock>(&page, QStringLiteral("document-totals"));
        ASSERT_NE(totals, nullptr);
        EXPECT_EQ(totals->exclText(), QStringLiteral("672,25\u00a0€"));
        EXPECT_EQ(totals->vatText(), QStringLiteral("40,34\u00a0€"));
        EXPECT_EQ(totals->inclText(), QStringLiteral("712,59\u00a0€"));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"document-save", "document-date", "gestion-client"})) << width;
        // The first arg() fills the folder and theme together and the second adds the width, as in
        // editor-dark-420.png.
        const QString top = QStringLiteral("%1/editor-%2-%3.png").arg(editorShotsFolder(), theme).arg(width);
        EXPECT_TRUE(page.grab().save(top)) << top.toStdString();
        // The whole form, below the visible part too.
        QWidget* inner = kit::byKey<QScrollArea>(&page, QStringLiteral("document-editor-scroll"))->widget();
        const QString whole = QStringLiteral("%1/editor-%2-%3-whole.png").arg(editorShotsFolder(), theme).arg(width);
        EXPECT_TRUE(inner->grab().save(whole)) << whole.toStdString();
    }
}

// Bool() gives false and true: two themes, two widths and two pictures each make eight files.
INSTANTIATE_TEST_SUITE_P(Themes, DocumentEditorScreenshots, ::testing::Bool());

} // namespace
