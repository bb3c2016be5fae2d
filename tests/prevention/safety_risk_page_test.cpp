/*
 * Drives the risk report page through its own widgets against a fake backend: what unlocks the
 * three decision buttons, what a press sends and what survives a failed save. Each test calls
 * openRisk() first, which builds the page over a fixed site record and launches it; the two other
 * helpers then read that same page.
 */
#include "safety_flow_kit.h"

#include "prevention/safety_risk_page.h"
#include "support/test_write.h"

#include <QPlainTextEdit>

namespace {

class SafetyRiskPageTest : public SafetyFlowFixture {
protected:
    // Has to run before enabled() or description(): both go through page, which stays null until
    // it is set here.
    SafetyRiskPage* openRisk()
    {
        const QList<QPair<QString, QString>> decisions{{"continue", "Continuer"}, {"stop", "Arrêter"}, {"prudence", "Prudence"}};
        Json base = flowJson(R"({"client_name":"Villa Nord","street":"Rue Haute","street_number":"","postal_code":"1000",
          "city":"Bruxelles","analysis_id":"7"})");
        page = new SafetyRiskPage(service, decisions, base);
        launch(root, keepResult(root, page, result));
        EXPECT_TRUE(kit::waitUntil([this] { return page->isVisible(); }));
        return page;
    }
    // States come back in the order continue, stop, prudence, so a test compares all three buttons
    // at once.
    QList<bool> enabled() const
    {
        QList<bool> states;
        for (const char* key : {"continue", "stop", "prudence"})
            states << page->decisionButton(QString::fromLatin1(key))->isEnabled();
        return states;
    }
    QPlainTextEdit* description() const { return kit::byKey<QPlainTextEdit>(page, "safety-risk-description"); }

    SafetyRiskPage* page = nullptr;
};

} // namespace

TEST_F(SafetyRiskPageTest, TheDecisionsNeedADescriptionAndTheManagerTold)
{
    openRisk();
    EXPECT_EQ(page->title(), "Signaler un risque");
    const QList<bool> off{false, false, false};
    const QList<bool> on{true, true, true};
    EXPECT_EQ(enabled(), off);
    kit::click(kit::byKey<QWidget>(page, "safety-risk-notified"));
    EXPECT_TRUE(page->notified());
    // Spaces alone describe nothing.
    kit::typeText(description(), "   ");
    EXPECT_EQ(enabled(), off);
    kit::typeText(description(), "Trou");
    EXPECT_EQ(enabled(), on);
    kit::click(kit::byKey<QWidget>(page, "safety-risk-notified"));
    EXPECT_EQ(enabled(), off);
    kit::click(kit::byKey<QWidget>(page, "safety-risk-notified"));
    EXPECT_EQ(enabled(), on);
    description()->clear();
    EXPECT_EQ(enabled(), off);
    // A press that reaches the page anyway says what is missing and sends nothing.
    kit::await(page->_submit(testWrite(), "stop"));
    // The description was just cleared while the manager is still ticked, so one missing condition
    // is enough to stop the submit.
    EXPECT_EQ(snack(), "Décrivez le risque et prévenez votre responsable.");
    EXPECT_EQ(backend.count("POST", "/g/safety/lmra/risks"), 0);

    // Each button in its decision's tone; a key outside the table is grey.
    EXPECT_TRUE(page->decisionButton("stop")->styleSheet().contains("#b91c1c"));
    EXPECT_TRUE(page->decisionButton("continue")->styleSheet().contains("#047857"));
    EXPECT_TRUE(page->decisionButton("prudence")->styleSheet().contains("#475467"));
    EXPECT_GE(page->decisionButton("stop")->minimumHeight(), 52);
}

TEST_F(SafetyRiskPageTest, AFailureKeepsWhatWasTypedAndTheSavedRiskCloses)
{
    // The two presses below take these answers in order: the first fails with 500, the second is
    // saved with 201.
    backend.onSequence("POST", "/g/safety/lmra/risks",
                       {FakeResponse::json(500, R"({"message":"Serveur en panne."})"),
                        FakeResponse::json(201, R"({"data":{"id":4,"decision":"stop","decision_label":"Arrêter"}})")});
    openRisk();
    kit::typeText(description(), "  Trou dans le plancher ");
    kit::click(kit::byKey<QWidget>(page, "safety-risk-notified"));
    kit::click(page->decisionButton("stop"));
    ASSERT_TRUE(kit::waitUntil([this] { return snack() == "Serveur en panne."; }));
    EXPECT_FALSE(page->isBusy());
    // The surrounding spaces are still in the field; they are trimmed only in the body that is
    // sent.
    EXPECT_EQ(description()->toPlainText(), "  Trou dans le plancher ");
    EXPECT_EQ(enabled(), (QList<bool>{true, true, true}));
    kit::click(page->decisionButton("continue"));
    ASSERT_TRUE(kit::waitUntil([this] { return closed(); }));
    // The site fields and analysis_id come from the record given to openRisk(). Empty values such
    // as street_number and action are sent as empty strings, not left out.
    EXPECT_EQ(json::dump(sent("POST", "/g/safety/lmra/risks")),
              R"({"client_name":"Villa Nord","street":"Rue Haute","street_number":"","postal_code":"1000","city":"Bruxelles",)"
              R"("analysis_id":"7","description":"Trou dans le plancher","action":"","manager_notified":true,"decision":"continue"})");
    // The button pressed was "continue" but the server answered "stop", so the page's result is
    // the saved record and not the local choice.
    EXPECT_EQ(json::text(json::parse((*result)->toString().toUtf8()), "decision"), "stop");
}
