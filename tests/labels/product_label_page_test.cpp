/*
 * Drives the label page through its widgets, from search to chosen product, loaded label, number
 * of copies and printing, with a fake backend, fake plugins and a fixed clock behind it. The
 * fixture registers working default routes, and a test that needs another answer replaces the
 * route before the request it concerns. Checks read both the page's own state and the requests the
 * backend recorded. Answers arrive asynchronously, so tests wait on a condition before they
 * assert. The parsing and naming rules are tested on static functions, without a page or a server.
 */
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/theme.h"
#include "core/utils/clock.h"
#include "labels/product_label_page.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// A small but whole PDF naming the product.
QByteArray labelTestPdf()
{
    const QByteArray content = "BT /F1 14 Tf 20 60 Td (Pain au chocolat) Tj ET";
    // The position in this list is the object number that the references use: the fifth entry is
    // object 5, which the page names as its contents. Reordering entries means renumbering every
    // "n 0 R".
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 283 113] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    QByteArray out = "%PDF-1.4\n";
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, because the cross-reference table needs the
        // position of its first byte. The first offset is 9, the length of the header line.
        offsets.append(int(out.size()));
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const int xref = int(out.size());
    // One entry more than there are objects: entry 0 is the reserved free entry, so five objects
    // give "0 6".
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // The format requires entries of exactly 20 bytes, hence the zero padding to ten digits and
    // the space before the newline: offset 9 gives "0000000009 00000 n ".
    for (int offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

const char* kFoodLabel = R"({"data": {"horeca": true, "best_before": "2026-06-18",
  "product": {"name": "Pain au chocolat", "reference": "PC-01", "ingredients": "Farine, beurre", "allergens": ["Gluten", "Lait"]}}})";

class ProductLabelPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both services sit on the one fake server; the prefixes /p and /g keep their routes
        // apart.
        AppConfig::loadText(QStringLiteral("PRODUCTS_API_BASE_URL=%1/p\nDEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
        // The label request carries the current day, so a fixed clock makes the expected date
        // 2026-06-15 on whatever day the tests run.
        Clock::setForTesting(QDateTime(QDate(2026, 6, 15), QTime(9, 0)));
        backend.on("GET", "/p/products", 200,
                   R"({"data": [{"id": 7, "uuid": "p-7", "name": "Pain au chocolat", "internal_reference": "PC-01", "active": true}],
                       "current_page": 1, "last_page": 1, "total": 1})");
        backend.on("GET", "/g/labels/p-7", 200, kFoodLabel);
        // Built in a handler so that the content type can be set to PDF along with the bytes.
        backend.on("GET", "/g/labels/p-7/pdf", [](const RecordedRequest&) {
            FakeResponse response{200, labelTestPdf()};
            response.contentType = "application/pdf";
            return response;
        });
    }
    void TearDown() override
    {
        // Clock, configuration and theme are set through static calls and would outlive the
        // fixture, so they are put back for the next test.
        Clock::setForTesting(std::nullopt);
        AppConfig::unload();
        TiskrelTheme::apply(false);
    }

    // Returns a page with the product chosen and its label loaded, reached by typing and clicking
    // as a user would. The checks are EXPECT because ASSERT can't be used in a function that
    // returns a value. Routes that must shape the first label have to be replaced before this
    // call.
    std::unique_ptr<ProductLabelPage> openChosen()
    {
        auto page = std::make_unique<ProductLabelPage>();
        page->resize(900, 700);
        page->show();
        kit::typeText(kit::byKey(page.get(), "label-search"), QStringLiteral("pain"));
        EXPECT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), "label-result-0", true) != nullptr; }));
        kit::click(kit::byKey(page.get(), "label-result-0", true));
        EXPECT_TRUE(kit::waitUntil([&] { return page->label().has_value(); }));
        kit::settle(5);
        return page;
    }

    // Members are destroyed in reverse order, so the backend goes last. Pages are locals of the
    // tests and are gone before any of these.
    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    ScopedTunable searchDelay{kLabelSearchDelay, std::chrono::milliseconds(60)};
};

TEST_F(ProductLabelPageTest, TypingThenErasingBeforeTheDelaySendsNothing)
{
    auto page = std::make_unique<ProductLabelPage>();
    page->show();
    auto* search = kit::byKey<QLineEdit>(page.get(), "label-search");
    kit::typeText(search, QStringLiteral("p"));
    // Checked straight after the key, with no wait between, so the 60 ms pause is still running.
    EXPECT_TRUE(page->isSearchPending());
    QTest::keyClick(search, Qt::Key_Backspace);
    // Erased before the pause ended: nothing is left to search.
    EXPECT_FALSE(page->isSearchPending());
    kit::settle();
    // Two checks for one claim: no request is under way, and none has reached the products route.
    EXPECT_EQ(AuthenticatedHttpClient::requestsInFlight(), 0);
    EXPECT_EQ(backend.count("GET", "/p/products"), 0);
    EXPECT_TRUE(page->results().isEmpty());

    // One character searches, 20 active products.
    kit::typeText(search, QStringLiteral("p"));
    ASSERT_TRUE(kit::waitUntil([&] { return page->results().size() == 1; }));
    const RecordedRequest request = backend.requests("GET", "/p/products").last();
    EXPECT_EQ(request.queryValue("q"), "p");
    EXPECT_EQ(request.queryValue("per_page"), "20");
    EXPECT_EQ(request.queryValue("active"), "1");
}

TEST(ProductLabelRules, CopiesFromTheDialog)
{
    // Numbers are held between 1 and 100, so "-3" gives 1 and "250" gives 100. Text that isn't a
    // whole number, such as "douze", "2,5" or nothing, gives the fallback passed as second
    // argument, here 5. Surrounding spaces are ignored.
    const struct {
        const char* text;
        int copies;
    } cases[] = {{"0", 1}, {"250", 100}, {" 12 ", 12}, {"douze", 5}, {"", 5}, {"-3", 1}, {"2,5", 5}};
    for (const auto& item : cases)
        EXPECT_EQ(ProductLabelPage::copiesFrom(QString::fromUtf8(item.text), 5), item.copies) << item.text;
    EXPECT_EQ(ProductLabelPage::copiesLabel(1), "1 exemplaire");
    EXPECT_EQ(ProductLabelPage::copiesLabel(2), "2 exemplaires");
}

TEST(ProductLabelRules, ShareFileNames)
{
    EXPECT_EQ(ProductLabelPage::shareFileName(QStringLiteral("Pain au chocolat")), "etiquettes-Pain-au-chocolat.pdf");
    // A run of accented letters, spaces or brackets becomes one hyphen: the leading "É" gives the
    // second hyphen after "etiquettes", "é  (" gives one, and ")" leaves the one before ".pdf".
    EXPECT_EQ(ProductLabelPage::shareFileName(QStringLiteral("Éclair café  (x2)")), "etiquettes--clair-caf-x2-.pdf");
    EXPECT_EQ(ProductLabelPreview::_dateLabel(QStringLiteral("2026-06-18")), "18/06/2026");
    // Text that doesn't read as a date is shown unchanged.
    EXPECT_EQ(ProductLabelPreview::_dateLabel(QStringLiteral("bientôt")), "bientôt");
}

TEST_F(ProductLabelPageTest, ChoosingLoadsTheLabelAndTheCopiesDialogReloadsIt)
{
    auto page = openChosen();
    RecordedRequest request = backend.requests("GET", "/g/labels/p-7").last();
    EXPECT_EQ(request.queryValue("date"), "2026-06-15");
    EXPECT_EQ(request.queryValue("copies"), "1");
    EXPECT_NE(kit::byText(page.get(), "Fabriqué le 15/06/2026"), nullptr);
    EXPECT_NE(kit::byText(page.get(), "Allergènes : Gluten, Lait"), nullptr);
    EXPECT_NE(kit::byText(page.get(), "À consommer jusqu’au 18/06/2026"), nullptr);

    kit::click(kit::byKey(page.get(), "label-copies", true));
    QLineEdit* field = nullptr;
    // The lambda stores the pointer while it polls, so the field is set once the wait succeeds.
    // The lookup starts at the window, not at the page.
    ASSERT_TRUE(kit::waitUntil([&] { return (field = kit::byKey<QLineEdit>(page->window(), "label-copies-field", true)) != nullptr; }));
    // Above the limit on purpose: 250 must become 100 both in the page and in the request.
    field->setText(QStringLiteral("250"));
    kit::click(kit::byKey(page->window(), "label-copies-ok", true));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/labels/p-7") == 2 && page->label(); }));
    EXPECT_EQ(page->copies(), 100);
    EXPECT_EQ(backend.requests("GET", "/g/labels/p-7").last().queryValue("copies"), "100");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page.get(), "100 exemplaires") != nullptr; }));
}

TEST_F(ProductLabelPageTest, ALabelWithoutFoodHidesTheDateAndTheFoodLines)
{
    // Replaces the fixture's route before the page loads. The search still finds the same product;
    // only the label answer differs.
    backend.on("GET", "/g/labels/p-7", 200, R"({"data": {"horeca": false, "product": {"name": "Sac kraft", "reference": "SK-1"}}})");
    auto page = openChosen();
    EXPECT_FALSE(page->_horeca());
    EXPECT_EQ(kit::byKey(page.get(), "label-date", true), nullptr);
    // The reference line proves that the preview was built, so the missing lines below are really
    // left out.
    EXPECT_NE(kit::byKey(page.get(), "label-preview-reference", true), nullptr);
    EXPECT_EQ(kit::byKey(page.get(), "label-preview-ingredients"), nullptr);
    EXPECT_EQ(kit::byKey(page.get(), "label-preview-allergens"), nullptr);
    EXPECT_EQ(kit::byKey(page.get(), "label-preview-best-before"), nullptr);
}

TEST_F(ProductLabelPageTest, PrintingHandsTheServersBytesToThePrintDialog)
{
    auto page = openChosen();
    kit::click(kit::byKey(page.get(), "label-print", true));
    // Waits for the end of printing too, so the error check below sees the final state.
    ASSERT_TRUE(kit::waitUntil([&] { return plugins.printedPdfs.size() == 1 && !page->isPrinting(); }));
    EXPECT_EQ(plugins.printedPdfs.first(), labelTestPdf());
    EXPECT_EQ(plugins.printedJobNames.first(), "Étiquettes Pain au chocolat");
    EXPECT_EQ(backend.requests("GET", "/g/labels/p-7/pdf").last().header("accept"), "application/pdf");
    EXPECT_FALSE(page->error().has_value());

    // Another reader takes those bytes for a PDF.
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/label-XXXXXX.pdf"));
    ASSERT_TRUE(file.open());
    file.write(plugins.printedPdfs.first());
    // Closing flushes the bytes to disk before the other process reads them; the file itself stays
    // until the object is destroyed.
    file.close();
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {file.fileName()});
    // This is also false when pdfinfo can't be started, so the test needs that tool on the path.
    ASSERT_TRUE(info.waitForFinished(20000));
    EXPECT_EQ(info.exitCode(), 0) << info.readAllStandardError().toStdString();
    EXPECT_TRUE(info.readAllStandardOutput().contains("Pages:"));
}

TEST_F(ProductLabelPageTest, ABodyThatIsNoPdfOrARefusalGivesTheFixedText)
{
    // One answer succeeds with the wrong kind of body, the other fails with a message of its own.
    // Both must end in the same fixed text, not the server's message.
    for (const FakeResponse& answer : {FakeResponse{200, "<html>oops</html>", "text/html"},
                                       FakeResponse::json(422, R"({"message":"Fiche incomplète."})")}) {
        backend.onSequence("GET", "/g/labels/p-7/pdf", {answer});
        // A new page for each answer, so an error left from the first can't satisfy the wait for
        // the second.
        auto page = openChosen();
        kit::click(kit::byKey(page.get(), "label-print", true));
        ASSERT_TRUE(kit::waitUntil([&] { return page->error().has_value() && !page->isPrinting(); }));
        EXPECT_EQ(*page->error(), ProductLabelPage::kPrintFailure);
        EXPECT_TRUE(plugins.printedPdfs.isEmpty());
        EXPECT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), "label-error", true) != nullptr; }));
    }
}

TEST_F(ProductLabelPageTest, AStaleLabelAnswerIsDropped)
{
    auto page = openChosen();
    // The first answer is held until the second one is shown.
    HeldAnswers stale;
    const FakeBackend::Handler heldStale = stale.hold(FakeResponse::json(200, R"({"data": {"horeca": true, "product": {"name": "Ancien"}}})"));
    // Shared because the backend keeps the handler, and counted from here: the label loaded by
    // openChosen came from the earlier route.
    auto calls = std::make_shared<std::atomic<int>>(0);
    backend.on("GET", "/g/labels/p-7", [calls, heldStale](const RecordedRequest& request) {
        if (++*calls == 1)
            return heldStale(request);
        return FakeResponse::json(200, R"({"data": {"horeca": true, "product": {"name": "Récent"}}})");
    });
    page->setCopies(2);
    // The first request must be held before the second is sent, or the counter could give them
    // each other's answers.
    ASSERT_TRUE(kit::waitUntil([&] { return stale.waiting() == 1; }));
    page->setCopies(3);
    const auto name = [&] { return json::text(json::objectAt(*page->label(), "product"), "name"); };
    ASSERT_TRUE(kit::waitUntil([&] { return name() == u"Récent"; }));
    stale.release();
    // Without this wait the last check could pass simply because the old answer had not arrived
    // yet.
    ASSERT_TRUE(kit::waitUntil([&] { return stale.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    kit::settle();
    EXPECT_EQ(name(), "Récent");
}

TEST_F(ProductLabelPageTest, Screenshots)
{
    for (const bool dark : {false, true}) {
        // Applied before the page is built, so the page is created under the theme it is pictured
        // in.
        TiskrelTheme::apply(dark);
        auto page = openChosen();
        kit::settle(5);
        const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
        const QString folder = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-label-shots")
                                                   : QString::fromLocal8Bit(artifacts) + QStringLiteral("/labels");
        // Creates missing parent folders as well; saving an image doesn't create any.
        QDir().mkpath(folder);
        // Only the writing of the picture is checked; its pixels are compared with nothing.
        EXPECT_TRUE(page->grab().save(folder + QStringLiteral("/product-label-%1.png").arg(dark ? "dark" : "light")));
    }
}

} // namespace
