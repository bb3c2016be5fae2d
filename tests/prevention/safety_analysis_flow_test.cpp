/*
 * Walks through the four steps of a safety analysis (place, building type, structural risks,
 * constraints) as a user would, against a fake backend. The fixture keeps the open page in flow,
 * and its helpers press the buttons, type, and read the message or snack bar shown. A page opened
 * without a record ends in a POST, one opened with a record in a PUT to that record's id. The last
 * press sends the request, so its answer is scripted before then.
 */
#include "safety_flow_kit.h"

#include "support/held_answers.h"

#include <QPlainTextEdit>

namespace {

// A position source that finishes at once without a position. Coordinates can then reach a request
// only from the record being completed.
QCoro::Task<std::optional<GeoPosition>> analysisNoPosition() { co_return std::nullopt; }

class SafetyAnalysisFlowTest : public SafetyFlowFixture {
protected:
    // An empty record starts a new analysis, a filled one completes an existing analysis.
    SafetyAnalysisFlowPage* openAnalysis(Json record = Json())
    {
        return open(new SafetyAnalysisFlowPage(service, std::move(record), &analysisNoPosition));
    }
    // The cast is unchecked, so call this only after openAnalysis() has put its page in flow.
    SafetyAnalysisFlowPage* analysis() const { return static_cast<SafetyAnalysisFlowPage*>(flow); }
};

// The record names its building type, risks and constraints by label, while the requests carry
// ids, so the page has to look each label up in the lists it loads.
const char* kAnalysisRecord = R"({"id":"17","client_name":"Villa Nord","street":"Rue Haute","street_number":"4",
  "postal_code":"1000","city":"Bruxelles","latitude":50.5,"longitude":4.0,"building_type":"Chalet",
  "structural_risks":["Toiture fragile","Plomb","Amiante"],"specific_constraints":["Accès étroit"],
  "custom_structural_risk":"Poutres","custom_constraint":""})";

} // namespace

TEST_F(SafetyAnalysisFlowTest, EachStepSaysWhatIsMissingAndBackClearsIt)
{
    openAnalysis();
    EXPECT_EQ(flow->title(), "Nouvelle analyse");
    EXPECT_EQ(mainButton()->text(), "Continuer");
    EXPECT_FALSE(flow->frame()->backButton()->isVisible());

    // Each step's failing check, then what makes it pass.
    struct Case {
        const char* message;
        std::function<void()> fill;
    };
    // The position in this list is the number of the step, which the loop relies on.
    const QList<Case> cases{
        {"Renseignez le client et l’adresse.", [this] { typePlace(); }},
        {"Choisissez un type de bâtiment.", [this] { tap("safety-building-2"); }},
        {"Cochez au moins un risque structurel ou décrivez-le dans « Autre ».", [this] { tap("safety-risk-3"); }},
        {"Cochez au moins une contrainte ou décrivez-la dans « Autre ».",
         [this] { typeInto("safety-custom-constraint", "  Grue "); }},
    };
    // Each round starts on a step not yet filled in: a press on the main button must stay there
    // with the message, then the step is filled and the next press moves on to the following
    // round's step.
    for (int step = 0; step < cases.size(); ++step) {
        SCOPED_TRACE(step);
        if (step == 3) {
            // Spaces alone are no constraint.
            typeInto("safety-custom-constraint", "   ");
            next();
            EXPECT_EQ(shownError(), QString::fromUtf8(cases[step].message));
            // Empties the field again, so that the common check below starts from a step with
            // nothing in it.
            kit::byKey<QPlainTextEdit>(flow, "safety-custom-constraint")->clear();
        }
        next();
        EXPECT_EQ(flow->step(), step);
        EXPECT_EQ(shownError(), QString::fromUtf8(cases[step].message));
        if (step > 0) {
            // "Retour" clears the message; forward again shows it again.
            back();
            EXPECT_EQ(shownError(), "");
            EXPECT_FALSE(flow->errorMessage().has_value());
            next();
            EXPECT_EQ(flow->step(), step);
        }
        cases[step].fill();
        // On the last step the same press would send the analysis, so it is left for after the
        // walk back and forth.
        if (step < 3) {
            next();
            EXPECT_EQ(shownError(), "");
        }
    }
    EXPECT_EQ(flow->step(), 3);
    EXPECT_EQ(mainButton()->text(), "Enregistrer l’analyse");

    // Back to "Lieu" and forward again: every tick and text kept.
    back();
    back();
    back();
    EXPECT_EQ(flow->step(), 0);
    EXPECT_EQ(kit::byKey<QLineEdit>(flow, "safety-place-client")->text(), "Villa Nord");
    next();
    next();
    next();
    EXPECT_EQ(flow->step(), 3);
    EXPECT_TRUE(kit::byKey<SafetyChoice>(flow, "safety-building-2")->isSelected());
    EXPECT_TRUE(kit::byKey<SafetyChoice>(flow, "safety-risk-3")->isSelected());
    EXPECT_FALSE(kit::byKey<SafetyChoice>(flow, "safety-risk-1")->isSelected());

    backend.on("POST", "/g/safety/analyses", 201, R"({"data":{"id":"40","reference":"AN-40"}})");
    next();
    ASSERT_TRUE(kit::waitUntil([this] { return closed(); }));
    // Comparing the dumped text fixes the order of the keys as well. "  Grue " is sent trimmed,
    // unfilled fields go as empty texts or lists, and there are no coordinates because no position
    // was found.
    EXPECT_EQ(json::dump(sent("POST", "/g/safety/analyses")),
              R"({"client_name":"Villa Nord","street":"Rue Haute","street_number":"","postal_code":"1000","city":"Bruxelles",)"
              R"("building_type_id":"2","structural_risk_ids":["3"],"custom_structural_risk":"",)"
              R"("specific_constraint_ids":[],"custom_constraint":"Grue"})");
    // The id in the answer does not lead to a second save.
    EXPECT_EQ(backend.count("PUT", "/g/safety/analyses/40"), 0);
    // The page closes with the saved analysis as JSON text, taken out of its "data" wrapper.
    EXPECT_EQ(json::dump(json::parse((*result)->toString().toUtf8())), R"({"id":"40","reference":"AN-40"})");
}

TEST_F(SafetyAnalysisFlowTest, CompletingMapsLabelsToIdsAndPutsWithTheId)
{
    openAnalysis(flowJson(kAnalysisRecord));
    EXPECT_EQ(flow->title(), "Compléter l’analyse");
    // "Chalet" is no longer a building type; "Plomb" is no longer a risk.
    EXPECT_FALSE(analysis()->buildingType().has_value());
    // The ids follow the record's order and are not sorted; "Plomb" drops out between the two that
    // remain.
    EXPECT_EQ(analysis()->risks(), (QStringList{"2", "1"}));
    EXPECT_EQ(analysis()->constraints(), (QStringList{"c2"}));
    // The record already fills in the place, so the first press passes and the second stops at the
    // building type that could not be matched.
    next();
    next();
    EXPECT_EQ(flow->step(), 1);
    EXPECT_EQ(shownError(), "Choisissez un type de bâtiment.");
    tap("safety-building-1");
    next();
    // A prefilled risk undone and redone goes last.
    tap("safety-risk-2");
    // The first tap left only "1" and this one appends "2", so the request carries 1, 2 where the
    // record gave 2, 1.
    tap("safety-risk-2");
    EXPECT_EQ(kit::byKey<QPlainTextEdit>(flow, "safety-custom-risk")->toPlainText(), "Poutres");
    next();
    next();
    backend.on("PUT", "/g/safety/analyses/17", 200, R"({"data":{"id":"17"}})");
    next();
    ASSERT_TRUE(kit::waitUntil([this] { return closed(); }));
    EXPECT_EQ(backend.count("POST", "/g/safety/analyses"), 0);
    // The coordinates go back as the record had them, though the position source found nothing.
    // The id stands in the address only, not in the body.
    EXPECT_EQ(json::dump(sent("PUT", "/g/safety/analyses/17")),
              R"({"client_name":"Villa Nord","street":"Rue Haute","street_number":"4","postal_code":"1000","city":"Bruxelles",)"
              R"("latitude":50.5,"longitude":4.0,"building_type_id":"1","structural_risk_ids":["1","2"],)"
              R"("custom_structural_risk":"Poutres","specific_constraint_ids":["c2"],"custom_constraint":""})");
}

TEST_F(SafetyAnalysisFlowTest, NoBuildingTypeCannotBePassed)
{
    // With no building type to offer, step 1 has nothing to tap. It must still hold the user back
    // with its message instead of counting as done.
    backend.on("GET", "/g/safety/lists", 200, R"({"data":{"building_types":[],"structural_risks":[]}})");
    openAnalysis();
    typePlace();
    next();
    EXPECT_EQ(flow->step(), 1);
    EXPECT_TRUE(flow->frame()->content(1)->findChildren<SafetyChoice*>().isEmpty());
    next();
    EXPECT_EQ(flow->step(), 1);
    EXPECT_EQ(shownError(), "Choisissez un type de bâtiment.");
}

TEST_F(SafetyAnalysisFlowTest, FailedListsShowTheErrorPaneUntilARetryLoadsThem)
{
    // The first request for the lists fails and the second, made by the retry, succeeds.
    backend.onSequence("GET", "/g/safety/lists",
                       {FakeResponse::json(500, R"({"message":"Base indisponible."})"), FakeResponse::json(200, kFlowLists)});
    auto* page = open(new SafetyAnalysisFlowPage(service, Json(), &analysisNoPosition), false);
    ASSERT_TRUE(kit::waitUntil([page] { return page->display() == SafetyFlowPage::Display::failed; }));
    EXPECT_EQ(page->failure(), "Base indisponible.");
    EXPECT_TRUE(kit::visibleTexts(page).contains("Base indisponible."));
    // Until the lists are there the title is neutral; it says that the analysis is new only once
    // the form is shown.
    EXPECT_EQ(page->title(), "Analyse");
    kit::click(kit::byText(page, "Réessayer"));
    ASSERT_TRUE(kit::waitUntil([page] { return page->display() == SafetyFlowPage::Display::frame; }));
    EXPECT_EQ(backend.count("GET", "/g/safety/lists"), 2);
    EXPECT_EQ(page->title(), "Nouvelle analyse");
}

TEST_F(SafetyAnalysisFlowTest, AFailedSaveKeepsEverythingAndTheNextPressSendsAgain)
{
    // The first save is refused and the second accepted, with nothing changed in between.
    backend.onSequence("PUT", "/g/safety/analyses/17",
                       {FakeResponse::json(422, R"({"message":"Adresse invalide."})"), FakeResponse::json(200, R"({"data":{"id":"17"}})")});
    openAnalysis(flowJson(kAnalysisRecord));
    next();
    // The record's "Chalet" matches no building type, so one has to be chosen before the steps can
    // be passed.
    tap("safety-building-2");
    next();
    next();
    next();
    ASSERT_TRUE(kit::waitUntil([this] { return !snack().isEmpty(); }));
    EXPECT_EQ(snack(), "Adresse invalide.");
    EXPECT_FALSE(flow->isBusy());
    EXPECT_FALSE(closed());
    EXPECT_EQ(flow->step(), 3);
    EXPECT_TRUE(mainButton()->isEnabled());
    EXPECT_EQ(mainButton()->text(), "Enregistrer l’analyse");
    next();
    ASSERT_TRUE(kit::waitUntil([this] { return closed(); }));
    const QList<RecordedRequest> puts = backend.requests("PUT", "/g/safety/analyses/17");
    ASSERT_EQ(puts.size(), 2);
    // Equal bodies show that the failed save neither dropped nor altered an entry.
    EXPECT_EQ(puts[0].body, puts[1].body);
}

TEST_F(SafetyAnalysisFlowTest, BusyWhileSavingAndClosedMeanwhileShowsNothing)
{
    HeldAnswers held;
    // The answer is an error held back until the page has gone, so its message would have to show
    // up late.
    backend.on("PUT", "/g/safety/analyses/17", held.hold(FakeResponse::json(500, R"({"message":"Trop tard."})")));
    openAnalysis(flowJson(kAnalysisRecord));
    next();
    tap("safety-building-2");
    next();
    next();
    next();
    // The request has reached the backend by now, so the save is certain to be running when the
    // busy state is read.
    ASSERT_TRUE(kit::waitUntil([&held] { return held.arrived() == 1; }));
    EXPECT_TRUE(flow->isBusy());
    EXPECT_FALSE(mainButton()->isEnabled());
    EXPECT_TRUE(mainButton()->property("tkBusy").toBool());
    EXPECT_FALSE(flow->frame()->backButton()->isEnabled());
    // A second press does nothing while the first one runs.
    next();
    // Closes the page while its save is still waiting, and the next line destroys it. After this,
    // flow must not be used.
    stack->pop();
    kit::dropDeleted();
    held.release();
    // Waits for the answer to have gone out, then settles, so that a late message would have had
    // time to appear.
    ASSERT_TRUE(kit::waitUntil([&held] { return held.answered() == 1; }));
    kit::settle();
    EXPECT_EQ(snack(), "");
    EXPECT_EQ(backend.count("PUT", "/g/safety/analyses/17"), 1);
}
