/*
 * Fills each flow step by step and takes a picture of every state worth seeing. A test opens its
 * flow on the shared fixture's stack, acts through the tap and type helpers, and calls shoot(),
 * which checks the named widgets and saves the whole stack, before moving on. The bool parameter
 * selects the scheme and is passed on to the saving helper as well. Where a step talks to the
 * server, its answer is registered just before the tap that needs it, so one route can answer
 * differently the second time.
 */
#include "prevention_shots.h"
#include "safety_flow_kit.h"

#include "prevention/safety_lmra_flow.h"

#include "core/ui/theme.h"
#include "prevention/safety_incident_flow.h"
#include "prevention/safety_risk_page.h"
#include "support/screen_checks.h"

#include <QBuffer>
#include <QDir>
#include <QImage>

// Every step of the three flows and the risk page, in both schemes, written
// as PNG files for a look by eye, with the checks of what they drew.
namespace {

// A fixed position that is ready at once, so the locate step gives the same picture on every run
// and needs no device.
QCoro::Task<std::optional<GeoPosition>> shotsPosition() { co_return GeoPosition{50.7167, 4.6075, 12.5, 0}; }

QByteArray shotsPicture(QColor colour)
{
    QImage picture(160, 120, QImage::Format_RGB32);
    picture.fill(colour);
    return preventionPng(picture);
}

// The parameter is true for the dark scheme and false for the light one.
class SafetyFlowsScreenshots : public SafetyFlowFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        // The scheme is set before the fixture makes the root page and shows the stack.
        TiskrelTheme::apply(GetParam());
        SafetyFlowFixture::SetUp();
        // Must follow the base SetUp, which sizes the stack to 900 by 1000.
        stack->resize(720, 900);
        // One analysis that is no longer valid and one that is valid and already has an LMRA, so
        // that the place step draws both kinds of entry.
        backend.on("GET", "/g/safety/analyses/nearby", 200, R"({"data":[
          {"id":9,"reference":"AN-2025-009","client_name":"Garage Martin","distance":35,"valid":false},
          {"id":7,"reference":"AN-2025-007","client_name":"Villa Nord","distance":120,"valid":true,"valid_lmra":{"id":3}}]})");
    }
    void TearDown() override
    {
        // The pages are destroyed first, then the light scheme is put back for the tests that
        // follow in the same process.
        SafetyFlowFixture::TearDown();
        TiskrelTheme::apply(false);
    }
    bool save(QWidget* widget, const QString& name)
    {
        return savePreventionShot(widget, QStringLiteral("prevention-flows"), name, GetParam());
    }
    // The main button is added to the keys of each call, so callers name only what is particular
    // to their step. Both checks are EXPECTs: a picture whose layout fails is still saved and can
    // be looked at.
    void shoot(const QString& name, const QStringList& keys)
    {
        SCOPED_TRACE(name.toStdString());
        QStringList all = keys;
        all << QStringLiteral("safety-flow-next");
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(stack.get(), all));
        EXPECT_TRUE(save(stack.get(), name));
    }
};

} // namespace

TEST_P(SafetyFlowsScreenshots, SiteAnalysis)
{
    open(new SafetyAnalysisFlowPage(service, Json(), &shotsPosition));
    // Pressed on an empty place on purpose: the flow refuses to move and the first picture shows
    // the error box.
    next();
    shoot("analysis-1-place", {"safety-flow-error", "safety-place-client", "safety-locate"});
    typePlace();
    next();
    tap("safety-building-2");
    shoot("analysis-2-building", {"safety-building-1", "safety-building-2", "safety-flow-back"});
    next();
    tap("safety-risk-1");
    tap("safety-risk-3");
    typeInto("safety-custom-risk", "Poutres anciennes");
    shoot("analysis-3-risks", {"safety-risk-1", "safety-risk-3", "safety-custom-risk"});
    next();
    tap("safety-constraint-c2");
    shoot("analysis-4-constraints", {"safety-constraint-c1", "safety-constraint-c2", "safety-custom-constraint"});
}

TEST_P(SafetyFlowsScreenshots, LastMinuteRiskAnalysis)
{
    auto* lmra = open(new SafetyLmraFlowPage(service,
                                             flowJson(R"({"id":"7","reference":"AN-2025-007","client_name":"Villa Nord",
                                               "street":"Rue Haute","street_number":"4","postal_code":"1000","city":"Bruxelles"})"),
                                             &shotsPosition));
    // Locating also brings the nearby analyses, so the picture waits until the two from SetUp have
    // arrived.
    tap("safety-locate");
    ASSERT_TRUE(kit::waitUntil([lmra] { return lmra->nearbyAnalyses().size() == 2; }));
    shoot("lmra-1-place", {"safety-nearby-9", "safety-nearby-7", "safety-reference-none"});
    next();
    tap("safety-point-1");
    backend.on("POST", "/g/safety/lmra/risks", 201,
               R"({"data":{"id":1,"decision":"restrictions","decision_label":"Avec restrictions","description":"Câble au sol dans le couloir"}})");
    tap("safety-report-risk");
    SafetyRiskPage* risk = nullptr;
    // The predicate assigns `risk` while it polls. The cast gives null as long as the flow is
    // still on top, and the pointer is set once the wait succeeds.
    ASSERT_TRUE(kit::waitUntil([this, &risk] { return (risk = qobject_cast<SafetyRiskPage*>(stack->top())) != nullptr; }));
    kit::typeText(kit::byKey<QWidget>(risk, "safety-risk-description"), "Cable au sol");
    kit::click(kit::byKey<QWidget>(risk, "safety-risk-notified"));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(stack.get(), {"safety-risk-description", "safety-risk-notified", "safety-risk-continue",
                                                        "safety-risk-restrictions", "safety-risk-stop"}));
    EXPECT_TRUE(save(stack.get(), QStringLiteral("risk-page")));
    kit::click(risk->decisionButton("restrictions"));
    // Waits for both the stored risk and the return to the flow; with only one of them the next
    // picture could catch the risk page still on top.
    ASSERT_TRUE(kit::waitUntil([this, lmra] { return lmra->risks().size() == 1 && stack->top() == lmra; }));
    shoot("lmra-2-checklist", {"safety-point-1", "safety-point-2", "safety-risk-card", "safety-report-risk"});
    // Replaces the first answer of the same route: the second report comes back as a stop, which
    // ends the checklist.
    backend.on("POST", "/g/safety/lmra/risks", 201,
               R"({"data":{"id":2,"decision":"stop","decision_label":"Arrêter","description":"Plancher effondré"}})");
    tap("safety-report-risk");
    ASSERT_TRUE(kit::waitUntil([this, &risk] { return (risk = qobject_cast<SafetyRiskPage*>(stack->top())) != nullptr; }));
    kit::typeText(kit::byKey<QWidget>(risk, "safety-risk-description"), "Plancher");
    kit::click(kit::byKey<QWidget>(risk, "safety-risk-notified"));
    kit::click(risk->decisionButton("stop"));
    ASSERT_TRUE(kit::waitUntil([this, lmra] { return lmra->isStopped() && stack->top() == lmra; }));
    shoot("lmra-2-stopped", {"safety-stopped-banner", "safety-stopped-finish", "safety-point-1"});
    // A second flow for "Présents", the first one being stopped.
    stack->pop();
    kit::dropDeleted();
    auto* second = open(new SafetyLmraFlowPage(service, flowJson(R"({"id":"7","reference":"AN-2025-007","client_name":"Villa Nord",
                                               "street":"Rue Haute","postal_code":"1000","city":"Bruxelles"})"),
                                               &shotsPosition));
    // The place is already filled from the analysis handed to the flow, so the first step passes
    // without typing.
    next();
    tap("safety-point-1");
    tap("safety-point-2");
    next();
    tap("safety-worker-kc-ana");
    // Steps count from 0, so 2 is the third one, the workers, and matches the "lmra-3" in the
    // picture's name.
    EXPECT_EQ(second->step(), 2);
    shoot("lmra-3-present", {"safety-worker-kc-ana", "safety-worker-kc-bob"});
}

TEST_P(SafetyFlowsScreenshots, IncidentDeclaration)
{
    auto* incident = open(new SafetyIncidentFlowPage(service, &shotsPosition));
    shoot("incident-1-place", {"safety-incident-procedure", "safety-place-client"});
    typePlace();
    next();
    tap("safety-type-1");
    typeInto("safety-incident-description", "Glissade pres du four");
    // Photos are handed straight to the page, without the picker; three flat colours make the
    // thumbnails easy to tell apart.
    incident->_appendPhotos({{shotsPicture(QColor(0x1D4ED8)), "a.png", "image/png"},
                             {shotsPicture(QColor(0xF59E0B)), "b.png", "image/png"},
                             {shotsPicture(QColor(0x047857)), "c.png", "image/png"}});
    shoot("incident-2-what", {"safety-type-1", "safety-incident-description", "safety-add-photos"});
    next();
    // "No" is an answer like "yes" here: the next press goes on to the decision.
    tap("safety-confirmed-no");
    shoot("incident-3-confirmation", {"safety-confirmed-yes", "safety-confirmed-no"});
    next();
    tap("safety-decision-continue_with_restrictions");
    shoot("incident-4-decision",
          {"safety-decision-continue", "safety-decision-continue_with_restrictions", "safety-decision-stopped", "safety-decision-later"});
}

// Bool() yields false and true, so the three tests run six times in all, with "light" or "dark"
// ending each name.
INSTANTIATE_TEST_SUITE_P(Schemes, SafetyFlowsScreenshots, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "dark" : "light"; });
