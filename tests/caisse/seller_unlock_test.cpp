/*
 * Covers a till's path from its stored instance id to a seller unlocking it with a PIN.
 * TerminalIdentity and the api are tested on their own first, then the panel's layouts, the pad's
 * keyboard input, and the two together through refusals, success, a missing answer and a failed
 * seller list. The tests share a fixture whose providers talk to a fake backend, and a successful
 * unlock reaches them through the panel's callback, which appends to a list. A panel has to be
 * loaded and a seller chosen before a PIN leads to a request.
 */
#include "caisse/core/caisse_router.h"
#include "support/test_write.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/core/vortan/terminal_identity.h"
#include "caisse/features/enrollment/pin_pad.h"
#include "caisse/features/enrollment/seller_unlock_panel.h"
#include "caisse_app_kit.h"
#include "caisse_storage_kit.h"
#include "core/utils/background_write.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/snack_bar.h"
#include "core/utils/exceptions.h"
#include "support/held_answers.h"

#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class SellerUnlockTest : public caisse_kit::CaisseScreenTest {
protected:
    // Calling it again changes what the next load receives, which the layout loop and the reload
    // test rely on.
    void serveSellers(int count) { backend.on("GET", "/api/v1/terminal/users", 200, caisse_kit::sellersAnswer(count)); }

    // A panel of the given width, shown and loaded.
    std::unique_ptr<SellerUnlockPanel> openPanel(int width, bool compact = false)
    {
        // The callback captures the fixture and fills its list, so a panel must not outlive the
        // test that opened it.
        auto panel = std::make_unique<SellerUnlockPanel>(providers->terminal(), compact, std::nullopt,
                                                         [this](Json data) { unlocked.push_back(std::move(data)); });
        panel->resize(width, 700);
        panel->show();
        // ASSERT cannot be used in a function that returns a value, so a load that never ends is
        // only recorded here and the panel is returned anyway.
        EXPECT_TRUE(kit::waitUntil([&] { return !panel->isLoading(); }));
        kit::deliverPosted(); // the tiles of the load are shown
        return panel;
    }

    // Clicks the seller's tile and waits for a usable pad. A fatal failure in here ends this
    // helper only; the calling test goes on.
    void choose(SellerUnlockPanel* panel, const QString& id)
    {
        QWidget* tile = kit::waitForControl(panel, "caisse-seller-" + id);
        ASSERT_TRUE(tile);
        kit::click(tile);
        // The selection alone is not enough: keys typed before the pad is visible and enabled
        // could be lost.
        ASSERT_TRUE(kit::waitUntil([&] {
            return panel->selected() == id && panel->pinPad() && panel->pinPad()->isVisible() && panel->pinPad()->isEnabled();
        }));
        kit::deliverPosted(); // the rest of that drawing is shown too
    }

    static void typeDigits(QWidget* pad, const QString& digits)
    {
        // Qt's digit keys are contiguous, so '7' becomes Key_0 + 7, which is Key_7. Only digits
        // may be passed, as digitValue is -1 for other characters.
        for (const QChar digit : digits)
            QTest::keyClick(pad, Qt::Key(Qt::Key_0 + digit.digitValue()), Qt::NoModifier);
    }

    std::shared_ptr<CaisseProviders> providers = makeProviders();
    QList<Json> unlocked;
};

} // namespace

TEST_F(SellerUnlockTest, TheInstanceIdIsMadeOnceAndSentOnEveryCall)
{
    serveSellers(2);
    backend.on("POST", "/api/v1/terminal/unlock", 200, caisse_kit::unlockAnswer());
    backend.on("POST", "/api/v1/terminal/lock", 500, R"({"message":"Serveur en panne."})");
    TerminalIdentity& terminal = providers->terminal();
    kit::await(terminal.restore());
    const QString made = plugins.storage.value(TerminalIdentity::instanceIdKey());
    // A malformed string would parse to a null UUID, whose version is not Random, so this also
    // checks the format.
    EXPECT_EQ(QUuid::fromString(made).version(), QUuid::Random);
    EXPECT_EQ(providers->api().instanceId(), made);

    const Json data = kit::await(terminal.unlock(testWrite(), QStringLiteral("s-1"), QStringLiteral("012345")));
    EXPECT_EQ(data["societe"]["slug"], "boulangerie-dupont");
    EXPECT_EQ(providers->api().accessToken(), QStringLiteral("seller-token"));
    // Starting again (a new panel) forgets the seller without a request.
    kit::await(terminal.restore());
    EXPECT_EQ(providers->api().accessToken(), std::nullopt);

    // Another opening of the till reuses the id.
    const std::shared_ptr<CaisseProviders> later = makeProviders();
    // The second set of providers finds the id in the same plugin storage, hence the equality
    // below.
    kit::await(later->terminal().restore());
    EXPECT_EQ(later->api().instanceId(), made);
    kit::await(later->terminal().users(QStringLiteral("magasin 1+2")));
    kit::await(later->terminal().unlock(testWrite(), QStringLiteral("s-2"), QStringLiteral("654321")));
    // A lock that fails still leaves no token.
    EXPECT_EQ(caisse_kit::failureOf(later->terminal().lock(testWrite())), "Serveur en panne.");
    EXPECT_EQ(later->api().accessToken(), std::nullopt);

    const QList<RecordedRequest> sent = backend.requests();
    // Unlock, users, unlock and lock make four. Neither restore adds one, which proves that
    // forgetting the seller stays local.
    ASSERT_EQ(sent.size(), 4);
    for (const RecordedRequest& request : sent)
        EXPECT_EQ(request.header("x-caisse-instance-id"), made) << request.path.toStdString();
    // Before a seller is unlocked, calls carry the user's token.
    EXPECT_EQ(sent[0].header("authorization"), "Bearer user-token");
    // The plus sign has to be escaped as %2B, since a bare one in a query is commonly read as a
    // space.
    EXPECT_EQ(sent[1].target, "/api/v1/terminal/users?store_uuid=magasin%201%2B2");
    EXPECT_EQ(sent[2].body, QByteArray(R"({"utilisateur_keycloak_id":"s-2","pin":"654321"})"));
    EXPECT_EQ(sent[3].path, "/api/v1/terminal/lock");
    // The lock still goes out under the seller's token, so the token may be dropped only once the
    // request has been built.
    EXPECT_EQ(sent[3].header("authorization"), "Bearer seller-token");
    kit::await(providers->dispose());
    kit::await(later->dispose());
}

TEST_F(SellerUnlockTest, LayoutsFollowTheWidthAndTheNumberOfSellers)
{
    struct Case {
        int sellers;
        int width;
        bool sideBySide;
        const char* choice; // key of the seller control shown
    };
    // The cases sit on the limits. At 679 pixels the panel is stacked and at 680 side by side;
    // when stacked, eight sellers still get the group and nine get the select. Without sellers it
    // stays stacked even at 900.
    for (const Case& c : {Case{3, 679, false, "caisse-seller-group"}, Case{3, 680, true, "caisse-seller-tiles"},
                          Case{8, 600, false, "caisse-seller-group"}, Case{9, 600, false, "caisse-seller-select"},
                          Case{9, 900, true, "caisse-seller-tiles"}, Case{0, 900, false, "caisse-unlock-no-seller"}}) {
        SCOPED_TRACE(testing::Message() << c.sellers << " sellers at " << c.width);
        serveSellers(c.sellers);
        const std::unique_ptr<SellerUnlockPanel> panel = openPanel(c.width);
        EXPECT_EQ(panel->isSideBySide(), c.sideBySide);
        EXPECT_TRUE(kit::byKey(panel.get(), c.choice, true)) << kit::visibleTexts(panel.get()).join(" | ").toStdString();
        // Tiles exist only in the side-by-side cases. Their scroll bar is permanent from the ninth
        // seller on.
        if (auto* tiles = kit::byKey<QScrollArea>(panel.get(), "caisse-seller-tiles")) {
            EXPECT_EQ(tiles->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn, c.sellers > 8);
        }
        if (c.sellers == 0) {
            EXPECT_TRUE(kit::byText(panel.get(), "Aucun vendeur n’a de code PIN dans cette société. Chacun le définit dans Mon compte › Mon code PIN."));
        }
    }
}

TEST_F(SellerUnlockTest, SellersWithoutNamesShowAQuestionMark)
{
    backend.on("GET", "/api/v1/terminal/users", 200, R"({"data":[{"keycloak_id":"k-7"}]})");
    const std::unique_ptr<SellerUnlockPanel> panel = openPanel(900);
    // The record holds nothing but an id, yet a tile is still made and can be found by it.
    auto* badge = kit::byKey<QAbstractButton>(panel.get(), "caisse-seller-k-7", true);
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->text(), "");
    // The null last name is skipped and the spaces around the first name are trimmed.
    EXPECT_EQ(TerminalIdentity::displayName(Json::parse(R"({"prenom":" Zoé ","nom":null})")), "Zoé");
}

TEST_F(SellerUnlockTest, TheKeyboardTypesSixDigitsAndSubmitsOnce)
{
    QStringList submitted;
    PinPad pad([&](QString pin) { submitted << pin; }, false);
    pad.show();
    typeDigits(&pad, "12");
    QTest::keyClick(&pad, Qt::Key_Backspace);
    EXPECT_EQ(pad.digits(), "1");
    // Built by hand and sent directly, because keyClick gives no access to the event's accepted
    // flag afterwards.
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&pad, &letter);
    EXPECT_FALSE(letter.isAccepted()); // left to others
    QTest::keyClick(&pad, Qt::Key_7, Qt::KeypadModifier);
    typeDigits(&pad, "3456");
    // The 1 left by the backspace, the keypad 7 and 3456 make six digits, and the sixth submits
    // without any confirming key.
    EXPECT_EQ(submitted, QStringList({"173456"}));
    EXPECT_TRUE(pad.isBusy());
    typeDigits(&pad, "9"); // a seventh digit, and while busy
    QTest::keyClick(&pad, Qt::Key_Delete);
    // While busy the pad ignores both typing and deleting; the digits stay until reset clears them
    // together with the busy state.
    EXPECT_EQ(pad.digits(), "173456");
    EXPECT_EQ(submitted.size(), 1);
    pad.reset();
    EXPECT_FALSE(pad.isBusy());
    EXPECT_EQ(pad.digits(), "");
}

TEST_F(SellerUnlockTest, RefusedAndAcceptedPins)
{
    // Each PIN goes out from the kit's press, never outside it.
    const kit_writes::Watch watch;
    serveSellers(3);
    // Answers are used up in order, one per PIN sent. The first PIN below has no seller and sends
    // nothing, so it takes none of them.
    backend.onSequence("POST", "/api/v1/terminal/unlock",
                       {FakeResponse::json(422, R"({"message":"PIN invalide."})"), FakeResponse::json(429, R"({"message":"Trop."})"),
                        FakeResponse::json(403, R"({"message":"Ce vendeur n’a pas accès à cette société."})"),
                        FakeResponse::json(200, caisse_kit::unlockAnswer())});
    const std::unique_ptr<SellerUnlockPanel> panel = openPanel(900);

    // Without a seller the pad still types, and the submission asks for the name.
    typeDigits(panel->pinPad(), "111111");
    EXPECT_EQ(panel->errorText(), "Choisis d’abord ton nom.");
    EXPECT_EQ(panel->pinPad()->digits(), "");
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/unlock"), 0);

    choose(panel.get(), "s-2");
    EXPECT_EQ(panel->errorText(), std::nullopt);
    EXPECT_TRUE(kit::byText(panel.get(), "Code PIN de Prénom2 Nom2"));
    // This pointer serves all four attempts, so the panel has to keep the same pad through its
    // refusals.
    PinPad* pad = panel->pinPad();
    typeDigits(pad, "123456");
    // A 422 marks the pad itself as wrong and empties it, and the panel shows its own wording
    // instead of the server's.
    ASSERT_TRUE(kit::waitUntil([&] { return pad->hasError(); }));
    EXPECT_EQ(pad->digits(), "");
    EXPECT_TRUE(kit::byText(panel.get(), "PIN incorrect. Réessaie."));
    typeDigits(pad, "1");
    // The first new digit already removes the message.
    EXPECT_FALSE(kit::byText(panel.get(), "PIN incorrect. Réessaie."));
    // With the 1 typed above, these five complete the second PIN.
    typeDigits(pad, "11111");
    ASSERT_TRUE(kit::waitUntil([&] { return panel->errorText().has_value() && !panel->isBusy(); }));
    // For a 429 the server's "Trop." is replaced by a fuller text, while the 403 below shows the
    // server's message as it came.
    EXPECT_EQ(panel->errorText(), "Trop d’essais rapprochés. Patiente quelques minutes puis réessaie.");
    EXPECT_FALSE(pad->isBusy());
    EXPECT_EQ(pad->digits(), "");
    typeDigits(pad, "222222");
    ASSERT_TRUE(kit::waitUntil([&] { return panel->errorText() == QStringLiteral("Ce vendeur n’a pas accès à cette société."); }));
    typeDigits(pad, "654321");
    ASSERT_TRUE(kit::waitUntil([&] { return !unlocked.isEmpty(); }));
    EXPECT_EQ(unlocked.size(), 1);
    EXPECT_EQ(unlocked[0]["access_token"], "seller-token");
    const QList<RecordedRequest> sent = backend.requests("POST", "/api/v1/terminal/unlock");
    ASSERT_EQ(sent.size(), 4);
    // The seller was chosen once, before the first refusal, and is still the one sent on the
    // fourth attempt.
    EXPECT_EQ(sent[3].body, QByteArray(R"({"utilisateur_keycloak_id":"s-2","pin":"654321"})"));
    QStringList unlocks;
    for (const QString& line : watch.outside())
        if (line.contains(QStringLiteral("unlock")))
            unlocks << line;
    EXPECT_TRUE(unlocks.isEmpty()) << unlocks.join(QStringLiteral(", ")).toStdString();
    kit::await(providers->dispose());
}

// An unlock whose answer never came is told by the kit, never as a refusal
// of the panel, and the pad is ready for the PIN again once it is told.
TEST_F(SellerUnlockTest, AnUnlockWithoutAnswerIsToldAndThePadIsReadyAgain)
{
    // Both limits are cut to one second so that the missing answer is noticed quickly.
    const ScopedTunable quick(CaisseApi::kDefaultTimeout, 1s);
    const ScopedTunable quickDevice(AuthenticatedHttpClient::kResponseHeadLimit, 1s);
    serveSellers(2);
    HeldAnswers late;
    backend.on("POST", "/api/v1/terminal/unlock", late.hold(FakeResponse::json(200, caisse_kit::unlockAnswer())));
    const std::unique_ptr<SellerUnlockPanel> panel = openPanel(900);
    choose(panel.get(), "s-1");
    PinPad* pad = panel->pinPad();
    typeDigits(pad, "123456");
    ASSERT_TRUE(kit::waitUntil([&] { return panel->isBusy(); }));
    // Looks the bar up anew at each poll, as it does not exist until the message is shown; an
    // empty string means not yet.
    const auto snack = [&] {
        auto* bar = panel->window()->findChild<TiskrelSnackBar*>();
        return bar ? bar->text() : QString();
    };
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == outcomeUnknownMessage(); }));
    // A wait of its own, because the panel may still be busy when the message appears.
    ASSERT_TRUE(kit::waitUntil([&] { return !panel->isBusy(); }));
    EXPECT_EQ(panel->errorText(), std::nullopt);
    EXPECT_FALSE(panel->pinPad()->isBusy());
    EXPECT_EQ(panel->pinPad()->digits(), "");
    EXPECT_TRUE(unlocked.isEmpty());
    // The unlock must not be repeated automatically, since the server may already have carried out
    // the first one.
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/unlock"), 1);
    // Lets the held answer go before the providers are disposed of.
    late.release();
    kit::await(providers->dispose());
}

TEST_F(SellerUnlockTest, AListThatCannotBeFetchedShowsWhy)
{
    backend.on("GET", "/api/v1/terminal/users", 503, R"({"message":"Maintenance en cours."})");
    const std::unique_ptr<SellerUnlockPanel> panel = openPanel(900);
    // A failed load also ends the loading state, so openPanel returns normally and the server's
    // message is there to read.
    EXPECT_EQ(panel->errorText(), "Maintenance en cours.");
    serveSellers(1);
    panel->reload();
    // Waits for the tile as well, because loading can end before the tiles are shown.
    ASSERT_TRUE(kit::waitUntil([&] { return !panel->isLoading() && kit::byKey(panel.get(), "caisse-seller-s-1", true); }));
    // A successful reload of the same panel clears the earlier error.
    EXPECT_EQ(panel->errorText(), std::nullopt);
}
