/*
 * Runs the picking of photos and PDFs from the user's choice to the bytes and names that would be
 * sent. The fixture opens the real sheet over a host widget, clicks an entry, and lets queued fake
 * dialog answers or a camera factory supply the files. Answers must therefore be set before the
 * pick starts. Photos are then measured by an external tool, ImageMagick's identify, which has to
 * be installed.
 */
#include "prevention/safety_files.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/snack_bar.h"
#include "core/widgets/still_photo.h"
#include "support/fake_plugins.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// What ImageMagick's identify reads off the bytes: "JPEG 2000x1000 80".
QString identified(const QByteArray& bytes)
{
    // Removed with its content on return. Any failure on the way gives text that matches no
    // expected value, so the calling check fails.
    QTemporaryDir dir;
    // No extension, so the format reported comes from the content.
    const QString path = dir.filePath(QStringLiteral("photo"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes);
    // Closing flushes the buffered bytes to disk before the other process reads them.
    file.close();
    QProcess tool;
    tool.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %wx%h %Q"), path});
    tool.waitForFinished(30000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

QImage filesPicture(int width, int height, QColor colour)
{
    QImage picture(width, height, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels until it is filled.
    picture.fill(colour);
    return picture;
}

class SafetyFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.resize(800, 600);
        host.show();
    }
    // The factory is static and would otherwise stay in place for the tests that follow.
    void TearDown() override { StillPhoto::setFactoryForTesting(std::nullopt); }

    // Picks through the sheet's entry (none: the sheet is dismissed).
    QList<SafetyPhoto> pick(const char* entry)
    {
        std::optional<QList<SafetyPhoto>> photos;
        // The context and result go in as parameters, which are copied into the coroutine's frame,
        // and not as captures, which would stay in the lambda object.
        auto task = [](QWidget* context, std::optional<QList<SafetyPhoto>>* out) -> QCoro::Task<void> {
            *out = co_await pickSafetyPhotos(context);
        };
        // The task starts at once and runs to its first suspension, so the sheet can open while
        // the code below acts as the user.
        QCoro::Task<void> running = task(&host, &photos);
        // Waits for the gallery entry whichever entry is asked for: it shows that the sheet is up,
        // and leads to its route when the sheet is dismissed.
        QWidget* sheet = kit::waitForControl(&host, QStringLiteral("safety-photo-gallery"));
        EXPECT_NE(sheet, nullptr);
        if (entry)
            kit::click(kit::byKey(&host, QString::fromLatin1(entry), true));
        else if (FocusRoute* route = FocusRoute::of(sheet))
            route->close();
        // The result is written only when the task ends, so it is awaited before being read. A
        // dismissal and an empty pick both come back as an empty list.
        kit::await(std::move(running));
        return photos.value_or(QList<SafetyPhoto>{});
    }

    QWidget host;
    FakePlugins plugins;
    QTemporaryDir dir;
};

} // namespace

TEST_F(SafetyFilesTest, AGalleryPickGivesThePhotosInOrderUnderTheirBaseNames)
{
    // Names of another system's paths: only what follows the last backslash is sent.
    const QStringList names{QStringLiteral("C:\\Photos\\échafaudage.jpg"), QStringLiteral("grue.png"),
                            QStringLiteral("chantier\\tranchée.jpg")};
    QStringList paths;
    // Backslashes are ordinary characters in a Linux file name, so this is one file in the
    // directory. Saved at quality 95, so the 80 read back later can only come from a new encoding.
    // The longer side sets the scale: 3000x1500 times 2000/3000 gives 2000x1000.
    ASSERT_TRUE(filesPicture(3000, 1500, Qt::red).save(dir.filePath(names[0]), "JPEG", 95));
    ASSERT_TRUE(filesPicture(400, 300, Qt::blue).save(dir.filePath(names[1]), "PNG"));
    // The height is the longer side here: 2000/3200 is 0.625, so 2400 becomes 1500.
    ASSERT_TRUE(filesPicture(2400, 3200, Qt::green).save(dir.filePath(names[2]), "JPEG", 95));
    for (const QString& name : names)
        paths << dir.filePath(name);
    // One answer holding three paths: a single dialog with a multiple selection.
    plugins.openFilesAnswers = {paths};

    const QList<SafetyPhoto> photos = pick("safety-photo-gallery");
    // Stops the test here if the count is wrong, since the lines below index the list.
    ASSERT_EQ(photos.size(), 3);
    EXPECT_EQ(photos[0].filename, "échafaudage.jpg");
    // Sent as the JPEG it now is.
    EXPECT_EQ(photos[1].filename, "grue.jpg");
    EXPECT_EQ(photos[2].filename, "tranchée.jpg");
    // Longer than 2000 pixels: bounded to 2000 at quality 80, the other side in proportion.
    EXPECT_EQ(identified(photos[0].bytes), "JPEG 2000x1000 80");
    EXPECT_EQ(identified(photos[2].bytes), "JPEG 1500x2000 80");
    // Within the limits: the same size, re-encoded all the same.
    EXPECT_EQ(identified(photos[1].bytes), "JPEG 400x300 80");
    for (const SafetyPhoto& photo : photos)
        EXPECT_FALSE(photo.preview.isNull());

    const Json sent = photos[1].toJson();
    EXPECT_EQ(QByteArray::fromBase64(json::text(sent, "data").toLatin1()), photos[1].bytes);
    EXPECT_EQ(json::text(sent, "filename"), "grue.jpg");
    EXPECT_EQ(json::text(sent, "mime_type"), "image/jpeg");
}

TEST_F(SafetyFilesTest, RefusedFilesAreToldAndTheFilesBeyondThePlacesLeftAreNotRead)
{
    const QString photo = dir.filePath(QStringLiteral("mur.jpg"));
    ASSERT_TRUE(filesPicture(300, 200, Qt::red).save(photo, "JPEG"));
    const QString notes = dir.filePath(QStringLiteral("notes.txt"));
    QFile text(notes);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("pas une image");
    text.close();
    // The refused file comes first, to show that it does not stop the photo after it.
    plugins.openFilesAnswers = {QStringList{notes, photo}};
    const QList<SafetyPhoto> photos = pick("safety-photo-gallery");
    ASSERT_EQ(photos.size(), 1);
    EXPECT_EQ(photos[0].filename, "mur.jpg");
    // Looks through all the application's widgets, so the check does not depend on which one holds
    // the bar.
    EXPECT_TRUE(kit::waitUntil([] {
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* bar = qobject_cast<TiskrelSnackBar*>(widget); bar && bar->isVisible())
                return bar->text() == "« notes.txt » n’est pas une image.";
        return false;
    }));

    // One place left: the photo is made, the text file after it never read.
    QList<QString> ready;
    // The order is reversed from above: with one place, the photo fills it. Had the text file been
    // read, it would appear among the refusals.
    const SafetyPhotoImport read =
        kit::await(safetyPhotosFromFiles({photo, notes}, 1, [&ready](const SafetyPhoto& made) { ready << made.filename; }));
    EXPECT_EQ(ready, QList<QString>{"mur.jpg"});
    EXPECT_EQ(read.photos.size(), 1);
    EXPECT_TRUE(read.refusals.isEmpty());
}

TEST_F(SafetyFilesTest, TheRearCameraGivesOneJpeg)
{
    // Stays empty if the camera is never asked, which the first assertion below catches.
    std::optional<StillPhotoRequest> asked;
    StillPhoto::setFactoryForTesting([&asked](const StillPhotoRequest& request) -> std::optional<QImage> {
        asked = request;
        // Halved to 2000x1500 by the same bound as gallery photos.
        return filesPicture(4000, 3000, Qt::yellow);
    });
    const QList<SafetyPhoto> photos = pick("safety-photo-camera");
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->facing, CameraFacing::back);
    ASSERT_EQ(photos.size(), 1);
    EXPECT_EQ(identified(photos[0].bytes), "JPEG 2000x1500 80");
    EXPECT_EQ(photos[0].mimeType, "image/jpeg");
    EXPECT_TRUE(photos[0].filename.endsWith(".jpg"));
    EXPECT_EQ(json::text(photos[0].toJson(), "mime_type"), "image/jpeg");
}

// Three ways out: the sheet dismissed, the file dialog answered with no path, and the camera
// returning no image.
TEST_F(SafetyFilesTest, ACancelAnywhereGivesNoPhoto)
{
    EXPECT_TRUE(pick(nullptr).isEmpty());
    plugins.openFilesAnswers = {QStringList{}};
    EXPECT_TRUE(pick("safety-photo-gallery").isEmpty());
    StillPhoto::setFactoryForTesting([](const StillPhotoRequest&) -> std::optional<QImage> { return std::nullopt; });
    EXPECT_TRUE(pick("safety-photo-camera").isEmpty());
}

TEST_F(SafetyFilesTest, APdfTooHeavyOrThatIsNoPdfIsRefusedByName)
{
    const QString heavy = dir.filePath(QStringLiteral("gros.pdf"));
    QFile file(heavy);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A genuine PDF header, so the content cannot be the cause of the refusal.
    file.write("%PDF-1.4");
    // A sparse file: its size alone refuses it.
    ASSERT_TRUE(file.resize(kSafetyPdfMaxBytes + 1));
    file.close();
    const QString photo = dir.filePath(QStringLiteral("plan.pdf"));
    // PNG bytes under a .pdf name: the content decides, not the extension.
    ASSERT_TRUE(filesPicture(30, 20, Qt::red).save(photo, "PNG"));
    plugins.openFileAnswers = {heavy, photo};
    QStringList refusals;
    for (int i = 0; i < 2; ++i)
        try {
            // A refusal leaves the await as an exception. A pick that threw nothing would leave
            // the list short and fail the comparison below.
            kit::await(pickSafetyPdf());
        } catch (const PickedFileRefused& refused) {
            refusals << refused.message();
        }
    EXPECT_EQ(refusals, QStringList({"Le fichier « gros.pdf » dépasse 20 Mo.", "« plan.pdf » n’est pas un PDF."}));
}

TEST_F(SafetyFilesTest, APdfIsReadWholeUnderItsBaseName)
{
    const QString path = dir.filePath(QStringLiteral("D:\\Plans\\plan de prévention.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4 plan");
    file.close();
    // The second answer is a dismissed dialog, which gives an empty optional and not a refusal.
    plugins.openFileAnswers = {path, std::nullopt};
    const std::optional<SafetyPdf> picked = kit::await(pickSafetyPdf());
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(picked->name, "plan de prévention.pdf");
    EXPECT_EQ(picked->bytes, "%PDF-1.4 plan");
    EXPECT_FALSE(kit::await(pickSafetyPdf()).has_value());
}
