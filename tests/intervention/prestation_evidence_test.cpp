/*
 * Checks how a task's photos are resolved, fetched, shown and deleted, using real widgets against
 * the fixture's fake backend. The first two tests call the address and decoding helpers directly.
 * The others build a panel or a bare photo block from one sample task, then compare the visible
 * tiles with the recorded requests. A deletion runs from a tile's button through the confirmation
 * to a DELETE, whose answer feeds the panel's deleted paths and the tiles. Widgets queued for
 * removal have to be dropped before tiles are counted or looked up again.
 */
#include "intervention/widgets/prestation_evidence_blocks.h"
#include "intervention/widgets/prestation_right_panel_content.h"
#include "prestation_sheets_fixture.h"

#include <QBuffer>
#include <QImage>
#include "core/ui/snack_bar.h"
#include "core/utils/background_write.h"

#include <QPushButton>

#include <memory>

using namespace prestation;

namespace {

// Encodes a plain image as PNG in memory, through a buffer that writes into the returned array.
// The format matters for large sizes: 8000 by 6000 takes 6,000,000 bytes at one bit per pixel,
// against 192,000,000 at the default 32 bits.
QByteArray png(const QSize& size, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    // A new QImage holds uninitialised pixels; filling it makes the encoded bytes repeatable.
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

FakeResponse picture()
{
    FakeResponse answer;
    answer.body = png({40, 30});
    answer.contentType = "image/png";
    return answer;
}

} // namespace

TEST(PrestationPhotoAddresses, ResolvedAsUrljoinDoes)
{
    // Expected values from Python's urllib.parse.urljoin(base, reference).
    const struct {
        const char* base;
        const char* reference;
        const char* address;
    } cases[] = {
        {"http://h:1/a/b", "c.jpg", "http://h:1/a/c.jpg"},
        {"http://h:1/a/b", "/c.jpg", "http://h:1/c.jpg"},
        {"http://h:1/a/b", "../c.jpg", "http://h:1/c.jpg"},
        {"http://h:1/a/b", "./d/c.jpg", "http://h:1/a/d/c.jpg"},
        {"http://h:1/a/b", "c.jpg?x=1", "http://h:1/a/c.jpg?x=1"},
        {"http://h:1/a/b", "//other/c.jpg", "http://other/c.jpg"},
        {"http://h:1/a/b/", "c.jpg", "http://h:1/a/b/c.jpg"},
        {"http://h:1/a/b/", "/c.jpg", "http://h:1/c.jpg"},
        {"http://h:1/a/b/", "../c.jpg", "http://h:1/a/c.jpg"},
        {"http://h:1/a/b/", "  ./d/c.jpg ", "http://h:1/a/b/d/c.jpg"},
        // Kept as they are; the fetch refuses what is not http or https.
        {"http://h:1/a/b/", "https://cdn.example/p.jpg", "https://cdn.example/p.jpg"},
        {"http://h:1/a/b/", "file:///etc/passwd", "file:///etc/passwd"},
        {"http://h:1/a/b/", "   ", ""},
    };
    // The last slash of the base decides what is replaced: without it b is a file name, so c.jpg
    // gives /a/c.jpg; with it b is a folder, so the result is /a/b/c.jpg. Blanks around a
    // reference are trimmed, and a reference made of blanks gives an empty address, not the base.
    for (const auto& row : cases)
        EXPECT_EQ(_absolutePhotoUrl(QString::fromUtf8(row.reference), QString::fromUtf8(row.base)), QString::fromUtf8(row.address))
            << row.base << " + " << row.reference;
}

// A refusal comes back as an empty optional, whether the cause is too many bytes, too many pixels
// or bytes that are no picture. The small PNG goes first to show that output of the same helper is
// accepted.
TEST(PrestationPhotoAddresses, OversizedPicturesAreRefused)
{
    EXPECT_TRUE(_decodePhoto(png({40, 30})).has_value());
    EXPECT_FALSE(_decodePhoto(QByteArray(kPhotoMaxBytes + 1, 'x')).has_value());
    // This is 48,000,000 pixels in a small file, since one colour at one bit per pixel compresses
    // well. The byte limit alone would let it through.
    EXPECT_FALSE(_decodePhoto(png({8000, 6000}, QImage::Format_Mono)).has_value()) << "more pixels than decoded";
    EXPECT_FALSE(_decodePhoto(QByteArray("not a picture")).has_value());
}

namespace {

// Adds a photo route, a sample task and counting helpers to the sheet fixture. Tests change their
// own copy of the task before building a widget from it.
class PrestationEvidenceTest : public sheets::SheetsTest {
protected:
    void SetUp() override
    {
        SheetsTest::SetUp();
        // The wildcard gives the same picture for every photo name, so fetches are told apart by
        // request path and not by content.
        backend.on("GET", "/api/v1/photos/*", [](const RecordedRequest&) { return picture(); });
    }

    // Builds three photos: a relative address, an absolute one, and a blank one without a path.
    // The last field of a photo is the path that a deletion sends; where it is empty the tile has
    // no delete button.
    PrestationDetailData evidenceTask()
    {
        PrestationDetailData task;
        task.idDetail = 600;
        task.idIntervention = 600;
        task.listes.typeTravail = {{10, QStringLiteral("Pose")}};
        task.photos = {{QStringLiteral("photos/a.png"), QStringLiteral("Avant"), QStringLiteral("Porte d’entrée"), {}, QStringLiteral("600/a.png")},
                       {backend.url("/api/v1/photos/b.png"), QStringLiteral("Après"), {}, {}, QStringLiteral("600/b.png")},
                       {QStringLiteral("  "), QStringLiteral("Sans chemin"), {}, {}, {}}};
        // The copy shares the address of photo a but has its own path, so one fetch serves both
        // while each can be named in a deletion. Of these two entries only the extra one becomes a
        // supplementary tile.
        task.supplementaryPhotos = {{QStringLiteral("photos/a.png"), QStringLiteral("Copie"), {}, QStringLiteral("extra"), QStringLiteral("600/copie-a.png")},
                                    {QStringLiteral("photos/d.png"), QStringLiteral("Rappel"), {}, QStringLiteral("complements"), QStringLiteral("600/d.png")}};
        // The second note must stay out of the panel: the blocks test looks for both texts and
        // expects to find only the first.
        task.supplementaryNotes = {{QStringLiteral("note"), QStringLiteral("Accès"), QStringLiteral("Par la cour")},
                                   {QStringLiteral("informations_complementaires"), QStringLiteral("Infos"), QStringLiteral("Caché")}};
        task.assistantAnswers = {{QStringLiteral("q1"), QStringLiteral("Travail terminé ?"), QStringLiteral("Non"), QStringLiteral("done"), true},
                                 {QStringLiteral("informations_complementaires"), QStringLiteral("Infos"), QStringLiteral("x"), {}, false}};
        task.jobSheet = DetailJobSheet{QStringLiteral("Fiche pose"), QStringLiteral("  "), {}};
        return task;
    }

    // Returns the text of the last bar found in the root's window, or an empty string when there
    // is none. A bar from an earlier step may still be found, so a later wait should compare the
    // text it expects.
    static QString lastSnack(QWidget* root)
    {
        const QList<TiskrelSnackBar*> bars = root->window()->findChildren<TiskrelSnackBar*>();
        return bars.isEmpty() ? QString() : bars.constLast()->text();
    }
    // Counts visible widgets by object name, and by their photoPath property when a path is given.
    // Widgets queued for deletion are dropped first, or a tile removed a moment ago could still be
    // counted. An empty path means no filter, so tiles without a path cannot be counted
    // separately.
    static int tiles(QWidget* root, const QString& key, const QString& path = {})
    {
        kit::dropDeleted();
        int count = 0;
        for (QWidget* tile : root->findChildren<QWidget*>(key))
            if (tile->isVisible() && (path.isEmpty() || tile->property("photoPath").toString() == path))
                ++count;
        return count;
    }
    int photoRequests() const
    {
        int count = 0;
        for (const RecordedRequest& request : backend.requests())
            if (request.path.startsWith(QLatin1String("/api/v1/photos/")))
                ++count;
        return count;
    }
};

} // namespace

TEST_F(PrestationEvidenceTest, BlocksPicturesAndDeleteButtons)
{
    PrestationDetailData task = evidenceTask();
    // Two more addresses that must not be fetched bring the photos to five: a and b load, while
    // the blank, file: and data: ones show the placeholder.
    task.photos.append({QStringLiteral("file:///etc/hosts"), QStringLiteral("Fichier"), {}, {}, {}});
    task.photos.append({QStringLiteral("data:image/png;base64,AAAA"), QStringLiteral("Données"), {}, {}, {}});
    RightPanelContent panel(task, {});
    panel.resize(900, 1000);
    panel.show();
    // Two addresses, one fetch each, though a and its copy appear twice; none carries our sign-in.
    ASSERT_TRUE(kit::waitUntil([&] {
        return panel.findChildren<QWidget*>(QStringLiteral("prestation-photo-missing")).size() >= 3;
    }));
    // Complement photo d is not drawn as a supplementary photo and adds no request either.
    EXPECT_EQ(photoRequests(), 2);
    for (const RecordedRequest& request : backend.requests())
        if (request.path.startsWith(QLatin1String("/api/v1/photos/")))
            EXPECT_FALSE(request.hasHeader(QStringLiteral("authorization"))) << request.path.toStdString();
    int missingWithText = 0;
    // The object's presence is not enough: the placeholder must be visible and carry its message
    // to count.
    for (QWidget* missing : panel.findChildren<QWidget*>(QStringLiteral("prestation-photo-missing")))
        if (missing->isVisible() && kit::byText(missing, QStringLiteral("Photo introuvable")))
            ++missingWithText;
    EXPECT_EQ(missingWithText, 3) << "the blank address, file: and data:";

    EXPECT_EQ(tiles(&panel, "prestation-photo-tile"), 5);
    EXPECT_EQ(tiles(&panel, "prestation-photo-delete"), 3) << "only photos with a path: a, b and the supplementary copy";
    EXPECT_EQ(tiles(&panel, "prestation-photo-wrap-tile"), 1) << "complement photos are not supplementary ones";
    const QString texts = kit::visibleTexts(&panel).join(u'|');
    EXPECT_TRUE(texts.contains(QStringLiteral("Par la cour")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Caché")));
    EXPECT_TRUE(texts.contains(QStringLiteral("0 réponse(s)")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Aucune réponse enregistrée.")));
    auto* action = kit::byKey<QPushButton>(&panel, "prestation-answer-action", true);
    ASSERT_NE(action, nullptr);
    EXPECT_FALSE(action->isEnabled()) << "follow-ups are not loaded";
}

TEST_F(PrestationEvidenceTest, DeletingHidesEveryReturnedPathAndACancelOrFailureNothing)
{
    std::shared_ptr<int> answer = std::make_shared<int>(500);
    // The handler holds its own copy of the shared pointer, so the test can switch from refusal to
    // success by changing the number, without registering the route again.
    backend.on("DELETE", "/api/v1/daily-services/interventions/600/photos", [answer](const RecordedRequest&) {
        if (*answer != 200)
            return FakeResponse::json(*answer, R"({"message": "Photo verrouillée."})");
        return FakeResponse::json(200, R"({"success": true, "data": {"deleted": ["600/a.png", "600/copie-a.png"]}})");
    });
    // Each deletion is the kit's press: nothing goes out outside it.
    const kit_writes::Watch watch;
    RightPanelContent panel(evidenceTask(), {});
    panel.resize(900, 1000);
    panel.show();
    ASSERT_EQ(tiles(&panel, "prestation-photo-tile"), 3);
    // Presses delete on the first visible tile and returns the accept button unpressed, leaving
    // the decision to the caller. The tile is looked up afresh on each call: once 600/a.png is
    // gone, the same call reaches 600/b.png.
    const auto deleteFirst = [&] {
        kit::dropDeleted();
        QWidget* tile = kit::byKey(&panel, "prestation-photo-tile", true);
        kit::click(kit::byKey(tile, "prestation-photo-delete", true));
        return kit::waitForControl(panel.window(), "confirm-accept");
    };

    // Cancelled: nothing sent, nothing hidden.
    ASSERT_NE(deleteFirst(), nullptr);
    EXPECT_NE(kit::byText(panel.window(), QStringLiteral("Le fichier sera effacé définitivement, sans retour possible.")), nullptr);
    kit::click(kit::byKey(panel.window(), "confirm-cancel", true));
    // The dialog has to be gone before the next deletion, or its old accept button could be found
    // instead of the new one.
    ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(panel.window(), "confirm-accept", true); }));
    EXPECT_EQ(backend.count("DELETE", "/api/v1/daily-services/interventions/600/photos"), 0);

    // Refused: said as the message alone, nothing hidden.
    kit::click(deleteFirst());
    ASSERT_TRUE(kit::waitUntil([&] { return !lastSnack(&panel).isEmpty(); }))
        << backend.count("DELETE", "/api/v1/daily-services/interventions/600/photos");
    EXPECT_EQ(lastSnack(&panel).toStdString(), "Photo non supprimée : Photo verrouillée.");
    EXPECT_EQ(tiles(&panel, "prestation-photo-tile"), 3);
    EXPECT_EQ(tiles(&panel, "prestation-photo-wrap-tile"), 1);

    // Done: the photo and the copy the server removed with it go from every block.
    *answer = 200;
    kit::click(deleteFirst());
    // The bar of the refusal may still exist, so the wait compares the whole text instead of
    // checking that a bar is there.
    ASSERT_TRUE(kit::waitUntil([&] { return lastSnack(&panel) == u"Photo supprimée."; })) << lastSnack(&panel).toStdString();
    EXPECT_EQ(tiles(&panel, "prestation-photo-tile", QStringLiteral("600/a.png")), 0);
    // Three tiles less photo a leaves b and the photo with the blank address.
    EXPECT_EQ(tiles(&panel, "prestation-photo-tile"), 2);
    EXPECT_EQ(tiles(&panel, "prestation-photo-wrap-tile"), 0);
    EXPECT_NE(kit::byKey(&panel, "prestation-supplementary", true), nullptr) << "its items still show";
    EXPECT_TRUE(panel.deletedPhotoPaths().contains(QStringLiteral("600/copie-a.png")));
    const RecordedRequest sent = backend.requests("DELETE", "/api/v1/daily-services/interventions/600/photos").constLast();
    // The request names the pressed photo alone; the path of its copy comes from the deleted list
    // in the answer.
    EXPECT_EQ(Json::parse(sent.body.toStdString())["photo"], "600/a.png");
    EXPECT_EQ(watch.outside(), QStringList());

    // The last one with a path gone; the photo without a path has no button to delete it.
    kit::click(deleteFirst());
    // The route still answers with the paths of a and its copy, yet b goes too: the pressed photo
    // is hidden along with whatever paths are returned. That takes the tiles from 2 to 1.
    ASSERT_TRUE(kit::waitUntil([&] { return tiles(&panel, "prestation-photo-tile") == 1; }));
    EXPECT_EQ(tiles(&panel, "prestation-photo-delete"), 0);
}

TEST_F(PrestationEvidenceTest, TheLastPhotoGoneShowsNone)
{
    backend.on("DELETE", "/api/v1/daily-services/interventions/600/photos", 200, R"({"data": {}})");
    PrestationDetailData task = evidenceTask();
    // The braces copy photo b before the assignment replaces the list it is read from. With one
    // main photo left, its deletion empties that block although the supplementary copy remains.
    task.photos = {task.photos.at(1)};
    RightPanelContent panel(task, {});
    panel.resize(900, 1000);
    panel.show();
    kit::dropDeleted();
    kit::click(kit::byKey(&panel, "prestation-photo-delete", true));
    kit::click(kit::waitForControl(panel.window(), "confirm-accept"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&panel, QStringLiteral("Aucune photo")); }));
    EXPECT_TRUE(panel.deletedPhotoPaths().contains(QStringLiteral("600/b.png"))) << "an answer without paths hides the photo itself";
}

TEST_F(PrestationEvidenceTest, ADeletionThatSucceedsWhileHiddenIsKept)
{
    // Holding the answer lets the test hide the panel after the DELETE has gone out and before it
    // succeeds. The panel must record the path while out of sight.
    backend.on("DELETE", "/api/v1/daily-services/interventions/600/photos",
               held.hold(FakeResponse::json(200, R"({"success": true, "data": {"deleted": ["600/b.png"]}})")));
    PrestationDetailData task = evidenceTask();
    // The order is swapped so that b, the path in the held answer, is on the first tile and gets
    // the press.
    task.photos = {task.photos.at(1), task.photos.at(0)};
    RightPanelContent panel(task, {});
    panel.resize(900, 1000);
    panel.show();
    kit::dropDeleted();
    kit::click(kit::byKey(kit::byKey(&panel, "prestation-photo-tile", true), "prestation-photo-delete", true));
    kit::click(kit::waitForControl(panel.window(), "confirm-accept"));
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    panel.hide();
    held.release();
    // An answer sent is not yet an answer handled. The waits follow it until the path is recorded,
    // and only then is the panel shown again.
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1; }));
    ASSERT_TRUE(kit::requestsEnded());
    ASSERT_TRUE(kit::waitUntil([&] { return panel.deletedPhotoPaths().contains(QStringLiteral("600/b.png")); }));
    panel.show();
    EXPECT_EQ(tiles(&panel, "prestation-photo-tile", QStringLiteral("600/b.png")), 0);
    EXPECT_EQ(tiles(&panel, "prestation-photo-tile", QStringLiteral("600/a.png")), 1);
}

TEST_F(PrestationEvidenceTest, TheViewerShowsThePictureOrSaysItCannot)
{
    PrestationDetailData task = evidenceTask();
    task.photos = {task.photos.at(1), {QStringLiteral("file:///etc/hosts"), QStringLiteral("Fichier"), {}, {}, QStringLiteral("600/f.png")}};
    QWidget window;
    window.resize(1000, 800);
    PhotoLoader loader;
    // The null argument leaves the block without a panel to edit, so it has no delete buttons even
    // though both photos have a path.
    QWidget* block = _photosBlock(task, nullptr, &loader, &window);
    block->setGeometry(0, 0, 900, 260);
    window.show();
    EXPECT_EQ(tiles(&window, "prestation-photo-delete"), 0) << "no deletion without the editing panel";
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&window, "prestation-photo-missing", true); }));
    // The pictures come in the order of the photos: index 0 is b, which loads, and index 1 is the
    // file: address, which does not.
    const QList<QWidget*> pictures = window.findChildren<QWidget*>(QStringLiteral("prestation-photo-picture"));
    ASSERT_EQ(pictures.size(), 2);
    for (const bool loads : {true, false}) {
        kit::click(pictures.at(loads ? 0 : 1));
        QWidget* close = kit::waitForControl(&window, "prestation-viewer-close");
        ASSERT_NE(close, nullptr);
        QWidget* download = kit::byKey(&window, "prestation-viewer-download", true);
        EXPECT_TRUE(kit::waitUntil([&] { return download->isEnabled() == loads; }));
        EXPECT_EQ(kit::byKey(&window, "prestation-viewer-missing", true) != nullptr, !loads);
        EXPECT_EQ(close->toolTip(), "Fermer");
        EXPECT_EQ(download->toolTip(), "Télécharger");
        kit::click(close);
        // Waiting for the viewer to close keeps the next turn from picking up the close button of
        // the previous one.
        ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(&window, "prestation-viewer-close", true); }));
    }
    EXPECT_EQ(photoRequests(), 1) << "the viewer takes the tile's picture";
}
