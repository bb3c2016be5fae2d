/*
 * Imports picked files of many kinds and checks what would be sent, or the refusal the user would
 * read. Each row of a table makes a file in the fixture's temporary directory and gives the import
 * options and the expected outcome; one loop runs them all. Results are written back to disk and
 * read by ImageMagick, so that Qt does not judge its own output. The programs identify, convert
 * and file must therefore be installed. A second test covers the plain reading of a file under a
 * size cap and a required beginning.
 */
#include "core/widgets/picture_import.h"

#include "kit/picture_files.h"
#include "support/widget_kit.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace picture_files;

// Blocks until the tool ends, for two minutes at most, and gives its standard output without the
// final newline, so it can be compared directly. A tool that cannot start gives an empty text.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    tool.waitForFinished(120000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// ImageMagick's reading of a file: "JPEG 50x100 Undefined 80".
QString identified(const QString& path)
{
    return run(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %wx%h %[orientation] %Q"), path});
}

// Everything ImageMagick finds in a file beside its pixels.
QString verbose(const QString& path) { return run(QStringLiteral("identify"), {QStringLiteral("-verbose"), path}); }

// The members are public because the lambdas of the case table reach them through a reference to
// the fixture. The directory is new for each test but shared by all rows of a table, so their file
// names must differ.
class PictureImportTest : public ::testing::Test {
public:
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        // EXPECT rather than ASSERT, as the function returns a value. The file is closed on
        // return, so its bytes are on disk before another program reads the path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QString saveImported(const GalleryImage& picture)
    {
        // The prefix keeps the picked file from being overwritten when the import keeps its name,
        // as with "tourné.jpg".
        return write(QStringLiteral("sent-") + picture.fileName, picture.bytes);
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(PictureImportTest, EachPickedFileComesUprightBoundedAndBareOrIsRefusedByName)
{
    struct Case {
        const char* name;
        // Makes the picked file; checks it as the outside tool sees it.
        std::function<QString(PictureImportTest&)> make;
        PictureImport options;
        // When this is set, the three fields after it stay empty and are not looked at.
        QString refusal;                 // empty: taken
        QString identify;                // ImageMagick's reading of what is sent
        QString fileName;
        QString mimeType;
        std::function<void(const QString& sent)> more = {};
    };
    const QList<Case> cases{
        {"a portrait photo, turned by its EXIF orientation",
         [](PictureImportTest& t) {
             QImage picture(400, 200, QImage::Format_RGB32);
             picture.fill(Qt::blue);
             // The temporary painter ends with this statement, so the painting is finished before
             // the picture is encoded.
             QPainter(&picture).fillRect(0, 0, 200, 200, Qt::red);
             // Orientation 6 asks for a quarter turn clockwise: 400x200 stands up as 200x400, and
             // a longest side of 100 then makes it 50x100.
             const QString path = t.write(QStringLiteral("tourné.jpg"), withExif(jpegOf(picture), exifSegment(6, false)));
             EXPECT_EQ(identified(path), "JPEG 400x200 RightTop 90");
             return path;
         },
         {.longestSide = 100, .quality = 80}, {}, "JPEG 50x100 Undefined 80", "tourné.jpg", "image/jpeg",
         [](const QString& sent) {
             // Turned a quarter clockwise: the left half (red) is now on top.
             const QString colours = run(QStringLiteral("convert"),
                                         {sent, QStringLiteral("-format"),
                                          QStringLiteral("%[fx:round(p{25,20}.r)]%[fx:round(p{25,20}.b)] "
                                                         "%[fx:round(p{25,80}.r)]%[fx:round(p{25,80}.b)]"),
                                          QStringLiteral("info:")});
             // One point in the upper half and one in the lower, red then blue for each: "10" is
             // red on top, "01" blue below.
             EXPECT_EQ(colours, "10 01");
         }},
        {"a heavy small PNG, sixteen bits of noise",
         [](PictureImportTest& t) {
             // 1900 x 1900 pixels of three 16-bit channels are 21,660,000 bytes, and noise hardly
             // compresses. The side is under the limit of 2000, so the size stays and the
             // re-encoding alone must bring the weight down.
             const QString path = t.dir.filePath(QStringLiteral("lourde.png"));
             run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("1900x1900"), QStringLiteral("xc:gray"),
                                             QStringLiteral("+noise"), QStringLiteral("Random"), QStringLiteral("-depth"),
                                             QStringLiteral("16"), QStringLiteral("PNG48:") + path});
             EXPECT_GT(QFileInfo(path).size(), 20'000'000);
             return path;
         },
         {.longestSide = 2000, .quality = 80}, {}, "JPEG 1900x1900 Undefined 80", "lourde.jpg", "image/jpeg",
         [](const QString& sent) { EXPECT_LT(QFileInfo(sent).size(), 5'000'000); }},
        {"a photo with its GPS position",
         [](PictureImportTest& t) {
             const QString path =
                 t.write(QStringLiteral("position.jpg"), withExif(jpegOf(noise(64, 48)), exifSegment(1, true)));
             // Makes sure the position is in the picked file; without this, its absence from the
             // sent one would prove nothing.
             EXPECT_TRUE(verbose(path).contains("exif:GPSLatitude: 50/1, 43/1, 12/1"));
             return path;
         },
         {}, {}, "JPEG 64x48 Undefined 85", "position.jpg", "image/jpeg"},
        {"a text file",
         [](PictureImportTest& t) { return t.write(QStringLiteral("notes.txt"), QByteArray(200'000, 'a') + "\nfin"); },
         {}, "« notes.txt » n’est pas une image."},
        {"a PDF named .jpg",
         [](PictureImportTest& t) { return t.write(QStringLiteral("rapport.jpg"), "%PDF-1.4\n1 0 obj << >> endobj\n%%EOF\n"); },
         {}, "« rapport.jpg » n’est pas une image."},
        {"a JPEG cut short",
         [](PictureImportTest& t) {
             const QByteArray whole = jpegOf(noise(640, 480));
             // Three fifths of the bytes keep the header, so the file still opens as a JPEG, but
             // the cut falls within the noise that makes up nearly all of it.
             const QString path = t.write(QStringLiteral("coupée.jpg"), whole.left(whole.size() * 3 / 5));
             // Qt alone would take it, its missing rows grey.
             EXPECT_FALSE(QImage(path).isNull());
             return path;
         },
         {}, "L’image « coupée.jpg » est incomplète."},
        {"a PNG header that claims 30 000 × 30 000",
         [](PictureImportTest& t) {
             // The file is only 65 bytes long but declares 900 million pixels, about 3.6 GB at
             // four bytes each. The refusal has to come from the declared size.
             const QString path = t.write(QStringLiteral("immense.png"), hugePngHeader());
             // ImageMagick's own policy stops at 16 000 pixels a side: file reads the header.
             EXPECT_TRUE(run(QStringLiteral("file"), {QStringLiteral("--brief"), path}).startsWith("PNG image data, 30000 x 30000"));
             return path;
         },
         {}, "L’image « immense.png » est trop grande."},
        {"a transparent logo where transparency is kept",
         [](PictureImportTest& t) {
             QImage logo(40, 30, QImage::Format_ARGB32);
             logo.fill(Qt::transparent);
             QPainter(&logo).fillRect(10, 10, 10, 10, Qt::darkGreen);
             // Two extensions on purpose: the name comes back whole, since the picture stays a
             // PNG.
             const QString path = t.dir.filePath(QStringLiteral("logo.webp.png"));
             logo.save(path, "PNG");
             return path;
         },
         {.keepTransparency = true}, {}, "PNG 40x30 Undefined 92", "logo.webp.png", "image/png",
         [](const QString& sent) {
             // "false" means that the sent picture still has pixels that are not opaque.
             EXPECT_EQ(run(QStringLiteral("convert"), {sent, QStringLiteral("-format"), QStringLiteral("%[opaque]"), QStringLiteral("info:")}),
                       "false");
         }},
        {"a transparent picture where it is not: a JPEG on white",
         [](PictureImportTest& t) {
             QImage logo(40, 30, QImage::Format_ARGB32);
             // Nothing is painted on it, so the sent picture shows only the background: a mean of
             // 1 is white, and black would give 0.
             logo.fill(Qt::transparent);
             const QString path = t.dir.filePath(QStringLiteral("fond.png"));
             logo.save(path, "PNG");
             return path;
         },
         {}, {}, "JPEG 40x30 Undefined 85", "fond.jpg", "image/jpeg",
         [](const QString& sent) {
             EXPECT_EQ(run(QStringLiteral("convert"), {sent, QStringLiteral("-format"), QStringLiteral("%[fx:round(mean)]"), QStringLiteral("info:")}),
                       "1");
         }},
        {"a file over the cap, refused by its size alone",
         [](PictureImportTest& t) {
             const QString path = t.dir.filePath(QStringLiteral("énorme.jpg"));
             QFile file(path);
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             // One byte over the cap, and no picture inside. A check of the content first would
             // answer that it is not an image, so the expected message shows that the size is
             // looked at before.
             file.resize(1024 * 1024 + 1);
             return path;
         },
         {.maxFileBytes = 1024 * 1024}, "Le fichier « énorme.jpg » dépasse 1 Mo."},
        {"a picture still too heavy once made",
         [](PictureImportTest& t) { return t.write(QStringLiteral("bruit.jpg"), jpegOf(noise(300, 300))); },
         {.quality = 100, .maxSentBytes = 20'000}, "L’image « bruit.jpg » reste trop lourde une fois réduite."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString picked = c.make(*this);
        std::optional<GalleryImage> picture;
        QString refusal;
        try {
            // A refusal thrown inside the import comes out of the await and is caught below.
            // Another kind of exception is not caught here and fails the test.
            picture = kit::await(importPicture(picked, c.options), std::chrono::seconds(120));
        } catch (const PickedFileRefused& refused) {
            refusal = refused.message();
        }
        // Compared for every row: an accepted picture must leave the refusal empty, and a refused
        // one must give exactly the expected text.
        EXPECT_EQ(refusal.toStdString(), c.refusal.toStdString());
        // A refused file has nothing to inspect.
        if (!picture)
            continue;
        const QString sent = saveImported(*picture);
        EXPECT_EQ(identified(sent).toStdString(), c.identify.toStdString());
        EXPECT_EQ(picture->fileName.toStdString(), c.fileName.toStdString());
        EXPECT_EQ(picture->mimeType, c.mimeType);
        // Nothing beside the pixels: no EXIF (orientation, GPS, camera), no profile, no text.
        const QString described = verbose(sent);
        EXPECT_FALSE(described.contains("exif:")) << described.toStdString();
        EXPECT_FALSE(described.contains("Profile")) << described.toStdString();
        EXPECT_FALSE(described.contains("GPS")) << described.toStdString();
        if (c.more)
            c.more(sent);
    }
}

TEST_F(PictureImportTest, APickedFileIsReadOnlyWhenItsSizeAndFirstBytesFit)
{
    const QString pdf = write(QStringLiteral("plan.pdf"), "%PDF-1.7\nplan");
    EXPECT_EQ(readPickedFile(pdf, 100, "%PDF-", QStringLiteral("« %1 » n’est pas un PDF.")), "%PDF-1.7\nplan");
    const QString text = write(QStringLiteral("plan.pdf.txt"), "plan");
    const QStringList refusals = [&] {
        QStringList texts;
        // Each pair breaks one rule only. The text is 4 bytes, well under its cap of 100, but
        // lacks the PDF beginning; the PDF begins rightly but its 13 bytes exceed a cap of 5.
        for (const auto& [path, cap] : {std::pair{text, qint64(100)}, std::pair{pdf, qint64(5)}})
            try {
                readPickedFile(path, cap, "%PDF-", QStringLiteral("« %1 » n’est pas un PDF."));
            } catch (const PickedFileRefused& refused) {
                // A call that does not throw adds nothing, so the list comes out shorter and the
                // comparison fails.
                texts << refused.message();
            }
        return texts;
    }();
    // %1 is filled with the file's name without its directory. The cap of 5 bytes is announced as
    // 1 Mo.
    EXPECT_EQ(refusals, QStringList({"« plan.pdf.txt » n’est pas un PDF.", "Le fichier « plan.pdf » dépasse 1 Mo."}));
}
