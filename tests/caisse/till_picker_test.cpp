/*
 * Drives the screen where a seller chooses a till, inside a real router and window, against a fake
 * backend and a fake position plug-in. The fixture brings the app to that screen and counts
 * position questions; each test then sets the list of tills to be answered and opens the screen
 * afresh. Covered are the ordering by distance, direct entry to a till already held, claims that
 * are refused or go unanswered, late or refused positions, and locking while offline.
 */
#include "caisse/caisse_app.h"
#include "caisse/core/caisse_router.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/features/enrollment/till_picker_screen.h"
#include "caisse/features/sales/presentation/sale/sale_screen.h"
#include "caisse_app_kit.h"
#include "core/ui/page_stack.h"
#include "core/utils/background_write.h"
#include "engine/method_channel.h"
#include "plugins/channels.h"
#include "support/fake_gate.h"
#include "support/request_kit.h"

#include <QCborMap>
#include <QLabel>
#include <QTcpServer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Degrees of latitude for a distance due north on the till's sphere.
double northOf(double meters) { return meters / 6'371'000.0 * 180.0 / M_PI; }

// Builds one till of the server's list. With a distance, the store lies that far due north of
// latitude 50.85, longitude 4.35, the point the fake plug-in reports; without one, the entry has
// no coordinates. The last argument marks the till as bound to this terminal.
Json till(const char* id, const char* store, std::optional<double> metersNorth = std::nullopt, bool held = false)
{
    Json entry{{"id", id}, {"name", std::string("Caisse ") + id}, {"store_uuid", store},
               {"store_name", std::string("Magasin ") + store}, {"bound_to_terminal", held}};
    if (metersNorth) {
        entry["store_latitude"] = 50.85 + northOf(*metersNorth);
        entry["store_longitude"] = 4.35;
    }
    return entry;
}

QByteArray tillsAnswer(const QList<Json>& tills)
{
    Json data = Json::array();
    for (const Json& t : tills)
        data.push_back(t);
    return json::dump(Json{{"data", data}});
}

// The two flags choose how the fake plug-in reacts: refusing takes precedence over holding back,
// and with neither set it answers at once. Tests set them before opening the picker, since the
// question is asked while the list loads.
class TillPickerTest : public caisse_kit::CaisseScreenTest {
protected:
    TillPickerTest()
    {
        CaisseApp::addRoutes(*providers);
        providers->api().setAccessToken(QStringLiteral("seller-token"));
        // Straight to the till choice: the unlock screen would forget the seller.
        backend.on("GET", "/api/v1/terminal/tills", 200, R"({"data":[]})");
        providers->router().go(QStringLiteral("/caisse"), caisse_kit::sampleUnlockData());
        window.resize(900, 700);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(providers->router().view());
        window.show();
        // Waiting for the empty list means the first load is over, so the requests cleared next
        // cannot include one that arrives later, and the tests count from zero.
        kit::waitUntil([this] { return kit::byKey(&window, "caisse-tills-empty", true); });
        backend.clearRequests();
        // Counts the questions for the position; answers as the fake plug-in does, unless held back.
        engine::MethodChannel(QString::fromLatin1(channels::kGeolocation))
            .setMethodCallHandler([this](const engine::MethodCall&, const engine::MethodResult& result) {
                ++positionQuestions;
                // Matches the base point used by till(), so the metres given there are the
                // distances the screen should show.
                const QCborMap position{{QStringLiteral("latitude"), 50.85}, {QStringLiteral("longitude"), 4.35},
                                        {QStringLiteral("accuracy"), 5.0}, {QStringLiteral("timestamp"), 0}};
                if (refusePosition)
                    result.error(QStringLiteral("permission_denied"), QStringLiteral("l’accès à la position a été refusé"));
                else if (holdPosition)
                    heldAnswers.append([result, position] { result.success(position); });
                else
                    result.success(position);
            });
    }
    ~TillPickerTest() override
    {
        // Checked before the providers are disposed of, so that a request still running is
        // reported instead of being cut short by the teardown.
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        kit::await(providers->dispose());
    }

    // Goes to the route again, which loads the list as it is now answered; set the backend up
    // first. The screen belongs to the router, so the pointer must not be kept past a further
    // navigation.
    TillPickerScreen* openPicker()
    {
        providers->router().go(QStringLiteral("/caisse"), caisse_kit::sampleUnlockData());
        auto* picker = qobject_cast<TillPickerScreen*>(providers->router().view()->top());
        EXPECT_TRUE(picker);
        return picker;
    }

    QString detailOf(const char* id)
    {
        auto* label = kit::byKey<QLabel>(&window, QStringLiteral("caisse-till-detail-%1").arg(id), true);
        return label ? label->text() : QStringLiteral("(none)");
    }

    std::shared_ptr<CaisseProviders> providers = makeProviders();
    QWidget window;
    int positionQuestions = 0;
    bool holdPosition = false;
    bool refusePosition = false;
    // Replies waiting to be sent, in the order the questions came; calling an entry delivers its
    // position.
    QList<std::function<void()>> heldAnswers;
};

} // namespace

TEST_F(TillPickerTest, TillsOfSeveralStoresNearestFirst)
{
    struct Case {
        double metersToA;
        const char* detailA;
    };
    // The two distances lie on either side of 150 m: at 120 m the nearest till is labelled as the
    // store where the seller is, at 151 m it shows its distance.
    for (const Case& c : {Case{120, "Magasin A · magasin où vous êtes"}, Case{151, "Magasin A · à 151 m"}}) {
        SCOPED_TRACE(c.metersToA);
        // Sent out of order on purpose. The expected result puts a1 first, ahead of a2 at the same
        // distance, and x1 last because its store has no coordinates.
        backend.on("GET", "/api/v1/terminal/tills", 200,
                   tillsAnswer({till("b1", "B", 2400), till("x1", "X"), till("a1", "A", c.metersToA), till("a2", "A", c.metersToA)}));
        TillPickerScreen* picker = openPicker();
        // The list can be there before the position is, still in the server's order, so the wait
        // is for the sorted state and not just for the tills.
        ASSERT_TRUE(kit::waitUntil([&] { return picker->tills() && (*picker->tills())[0]["id"] == "a1"; }));
        EXPECT_EQ(picker->title(), "Choisir la caisse · Marie Dupont");
        EXPECT_EQ(detailOf("a1"), QString::fromUtf8(c.detailA));
        // Only the first till can be the one of the store where the seller is.
        EXPECT_EQ(detailOf("a2"), QString::fromUtf8(c.metersToA < 150 ? "Magasin A · à 120 m" : "Magasin A · à 151 m"));
        // From 2400 m the label switches to kilometres with a decimal comma.
        EXPECT_EQ(detailOf("b1"), "Magasin B · à 2,4 km");
        EXPECT_EQ(detailOf("x1"), "Magasin X");
        EXPECT_EQ((*picker->tills())[3]["id"], "x1");
    }
    // One question for each of the two openings; asking again during a load would raise the count.
    EXPECT_EQ(positionQuestions, 2);
}

TEST_F(TillPickerTest, OneStoreAsksNoPositionAndAHeldTillIsEnteredWithoutClaim)
{
    // Both tills have coordinates but share one store, so there is nothing to sort and no position
    // is asked for. t2 is the one till already bound to this terminal, so the screen goes straight
    // to the sale.
    backend.on("GET", "/api/v1/terminal/tills", 200, tillsAnswer({till("t1", "S", 10), till("t2", "S", 10, true)}));
    openPicker();
    ASSERT_TRUE(kit::waitUntil([&] { return qobject_cast<SaleScreen*>(providers->router().view()->top()); }));
    auto* sale = qobject_cast<SaleScreen*>(providers->router().view()->top());
    EXPECT_EQ(providers->router().location(), "/vente");
    // The context must carry the held till, t2, and not the first of the list.
    EXPECT_EQ(sale->context(), (RegisterContext{"boulangerie-dupont", "S", "Magasin S", "t2", "Caisse t2", "Marie Dupont"}));
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/tills/claim"), 0);
    EXPECT_EQ(positionQuestions, 0);

    // Two held tills: nothing is entered, both read "Reprendre".
    backend.on("GET", "/api/v1/terminal/tills", 200, tillsAnswer({till("t1", "S", {}, true), till("t2", "S", {}, true)}));
    TillPickerScreen* picker = openPicker();
    ASSERT_TRUE(kit::waitUntil([&] { return picker->tills().has_value(); }));
    // The cards of the answer, shown.
    ASSERT_TRUE(kit::waitUntil([&] {
        kit::dropDeleted();
        return kit::byKey<QPushButton>(&window, "caisse-till-open-t1", true) && kit::byKey<QPushButton>(&window, "caisse-till-open-t2", true);
    }));
    EXPECT_EQ(kit::byKey<QPushButton>(&window, "caisse-till-open-t1", true)->text(), "Reprendre");
    EXPECT_EQ(kit::byKey<QPushButton>(&window, "caisse-till-open-t2", true)->text(), "Reprendre");
    // With two held tills the choice is left to the seller, so the location must not have moved.
    EXPECT_EQ(providers->router().location(), "/caisse");
}

TEST_F(TillPickerTest, AClaimRefusedThenAccepted)
{
    backend.on("GET", "/api/v1/terminal/tills", 200, tillsAnswer({till("t1", "S"), till("t2", "S")}));
    // Answers are served in this order: the first claim is refused with a conflict, the second
    // accepted.
    backend.onSequence("POST", "/api/v1/terminal/tills/claim",
                       {FakeResponse::json(409, R"({"message":"Caisse occupée."})"), FakeResponse::json(200, R"({"data":{}})")});
    TillPickerScreen* picker = openPicker();
    QWidget* open = kit::waitForControl(&window, "caisse-till-open-t1");
    ASSERT_NE(open, nullptr);
    kit::click(open);
    // The text shown is the screen's own wording for a conflict, not the message in the server's
    // reply.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&window, "Cette caisse est utilisée par un autre poste. Choisis-en une autre."); }));
    // The screen must be free again after the refusal, otherwise the second press would be
    // ignored.
    EXPECT_FALSE(picker->isBusy());
    kit::dropDeleted();
    ASSERT_TRUE(kit::byKey(&window, "caisse-till-open-t1", true));
    QWidget* card = kit::waitForControl(&window, "caisse-till-t1");
    ASSERT_NE(card, nullptr);
    kit::click(card); // a tap on the card
    ASSERT_TRUE(kit::waitUntil([&] { return providers->router().location() == "/vente"; }));
    const QList<RecordedRequest> claims = backend.requests("POST", "/api/v1/terminal/tills/claim");
    ASSERT_EQ(claims.size(), 2);
    // The button and the card are two ways to the same action, so both must send the same body.
    EXPECT_EQ(claims[0].body, QByteArray(R"({"till_id":"t1"})"));
    EXPECT_EQ(claims[1].body, QByteArray(R"({"till_id":"t1"})")) << claims[1].header("content-type").toStdString() << claims[1].target.toStdString();
    EXPECT_EQ(claims[1].header("authorization"), "Bearer seller-token");
}

TEST_F(TillPickerTest, APositionArrivingAfterAReloadIsDropped)
{
    // Holding the answers back lets the test choose which of two questions is answered first.
    holdPosition = true;
    backend.on("GET", "/api/v1/terminal/tills", 200, tillsAnswer({till("b1", "B", 2400), till("a1", "A", 120)}));
    TillPickerScreen* picker = openPicker();
    ASSERT_TRUE(kit::waitUntil([&] { return heldAnswers.size() == 1; }));
    // Reloads while the first question is still open, so two are pending and the first belongs to
    // a list that has been replaced.
    picker->reload();
    ASSERT_TRUE(kit::waitUntil([&] { return heldAnswers.size() == 2; }));
    heldAnswers[0]();
    kit::deliverPosted(); // the late position has been handed to the picker
    // The order and the plain label show that the stale position was not applied: used, it would
    // have moved a1 to the front and added a distance. The second answer, below, belongs to the
    // current list and does sort it.
    EXPECT_EQ((*picker->tills())[0]["id"], "b1");
    EXPECT_EQ(detailOf("b1"), "Magasin B");
    heldAnswers[1]();
    ASSERT_TRUE(kit::waitUntil([&] { return (*picker->tills())[0]["id"] == "a1"; }));
}

TEST_F(TillPickerTest, FailuresEmptyListAndLockingOffline)
{
    // The first load fails with an expired session; the retry succeeds with an empty list.
    backend.onSequence("GET", "/api/v1/terminal/tills",
                       {FakeResponse::json(401, R"({"message":"Session vendeur expirée."})"), FakeResponse::json(200, R"({"data":[]})")});
    TillPickerScreen* picker = openPicker();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&window, "Session vendeur expirée."); }));
    // The loading element stays on screen along with the error, and the retry button is offered
    // there.
    EXPECT_TRUE(kit::byKey(&window, "caisse-tills-loading", true));
    kit::click(kit::byKey(&window, "caisse-tills-retry", true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&window, "Aucune caisse n’est encore associée à ce magasin."); }));
    EXPECT_TRUE(kit::byText(&window, "Crée-la dans Ventes › Caisses."));
    // The retry must also remove the old error, not just add the empty-list text.
    EXPECT_FALSE(kit::byText(&window, "Session vendeur expirée."));
    (void)picker;

    // The terminal API gone: "Verrouiller" still goes back to the unlock, without the token.
    QTcpServer probe;
    // Port 0 lets the system pick a free port. Once the server is closed nothing listens there, so
    // connections are refused at once instead of running into a timeout.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 closed = probe.serverPort();
    probe.close();
    CaisseOverrides offline = *caisseOverridesStandIn();
    offline.apiBase = QStringLiteral("http://127.0.0.1:%1/api").arg(closed);
    // A second set of providers, because the fixture's own still point to the backend that
    // answers.
    const std::shared_ptr<CaisseProviders> away = std::make_shared<CaisseProviders>(offline);
    CaisseApp::addRoutes(*away);
    away->api().setAccessToken(QStringLiteral("seller-token"));
    QWidget other;
    auto* layout = new QVBoxLayout(&other);
    away->router().go(QStringLiteral("/caisse"), caisse_kit::sampleUnlockData());
    layout->addWidget(away->router().view());
    other.show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&other, "Connexion indisponible. Vérifie le réseau du magasin."); }));
    QWidget* lock = kit::byKey(&other, "caisse-lock", true);
    ASSERT_TRUE(lock);
    kit::click(lock);
    ASSERT_TRUE(kit::waitUntil([&] { return away->router().location() == "/"; }));
    // The token has to be gone even though no server could be told about the lock.
    EXPECT_EQ(away->api().accessToken(), std::nullopt);
    // The unlock screen's first requests end (refused) before its clients close.
    ASSERT_TRUE(kit::requestsEnded());
    kit::await(away->dispose());
}

TEST_F(TillPickerTest, WithoutAPositionTheServersOrderStays)
{
    refusePosition = true;
    backend.on("GET", "/api/v1/terminal/tills", 200, tillsAnswer({till("b1", "B", 2400), till("a1", "A", 120)}));
    TillPickerScreen* picker = openPicker();
    // Waits for both the question and the list, as either may come first; checking the order
    // sooner would prove nothing about the refusal.
    ASSERT_TRUE(kit::waitUntil([&] { return positionQuestions == 1 && picker->tills().has_value(); }));
    kit::deliverPosted(); // the refusal has been handed to the picker
    EXPECT_EQ((*picker->tills())[0]["id"], "b1");
    EXPECT_EQ(detailOf("b1"), "Magasin B");
    EXPECT_EQ(detailOf("a1"), "Magasin A");
}

// The claim goes out from the kit's press: a second press meanwhile, on any
// card, claims nothing; unanswered, the list read again shows the till this
// device now holds and enters it, with no second claim.
TEST_F(TillPickerTest, AnUnansweredClaimIsLookedUpInTheListAndNeverSentTwice)
{
    const kit_writes::Watch watch;
    // The handler takes its own copy of the gate, and the test watches and opens it through this
    // one, so the copies act on the same state.
    FakeGate late;
    // Shared by both handlers and the test, and atomic so that the handlers can run on another
    // thread.
    const auto claimed = std::make_shared<std::atomic<bool>>(false);
    backend.on("GET", "/api/v1/terminal/tills", [claimed](const RecordedRequest&) {
        return FakeResponse::json(200, tillsAnswer({till("t1", "S", {}, claimed->load()), till("t2", "S")}));
    });
    backend.on("POST", "/api/v1/terminal/tills/claim", [late, claimed](const RecordedRequest&) {
        // Recorded before waiting at the gate: the server has accepted the claim although its
        // answer is held up, which is exactly what the client cannot know after its timeout.
        claimed->store(true);
        late.pass();
        return FakeResponse::json(200, R"({"data":{}})");
    });
    TillPickerScreen* picker = openPicker();
    QWidget* open = kit::waitForControl(&window, "caisse-till-open-t1");
    ASSERT_NE(open, nullptr);
    {
        // Shortens the client's timeout for this block, so the held answer is given up after 300
        // ms; the block also covers the wait for the sale, since the timeout must strike within
        // it.
        const ScopedTunable quick(CaisseApi::kDefaultTimeout, 300ms);
        kit::click(open);
        // The claim has reached the server and the screen is busy, so the next press falls in the
        // middle of the pending request.
        ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1 && picker->isBusy(); }));
        kit::dropDeleted();
        QWidget* other = kit::byKey(&window, "caisse-till-t2", true);
        ASSERT_NE(other, nullptr);
        kit::click(other);
        // No claim was answered, so the sale can be reached just through the list read again,
        // where t1 now shows as bound to this terminal.
        ASSERT_TRUE(kit::waitUntil([&] { return providers->router().location() == "/vente"; }));
    }
    // Lets the waiting handler finish, so that no request outlives the test.
    late.open();
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/tills/claim"), 1);
    // One read for the opening and at least one more after the timeout.
    EXPECT_GE(backend.count("GET", "/api/v1/terminal/tills"), 2);
    QStringList claims;
    // Of the writes the watch reports, just those that name the claim matter here, and there must
    // be none.
    for (const QString& line : watch.outside())
        if (line.contains(QStringLiteral("claim")))
            claims << line;
    EXPECT_TRUE(claims.isEmpty()) << claims.join(QStringLiteral(", ")).toStdString();
}
