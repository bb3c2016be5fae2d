/*
 * Runs the confirmation sender inside a real window against a fake backend, from loading the
 * channels to the lines shown after each sending. The delivery answer decides which channel
 * buttons exist; pressing one opens a dialog for the recipient and, with several methods, a list
 * to choose from. Confirming posts a body, whose answer turns into a "sent" line or an error.
 * Drawing and requests end in later turns of the event loop, so nearly every step waits for its
 * result before checking it.
 */
#include "caisse/services/network/caisse_api.h"
#include "caisse/quick_order/order_confirmation_sender.h"
#include "core/http/authenticated_http_client.h"
#include "core/http/plain_http_client.h"
#include "support/fake_backend.h"
#include "support/request_kit.h"
#include "support/widget_kit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// The order's id is "q/1", slash included, and it stands as it is in both paths.
const QString kDelivery = QStringLiteral("/api/v1/terminal/quick-orders/q/1/delivery");
const QString kSend = QStringLiteral("/api/v1/terminal/quick-orders/q/1/send");

class OrderConfirmationSenderTest : public ::testing::Test {
protected:
    // The three objects handed to the API client are declared before it, so they exist when it is
    // built and outlive it.
    OrderConfirmationSenderTest() : api(http, device, backend.url("/api"))
    {
        host.resize(700, 600);
        host.show();
    }
    // The sender goes first, so that its own end has to close its requests; the check then catches
    // one still running before the clients are closed. Deleting a null sender is harmless.
    void TearDown() override
    {
        delete sender;
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        http.close();
        device.close();
    }

    OrderConfirmationSender* open(const QByteArray& delivery)
    {
        // The answer must be in place before the sender is built, because the sender loads its
        // channels without being asked.
        backend.on("GET", kDelivery, 200, delivery);
        sender = new OrderConfirmationSender(api, QStringLiteral("q/1"), [this] { ++activity; }, &host);
        sender->resize(700, 300);
        // Loaded, and what the load drew is shown (it shows at the next turn).
        EXPECT_TRUE(kit::waitUntil([&] {
            // Widgets waiting to be deleted are dropped on each try, or a search could find a
            // button that has already been replaced.
            kit::dropDeleted();
            // Without channels neither the title nor a button is drawn, so being loaded is enough;
            // otherwise both must be there.
            return sender->loaded()
                && (sender->channels().isEmpty()
                    || (kit::byText(sender, "Envoyer la confirmation au client") && button("quick-order-send-" + sender->channels().first())));
        }));
        return sender;
    }
    // Searches the whole window rather than the sender, because the dialog's buttons are found
    // through it as well.
    QPushButton* button(const QString& key) { return kit::byKey<QPushButton>(host.window(), key, true); }
    // Clicks once shown and enabled; a button drawn again is found as its new self.
    void press(const QString& key)
    {
        // A failed assertion leaves only this method, not the test that called it: the test runs
        // on without the click.
        QPushButton* found = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] {
            kit::dropDeleted();
            return (found = button(key)) && found->isEnabled();
        })) << key.toStdString();
        kit::click(found);
    }
    QLineEdit* shownRecipient() { return kit::byKey<QLineEdit>(host.window(), "quick-order-recipient", true); }
    // Waits for the dialog's field and then looks it up afresh; the result is null if it has not
    // come in time.
    QLineEdit* recipientField()
    {
        kit::waitUntil([&] { return kit::byKey<QLineEdit>(host.window(), "quick-order-recipient", true); });
        return kit::byKey<QLineEdit>(host.window(), "quick-order-recipient", true);
    }
    // Counts from 0 in order of arrival. Wait for the backend's count first, as the index must
    // exist.
    Json sentBody(int index) { return Json::parse(backend.requests("POST", kSend).at(index).body.toStdString()); }

    FakeBackend backend;
    PlainHttpClient http;
    AuthenticatedHttpClient device;
    CaisseApi api;
    QWidget host;
    OrderConfirmationSender* sender = nullptr;
    // Raised by the callback given to the sender, so tests can tell how often it reported
    // activity.
    int activity = 0;
};

} // namespace

TEST_F(OrderConfirmationSenderTest, KeepsOnlyKnownChannelsAndHidesWithoutAny)
{
    // No channels, a missing key, a list instead of an object, a channel that is not an object,
    // and text that is not JSON: each leaves the sender empty and hidden instead of failing.
    for (const char* answer : {R"({"data":{"channels":{}}})", R"({"data":{}})", R"({"data":{"channels":[1]}})",
                               R"({"data":{"channels":{"email":"x"}}})", "oops"}) {
        open(answer);
        EXPECT_TRUE(sender->channels().isEmpty()) << answer;
        EXPECT_FALSE(sender->isVisible()) << answer;
        EXPECT_EQ(kit::byText(&host, "Envoyer la confirmation au client"), nullptr) << answer;
        // Removed before the next round, since open() overwrites the only pointer to it and a
        // second sender would share the window.
        delete sender;
        sender = nullptr;
    }
    // "fax" is dropped as unknown, while "whatsapp" stays although its object is empty: a channel
    // needs no recipient to be offered.
    open(R"({"data":{"channels":{"whatsapp":{},"fax":{"recipient":"1"},"email":{"recipient":"a@b.be"}}}})");
    EXPECT_EQ(sender->channels(), (QStringList{"whatsapp", "email"}));
    EXPECT_NE(kit::byText(&host, "Envoyer la confirmation au client"), nullptr);
    EXPECT_NE(button("quick-order-send-email"), nullptr);
    EXPECT_EQ(button("quick-order-send-fax"), nullptr);
}

TEST_F(OrderConfirmationSenderTest, RecipientDialogMethodsAndBlankRecipient)
{
    // The odd values are deliberate input: an id written 9.0 must go out as 9, and a name given as
    // the number 12 must show as text.
    open(R"({"data":{"channels":{
        "email":{"recipient":"anne@dupont.be"},
        "sms":{"recipient":"0470","methods":[{"id":4,"name":"Passerelle"}]},
        "whatsapp":{"methods":[{"id":7,"name":"Meta"},{"id":9.0,"name":12}]}}}})");
    backend.on("POST", kSend, 200, R"({"data":{}})");

    // Cancelled: nothing sent, the activity ran once.
    press("quick-order-send-email");
    ASSERT_NE(recipientField(), nullptr);
    EXPECT_EQ(recipientField()->text(), "anne@dupont.be");
    EXPECT_NE(kit::byText(host.window(), "Envoyer par E-mail"), nullptr);
    EXPECT_NE(kit::byText(host.window(), "Adresse e-mail"), nullptr);
    kit::click(kit::byText(host.window(), "Annuler"));
    ASSERT_TRUE(kit::waitUntil([&] { return shownRecipient() == nullptr; }));
    EXPECT_EQ(activity, 1);
    EXPECT_EQ(backend.count("POST", kSend), 0);

    // No method: none sent; blanks keep the dialog open; the text goes trimmed.
    press("quick-order-send-email");
    recipientField()->setText("   ");
    // A recipient of three blanks counts as empty, so this press sends nothing and the same dialog
    // takes the corrected text.
    press("quick-order-recipient-send");
    ASSERT_NE(shownRecipient(), nullptr);
    EXPECT_FALSE(FocusRoute::of(shownRecipient())->isClosed()); // decided on the press
    recipientField()->setText("  autre@dupont.be ");
    press("quick-order-recipient-send");
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", kSend) == 1; }));
    // The channel listed no methods, so the body has no "method_id" at all. The answer names no
    // recipient either, and the line shown next falls back on the typed one.
    EXPECT_EQ(sentBody(0), Json::parse(R"({"channel":"email","recipient":"autre@dupont.be"})"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "E-mail envoyé à autre@dupont.be.") != nullptr; }));
    // One from the cancelled dialog and two from the whole second round, blank attempt included.
    EXPECT_EQ(activity, 3);

    // One method: sent without a list.
    press("quick-order-send-sms");
    EXPECT_NE(kit::byText(host.window(), "Numéro de téléphone"), nullptr);
    EXPECT_EQ(kit::byKey<QComboBox>(host.window(), "quick-order-recipient-method", true), nullptr);
    press("quick-order-recipient-send");
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", kSend) == 2; }));
    // The recipient was left as prefilled, and the single method's id 4 went along without being
    // asked for.
    EXPECT_EQ(sentBody(1), Json::parse(R"({"channel":"sms","recipient":"0470","method_id":4})"));

    // Two methods: the list, its second entry chosen.
    press("quick-order-send-whatsapp");
    ASSERT_NE(recipientField(), nullptr);
    auto* methods = kit::byKey<QComboBox>(host.window(), "quick-order-recipient-method", true);
    ASSERT_NE(methods, nullptr);
    EXPECT_NE(kit::byText(host.window(), "Envoyer avec"), nullptr);
    EXPECT_EQ(methods->itemText(1), "12");
    // Index 1 is the entry named 12, so its id 9 must be sent and not the first entry's 7.
    methods->setCurrentIndex(1);
    recipientField()->setText("0499");
    press("quick-order-recipient-send");
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", kSend) == 3; }));
    EXPECT_EQ(sentBody(2), Json::parse(R"({"channel":"whatsapp","recipient":"0499","method_id":9})"));
}

TEST_F(OrderConfirmationSenderTest, SentLinesErrorsAndResending)
{
    open(R"({"data":{"channels":{"sms":{"recipient":"0470"},"email":{"recipient":"a@b.be"}}}})");
    // Answers are used up in order, one for each sending: a success with a corrected number, a
    // field error, a plain error, an unreadable success and a success without a recipient.
    backend.onSequence("POST", kSend,
                       {FakeResponse::json(200, R"({"data":{"recipient":"+32470"}})"),
                        FakeResponse::json(422, R"({"message":"Refusé.","errors":{"recipient":["Numéro invalide."]}})"),
                        FakeResponse::json(503, R"({"message":"Service indisponible."})"),
                        FakeResponse::json(200, R"({"data":[]})"),
                        FakeResponse::json(200, R"({"data":{}})")});
    auto sendSms = [&](const QString& to) {
        press("quick-order-send-sms");
        recipientField()->setText(to);
        press("quick-order-recipient-send");
    };
    // The line shows the backend's "+32470", not the typed "0470".
    sendSms("0470");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "SMS envoyé à +32470.") != nullptr; }));
    sendSms("0471");
    // The message for the field wins over the general "Refusé."; the 503 answer below has no field
    // errors, so its general message is shown.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "Numéro invalide.") != nullptr; }));
    sendSms("0472");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "Service indisponible.") != nullptr; }));
    sendSms("0473");
    // The count rises when the request arrives, before its answer is handled; waiting for the
    // button to be enabled again makes sure the error is set.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", kSend) == 4 && button("quick-order-send-sms") &&
                                            button("quick-order-send-sms")->isEnabled(); }));
    // An answer whose "data" is not an object marks nothing as sent and says so.
    EXPECT_EQ(sender->error(), QStringLiteral("Réponse du serveur illisible."));
    sendSms("0474");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "SMS envoyé à 0474.") != nullptr; }));
    // One entry for the channel: the latest success replaces the earlier one, and its old line
    // disappears with it.
    EXPECT_EQ(sender->sent(), (QList<QPair<QString, QString>>{{"sms", "0474"}}));
    EXPECT_EQ(kit::byText(&host, "SMS envoyé à +32470."), nullptr);
}
