/*
 * Drives the company section of the settings page over a fake backend, from the edit button to the
 * JSON of the PUT. A test builds its own fixture, registers its answers, opens the company area
 * and waits for loaded() before it touches a widget. CompanyDialog then wraps opening the editor,
 * picking a file and saving, so the test can compare the body, the snack bar and whether the
 * editor is still there. Logo checks decode the base64 of the body and have those bytes
 * identified, so they judge the picture that goes out and not the file that was picked.
 */
#include "settings/settings_company.h"

#include "kit/picture_files.h"
#include "settings_page_fixture.h"

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using picture_files::paddedPng;
using picture_files::pickedFile;

// The logo a body sends, as bytes.
QByteArray sentLogo(const Json& body) { return QByteArray::fromBase64(QByteArray::fromStdString(json::at(body, "logo_base64").get<std::string>())); }

// Holds a reference to the fixture, which must therefore be declared before it and outlive it. No
// editor pointer is kept here, because the editor goes away when a save succeeds.
struct CompanyDialog {
    explicit CompanyDialog(SettingsPageFixture& fixture) : f(fixture) {}

    // Returns null if no editor turned up during the wait, so callers assert on the result before
    // using it.
    SettingsCompanyEditor* open()
    {
        kit::click(f.shown("settings-company-edit"));
        kit::waitUntil([this] { return editor() != nullptr; });
        return editor();
    }
    // Searched anew at each call: null is how the tests see that the dialog has closed.
    SettingsCompanyEditor* editor() { return kit::byKey<SettingsCompanyEditor>(&f.window, "settings-company-editor", true); }
    // Picks the file and waits until its import ended.
    void choose(const QString& path)
    {
        // Queued before the import starts, so that the path is there when _chooseLogo() asks which
        // file to open.
        f.plugins.openFileAnswers.append(path);
        kit::await(editor()->_chooseLogo());
    }
    // Saves and waits for the PUT to be answered.
    Json save()
    {
        // Counted before the click, so that a second save in one test waits for its own PUT: with
        // one already recorded, before is 1 and the wait ends at 2.
        const int before = f.backend.count("PUT", "/main/company/profile");
        kit::click(f.shown("settings-company-save"));
        kit::waitUntil([&] { return f.backend.count("PUT", "/main/company/profile") > before; });
        // The request is recorded before the page has dealt with its answer. Without this second
        // wait the caller could look at a page that is still saving.
        kit::waitUntil([&] { return !f.page->isSaving(); });
        // last() needs a recorded PUT, so save() is meant for entries that the editor accepts.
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
    // Taken after the first load, so the later check for loads + 1 counts the one read that the
    // save causes.
    const int loads = f.backend.count("GET", "/main/company/profile");

    const Json body = dialog.save();
    // Both sides are compared as text, so the order of the keys counts too. A field left blank
    // goes out as "", and with no logo chosen there is no logo key.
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
    // Gives a dialog that closes late the time to do so before the next check.
    kit::settle(5);
    // The same object, not just some editor: one closed and opened again would have lost the typed
    // text.
    ASSERT_EQ(dialog.editor(), editor);
    EXPECT_FALSE(editor->isBusy());
    EXPECT_EQ(editor->field("numero_tva")->text(), "BE12");
    EXPECT_TRUE(editor->field("numero_tva")->isEnabled());
    EXPECT_FALSE(f.page->isSaving());
    EXPECT_TRUE(f.shown("settings-company-edit")->isEnabled());

    // Another try goes out with the same entries.
    f.backend.on("PUT", "/main/company/profile", 200, R"({"data":{}})");
    // Nothing is typed again, so BE12 comes from the field as the refusal left it. The 200
    // registered just above answers this time and lets the dialog close.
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
    // The URL is stored with a blank on either side, and the picture must load all the same. The
    // joined QByteArray lives until the end of this statement, which is as long as constData() may
    // be used.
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
    // Both sizes derive from kMaxLogoBytes, so the pair keeps straddling the limit if it changes:
    // the limit itself is taken, one byte more is not. The "2 Mo" of the message is a literal and
    // would not follow.
    const QString exact = pickedFile(dir, QStringLiteral("logo exact.png"), paddedPng(SettingsCompanyEditor::kMaxLogoBytes));
    const QString over = pickedFile(dir, QStringLiteral("trop grand.png"), paddedPng(SettingsCompanyEditor::kMaxLogoBytes + 1));

    CompanyDialog dialog(f);
    SettingsCompanyEditor* editor = dialog.open();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->removeButton()->isVisible());

    // One byte over: refused, nothing changes.
    dialog.choose(over);
    EXPECT_EQ(f.snackBar(), "Le logo ne peut pas dépasser 2 Mo.");
    // Without a logo key the body leaves the stored logo alone.
    EXPECT_FALSE(json::has(editor->_body(), "logo_base64"));

    // Exactly 2 MiB, then "Retirer": only the removal goes.
    dialog.choose(exact);
    EXPECT_TRUE(json::has(editor->_body(), "logo_base64"));
    kit::click(f.shown("settings-company-logo-remove"));
    // Read through _body(), so nothing is sent yet. The removal replaces the picked file: both of
    // its keys are gone.
    Json body = editor->_body();
    EXPECT_EQ(json::at(body, "remove_logo"), Json(true));
    EXPECT_FALSE(json::has(body, "logo_base64"));
    EXPECT_FALSE(json::has(body, "logo_filename"));
    EXPECT_FALSE(editor->logo()->showsPicture());

    // A logo after "Retirer": the picture made again, under its bare name, no removal.
    dialog.choose(exact);
    body = dialog.save();
    EXPECT_FALSE(json::has(body, "remove_logo"));
    // The PNG picked here goes out as a JPEG, so its extension changes with it: "logo exact.png"
    // becomes "logo exact.jpg".
    EXPECT_EQ(json::text(body, "logo_filename"), "logo exact.jpg");
    EXPECT_EQ(picture_files::identifyBytes(sentLogo(body), QStringLiteral("%m %wx%h")), "JPEG 64x40");
}

TEST(SettingsCompany, APickedLogoGoesUprightBoundedBareAndAPngKeepsItsTransparency)
{
    using namespace picture_files;
    SettingsPageFixture f;
    f.open(SettingsArea::company);
    ASSERT_TRUE(f.loaded());
    QTemporaryDir dir;
    CompanyDialog dialog(f);
    SettingsCompanyEditor* editor = dialog.open();
    ASSERT_NE(editor, nullptr);

    QImage portrait(400, 200, QImage::Format_RGB32);
    portrait.fill(Qt::blue);
    QImage wide(3000, 1500, QImage::Format_RGB32);
    wide.fill(Qt::darkCyan);
    QImage transparent(40, 30, QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    transparent.setPixelColor(5, 5, Qt::darkGreen);
    const QByteArray png = pngOf(transparent);
    // Sizes to expect: the 400x200 photo has its sides swapped by the EXIF turn and goes as
    // 200x400, the 3000x1500 one shrinks to 1000x500 with its 2:1 shape kept, and the 40x30 one
    // keeps its size.
    const struct {
        const char* name;
        QString file;
        QByteArray bytes;
        QString refusal;  // empty: taken
        QString identify; // ImageMagick's reading of what is sent
        QString sentName;
    } cases[] = {
        {"a phone photo turned by its EXIF, with its GPS position", QStringLiteral("photo.jpg"),
         withExif(jpegOf(portrait), exifSegment(6, true)), {}, QStringLiteral("JPEG 200x400"), QStringLiteral("photo.jpg")},
        {"a large picture, bounded", QStringLiteral("grand.jpg"), jpegOf(wide), {}, QStringLiteral("JPEG 1000x500"), QStringLiteral("grand.jpg")},
        {"a transparent logo stays a PNG", QStringLiteral("marque.png"), png, {}, QStringLiteral("PNG 40x30"), QStringLiteral("marque.png")},
        {"a text file named .png", QStringLiteral("notes.png"), QByteArray(5000, 'a'), QStringLiteral("« notes.png » n’est pas une image."), {}, {}},
        {"a PDF named .webp", QStringLiteral("plan.webp"), "%PDF-1.4\n%%EOF\n", QStringLiteral("« plan.webp » n’est pas une image."), {}, {}},
    };
    // The cases share one editor and their order matters: the refused files come last, so there is
    // a chosen logo for them to leave in place.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty while no logo is chosen. For "notes.png" it holds the bytes of "marque.png", taken
        // in the case before.
        const QByteArray before = json::has(editor->_body(), "logo_base64") ? sentLogo(editor->_body()) : QByteArray();
        dialog.choose(pickedFile(dir, c.file, c.bytes));
        const Json body = editor->_body();
        if (!c.refusal.isEmpty()) {
            EXPECT_EQ(f.snackBar(), c.refusal);
            // Refused: the logo chosen before stays.
            EXPECT_EQ(json::has(body, "logo_base64") ? sentLogo(body) : QByteArray(), before);
            continue;
        }
        const QByteArray sent = sentLogo(body);
        EXPECT_EQ(picture_files::identifyBytes(sent, QStringLiteral("%m %wx%h")), c.identify);
        EXPECT_EQ(json::text(body, "logo_filename"), c.sentName);
        // Without a format the whole description comes back, so leftover metadata can be searched
        // for by name.
        const QString described = identifyBytes(sent);
        EXPECT_FALSE(described.contains("exif:")) << described.toStdString();
        EXPECT_FALSE(described.contains("GPS")) << described.toStdString();
        // ImageMagick answers "false" to %[opaque] when some pixel lets the background through, so
        // this fails if the transparency was flattened.
        if (c.sentName.endsWith(u".png"))
            EXPECT_EQ(identifyBytes(sent, QStringLiteral("%[opaque]")), "false");
    }
}

TEST(SettingsCompany, EditNeedsTheRightToManageTheCompany)
{
    SettingsPageFixture f;
    f.profile(R"({"slug":"acme","nom":"Acme SRL"})", false);
    f.open(SettingsArea::company);
    ASSERT_TRUE(f.loaded());
    // The false given to profile() takes the right away. The section still loads and shows the
    // button, but disabled.
    EXPECT_FALSE(f.shown("settings-company-edit")->isEnabled());
}
