/*
 * Checks how a user's own PIN is read, saved and removed, and how the account page leads to the
 * password page, to a work page and out of the session. The fixture points the configuration at a
 * fake HTTP backend, so the service, the dialog and the page run their real request code against
 * scripted answers. Tests script those answers first, then open the dialog, which reads the PIN's
 * state before it can be used. Writes can be held at the fake, which lets a test look at the
 * dialog between a request's arrival and its answer.
 */
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/utils/clock.h"
#include "core/session/app_session.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/page_stack.h"
#include "core/utils/exceptions.h"
#include "focus/account_page.h"
#include "focus/my_pin_service.h"
#include "focus/pin_dialog.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"
#include "support/test_write.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Leaves the second and the last two members empty, so a decoding test depends on the status and
// the body alone.
HttpResponse answer(int status, QByteArray body) { return HttpResponse{status, {}, std::move(body), {}, {}}; }

// Reduces what _decode throws to the text after its exception prefix. A decode that succeeds gives
// "<no failure>", so an expected French message can't be matched by accident.
QString decodeFailure(int status, QByteArray body)
{
    try {
        MyPinService::_decode(answer(status, std::move(body)));
    } catch (const std::exception& error) {
        return stripExceptionPrefix(errorText(error));
    }
    return QStringLiteral("<no failure>");
}

// The members exist before SetUp runs, which needs the backend's address. They are destroyed in
// reverse order: the window goes first, with the widgets in it, while the session, the plug-ins
// and the backend they use still stand.
class AccountTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake's address takes the place of %1, so a request for me/pin arrives there as
        // /api/v1/me/pin. The Keycloak address and realm are what PageRowsAndSignOut expects to
        // find in the opened link.
        AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=%1/api/v1/\nKEYCLOAK_BASE_URL=https://id.example/\n"
                                           "KEYCLOAK_REALM=acme\n")
                                .arg(backend.baseUrl()));
        window.resize(900, 700);
        window.show();
    }
    void TearDown() override { AppConfig::unload(); }

    // Opens the dialog over the window; returns its body once the state is read.
    MyPinDialog* openDialog()
    {
        launch(&window, openMyPinDialog(&window));
        MyPinDialog* dialog = nullptr;
        // The GET count alone would not do: it rises before the answer is back, and it is already
        // above zero when a test opens a second dialog. pinSet() counts as read once it holds a
        // value, even false. The dialog is looked up on each turn because the launched task may
        // not have made it yet; callers check the result for null.
        kit::waitUntil([&] {
            dialog = window.findChild<MyPinDialog*>();
            return dialog && backend.count("GET", "/api/v1/me/pin") > 0 && (dialog->pinSet() || dialog->errorText());
        });
        return dialog;
    }
    bool dialogOpen() const { return window.findChild<MyPinDialog*>() != nullptr; }

    FakeBackend backend;
    FakePlugins plugins;
    TestSession session;
    QWidget window;
};

} // namespace

TEST(MyPinDecode, Texts)
{
    // The first text of the field's list wins over the second one and over "message".
    EXPECT_EQ(decodeFailure(422, R"({"errors":{"pin":["Les codes ne correspondent pas.","x"]},"message":"m"})"),
              "Les codes ne correspondent pas.");
    // Without field errors the server's "message" is used.
    EXPECT_EQ(decodeFailure(403, R"({"message":"Interdit"})"), "Interdit");
    // Neither a field error nor a message: the fixed text steps in.
    EXPECT_EQ(decodeFailure(500, R"({"errors":{}})"), "Le code PIN n’a pas pu être enregistré.");
    // A success whose "data" is a list instead of an object is refused.
    EXPECT_EQ(decodeFailure(200, R"({"data":[]})"), "Réponse du code PIN invalide.");
    // A proxy's page is no message: the fixed text for an error, one French text for a success.
    EXPECT_EQ(decodeFailure(502, "<html><body>Bad gateway</body></html>"), "Le code PIN n’a pas pu être enregistré.");
    EXPECT_EQ(decodeFailure(200, "<html>"), "Réponse inattendue du serveur.");
    EXPECT_EQ(decodeFailure(204, ""), "Réponse inattendue du serveur.");
    // A good answer yields the object inside "data", not the whole body.
    EXPECT_EQ(MyPinService::_decode(answer(200, R"({"data":{"pin_enabled":true}})"))["pin_enabled"], true);
}

TEST_F(AccountTest, ServiceRequests)
{
    // The number 1 stands where a boolean belongs, to show that enabled() does not convert it.
    backend.on("GET", "/api/v1/me/pin", 200, R"({"data":{"pin_enabled":1}})");
    backend.on("PUT", "/api/v1/me/pin", 200, R"({"data":{}})");
    backend.on("DELETE", "/api/v1/me/pin", 200, R"({"data":{}})");
    MyPinService service;
    EXPECT_FALSE(kit::await(service.enabled())); // only the JSON true counts
    // The two codes differ on purpose: the service sends both as given and leaves the comparison
    // to the server.
    kit::await(service.save(testWrite(), "123456", "123457"));
    kit::await(service.remove(testWrite()));
    // The requests are in the order sent: index 0 is the GET, 1 the PUT, 2 the DELETE.
    const auto sent = backend.requests();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[1].body, R"({"pin":"123456","pin_confirmation":"123457"})");
    EXPECT_EQ(sent[2].method, "DELETE");
    EXPECT_TRUE(sent[2].body.isEmpty());
    // The same headers are expected on all three, even on the DELETE, which has no body.
    for (const auto& request : sent) {
        EXPECT_EQ(request.header("accept"), "application/json");
        EXPECT_EQ(request.header("content-type"), "application/json");
        EXPECT_EQ(request.header("authorization"), "Bearer test-token");
    }
}

TEST_F(AccountTest, DialogRefusesAShortPinAndSavesSixDigits)
{
    backend.on("GET", "/api/v1/me/pin", 200, R"({"data":{"pin_enabled":false}})");
    // The first PUT is refused and the second accepted, so the dialog must live through a refusal
    // and then be able to save again.
    backend.onSequence("PUT", "/api/v1/me/pin",
                       {FakeResponse::json(422, R"({"errors":{"pin_confirmation":["La confirmation ne correspond pas."]}})"),
                        FakeResponse::json(200, R"({"data":{"pin_enabled":true}})")});
    MyPinDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(kit::byText(dialog, "Code (6 chiffres)"), nullptr);
    // With no PIN set there is nothing to remove, so the button is not there.
    EXPECT_FALSE(kit::byKey(&window, "my-pin-remove", true));

    auto* code = kit::byKey<QLineEdit>(dialog, "my-pin");
    auto* confirmation = kit::byKey<QLineEdit>(dialog, "my-pin-confirmation");
    // The letter is dropped while typing, which leaves five digits. Saving then fails in the
    // dialog itself, and the PUT count stays at zero.
    kit::typeText(code, "12a345");
    EXPECT_EQ(code->text(), "12345");
    kit::click(kit::byKey(&window, "my-pin-save"));
    EXPECT_EQ(dialog->errorText(), "Le code PIN compte 6 chiffres.");
    EXPECT_EQ(backend.count("PUT", "/api/v1/me/pin"), 0);

    // Typed after "12345", the 6 fits and the 7 does not.
    kit::typeText(code, "67");
    EXPECT_EQ(code->text(), "123456"); // a seventh digit is refused
    // The dialog does not compare the two codes: this mismatch must reach the backend and use up
    // the scripted 422. Were it stopped before, the corrected save below would get that 422 and
    // the dialog would not close.
    kit::typeText(confirmation, "654321");
    kit::click(kit::byKey(&window, "my-pin-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->errorText() == QStringLiteral("La confirmation ne correspond pas."); }));
    EXPECT_TRUE(dialogOpen());
    // The code survives the refusal, so only the confirmation has to be typed again.
    EXPECT_EQ(code->text(), "123456");

    confirmation->setText("123456");
    kit::click(kit::byKey(&window, "my-pin-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return !dialogOpen(); }));
    // The last PUT is the corrected one; the first carried 654321 as its confirmation.
    EXPECT_EQ(backend.requests("PUT", "/api/v1/me/pin").last().body, R"({"pin":"123456","pin_confirmation":"123456"})");
    // The message is looked for in the window, since the dialog has closed by now.
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byText(&window, "Code PIN enregistré.") != nullptr; }));
}

// A write held at the fake: Escape, the barrier and the close tile leave the
// dialog open; once let go, a refusal shows in it and a success is told.
TEST_F(AccountTest, TheDialogStaysOpenWhileItWrites)
{
    backend.on("GET", "/api/v1/me/pin", 200, R"({"data":{"pin_enabled":true}})");
    // One row is refused and one succeeds. "told" is the text expected in the dialog after the
    // refusal, or in the window after the success.
    const struct {
        const char* method;
        const char* button;
        FakeResponse answer;
        const char* told;
    } cases[] = {
        {"PUT", "my-pin-save", FakeResponse::json(422, R"({"message":"Code refusé."})"), "Code refusé."},
        {"DELETE", "my-pin-remove", FakeResponse::json(200, R"({"data":{"pin_enabled":false}})"), "Code PIN supprimé."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        HeldAnswers held;
        backend.on(c.method, "/api/v1/me/pin", held.hold(c.answer));
        MyPinDialog* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        kit::byKey<QLineEdit>(dialog, "my-pin")->setText("123456");
        kit::byKey<QLineEdit>(dialog, "my-pin-confirmation")->setText("123456");
        // A QPointer turns null when the route is deleted, so the checks below can tell a closed
        // dialog without touching freed memory.
        QPointer<FocusRoute> route = FocusRoute::of(dialog);
        ASSERT_NE(route, nullptr);
        kit::click(kit::byKey(&window, c.button, true));
        // The attempts to close count only once the write is under way; before that, the dialog
        // may close as usual.
        ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
        QTest::keyClick(route, Qt::Key_Escape);
        // A point close to the route's corner falls on the barrier, beside the dialog.
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
        auto* tile = route->findChild<FocusCloseButton*>();
        ASSERT_NE(tile, nullptr);
        EXPECT_FALSE(tile->isEnabled());
        kit::click(tile);
        kit::dropDeleted();
        ASSERT_TRUE(route && !route->isClosed() && dialogOpen());

        held.release();
        // 200 takes the success branch, 422 the refusal below it.
        if (c.answer.status < 300) {
            EXPECT_TRUE(kit::waitUntil([&] { return !dialogOpen(); }));
            EXPECT_TRUE(kit::waitUntil([&] { return kit::byText(&window, QString::fromUtf8(c.told)) != nullptr; }));
            continue;
        }
        EXPECT_TRUE(kit::waitUntil([&] { return route && kit::byText(route, QString::fromUtf8(c.told)) != nullptr; }));
        // The refusal ends the hold on the route, so Escape works again. The dialog must be gone
        // before the next pass, or openDialog() could find this one instead of its own.
        ASSERT_TRUE(route && !route->isClosed() && !route->isHeldOpen());
        QTest::keyClick(route, Qt::Key_Escape);
        ASSERT_TRUE(kit::waitUntil([&] { return !dialogOpen(); }));
    }
}

// Save and remove are the dialog's one save step: a second press while it
// runs sends nothing, and a save whose answer never came reads the PIN's
// state again before the buttons are live; that save is then spent.
TEST_F(AccountTest, ASaveWithoutAnAnswerIsSentOnceAndThePinIsReadAgain)
{
    // Shortens the wait for an answer's head to one second, so the held PUT is given up during the
    // test.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    backend.on("GET", "/api/v1/me/pin", 200, R"({"data":{"pin_enabled":false}})");
    // Declared for the whole test: the PUT's answer is kept back until the last lines, so the
    // client sees none in time.
    HeldAnswers late;
    backend.on("PUT", "/api/v1/me/pin", late.hold(FakeResponse::json(200, R"({"data":{}})")));
    MyPinDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    kit::byKey<QLineEdit>(dialog, "my-pin")->setText("123456");
    kit::byKey<QLineEdit>(dialog, "my-pin-confirmation")->setText("123456");
    auto* save = kit::byKey<QPushButton>(&window, "my-pin-save", true);
    kit::click(save);
    ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
    EXPECT_TRUE(dialog->isBusy());
    EXPECT_FALSE(save->isEnabled());
    // This press falls on the disabled button; the PUT count at the end shows that it sent
    // nothing.
    kit::click(save);
    // The GET is replaced only now, after the opening read gave false. The read that follows the
    // lost save is held too, and says true, as if the server had taken the PIN although its answer
    // never came.
    HeldAnswers reading;
    backend.on("GET", "/api/v1/me/pin", reading.hold(FakeResponse::json(200, R"({"data":{"pin_enabled":true}})")));
    ASSERT_TRUE(kit::waitUntil([&] { return reading.arrived() == 1; }));
    // Giving up on the PUT is not enough to free the dialog: it stays busy until the state is
    // read.
    EXPECT_TRUE(dialog->isBusy());
    EXPECT_FALSE(save->isEnabled());
    reading.release();
    ASSERT_TRUE(kit::waitUntil([&] { return !dialog->isBusy() && dialog->pinSet() == std::optional<bool>(true); }));
    EXPECT_TRUE(save->isEnabled());
    // The button is live again but the fields still belong to the spent save, so this press must
    // not lead to a second PUT.
    kit::click(save);
    // Waiting until no request is in flight gives a second PUT the time to be counted, if one were
    // sent.
    ASSERT_TRUE(kit::waitUntil([&] { return AuthenticatedHttpClient::requestsInFlight() == 0 && !dialog->isBusy(); }));
    EXPECT_EQ(backend.count("PUT", "/api/v1/me/pin"), 1);
    EXPECT_TRUE(dialogOpen());
    // The kept answer is let go and seen through before "late" leaves scope.
    late.release();
    ASSERT_TRUE(kit::waitUntil([&] { return late.answered() == 1; }));
}

TEST_F(AccountTest, DialogRemovesASetPin)
{
    backend.on("GET", "/api/v1/me/pin", 200, R"({"data":{"pin_enabled":true}})");
    backend.on("DELETE", "/api/v1/me/pin", 200, R"({"data":{"pin_enabled":false}})");
    MyPinDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // With a PIN set, the field asks for a new code; without one its label is "Code (6 chiffres)".
    EXPECT_NE(kit::byText(dialog, "Nouveau code (6 chiffres)"), nullptr);
    EXPECT_NE(kit::byText(dialog, "Un code PIN est défini. Il sert à la caisse, à la prise de commande et au picking."), nullptr);
    // One press removes the PIN, with no question in between.
    kit::click(kit::byKey(&window, "my-pin-remove", true));
    ASSERT_TRUE(kit::waitUntil([&] { return !dialogOpen(); }));
    EXPECT_EQ(backend.count("DELETE", "/api/v1/me/pin"), 1);
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byText(&window, "Code PIN supprimé.") != nullptr; }));
}

TEST_F(AccountTest, PageRowsAndSignOut)
{
    TiskrelPageStack stack(&window);
    auto* page = new FocusAccountPage();
    stack.push(page);
    stack.resize(window.size());
    stack.show();
    ASSERT_TRUE(AppSession::instance().user());
    EXPECT_EQ(page->title(), AppSession::instance().user()->displayName());
    // "Mon compte" is the title without a user, so it must not show while someone is signed in.
    EXPECT_NE(page->title(), "Mon compte");

    kit::click(kit::byKey(page, "focus-account-password"));
    // The fake plug-ins record the link in openedUrls, where the test can read it.
    ASSERT_TRUE(kit::waitUntil([&] { return !plugins.openedUrls.isEmpty(); }));
    // Built from the configured base address and realm; the slash that ends the base address is
    // not doubled.
    EXPECT_EQ(plugins.openedUrls.first().toString(), "https://id.example/realms/acme/account/#/security/signingin");

    kit::click(kit::byKey(page, "focus-account-work"));
    EXPECT_EQ(stack.count(), 2);
    // Takes the work page off again, so that the account page is on top for the sign-out.
    stack.pop();

    kit::click(kit::byKey(page, "focus-logout"));
    ASSERT_TRUE(kit::waitUntil([&] { return !AppSession::instance().user(); }));
    // A wait of its own: the title may change a moment after the user is gone.
    EXPECT_TRUE(kit::waitUntil([&] { return page->title() == QStringLiteral("Mon compte"); }));
}
