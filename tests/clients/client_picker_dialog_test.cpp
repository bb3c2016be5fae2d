/*
 * Drives the client picker dialog as a user would, against a fake HTTP backend that serves three
 * clients. The fixture sets the configuration, the default answer and the address dialog's
 * registration first; open() then shows the picker and waits until its first load ends. From there
 * the tests type, click or select, and read the choice from chosenAddress(), _result() or
 * outcome(). The thread running through them is which client and address win: the caller's, the
 * backend's default, or a newly created one. Because loading is asynchronous, checks that depend
 * on an answer wait for a condition first.
 */
#include "clients/clients_page_route.h"
#include "clients/picker/client_picker_dialog.h"
#include "clients/widgets/quick_address_dialog.h"
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/page_registry.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Bois Martin: an office (default) and a warehouse; Zeta Bois: an e-mail only; Abois: nothing.
const char* kClients = R"({"data":[
  {"id":5,"display_name":"Zeta Bois","email":"zeta@exemple.be","addresses":[]},
  {"id":6,"display_name":"Bois Martin","phone_fixed":" 02 512 34 56 ","addresses":[
     {"id":10,"street":"Rue Haute","number":"12","postal_code":"1000","city":"Bruxelles","is_default":true,"label":"Bureau"},
     {"id":12,"street":"Quai des Usines","number":"3","postal_code":"1000","city":"Bruxelles","label":"Entrepôt"}]},
  {"id":7,"display_name":"abois","addresses":[{"id":20,"street":"","city":"","country":""}]}
]})";

// Builds the item a caller passes in. Its address texts match nothing in kClients, so a test can
// tell whether a result came from the caller or from the backend.
ClientPickerItem pickerItem(qint64 id, qint64 addressId, const QString& name = QStringLiteral("Client"))
{
    ClientPickerItem item;
    item.id = id;
    item.displayName = name;
    item.phoneMobile = QStringLiteral("0470/12.34.56");
    item.address = ClientAddressData{addressId, QStringLiteral("Rue du Caller 1"), QStringLiteral("Rue du Caller 1 • 1000 Bruxelles")};
    return item;
}

// The configuration and routes must be in place before a picker is opened, so tests that need
// other answers register them before calling open().
class ClientPickerDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both services share the one fake server and differ by path prefix, so "/c/clients" is
        // the list of the clients service. The address is taken from the running server.
        AppConfig::loadText(QStringLiteral("CLIENTS_API_BASE_URL=%1/c\nDEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
        backend.on("GET", "/c/clients", 200, kClients);
        // The address dialog is the clients area's, found through the registry.
        PageRegistry::registerDialog(QStringLiteral("QuickAddressDialog"), quickAddressDialogFromArgs);
    }
    void TearDown() override
    {
        // The dialog goes first, while the registrations and the configuration it may use are
        // still there. ClientCreatePage is unregistered after every test, though a single test
        // registers it.
        dialog.reset();
        PageRegistry::unregisterPage(QStringLiteral("ClientCreatePage"));
        PageRegistry::unregisterDialog(QStringLiteral("QuickAddressDialog"));
        AppConfig::unload();
    }

    // Gives back a picker whose first load has ended, with or without a caller's client.
    ClientPickerDialog& open(std::optional<ClientPickerItem> initial = std::nullopt)
    {
        dialog = std::make_unique<ClientPickerDialog>(std::move(initial));
        dialog->show();
        // ASSERT needs a function that returns void, so a timeout is recorded here and the test
        // carries on.
        EXPECT_TRUE(kit::waitUntil([&] { return !dialog->isLoading(); }));
        kit::settle();
        return *dialog;
    }
    // Reads the names in display order, after search and chips. items() differs: it keeps the
    // backend's order, which the index-based selections in the tests rely on.
    QStringList shownNames() const
    {
        QStringList names;
        for (const ClientPickerItem& item : dialog->_filteredClients())
            names << item.displayName;
        return names;
    }

    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    // Declared last, so it would be destroyed before the backend and the session even without the
    // reset in TearDown.
    std::unique_ptr<ClientPickerDialog> dialog;
};

} // namespace

TEST_F(ClientPickerDialogTest, ACallersClientNoSearchReturnsComesBackUnchanged)
{
    // Id 99 is not among the three clients served.
    open(pickerItem(99, 7, QStringLiteral("Hors liste")));
    // With no search text the request carries no q parameter, just the first page of 100.
    EXPECT_EQ(backend.requests("GET", "/c/clients").last().query, "page=1&per_page=100");
    // The address list is empty for this client, yet the result below still carries the caller's
    // address.
    EXPECT_TRUE(kit::byText(dialog.get(), QStringLiteral("Aucune adresse : ajoute celle du travail.")));
    const std::optional<ClientPickerItem> result = dialog->_result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->id, 99);
    EXPECT_EQ(result->displayName, "Hors liste");
    EXPECT_EQ(result->address.id, 7);
    EXPECT_EQ(result->address.compact, "Rue du Caller 1 • 1000 Bruxelles");
}

TEST_F(ClientPickerDialogTest, ACallersClientTheSearchReturnsKeepsTheCallersAddress)
{
    // The backend's default for this client is address 10, so getting 12 proves that the caller's
    // address wins.
    open(pickerItem(6, 12, QStringLiteral("Bois Martin")));
    ASSERT_TRUE(dialog->chosenAddress());
    EXPECT_EQ(dialog->chosenAddress()->id, 12);
    kit::click(kit::byKey<QPushButton>(dialog.get(), QStringLiteral("client-picker-confirm")));
    ASSERT_TRUE(dialog->outcome());
    EXPECT_EQ(dialog->outcome()->address.id, 12);
    // The text now comes from the backend's address 12, not from the "Rue du Caller 1" passed in.
    EXPECT_EQ(dialog->outcome()->address.streetLine, "Quai des Usines 3");
    EXPECT_EQ(dialog->result(), QDialog::Accepted);

    // Another client gets its default address; back to the caller's, its own again.
    dialog = std::make_unique<ClientPickerDialog>(pickerItem(6, 12, QStringLiteral("Bois Martin")));
    dialog->show();
    ASSERT_TRUE(kit::waitUntil([&] { return !dialog->isLoading(); }));
    // Item 0 is Zeta Bois, which has no addresses, so nothing can be chosen.
    dialog->_select(dialog->items().at(0));
    EXPECT_FALSE(dialog->chosenAddress());
    dialog->_select(dialog->items().at(1));
    EXPECT_EQ(dialog->chosenAddress()->id, 12);
}

TEST_F(ClientPickerDialogTest, ThePrefixComesFirstAndTheChipsNarrowTheList)
{
    open();
    // Without a search the order is alphabetical and ignores case, which puts "abois" before "Bois
    // Martin".
    EXPECT_EQ(shownNames(), (QStringList{"abois", "Bois Martin", "Zeta Bois"}));
    kit::typeText(dialog->searchField(), QStringLiteral("bo"));
    // Only "Bois Martin" starts with "bo"; the two names that merely contain it follow in
    // alphabetical order.
    EXPECT_EQ(shownNames(), (QStringList{"Bois Martin", "abois", "Zeta Bois"}));
    // The typed text also goes to the server. Waiting for that request and then for its answer
    // keeps it out of the count taken next.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.requests("GET", "/c/clients").last().queryValue(QStringLiteral("q")) == u"bo"; }));
    ASSERT_TRUE(kit::waitUntil([&] { return !dialog->isLoading(); }));

    // Blanks around the same text do not search again.
    const int searches = backend.count("GET", "/c/clients");
    dialog->searchField()->setText(QStringLiteral("  bo "));
    // The field's text did change, so the search delay starts. When it ends, the trimmed text is
    // still "bo" and no request follows.
    EXPECT_TRUE(dialog->isSearchPending());
    ASSERT_TRUE(kit::waitUntil([&] { return !dialog->isSearchPending(); }));
    EXPECT_FALSE(dialog->isLoading());
    EXPECT_EQ(backend.count("GET", "/c/clients"), searches);

    // Bois Martin is the one client with a phone number.
    kit::click(kit::byKey<QPushButton>(dialog.get(), QStringLiteral("client-picker-with-phone")));
    EXPECT_EQ(shownNames(), (QStringList{"Bois Martin"}));
    // The chips add up: a client must have both a phone and an e-mail, and none does. Clicking the
    // phone chip again releases it and leaves Zeta Bois.
    kit::click(kit::byKey<QPushButton>(dialog.get(), QStringLiteral("client-picker-with-email")));
    EXPECT_TRUE(shownNames().isEmpty());
    EXPECT_TRUE(kit::byText(dialog.get(), QStringLiteral("Aucun client trouvé")));
    kit::click(kit::byKey<QPushButton>(dialog.get(), QStringLiteral("client-picker-with-phone")));
    EXPECT_EQ(shownNames(), (QStringList{"Zeta Bois"}));
}

TEST_F(ClientPickerDialogTest, AFailedReReadStillChoosesTheNewAddress)
{
    backend.on("POST", "/c/clients/5/addresses", 201,
               R"({"data":{"id":77,"street":"Rue Neuve","number":"4","postal_code":"1000","city":"Bruxelles","is_intervention":true}})");
    // Creating the address succeeds but reading the client again fails, so the new address can
    // come only from the creation's answer.
    backend.on("GET", "/c/clients/5", 500, R"({"message":"Base indisponible"})");
    open();
    // Client 5 starts without an address, so the first chosen address to appear further down must
    // be the new one.
    dialog->_select(dialog->items().at(0));
    kit::click(kit::byKey<QPushButton>(dialog.get(), QStringLiteral("client-picker-add-address")));
    QLineEdit* street = nullptr;
    // The assignment inside the condition is intended: it retries the lookup until the field
    // exists and keeps the pointer for typing.
    ASSERT_TRUE(kit::waitUntil([&] { return (street = kit::byKey<QLineEdit>(dialog.get(), QStringLiteral("quick-address-street"), true)); }));
    kit::typeText(street, QStringLiteral("Rue Neuve"));
    kit::typeText(kit::byKey<QLineEdit>(dialog.get(), QStringLiteral("quick-address-city")), QStringLiteral("Bruxelles"));
    kit::click(kit::byKey<QPushButton>(dialog.get(), QStringLiteral("quick-address-add")));
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->chosenAddress().has_value(); }));
    kit::settle();
    EXPECT_EQ(dialog->chosenAddress()->id, 77);
    // Shows that the failing read really took place, and just once.
    EXPECT_EQ(backend.count("GET", "/c/clients/5"), 1);
    // The client was loaded with no addresses, so this single entry is the one just created.
    ASSERT_EQ(dialog->_addressList().size(), 1);
    auto* radio = kit::byKey<QRadioButton>(dialog.get(), QStringLiteral("client-picker-address-77"), true);
    ASSERT_TRUE(radio);
    EXPECT_TRUE(radio->isChecked());
    EXPECT_EQ(dialog->_result()->address.id, 77);
}

TEST_F(ClientPickerDialogTest, BlankAddressesAndTheirTags)
{
    ClientAddress blank;
    // A new ClientAddress already holds a country, which would give it a title; it has to be
    // cleared for the address to be blank.
    blank.country.clear();
    EXPECT_EQ(ClientPickerDialog::addressTitle(blank), "Adresse sans détail");
    ClientAddress office;
    office.street = QStringLiteral("Rue Haute");
    office.city = QStringLiteral("Bruxelles");
    // The blanks around the label are trimmed in the tags below, where the default flag adds
    // "Principale" after it.
    office.label = QStringLiteral(" Bureau ");
    office.isDefault = true;
    EXPECT_EQ(ClientPickerDialog::addressTitle(office), "Rue Haute • Bruxelles • Belgique");
    EXPECT_EQ(ClientPickerDialog::_addressTags(office), "Bureau · Principale");
}

TEST_F(ClientPickerDialogTest, ACreatedClientClosesTheDialogWithIt)
{
    // Being static, it can be set by the lambda without a capture. A QPointer turns null when its
    // widget is destroyed, so the checks below do not touch a deleted page.
    static QPointer<QWidget> creation;
    // A bare widget takes the place of the creation page under the name it is registered by.
    PageRegistry::registerPage(QStringLiteral("ClientCreatePage"), [](const PageArgs&, const PageContext&) -> QWidget* {
        creation = new QWidget;
        return creation.data();
    });
    // The picker starts with client 99, so ending with 123 shows that the created client replaces
    // the caller's.
    open(pickerItem(99, 7));
    kit::click(kit::byKey<QPushButton>(dialog.get(), QStringLiteral("client-picker-create")));
    ASSERT_TRUE(kit::waitUntil([&] { return !creation.isNull() && creation->isVisible(); }));
    ClientItem made = ClientItem::fromJson(Json::parse(R"({"id":123,"display_name":"Nouvelle SRL","phone_mobile":"0475 11 22 33",
        "addresses":[{"id":300,"street":"Avenue Louise","number":"1","postal_code":"1050","city":"Ixelles","is_default":true}]})"));
    // The page hands its client back through this property, so it must be set before the page
    // closes.
    creation->setProperty(kClientCreatedProperty, QVariant::fromValue(made));
    creation->close();
    // No click on confirm: the return of the created client ends the dialog by itself, with that
    // client's default address.
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->outcome().has_value(); }));
    EXPECT_EQ(dialog->outcome()->id, 123);
    EXPECT_EQ(dialog->outcome()->address.id, 300);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(ClientPickerDialogTest, ABelgianMobileIsShownGroupedAndDialledInternationally)
{
    const ClientPickerItem item = pickerItem(99, 7);
    // Separators are dropped and the digits regrouped: "0470/12.34.56" becomes 0470123456, then 4,
    // 2, 2 and 2 digits. For dialling, the leading 0 gives way to +32.
    EXPECT_EQ(item.bestPhoneDisplay(), "0470 12 34 56");
    EXPECT_EQ(item.bestPhoneDial(), "+32470123456");
    open(item);
    auto* phone = kit::byKey<QPushButton>(dialog.get(), QStringLiteral("client-picker-phone"), true);
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->text(), "0470 12 34 56");
    kit::click(phone);
    // The fake plugins record the link, so the test can read the exact address that was to be
    // opened.
    ASSERT_TRUE(kit::waitUntil([&] { return !plugins.openedUrls.isEmpty(); }));
    EXPECT_EQ(plugins.openedUrls.first(), QUrl(QStringLiteral("tel:+32470123456")));
}

TEST(ClientPickerItemTest, FromClientItemTakesTheGivenOrTheDefaultAddress)
{
    const ClientItem client = ClientItem::fromJson(Json::parse(R"({"id":6,"display_name":"Bois Martin","company_name":"Bois SA",
        "phone_mobile":"  ","phone_fixed":" 02 512 34 56 ","addresses":[
        {"id":10,"street":"Rue Haute","number":"12","postal_code":"1000","city":"Bruxelles"},
        {"id":12,"line":"Quai 3","postal_code":"1000","city":"Bruxelles","is_default":true}]})"));
    // With no address given, the flagged one is taken although it is second in the list.
    ClientPickerItem item = ClientPickerService::fromClientItem(client);
    EXPECT_EQ(item.address.id, 12);
    EXPECT_EQ(item.address.streetLine, "Quai 3");
    EXPECT_EQ(item.address.compact, "Quai 3 • 1000 Bruxelles • Belgique");
    // A mobile number made of blanks is passed over, and the fixed number is trimmed. Its nine
    // digits are then shown in groups of 3, 2, 2 and 2.
    EXPECT_EQ(item.bestPhoneRaw(), "02 512 34 56");
    EXPECT_EQ(item.bestPhoneDisplay(), "025 12 34 56");
    // An address passed explicitly beats the flagged default, 12.
    item = ClientPickerService::fromClientItem(client, client.addresses.first());
    EXPECT_EQ(item.address.id, 10);
    // A client without addresses gives id 0 and an empty text, not the "Belgique" that an address
    // with no details would show.
    item = ClientPickerService::fromClientItem(ClientItem::fromJson(Json::parse(R"({"id":1})")));
    EXPECT_EQ(item.address.id, 0);
    EXPECT_TRUE(item.address.compact.isEmpty());
    EXPECT_FALSE(item.hasPhone());
}

// Renders the picker with a client chosen to PNG files for a look by eye.
class ClientPickerScreenshots : public ::testing::TestWithParam<bool> {
protected:
    // The scheme is set through a static call, so it is put back for the tests that follow.
    void TearDown() override
    {
        AppConfig::unload();
        TiskrelTheme::apply(false);
    }
    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
};

TEST_P(ClientPickerScreenshots, AClientWithItsAddresses)
{
    const bool dark = GetParam();
    // The scheme is applied before the dialog is built, so its widgets are created under it.
    TiskrelTheme::apply(dark);
    AppConfig::loadText(QStringLiteral("CLIENTS_API_BASE_URL=%1/c\n").arg(backend.baseUrl()));
    backend.on("GET", "/c/clients", 200, kClients);
    ClientPickerItem bois = pickerItem(6, 12, QStringLiteral("Bois Martin"));
    bois.email = QStringLiteral("contact@boismartin.example.test");
    bois.vatNumber = QStringLiteral("BE0403019261");
    ClientPickerDialog dialog(bois);
    dialog.show();
    ASSERT_TRUE(kit::waitUntil([&] { return !dialog.isLoading(); }));
    dialog._select(dialog.items().at(1));
    kit::settle(5);
    // The variable names the output folder; without it the images go under the system's temporary
    // directory.
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-client-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/clients");
    QDir().mkpath(base);
    // The test fails if the image cannot be saved, but its content is not compared with anything.
    // The scheme is part of the name, so the two runs do not overwrite each other.
    EXPECT_TRUE(dialog.grab().save(base + QStringLiteral("/client-picker-%1.png").arg(dark ? "dark" : "light")));
}

// False renders the light scheme, true the dark one.
INSTANTIATE_TEST_SUITE_P(Schemes, ClientPickerScreenshots, ::testing::Values(false, true));

TEST_F(ClientPickerDialogTest, LinksThatCannotOpenSaySo)
{
    // Links are still recorded in openedUrls, but opening them reports failure.
    plugins.launchResult = false;
    ClientPickerItem item = pickerItem(99, 7);
    // The plus sign must reach the mail link unchanged, as the path check below shows.
    item.email = QStringLiteral("zoe+devis@exemple.be");
    open(item);
    kit::click(kit::byKey<QPushButton>(dialog.get(), QStringLiteral("client-picker-phone"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->findChild<TiskrelSnackBar*>() != nullptr; }));
    // The message names the number in its dialled form, not as grouped on the button.
    EXPECT_EQ(dialog->findChild<TiskrelSnackBar*>()->text(), "Impossible d’appeler +32470123456");
    kit::click(kit::byKey<QPushButton>(dialog.get(), QStringLiteral("client-picker-email"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return plugins.openedUrls.size() == 2; }));
    EXPECT_EQ(plugins.openedUrls.last().scheme(), "mailto");
    EXPECT_EQ(plugins.openedUrls.last().path(), "zoe+devis@exemple.be");
    // Waits for the text, because the phone's message already meets a check for mere presence.
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->findChild<TiskrelSnackBar*>()->text() == u"Impossible d’ouvrir le lien"; }));
}

TEST_F(ClientPickerDialogTest, AFailedSearchOffersARetryAndOnlyTheLatestAnswerCounts)
{
    // Replaces the fixture's answer: the first search fails and the retry succeeds.
    backend.onSequence("GET", "/c/clients", {FakeResponse::json(500, R"({"message":"Base indisponible"})"), FakeResponse::json(200, kClients)});
    open();
    EXPECT_EQ(dialog->error(), "Base indisponible");
    EXPECT_EQ(kit::byKey<QLabel>(dialog.get(), QStringLiteral("client-picker-error-text"), true)->text(), "Base indisponible");
    kit::click(kit::byKey<QPushButton>(dialog.get(), QStringLiteral("client-picker-retry"), true));
    // Not loading may already be true just after the click, so the three items are what prove the
    // retry was answered.
    ASSERT_TRUE(kit::waitUntil([&] { return !dialog->isLoading() && dialog->items().size() == 3; }));

    // A slow search overtaken by a newer one leaves the newer list.
    // The slow one is held until the newer list is shown.
    HeldAnswers slow;
    const FakeBackend::Handler heldSlow = slow.hold(FakeResponse::json(200, R"({"data":[{"id":1,"display_name":"Lent"}]})"));
    // A search for "vite" is answered at once; every other one goes to the held handler, which the
    // lambda copies.
    backend.on("GET", "/c/clients", [heldSlow](const RecordedRequest& request) {
        if (request.queryValue(QStringLiteral("q")) == u"vite")
            return FakeResponse::json(200, R"({"data":[{"id":2,"display_name":"Vite"}]})");
        return heldSlow(request);
    });
    dialog->searchField()->setText(QStringLiteral("lent"));
    // The load is called directly, so the order of the two searches does not hang on the typing
    // delay. This one is started without waiting, while the next is awaited to its end.
    launch(dialog.get(), dialog->_loadClients());
    dialog->searchField()->setText(QStringLiteral("vite"));
    kit::await(dialog->_loadClients());
    // Released only now, so the older answer arrives last, which is the case under test.
    slow.release();
    // Without this wait the checks could pass before the late answer had arrived at all.
    ASSERT_TRUE(kit::waitUntil([&] { return slow.answered() >= 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    kit::settle();
    ASSERT_EQ(dialog->items().size(), 1);
    // Either answer would give a list of one, so the name is what tells them apart.
    EXPECT_EQ(dialog->items().first().displayName, "Vite");
}

TEST_F(ClientPickerDialogTest, ShownModallyItGivesTheChoiceOrNothing)
{
    for (const char* key : {"client-picker-cancel", "client-picker-confirm"}) {
        const QString button = QString::fromLatin1(key);
        // Awaiting the modal dialog below holds up this function, so the click is queued first and
        // runs once the event loop turns.
        QTimer::singleShot(0, [button] {
            // The dialog is created inside showClientPickerDialog, so no pointer to it is at hand.
            // It is looked for among the top-level windows until it is visible and loaded.
            kit::waitUntil([] {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (auto* picker = qobject_cast<ClientPickerDialog*>(top); picker && picker->isVisible() && !picker->isLoading())
                        return true;
                return false;
            });
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* picker = qobject_cast<ClientPickerDialog*>(top))
                    kit::click(kit::byKey<QPushButton>(picker, button));
        });
        const std::optional<ClientPickerItem> chosen = kit::await(showClientPickerDialog(nullptr, pickerItem(99, 7)));
        // Cancelling gives nothing even though the caller passed a client; confirming without a
        // change gives that client back with its address.
        if (button == u"client-picker-cancel") {
            EXPECT_FALSE(chosen);
        } else {
            ASSERT_TRUE(chosen);
            EXPECT_EQ(chosen->id, 99);
            EXPECT_EQ(chosen->address.id, 7);
        }
    }
}
