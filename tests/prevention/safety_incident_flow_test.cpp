/*
 * Takes the incident flow from an empty place to the request the server receives, and compares the
 * JSON sent. The steps run from 0 to 3: place, then types with description and photos, then
 * confirmation, then decision. Tests fill them in that order, because the first three refuse to
 * move on while a required answer is missing, and then press the main button to send. Photos come
 * through the faked file picker or straight from _appendPhotos. The last tests cover what follows
 * a send: a refusal, an answer that never came, and a flow with no page beneath it.
 */
#include "safety_flow_kit.h"

#include "core/http/authenticated_http_client.h"
#include "core/ui/page_registry.h"
#include "prevention/prevention_page.h"
#include "prevention/prevention_pages.h"
#include "prevention/safety_incident_flow.h"
#include "prevention/safety_risk_page.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

// Runs a tool on a file, giving its standard output.
QByteArray incidentTool(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    // A tool that cannot start prints nothing, so the caller's comparison fails rather than the
    // test hanging; a slow one is given 30 seconds.
    tool.start(program, arguments);
    tool.waitForFinished(30000);
    return tool.readAllStandardOutput();
}

// The bytes are plain text, not a picture, which lets a test spell out the base64 it expects:
// "photo-1" is sent as "cGhvdG8tMQ==".
SafetyPhoto incidentPhoto(int index)
{
    return {QByteArray("photo-") + QByteArray::number(index), QStringLiteral("p%1.jpg").arg(index), QStringLiteral("image/jpeg")};
}

class SafetyIncidentFlowTest : public SafetyFlowFixture {
protected:
    SafetyIncidentFlowPage* openIncident()
    {
        return open(new SafetyIncidentFlowPage(service, &safetyPosition));
    }
    // The cast is unchecked, so this is only for tests whose `flow` is an incident page.
    SafetyIncidentFlowPage* incident() const { return static_cast<SafetyIncidentFlowPage*>(flow); }
    // Picture files for the gallery, each a different colour.
    QStringList pictures(int count)
    {
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            // The width carries the index: pictures 0, 1 and 2 are 64, 65 and 66 pixels wide. The
            // JPEG test uses it to check that each photo kept its place in the list.
            QImage picture(64 + i, 48, QImage::Format_RGB32);
            picture.fill(QColor::fromHsv((i * 37) % 360, 200, 220));
            // `made` goes on counting between calls, so names never repeat within a test:
            // pictures(8) ends with photo-8-7.png and a following pictures(5) starts at
            // photo-9-0.png.
            const QString path = dir.filePath(QStringLiteral("photo-%1-%2.png").arg(++made).arg(i));
            picture.save(path, "PNG");
            paths << path;
        }
        return paths;
    }
    // Picks the files and waits until the photos that fit are all shown.
    void pick(const QStringList& paths)
    {
        // The picker's answer has to be there before the gallery entry is clicked.
        plugins.openFilesAnswers = {paths};
        // Worked out before anything is added, as it depends on the photos already there. With 8
        // there and 5 picked, 13 is cut to the limit of 10.
        const int expected = std::min(int(incident()->photos().size() + paths.size()), SafetyIncidentFlowPage::kMaxPhotos);
        tap("safety-add-photos");
        // The gallery entry only comes up after the tap, so it is waited for, and it is looked up
        // from the stack rather than from the flow.
        QWidget* entry = kit::waitForControl(stack.get(), QStringLiteral("safety-photo-gallery"));
        ASSERT_NE(entry, nullptr);
        kit::click(entry);
        // Photos are added some time after the click. The wait goes by the thumbnails, then the
        // page's own list has to agree with them.
        ASSERT_TRUE(kit::waitUntil([this, expected] { return thumbnails().size() == expected; }));
        ASSERT_EQ(incident()->photos().size(), expected);
    }
    QList<QWidget*> thumbnails() const
    {
        QList<QWidget*> shown;
        // isHidden() rather than isVisible(): it is false for a thumbnail that is merely on a step
        // not being shown, so the photos can be counted from any step. Thumbnails hidden
        // themselves are left out.
        for (QWidget* widget : flow->findChildren<QWidget*>(QStringLiteral("safety-photo")))
            if (!widget->isHidden())
                shown << widget;
        return shown;
    }
    QPushButton* addButton() const { return kit::byKey<QPushButton>(flow, QStringLiteral("safety-add-photos")); }
    void toTypes()
    {
        typePlace();
        next();
        ASSERT_EQ(flow->step(), 1);
    }
    // Ends a flow that stands on its last step with every answer given. It registers its own 201,
    // replacing whatever the test had set for this route, so a test with other answers presses
    // next() itself.
    void send()
    {
        backend.on("POST", "/g/safety/incidents", 201, R"({"data":{"id":"90","reference":"IN-90"}})");
        next();
        ASSERT_TRUE(kit::waitUntil([this] { return closed(); }));
    }

    FakePlugins plugins;
    QTemporaryDir dir;
    int made = 0;
};

} // namespace

TEST_F(SafetyIncidentFlowTest, StepChecksTheProcedureCardAndBackAndForth)
{
    openIncident();
    EXPECT_EQ(flow->title(), "Déclarer un incident");
    // The procedure's text under the fallback title.
    EXPECT_EQ(kit::byKey<QLabel>(flow, "safety-incident-procedure-title")->text(), "Que faire en cas d’incident ?");
    EXPECT_TRUE(kit::visibleTexts(flow).contains("Mettez la personne en sécurité et appelez le 112."));

    const QList<QPair<int, const char*>> messages{{0, "Renseignez le client et l’adresse."},
                                                  {1, "Choisissez au moins un type d’incident."},
                                                  {2, "Indiquez si le signalement est confirmé."}};
    next();
    EXPECT_EQ(shownError(), QString::fromUtf8(messages[0].second));
    typePlace();
    next();
    // The first press leaves the place, the second is refused for want of a type, so the step
    // stays at 1.
    next();
    EXPECT_EQ(flow->step(), 1);
    EXPECT_EQ(shownError(), QString::fromUtf8(messages[1].second));
    // Tapped as 2 then 1 to show that the order of choice is kept, both in types() and in
    // "type_ids".
    tap("safety-type-2");
    tap("safety-type-1");
    typeInto("safety-incident-description", "Chute dans la cage");
    incident()->_appendPhotos({incidentPhoto(1)});
    next();
    next();
    EXPECT_EQ(flow->step(), 2);
    EXPECT_EQ(shownError(), QString::fromUtf8(messages[2].second));
    // Going back also clears the error of the step being left.
    back();
    EXPECT_EQ(shownError(), "");
    back();
    EXPECT_EQ(flow->step(), 0);
    // Two presses go from step 0 to step 2 with nothing typed again: the place, the types and the
    // photo were kept.
    next();
    next();
    tap("safety-confirmed-yes");
    next();
    EXPECT_EQ(flow->step(), 3);
    // "Décision" has no check; the decisions in the server's order, "Plus tard" chosen.
    QStringList decisions;
    // Searches the content of the decision step alone, so choice tiles of other steps cannot slip
    // into the list.
    for (SafetyChoice* tile : flow->frame()->content(3)->findChildren<SafetyChoice*>())
        decisions << tile->objectName();
    EXPECT_EQ(decisions, (QStringList{"safety-decision-continue", "safety-decision-continue_with_restrictions",
                                      "safety-decision-stopped", "safety-decision-later"}));
    EXPECT_TRUE(kit::byKey<SafetyChoice>(flow, "safety-decision-later")->isSelected());
    tap("safety-decision-stopped");
    // All the way back to step 0 and forward to step 3 again, before checking that each answer
    // survived the round trip.
    back();
    back();
    back();
    next();
    next();
    next();
    EXPECT_EQ(incident()->types(), (QStringList{"2", "1"}));
    EXPECT_EQ(incident()->photos().size(), 1);
    EXPECT_EQ(thumbnails().size(), 1);
    EXPECT_EQ(incident()->confirmed(), true);
    EXPECT_EQ(incident()->decision(), "stopped");
    EXPECT_TRUE(kit::byKey<SafetyChoice>(flow, "safety-decision-stopped")->isSelected());
    EXPECT_EQ(mainButton()->text(), "Enregistrer l’incident");
    send();
    // Typed by hand: no coordinate at all.
    EXPECT_EQ(json::dump(sent("POST", "/g/safety/incidents")),
              R"({"client_name":"Villa Nord","street":"Rue Haute","street_number":"","postal_code":"1000","city":"Bruxelles",)"
              R"("type_ids":["2","1"],"description":"Chute dans la cage","report_confirmed":true,"responsible_decision":"stopped",)"
              R"("photos_base64":[{"data":"cGhvdG8tMQ==","filename":"p1.jpg","mime_type":"image/jpeg"}]})");
}

TEST_F(SafetyIncidentFlowTest, NoProcedureTextNoCardAndNoTypesCannotPass)
{
    // Replaces the fixture's lists and must come before the page opens and reads them. A title
    // without a text gives no card, and null decisions do not keep the frame from showing.
    backend.on("GET", "/g/safety/lists", 200,
               R"({"data":{"incident_types":[],"contact":{"incident_procedure_title":"Procédure"},"incident_decisions":null}})");
    openIncident();
    EXPECT_EQ(kit::byKey<QWidget>(flow, "safety-incident-procedure"), nullptr);
    toTypes();
    next();
    EXPECT_EQ(flow->step(), 1);
    EXPECT_EQ(shownError(), "Choisissez au moins un type d’incident.");
}

TEST_F(SafetyIncidentFlowTest, TenPhotosAtMostAndTheAddButtonFollows)
{
    openIncident();
    toTypes();
    EXPECT_EQ(addButton()->text(), "Ajouter des photos");
    pick(pictures(8));
    EXPECT_EQ(incident()->photos().size(), 8);
    EXPECT_EQ(addButton()->text(), "Ajouter");
    // Five picked with eight there: the first two kept, the add button gone.
    const QStringList five = pictures(5);
    pick(five);
    ASSERT_EQ(incident()->photos().size(), 10);
    // Indexes 8 and 9 hold the first two of the five, in the order picked. The name keeps its base
    // but ends in .jpg, because the flow turns the PNG into a JPEG.
    EXPECT_EQ(incident()->photos()[8].filename, QFileInfo(five[0]).completeBaseName() + ".jpg");
    EXPECT_EQ(incident()->photos()[9].filename, QFileInfo(five[1]).completeBaseName() + ".jpg");
    EXPECT_FALSE(addButton()->isVisible());
    EXPECT_EQ(thumbnails().size(), 10);
    EXPECT_EQ(thumbnails().first()->size(), QSize(88, 88));

    // Removing one of ten brings the count under the limit, which makes the add button come back.
    kit::click(thumbnails()[3]->findChild<QPushButton*>("safety-photo-remove"));
    ASSERT_TRUE(kit::waitUntil([this] { return addButton()->isVisible(); }));
    EXPECT_EQ(incident()->photos().size(), 9);
    EXPECT_EQ(addButton()->text(), "Ajouter");
    // The thumbnails are looked up again on each pass, since a removal changes them. The ASSERT on
    // a falling count also keeps the loop from running forever if a removal does nothing.
    while (!thumbnails().isEmpty()) {
        const int before = int(thumbnails().size());
        kit::click(thumbnails().first()->findChild<QPushButton*>("safety-photo-remove"));
        ASSERT_TRUE(kit::waitUntil([this, before] { return thumbnails().size() < before; }));
    }
    EXPECT_TRUE(incident()->photos().isEmpty());
    EXPECT_EQ(addButton()->text(), "Ajouter des photos");
    tap("safety-type-3");
    next();
    tap("safety-confirmed-yes");
    next();
    send();
    // With no photo left the key is absent from the body, not an empty list.
    EXPECT_FALSE(json::has(sent("POST", "/g/safety/incidents"), "photos_base64"));
}

TEST_F(SafetyIncidentFlowTest, TheBodyFollowsThePositionTheAnswerAndTheDecision)
{
    // One pass through the whole flow, with the end of the body it must produce.
    struct Case {
        const char* name;
        bool located;
        const char* confirmation;
        const char* decision; // tile key, or null for "Plus tard"
        const char* comment;
        const char* tail; // the body after "description"
    };
    // A position is sent up to three times: with the place, with the confirmation whether it is
    // yes or no, and with the decision only if one was chosen. The chosen tile travels as
    // "responsible_decision" while the comment travels as "decision", trimmed: "  Voir lundi "
    // becomes "Voir lundi". Without a position none of the coordinate keys appear.
    const QList<Case> cases{
        {"not confirmed, with a position", true, "safety-confirmed-no", nullptr, "",
         R"("report_confirmed":false,"confirmation_latitude":50.85,"confirmation_longitude":4.35})"},
        {"later, with a comment", true, "safety-confirmed-yes", nullptr, "  Voir lundi ",
         R"("report_confirmed":true,"confirmation_latitude":50.85,"confirmation_longitude":4.35,"decision":"Voir lundi"})"},
        {"a decision, with a position", true, "safety-confirmed-yes", "safety-decision-continue_with_restrictions", "",
         R"("report_confirmed":true,"confirmation_latitude":50.85,"confirmation_longitude":4.35,)"
         R"("responsible_decision":"continue_with_restrictions","decision_latitude":50.85,"decision_longitude":4.35})"},
        {"a decision, typed by hand", false, "safety-confirmed-no", "safety-decision-continue", "Ok",
         R"("report_confirmed":false,"responsible_decision":"continue","decision":"Ok"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh holder for each case. The old one already has a value, so closed() would be true
        // at once and send() would not wait for the request.
        result = std::make_shared<std::optional<QVariant>>();
        openIncident();
        typePlace();
        if (c.located) {
            tap("safety-locate");
            ASSERT_TRUE(kit::waitUntil([this] { return incident()->place()->latitude().has_value(); }));
            // The status line is waited for separately from the coordinate, so both are in place
            // before the flow moves on.
            ASSERT_TRUE(kit::waitUntil([this] {
                return kit::byKey<QLabel>(flow, "safety-place-status")->text().startsWith("Position enregistrée (± ");
            }));
        }
        next();
        tap("safety-type-1");
        next();
        tap(QString::fromLatin1(c.confirmation));
        next();
        if (c.decision) {
            tap(QString::fromLatin1(c.decision));
        } else {
            // "Plus tard" is already chosen on arrival, so another tile is tapped first: this
            // checks that going back to it really removes the decision.
            tap("safety-decision-stopped");
            tap("safety-decision-later");
        }
        if (*c.comment)
            typeInto("safety-incident-comment", QString::fromUtf8(c.comment));
        send();
        const QString position = c.located ? QStringLiteral(R"("latitude":50.85,"longitude":4.35,)") : QString();
        // Both parts are filled in by a single arg() call, so text coming from one of them is not
        // searched again for place markers.
        EXPECT_EQ(json::dump(sent("POST", "/g/safety/incidents")).toStdString(),
                  QStringLiteral(R"({"client_name":"Villa Nord","street":"Rue Haute","street_number":"","postal_code":"1000",)"
                                 R"("city":"Bruxelles",%1"type_ids":["1"],"description":"",%2)")
                      .arg(position, QString::fromUtf8(c.tail))
                      .toStdString());
        kit::dropDeleted();
    }
}

// The photos are decoded and examined by the command-line tools base64 and identify, which must be
// installed, so the result does not rest on the same library that wrote them.
TEST_F(SafetyIncidentFlowTest, EachSentPhotoDecodesToThePickedPictureAsAJpeg)
{
    openIncident();
    toTypes();
    const QStringList paths = pictures(3);
    pick(paths);
    tap("safety-type-1");
    next();
    tap("safety-confirmed-yes");
    next();
    send();
    const Json photos = json::at(sent("POST", "/g/safety/incidents"), "photos_base64");
    ASSERT_EQ(photos.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Json& photo = photos[std::size_t(i)];
        const QString encoded = dir.filePath(QStringLiteral("sent-%1.b64").arg(i));
        QFile file(encoded);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json::text(photo, "data").toLatin1());
        // Closed before the tool runs, so that all of the text is on disk when it reads the file.
        file.close();
        const QByteArray decoded = incidentTool(QStringLiteral("base64"), {QStringLiteral("-d"), encoded});
        const QString decodedPath = dir.filePath(QStringLiteral("sent-%1.jpg").arg(i));
        QFile out(decodedPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(decoded);
        out.close();
        // identify prints format, size and quality: the first photo must give "JPEG 64x48 80" and
        // the third "JPEG 66x48 80". The size is that of the picked picture, so nothing was
        // scaled.
        EXPECT_EQ(QString::fromUtf8(incidentTool(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %wx%h %Q"), decodedPath})),
                  QStringLiteral("JPEG %1x48 80").arg(64 + i));
        EXPECT_EQ(json::text(photo, "filename"), QFileInfo(paths[i]).completeBaseName() + ".jpg");
        EXPECT_EQ(json::text(photo, "mime_type"), "image/jpeg");
    }
}

TEST_F(SafetyIncidentFlowTest, AFailedSendKeepsItsPhotosAndTheNextPressSendsAgain)
{
    // One answer for each POST: the first is refused with a message, the second accepted. send()
    // is not used in this test because it would replace the sequence.
    backend.onSequence("POST", "/g/safety/incidents",
                       {FakeResponse::json(422, R"({"message":"Photo refusée."})"), FakeResponse::json(201, R"({"data":{"id":"90"}})")});
    openIncident();
    toTypes();
    pick(pictures(2));
    tap("safety-type-1");
    typeInto("safety-incident-description", "Chute dans la cage");
    next();
    tap("safety-confirmed-yes");
    next();
    next();
    ASSERT_TRUE(kit::waitUntil([this] { return !snack().isEmpty(); }));
    EXPECT_EQ(snack(), "Photo refusée.");
    EXPECT_FALSE(closed());
    EXPECT_EQ(flow->step(), 3);
    ASSERT_EQ(incident()->photos().size(), 2);
    EXPECT_EQ(thumbnails().size(), 2);
    EXPECT_EQ(json::text(incident()->body(), "description"), "Chute dans la cage");
    // A disabled button ignores clicks, so the second press waits until the flow has enabled it
    // again.
    ASSERT_TRUE(kit::waitUntil([this] { return mainButton()->isEnabled(); }));
    next();
    ASSERT_TRUE(kit::waitUntil([this] { return closed(); }));
    const QList<RecordedRequest> posts = backend.requests("POST", "/g/safety/incidents");
    ASSERT_EQ(posts.size(), 2);
    // The retry sends the very same bytes, photos included: the refusal changed nothing in what
    // was filled in.
    EXPECT_EQ(posts[0].body, posts[1].body);
    EXPECT_EQ(json::at(json::parse(posts[1].body), "photos_base64").size(), 2u);
}

TEST_F(SafetyIncidentFlowTest, AsTheFirstPageOfItsSpaceTheIncidentListTakesItsPlace)
{
    // The home shell's create entry: the flow alone on its navigator, with its own client.
    registerPreventionPages();
    // Answers the list page that takes over once the incident is sent.
    backend.on("GET", "/g/safety/incidents", 200, R"({"data":[{"id":90,"reference":"IN-90","client_name":"Villa Nord"}],"meta":{"total":1}})");
    QWidget* created = PageRegistry::pageOrPlaceholder("SafetyIncidentFlowPage", {}, PageContext{"Incident"});
    // open() is not used here, so `flow` is set by hand for the step helpers. `result` stays empty
    // too, which is why the end is seen on the stack and not through closed().
    flow = qobject_cast<SafetyFlowPage*>(created);
    ASSERT_NE(flow, nullptr);
    // Takes the place of the fixture's root, leaving the flow with no page under it to return to.
    stack->setRoot(created);
    ASSERT_TRUE(kit::waitUntil([this] { return flow->display() == SafetyFlowPage::Display::frame; }));
    typePlace();
    next();
    tap("safety-type-1");
    next();
    tap("safety-confirmed-yes");
    next();
    backend.on("POST", "/g/safety/incidents", 201, R"({"data":{"id":"90"}})");
    next();
    PreventionPage* list = nullptr;
    ASSERT_TRUE(kit::waitUntil([this, &list] { return (list = qobject_cast<PreventionPage*>(stack->top())) != nullptr; }));
    EXPECT_EQ(list->selectedTab(), 3);
    // Still one page: the list replaced the flow instead of being pushed on top of it.
    EXPECT_EQ(stack->count(), 1);
    EXPECT_NE(kit::waitForControl(list, "safety-incident-90"), nullptr);
    EXPECT_EQ(backend.count("POST", "/g/safety/incidents"), 1);
    // The registry is shared by the whole process, so the pages registered above are taken out
    // again for the tests that follow.
    PageRegistry::unregisterPage("PreventionPage");
    PageRegistry::unregisterPage("SafetyAnalysisFlowPage");
    PageRegistry::unregisterPage("SafetyLmraFlowPage");
    PageRegistry::unregisterPage("SafetyIncidentFlowPage");
}

// An incident whose answer never came may be recorded: before it is sent
// again the list is read, and the record found there ends the flow instead
// of a second one.
TEST_F(SafetyIncidentFlowTest, ASendWhoseAnswerNeverCameIsLookedUpBeforeItIsSentAgain)
{
    // Long enough for the request to reach the held answer on a loaded
    // machine: at 300 ms the client sometimes gave up before the server had
    // read it, and the hold never saw it arrive.
    ScopedTunable quick{AuthenticatedHttpClient::kResponseHeadLimit, 2000ms};
    struct Case {
        const char* name;
        const char* listed; // the incidents list read before sending again
        int posts;          // POSTs in all
    };
    // The first record matches the client, description and confirmation entered below, so it is
    // taken as the lost one and nothing more is sent. The second differs in its description alone,
    // and the incident is posted again.
    const QList<Case> cases{
        {"recorded unseen", R"({"data":[{"id":"91","client_name":"Villa Nord","description":"Chute d echelle","report_confirmed":true}]})", 1},
        {"another one listed", R"({"data":[{"id":"12","client_name":"Villa Nord","description":"Autre","report_confirmed":true}]})", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counts below are for one case, so the requests of the previous one are forgotten.
        backend.clearRequests();
        result = std::make_shared<std::optional<QVariant>>();
        HeldAnswers held;
        backend.on("POST", "/g/safety/incidents", held.hold(FakeResponse::json(201, R"({"data":{"id":"91"}})")));
        backend.on("GET", "/g/safety/incidents", 200, c.listed);
        openIncident();
        typePlace();
        next();
        tap("safety-type-1");
        typeInto("safety-incident-description", QStringLiteral("Chute d echelle"));
        next();
        tap("safety-confirmed-yes");
        next();
        next();
        // Both are needed: the request did reach the server, and the flow has stopped waiting for
        // its answer.
        ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1 && !flow->isBusy(); }));
        EXPECT_FALSE(closed());

        // Let go only after the client gave up, so this 201 cannot end the first send. The next
        // POST, if there is one, gets the answer with id 92.
        held.release();
        backend.on("POST", "/g/safety/incidents", 201, R"({"data":{"id":"92"}})");
        next();
        ASSERT_TRUE(kit::waitUntil([this] { return closed(); }));
        // A single read of the list for the two presses: the first send goes out without it.
        EXPECT_EQ(backend.count("GET", "/g/safety/incidents"), 1);
        EXPECT_EQ(backend.count("POST", "/g/safety/incidents"), c.posts);
        const Json record = json::parse(result->value().toString().toUtf8());
        // The returned record shows where it came from: 91 was found in the list, 92 is the answer
        // to the second POST.
        EXPECT_EQ(json::text(record, "id"), c.posts == 1 ? "91" : "92");
        kit::dropDeleted();
    }
}
