/*
 * Drives the LMRA flow page through its three steps, from the place and its nearby analyses,
 * through the points and reported risks, to the present workers and the record that is sent.
 * Positions come from a replayed NMEA log that passes through the real geolocation plug-in, while
 * the server's answers are canned. The helpers wait for a request or a page change, so a test that
 * needs the answer itself on screen waits once more. Checks are made on the page's state as well
 * as on the exact JSON posted, where the order of keys and ids counts.
 */
#include "safety_flow_kit.h"

#include "prevention/safety_lmra_flow.h"

#include "engine/binary_messenger.h"
#include "engine/plugin_registrar.h"
#include "plugins/channels.h"
#include "plugins/geolocation_plugin.h"
#include "plugins/plugins.h"
#include "prevention/safety_risk_page.h"

#include <QBuffer>
#include <QNmeaPositionInfoSource>
#include <QProcess>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

// A recorded fix at 50°51.1234' N, 4°21.5678' E: coordinates with many digits.
const char* kLmraFixLog = "$GPGGA,120000.00,5051.1234,N,00421.5678,E,1,08,1.0,50.0,M,0.0,M,,*6D\r\n"
                          "$GPRMC,120000.00,A,5051.1234,N,00421.5678,E,0.0,0.0,151226,,,A*50\r\n"
                          "$GPGGA,120001.00,5051.1234,N,00421.5678,E,1,08,1.0,50.0,M,0.0,M,,*6C\r\n"
                          "$GPRMC,120001.00,A,5051.1234,N,00421.5678,E,0.0,0.0,151226,,,A*51\r\n";

// Its id is the same as that of the second nearby analysis below, which lets a test see the two
// merged into one tile.
const char* kLmraAnalysis = R"({"id":"7","reference":"AN-7","client_name":"Villa Nord","street":"Rue Haute",
  "street_number":"4","postal_code":"1000","city":"Bruxelles"})";

// The first id is a number and the second a string, yet the tests expect both as text. The empty
// street number shows what choosing an analysis leaves alone, and the last entry, which is no
// object, has to be skipped: three entries give two analyses.
const QByteArray kLmraNearby = R"({"data":[
  {"id":9,"reference":"AN-9","client_name":"Garage Martin","street":"Rue du Garage","street_number":"","postal_code":"1050","city":"Ixelles","distance":35,"valid":false},
  {"id":"7","reference":"AN-7","client_name":"Villa Nord","distance":120,"valid":true,"valid_lmra":{"id":3}},
  "pas un objet"]})";

// What Python's repr gives of the same double (its shortest round-trip text).
QString pythonRepr(double value)
{
    // Hexadecimal notation carries every bit of the double, so Python starts from the very same
    // value; a rounded decimal text could already be another number. The longest such text has 24
    // characters.
    char hex[64];
    std::snprintf(hex, sizeof hex, "%a", value);
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral("print(repr(float.fromhex('%1')))").arg(hex)});
    // If python3 cannot be started, the output is empty and the comparison with a real coordinate
    // fails in the test.
    python.waitForFinished(30000);
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

// Positions through the real geolocation plug-in on Qt's NMEA source.
class SafetyLmraFlowTest : public SafetyFlowFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first, since the registrar below is handed the fixture's stack.
        SafetyFlowFixture::SetUp();
        registrar = std::make_unique<engine::PluginRegistrar>(QString::fromLatin1(channels::kGeolocationPlugin),
                                                              &engine::BinaryMessenger::instance(), stack.get());
        plugins::registerGeolocationPlugin(registrar.get());
        plugins::setPositionSourceFactory([](QObject* parent) -> QGeoPositionInfoSource* {
            // The buffer belongs to the source and the source to the parent it is given, so Qt
            // deletes them together. Simulation mode replays the log at the pace of its time
            // stamps, here one second apart, which is why locate() waits longer than for a plain
            // request.
            auto* source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
            auto* device = new QBuffer(source);
            // QBuffer ignores setData() once it is open, so the log goes in first.
            device->setData(QByteArray(kLmraFixLog));
            device->open(QIODevice::ReadOnly);
            source->setDevice(device);
            return source;
        });
    }
    // The position factory and the messenger's handlers are shared by the whole process, so each
    // test has to clear them or the next one would inherit its replay.
    void TearDown() override
    {
        SafetyFlowFixture::TearDown();
        registrar.reset();
        plugins::setPositionSourceFactory({});
        engine::BinaryMessenger::instance().clearHandlers();
    }
    // Without an argument the flow gets a null analysis and starts with an empty place. The
    // position function passed is the real one, so a press on the locate button goes through the
    // plug-in.
    SafetyLmraFlowPage* openLmra(Json analysis = Json())
    {
        return open(new SafetyLmraFlowPage(service, std::move(analysis), &safetyPosition));
    }
    // The cast is unchecked and holds only after openLmra() has opened the page.
    SafetyLmraFlowPage* lmra() const { return static_cast<SafetyLmraFlowPage*>(flow); }
    void locate()
    {
        // Counting before the tap makes the helper usable more than once in a test. The wait ends
        // when the request has arrived, not when its answer is shown, so callers then wait for the
        // analyses or the choice.
        const int asked = backend.count("GET", "/g/safety/analyses/nearby");
        tap("safety-locate");
        ASSERT_TRUE(kit::waitUntil([this, asked] { return backend.count("GET", "/g/safety/analyses/nearby") > asked; }, 15s));
    }
    // Reports a risk on the risk page and waits to be back in the flow.
    void report(const QString& decision, const QString& description)
    {
        tap("safety-report-risk");
        SafetyRiskPage* page = nullptr;
        ASSERT_TRUE(kit::waitUntil([this, &page] { return (page = qobject_cast<SafetyRiskPage*>(stack->top())) != nullptr; }));
        kit::typeText(kit::byKey<QWidget>(page, "safety-risk-description"), description);
        kit::click(kit::byKey<QWidget>(page, "safety-risk-notified"));
        // The count is taken before the decision is pressed. The wait then asks for two things,
        // one more risk and the flow back on top, because a test goes on to press the flow's own
        // buttons.
        const int before = int(lmra()->risks().size());
        kit::click(page->decisionButton(decision));
        ASSERT_TRUE(kit::waitUntil([this, before] { return lmra()->risks().size() > before && stack->top() == flow; }));
    }

    std::unique_ptr<engine::PluginRegistrar> registrar;
};

} // namespace

TEST_F(SafetyLmraFlowTest, FromAnAnalysisItIsChosenAndShownOnceWhenItComesBackNearby)
{
    backend.on("GET", "/g/safety/analyses/nearby", 200, kLmraNearby);
    openLmra(flowJson(kLmraAnalysis));
    EXPECT_EQ(lmra()->chosen(), "7");
    EXPECT_EQ(kit::byKey<QLineEdit>(flow, "safety-place-client")->text(), "Villa Nord");
    EXPECT_EQ(kit::byKey<QLineEdit>(flow, "safety-place-city")->text(), "Bruxelles");
    // The empty id at the end stands for the choice of no analysis. Before a position is known,
    // the analysis the flow was opened with is the one other entry.
    EXPECT_EQ(lmra()->referenceIds(), (QStringList{"7", ""}));
    EXPECT_TRUE(kit::byKey<SafetyChoice>(flow, "safety-reference-given")->isSelected());

    locate();
    // Two and not three: the entry that is a plain string is dropped.
    ASSERT_TRUE(kit::waitUntil([this] { return lmra()->nearbyAnalyses().size() == 2; }));
    // Once, as the nearby tile with its distance; the chosen one is kept.
    EXPECT_EQ(lmra()->referenceIds(), (QStringList{"9", "7", ""}));
    EXPECT_EQ(kit::byKey<SafetyChoice>(flow, "safety-reference-given"), nullptr);
    // An existing choice wins over the nearest analysis, 9, which is chosen by itself in the next
    // test, where nothing was chosen before.
    EXPECT_EQ(lmra()->chosen(), "7");
    EXPECT_TRUE(kit::byKey<SafetyChoice>(flow, "safety-nearby-7")->isSelected());
    EXPECT_FALSE(kit::byKey<SafetyChoice>(flow, "safety-nearby-9")->isSelected());
    EXPECT_EQ(kit::byKey<QLineEdit>(flow, "safety-place-client")->text(), "Villa Nord");

    // The query's coordinates read as Python writes the same doubles.
    const RecordedRequest asked = backend.requests("GET", "/g/safety/analyses/nearby").last();
    // Stops the test here if no position was stored, since the next lines dereference both
    // coordinates.
    ASSERT_TRUE(lmra()->place()->latitude().has_value());
    // The fix is 50 + 51.1234/60 = 50.8520566… and 4 + 21.5678/60 = 4.3594633… degrees. Neither
    // ends as a decimal, so a query rounded to a few digits would differ from Python's text.
    EXPECT_EQ(asked.queryValue("latitude"), pythonRepr(*lmra()->place()->latitude()));
    EXPECT_EQ(asked.queryValue("longitude"), pythonRepr(*lmra()->place()->longitude()));

    tap("safety-nearby-9");
    EXPECT_EQ(lmra()->chosen(), "9");
    // Its non-empty texts replace the place's; its empty street number leaves "4".
    EXPECT_EQ(kit::byKey<QLineEdit>(flow, "safety-place-client")->text(), "Garage Martin");
    EXPECT_EQ(lmra()->place()->text("street_number"), "4");
    EXPECT_EQ(kit::byKey<SafetyChoice>(flow, "safety-nearby-9")->text(), "AN-9 — Garage Martin");
}

TEST_F(SafetyLmraFlowTest, WithoutAnAnalysisTheFirstNearbyFillsThePlaceAndNoneSendsNoAnalysis)
{
    // Replaces the fixture's lists: no points, so the check-list step has nothing to tick, and two
    // workers who are left unticked.
    backend.on("GET", "/g/safety/lists", 200,
               R"({"data":{"lmra_points":[],"workers":[{"keycloak_id":"kc-ana","name":"Ana"},{"keycloak_id":"kc-bob","name":"Bob"}]}})");
    backend.on("GET", "/g/safety/analyses/nearby", 200, kLmraNearby);
    openLmra();
    EXPECT_EQ(flow->title(), "Nouvelle LMRA");
    EXPECT_TRUE(lmra()->referenceIds().isEmpty());
    EXPECT_EQ(kit::byKey<SafetyChoice>(flow, "safety-reference-none", true), nullptr);
    // Typed so that the test can see it replaced: the first nearby analysis takes the place's
    // client over from what was typed.
    typeInto("safety-place-client", "Mon chantier");
    locate();
    ASSERT_TRUE(kit::waitUntil([this] { return lmra()->chosen().has_value(); }));
    // The choice goes by the order of the answer, not by validity: 9 comes first and is expired.
    EXPECT_EQ(lmra()->chosen(), "9");
    EXPECT_EQ(lmra()->place()->text("client_name"), "Garage Martin");
    EXPECT_EQ(lmra()->place()->text("street"), "Rue du Garage");
    EXPECT_EQ(lmra()->place()->text("city"), "Ixelles");
    // Distance, validity and a valid LMRA, as the tiles say them.
    SafetyChoice* nine = kit::byKey<SafetyChoice>(flow, "safety-nearby-9");
    SafetyChoice* seven = kit::byKey<SafetyChoice>(flow, "safety-nearby-7");
    ASSERT_NE(nine, nullptr);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(nine->accessibleName(), "AN-9 — Garage Martin");
    const QList<Json> found = lmra()->nearbyAnalyses();
    // "valid":false gives "expirée". The second analysis is valid and carries a "valid_lmra"
    // object, which adds the third part of its line.
    EXPECT_EQ(SafetyLmraFlowPage::nearbyLine(found[0]), "35 m · expirée");
    EXPECT_EQ(SafetyLmraFlowPage::nearbyLine(found[1]), "120 m · valide · LMRA valide");

    // Dropping the analysis clears the choice but leaves the texts it had filled in, so the record
    // is sent with the garage's address.
    tap("safety-reference-none");
    EXPECT_FALSE(lmra()->chosen().has_value());
    EXPECT_EQ(lmra()->place()->text("client_name"), "Garage Martin");
    next();
    // An empty check-list passes at once.
    next();
    EXPECT_EQ(flow->step(), 2);
    EXPECT_EQ(mainButton()->text(), "Valider la LMRA");
    backend.on("POST", "/g/safety/lmra", 201, R"({"data":{"id":"55"}})");
    next();
    ASSERT_TRUE(kit::waitUntil([this] { return closed(); }));
    const Json body = sent("POST", "/g/safety/lmra");
    // With no analysis the key is left out altogether, whereas empty lists of workers and points
    // are still sent as lists.
    EXPECT_FALSE(json::has(body, "analysis_id"));
    EXPECT_EQ(json::dump(json::at(body, "worker_ids")), "[]");
    EXPECT_EQ(json::dump(json::at(body, "point_ids")), "[]");
    EXPECT_EQ(json::text(body, "client_name"), "Garage Martin");
    // The page closes with the "data" object of the answer as JSON text; it is parsed and dumped
    // again so that spacing plays no part.
    EXPECT_EQ(json::dump(json::parse((*result)->toString().toUtf8())), R"({"id":"55"})");
}

TEST_F(SafetyLmraFlowTest, StepChecksRisksAndTheStoppedSite)
{
    // The handler sends back the decision and description it received, so the one route serves
    // both the risk that lets work go on and the risk that stops it.
    backend.on("POST", "/g/safety/lmra/risks", [](const RecordedRequest& request) {
        const Json body = json::parse(request.body);
        Json risk = Json::object();
        risk["id"] = 1;
        risk["decision"] = json::at(body, "decision");
        risk["decision_label"] = json::at(body, "decision") == Json("stop") ? "Arrêter" : "Continuer";
        risk["description"] = json::at(body, "description");
        return FakeResponse::json(201, QByteArray(R"({"data":)") + json::dump(risk) + "}");
    });
    openLmra(flowJson(kLmraAnalysis));
    // The refusals expected at step 0 and at step 1; a refused step shows its message and stays
    // where it is.
    const QList<QPair<int, const char*>> messages{{0, "Renseignez le client et l’adresse."},
                                                  {1, "Validez chaque point, ou signalez un risque."}};
    // A street cleared on the record's place.
    lmra()->place()->setText("street", QString());
    EXPECT_EQ(kit::byKey<QLineEdit>(flow, "safety-place-street")->text(), "");
    next();
    EXPECT_EQ(shownError(), QString::fromUtf8(messages[0].second));
    lmra()->place()->setText("street", "Rue Haute");
    next();
    EXPECT_EQ(flow->step(), 1);
    EXPECT_TRUE(kit::byKey<QWidget>(flow, "safety-report-risk", true) != nullptr);
    // One of the points stays unticked, so the step is refused.
    tap("safety-point-2");
    next();
    EXPECT_EQ(shownError(), QString::fromUtf8(messages[1].second));

    // A risk to go on with: a card, the flow goes on, every point still needed.
    report("continue", "Cable au sol");
    EXPECT_FALSE(lmra()->isStopped());
    EXPECT_EQ(flow->findChildren<QWidget*>("safety-risk-card").size(), 1);
    // The risk carries the place and the chosen analysis along with what was typed on the risk
    // page. "action" is empty because report() leaves it alone, and "manager_notified" is true
    // because report() clicks that box.
    EXPECT_EQ(json::dump(sent("POST", "/g/safety/lmra/risks")),
              R"({"client_name":"Villa Nord","street":"Rue Haute","street_number":"4","postal_code":"1000","city":"Bruxelles",)"
              R"("analysis_id":"7","description":"Cable au sol","action":"","manager_notified":true,"decision":"continue"})");
    // Reporting a risk does not stand in for the missing tick: the same refusal comes back.
    next();
    EXPECT_EQ(flow->step(), 1);
    EXPECT_EQ(shownError(), QString::fromUtf8(messages[1].second));

    // A risk that stops the site.
    report("stop", "Plancher effondre");
    EXPECT_TRUE(lmra()->isStopped());
    EXPECT_EQ(flow->findChildren<QWidget*>("safety-risk-card").size(), 2);
    EXPECT_NE(kit::byKey<QWidget>(flow, "safety-stopped-banner", true), nullptr);
    EXPECT_TRUE(kit::visibleTexts(flow).contains(
        "Chantier arrêté : le risque est enregistré et le responsable prévenu. La LMRA ne peut pas être validée."));
    EXPECT_FALSE(mainButton()->isEnabled());
    EXPECT_EQ(kit::byKey<QWidget>(flow, "safety-report-risk", true), nullptr);
    // After a stop the points are frozen: this tap adds nothing, and the list keeps the "2" ticked
    // earlier.
    tap("safety-point-1");
    EXPECT_EQ(lmra()->points(), (QStringList{"2"}));
    next();
    EXPECT_EQ(flow->step(), 1);
    // Going back is still possible on a stopped site, and the banner follows to the first step.
    back();
    EXPECT_EQ(flow->step(), 0);
    EXPECT_NE(kit::byKey<QWidget>(flow, "safety-stopped-banner", true), nullptr);
    tap("safety-stopped-finish");
    ASSERT_TRUE(kit::waitUntil([this] { return closed(); }));
    // The flow did close, but with an invalid value, which tells its caller that no record was
    // made. Two risks were posted under the longer path, and they do not count for this one.
    EXPECT_FALSE((*result)->isValid());
    EXPECT_EQ(backend.count("POST", "/g/safety/lmra"), 0);
}

TEST_F(SafetyLmraFlowTest, PresentWorkersKeepTheirTickOrder)
{
    openLmra(flowJson(kLmraAnalysis));
    next();
    // The points are ticked in the order 2, 1, and the body below has to list them in that order,
    // not in the order of the list.
    tap("safety-point-2");
    tap("safety-point-1");
    next();
    EXPECT_EQ(flow->step(), 2);
    // "Présents" has no check; tick order kept, an untick leaves.
    tap("safety-worker-kc-bob");
    tap("safety-worker-kc-ana");
    tap("safety-worker-kc-bob");
    tap("safety-worker-kc-bob");
    // After the four taps the list has gone from [bob] to [bob, ana], to [ana] and to [ana, bob]:
    // a worker ticked again goes to the end.
    EXPECT_EQ(kit::byKey<SafetyChoice>(flow, "safety-worker-kc-ana")->accessibleName(), "Ana Leroy");
    backend.on("POST", "/g/safety/lmra", 201, R"({"data":{"id":"56"}})");
    next();
    ASSERT_TRUE(kit::waitUntil([this] { return closed(); }));
    EXPECT_EQ(json::dump(sent("POST", "/g/safety/lmra")),
              R"({"client_name":"Villa Nord","street":"Rue Haute","street_number":"4","postal_code":"1000","city":"Bruxelles",)"
              R"("analysis_id":"7","point_ids":["2","1"],"worker_ids":["kc-ana","kc-bob"]})");
}
