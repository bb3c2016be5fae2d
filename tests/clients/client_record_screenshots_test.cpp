/*
 * Drives the client record page against a fake HTTP backend and turns each state it reaches into
 * an image, failing when an expected element is not drawn properly. The suite runs once per colour
 * scheme. Each test applies the theme, loads the configuration, registers canned answers, and only
 * then builds the page, because the page starts loading as soon as it is shown. Before each grab
 * the test waits for the data, lets the layout settle and checks the keyed widgets. The
 * configuration and the theme are process-wide, so they are put back after each test.
 */
#include "clients/client_addresses_section.h"
#include "clients/client_detail_page.h"
#include "clients/widgets/address_search_field.h"
#include "core/config/app_config.h"
#include "core/ui/theme.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QPixmap>

#include <gtest/gtest.h>

// Renders the record's summary and identity sections to PNG files for a look
// by eye: under $TISKREL_ARTIFACTS/clients when set, else the temporary folder.
namespace {

// Creates the folder on each call, parents included; mkpath() also succeeds when it already
// exists. Its result is not looked at here: if the folder can't be made, the caller's save()
// returns false and that expectation fails.
QString clientShotsFolder()
{
    // qgetenv() gives an empty array both for an unset variable and for one set to nothing, so
    // both cases fall back to the temporary folder.
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-client-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/clients");
    QDir().mkpath(base);
    return base;
}

const char* kShotClient = R"({"data":{"id":7,"type":"entreprise","display_name":"Café du Marché","company_name":"Café du Marché SRL",
  "email":"contact@cafedumarche.example.test","phone_mobile":"+32 470 12 34 02","phone_fixed":"010 45 67 89","language":"fr",
  "notes":"Livraison avant 7 h, entrée par la cour.","vat_number":"BE0403019261","is_reseller":true,"reseller_discount_rate":12.5,
  "addresses":[{"street":"Rue de la Station","number":"2","postal_code":"1300","city":"Ottignies","is_default":true}],
  "contacts":[{"id":1},{"id":2}],"billing":{"vat_number":"BE0403019261","peppol_participant_id":"0208:0403019261",
  "payment_terms_label":"30 jours date de facture","vies_status":"valid","vies_checked_at":"2026-03-05T10:12:00+01:00",
  "vies_proof":{"consultation_number":"WAPIAAAAZ8QKH1AB"}}}})";

} // namespace

class ClientRecordScreenshots : public ::testing::TestWithParam<bool> {
protected:
    // The theme and the configuration outlive the fixture. Without this, the dark run would leave
    // its theme to whatever test comes next in the same process. The pages are locals of the test
    // bodies, so they are already gone here.
    void TearDown() override
    {
        AppConfig::unload();
        TiskrelTheme::apply(false);
    }
    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
};

// Each run writes four files, two widths by two sections, so the two schemes give eight in all,
// for example summary-wide-light.png and identity-narrow-dark.png. The scheme has to be part of
// the name, or the second run would overwrite the first.
TEST_P(ClientRecordScreenshots, SummaryAndIdentity)
{
    const bool dark = GetParam();
    TiskrelTheme::apply(dark);
    // Both %1 are replaced by the one base URL. The /c and /g prefixes keep the two APIs apart on
    // a single fake server, and the routes registered below must start with them.
    AppConfig::loadText(QStringLiteral("CLIENTS_API_BASE_URL=%1/c\nDEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
    backend.on("GET", "/c/clients/7", 200, kShotClient);
    backend.on("GET", "/g/company/features", 200, R"({"data":{"resellers":true}})");
    const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    // A new page is built for each width, so the narrow pictures show a page laid out at 520 from
    // the start, not one shrunk from 1200.
    for (const int width : {1200, 520}) {
        ClientDetailPage page(7);
        page.resize(width, 900);
        page.show();
        ASSERT_TRUE(kit::waitUntil([&] { return page.client().has_value() && !page.isLoading(); }));
        kit::settle(5);
        const QString size = width > 600 ? QStringLiteral("wide") : QStringLiteral("narrow");
        SCOPED_TRACE(width);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"client-identity-banner", "client-banner-edit", "client-navigation", "client-summary-section",
                                                      "client-summary-card"}));
        EXPECT_TRUE(page.grab().save(clientShotsFolder() + QStringLiteral("/summary-%1-%2.png").arg(size, scheme)));
        page._select(ClientSection::identity);
        kit::settle(5);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"client-identity-banner", "client-navigation", "client-identity-section"}));
        EXPECT_TRUE(page.grab().save(clientShotsFolder() + QStringLiteral("/identity-%1-%2.png").arg(size, scheme)));
    }
}

namespace {

// The two addresses and three contacts differ on purpose in what they hold: a labelled main and
// billing address beside an unlabelled intervention one, then a contact with everything, one with
// a fixed phone only, and one with just a display name.
const char* kShotRecord = R"({"data":{"id":8,"type":"entreprise","display_name":"Café du Marché","company_name":"Café du Marché SRL",
  "email":"contact@cafedumarche.example.test","phone_mobile":"+32 470 12 34 02",
  "addresses":[{"id":20,"label":"Principale","street":"Rue de la Station","number":"2","postal_code":"1300","city":"Ottignies",
                "is_default":true,"is_billing":true},
               {"id":21,"label":"","street":"Rue de la Loi","number":"16","postal_code":"1000","city":"Bruxelles","is_intervention":true}],
  "contacts":[{"id":201,"first_name":"Sophie","last_name":"RENARD","role":"Gérante","email":"sophie@cafedumarche.example.test",
               "phone_mobile":"0470 12 34 56","is_primary":true},
              {"id":202,"first_name":"Marc","last_name":"DUBOIS","role":"Comptable","phone_fixed":"010 45 67 89"},
              {"id":203,"display_name":"Livraisons"}]}})";

// Each row has its own channel and status, and the SMS has an empty subject. Page 1 of 2 in "meta"
// matters: the "more" button checked in the test is offered only while a further page exists.
const char* kShotMessages = R"({"data":[
  {"id":1,"channel":"email","status":"delivered","subject":"Votre facture F-2026-0142","created_at":"2026-03-05T10:12:00+01:00",
   "recipient":"compta@cafedumarche.example.test"},
  {"id":2,"channel":"sms","status":"failed","subject":"","created_at":"2026-03-04T08:00:00+01:00","recipient":"+32470123402"},
  {"id":3,"channel":"whatsapp","status":"read","subject":"Livraison de demain","created_at":"2026-03-03T17:45:00+01:00"},
  {"id":4,"channel":"courrier","status":"queued","subject":"Contrat annuel 2026","created_at":"2026-03-01T09:00:00+01:00"}],
  "meta":{"current_page":1,"last_page":2,"total":34}})";

} // namespace

TEST_P(ClientRecordScreenshots, AddressesContactsCommunicationsAndTheAddressDialog)
{
    const bool dark = GetParam();
    TiskrelTheme::apply(dark);
    AppConfig::loadText(QStringLiteral("CLIENTS_API_BASE_URL=%1/c\nDEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
    backend.on("GET", "/c/clients/8", 200, kShotRecord);
    backend.on("GET", "/g/company/features", 200, R"({"data":{"resellers":true}})");
    backend.on("GET", "/g/communication/messages", 200, kShotMessages);
    backend.on("GET", "/c/address-suggestions", 200, R"({"data":[{"label":"Rue de la Loi 16, 1000 Bruxelles, Belgique","place_id":"a"},
        {"label":"Rue de la Loi 200, 1040 Etterbeek, Belgique","place_id":"b"},{"label":"Rue de la Loire 3, 4000 Liège","place_id":"c"}]})");
    const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    ClientDetailPage page(8);
    page.resize(1200, 900);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return page.client().has_value() && !page.isLoading(); }));
    // Each row gives the section to open, the file name stem and the keys that must be drawn
    // there. The banner and navigation keys are common to the three and are added in the loop.
    const std::tuple<ClientSection, const char*, QStringList> sections[] = {
        {ClientSection::addresses, "addresses", {"client-addresses-section", "client-address-card", "client-addresses-add"}},
        {ClientSection::contacts, "contacts", {"client-contacts-section", "client-contact-card", "client-contacts-add"}},
        {ClientSection::communications, "communications",
         {"client-communications-section", "client-communication-card", "client-communications-refresh", "client-communications-more"}}};
    for (const auto& [section, name, keys] : sections) {
        page._select(section);
        if (section == ClientSection::communications) {
            // Messages come from a request of their own, so the page being loaded says nothing
            // about them. Waiting for the first subject keeps the picture from showing an empty
            // list.
            ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&page, QStringLiteral("Votre facture F-2026-0142")) != nullptr; }));
        }
        kit::settle(5);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, QStringList{"client-identity-banner", "client-navigation"} + keys)) << name;
        EXPECT_TRUE(page.grab().save(clientShotsFolder() + QStringLiteral("/%1-%2.png").arg(QLatin1String(name), scheme)));
    }

    // The loop ends on the communications section, and the add button belongs to the addresses, so
    // that section has to be opened again first.
    page._select(ClientSection::addresses);
    kit::settle(5);
    kit::click(kit::byKey(&page, QStringLiteral("client-addresses-add")));
    // The dialog opens some time after the click and is looked for from the window, not from the
    // page. From here on the checks and the grab use the window as well.
    ASSERT_TRUE(kit::waitUntil([&] { return page.window()->findChild<AddressSearchField*>() != nullptr; }));
    auto* search = page.window()->findChild<AddressSearchField*>();
    search->field()->setText(QStringLiteral("rue de la loi"));
    // setText() is not a user edit and emits no textEdited, so the search is started by hand. The
    // fake returns the same three suggestions whatever the text, hence the wait for exactly three.
    search->_onChanged(search->field()->text());
    ASSERT_TRUE(kit::waitUntil([&] { return search->suggestions().size() == 3; }));
    kit::settle(5);
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(page.window(), {"focus-panel-title", "focus-dialog-scroll", "address-search", "address-search-field", "address-suggestion", "client-address-cancel",
                                                          "client-address-save"}));
    EXPECT_TRUE(page.window()->grab().save(clientShotsFolder() + QStringLiteral("/address-dialog-%1.png").arg(scheme)));
}

INSTANTIATE_TEST_SUITE_P(Schemes, ClientRecordScreenshots, ::testing::Values(false, true));
