/*
 * Checks the allergen settings at two levels. The plain tests call the rules directly: column
 * counts, picture acceptance, gallery import and pictogram decoding. The fixture tests open the
 * real panel against a fake server, act on its widgets as a user would, then compare the screen
 * with the requests received. Answers have to be registered before the panel opens, since opening
 * it already loads the register and the standards. Loading and saving are asynchronous, so a step
 * waits on a request count or a state before it reads the result.
 */
#include "catalog_screen_fixture.h"

#include "core/http/authenticated_http_client.h"
#include "core/ui/snack_bar.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/utils/async.h"
#include "core/widgets/gallery_picker.h"
#include "products/allergens_panel.h"
#include "products/catalog_definitions.h"
#include "support/held_answers.h"

#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// The same arguments give the same bytes, which lets tests compare whole addresses built from
// separate calls. The flat opaque colour also keeps large images light once compressed. JPEG and
// WEBP depend on Qt having a writer for them; without one the bytes stay empty.
QByteArray allergenPng(int width = 4, int height = 4, const char* format = "PNG")
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(200, 40, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Always announces PNG, whatever the bytes are, so it suits only the PNG output of the helper
// above.
QString allergenAddress(const QByteArray& png)
{
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// The register: one inactive allergen declared by two products, one whose
// count is a text, one with a web address as picture.
QByteArray allergenRegister()
{
    // Only Gluten carries an active key, so the other two show how a missing one is read. Lupin
    // has no products_count at all, while Sésame has one that is no number.
    Json answer = Json::parse(R"({"data":[
        {"id":1,"name":"Gluten","code":"GLU","active":0,"products_count":2,"custom_image":true,"standard_code":"gluten"},
        {"id":2,"name":"Sésame","description":"Graines","products_count":"beaucoup"},
        {"id":3,"name":"lupin","code":"LUP","image_url":"https://example.com/lupin.png"}]})");
    // Filled in after parsing because the picture is generated at run time.
    answer["data"][0]["image_url"] = json::str(allergenAddress(allergenPng()));
    return QByteArray::fromStdString(answer.dump());
}

// The first entries are the absent ones: with 3, standards 0 to 2 have present false and 3 to 13
// have it true. With 14 none is present, with 0 all are.
QByteArray allergenStandards(int missing)
{
    Json answer = Json::object();
    answer["data"] = Json::array();
    for (int i = 0; i < 14; ++i)
        answer["data"].push_back({{"name", "Standard " + std::to_string(i)}, {"description", nullptr}, {"present", i >= missing}});
    return QByteArray::fromStdString(answer.dump());
}

// Adds to the catalog fixture what the panel tests share: opening, finding the dialog, and reading
// the snack bar and the sent bodies. The fake server comes from the base class and counts requests
// over the whole test, so the load made by open() is included in every later count.
class AllergensPanelTest : public CatalogScreenTest {
protected:
    // Returns once the first load has ended, whether it succeeded or failed, and the event loop
    // has had a chance to show the new widgets. It uses EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    std::unique_ptr<AllergensSettingsPanel> open(int width = 1000)
    {
        auto panel = std::make_unique<AllergensSettingsPanel>(ProductsService());
        panel->resize(width, 700);
        panel->show();
        EXPECT_TRUE(kit::waitUntil([&] { return !panel->isLoading(); }));
        kit::settle(2);
        return panel;
    }

    // The search starts at the window, as the dialog is not looked for inside the panel itself.
    // When the wait runs out the result is null, so callers assert on it before using it.
    static AllergenDialog* waitDialog(QWidget* panel)
    {
        AllergenDialog* dialog = nullptr;
        EXPECT_TRUE(kit::waitUntil([&] { return (dialog = panel->window()->findChild<AllergenDialog*>()) != nullptr; }));
        return dialog;
    }

    // Without a snack bar the text is empty, which then fails a comparison instead of crashing.
    static QString snackText(QWidget* widget)
    {
        auto* bar = widget->window()->findChild<TiskrelSnackBar*>();
        return bar ? bar->text() : QString();
    }

    // Needs at least one such request to have arrived, so wait for the count first. With several,
    // the latest body is the one parsed, and a body that is not JSON throws.
    Json sentBody(const QString& method, const QString& path) const
    {
        return Json::parse(backend.requests(method, path).last().body.toStdString());
    }
};

} // namespace

TEST(AllergenRules, GridColumns)
{
    // The values fit one column per full 250 pixels, held between 1 and 6: 499 gives 1, 500 gives
    // 2, 1499 gives 5, and 4000 would give 16 but stops at 6.
    const std::pair<int, int> cases[] = {{0, 1}, {499, 1}, {500, 2}, {1000, 4}, {1499, 5}, {1500, 6}, {4000, 6}};
    for (const auto& [width, columns] : cases)
        EXPECT_EQ(allergenGridColumns(width), columns) << width;
}

TEST(AllergenRules, PictureTypesAndSizes)
{
    // Two sizes one byte apart pin the limit as inclusive: exactly the maximum is accepted, one
    // more is refused.
    const QByteArray limit(kAllergenPictureMaxBytes, 'x');
    const QByteArray over(kAllergenPictureMaxBytes + 1, 'x');
    const QString typeError = QStringLiteral("Le pictogramme doit être une image PNG, JPEG ou WebP.");
    const QString sizeError = QStringLiteral("Le pictogramme ne doit pas dépasser 512 Ko.");
    // The last field is the expected start of the address for an accepted picture and the full
    // message for a refused one. The rows show that the extension is read without regard to case,
    // that a given MIME type wins over it (a.png sent as image/gif is refused), and that it
    // suffices when the name has no extension.
    const struct {
        QByteArray bytes;
        QString name;
        std::optional<QString> mime;
        QString prefixOrError;
    } cases[] = {
        {limit, "a.png", std::nullopt, "data:image/png;base64,"},
        {over, "a.png", std::nullopt, sizeError},
        {"GIF89a", "a.gif", std::nullopt, typeError},
        {"x", "PHOTO.JPG", std::nullopt, "data:image/jpeg;base64,"},
        {"x", "a.Webp", std::nullopt, "data:image/webp;base64,"},
        {"x", "a.png", QStringLiteral("image/gif"), typeError},
        {"x", "a", QStringLiteral("image/jpeg"), "data:image/jpeg;base64,"},
    };
    for (const auto& c : cases) {
        const AllergenPictureChoice choice = allergenPictureAddress(c.bytes, c.name, c.mime);
        if (choice.address) {
            EXPECT_TRUE(choice.address->startsWith(c.prefixOrError)) << c.name.toStdString();
            // Everything after the first comma is the base64 part, and decoding it must return the
            // picked bytes unchanged.
            EXPECT_EQ(QByteArray::fromBase64(choice.address->section(u',', 1).toLatin1()), c.bytes);
        } else {
            EXPECT_EQ(choice.error.value_or(QString()), c.prefixOrError) << c.name.toStdString();
        }
    }
}

TEST(AllergenRules, TheAddressDecodesToThePickedType)
{
    QTemporaryDir folder;
    // A bare name is looked up on the PATH when the usual location has no interpreter.
    const QString interpreter = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    const struct {
        const char* format;
        const char* name;
        const char* mime;
    } cases[] = {{"PNG", "a.png", "image/png"}, {"JPEG", "b.JPG", "image/jpeg"}, {"WEBP", "c.webp", "image/webp"}};
    for (const auto& c : cases) {
        // Here the bytes are real images of each format, so the announced type can be compared
        // with the actual content and not just with the file name.
        const AllergenPictureChoice choice = allergenPictureAddress(allergenPng(8, 8, c.format), QString::fromLatin1(c.name), std::nullopt);
        ASSERT_TRUE(choice.address) << c.name;
        const QString addressFile = folder.filePath(QStringLiteral("address.txt"));
        const QString decoded = folder.filePath(QStringLiteral("decoded.bin"));
        QFile out(addressFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(choice.address->toLatin1());
        // Closing flushes the text to disk before another process reads it. Both files are reused
        // by each pass, and opening for writing empties them first.
        out.close();
        QProcess python;
        // Decoding happens outside Qt, and strictly: validate=True makes Python fail on any
        // character outside the base64 alphabet, where a lenient decoder would skip it.
        python.start(interpreter, {"-c", "import base64, sys\n"
                                         "text = open(sys.argv[1]).read()\n"
                                         "open(sys.argv[2], 'wb').write(base64.b64decode(text.split(',', 1)[1], validate=True))",
                                   addressFile, decoded});
        // False when the program could not start as well as when it exceeds 20 seconds, so a
        // machine without the tool fails here.
        ASSERT_TRUE(python.waitForFinished(20000));
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        QProcess file;
        // The file command judges the type from the content, as decoded.bin has no telling
        // extension.
        file.start(QStringLiteral("file"), {"--brief", "--mime-type", decoded});
        ASSERT_TRUE(file.waitForFinished(20000));
        EXPECT_EQ(QString::fromLatin1(file.readAllStandardOutput()).trimmed(), QString::fromLatin1(c.mime)) << c.name;
        EXPECT_TRUE(choice.address->startsWith(QStringLiteral("data:") + QString::fromLatin1(c.mime) + QStringLiteral(";base64,")));
    }
}

TEST(AllergenRules, TheGalleryBoundsPicturesAndKeepsAPictogramsTransparency)
{
    QTemporaryDir folder;
    const QString large = folder.filePath(QStringLiteral("large.png"));
    const QString clear = folder.filePath(QStringLiteral("clear.png"));
    // RGB32 has no alpha channel, so this picture has no transparency to keep and may become a
    // JPEG even though the option is on.
    QImage opaque(600, 300, QImage::Format_RGB32);
    opaque.fill(Qt::red);
    ASSERT_TRUE(opaque.save(large));
    QImage pictogram(10, 10, QImage::Format_ARGB32);
    pictogram.fill(Qt::transparent);
    ASSERT_TRUE(pictogram.save(clear));
    const PictureImport options{.longestSide = 256, .keepTransparency = true};
    const GalleryImage scaled = galleryImageFromFile(large, options);
    EXPECT_EQ(scaled.fileName, "large.jpg");
    EXPECT_EQ(scaled.mimeType, "image/jpeg");
    // The longest side goes from 600 to 256 and the other follows in proportion: 300 × 256 / 600 =
    // 128.
    EXPECT_EQ(QImage::fromData(scaled.bytes).size(), QSize(256, 128));
    const GalleryImage kept = galleryImageFromFile(clear, options);
    EXPECT_EQ(kept.fileName, "clear.png");
    EXPECT_EQ(kept.mimeType, "image/png");
    // A JPEG would have lost the alpha, so a fully transparent pixel proves that the picture
    // stayed a PNG in content and not only in name.
    EXPECT_EQ(QImage::fromData(kept.bytes).pixel(5, 5), qRgba(0, 0, 0, 0));
    EXPECT_THROW(galleryImageFromFile(folder.filePath(QStringLiteral("none.png")), options), PickedFileRefused);
}

TEST(AllergenRules, Pictograms)
{
    AllergenPictogram good(allergenAddress(allergenPng()), 20);
    // The first decoding of an address finishes later, hence the wait; the second chip below is
    // checked without one.
    ASSERT_TRUE(kit::waitUntil([&] { return good.hasPicture(); }));
    EXPECT_EQ(good.size(), QSize(20, 20));
    // Decoded once: a second chip of the same address has it at once.
    AllergenPictogram again(allergenAddress(allergenPng()), 20);
    EXPECT_TRUE(again.hasPicture());
    // Past the weight a chosen pictogram may have, or more pixels than a
    // pictogram needs: never decoded, never drawn.
    QByteArray heavy = allergenPng();
    // The zeros come after a complete PNG, so the weight is what gets it refused and not a damaged
    // header. The other refused picture is the reverse case: light, but 2500 × 2500 is 6.25
    // million pixels.
    heavy.append(QByteArray(kAllergenPictureMaxBytes, '\0'));
    for (const QByteArray& refused : {heavy, allergenPng(2500, 2500)}) {
        const QString address = allergenAddress(refused);
        QFuture<QImage> decoding = allergenPictogramOf(address);
        // Waiting first keeps result() from blocking the test thread on an unfinished future.
        ASSERT_TRUE(kit::waitUntil([&] { return decoding.isFinished(); }));
        EXPECT_TRUE(decoding.result().isNull());
        AllergenPictogram none(address, 20);
        EXPECT_FALSE(none.hasPicture());
        // A chip without a picture has no size, so it leaves no gap where it is placed.
        EXPECT_EQ(none.size(), QSize(0, 0));
    }
    // Three ways to be unusable: characters that are not base64, a data address without a comma
    // and payload, and a web address.
    for (const QString& bad : {QStringLiteral("data:image/png;base64,@@@"), QStringLiteral("data:image/png"), QStringLiteral("https://a.be/x.png")}) {
        AllergenPictogram none(bad, 20);
        EXPECT_FALSE(none.hasPicture()) << bad.toStdString();
        EXPECT_EQ(none.size(), QSize(0, 0));
    }
    // A web picture is not shown, so the letter stands in. It skips the leading space of the name
    // and is put in upper case, accent included: " éclair" gives É.
    AllergenPicto web(Json::parse(R"({"name":" éclair","image_url":"https://a.be/x.png"})"), 44);
    EXPECT_FALSE(web.showsPicture());
    EXPECT_EQ(web.letter(), QStringLiteral("É"));
    AllergenPicto nameless(std::nullopt, 44);
    EXPECT_EQ(nameless.letter(), "?");
}

TEST_F(AllergensPanelTest, TheRegisterWithItsBannerSearchAndFilter)
{
    backend.on("GET", "/p/allergens", 200, allergenRegister());
    // All 14 are missing, which selects the banner wording for the complete set.
    backend.on("GET", "/p/allergen-standards", 200, allergenStandards(14));
    auto panel = open(1000);
    EXPECT_EQ(backend.requests("GET", "/p/allergens").last().queryValue("per_page"), "100");
    EXPECT_TRUE(kit::byText(panel.get(), "Les 14 allergènes réglementaires"));
    EXPECT_TRUE(kit::byText(panel.get(), "Les ajouter"));
    EXPECT_TRUE(kit::byText(panel.get(), "3 allergènes"));
    EXPECT_TRUE(kit::byText(panel.get(), "2 produits · GLU"));
    // Fits both a count that is a text and one that is absent, as Sésame and lupin have here.
    EXPECT_TRUE(kit::byText(panel.get(), "Aucun produit"));
    EXPECT_TRUE(kit::byText(panel.get(), "Inactif"));
    auto* grid = kit::byKey<QWidget>(panel.get(), "allergen-grid");
    // Compared with the width of the grid itself, which can be narrower than the 1000 pixels given
    // to the panel.
    EXPECT_EQ(panel->gridColumns(), allergenGridColumns(grid->width()));

    kit::typeText(kit::byKey<QLineEdit>(panel.get(), "allergen-search"), "lup");
    ASSERT_EQ(panel->visibleAllergens().size(), 1);
    EXPECT_EQ(catalogText(panel->visibleAllergens().first(), "name"), "lupin");
    // Found only in the description of Sésame, where it has a capital, so the search covers
    // descriptions and ignores case.
    kit::byKey<QLineEdit>(panel.get(), "allergen-search")->setText("graines");
    EXPECT_EQ(panel->visibleAllergens().size(), 1);
    // Spaces alone count as no search and all three rows return. This also clears the way for the
    // filter check that follows.
    kit::byKey<QLineEdit>(panel.get(), "allergen-search")->setText("   ");
    EXPECT_EQ(panel->visibleAllergens().size(), 3);
    kit::click(kit::byKey<QPushButton>(panel.get(), "allergen-filter-inactive"));
    // Records without an active key count as active, leaving Gluten alone.
    ASSERT_EQ(panel->visibleAllergens().size(), 1);
    EXPECT_EQ(catalogText(panel->visibleAllergens().first(), "name"), "Gluten");
    // Search and filter apply together: lupin exists but is not inactive, so nothing is left.
    kit::byKey<QLineEdit>(panel.get(), "allergen-search")->setText("lupin");
    EXPECT_TRUE(kit::byText(panel.get(), "Aucun allergène pour ces filtres."));
}

TEST_F(AllergensPanelTest, BannerWordsFollowTheCount)
{
    backend.on("GET", "/p/allergens", 200, R"({"data":[]})");
    // Each load takes the next answer: 1 missing when opening, then 3, then a failure.
    backend.onSequence("GET", "/p/allergen-standards",
                       {FakeResponse::json(200, allergenStandards(1)), FakeResponse::json(200, allergenStandards(3)),
                        FakeResponse::json(500, R"({"message":"Panne"})")});
    auto panel = open();
    EXPECT_TRUE(kit::byText(panel.get(), "1 allergène réglementaire manquant"));
    EXPECT_TRUE(kit::byText(panel.get(), "L’ajouter"));
    // Zero takes the singular in French.
    EXPECT_TRUE(kit::byText(panel.get(), "0 allergène"));
    EXPECT_TRUE(kit::byText(panel.get(), "Aucun allergène au référentiel."));
    launch(panel.get(), panel->_load());
    // The count is needed beside the loading flag, which alone would not tell this load from the
    // one already finished.
    ASSERT_TRUE(kit::waitUntil([&] { return !panel->isLoading() && backend.count("GET", "/p/allergen-standards") == 2; }));
    kit::settle(2); // new widgets show from the event loop
    EXPECT_TRUE(kit::byText(panel.get(), "3 allergènes réglementaires manquants"));
    // A failed list of standards only drops the banner.
    launch(panel.get(), panel->_load());
    ASSERT_TRUE(kit::waitUntil([&] { return !panel->isLoading() && backend.count("GET", "/p/allergen-standards") == 3; }));
    kit::settle(2);
    EXPECT_FALSE(panel->error());
    EXPECT_FALSE(kit::byKey<QWidget>(panel.get(), "allergen-standards"));
}

TEST_F(AllergensPanelTest, AddingTheStandards)
{
    backend.on("GET", "/p/allergens", 200, R"({"data":[]})");
    // Stays at 14 missing after each addition, so the banner and its button are still there for
    // all three clicks.
    backend.on("GET", "/p/allergen-standards", 200, allergenStandards(14));
    // In order: a success that created nothing, one that created two, and a refusal whose own
    // message is shown.
    backend.onSequence("POST", "/p/allergen-standards",
                       {FakeResponse::json(200, R"({"created":0})"), FakeResponse::json(200, R"({"created":2})"),
                        FakeResponse::json(500, R"({"message":"Ajout impossible."})")});
    auto panel = open();
    const QStringList expected{QStringLiteral("Les 14 allergènes réglementaires sont déjà au référentiel."),
                               QStringLiteral("2 allergènes ajoutés avec leur pictogramme."), QStringLiteral("Ajout impossible.")};
    for (int i = 0; i < expected.size(); ++i) {
        kit::click(kit::byKey<QPushButton>(panel.get(), "allergen-standards-add"));
        // The reload after a success must be over too, otherwise the next click could land while
        // the panel is being rebuilt.
        ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/p/allergen-standards") == i + 1 && !panel->isAdding() && !panel->isLoading(); }));
        EXPECT_EQ(snackText(panel.get()), expected[i]);
    }
    // One load from opening plus one for each success, even the one that created nothing; the
    // failure adds none.
    EXPECT_EQ(backend.count("GET", "/p/allergens"), 3); // reloaded after both successes
}

TEST_F(AllergensPanelTest, ALoadFailureOffersARetry)
{
    backend.onSequence("GET", "/p/allergens", {FakeResponse::json(500, R"({"message":"Panne du catalogue."})"), FakeResponse::json(200, R"({"data":[]})")});
    backend.on("GET", "/p/allergen-standards", 200, R"({"data":[]})");
    auto panel = open();
    ASSERT_TRUE(panel->error());
    // The text is meant for the user, so the technical prefix of an exception must not reach it.
    EXPECT_FALSE(panel->error()->startsWith("Exception: "));
    EXPECT_TRUE(kit::byText(panel.get(), *panel->error()));
    kit::click(kit::byKey<QPushButton>(panel.get(), "allergen-retry"));
    // Standards are answered normally both times, so the error depends on the register alone.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/p/allergens") == 2 && !panel->isLoading(); }));
    EXPECT_FALSE(panel->error());
}

TEST_F(AllergensPanelTest, TheDialogSendsThePictureOnlyWhenChosen)
{
    backend.on("GET", "/p/allergens", 200, allergenRegister());
    backend.on("GET", "/p/allergen-standards", 200, R"({"data":[]})");
    backend.on("PUT", "/p/allergens/1", 200, R"({"data":{"id":1}})");
    backend.on("POST", "/p/allergens", 422, R"({"message":"Ce nom existe déjà."})");
    auto panel = open();

    kit::click(kit::byKey<QWidget>(panel.get(), "allergen-1"));
    AllergenDialog* dialog = waitDialog(panel.get());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title(), "Gluten");
    // Declared by two products: no delete, the reason instead.
    EXPECT_FALSE(kit::byKey<QWidget>(dialog, "allergen-delete"));
    EXPECT_TRUE(kit::byText(dialog, "Déclaré sur 2 produits : décochez-le des fiches pour pouvoir le supprimer."));
    EXPECT_FALSE(kit::byKey<QCheckBox>(dialog, "allergen-active")->isChecked());
    // Before any change the body has neither image nor reset_image, which leaves the stored
    // picture alone. An absent description is sent as null and the 0 of the register as false.
    EXPECT_EQ(dialog->_body(), Json::parse(R"({"name":"Gluten","code":"GLU","description":null,"active":false})"));

    auto* reset = kit::byKey<QCheckBox>(dialog, "allergen-reset-image");
    EXPECT_EQ(reset->text(), "Revenir au pictogramme standard");
    kit::click(reset);
    // With the reset ticked the custom picture leaves the preview and the initial of the name
    // replaces it.
    EXPECT_EQ(dialog->preview()->letter(), "G");
    EXPECT_EQ(dialog->_body()["reset_image"], true);
    // A refused file changes nothing but the error: the reset chosen just before must still hold.
    dialog->_take("x", QStringLiteral("anim.gif"), std::nullopt);
    EXPECT_EQ(dialog->error(), QStringLiteral("Le pictogramme doit être une image PNG, JPEG ou WebP."));
    EXPECT_TRUE(dialog->resetPicture());
    // An accepted picture clears the error and cancels the reset, as the two exclude each other.
    // The checkbox is hidden with it, and the capital extension is accepted.
    dialog->_take(allergenPng(), QStringLiteral("Gluten.PNG"), std::nullopt);
    EXPECT_FALSE(dialog->error());
    EXPECT_FALSE(dialog->resetPicture());
    EXPECT_FALSE(reset->isVisible());
    kit::click(kit::byKey<QPushButton>(panel->window(), "allergen-save"));
    // The second read of the register shows that a successful save refreshes the panel.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/p/allergens/1") == 1 && backend.count("GET", "/p/allergens") == 2; }));
    const Json sent = sentBody("PUT", "/p/allergens/1");
    EXPECT_EQ(sent["image"], json::str(allergenAddress(allergenPng())));
    EXPECT_FALSE(sent.contains("reset_image"));

    // Creating: the name is required, a refusal stays in the dialog.
    ASSERT_TRUE(kit::waitUntil([&] { return !panel->isLoading() && !panel->window()->findChild<AllergenDialog*>(); }));
    kit::click(kit::byKey<QPushButton>(panel.get(), "allergen-add"));
    dialog = waitDialog(panel.get());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title(), "Ajouter un allergène");
    kit::click(kit::byKey<QPushButton>(panel->window(), "allergen-save"));
    // Leaves time for a request that should not be sent, so the zero count below means something.
    kit::settle(3);
    EXPECT_TRUE(kit::byText(dialog, "Le nom est obligatoire."));
    EXPECT_EQ(backend.count("POST", "/p/allergens"), 0);
    kit::byKey<QLineEdit>(dialog, "allergen-name")->setText(" Moutarde ");
    kit::click(kit::byKey<QPushButton>(panel->window(), "allergen-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->error().has_value(); }));
    EXPECT_EQ(*dialog->error(), "Ce nom existe déjà.");
    // The name is sent without its surrounding spaces, the empty code and description become null,
    // and a new allergen is active by default.
    EXPECT_EQ(sentBody("POST", "/p/allergens"), Json::parse(R"({"name":"Moutarde","code":null,"description":null,"active":true})"));
}

// A new allergen whose answer never came may have been made, with no key to
// find it by: the register behind reads again while the dialog is held, and
// the dialog keeps what was typed but sends nothing more.
TEST_F(AllergensPanelTest, ANewAllergenWithoutAnAnswerReadsTheRegisterAgainAndIsNotSentTwice)
{
    using namespace std::chrono_literals;
    // One second without a response head is enough to give up, so the held answer runs into the
    // limit quickly.
    const ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    backend.on("GET", "/p/allergens", 200, allergenRegister());
    backend.on("GET", "/p/allergen-standards", 200, R"({"data":[]})");
    HeldAnswers late;
    backend.on("POST", "/p/allergens", late.hold(FakeResponse::json(201, R"({"data":{"id":9}})")));
    auto panel = open();
    kit::click(kit::byKey<QPushButton>(panel.get(), "allergen-add"));
    AllergenDialog* dialog = waitDialog(panel.get());
    ASSERT_TRUE(dialog);
    kit::byKey<QLineEdit>(dialog, "allergen-name")->setText("Moutarde");
    auto* save = kit::byKey<QPushButton>(panel->window(), "allergen-save");
    kit::click(save);
    // Emitting the signal directly gets past a button disabled by the first click, so the dialog
    // itself has to ignore a second save while one is under way.
    emit save->clicked();
    ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->error() == outcomeUnknownMessage() && backend.count("GET", "/p/allergens") == 2; }));
    // The button has to be enabled again, otherwise the next click would prove nothing about the
    // dialog refusing to send.
    ASSERT_TRUE(kit::waitUntil([&] { return save->isEnabled(); }));
    kit::click(save);
    kit::settle();
    EXPECT_EQ(backend.count("POST", "/p/allergens"), 1);
    EXPECT_EQ(kit::byKey<QLineEdit>(dialog, "allergen-name")->text(), "Moutarde");
    // Lets the held answer go before the test and its fake server are torn down.
    late.release();
}

TEST_F(AllergensPanelTest, AnAllergenWithoutProductsCanBeDeleted)
{
    backend.on("GET", "/p/allergens", 200, allergenRegister());
    backend.on("GET", "/p/allergen-standards", 200, R"({"data":[]})");
    backend.on("DELETE", "/p/allergens/2", 204, "");
    auto panel = open();
    // This is the record whose count is a text. It is treated as having no products, so the delete
    // button is offered.
    kit::click(kit::byKey<QWidget>(panel.get(), "allergen-2"));
    AllergenDialog* dialog = waitDialog(panel.get());
    ASSERT_TRUE(dialog);
    kit::click(kit::byKey<QPushButton>(dialog, "allergen-delete"));
    // Searched from the window, since the confirmation is separate from the allergen dialog. The
    // pointer stays null until the button appears.
    QPushButton* confirm = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (confirm = kit::byKey<QPushButton>(panel->window(), "catalog-delete-confirm")) != nullptr; }));
    EXPECT_TRUE(kit::byText(panel->window(), "Il disparaît définitivement du référentiel."));
    kit::click(confirm);
    // Deleting must also refresh the register: one read from opening, one after the deletion.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("DELETE", "/p/allergens/2") == 1 && backend.count("GET", "/p/allergens") == 2; }));
}
