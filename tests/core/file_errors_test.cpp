#include "core/utils/file_errors.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Real failures of the system, each told in French: the English of
// errorString() ("No space left on device", "Permission denied", "Not a
// directory") never comes out.
TEST(FileErrors, SystemFailuresReadInFrench)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile plain(folder.filePath("plain.txt"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    ASSERT_TRUE(QDir(folder.path()).mkdir("sub"));

    struct Case {
        const char* name;
        QString path;
        const char* text;
    };
    const Case saves[] = {
        {"missing folder", folder.filePath("absent/x.pdf"), "le dossier n’existe pas."},
        {"folder that is a file", folder.filePath("plain.txt/x.pdf"), "le dossier n’existe pas."},
        {"name of a folder", folder.filePath("sub"), "ce nom est celui d’un dossier."},
        // Refused to root too: sysfs makes no file.
        {"refused", QStringLiteral("/sys/tiskrel-test.pdf"), "accès refusé à cet emplacement."},
    };
    for (const Case& c : saves) {
        QSaveFile file(c.path);
        const bool written = file.open(QIODevice::WriteOnly) && file.write("x") == 1 && file.commit();
        ASSERT_FALSE(written) << c.name;
        EXPECT_EQ(fileErrorText(file), QString::fromUtf8(c.text)) << c.name << ": " << file.errorString().toStdString();
    }

    // The kernel's full device: every write runs out of space.
    QFile full(QStringLiteral("/dev/full"));
    ASSERT_TRUE(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    EXPECT_EQ(full.write("x"), -1);
    EXPECT_EQ(fileErrorText(full), QStringLiteral("le disque est plein.")) << full.errorString().toStdString();
}
