#include "prevention/safety_settings_more.h"

#include "core/config/app_config.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/widgets/choice_chip.h"
#include "prevention/safety_widgets.h"
#include "core/widgets/busy_action.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/source_dir.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

Json remindersJson(const char* text) { return json::parse(QByteArray(text)); }

// Each entry has its own oddity. r1 has two titles, of which "title_fr" is shown, and reads
// without showings. r2 has an address the page cannot show and is inactive. r3 has a colour
// outside the discs and no tracking, and the last entry is no object, so the page lists three.
const QByteArray kRemindersAnswer = R"({"data":{
  "reminders":[
    {"id":"r1","title_fr":"Port du casque","title":"Casque","tracking":{"shown":0,"read":3},"icon":"helmet","color":"#62c76b"},
    {"id":"r2","title":"Échelles","tracking":{"shown":4,"read":2},"icon":"ladder","image_url":"ftp://intranet/echelle.png","active":false},
    {"id":"r3","title_fr":"Gants","icon":"gloves","color":"#123abc"},
    "not a reminder"],
  "reminder_icons":{"helmet":"Casque","mystery":"Mystère"}},
  "meta":{"can_manage":true}})";

// Gives an empty text while no bar is up, so it can be polled inside a wait without a null check.
QString remindersSnack(QWidget* any)
{
    auto* bar = any->window()->findChild<TiskrelSnackBar*>();
    return bar ? bar->text() : QString();
}

// The node helper's answer and the bytes of the picture it read.
struct DataUrlRead {
    Json info;
    QByteArray bytes;
};

// The address travels in a file because the base64 of a picture can be longer than one command
// argument may be. The script prints what it found as JSON and writes the decoded bytes to the
// second path.
DataUrlRead readDataUrl(const QString& address)
{
    QTemporaryDir dir;
    QFile in(dir.filePath(QStringLiteral("address")));
    in.open(QIODevice::WriteOnly);
    in.write(address.toUtf8());
    // Closing writes out the buffered text before the script opens the file.
    in.close();
    const QString out = dir.filePath(QStringLiteral("picture"));
    QProcess node;
    node.start(QStringLiteral("node"), {kit::sourceDir() + QStringLiteral("/tests/prevention/data_url.mjs"), in.fileName(), out});
    // A missing or failing tool throws, which GoogleTest reports as a failure with this text,
    // instead of passing on an empty picture.
    if (!node.waitForFinished(30000) || node.exitCode() != 0)
        throw std::runtime_error("data-urls could not read the address: " + node.readAllStandardError().toStdString());
    QFile picture(out);
    picture.open(QIODevice::ReadOnly);
    return {json::parse(node.readAllStandardOutput()), picture.readAll()};
}

// ImageMagick's width and quality of a picture.
QString identifyPicture(const QByteArray& bytes)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("picture")));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    file.close();
    QProcess identify;
    // Prints format, width and quality, such as "JPEG 1200 85". A JPEG file does not store its
    // quality; ImageMagick estimates it from the quantisation tables.
    identify.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %w %Q"), file.fileName()});
    if (!identify.waitForFinished(30000) || identify.exitCode() != 0)
        throw std::runtime_error("identify failed (imagemagick is missing?)");
    return QString::fromUtf8(identify.readAllStandardOutput()).trimmed();
}

class SafetyRemindersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
        backend.on("GET", "/g/safety/settings", 200, kRemindersAnswer);
        backend.on("POST", "/g/safety/reminders", 200, R"({"data":{"id":"r9"}})");
        backend.on("POST", "/g/safety/reminders/r1", 200, R"({"data":{"id":"r1"}})");
        backend.on("POST", "/g/safety/reminders/r3", 200, R"({"data":{"id":"r3"}})");
        backend.on("POST", "/g/safety/reminders/order", 200, R"({"data":{}})");
        stack.resize(1000, 800);
        stack.show();
    }
    void TearDown() override
    {
        kit::dropDeleted();
        AppConfig::unload();
    }
    // The editor of a reminder of the answer (none: a new one), on the stack.
    SafetyReminderEditor* editor(int index, QList<QPair<QString, QString>> icons = {}, SafetyReminderEditor::ImagePicker picker = {})
    {
        // Reads the same constant the backend serves, so editor and list agree on their data. A
        // negative index gives a null reminder, which makes the editor one for a new reminder; 0
        // to 2 are the usable entries.
        const Json reminders = json::at(json::at(remindersJson(kRemindersAnswer.constData()), "data"), "reminders");
        auto* shown = new SafetyReminderEditor(std::make_shared<SafetyService>(), index < 0 ? Json() : reminders[std::size_t(index)],
                                          std::move(icons), std::move(picker));
        // A blank page goes underneath so that the editor can close after a save. Each call
        // replaces the root, which lets a test open one editor after another.
        stack.setRoot(new QWidget);
        stack.push(shown);
        return shown;
    }
    SafetyRemindersPage* listPage()
    {
        auto* page = new SafetyRemindersPage(std::make_shared<SafetyService>());
        stack.setRoot(page);
        // Loading also ends on an error, so a test that needs the reminders checks their number.
        // This is an EXPECT because a fatal GoogleTest assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(kit::waitUntil([page] { return !page->isLoading(); }));
        return page;
    }
    // The body of the only save sent to path.
    Json savedTo(const QString& path)
    {
        // Waits for a count of exactly one, so the helper suits a path that has not been posted to
        // earlier in the same test.
        EXPECT_TRUE(kit::waitUntil([&] { return backend.count("POST", path) == 1; }));
        const QList<RecordedRequest> sent = backend.requests("POST", path);
        // With nothing sent it returns a null value, so the caller's comparisons fail instead of
        // first() being called on an empty list.
        return sent.isEmpty() ? Json() : json::parse(sent.first().body);
    }

    FakeBackend backend;
    TestSession session;
    TiskrelPageStack stack;
};

// A picker standing in for the gallery: a picture file the test made, read
// by the real scaling at the bound the editor asks for.
SafetyReminderEditor::ImagePicker pickerOf(QString path, std::optional<QString> mime = std::nullopt)
{
    // Path and type are captured by value because the editor calls the picker long after
    // pickerOf() has returned.
    return [path, mime](PictureImport options) -> QCoro::Task<std::optional<GalleryImage>> {
        std::optional<GalleryImage> image = galleryImageFromFile(path, options);
        if (mime)
            image->mimeType = mime;
        // The inner coroutine takes the picture as a parameter, which is copied into its frame. A
        // coroutine lambda that captured it would read captures that are gone once the temporary
        // lambda is.
        return [](std::optional<GalleryImage> value) -> QCoro::Task<std::optional<GalleryImage>> { co_return value; }(image);
    };
}

QString writePicture(const QTemporaryDir& dir, const QString& name, int width, int height, const char* format)
{
    // RGB32 has no transparency, which matters for the test where a PNG is turned into a JPEG. The
    // pattern gives the encoder real detail instead of one flat colour.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    const QString path = dir.filePath(name);
    // The format is named explicitly, so the file's content does not depend on how its name is
    // written, as with "logo.PNG".
    image.save(path, format, 95);
    return path;
}

} // namespace

TEST(SafetyReminderRules, TrackingLineIconsAndMediaTypes)
{
    // No showing wins over the five reads: a reminder that was not shown is said to be so,
    // whatever else was counted.
    EXPECT_EQ(safetyReminderTracking(remindersJson(R"({"tracking":{"shown":0,"read":5}})")), "Jamais montrée");
    EXPECT_EQ(safetyReminderTracking(remindersJson(R"({})")), "Jamais montrée");
    EXPECT_EQ(safetyReminderTracking(remindersJson(R"({"tracking":{"shown":4,"read":2}})")), "Montrée 4 fois · lue 2");
    // A missing read count is taken as 0.
    EXPECT_EQ(safetyReminderTracking(remindersJson(R"({"tracking":{"shown":1}})")), "Montrée 1 fois · lue 0");

    EXPECT_TRUE(safetyReminderIcons(remindersJson(R"({})")).isEmpty());
    // The icons keep the order in which the object was written, not an alphabetical one, and a
    // label that is a number is turned into text.
    const auto icons = safetyReminderIcons(remindersJson(R"({"reminder_icons":{"tools":"Outils","book":"Livre","n":3}})"));
    ASSERT_EQ(icons.size(), 3);
    EXPECT_EQ(icons[0], (QPair<QString, QString>("tools", "Outils")));
    EXPECT_EQ(icons[1].first, "book");
    EXPECT_EQ(icons[2], (QPair<QString, QString>("n", "3")));

    struct Case {
        const char* name;
        std::optional<QString> mime;
        const char* expected;
    };
    // A type stated by the gallery wins. Otherwise the last extension decides, without regard to
    // case: ".png" gives PNG and the rest, "photo.png.gif" and a bare "photo" included, gives
    // JPEG.
    for (const Case& c : {Case{"photo.png", std::nullopt, "image/png"}, Case{"PHOTO.PNG", std::nullopt, "image/png"},
                          Case{"photo.jpg", std::nullopt, "image/jpeg"}, Case{"photo", std::nullopt, "image/jpeg"},
                          Case{"photo.png.gif", std::nullopt, "image/jpeg"}, Case{"photo.png", QString("image/webp"), "image/webp"}})
        EXPECT_EQ(SafetyReminderEditor::_mimeOf(GalleryImage{c.name, {}, c.mime}), c.expected) << c.name;
}

TEST_F(SafetyRemindersTest, ANewReminderLeftUntouchedSendsTheDefaults)
{
    SafetyReminderEditor* shown = editor(-1);
    // A reminder that does not exist yet has no active switch and no delete button, yet the body
    // below still sends it as active.
    EXPECT_EQ(kit::byKey(shown, "safety-reminder-active"), nullptr);
    EXPECT_EQ(kit::byKey(shown, "safety-reminder-delete"), nullptr);
    // No icon labels: the heading alone.
    EXPECT_TRUE(kit::byText(shown, "Icône"));
    EXPECT_TRUE(shown->findChildren<TiskrelChoiceChip*>().isEmpty());
    // The block of translations exists but is hidden; its empty texts are part of the body all the
    // same.
    EXPECT_FALSE(kit::byKey(shown, "safety-reminder-translations-block")->isVisible());

    // Untitled: refused before any request.
    kit::click(kit::byKey(shown, "safety-reminder-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return remindersSnack(shown) == "Le titre est obligatoire."; }));
    // The title is checked before sending, so the refusal costs no request.
    EXPECT_EQ(backend.count("POST", "/g/safety/reminders"), 0);

    // The blanks around the title are typed on purpose and must be gone from the body.
    kit::typeText(kit::byKey(shown, "safety-reminder-title"), "  Casque obligatoire ");
    // A successful save closes the editor, which may delete it at any moment. The QPointer turns
    // null then, where the plain pointer would dangle.
    const QPointer<SafetyReminderEditor> alive(shown);
    kit::click(kit::byKey(shown, "safety-reminder-save"));
    const Json body = savedTo("/g/safety/reminders");
    // Untouched, the editor sends the icon "book", the first disc's colour and empty texts for the
    // other three languages. There is no key for a picture.
    EXPECT_EQ(json::dump(body),
              R"({"icon":"book","color":"#62C76B","title":"Casque obligatoire","summary":"","body":"",)"
              R"("title_nl":"","summary_nl":"","body_nl":"","title_en":"","summary_en":"","body_en":"",)"
              R"("title_es":"","summary_es":"","body_es":"","active":true})");
    ASSERT_TRUE(kit::waitUntil([&] { return alive.isNull() || !alive->isVisible(); }));
}

TEST_F(SafetyRemindersTest, ColoursAreRingedWithoutCaseAndSavedInCapitals)
{
    struct Case {
        int index;
        std::optional<int> ringed;
        const char* path;
        const char* saved;
    };
    // r1 is stored as "#62c76b" and still rings disc 0. r3's "#123abc" matches no disc, so nothing
    // is ringed, but the colour is kept and sent in capitals.
    for (const Case& c : {Case{0, 0, "/g/safety/reminders/r1", "#62C76B"}, Case{2, std::nullopt, "/g/safety/reminders/r3", "#123ABC"}}) {
        SCOPED_TRACE(c.path);
        SafetyReminderEditor* shown = editor(c.index, {{"helmet", "Casque"}, {"mystery", "Mystère"}});
        EXPECT_EQ(shown->ringedColor(), c.ringed);
        ASSERT_NE(kit::byKey(shown, "safety-reminder-active"), nullptr);
        // A key outside the table is a dot among the choices.
        auto* mystery = kit::byKey<TiskrelChoiceChip>(shown, "safety-reminder-icon-mystery");
        ASSERT_NE(mystery, nullptr);
        EXPECT_TRUE(kit::byText(shown, "• Mystère"));
        EXPECT_TRUE(kit::byText(shown, "⛑️ Casque"));
        kit::click(kit::byKey(shown, "safety-reminder-save"));
        const Json body = savedTo(c.path);
        EXPECT_EQ(json::text(body, "color"), c.saved);
        // Neither reminder says whether it is active, and both are saved as active: a missing flag
        // counts as true.
        EXPECT_EQ(json::at(body, "active"), Json(true));
        // A picture nobody touched is mentioned in neither way, which keeps "unchanged" apart from
        // "replaced" and "removed".
        EXPECT_FALSE(json::has(body, "image"));
        EXPECT_FALSE(json::has(body, "remove_image"));
    }
    // Tapping a disc chooses it.
    SafetyReminderEditor* shown = editor(2);
    kit::click(kit::byKey(shown, "safety-reminder-color-3"));
    // The position of the disc and the colour in the record have to move together, so both are
    // checked.
    EXPECT_EQ(shown->ringedColor(), 3);
    EXPECT_EQ(json::text(shown->_record(), "color"), "#E5484D");
}

TEST_F(SafetyRemindersTest, APickedPictureTravelsAsADataAddressAndRemovalWinsOverIt)
{
    QTemporaryDir dir;
    // 2000 by 900 pixels is beyond the editor's bound of 1200, so the picture has to be scaled, to
    // 1200 by 540.
    const QString wide = writePicture(dir, QStringLiteral("chantier.jpg"), 2000, 900, "JPG");
    SafetyReminderEditor* shown = editor(-1, {}, pickerOf(wide));
    kit::typeText(kit::byKey(shown, "safety-reminder-title"), "Image");
    EXPECT_EQ(kit::byKey<QPushButton>(shown, "safety-reminder-image")->text(), "Ajouter une image");

    // A picture, then "Retirer": the removal alone.
    kit::click(kit::byKey(shown, "safety-reminder-image"));
    ASSERT_TRUE(kit::waitUntil([&] { return shown->newImage().has_value(); }));
    EXPECT_TRUE(shown->hasPreview());
    kit::click(kit::waitForControl(shown, "safety-reminder-image-remove"));
    // The record is read without saving, so this first half leaves the count of posts at zero, as
    // savedTo() needs further down.
    Json record = shown->_record();
    EXPECT_EQ(json::at(record, "remove_image"), Json(true));
    EXPECT_FALSE(json::has(record, "image"));
    EXPECT_FALSE(shown->hasPreview());

    // "Retirer" then a picture: the picture alone.
    kit::click(kit::waitForControl(shown, "safety-reminder-image"));
    ASSERT_TRUE(kit::waitUntil([&] { return shown->newImage().has_value(); }));
    kit::click(kit::waitForControl(shown, "safety-reminder-save"));
    const Json body = savedTo("/g/safety/reminders");
    // The later choice cancels the earlier one: picking a picture withdraws the removal, so the
    // two keys do not travel together.
    EXPECT_FALSE(json::has(body, "remove_image"));
    const QString address = json::text(body, "image");
    ASSERT_TRUE(address.startsWith("data:image/jpeg;base64,"));

    // Read back by someone else's parser: the type, the very bytes picked,
    // scaled to 1200 pixels at quality 85.
    const DataUrlRead read = readDataUrl(address);
    EXPECT_EQ(json::text(read.info, "mimeType"), "image/jpeg");
    // The expected bytes come from the same scaling with the same options, so this shows that
    // nothing is lost on the way through base64 and JSON; identify then confirms width and quality
    // independently.
    EXPECT_EQ(read.bytes, galleryImageFromFile(wide, {.longestSide = 1200, .quality = 85}).bytes);
    EXPECT_EQ(identifyPicture(read.bytes), "JPEG 1200 85");
}

TEST_F(SafetyRemindersTest, AStoredPictureCanBeRemovedAndASmallOneIsMadeAJpeg)
{
    QTemporaryDir dir;
    // The name ends in "PNG" and the content is a PNG, yet a JPEG is expected in the end: the
    // label has to follow the scaled bytes, not the file's name.
    const QString small = writePicture(dir, QStringLiteral("logo.PNG"), 80, 60, "PNG");
    // The stored picture is a data address, so the editor has one to change or remove without
    // asking a server for it.
    Json reminder = remindersJson(R"({"id":"r1","title_fr":"Logo","image_url":"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="})");
    auto* shown = new SafetyReminderEditor(std::make_shared<SafetyService>(), reminder, {}, pickerOf(small));
    stack.setRoot(new QWidget);
    stack.push(shown);
    EXPECT_EQ(kit::byKey<QPushButton>(shown, "safety-reminder-image")->text(), "Changer l’image");
    kit::click(kit::byKey(shown, "safety-reminder-image-remove"));
    // Once the picture is removed there is nothing left to remove, so the button goes too.
    EXPECT_EQ(kit::byKey(shown, "safety-reminder-image-remove", true), nullptr);
    EXPECT_EQ(json::at(shown->_record(), "remove_image"), Json(true));

    kit::click(kit::waitForControl(shown, "safety-reminder-image"));
    ASSERT_TRUE(kit::waitUntil([&] { return shown->newImage().has_value(); }));
    // The removal asked for above is withdrawn as soon as a new picture is in.
    EXPECT_FALSE(shown->removesImage());
    kit::click(kit::byKey(shown, "safety-reminder-save"));
    const Json body = savedTo("/g/safety/reminders/r1");
    EXPECT_FALSE(json::has(body, "remove_image"));
    const DataUrlRead read = readDataUrl(json::text(body, "image"));
    // Within the bound, with no transparency: made a JPEG all the same, and labelled so.
    EXPECT_EQ(json::text(read.info, "mimeType"), "image/jpeg");
    // The width stays 80: the bound of 1200 shrinks large pictures and does not enlarge small
    // ones.
    EXPECT_EQ(identifyPicture(read.bytes), "JPEG 80 85");
}

TEST_F(SafetyRemindersTest, AnOddImageAddressShowsTheEmojiAndNoPreview)
{
    SafetyRemindersPage* page = listPage();
    ASSERT_EQ(page->reminders().size(), 3);
    // r2 has an ftp address for its picture. The card falls back to the emoji of its icon, the
    // ladder, and the editor opened below shows no preview either.
    QWidget* odd = kit::byKey(page, "safety-reminder-r2");
    ASSERT_NE(odd, nullptr);
    auto* badge = odd->findChild<SafetyBadge*>(QStringLiteral("safety-reminder-inactive"));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->label(), "Inactive");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(kit::byKey(odd, "safety-reminder-picture"), nullptr);
    EXPECT_EQ(kit::byKey<QLabel>(odd, "safety-reminder-emoji")->text(), "🪜");
    EXPECT_TRUE(kit::byText(odd, "Montrée 4 fois · lue 2"));
    EXPECT_NE(kit::byKey(odd, "safety-reminder-inactive"), nullptr);
    QWidget* first = kit::byKey(page, "safety-reminder-r1");
    EXPECT_TRUE(kit::byText(first, "Port du casque"));
    EXPECT_TRUE(kit::byText(first, "Jamais montrée"));
    EXPECT_EQ(kit::byKey(first, "safety-reminder-inactive"), nullptr);

    kit::click(odd);
    SafetyReminderEditor* shown = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (shown = qobject_cast<SafetyReminderEditor*>(stack.top())); }));
    EXPECT_FALSE(shown->hasPreview());
    EXPECT_EQ(shown->icon(), "ladder");
    stack.pop();
}

TEST_F(SafetyRemindersTest, HandlesReorderByTheMoveRuleAndAFailedOrderReloads)
{
    SafetyRemindersPage* page = listPage();
    ASSERT_NE(kit::byKey(page, "safety-reminder-add"), nullptr);
    // Holding the answer keeps the first order under way while the test tries a second drop.
    HeldAnswers held;
    backend.on("POST", "/g/safety/reminders/order", held.hold(FakeResponse::json(200, R"({"data":{}})")));
    // The first card's handle dropped below the third card's middle.
    QWidget* handle = kit::byKey(page, "safety-reminder-handle-r1");
    QWidget* third = kit::byKey(page, "safety-reminder-r3");
    ASSERT_TRUE(handle && third);
    // Press and release both go to the handle, as they do in a real drag, where the pressed widget
    // keeps receiving the mouse. The drop point is therefore converted into the handle's own
    // coordinates.
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(5, 5));
    // Two pixels above the lower edge of r3 is past that card's middle, so r1 lands after it and
    // the order becomes r2, r3, r1.
    const QPoint below = handle->mapFromGlobal(third->mapToGlobal(QPoint(10, third->height() - 2)));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, below);
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    EXPECT_EQ(json::dump(json::parse(backend.requests("POST", "/g/safety/reminders/order").first().body)),
              R"({"ids":["r2","r3","r1"]})");
    // The list has already moved although the answer is still held, and the settings have been
    // loaded just once: the page does not wait for the server to show the new order.
    EXPECT_EQ(json::text(page->reminders().last(), "id"), "r1");
    EXPECT_EQ(backend.count("GET", "/g/safety/settings"), 1);
    // One order at a time: a drop while it is sent moves nothing and sends nothing.
    page->_drop(0, 1);
    EXPECT_EQ(json::text(page->reminders().last(), "id"), "r1");
    held.release();
    // The order counts as running until its answer has been handled. Without this wait the next
    // drop could be refused for that reason and prove nothing.
    ASSERT_TRUE(kit::waitUntil([&] { return !isPressRunning(page, QStringLiteral("safety-reminders-order")); }));
    EXPECT_EQ(backend.count("POST", "/g/safety/reminders/order"), 1);

    // A drop in place sends nothing.
    page->_drop(1, 1);
    // Gives a request that should not exist the time to arrive before the count is checked.
    kit::settle();
    EXPECT_EQ(backend.count("POST", "/g/safety/reminders/order"), 1);

    backend.on("POST", "/g/safety/reminders/order", 422, R"({"message":"Ordre refusé."})");
    // The list stands at r2, r3, r1 here, so a move among the first two leaves r1 last. Finding r1
    // first again can only come from the reload, which the second GET confirms.
    page->_drop(0, 1);
    ASSERT_TRUE(kit::waitUntil([&] { return remindersSnack(page) == "Ordre refusé."; }));
    ASSERT_TRUE(kit::waitUntil([&] { return json::text(page->reminders().first(), "id") == "r1"; }));
    EXPECT_EQ(backend.count("GET", "/g/safety/settings"), 2);
}

TEST_F(SafetyRemindersTest, WithoutTheManageRightNoButtonNoHandleNoEditor)
{
    QByteArray readOnly = kRemindersAnswer;
    // The right is given as the text "true" and not as the boolean, and the page must not take
    // that for a grant.
    readOnly.replace(R"("can_manage":true)", R"("can_manage":"true")");
    backend.on("GET", "/g/safety/settings", 200, readOnly);
    SafetyRemindersPage* page = listPage();
    EXPECT_FALSE(page->canManage());
    EXPECT_EQ(page->reminders().size(), 3);
    EXPECT_EQ(kit::byKey(page, "safety-reminder-add"), nullptr);
    EXPECT_EQ(kit::byKey(page, "safety-reminder-handle-r1"), nullptr);
    kit::click(kit::byKey(page, "safety-reminder-r1"));
    // The click on the card is given time to open something; the stack still holding one page
    // shows that it did not.
    kit::settle();
    EXPECT_EQ(stack.count(), 1);
}

TEST_F(SafetyRemindersTest, EmptyListErrorPaneAndFailedSaveOrDeleteKeepTheEditor)
{
    // An answer without the list at all counts as an empty list, not as an error.
    backend.on("GET", "/g/safety/settings", 200, R"({"data":{},"meta":{"can_manage":true}})");
    SafetyRemindersPage* page = listPage();
    EXPECT_TRUE(kit::byText(page, "Aucune fiche pour l’instant."));
    backend.on("GET", "/g/safety/settings", 500, R"({"message":"Panne."})");
    // Loads the same page again, now against a failing answer: the error pane has to take the
    // place of the text for an empty list.
    launch(page, page->_load());
    ASSERT_TRUE(kit::waitUntil([&] { return page->error().has_value(); }));
    EXPECT_NE(kit::byKey(page, "safety-reminders-error"), nullptr);
    EXPECT_FALSE(kit::byText(page, "Aucune fiche pour l’instant."));

    backend.on("POST", "/g/safety/reminders/r1", 422, R"({"message":"Titre trop long."})");
    backend.on("DELETE", "/g/safety/reminders/r1", 500, R"({"message":"Suppression impossible."})");
    // Opening the editor replaces the root of the stack, so the list page above is not used from
    // here on.
    SafetyReminderEditor* shown = editor(0);
    auto* title = kit::byKey<QLineEdit>(shown, "safety-reminder-title");
    title->setText("Un titre changé");
    kit::click(kit::byKey(shown, "safety-reminder-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return remindersSnack(shown) == "Titre trop long."; }));
    // The message can appear before the save has finished, so the test waits for the end of it
    // before pressing delete.
    ASSERT_TRUE(kit::waitUntil([&] { return !shown->isSaving(); }));
    EXPECT_EQ(title->text(), "Un titre changé");
    EXPECT_EQ(stack.top(), shown);

    kit::click(kit::byKey(shown, "safety-reminder-delete"));
    // The confirmation is looked for from the stack, since it need not be a child of the editor.
    QWidget* confirm = kit::waitForControl(&stack, "safety-delete-confirm");
    // The question names the reminder by its stored title, not by the changed one still standing
    // in the field.
    EXPECT_TRUE(kit::byText(&stack, "« Port du casque » sera supprimé."));
    kit::click(confirm);
    ASSERT_TRUE(kit::waitUntil([&] { return remindersSnack(shown) == "Suppression impossible."; }));
    // A failed delete leaves the editor open with the unsaved title, so nothing typed is lost and
    // the user can try again.
    EXPECT_EQ(stack.top(), shown);
    EXPECT_EQ(title->text(), "Un titre changé");
}
