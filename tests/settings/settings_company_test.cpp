#include "settings/settings_company.h"

#include "settings_page_fixture.h"

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A PNG picture padded after its end to exactly `size` bytes (readers stop at its end).
QByteArray paddedPng(qint64 size)
{
    QImage image(64, 40, QImage::Format_RGB32);
    image.fill(QColor(0xC8, 0x86, 0x2E));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// What `base64 -d | identify -` says of a text of base64.
QString identifyBase64(const QByteArray& base64)
{
    QProcess decode;
    decode.start(QStringLiteral("base64"), {QStringLiteral("-d")});
    decode.write(base64);
    decode.closeWriteChannel();
    decode.waitForFinished(20000);
    QProcess identify;
    identify.start(QStringLiteral("identify"), {QStringLiteral("-")});
    identify.write(decode.readAllStandardOutput());
    identify.closeWriteChannel();
    identify.waitForFinished(20000);
    return QString::fromUtf8(identify.readAllStandardOutput());
}

struct CompanyDialog {
    explicit CompanyDialog(SettingsPageFixture& fixture) : f(fixture) {}

    SettingsCompanyEditor* open()
    {
        kit::click(f.shown("settings-company-edit"));
        kit::waitUntil([this] { return editor() != nullptr; });
        return editor();
    }
    SettingsCompanyEditor* editor() { return kit::byKey<SettingsCompanyEditor>(&f.window, "settings-company-editor", true); }
    void choose(const QString& path)
    {
        f.plugins.openFileAnswers.append(path);
        kit::click(f.shown("settings-company-logo-choose"));
        kit::settle(10);
    }
    // Saves and waits for the PUT to be answered.
    Json save()
    {
        const int before = f.backend.count("PUT", "/main/company/profile");
        kit::click(f.shown("settings-company-save"));
        kit::waitUntil([&] { return f.backend.count("PUT", "/main/company/profile") > before; });
        kit::waitUntil([&] { return !f.page->isSaving(); });
        return json::parse(f.backend.requests("PUT", "/main/company/profile").last().body);
    }

    SettingsPageFixture& f;
};

} // namespace

TEST(SettingsCompany, TheSaveSendsTheEightKeysTrimmedThenReloads)
{
    SettingsPageFixture f;
    f.backend.on("PUT", "/main/company/profile", 200, R"({"data":{}})");
    f.open(SettingsArea::company);
    ASSERT_TRUE(f.loaded());
    EXPECT_FALSE(f.content()->companySection()->logo()->showsPicture());
    CompanyDialog dialog(f);
    SettingsCompanyEditor* editor = dialog.open();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->field("nom")->text(), "Acme SRL");
    EXPECT_EQ(editor->field("ville")->text(), "");
    // No logo: no "Retirer" until one is chosen.
    EXPECT_FALSE(editor->removeButton()->isVisible());
    editor->field("ville")->setText(QStringLiteral("  Liège "));
    const int loads = f.backend.count("GET", "/main/company/profile");

    const Json body = dialog.save();
    EXPECT_EQ(body.dump(), Json::parse(R"({"nom":"Acme SRL","numero_tva":"","email":"info@acme.be","telephone":"",
        "adresse":"","code_postal":"","ville":"Liège","pays":""})").dump());
    ASSERT_TRUE(kit::waitUntil([&] { return f.snackBar() == "Entreprise enregistrée."; }));
    EXPECT_TRUE(kit::waitUntil([&] { return dialog.editor() == nullptr; }));
    EXPECT_TRUE(kit::waitUntil([&] { return f.backend.count("GET", "/main/company/profile") == loads + 1; }));
    // Reloaded without the loader: the sections stayed.
    EXPECT_TRUE(f.content()->isVisible());
}

TEST(SettingsCompany, ARefusedSaveKeepsTheDialogAndWhatWasTyped)
{
    SettingsPageFixture f;
    f.backend.on("PUT", "/main/company/profile", 422, R"({"message":"Le numéro de TVA est invalide."})");
    f.open(SettingsArea::company);
    ASSERT_TRUE(f.loaded());
    CompanyDialog dialog(f);
    SettingsCompanyEditor* editor = dialog.open();
    ASSERT_NE(editor, nullptr);
    editor->field("numero_tva")->setText(QStringLiteral("BE12"));
    dialog.save();
    ASSERT_TRUE(kit::waitUntil([&] { return f.snackBar() == "Le numéro de TVA est invalide."; }));
    kit::settle(5);
    ASSERT_EQ(dialog.editor(), editor);
    EXPECT_FALSE(editor->isBusy());
    EXPECT_EQ(editor->field("numero_tva")->text(), "BE12");
    EXPECT_TRUE(editor->field("numero_tva")->isEnabled());
    EXPECT_FALSE(f.page->isSaving());
    EXPECT_TRUE(f.shown("settings-company-edit")->isEnabled());

    // Another try goes out with the same entries.
    f.backend.on("PUT", "/main/company/profile", 200, R"({"data":{}})");
    EXPECT_EQ(json::text(dialog.save(), "numero_tva"), "BE12");
    EXPECT_TRUE(kit::waitUntil([&] { return dialog.editor() == nullptr; }));
}

TEST(SettingsCompany, LogoLimitNameAndRemoval)
{
    SettingsPageFixture f;
    FakeResponse picture;
    picture.body = paddedPng(2000);
    picture.contentType = "image/png";
    f.backend.on("GET", "/logo.png", [picture](const RecordedRequest&) { return picture; });
    f.profile(QByteArray(R"({"slug":"acme","nom":"Acme SRL","logo_url":" )" + f.backend.url("/logo.png").toUtf8() + R"( "})").constData());
    f.backend.on("PUT", "/main/company/profile", 200, R"({"data":{}})");
    f.open(SettingsArea::company);
    ASSERT_TRUE(f.loaded());
    // The card's logo comes without the session's token or company.
    ASSERT_TRUE(kit::waitUntil([&] { return f.content()->companySection()->logo()->showsPicture(); }));
    const RecordedRequest fetched = f.backend.requests("GET", "/logo.png").first();
    EXPECT_FALSE(fetched.hasHeader("authorization"));
    EXPECT_FALSE(fetched.hasHeader("x-vortan-company-slug"));

    QTemporaryDir dir;
    const QString exact = writeFile(dir, QStringLiteral("logo exact.png"), paddedPng(SettingsCompanyEditor::kMaxLogoBytes));
    const QString over = writeFile(dir, QStringLiteral("trop grand.png"), paddedPng(SettingsCompanyEditor::kMaxLogoBytes + 1));

    CompanyDialog dialog(f);
    SettingsCompanyEditor* editor = dialog.open();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->removeButton()->isVisible());

    // One byte over: refused, nothing changes.
    dialog.choose(over);
    EXPECT_EQ(f.snackBar(), "Le logo ne peut pas dépasser 2 Mo.");
    EXPECT_FALSE(json::has(editor->_body(), "logo_base64"));

    // Exactly 2 MiB, then "Retirer": only the removal goes.
    dialog.choose(exact);
    EXPECT_TRUE(json::has(editor->_body(), "logo_base64"));
    kit::click(f.shown("settings-company-logo-remove"));
    Json body = editor->_body();
    EXPECT_EQ(json::at(body, "remove_logo"), Json(true));
    EXPECT_FALSE(json::has(body, "logo_base64"));
    EXPECT_FALSE(json::has(body, "logo_filename"));
    EXPECT_FALSE(editor->logo()->showsPicture());

    // A logo after "Retirer": the picture and its bare name, no removal.
    dialog.choose(exact);
    body = dialog.save();
    EXPECT_FALSE(json::has(body, "remove_logo"));
    EXPECT_EQ(json::text(body, "logo_filename"), "logo exact.png");
    const QByteArray base64 = QByteArray::fromStdString(json::at(body, "logo_base64").get<std::string>());
    EXPECT_EQ(QByteArray::fromBase64(base64).size(), SettingsCompanyEditor::kMaxLogoBytes);
    EXPECT_TRUE(identifyBase64(base64).contains(QStringLiteral(" PNG "))) << identifyBase64(base64).toStdString();
}

TEST(SettingsCompany, EditNeedsTheRightToManageTheCompany)
{
    SettingsPageFixture f;
    f.profile(R"({"slug":"acme","nom":"Acme SRL"})", false);
    f.open(SettingsArea::company);
    ASSERT_TRUE(f.loaded());
    EXPECT_FALSE(f.shown("settings-company-edit")->isEnabled());
}
