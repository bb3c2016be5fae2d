/*
 * Checks the desktop updater from manifest to installer start. The manifest rules are tested on
 * plain JSON values; the service and the gate run against a local fake server, with the manifest
 * address, the permitted plain-HTTP origin, the download folder and the exit hook replaced by test
 * values. The gate tests shorten the timers, wait for the dialog, click its buttons and watch the
 * requests, files and exit codes that follow. Those replacements are global, so the fixture sets
 * them before a test and clears them after it.
 */
#include "core/update/desktop_update_gate.h"
#include "core/update/desktop_update_service.h"

#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/widget_kit.h"
#include "tiskrel_app.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Well formed but not the digest of the served script, so it passes the manifest rules and then
// fails the check of the downloaded file.
const QString kHash = QString(64, QLatin1Char('a'));
// Handed to the parser as the manifest's own address; the cases below show that an installer on
// another host is refused.
const QUrl kSite(QStringLiteral("https://www.tiskrel.app/telechargements/windows/latest.json"));

// Builds a valid manifest unless an argument spoils it. The build is taken as JSON so that a test
// can pass text or a fraction where a whole number belongs.
Json manifest(Json build, std::string url, std::string sha = std::string(64, 'a'))
{
    Json m;
    m["version"] = "1.0.8";
    m["build"] = std::move(build);
    m["url"] = std::move(url);
    m["sha256"] = std::move(sha);
    return m;
}

} // namespace

TEST(DesktopUpdateManifestTest, Rules)
{
    const std::string installer = "https://www.tiskrel.app/telechargements/windows/TIskreL-Setup-25.exe";
    struct Case {
        const char* what;
        Json value;
        bool offered;
    };
    // Upper-case digits and padded notes are accepted, and both must come out normalised in the
    // checks after the loop.
    Json withNotes = manifest(25, installer, std::string(64, 'A'));
    withNotes["notes"] = "  Corrections  ";
    // Notes are optional extras: a value of the wrong kind is dropped, while the update itself is
    // still offered.
    Json notesNotText = manifest(25, installer);
    notesNotText["notes"] = Json::array({"x"});
    Json emptyVersion = manifest(25, installer);
    emptyVersion["version"] = "";
    // Each refused case breaks one rule. The type of the build counts as well as its value: 25.0
    // is stored as a floating-point number and refused although it equals 25.
    const QList<Case> cases{
        {"valid, upper-case digest", withNotes, true},
        {"notes of another kind", notesNotText, true},
        {"build as text", manifest("25", installer), false},
        {"build with a fraction", manifest(25.0, installer), false},
        {"build 0", manifest(0, installer), false},
        {"http address", manifest(25, "http://www.tiskrel.app/setup.exe"), false},
        {"another host", manifest(25, "https://cdn.example.com/setup.exe"), false},
        {"63 hex digits", manifest(25, installer, std::string(63, 'a')), false},
        {"not hex", manifest(25, installer, std::string(64, 'g')), false},
        {"empty version", emptyVersion, false},
        {"not an object", Json::array({1}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopUpdate::fromManifest(c.value, kSite).has_value(), c.offered) << c.what;

    const auto update = DesktopUpdate::fromManifest(withNotes, kSite);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->sha256, kHash);
    EXPECT_EQ(update->notes, "Corrections");
    EXPECT_EQ(update->build, 25);
    EXPECT_TRUE(DesktopUpdate::fromManifest(notesNotText, kSite)->notes.isEmpty());
}

// Gives each test its own fake server and temporary folder, and points the update service at them.
class DesktopUpdateTest : public ::testing::Test {
protected:
    FakeBackend backend;
    QTemporaryDir dir;
    QString manifestPath = QStringLiteral("/telechargements/windows/latest.json");

    void SetUp() override
    {
        DesktopUpdateService::setManifestAddressForTesting(QUrl(backend.url(manifestPath)));
        // The manifest rules refuse an http installer address, so the fake server's origin has to
        // be let through by name; otherwise its manifests would never produce an offer.
        DesktopUpdateService::setPlainHttpOriginForTesting(QUrl(backend.baseUrl()));
        // A nested path that does not exist yet, so the service has to create it; the folder's
        // permissions are checked later.
        DesktopUpdateService::setDownloadFolderForTesting(dir.path() + QStringLiteral("/cache/tiskrel-update"));
    }
    void TearDown() override
    {
        DesktopUpdateService::setManifestAddressForTesting(std::nullopt);
        DesktopUpdateService::setPlainHttpOriginForTesting(std::nullopt);
        DesktopUpdateService::setDownloadFolderForTesting(std::nullopt);
        // The hook installed by one test captures a local variable by reference, so it must not
        // outlive that test.
        DesktopUpdateGate::setExitHookForTesting({});
    }

    // Replaces whatever the manifest path answered before, so a test can change the offer midway.
    // The installer address points back to the fake server.
    void serveManifest(Json build, QString sha, QString installerPath = QStringLiteral("/telechargements/windows/setup.exe"))
    {
        backend.on("GET", manifestPath, 200,
                   json::dump(manifest(std::move(build), json::str(backend.url(installerPath)), json::str(sha))));
    }

    // The temporary service lives until the end of this full expression, which covers the wait for
    // its task.
    std::optional<DesktopUpdate> check() { return kit::await(DesktopUpdateService().check()); }
};

TEST_F(DesktopUpdateTest, CheckOffersOnlyANewerBuild)
{
    // Build 24 must not be offered and build 25 must be, so these numbers are tied to the
    // installed build and have to move along when the application's own build number goes up.
    serveManifest(24, kHash);
    EXPECT_FALSE(check());
    serveManifest("25", kHash);
    EXPECT_FALSE(check());
    // Unreadable JSON and a server error both end as "no update" and not as an exception, so a
    // failed check stays silent.
    backend.on("GET", manifestPath, 200, "{not json");
    EXPECT_FALSE(check());
    backend.on("GET", manifestPath, 500, "{}");
    EXPECT_FALSE(check());
    serveManifest(25, kHash);
    const auto update = check();
    ASSERT_TRUE(update);
    EXPECT_EQ(update->version, "1.0.8");
    const auto sent = backend.requests("GET", manifestPath);
    ASSERT_FALSE(sent.isEmpty());
    // The request must get past caches to see a fresh manifest, and it carries no credentials
    // since the manifest is read without a session.
    EXPECT_EQ(sent.last().header("Cache-Control"), "no-cache");
    EXPECT_FALSE(sent.last().hasHeader("Authorization"));
}

TEST_F(DesktopUpdateTest, CheckGivesUpAfterItsTimeLimit)
{
    // Shortened so that the test ends quickly.
    const ScopedTunable limit(kDesktopUpdateManifestTimeout, 50ms);
    // The manifest is held at the fake: it never comes within the limit.
    HeldAnswers never;
    // The held answer is a valid offer of a newer build, so an empty result can come only from the
    // time limit and not from the content.
    backend.on("GET", manifestPath, never.hold(FakeResponse{200, json::dump(manifest(25, json::str(backend.url("/s.exe"))))}));
    EXPECT_FALSE(check());
}

namespace {

// A dialog that was closed may still be among the gate's children, so hidden ones are skipped.
// Returns null when none is on screen, which lets callers poll with it.
QDialog* openDialog(QWidget* root)
{
    for (QDialog* dialog : root->findChildren<QDialog*>(QStringLiteral("update-dialog")))
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

} // namespace

TEST_F(DesktopUpdateTest, AWrongDigestDeletesTheFileAndARightOneStartsTheInstaller)
{
    // A stand-in installer that writes down its arguments.
    const QString argsFile = dir.path() + QStringLiteral("/args.txt");
    // The shell's printf repeats its format for each argument, so the file receives one argument
    // per line.
    const QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argsFile.toUtf8() + "'\n";
    // Computed from the very bytes the fake serves, so it stays right if the script is edited.
    const QString rightHash = QString::fromLatin1(QCryptographicHash::hash(script, QCryptographicHash::Sha256).toHex());
    backend.on("GET", "/telechargements/windows/setup.exe", 200, script);
    serveManifest(25, kHash); // wrong digest first

    QList<int> exits;
    // Records the exit code in place of ending the test process.
    DesktopUpdateGate::setExitHookForTesting([&](int code) { exits << code; });
    const ScopedTunable first(kDesktopUpdateFirstCheck, 10ms);
    auto* child = new QLabel(QStringLiteral("écran"));
    DesktopUpdateGate gate(child);
    gate.resize(800, 600);
    gate.show();
    EXPECT_EQ(gate.child(), child);

    // No check is asked for here: the gate's own first timer, cut to 10 ms, leads to the dialog.
    ASSERT_TRUE(kit::waitUntil([&] { return openDialog(&gate) != nullptr; }));
    QDialog* dialog = openDialog(&gate);
    EXPECT_EQ(kit::byKey<QLabel>(dialog, "update-message")->text(),
              "TIskreL 1.0.8 est disponible (version installée : 1.0.7).");
    kit::click(kit::byKey(dialog, "update-install"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(dialog, "update-error", true) != nullptr; }));
    EXPECT_EQ(kit::byKey<QLabel>(dialog, "update-error")->text(), "Le fichier téléchargé est incomplet ou altéré.");
    EXPECT_EQ(kit::byKey<QPushButton>(dialog, "update-install")->text(), "Réessayer");
    // The local name is built from the build number and not from the address, which ends in
    // setup.exe.
    const QString installer = DesktopUpdateService::downloadFolder() + QStringLiteral("/TIskreL-Setup-25.exe");
    EXPECT_FALSE(QFile::exists(installer));
    // The folder is the user's alone.
    EXPECT_EQ(QFileInfo(DesktopUpdateService::downloadFolder()).permissions() & 0x0077, QFileDevice::Permissions());
    // A refused file must not end the application.
    EXPECT_TRUE(exits.isEmpty());

    // The dialog keeps the update it was opened with: close it and let the
    // next check offer the corrected manifest.
    kit::click(kit::byKey(dialog, "update-later"));
    ASSERT_TRUE(kit::waitUntil([&] { return !gate.isDialogOpen(); }));
    // Sent in upper case to show that the comparison of digests does not depend on the case of the
    // letters.
    serveManifest(25, rightHash.toUpper());
    // Called directly because only the first check's delay was shortened in this test, not the
    // interval between later checks.
    gate._check();
    ASSERT_TRUE(kit::waitUntil([&] { return openDialog(&gate) != nullptr; }));
    kit::click(kit::byKey(openDialog(&gate), "update-install"));
    ASSERT_TRUE(kit::waitUntil([&] { return !exits.isEmpty(); }));
    EXPECT_EQ(exits, QList<int>({0}));
    // Unlike the refused download, the accepted file stays on disk, since the started process runs
    // from it.
    EXPECT_TRUE(QFile::exists(installer));
    // The installer is a separate process and may write its arguments after the exit hook has run,
    // so the file is polled until it has content.
    ASSERT_TRUE(kit::waitUntil([&] { return QFileInfo(argsFile).size() > 0; }));
    QFile args(argsFile);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // The script ends its last line with a newline, and skipping empty parts drops the empty
    // string that this would leave.
    EXPECT_EQ(QString::fromUtf8(args.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              QStringList({"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS", "/RELAUNCH=1"}));
}

TEST_F(DesktopUpdateTest, LaterClosesAndTheNextCheckOffersAgain)
{
    serveManifest(25, kHash);
    const ScopedTunable first(kDesktopUpdateFirstCheck, 10ms);
    // Short enough for several checks to fall within the wait below.
    const ScopedTunable every(kDesktopUpdateInterval, 100ms);
    DesktopUpdateGate gate(new QLabel(QStringLiteral("écran")));
    gate.show();
    ASSERT_TRUE(kit::waitUntil([&] { return openDialog(&gate) != nullptr; }));
    kit::settle(5);
    // No check starts while the dialog is open: the requests from here on come after "Plus tard".
    const int checks = backend.count("GET", manifestPath);
    kit::click(kit::byKey(openDialog(&gate), "update-later"));
    EXPECT_FALSE(gate.isDialogOpen());
    // A check already on its way before the first dialog opened may offer it
    // again at once; that one is put off too, until a check made after
    // "Plus tard" has offered it.
    ASSERT_TRUE(kit::waitUntil([&] {
        // Looked up afresh on each poll, since the dialog from the previous round may have been
        // closed. The wait ends when a dialog is open and the request count has passed the one
        // noted before the click.
        QDialog* dialog = openDialog(&gate);
        if (dialog && backend.count("GET", manifestPath) > checks)
            return true;
        if (dialog)
            kit::click(kit::byKey(dialog, "update-later"));
        return false;
    }));
    // While a dialog is open no second one comes.
    int shown = 0;
    // Counts visible dialogs only, because the ones put off earlier may still be children of the
    // gate.
    for (QDialog* dialog : gate.findChildren<QDialog*>(QStringLiteral("update-dialog")))
        shown += dialog->isVisible() ? 1 : 0;
    EXPECT_EQ(shown, 1);
}

TEST_F(DesktopUpdateTest, RefusedDownloadShowsTheStatus)
{
    serveManifest(25, kHash);
    backend.on("GET", "/telechargements/windows/setup.exe", 404, "");
    const auto update = check();
    ASSERT_TRUE(update);
    // The manifest itself is fine here, so the failure belongs to the download alone. Another
    // exception type would not be caught and would fail the test.
    try {
        kit::await(DesktopUpdateService().download(*update, {}));
        FAIL() << "no failure";
    } catch (const DesktopUpdateException& error) {
        EXPECT_EQ(error.toString(), "Le serveur a répondu 404.");
    }
}

TEST_F(DesktopUpdateTest, TheLinuxBuildHasNoUpdateGate)
{
    // The download site offers a Windows installer, which cannot run here.
    serveManifest(25, kHash);
    const ScopedTunable first(kDesktopUpdateFirstCheck, 10ms);
    TiskreLApp app;
    app.show();
    EXPECT_EQ(app.findChild<DesktopUpdateGate*>(), nullptr);
    // Shows that the application's widgets were built, so the missing update gate above is not
    // just an empty window.
    EXPECT_NE(app.findChild<_SessionGate*>(), nullptr);
    // The first check's time comes and goes: nothing asks for the manifest.
    bool due = false;
    // Started after the application was shown and with the same delay, so a first check would have
    // been due by the time this timer fires.
    QTimer::singleShot(kDesktopUpdateFirstCheck.value(), &app, [&due] { due = true; });
    ASSERT_TRUE(kit::waitUntil([&] { return due; }));
    kit::settle(5);
    EXPECT_EQ(backend.count("GET", manifestPath), 0);
}
