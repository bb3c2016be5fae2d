/*
 * Drives two settings panels, the legal mentions editor and the documents designer, as real
 * widgets against a local fake server. Each test first registers the server's answers, then builds
 * a panel and waits for its load to end, then acts through clicks or direct calls. Results are
 * read back from the widgets, from the snack bar and from the requests the server recorded. The
 * designer tests count previews from one, because loading a designer already sends the first. The
 * last test swaps the fake backend for a raw capture server, to check the multipart bodies as they
 * were sent.
 */
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/settings_kit/settings_editors.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "settings/documents_designer.h"
#include "settings/legal_mentions_editor.h"
#include "settings/settings_company.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include "kit/picture_files.h"
#include "raw_capture_server.h"
#include "settings_test_kit.h"
#include "support/test_write.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// A one-page PDF given as the body of successful previews. The bytes hold no NUL, so building the
// array from a plain literal keeps them all.
const QByteArray kTinyPdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                            "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                            "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";

// Sets no status, so the default of FakeResponse applies. The content type matters as much as the
// body: the designer tests answer with JSON where they want a preview to fail.
FakeResponse pdfAnswer(int delayMs = 0)
{
    FakeResponse response;
    response.body = kTinyPdf;
    response.contentType = "application/pdf";
    response.delayMs = delayMs;
    return response;
}

// Shared by both panels. A test owns at most one shown window at a time, and everything placed in
// it dies with it.
class DocumentSettingsTest : public ::testing::Test {
protected:
    // The base URL ends in /g, which is why every route registered or looked up in these tests
    // starts with that prefix.
    void SetUp() override { AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl())); }
    // Deletes the window, and so the panel inside it, while the backend and the fake plugins still
    // exist, since the fixture's members are destroyed only after this. A test that deletes the
    // window itself must set the pointer back to null, or it would be deleted twice here.
    void TearDown() override
    {
        delete window;
        AppConfig::unload();
    }

    // Puts the panel in a new window, which becomes its parent and owner, then runs until the load
    // has ended, whether it succeeded or failed. The previous window pointer is overwritten, so a
    // test that shows a second panel deletes the first window beforehand.
    template <typename Panel>
    Panel* show(Panel* panel, int width = 1100)
    {
        window = new QWidget();
        auto* column = new QVBoxLayout(window);
        column->addWidget(panel);
        window->resize(width, 1000);
        window->show();
        EXPECT_TRUE(kit::waitUntil([&] { return !panel->isLoading(); }));
        return panel;
    }

    // Gives the text of the first snack bar found in any top-level widget, or an empty string when
    // there is none, so it can be polled before a message has appeared.
    QString snack()
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* bar = kit::byKey<TiskrelSnackBar>(top, QStringLiteral("tiskrel-snack-bar"), true))
                return bar->text();
        return {};
    }

    // The text fields of a multipart request, by name.
    static QMap<QString, QString> fieldsOf(const RecordedRequest& request)
    {
        // Parts with a file name are left out, so an uploaded logo never shows up here. A field
        // sent twice would keep only its last value; order is lost too, as the map sorts by name.
        QMap<QString, QString> fields;
        for (const RecordedPart& part : request.parts)
            if (part.fileName.isEmpty())
                fields.insert(part.name, QString::fromUtf8(part.content));
        return fields;
    }
    // Reads the record afresh on each call, so polling it sees new requests. The designer's save
    // goes to the shorter path and is looked up separately.
    QList<RecordedRequest> previews() { return backend.requests("POST", "/g/settings/documents/preview"); }

    // Declared first, so it is destroyed last, after the session and the plugins.
    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    QWidget* window = nullptr;
};

// Legal mentions

TEST_F(DocumentSettingsTest, LegalMentionsLoadAsTextAndTheFooterKeepsTheInvoiceTextsOnly)
{
    // The common mentions come as the number 42 to check that a value that is not text still fills
    // its field. The label for net30 comes from the options, which sit beside data and not inside
    // it.
    backend.on("GET", "/g/settings/general", 200,
               R"({"data":{"common_legal_mentions":42,"quote_legal_mentions":"Devis valable 30 jours","quote_footer_text":"Pied",)"
               R"("quote_disclaimer":"Sous réserve","payment_terms_code":"net30","payment_terms":"Pénalités de retard : 10 %"},)"
               R"("payment_terms_options":{"net30":"30 jours fin de mois"}})");
    auto* editor = show(new LegalMentionsEditor(BusinessSettingsService()));
    EXPECT_EQ(editor->field("common_legal_mentions")->text(), QStringLiteral("42"));
    EXPECT_EQ(editor->paymentTermsLabel(), QStringLiteral("30 jours fin de mois"));
    editor->field("common_legal_mentions")->setText(QStringLiteral("   "));
    // The blank common text drops out without leaving an empty paragraph. What remains is the
    // payment terms label, then the penalties, joined by an empty line; none of the three quote
    // texts appears.
    EXPECT_EQ(editor->_footer(), QStringLiteral("30 jours fin de mois\n\nPénalités de retard : 10 %"));
    EXPECT_EQ(kit::byKey<QLabel>(editor, QStringLiteral("legal-footer"))->text(), editor->_footer());
    editor->field("vat_legal_mentions")->setText(QStringLiteral(" Autoliquidation "));
    // The VAT text is trimmed for the footer although the field holds spaces around it.
    EXPECT_EQ(editor->_footer(), QStringLiteral("30 jours fin de mois\n\nPénalités de retard : 10 %\n\nAutoliquidation"));

    backend.on("GET", "/g/settings/general", 200, R"({"data":{"quote_footer_text":"Pied"}})");
    // Not yet a child of the first window, so it survives the deletion on the next line.
    auto* quoteOnly = new LegalMentionsEditor(BusinessSettingsService());
    delete window;
    window = nullptr;
    show(quoteOnly);
    // With only a quote text loaded there is nothing for the invoice footer, and a fixed sentence
    // takes its place.
    EXPECT_EQ(quoteOnly->_footer(), QStringLiteral("Aucune mention imprimée."));
}

TEST_F(DocumentSettingsTest, LegalMentionsSaveTheSixKeysAndAFailureKeepsTheTexts)
{
    backend.on("GET", "/g/settings/general", 200, R"({"data":{"vat_legal_mentions":"TVA"}})");
    // Answers are used in order: the first save is refused, the second accepted.
    backend.onSequence("PUT", "/g/settings/general",
                       {FakeResponse::json(422, R"({"message":"Texte trop long"})"), FakeResponse::json(200, R"({"data":{}})")});
    auto* editor = show(new LegalMentionsEditor(BusinessSettingsService()));
    editor->field("common_legal_mentions")->setText(QStringLiteral("  "));
    editor->field("invoice_legal_mentions")->setText(QStringLiteral(" Facture payable à 30 jours "));
    kit::click(kit::byKey(editor, QStringLiteral("legal-save")));
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Texte trop long"); }));
    EXPECT_EQ(editor->field("invoice_legal_mentions")->text(), QStringLiteral(" Facture payable à 30 jours "));
    // The message alone does not show that the save has finished, so the second press waits for
    // that as well.
    ASSERT_TRUE(kit::waitUntil([&] { return !editor->isSaving(); }));
    kit::click(kit::byKey(editor, QStringLiteral("legal-save")));
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Mentions enregistrées."); }));
    // Blank or absent texts go as null and the others are trimmed. The payment terms are not among
    // the keys sent. Parsing and dumping again removes any difference in spacing from the
    // comparison.
    EXPECT_EQ(json::parse(backend.requests("PUT", "/g/settings/general").last().body).dump(),
              R"({"common_legal_mentions":null,"vat_legal_mentions":"TVA","invoice_legal_mentions":"Facture payable à 30 jours",)"
              R"("quote_legal_mentions":null,"quote_footer_text":null,"quote_disclaimer":null})");
    // Trimming affects only what is sent: the field still shows the text as typed, even after a
    // successful save.
    EXPECT_EQ(editor->field("invoice_legal_mentions")->text(), QStringLiteral(" Facture payable à 30 jours "));
}

TEST_F(DocumentSettingsTest, ALoadFailureStandsAlone)
{
    // An array where an object is expected counts as a failed load, despite the status 200.
    backend.on("GET", "/g/settings/general", 200, R"({"data":[]})");
    auto* editor = show(new LegalMentionsEditor(BusinessSettingsService()));
    ASSERT_TRUE(editor->loadError().has_value());
    EXPECT_TRUE(kit::byKey(editor, QStringLiteral("legal-error"))->isVisible());
    EXPECT_EQ(kit::byKey(editor, QStringLiteral("legal-save"), true), nullptr);

    // Well-formed, but with no template and no font to choose from, which the designer also
    // reports as a load error. No preview must be sent in that state.
    backend.on("GET", "/g/settings/documents", 200, R"({"data":{"templates":{},"fonts":{}}})");
    delete window;
    window = nullptr;
    auto* designer = show(new DocumentsDesigner(BusinessSettingsService()));
    ASSERT_TRUE(designer->loadError().has_value());
    EXPECT_TRUE(kit::byKey(designer, QStringLiteral("documents-error"))->isVisible());
    EXPECT_EQ(kit::byKey(designer, QStringLiteral("documents-save"), true), nullptr);
    EXPECT_EQ(previews().size(), 0);
}

// Document designer

class DesignerTest : public DocumentSettingsTest {
protected:
    // Registers the answers before building the designer, then waits for the opening preview to be
    // both recorded and dealt with. Tests can therefore rely on a count of exactly one when this
    // returns. They may register a route again later to change its answer.
    DocumentsDesigner* showDesigner(const char* documents)
    {
        backend.on("GET", "/g/settings/documents", 200, documents);
        backend.on("POST", "/g/settings/documents/preview", [](const RecordedRequest&) { return pdfAnswer(); });
        backend.on("POST", "/g/settings/documents", 200, R"({"data":{}})");
        DocumentsDesigner* designer = show(new DocumentsDesigner(BusinessSettingsService()));
        EXPECT_TRUE(kit::waitUntil([&] { return previews().size() == 1 && !designer->isPreviewPending(); }));
        return designer;
    }
    // No current template is named, and modern is listed before classic, so taking the first as
    // written differs from taking the first by alphabet. Only classic has a profile, and it lacks
    // a secondary colour.
    static constexpr const char* kDocuments =
        R"({"data":{"templates":{"modern":{"name":"Moderne"},"classic":{"name":"Classique"}},)"
        R"("fonts":{"inter":{"name":"Inter"},"serif":{"name":"Serif"}},"has_logo":true,)"
        R"("profiles":{"classic":{"primary":"#112233","font":"serif"}}}})";
};

TEST_F(DesignerTest, TheFirstTemplateAppliesAndTheFirstPreviewGoesAtOnce)
{
    DocumentsDesigner* designer = showDesigner(kDocuments);
    // Modern has no profile, so the two colours are the designer's defaults and the font is the
    // first one listed.
    EXPECT_EQ(designer->templateKey(), QStringLiteral("modern"));
    EXPECT_EQ(designer->primary(), QStringLiteral("#1F3A5F"));
    EXPECT_EQ(designer->secondary(), QStringLiteral("#7A8CA5"));
    EXPECT_EQ(designer->font(), QStringLiteral("inter"));
    const QMap<QString, QString> sent = fieldsOf(previews().first());
    EXPECT_EQ(sent.value("document_type"), QStringLiteral("invoice"));
    EXPECT_EQ(sent.value("template"), QStringLiteral("modern"));
    EXPECT_FALSE(sent.contains("remove_logo"));
    EXPECT_EQ(previews().first().header("accept"), QStringLiteral("application/pdf"));
    // The widget that shows the PDF may appear later than the end of the request, hence a separate
    // wait.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(designer, QStringLiteral("documents-preview-pdf"), true) != nullptr; }));

    // A profile gives its colours and font; what it lacks stays.
    designer->_applyTemplate(QStringLiteral("classic"));
    EXPECT_EQ(designer->primary(), QStringLiteral("#112233"));
    EXPECT_EQ(designer->secondary(), QStringLiteral("#7A8CA5"));
    EXPECT_EQ(designer->font(), QStringLiteral("serif"));
}

TEST_F(DesignerTest, ABurstOfChangesSendsOnePreviewAndTheTypeSwitchOneAtOnce)
{
    // Long enough for the three changes below to fall within one delay, short enough to keep the
    // test fast.
    ScopedTunable quick(kDocumentPreviewDelay, std::chrono::milliseconds(150));
    DocumentsDesigner* designer = showDesigner(kDocuments);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(designer, QStringLiteral("documents-template-classic"), true) != nullptr; }));
    kit::click(kit::byKey(designer, QStringLiteral("documents-template-classic"), true));
    designer->_chooseFont(QStringLiteral("inter"));
    designer->_removeLogo();
    // Nothing has gone out yet: the template, the font and the logo mark have only been noted, and
    // one preview will carry them together.
    EXPECT_EQ(previews().size(), 1);
    ASSERT_TRUE(kit::waitUntil([&] { return previews().size() == 2; }));
    // Nothing more is waiting after the second request, so the three changes did not queue a
    // preview each.
    EXPECT_FALSE(designer->isPreviewScheduled());
    EXPECT_EQ(previews().size(), 2);
    EXPECT_EQ(fieldsOf(previews().last()).value("template"), QStringLiteral("classic"));
    EXPECT_EQ(fieldsOf(previews().last()).value("remove_logo"), QStringLiteral("1"));

    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(designer, QStringLiteral("documents-type-quote"), true) != nullptr; }));
    kit::click(kit::byKey(designer, QStringLiteral("documents-type-quote"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return previews().size() == 3; }));
    EXPECT_EQ(fieldsOf(previews().last()).value("document_type"), QStringLiteral("quote"));
}

TEST_F(DesignerTest, TheLogoMarkAndTheSavedLogo)
{
    ScopedTunable quick(kDocumentPreviewDelay, std::chrono::milliseconds(10));
    DocumentsDesigner* designer = showDesigner(kDocuments);
    EXPECT_EQ(kit::byKey<QLabel>(designer, QStringLiteral("documents-logo-state"), true)->text(), QStringLiteral("Logo enregistré"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(designer, QStringLiteral("documents-logo-remove"), true) != nullptr; }));
    kit::click(kit::byKey(designer, QStringLiteral("documents-logo-remove"), true));
    EXPECT_TRUE(designer->removeLogo());
    // Right after the click the state label cannot be found; it comes back a little later with its
    // new text. That is why the next line waits before reading it.
    EXPECT_EQ(kit::byKey<QLabel>(designer, QStringLiteral("documents-logo-state"), true), nullptr);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QLabel>(designer, QStringLiteral("documents-logo-state"), true) != nullptr; }));
    EXPECT_EQ(kit::byKey<QLabel>(designer, QStringLiteral("documents-logo-state"), true)->text(), QStringLiteral("Aucun logo"));

    // A picked image clears the mark; its name goes without its folder.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mon logo.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg=="));
    // Closing writes out any buffered bytes before the designer reads the file.
    file.close();
    // Queues the path that the file dialog will appear to return, so no real dialog opens.
    plugins.openFileAnswers.append(path);
    kit::await(designer->_pickLogo());
    EXPECT_FALSE(designer->removeLogo());
    ASSERT_TRUE(designer->newLogo().has_value());

    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(designer, QStringLiteral("documents-save"), true) != nullptr; }));
    kit::click(kit::byKey(designer, QStringLiteral("documents-save"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Présentation enregistrée."); }));
    const RecordedRequest saved = backend.requests("POST", "/g/settings/documents").last();
    // The picked image cancelled the removal, so the save must not ask for one. The document type
    // belongs to previews only.
    EXPECT_FALSE(fieldsOf(saved).contains("remove_logo"));
    EXPECT_FALSE(fieldsOf(saved).contains("document_type"));
    QString logoName;
    for (const RecordedPart& part : saved.parts)
        if (part.name == u"logo")
            logoName = part.fileName;
    // Made again: with no transparent pixel, a JPEG.
    EXPECT_EQ(logoName, QStringLiteral("mon logo.jpg"));
    // A successful save also stores the current choices as the profile of the template in use,
    // though modern came without one.
    EXPECT_EQ(designer->profiles()["modern"].dump(), R"({"primary":"#1F3A5F","secondary":"#7A8CA5","font":"inter"})");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QLabel>(designer, QStringLiteral("documents-logo-state"), true) != nullptr; }));
    EXPECT_EQ(kit::byKey<QLabel>(designer, QStringLiteral("documents-logo-state"), true)->text(), QStringLiteral("Logo enregistré"));
    designer->_chooseFont(QStringLiteral("serif"));
    // Taken after the font change but before events run again, so the delayed preview is not yet
    // counted.
    const qsizetype before = previews().size();
    ASSERT_TRUE(kit::waitUntil([&] { return previews().size() == before + 1; }));
    const RecordedRequest next = previews().last();
    // Once saved, the logo is no longer uploaded with each preview.
    for (const RecordedPart& part : next.parts)
        EXPECT_NE(part.name, QStringLiteral("logo"));

    // A refused save keeps every choice.
    backend.on("POST", "/g/settings/documents", 422, R"({"message":"Logo trop grand"})");
    // Marks the logo for removal again, so that the refused save has a choice to lose besides the
    // font.
    designer->_removeLogo();
    kit::await(designer->_save(testWrite()));
    EXPECT_EQ(snack(), QStringLiteral("Logo trop grand"));
    EXPECT_TRUE(designer->removeLogo());
    EXPECT_EQ(designer->font(), QStringLiteral("serif"));
}

TEST_F(DesignerTest, TheLogoIsMadeAsTheCompanyLogoAndAPipeIsRefusedUnread)
{
    ScopedTunable quick(kDocumentPreviewDelay, std::chrono::milliseconds(10));
    DocumentsDesigner* designer = showDesigner(kDocuments);
    QTemporaryDir dir;
    // A pipe picked by mistake: nothing would ever be written to it, so a
    // read of it would wait for ever.
    const QString pipe = dir.filePath(QStringLiteral("pipe.png"));
    // The path is encoded as the file system expects before it reaches the system call. The test
    // stops here if the pipe cannot be made, since its case would then prove nothing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    // Refused with the company logo's texts: nothing kept, no preview carries it.
    const struct {
        // Each path is paired with its message. The first file is one byte over the limit and is
        // no picture either, yet the size message is expected, so size is judged first. The second
        // is small and named .png but holds only the letter x, so the name alone does not make it
        // a picture.
        QString path;
        QString refusal;
    } refused[] = {
        {picture_files::pickedFile(dir, QStringLiteral("scan.png"), QByteArray(SettingsCompanyEditor::kMaxLogoBytes + 1, 'x')), QStringLiteral("Le logo ne peut pas dépasser 2 Mo.")},
        {picture_files::pickedFile(dir, QStringLiteral("notes.png"), QByteArray(1000, 'x')), QStringLiteral("« notes.png » n’est pas une image.")},
        {pipe, QStringLiteral("Le fichier « pipe.png » ne peut pas être lu.")},
    };
    for (const auto& c : refused) {
        // Names the file in any failure message, as all the cases share the same checks.
        SCOPED_TRACE(c.path.toStdString());
        plugins.openFileAnswers.append(c.path);
        kit::await(designer->_pickLogo());
        EXPECT_EQ(snack(), c.refusal);
        EXPECT_FALSE(designer->newLogo().has_value());
        EXPECT_FALSE(designer->isPreviewScheduled());
        // Still only the opening preview: a refused file neither schedules one nor sends one.
        EXPECT_EQ(previews().size(), 1);
    }

    // Exactly 2 Mo is taken, made again: an opaque PNG goes as a JPEG.
    plugins.openFileAnswers.append(picture_files::pickedFile(dir, QStringLiteral("logo.png"), picture_files::paddedPng(SettingsCompanyEditor::kMaxLogoBytes)));
    kit::await(designer->_pickLogo());
    ASSERT_TRUE(designer->newLogo().has_value());
    // Checks the real format and size of the bytes kept, not just the name, whose extension
    // changes from png to jpg to match.
    EXPECT_EQ(picture_files::identifyBytes(*designer->newLogo(), QStringLiteral("%m %wx%h")), "JPEG 64x40");
    EXPECT_EQ(designer->newLogoName(), QStringLiteral("logo.jpg"));
    ASSERT_TRUE(kit::waitUntil([&] { return previews().size() == 2 && !designer->isPreviewPending(); }));
}

TEST_F(DesignerTest, ColourTextsAndFontsOutsideTheLists)
{
    // Colours are in 0xAARRGGBB order. The text "abc" is read as the number 0xABC, giving 000ABC
    // and not the web shorthand AABBCC. Six digits or fewer come out opaque, eight carry their own
    // alpha, and text that is not hexadecimal gives opaque black.
    const struct {
        const char* text;
        QRgb colour;
    } cases[] = {{"#1F3A5F", 0xFF1F3A5F}, {"abc", 0xFF000ABC}, {"#zz", 0xFF000000}, {"", 0xFF000000}, {"#FF123456", 0xFF123456}};
    for (const auto& c : cases)
        EXPECT_EQ(DocumentsDesigner::_parse(QString::fromLatin1(c.text)).rgba(), c.colour) << c.text;

    DocumentsDesigner* designer = showDesigner(
        R"({"data":{"template":"modern","templates":{"modern":{"name":"Moderne"}},"fonts":{"inter":{"name":"Inter"}},)"
        R"("profiles":{"modern":{"primary":"pas une couleur","font":"comic"}}}})");
    // A stored font missing from the list is kept as the designer's value, while the combo box
    // simply shows no selection. The unreadable colour is likewise kept as text and drawn as
    // black.
    EXPECT_EQ(designer->font(), QStringLiteral("comic"));
    EXPECT_EQ(kit::byKey<QComboBox>(designer, QStringLiteral("documents-font"), true)->currentIndex(), -1);
    EXPECT_EQ(DocumentsDesigner::_parse(designer->primary()).rgba(), 0xFF000000);
}

TEST_F(DesignerTest, PreviewsAnsweredOutOfOrderShowTheLastOneAndAFailureStandsInTheArea)
{
    DocumentsDesigner* designer = showDesigner(kDocuments);
    // By the document type, since the two requests may reach the server in either order.
    // The older one is held until the newer one has been answered.
    HeldAnswers slow;
    // Deliberately not a PDF: if this late answer were applied, it would replace the newer preview
    // with an error, which the checks below would notice.
    const FakeBackend::Handler heldSlow = slow.hold(FakeResponse::json(200, R"({"data":"slow"})"));
    backend.on("POST", "/g/settings/documents/preview", [heldSlow](const RecordedRequest& request) {
        for (const RecordedPart& part : request.parts)
            if (part.name == u"document_type" && part.content == "delivery_note")
                return pdfAnswer();
        return heldSlow(request);
    });
    // Asks for an invoice preview, which is held. The delivery note that follows is answered at
    // once and so overtakes it.
    designer->_refreshPreview(true);
    designer->_setDocumentType(QStringLiteral("delivery_note"));
    // Three requests are out, counting the opening one, and two are answered: the opening one and
    // the delivery note.
    ASSERT_TRUE(kit::waitUntil([&] { return previews().size() == 3 && designer->previewsAnswered() == 2; }));
    // The slow, older answer comes in after the newer one.
    slow.release();
    // The counter rises for an outdated answer too, so the test knows it has arrived and been
    // ignored before checking that the PDF still stands.
    ASSERT_TRUE(kit::waitUntil([&] { return designer->previewsAnswered() == 3; }));
    EXPECT_FALSE(designer->previewError().has_value());
    EXPECT_NE(kit::byKey(designer, QStringLiteral("documents-preview-pdf"), true), nullptr);

    // A status of 200 with JSON in place of a PDF is still a failure, and the message quotes that
    // status.
    backend.on("POST", "/g/settings/documents/preview", 200, R"({"data":{}})");
    designer->_refreshPreview(true);
    ASSERT_TRUE(kit::waitUntil([&] { return designer->previewError().has_value(); }));
    EXPECT_EQ(*designer->previewError(), QStringLiteral("Aperçu indisponible (200)."));
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byKey(designer, QStringLiteral("documents-preview-error"), true) != nullptr; }));
    backend.on("POST", "/g/settings/documents/preview", [](const RecordedRequest&) { return pdfAnswer(); });
    designer->_setDocumentType(QStringLiteral("invoice"));
    // A later good preview clears the earlier error.
    ASSERT_TRUE(kit::waitUntil([&] { return !designer->isPreviewPending() && !designer->previewError(); }));
}

TEST_F(DesignerTest, AClosedDesignerSendsNoPendingPreview)
{
    ScopedTunable quick(kDocumentPreviewDelay, std::chrono::milliseconds(100));
    DocumentsDesigner* designer = showDesigner(kDocuments);
    designer->_chooseFont(QStringLiteral("serif"));
    EXPECT_TRUE(designer->isPreviewScheduled());
    // These pointers turn null when their timer is destroyed, so they can be checked after the
    // designer is gone.
    QList<QPointer<QTimer>> timers;
    for (QTimer* timer : designer->findChildren<QTimer*>())
        timers.append(timer);
    // Without at least one timer the loop after the deletion would pass without checking anything.
    ASSERT_FALSE(timers.isEmpty());
    delete window;
    window = nullptr;
    // The timer went with the designer: nothing is left to send the preview.
    for (const QPointer<QTimer>& timer : timers)
        EXPECT_TRUE(timer.isNull());
    kit::settle(5);
    EXPECT_EQ(AuthenticatedHttpClient::requestsInFlight(), 0);
    EXPECT_EQ(previews().size(), 1);
}

TEST_F(DocumentSettingsTest, TheMultipartFieldsReadBackByAServerParser)
{
    // Every request gets the documents answer: the preview then fails, the save succeeds.
    RawCaptureServer raw(R"({"data":{"templates":{"modern":{"name":"Moderne"}},"fonts":{"inter":{"name":"Inter"}},"has_logo":true}})");
    // Loaded over the text from SetUp, and before the designer is built, so its requests go to the
    // raw server and not to the fake backend.
    AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\n").arg(raw.baseUrl()));
    DocumentsDesigner* designer = show(new DocumentsDesigner(BusinessSettingsService()));
    // The two requests are the load and then the opening preview. That order is what lets the end
    // of the test take the preview by index.
    ASSERT_TRUE(kit::waitUntil([&] { return raw.captured.size() == 2 && designer->previewError().has_value(); }));
    designer->_removeLogo();
    // Hands over the bytes directly, without the file dialog or the picture checks, so they need
    // not be a real image. Coming after the removal, it must cancel that mark.
    designer->_takeLogo("PNGDATA", QStringLiteral("/home/marie/Images/logo société.png"));
    kit::await(designer->_save(testWrite()));
    // The space after the path ends the match, so preview requests, whose path goes on with
    // /preview, are skipped. Searching is needed because the changes above may have led to more
    // previews before the save.
    const auto saved = std::find_if(raw.captured.begin(), raw.captured.end(),
                                    [](const RawCaptureServer::Captured& request) { return request.head.startsWith("POST /g/settings/documents "); });
    ASSERT_NE(saved, raw.captured.end());
    const Json parts = settingsMultipartParts(*saved);
    // An exact list, order included, so it also shows that no remove_logo field was sent.
    EXPECT_EQ(parts["fields"].dump(), R"([["template","modern"],["primary","#1F3A5F"],["secondary","#7A8CA5"],["font","inter"]])");
    EXPECT_EQ(parts["files"][0]["name"], "logo");
    // Only the last part of the path is sent, and the accent and the space survive the multipart
    // header.
    EXPECT_EQ(parts["files"][0]["filename"], "logo société.png");
    const Json preview = settingsMultipartParts(raw.captured[1]);
    // The same four fields as the save, followed by the document type.
    EXPECT_EQ(preview["fields"].dump(),
              R"([["template","modern"],["primary","#1F3A5F"],["secondary","#7A8CA5"],["font","inter"],["document_type","invoice"]])");
}

} // namespace
