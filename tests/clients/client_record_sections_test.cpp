/*
 * Exercises the address, contact and communication sections of a client's record, with their
 * dialogs, through the real widgets and HTTP client against a fake backend. A test usually opens
 * the page on one section, acts on widgets found by key or tooltip, then checks the requests the
 * fake recorded and the texts on screen. A new GET of the record is the sign that a write was
 * taken and the page reloaded; an unchanged count shows that nothing was reloaded. Where order
 * matters, answers are held at the fake and released at a chosen moment. The remaining tests check
 * phone conversion, recipient lists and message texts without any page.
 */
#include "clients/client_addresses_section.h"
#include "clients/client_communications_section.h"
#include "clients/client_contacts_section.h"
#include "clients/client_detail_page.h"
#include "clients/utils/client_phone.h"
#include "clients/widgets/address_search_field.h"
#include "clients/widgets/quick_address_dialog.h"
#include "communication/communication_pages.h"
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/utils/background_write.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The item is pasted in as it stands, so it must already be one complete JSON value.
QByteArray dataOf(const QByteArray& item) { return QByteArray(R"({"data":)") + item + "}"; }

// Many expectations below rest on the details of this record. The client is private yet has a
// company name; the address has no label, is the main one but not an intervention one, and has
// coordinates; contact 71 has only a fixed phone, and contact 72 has neither phone nor e-mail.
const char* kRecord = R"({"id":5,"type":"particulier","display_name":"Marie Dupont","company_name":"Dupont SA",
  "email":"marie@exemple.be","phone_mobile":"0470 12 34 56",
  "addresses":[{"id":31,"label":"","line":"Rue Haute 12, 1000 Bruxelles","street":"Rue Haute","number":"12","postal_code":"1000",
                "city":"Bruxelles","country":"Belgique","is_default":true,"is_intervention":false,"latitude":50.84,"longitude":4.35}],
  "contacts":[{"id":71,"first_name":"Paul","last_name":"DUPONT","phone_fixed":"02 123 45 67","relationship":"fils"},
              {"id":72,"display_name":"Standard"}]})";

// The label differs from the one of the suggestion that is chosen in the test, so the field's text
// shows whether the details or the suggestion were used.
const char* kDetails = R"({"data":{"label":"Rue de la Loi 16, 1000 Bruxelles","street":"Rue de la Loi","number":"16","box":"",
  "postal_code":"1000","city":"Bruxelles","province":"Bruxelles-Capitale","country":"Belgique","latitude":50.8466,"longitude":4.3658}})";

// Holds either a page or a bare host widget for dialogs and fields tested alone. The lookups start
// from the window of whichever is set, so a test must fill one of the two before it calls find(),
// line() or snackText().
class ClientSectionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("CLIENTS_API_BASE_URL=%1/c\nDEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
        backend.on("GET", "/g/company/features", 200, R"({"data":{"resellers":true}})");
        backend.on("GET", "/g/communication/messages", 200, R"({"data":[]})");
        // The message sheet is the messaging hub's, found through the registry.
        registerCommunicationPages();
    }
    // The widgets go first, while the configuration they were built under is still loaded. Left to
    // the member destructors, they would be destroyed only after AppConfig::unload().
    void TearDown() override
    {
        page.reset();
        host.reset();
        AppConfig::unload();
    }

    // Registers the record, builds a page for client 5 and moves to the section. Each call adds
    // one GET of the record, so a test that opens a single page starts from a count of 1. Calling
    // it again replaces the page, and pointers to widgets of the earlier one are then dead.
    ClientDetailPage& open(ClientSection section, const char* record = kRecord)
    {
        backend.on("GET", "/c/clients/5", 200, dataOf(record));
        page = std::make_unique<ClientDetailPage>(5);
        page->resize(1100, 900);
        page->show();
        // An EXPECT, since the ASSERT macros return without a value and can't be used in a
        // function that returns a reference.
        EXPECT_TRUE(kit::waitUntil([&] { return !page->isLoading() && page->client(); }));
        page->_select(section);
        kit::settle();
        return *page;
    }
    // The page wins when both are set. A test that has had a page and wants the host's window must
    // reset the page first.
    QWidget* window() const { return page ? page->window() : host->window(); }
    template <typename T = QWidget>
    T* find(const char* key) const
    {
        return kit::byKey<T>(window(), QLatin1String(key), true);
    }
    QLineEdit* line(const char* key) const { return find<QLineEdit>(key); }
    // No snack bar gives an empty string, so a wait for a given text simply goes on until the bar
    // appears.
    QString snackText() const
    {
        auto* bar = window()->findChild<TiskrelSnackBar*>();
        return bar ? bar->text() : QString();
    }
    // The extra actions of a card, by tooltip, "~" before a muted one.
    static QStringList cardActions(QWidget* card)
    {
        QStringList actions;
        for (QToolButton* button : card->findChildren<QToolButton*>())
            actions << button->toolTip();
        return actions;
    }

    // Members are destroyed in reverse order, so the widgets below go before the session and the
    // backend they talk to.
    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    std::unique_ptr<ClientDetailPage> page;
    std::unique_ptr<QWidget> host;
};

} // namespace

TEST_F(ClientSectionsTest, AddressSearchWaitsForAPauseAndShowsTheLastSearchOnly)
{
    // Cuts the typing pause to 40 ms so the test needn't sit through the normal delay for each
    // search.
    ScopedTunable shorter(kAddressSearchDelay, 40ms);
    // Echoes the searched text as the only label, so the list itself tells which search it belongs
    // to. The text goes into the JSON unescaped and must hold no quote or backslash.
    const auto answer = [](const RecordedRequest& request) {
        return FakeResponse::json(200, QByteArray(R"({"data":[{"label":")") + request.queryValue("q").toUtf8() + "\"}]}");
    };
    // The searches for "rue lente" are held until the test lets each go: the first search answers last.
    HeldAnswers firstSlow;
    HeldAnswers secondSlow;
    const FakeBackend::Handler heldFirst = firstSlow.hold(answer);
    const FakeBackend::Handler heldSecond = secondSlow.hold(answer);
    // The handler has to be copyable, which an atomic is not, so the counter sits behind a shared
    // pointer that the copies have in common. It also stays correct if requests are handled on
    // another thread.
    auto slowAsked = std::make_shared<std::atomic<int>>(0);
    backend.on("GET", "/c/address-suggestions", [answer, heldFirst, heldSecond, slowAsked](const RecordedRequest& request) {
        if (request.queryValue("q") != u"rue lente")
            return answer(request);
        // The first "rue lente" counts to 1 and takes the first hold; the next one counts to 2 and
        // takes the second. Each can therefore be released by itself.
        return ++*slowAsked == 1 ? heldFirst(request) : heldSecond(request);
    });
    // That the fake has answered doesn't mean the client has dealt with the answer. Waiting for no
    // request in flight as well keeps the checks that follow, that nothing changed, from passing
    // merely because they ran too early.
    const auto answeredAndIdle = [](const HeldAnswers& held) {
        return held.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0;
    };
    host = std::make_unique<QWidget>();
    // The host owns the field as its Qt parent and deletes it in TearDown(), so the plain pointer
    // is never deleted here.
    auto* search = new AddressSearchField(ClientsService(), [](const AddressSuggestion&) {}, host.get());
    host->show();
    QLineEdit* field = search->field();

    // Four characters typed but only two once trimmed, which is too short to search: spaces don't
    // count towards the length.
    kit::typeText(field, QStringLiteral(" ru "));
    kit::settle(10);
    EXPECT_EQ(backend.count("GET", "/c/address-suggestions"), 0);

    // Quick keystrokes: one search, for the text of the pause.
    field->clear();
    // The text passes through "rue" and "rue " on its way to "rue d", yet one request is expected,
    // for the last text. Each keystroke must put the search off again.
    kit::typeText(field, QStringLiteral("rue d"));
    ASSERT_TRUE(kit::waitUntil([&] { return search->suggestions().size() == 1; }))
        << backend.count("GET", "/c/address-suggestions") << " " << search->error().value_or(QString()).toStdString();
    ASSERT_EQ(backend.count("GET", "/c/address-suggestions"), 1);
    EXPECT_EQ(backend.requests("GET", "/c/address-suggestions")[0].queryValue("q"), "rue d");
    kit::settle();
    EXPECT_TRUE(kit::byText(search, QStringLiteral("Powered by Google")));

    // Two searches under way: the later one's answer stays.
    search->_onChanged(QStringLiteral("rue lente"));
    // The first search must have reached the fake before the text changes. Otherwise the new text
    // would fall within the typing pause and replace the search, and there would never be two
    // under way.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/c/address-suggestions") == 2; }));
    search->_onChanged(QStringLiteral("rue vive"));
    // The first search is still held here, yet the field must no longer be busy: it follows the
    // latest search only. "rue vive" is request 3, answered at once.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/c/address-suggestions") == 3 && !search->isBusy(); }));
    firstSlow.release();
    ASSERT_TRUE(kit::waitUntil([&] { return answeredAndIdle(firstSlow); }));
    kit::settle();
    ASSERT_EQ(search->suggestions().size(), 1);
    EXPECT_EQ(search->suggestions()[0].label, "rue vive");

    // A search still under way when the text goes short shows nothing.
    search->_onChanged(QStringLiteral("rue lente"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/c/address-suggestions") == 4; }));
    // The list is checked right after the call with no wait, so a short text must empty it at once
    // and not after the pause.
    search->_onChanged(QStringLiteral("ru"));
    EXPECT_TRUE(search->suggestions().isEmpty());
    secondSlow.release();
    ASSERT_TRUE(kit::waitUntil([&] { return answeredAndIdle(secondSlow); }));
    kit::settle();
    EXPECT_TRUE(search->suggestions().isEmpty());
    EXPECT_FALSE(search->box());
}

TEST_F(ClientSectionsTest, AddressSearchResolvesItsChoice)
{
    backend.on("GET", "/c/address-details", 200, kDetails);
    host = std::make_unique<QWidget>();
    QList<AddressSuggestion> chosen;
    auto* search = new AddressSearchField(ClientsService(), [&chosen](const AddressSuggestion& s) { chosen << s; }, host.get());
    host->show();

    // Without a place id: used as it came, no details asked.
    search->_select(AddressSuggestion::fromJson(Json::parse(R"({"label":"Grand-Place, Namur","city":"Namur"})")));
    ASSERT_TRUE(kit::waitUntil([&] { return chosen.size() == 1; }));
    EXPECT_EQ(backend.count("GET", "/c/address-details"), 0);
    EXPECT_EQ(search->field()->text(), "Grand-Place, Namur");

    // With a place id the details are fetched and replace the suggestion. The number 16 and the
    // longer label come from the details, as the suggestion has only "Loi 16", and the slash in
    // the id must reach the server unchanged.
    search->_select(AddressSuggestion::fromJson(Json::parse(R"({"label":"Loi 16","place_id":"p/16"})")));
    ASSERT_TRUE(kit::waitUntil([&] { return chosen.size() == 2; }));
    EXPECT_EQ(backend.requests("GET", "/c/address-details")[0].queryValue("place_id"), "p/16");
    EXPECT_EQ(chosen[1].number, "16");
    EXPECT_EQ(search->field()->text(), "Rue de la Loi 16, 1000 Bruxelles");
    EXPECT_FALSE(search->field()->hasFocus());

    // A failed resolution keeps the text and calls nothing back.
    backend.on("GET", "/c/address-details", 502, R"({"message":"Service d’adresses indisponible"})");
    // The route now answers 502. The field keeps the label of the previous choice, not "Autre",
    // and the callback count stays at 2, so a caller never gets an address that was only half
    // resolved.
    search->_select(AddressSuggestion::fromJson(Json::parse(R"({"label":"Autre","place_id":"p9"})")));
    ASSERT_TRUE(kit::waitUntil([&] { return search->error().has_value() && !search->isBusy(); }));
    EXPECT_EQ(*search->error(), "Service d’adresses indisponible");
    EXPECT_EQ(chosen.size(), 2);
    EXPECT_EQ(search->field()->text(), "Rue de la Loi 16, 1000 Bruxelles");
    EXPECT_TRUE(kit::byText(search, QStringLiteral("Service d’adresses indisponible")));
}

TEST_F(ClientSectionsTest, QuickAddressRefusesAStreetWithoutCitySavesAndKeepsAFailure)
{
    host = std::make_unique<QWidget>();
    host->resize(900, 800);
    host->show();
    // Two levels, for two questions. The outer optional is filled once the dialog has ended; the
    // inner one holds the saved address, or nothing if the dialog was dismissed.
    std::optional<std::optional<ClientAddress>> result;
    // The pointers are passed as parameters and not captured. A coroutine's parameters are copied
    // into its frame, while captures live in the lambda object, which is gone at the end of this
    // statement although the coroutine is still waiting for the dialog.
    launch(host.get(), [](QWidget* context, std::optional<std::optional<ClientAddress>>* out) -> QCoro::Task<void> {
        *out = co_await showQuickAddressDialog(context, 5, ClientsService());
    }(host.get(), &result));
    ASSERT_TRUE(kit::waitUntil([&] { return find("quick-address-dialog") != nullptr; }));
    auto* dialog = find<QuickAddressDialog>("quick-address-dialog");
    EXPECT_EQ(line("quick-address-country")->text(), "Belgique");

    kit::typeText(line("quick-address-street"), QStringLiteral("Rue Haute"));
    kit::click(find("quick-address-add"));
    kit::settle();
    EXPECT_EQ(dialog->error().value_or(QString()), "Indique au moins la rue et la ville.");
    EXPECT_EQ(backend.count("POST", "/c/clients/5/addresses"), 0);

    // The suggestion overwrites the street typed before, but its empty country must not wipe the
    // default: "Belgique" stays.
    dialog->_apply(AddressSuggestion::fromJson(Json::parse(R"({"street":"Rue de la Loi","number":"200","postal_code":"1040",
        "city":"Etterbeek","province":"Bruxelles-Capitale","country":"","latitude":50.84,"longitude":4.38})")));
    EXPECT_EQ(line("quick-address-country")->text(), "Belgique");

    backend.on("POST", "/c/clients/5/addresses", 422, R"({"message":"Adresse refusée"})");
    kit::click(find("quick-address-add"));
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->error().has_value() && !dialog->isSaving(); }));
    EXPECT_EQ(*dialog->error(), "Adresse refusée");
    EXPECT_EQ(line("quick-address-street")->text(), "Rue de la Loi");
    EXPECT_TRUE(line("quick-address-street")->isEnabled());
    // A refused save doesn't end the dialog, so the caller has heard nothing yet and the same form
    // can be sent again.
    EXPECT_FALSE(result.has_value());

    backend.on("POST", "/c/clients/5/addresses", 201, R"({"data":{"id":90,"street":"Rue de la Loi","city":"Etterbeek"}})");
    kit::click(find("quick-address-add"));
    ASSERT_TRUE(kit::waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->id, 90);
    const QList<RecordedRequest> sent = backend.requests("POST", "/c/clients/5/addresses");
    ASSERT_EQ(sent.size(), 2);
    // The second request is the accepted one. The body is compared as text, so the order of the
    // keys and the way numbers are written count too. The coordinates come from the suggestion,
    // and a new address is marked for intervention by default.
    EXPECT_EQ(QString::fromUtf8(sent[1].body),
              R"({"label":"","street":"Rue de la Loi","number":"200","box":"","postal_code":"1040","city":"Etterbeek","province":"Bruxelles-Capitale","country":"Belgique","line":"","notes":"","is_default":false,"is_billing":false,"is_intervention":true,"needs_review":false,"latitude":50.84,"longitude":4.38})");
}

TEST_F(ClientSectionsTest, AddressesDialogDefaultsEditedBodyArchiveAndRefusal)
{
    open(ClientSection::addresses);
    const QList<QWidget*> cards = page->findChildren<QWidget*>(QStringLiteral("client-address-card"));
    ASSERT_EQ(cards.size(), 1);
    // An empty label is shown as the general word "Adresse". The badges follow the flags:
    // is_default gives "Principale", and is_intervention is false, so that word must not appear.
    EXPECT_TRUE(kit::byText(cards[0], QStringLiteral("Adresse")));
    EXPECT_TRUE(kit::byText(cards[0], QStringLiteral("Principale")));
    EXPECT_FALSE(kit::byText(cards[0], QStringLiteral("Intervention")));

    // A new address: Belgium, an intervention address, neither main nor billing.
    kit::click(find("client-addresses-add"));
    ASSERT_TRUE(kit::waitUntil([&] { return find("client-address-dialog") != nullptr; }));
    EXPECT_TRUE(kit::byText(window(), QStringLiteral("Ajouter une adresse")));
    EXPECT_EQ(line("client-address-country")->text(), "Belgique");
    EXPECT_TRUE(find<QCheckBox>("client-address-intervention")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("client-address-default")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("client-address-billing")->isChecked());
    kit::click(find("client-address-cancel"));
    ASSERT_TRUE(kit::waitUntil([&] { return find("client-address-dialog") == nullptr; }));
    kit::settle();
    // Still the one read made on opening: cancelling must not reload the record.
    EXPECT_EQ(backend.count("GET", "/c/clients/5"), 1);

    // Editing the stored address: its line goes, a refused save keeps what was typed.
    backend.on("PUT", "/c/client-addresses/31", 422, R"({"message":"Code postal inconnu"})");
    QToolButton* edit = nullptr;
    for (QToolButton* button : cards[0]->findChildren<QToolButton*>())
        if (button->toolTip() == u"Modifier")
            edit = button;
    ASSERT_TRUE(edit);
    kit::click(edit);
    ASSERT_TRUE(kit::waitUntil([&] { return find("client-address-dialog") != nullptr; }));
    EXPECT_TRUE(kit::byText(window(), QStringLiteral("Modifier l’adresse")));
    // The spaces are trimmed in the request, which carries "1001", but the field keeps " 1001 "
    // after the refusal, so what the user typed isn't altered under their hands.
    line("client-address-postal-code")->setText(QStringLiteral(" 1001 "));
    kit::click(find("client-address-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(window(), QStringLiteral("Code postal inconnu")) != nullptr; }));
    EXPECT_EQ(line("client-address-postal-code")->text(), " 1001 ");
    EXPECT_TRUE(find("client-address-save")->isEnabled());
    // The stored "line" is sent back empty though the record had one, while the flags and the
    // coordinates return as they were stored.
    EXPECT_EQ(QString::fromUtf8(backend.requests("PUT", "/c/client-addresses/31")[0].body),
              R"({"label":"","street":"Rue Haute","number":"12","box":"","postal_code":"1001","city":"Bruxelles","province":"","country":"Belgique","line":"","notes":"","is_default":true,"is_billing":false,"is_intervention":false,"needs_review":false,"latitude":50.84,"longitude":4.35})");

    backend.on("PUT", "/c/client-addresses/31", 200, R"({"data":{"id":31}})");
    kit::click(find("client-address-save"));
    // Read 1 came from opening the page and read 2 follows the accepted save. The page must also
    // have finished loading, since the cards are looked up again below.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/c/clients/5") == 2 && !page->isLoading(); }));
    EXPECT_EQ(page->section(), ClientSection::addresses);

    // Archive: at once, then the record again; a refusal keeps the card and says why.
    const auto archiveButton = [&] {
        // Searched anew at each call, because the record is read again after an archive and an
        // earlier button may no longer exist. Hidden buttons are passed over.
        QToolButton* found = nullptr;
        for (QToolButton* button : page->findChildren<QToolButton*>())
            if (button->toolTip() == u"Archiver" && button->isVisible())
                found = button;
        return found;
    };
    kit::settle();
    backend.on("POST", "/c/client-addresses/31/archive", 200, R"({"data":null})");
    kit::click(archiveButton());
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/c/clients/5") == 3 && !page->isLoading(); }));
    EXPECT_EQ(backend.count("POST", "/c/client-addresses/31/archive"), 1);
    kit::settle();
    backend.on("POST", "/c/client-addresses/31/archive", 409, R"({"message":"Adresse utilisée par une intervention"})");
    kit::click(archiveButton());
    ASSERT_TRUE(kit::waitUntil([&] { return snackText() == u"Adresse utilisée par une intervention"; }));
    // The successful archive brought the third read. The refused one adds none, so the card on
    // screen stays as it was.
    EXPECT_EQ(backend.count("GET", "/c/clients/5"), 3);
}

// The address dialog makes its write inside its save step, with the
// step's handle: nothing goes out before the step holds the dialog, and a
// second save meanwhile sends nothing.
TEST_F(ClientSectionsTest, AnAddressIsSentOnceFromItsSaveStep)
{
    // Holding the answer keeps the save in progress for as long as the test needs, so the dialog
    // can be looked at between the request and its answer.
    HeldAnswers held;
    backend.on("POST", "/c/clients/5/addresses", held.hold(FakeResponse::json(201, R"({"data":{"id":32}})")));
    open(ClientSection::addresses);
    const kit_writes::Watch watch;
    kit::click(find("client-addresses-add"));
    ASSERT_TRUE(kit::waitUntil([&] { return find("client-address-dialog") != nullptr; }));
    auto* dialog = qobject_cast<ClientAddressDialog*>(find("client-address-dialog"));
    ASSERT_TRUE(dialog);
    line("client-address-street")->setText(QStringLiteral("Rue Neuve"));
    line("client-address-city")->setText(QStringLiteral("Namur"));
    kit::click(find("client-address-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    EXPECT_TRUE(dialog->isSaving());
    EXPECT_FALSE(find("client-address-save")->isEnabled());
    // Called directly because the disabled button would swallow a click. The dialog itself must
    // ignore a second save while the first is running.
    dialog->_save();
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return find("client-address-dialog") == nullptr && backend.count("GET", "/c/clients/5") == 2; }));
    // Counted only after the dialog has closed and the record was read again, so a second POST
    // sent late by the extra save would have had time to show.
    EXPECT_EQ(backend.count("POST", "/c/clients/5/addresses"), 1);
    EXPECT_EQ(watch.outside(), QStringList());
}

// Archiving a card is the card's press: no answer, and the record is read
// again before the section is offered anew.
TEST_F(ClientSectionsTest, AnArchiveWithoutAnswerReadsTheRecordAgain)
{
    // The message is read only after the time limit and the reload have passed, so the snack bar
    // must outlast both.
    ScopedTunable snackStays(kSnackBarDuration, 60s);
    // The held answer never comes in time, and after one second the client gives up. The server
    // may or may not have archived the address, which is why the record is read again and the
    // message says the outcome is unknown.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    HeldAnswers held;
    backend.on("POST", "/c/client-addresses/31/archive", held.hold(FakeResponse::json(200, R"({"data":null})")));
    open(ClientSection::addresses);
    const kit_writes::Watch watch;
    QToolButton* archive = nullptr;
    for (QToolButton* button : page->findChildren<QToolButton*>())
        if (button->toolTip() == u"Archiver" && button->isVisible())
            archive = button;
    ASSERT_TRUE(archive);
    kit::click(archive);
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    EXPECT_FALSE(archive->isEnabled());
    // The button is disabled while its request runs, so this click must send nothing; the arrived
    // count below stays at 1.
    kit::click(archive);
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/c/clients/5") == 2 && !page->isLoading(); }));
    EXPECT_EQ(snackText(), outcomeUnknownMessage());
    EXPECT_EQ(held.arrived(), 1);
    EXPECT_EQ(watch.outside(), QStringList());
    // Let go at the end, and waited for, so that no handler is still blocked when the fixture
    // takes the backend down.
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1; }));
}

TEST_F(ClientSectionsTest, AddressDialogTakesASuggestion)
{
    host = std::make_unique<QWidget>();
    // Without a stored address the dialog starts a new one. It is never shown; the test fills its
    // fields and reads the address built from them, with no request made.
    ClientAddressDialog dialog(nullptr, std::nullopt, 5, ClientsService());
    auto* box = dialog.findChild<QLineEdit*>(QStringLiteral("client-address-box"));
    auto* label = dialog.findChild<QLineEdit*>(QStringLiteral("client-address-label"));
    box->setText(QStringLiteral("B3"));
    label->setText(QStringLiteral("Atelier"));
    // Empty values in a suggestion leave the form alone: box "B3" and the country "Belgique"
    // survive, and the label isn't part of a suggestion at all.
    dialog._applySuggestion(AddressSuggestion::fromJson(Json::parse(R"({"street":"Rue de la Loi","number":"200","box":"",
        "postal_code":"1040","city":"Etterbeek","province":"Bruxelles-Capitale","country":"","latitude":50.84,"longitude":4.38})")));
    // Typed by hand after the choice: the coordinates stay the suggestion's.
    dialog.findChild<QLineEdit*>(QStringLiteral("client-address-street"))->setText(QStringLiteral("Rue de la Loi bis"));
    const ClientAddress address = dialog._result();
    EXPECT_EQ(address.box, "B3");
    EXPECT_EQ(address.label, "Atelier");
    EXPECT_EQ(address.country, "Belgique");
    EXPECT_EQ(address.province, "Bruxelles-Capitale");
    EXPECT_EQ(address.street, "Rue de la Loi bis");
    // value_or(0) makes an absent coordinate fail the comparison instead of being read from an
    // empty optional.
    EXPECT_EQ(address.latitude.value_or(0), 50.84);
    EXPECT_EQ(address.longitude.value_or(0), 4.38);
    EXPECT_TRUE(address.isIntervention);
}

TEST_F(ClientSectionsTest, ContactCardsOfferWhatIsThere)
{
    open(ClientSection::contacts);
    const QList<QWidget*> cards = page->findChildren<QWidget*>(QStringLiteral("client-contact-card"));
    ASSERT_EQ(cards.size(), 2);
    // The cards' texts show once their layouts have run: on a loaded machine, after the page has settled.
    const auto shows = [](QWidget* card, const QString& text) { return kit::waitUntil([&] { return kit::byText(card, text); }); };
    // A fixed phone only.
    EXPECT_TRUE(shows(cards[0], QStringLiteral("DUPONT Paul")));
    EXPECT_TRUE(shows(cards[0], QStringLiteral("fils • 02 123 45 67")));
    // The whole list is compared, so the order counts and an extra button fails too. A fixed
    // number gives a call button in place of "Ajouter un téléphone"; the e-mail this contact lacks
    // gives the proposal to add one.
    EXPECT_EQ(cardActions(cards[0]), (QStringList{"Appeler le téléphone fixe", "Ajouter un e-mail", "Modifier", "Archiver"}));
    // Nothing at all: the two muted proposals.
    EXPECT_TRUE(shows(cards[1], QStringLiteral("Standard")));
    EXPECT_TRUE(shows(cards[1], QStringLiteral("—")));
    EXPECT_EQ(cardActions(cards[1]), (QStringList{"Ajouter un téléphone", "Ajouter un e-mail", "Modifier", "Archiver"}));

    // With everything filled in, the e-mail comes first and the mobile is preferred to the fixed
    // phone, which is left out.
    const ClientContact both = ClientContact::fromJson(Json::parse(R"({"phone_mobile":"0470","phone_fixed":"02","email":"a@b.be"})"));
    EXPECT_EQ(ClientContactsSection::cardSubtitle(both), "a@b.be • 0470");
}

TEST_F(ClientSectionsTest, QuickAddChecksTheEmailAndKeepsAFailedText)
{
    open(ClientSection::contacts);
    // Finds a button by the card's place in the list and its tooltip. Index 1 is contact 72, which
    // has neither phone nor e-mail and so offers both additions.
    const auto actionOf = [&](int card, const char* tooltip) {
        QToolButton* found = nullptr;
        for (QToolButton* button : page->findChildren<QWidget*>(QStringLiteral("client-contact-card"))[card]->findChildren<QToolButton*>())
            if (button->toolTip() == QString::fromUtf8(tooltip))
                found = button;
        return found;
    };
    kit::click(actionOf(1, "Ajouter un e-mail"));
    ASSERT_TRUE(kit::waitUntil([&] { return line("client-contact-quick-field") != nullptr; }));
    EXPECT_TRUE(kit::byText(window(), QStringLiteral("Ajouter un e-mail")));
    kit::typeText(line("client-contact-quick-field"), QStringLiteral("standard@"));
    // Return in the field must act as the save button does. The incomplete address is stopped in
    // the dialog, and no PUT may go out.
    QTest::keyClick(line("client-contact-quick-field"), Qt::Key_Return);
    // Told inside the dialog, the address kept to be corrected.
    ASSERT_TRUE(kit::waitUntil([&] {
        return kit::byText(window(), QStringLiteral("Indique une adresse e-mail valide (ex. marie.dupont@exemple.be).")) != nullptr;
    }));
    ASSERT_TRUE(line("client-contact-quick-field"));
    EXPECT_EQ(line("client-contact-quick-field")->text(), "standard@");
    EXPECT_EQ(backend.count("PUT", "/c/client-contacts/72"), 0);
    kit::click(find("client-contact-quick-cancel"));
    ASSERT_TRUE(kit::waitUntil([&] { return !line("client-contact-quick-field"); }));

    // A refused save keeps the dialog and its text; the copy differs in the mobile only.
    backend.on("PUT", "/c/client-contacts/72", 500, "");
    kit::click(actionOf(1, "Ajouter un téléphone"));
    ASSERT_TRUE(kit::waitUntil([&] { return line("client-contact-quick-field") != nullptr; }));
    kit::typeText(line("client-contact-quick-field"), QStringLiteral(" 0470 99 88 77 "));
    kit::click(find("client-contact-quick-save"));
    // The 500 comes with an empty body, so there is no message from the server to show and the
    // text is made from the status code.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(window(), QStringLiteral("Erreur Clients API 500.")) != nullptr; }));
    EXPECT_EQ(line("client-contact-quick-field")->text(), " 0470 99 88 77 ");
    // Only the ends of the number are trimmed; the spaces inside stay and it isn't turned into the
    // international form. The full contact is sent, not just the field that changed.
    EXPECT_EQ(QString::fromUtf8(backend.requests("PUT", "/c/client-contacts/72")[0].body),
              R"({"gender":"","first_name":"","last_name":"","display_name":"Standard","email":"","phone_mobile":"0470 99 88 77","phone_fixed":"","relationship":"","role":"","notes":"","is_primary":false})");
    backend.on("PUT", "/c/client-contacts/72", 200, R"({"data":{"id":72}})");
    kit::click(find("client-contact-quick-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/c/clients/5") == 2; }));
}

TEST_F(ClientSectionsTest, ContactDialogByKindOfClientAndItsNormalisedSave)
{
    // A private client with a company name still gets "Lien de parenté".
    open(ClientSection::contacts);
    kit::click(find("client-contacts-add"));
    ASSERT_TRUE(kit::waitUntil([&] { return find("client-contact-dialog") != nullptr; }));
    EXPECT_TRUE(kit::byText(window(), QStringLiteral("Lien de parenté")));
    EXPECT_FALSE(kit::byText(window(), QStringLiteral("Fonction")));

    kit::typeText(line("client-contact-first-name"), QStringLiteral("jean-marc"));
    kit::typeText(line("client-contact-last-name"), QStringLiteral(" van damme "));
    // The warning must show while typing, before any save. Pressing save with the address still
    // incomplete then sends nothing.
    kit::typeText(line("client-contact-email"), QStringLiteral("jm@"));
    EXPECT_TRUE(kit::byText(window(), QStringLiteral("Indique une adresse e-mail valide (ex. marie.dupont@exemple.be).")));
    kit::click(find("client-contact-save"));
    kit::settle(5);
    EXPECT_EQ(backend.count("POST", "/c/clients/5/contacts"), 0);
    line("client-contact-email")->clear();
    kit::typeText(line("client-contact-email"), QStringLiteral("jm@exemple.be"));

    backend.on("POST", "/c/clients/5/contacts", 201, R"({"data":{"id":73}})");
    kit::click(find("client-contact-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/c/clients/5") == 2; }));
    // The names are put in shape on saving: "jean-marc" becomes "Jean-Marc", " van damme " becomes
    // "VAN DAMME", and the display name is the two joined by a space.
    EXPECT_EQ(QString::fromUtf8(backend.requests("POST", "/c/clients/5/contacts")[0].body),
              R"({"gender":"","first_name":"Jean-Marc","last_name":"VAN DAMME","display_name":"Jean-Marc VAN DAMME","email":"jm@exemple.be","phone_mobile":"","phone_fixed":"","relationship":"","role":"","notes":"","is_primary":false})");

    // A company: "Fonction", and the hidden relationship goes back as it was.
    ClientContactDialog company(nullptr,
                                ClientContact::fromJson(Json::parse(R"({"id":9,"relationship":"cousin","role":"gérante"})")),
                                false, 5, ClientsService(), nullptr);
    EXPECT_TRUE(kit::byText(&company, QStringLiteral("Fonction"), false));
    EXPECT_FALSE(kit::byText(&company, QStringLiteral("Lien de parenté"), false));
    // The company form has no field for the relationship, so it must be carried over from the
    // contact given; otherwise editing a contact would erase it.
    EXPECT_EQ(company._result().relationship, "cousin");
    EXPECT_EQ(company._result().role, "gérante");
}

// Each record dialog that saves, its write held at the fake: neither Escape,
// nor the barrier, nor the close tile closes it meanwhile; once let go, a
// refusal shows in the dialog and a success closes it and reloads the record.
TEST_F(ClientSectionsTest, RecordDialogsStayOpenWhileTheyWrite)
{
    const auto cardAction = [this](const char* cards, int card, const char* tooltip) {
        QToolButton* found = nullptr;
        for (QToolButton* button : page->findChildren<QWidget*>(QLatin1String(cards)).value(card)->findChildren<QToolButton*>())
            if (button->toolTip() == QString::fromUtf8(tooltip))
                found = button;
        return found;
    };
    // Declared before the table because the last case stores a pointer to it in a running
    // coroutine, and it is read after the loop, when that dialog has been dismissed.
    std::optional<std::optional<ClientAddress>> quickResult;
    // One row per dialog: the write it makes, the keys of the dialog and its save button, the
    // answer to hold, and a function that brings the dialog to the point of saving.
    const struct {
        const char* name;
        const char* method;
        const char* path;
        const char* dialog;
        const char* save;
        FakeResponse answer;
        std::function<void()> open;
    } cases[] = {
        {"address", "POST", "/c/clients/5/addresses", "client-address-dialog", "client-address-save",
         FakeResponse::json(422, R"({"message":"Adresse refusée"})"),
         [&] {
             open(ClientSection::addresses);
             kit::click(find("client-addresses-add"));
             ASSERT_TRUE(kit::waitUntil([&] { return line("client-address-street") != nullptr; }));
             kit::typeText(line("client-address-street"), QStringLiteral("Rue Haute"));
         }},
        {"address, saved", "PUT", "/c/client-addresses/31", "client-address-dialog", "client-address-save",
         FakeResponse::json(200, R"({"data":{"id":31}})"),
         [&] {
             open(ClientSection::addresses);
             kit::click(cardAction("client-address-card", 0, "Modifier"));
         }},
        {"contact", "POST", "/c/clients/5/contacts", "client-contact-dialog", "client-contact-save",
         FakeResponse::json(422, R"({"message":"Contact refusé"})"),
         [&] {
             open(ClientSection::contacts);
             kit::click(find("client-contacts-add"));
             ASSERT_TRUE(kit::waitUntil([&] { return line("client-contact-first-name") != nullptr; }));
             kit::typeText(line("client-contact-first-name"), QStringLiteral("Anne"));
         }},
        {"contact quick add", "PUT", "/c/client-contacts/72", "client-contact-quick-add", "client-contact-quick-save",
         FakeResponse::json(422, R"({"message":"Numéro refusé"})"),
         [&] {
             open(ClientSection::contacts);
             kit::click(cardAction("client-contact-card", 1, "Ajouter un téléphone"));
             ASSERT_TRUE(kit::waitUntil([&] { return line("client-contact-quick-field") != nullptr; }));
             kit::typeText(line("client-contact-quick-field"), QStringLiteral("0470 99 88 77"));
         }},
        {"quick address", "POST", "/c/clients/5/addresses", "quick-address-dialog", "quick-address-add",
         FakeResponse::json(422, R"({"message":"Adresse inconnue"})"),
         [&] {
             // Without a page, window() turns to the host, so the lookups below find this dialog
             // there. The case stands last, as no later case needs the earlier page.
             page.reset();
             host = std::make_unique<QWidget>();
             host->resize(900, 800);
             host->show();
             launch(host.get(), [](QWidget* context, std::optional<std::optional<ClientAddress>>* out) -> QCoro::Task<void> {
                 *out = co_await showQuickAddressDialog(context, 5, ClientsService());
             }(host.get(), &quickResult));
             ASSERT_TRUE(kit::waitUntil([&] { return line("quick-address-street") != nullptr; }));
             kit::typeText(line("quick-address-street"), QStringLiteral("Rue Haute"));
             kit::typeText(line("quick-address-city"), QStringLiteral("Bruxelles"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldAnswers held;
        backend.on(c.method, c.path, held.hold(c.answer));
        c.open();
        // An ASSERT inside the open function leaves only that function. Without this test the loop
        // would carry on with a dialog that never opened.
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(kit::waitUntil([&] { return find(c.dialog) != nullptr; }));
        // A QPointer turns null when the route is deleted, so the checks can tell a closed and
        // deleted dialog from an open one without touching freed memory.
        QPointer<FocusRoute> route = FocusRoute::of(find(c.dialog));
        ASSERT_NE(route, nullptr);
        // The count goes on across the cases, each of which may open a page, so the reload is
        // measured from here and not from a fixed number.
        const int reads = backend.count("GET", "/c/clients/5");

        kit::click(find(c.save));
        ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
        QTest::keyClick(route, Qt::Key_Escape);
        // A point close to the corner lies on the barrier around the panel, not on the panel
        // itself.
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
        for (FocusCloseButton* tile : route->findChildren<FocusCloseButton*>()) {
            EXPECT_FALSE(tile->isEnabled());
            kit::click(tile);
        }
        kit::dropDeleted();
        ASSERT_TRUE(route && route->isVisible() && !route->isClosed());

        held.release();
        // Only the "address, saved" case gets here, with its 200: the dialog closes and exactly
        // one more read of the record follows. The other cases are refusals and go on below.
        if (c.answer.status < 300) {
            EXPECT_TRUE(kit::waitUntil([&] { return !route || route->isClosed(); }));
            EXPECT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/c/clients/5") == reads + 1; }));
            continue;
        }
        const QString refusal = json::text(json::parse(c.answer.body), "message");
        EXPECT_TRUE(kit::waitUntil([&] { return route && kit::byText(route, refusal) != nullptr; }))
            << kit::visibleTexts(window()).join(" | ").toStdString();
        // Once the refusal is handled, the save button must work again and the hold on the route
        // must be gone; otherwise the user could neither retry nor leave.
        ASSERT_TRUE(kit::waitUntil([&] { return find(c.save) && find(c.save)->isEnabled(); }));
        ASSERT_TRUE(route && !route->isClosed());
        EXPECT_FALSE(route->isHeldOpen());
        EXPECT_EQ(backend.count("GET", "/c/clients/5"), reads);
        // What was typed is not saved: leaving asks first.
        QWidget* over = route->window();
        // The same key that did nothing during the write now brings up a confirmation, and only
        // accepting it closes the dialog.
        QTest::keyClick(route, Qt::Key_Escape);
        QWidget* abandon = kit::waitForControl(over, QStringLiteral("confirm-accept"));
        ASSERT_NE(abandon, nullptr);
        kit::click(abandon);
        EXPECT_TRUE(kit::waitUntil([&] { return route == nullptr || route->isClosed(); }));
    }
    // The quick address's caller heard it was dismissed, after the refusal.
    EXPECT_TRUE(kit::waitUntil([&] { return quickResult.has_value(); }));
    // The outer value is set because the dialog ended; the inner one is empty because nothing was
    // saved.
    EXPECT_FALSE(quickResult->has_value());
}

TEST(ClientPhoneTest, E164Forms)
{
    // A null second value means that no number can be made. "02/123.45.67" loses its separators
    // and its leading 0 and gets 32 in front, giving +3221234567. "32470123456" already has the
    // prefix and only gains the plus. "3212345" is too short, and a plus in the middle spoils the
    // number.
    const std::pair<const char*, const char*> cases[] = {
        {"0470 12 34 56", "+32470123456"},   {"+32 470 12 34 56", "+32470123456"}, {"0032 470 12 34 56", "+32470123456"},
        {"470123456", "+32470123456"},       {"32470123456", "+32470123456"},      {"3212345", nullptr},
        {"pas de numéro", nullptr},          {"", nullptr},                        {"02/123.45.67", "+3221234567"},
        {"+33 6 12 34 56 78", "+33612345678"}, {"+352 621 123 456", "+352621123456"}, {"+32 470 12+34 56", nullptr},
    };
    for (const auto& [phone, e164] : cases) {
        const std::optional<QString> got = clientPhoneToE164(QString::fromUtf8(phone));
        if (e164)
            EXPECT_EQ(got.value_or(QStringLiteral("none")), QString::fromUtf8(e164)) << phone;
        else
            EXPECT_FALSE(got) << phone << " gave " << got->toStdString();
    }
    // The second argument is the country prefix for national numbers: 06 12 34 56 78 drops its 0
    // and becomes +33612345678.
    EXPECT_EQ(clientPhoneToE164(QStringLiteral("06 12 34 56 78"), QStringLiteral("33")).value_or(QString()), "+33612345678");
}

// Compares the conversion with the phonenumbers library for Python, which must be installed for
// the interpreter used here. 'BE' plays the part of the default prefix 32 for numbers written
// without a country.
TEST(ClientPhoneTest, AgreesWithPhonenumbersOnOrdinaryNumbers)
{
    const QStringList numbers{QStringLiteral("0470 12 34 56"), QStringLiteral("02 123 45 67"), QStringLiteral("+32 9 234 56 78"),
                              QStringLiteral("0032 497 11 22 33"), QStringLiteral("+33 6 12 34 56 78"),
                              QStringLiteral("0033 1 42 68 53 00"), QStringLiteral("+352 621 123 456"), QStringLiteral("+352 27 12 34 56")};
    QProcess python;
    const QString interpreter = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    QStringList arguments{QStringLiteral("-c"),
                          QStringLiteral("import sys, phonenumbers as p\nfor n in sys.argv[1:]:\n"
                                         "    print(p.format_number(p.parse(n, 'BE'), p.PhoneNumberFormat.E164))")};
    arguments << numbers;
    python.start(interpreter, arguments);
    // False both when the interpreter can't be started and when it takes more than 30 seconds.
    ASSERT_TRUE(python.waitForFinished(30000));
    const QStringList expected = QString::fromUtf8(python.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
    // If the script fails it prints nothing, and splitting an empty text still gives one entry, so
    // the sizes differ, 1 against 8, and the Python error is shown.
    ASSERT_EQ(expected.size(), numbers.size()) << python.readAllStandardError().toStdString();
    for (qsizetype i = 0; i < numbers.size(); ++i)
        EXPECT_EQ(clientPhoneToE164(numbers[i]).value_or(QString()), expected[i]) << numbers[i].toStdString();
}

TEST(ClientCommunicationsTest, RecipientsAddressesFirstAtMostFifty)
{
    // There are 41 distinct e-mails and 41 phones, 82 in all, to be cut to 50. The e-mails take
    // places 0 to 40, the client's own mobile 41, and the first eight contacts' mobiles 42 to 49.
    Json contacts = Json::array();
    for (int i = 0; i < 40; ++i)
        contacts.push_back({{"email", QStringLiteral("Contact%1@Exemple.be ").arg(i).toStdString()},
                            {"phone_mobile", QStringLiteral("0470 00 00 %1").arg(i, 2, 10, QLatin1Char('0')).toStdString()}});
    // The billing address is the client's own, differing only in capitals and spaces. Trimmed and
    // lowercased they are one, so the contacts start at index 1.
    Json record = {{"email", " Marie@Exemple.be"}, {"phone_mobile", "0470 12 34 56"}, {"billing", {{"billing_email", "marie@exemple.be "}}},
                   {"contacts", contacts}};
    const QStringList recipients = ClientCommunicationsSection::_recipients(ClientItem::fromJson(record));
    ASSERT_EQ(recipients.size(), 50);
    EXPECT_EQ(recipients[0], "marie@exemple.be");
    EXPECT_EQ(recipients[1], "contact0@exemple.be");
    EXPECT_EQ(recipients[40], "contact39@exemple.be");
    EXPECT_EQ(recipients[41], "+32470123456");
    EXPECT_EQ(recipients[42], "+32470000000");
    EXPECT_EQ(recipients[49], "+32470000007");

    const std::pair<const char*, const char*> titles[] = {
        {R"({"channel":"sms","subject":"  "})", "Message SMS"},
        {R"({"channel":"fax"})", "Message"},
        {R"({"channel":"email","subject":" Facture "})", "Facture"},
    };
    for (const auto& [message, title] : titles)
        EXPECT_EQ(ClientCommunicationsSection::messageTitle(Json::parse(message)), QString::fromUtf8(title)) << message;
    // An unknown channel becomes a dash, an unknown status is shown as received, and a date that
    // can't be read is left out with its separator. In the next case the absent recipient is left
    // out in the same way.
    EXPECT_EQ(ClientCommunicationsSection::messageSubtitle(Json::parse(R"({"channel":"fax","status":"bounced","created_at":"hier","recipient":"x"})")),
              "— · bounced · x");
    EXPECT_EQ(ClientCommunicationsSection::messageSubtitle(Json::parse(R"({"channel":"sms","status":"delivered","created_at":"2026-03-05T10:00:00"})")),
              "SMS · 05/03/2026 · Reçu");
}

TEST_F(ClientSectionsTest, CommunicationsQueryPagesAndTheLastLoadWins)
{
    // The e-mails are held until the SMS are shown.
    HeldAnswers emails;
    const FakeBackend::Handler heldEmails =
        emails.hold(FakeResponse::json(200, R"({"data":[{"id":1,"channel":"email","subject":"Lent"}]})"));
    // Answers by filter: e-mails are held, SMS come at once without "meta", and a request with no
    // channel gets the first of two pages.
    backend.on("GET", "/g/communication/messages", [heldEmails](const RecordedRequest& request) {
        if (request.queryValue("channel") == u"email")
            return heldEmails(request);
        if (request.queryValue("channel") == u"sms")
            return FakeResponse::json(200, R"({"data":[{"id":2,"channel":"sms","status":"failed"}]})");
        return FakeResponse::json(200, R"({"data":[{"id":3,"channel":"sms"},{"id":4,"channel":"email"}],
            "meta":{"current_page":1,"last_page":2,"total":31}})");
    });
    open(ClientSection::communications);
    auto* section = page->findChild<ClientCommunicationsSection*>();
    ASSERT_TRUE(section);
    ASSERT_TRUE(kit::waitUntil([&] { return !section->isLoading(); }));
    kit::settle();
    const RecordedRequest first = backend.requests("GET", "/g/communication/messages")[0];
    // The recipients are the client's e-mail and mobile, then the fixed phone of contact 71, each
    // in normal form. The plus must go out as %2B, since a bare one in a query may be read as a
    // space. No channel is sent while no filter is chosen.
    EXPECT_EQ(first.query.toStdString(), "client_id=5&recipients%5B%5D=marie%40exemple.be&recipients%5B%5D=%2B32470123456&recipients%5B%5D=%2B3221234567"
              "&page=1&per_page=30");
    EXPECT_EQ(section->total(), 31);
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("31 message(s) envoyé(s)")));
    EXPECT_TRUE(find("client-communications-more"));

    // The e-mails asked, then the SMS before the e-mails answered: the SMS stay.
    kit::click(find("client-communications-chip-email"));
    // The e-mail request must have left before the next chip is pressed; otherwise there would be
    // no late answer to ignore.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/communication/messages") == 2; }));
    kit::settle();
    kit::click(find("client-communications-chip-sms"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/communication/messages") == 3 && !section->isLoading(); }));
    emails.release();
    // Only now has the late e-mail answer been dealt with by the client, so rows that still hold
    // the SMS show that it was dropped.
    ASSERT_TRUE(kit::waitUntil([&] { return emails.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    kit::settle();
    ASSERT_EQ(section->rows().size(), 1);
    EXPECT_EQ(json::text(section->rows()[0], "status"), "failed");
    EXPECT_FALSE(section->isLoading());
    EXPECT_EQ(section->channel().value_or(QString()), "sms");
    // No "meta": one page of what came.
    EXPECT_EQ(section->currentPage(), 1);
    EXPECT_EQ(section->lastPage(), 1);
    EXPECT_EQ(section->total(), 1);
    // The button depends on a further page existing: it was there at page 1 of 2 and is gone at
    // page 1 of 1.
    EXPECT_FALSE(find("client-communications-more"));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Message SMS")));

    // The chip already chosen asks nothing.
    kit::click(find("client-communications-chip-sms"));
    kit::settle(5);
    EXPECT_EQ(backend.count("GET", "/g/communication/messages"), 3);
    EXPECT_TRUE(find<QPushButton>("client-communications-chip-sms")->isChecked());
}

TEST_F(ClientSectionsTest, CommunicationsMoreAppendsAndAFailureKeepsTheList)
{
    // The answers are used in order: the first page on opening, the second for "more", then a
    // refusal for the refresh.
    backend.onSequence("GET", "/g/communication/messages",
                       {FakeResponse::json(200, R"({"data":[{"id":3,"channel":"sms"}],"meta":{"current_page":1,"last_page":2,"total":2}})"),
                        FakeResponse::json(200, R"({"data":[{"id":4,"channel":"peppol"}],"meta":{"current_page":2,"last_page":2,"total":2}})"),
                        FakeResponse::json(403, "")});
    open(ClientSection::communications);
    auto* section = page->findChild<ClientCommunicationsSection*>();
    ASSERT_TRUE(kit::waitUntil([&] { return section->rows().size() == 1 && !section->isLoading(); }));
    kit::settle();
    kit::click(find("client-communications-more"));
    ASSERT_TRUE(kit::waitUntil([&] { return section->rows().size() == 2 && !section->isLoading(); }));
    kit::settle();
    // The next page is the current one plus one, and its row is added after the first, making two.
    // At page 2 of 2 the button goes away.
    EXPECT_EQ(backend.requests("GET", "/g/communication/messages")[1].queryValue("page"), "2");
    EXPECT_FALSE(find("client-communications-more"));
    kit::click(find("client-communications-refresh"));
    ASSERT_TRUE(kit::waitUntil([&] { return section->error().has_value(); }));
    // The 403 has no body, so the message is worked out from the status. The two rows stay on
    // screen beside it, as a failed refresh must not empty the list.
    EXPECT_EQ(*section->error(), "Accès refusé : permission Gestion manquante.");
    EXPECT_EQ(section->rows().size(), 2);
    kit::settle();

    // A tap opens the message.
    kit::click(page->findChildren<QWidget*>(QStringLiteral("client-communication-card"))[0]);
    ASSERT_TRUE(kit::waitUntil([&] { return find("communication-message-sheet") != nullptr; }));
    // The first card is the message with id 3 from the first page, still usable after the failed
    // refresh.
    EXPECT_EQ(find("communication-message-sheet")->property("messageId").toString(), "3");
}
