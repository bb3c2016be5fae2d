/*
 * Checks how the gallery saver derives a file name from the name it is given, and how it stores
 * pictures in the Pictures folder. The name table calls pictureFileName directly with encoded
 * images, because the bytes can supply an extension that the name lacks. The save tests go through
 * the channel with HOME and XDG_CONFIG_HOME pointing to a temporary folder. These variables belong
 * to the whole process, so the fixture puts them back after each test.
 */
#include "plugin_test_support.h"

#include "plugins/channels.h"
#include "plugins/gallery_saver_plugin.h"
#include "plugins/plugins.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace {

QByteArray encoded(const char* format)
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return buffer.data();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so the comparison with the encoded picture
    // fails.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct NameCase {
    const char* given;
    const char* format;
    const char* expected;
};

// GoogleTest finds this overload by argument type and uses it to show the case by its given name
// instead of a dump of its bytes.
void PrintTo(const NameCase& c, std::ostream* out) { *out << '"' << c.given << '"'; }

class PictureFileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(PictureFileNameTest, BaseNameWithoutRefusedCharacters)
{
    EXPECT_EQ(plugins::pictureFileName(QString::fromUtf8(GetParam().given), encoded(GetParam().format)),
              QString::fromUtf8(GetParam().expected));
}

// Each refused character becomes one underscore, so "a:b*c?.png" gives "a_b_c_.png". Both kinds of
// slash separate folders; a leading dot is dropped; a name with nothing left, such as "plan/",
// becomes "image" with the extension of the bytes.
INSTANTIATE_TEST_SUITE_P(Names, PictureFileNameTest,
                         ::testing::Values(NameCase{"photo.png", "PNG", "photo.png"},
                                           NameCase{"../../etc/cron.d/x.png", "PNG", "x.png"},
                                           NameCase{"C:\\Users\\a\\chantier 3.jpg", "JPG", "chantier 3.jpg"},
                                           NameCase{"a:b*c?.png", "PNG", "a_b_c_.png"},
                                           NameCase{"..", "PNG", "image.png"}, NameCase{"", "PNG", "image.png"},
                                           NameCase{".cache.png", "PNG", "cache.png"},
                                           NameCase{"scan", "JPG", "scan.jpg"}, NameCase{"plan/", "PNG", "image.png"}));

class GallerySaverPluginTest : public PluginTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // The Pictures folder follows the home folder.
        _savedHome = qgetenv("HOME");
        // qgetenv gives a null array for an unset variable, which lets TearDown unset it again
        // instead of leaving it empty.
        _savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toUtf8());
        // Qt reads the Pictures location from user-dirs.dirs in the configuration folder, so the
        // user's own settings must not be seen here.
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
        registerPlugin(&plugins::registerGallerySaverPlugin, channels::kGallerySaverPlugin);
    }
    void TearDown() override
    {
        qputenv("HOME", _savedHome);
        if (_savedConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", _savedConfig);
        PluginTest::TearDown();
    }
    static QCborMap saveArguments(const QByteArray& bytes, const char* name)
    {
        return QCborMap{{QStringLiteral("bytes"), bytes}, {QStringLiteral("name"), QString::fromUtf8(name)}};
    }

    QTemporaryDir home;

private:
    QByteArray _savedHome, _savedConfig;
};

TEST_F(GallerySaverPluginTest, SavesIntoPicturesWithoutOverwriting)
{
    const QString pictures = QDir(home.path()).filePath(QStringLiteral("Pictures"));
    const QByteArray first = encoded("PNG");
    const QByteArray second = encoded("JPG");
    EXPECT_EQ(call(channels::kGallerySaver, "saveImage", saveArguments(first, "photo.png")),
              QCborValue(pictures + QStringLiteral("/photo.png")));
    // These are JPEG bytes under a .png name: an extension that is already given is kept, and the
    // taken name gets a number.
    EXPECT_EQ(call(channels::kGallerySaver, "saveImage", saveArguments(second, "photo.png")),
              QCborValue(pictures + QStringLiteral("/photo (2).png")));
    // The folder part is removed first, leaving "photo.png"; with that name and "(2)" taken, the
    // next free number is 3.
    EXPECT_EQ(call(channels::kGallerySaver, "saveImage", saveArguments(first, "../photo.png")),
              QCborValue(pictures + QStringLiteral("/photo (3).png")));
    EXPECT_EQ(readAll(pictures + QStringLiteral("/photo.png")), first);
    EXPECT_EQ(readAll(pictures + QStringLiteral("/photo (2).png")), second);
    // No file may land beside Pictures, which is where "../photo.png" would have led.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files).size(), 0);
}

TEST_F(GallerySaverPluginTest, EmptyPictureIsRefused)
{
    const engine::PlatformException error = failure(channels::kGallerySaver, "saveImage", saveArguments({}, "x.png"));
    EXPECT_EQ(error.code(), u"invalid_image");
    EXPECT_EQ(error.message(), u"l’image est vide");
}

} // namespace
