/*
 * Draws the clients page against a fake backend in the light and the dark scheme, at two widths
 * each, and saves every picture as a PNG. The answers are set up before a page is built; the test
 * then waits for the list, the settings and the resellers' detection, checks that the named
 * controls are well drawn, and grabs the page. The second page of the list is held back during the
 * grab and released before the page goes away.
 */
#include "clients/clients_page.h"
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/theme.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QDir>
#include <QPixmap>

#include <gtest/gtest.h>

#include <memory>

// Renders the clients list, wide and narrow, to PNG files for a look by eye:
// under $TISKREL_ARTIFACTS/clients when set, else the temporary folder.
namespace {

QString clientsListShotsFolder()
{
    // An unset variable and an empty one both read as empty here, so either falls back to the
    // temporary folder.
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-client-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/clients");
    QDir().mkpath(base);
    return base;
}

// The records differ in which fields they carry, so rows with and without a type, a phone or an
// address appear together. Page 1 of 3 makes the page ask for page 2.
const char* kShotList = R"({"data":[
  {"id":1,"type":"entreprise","display_name":"Atelier Lambert","company_name":"Atelier Lambert SRL","phone_mobile":"+32 470 11 22 33",
   "addresses":[{"street":"Rue Haute","number":"12","postal_code":"1000","city":"Bruxelles","is_default":true}],"is_reseller":true},
  {"id":2,"display_name":"Émilie Dubois","phone_fixed":"02 512 34 56","needs_review":true},
  {"id":3,"type":"entreprise","display_name":"Boulangerie du Coin","company_name":"Boulangerie du Coin",
   "addresses":[{"line":"Place Communale 4","postal_code":"1300","city":"Wavre"}]},
  {"id":4,"display_name":"Chantal Peeters","phone_mobile":"0475 98 76 54","quality_status":"provisional"},
  {"id":5,"display_name":"3D Print Studio","addresses":[{"street":"Avenue Louise","number":"200","postal_code":"1050","city":"Ixelles"}]},
  {"id":6,"display_name":"Zoé Martin"}],
  "meta":{"current_page":1,"last_page":3,"total":154}})";

} // namespace

class ClientsPageScreenshots : public ::testing::TestWithParam<bool> {
protected:
    void TearDown() override
    {
        // The configuration and the theme outlive a test, so both are put back; otherwise the dark
        // run would leave its scheme to whatever runs next.
        AppConfig::unload();
        TiskrelTheme::apply(false);
    }
    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
};

TEST_P(ClientsPageScreenshots, TheListWithTheOriginSegments)
{
    const bool dark = GetParam();
    TiskrelTheme::apply(dark);
    // The one arg fills both %1 marks. The prefixes /c and /g keep the two services apart on the
    // same fake server.
    AppConfig::loadText(QStringLiteral("CLIENTS_API_BASE_URL=%1/c\nDEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
    // The next page stays on its way while the picture is taken, so the progress row shows.
    std::unique_ptr<HeldAnswers> nextPage;
    // Builds the handler for one width. The inner function copies the held handler, so it stays
    // valid after this call returns. The resellers' question is tested first because it uses the
    // same path as the list.
    const auto route = [](const FakeBackend::Handler& heldNext) {
        return [heldNext](const RecordedRequest& request) {
            if (request.queryValue(QStringLiteral("is_reseller")) == u"1")
                return FakeResponse::json(200, R"({"data":[{"id":1,"display_name":"Atelier Lambert"}]})");
            if (request.queryValue(QStringLiteral("page")) == u"2")
                return heldNext(request);
            return FakeResponse::json(200, kShotList);
        };
    };
    backend.on("GET", "/g/company/features", 200, R"({"data":{"resellers":true}})");
    backend.on("GET", "/c/settings", 200, R"({"data":{"show_store_customers":true}})");
    const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    for (const int width : {1200, 560}) {
        nextPage = std::make_unique<HeldAnswers>();
        backend.on("GET", "/c/clients", route(nextPage->hold(FakeResponse::json(200, kShotList))));
        ClientsPage page;
        page.resize(width, 820);
        page.show();
        // The three answers arrive separately, and the origin segments depend on the settings, so
        // a picture taken after the list alone could miss them.
        ASSERT_TRUE(kit::waitUntil([&] { return !page.isLoading() && page.showStoreCustomers() && page.resellersAvailable(); }));
        kit::settle(5);
        // 1200 gives "wide" and 560 "narrow"; with the scheme that makes names such as
        // clients-list-narrow-dark.png, so the four pictures do not overwrite each other.
        const QString size = width > 600 ? QStringLiteral("wide") : QStringLiteral("narrow");
        SCOPED_TRACE(width);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"clients-search", "clients-status", "clients-origin", "clients-origin-all", "clients-origin-company",
                                                      "clients-origin-stores", "clients-count", "clients-list-view"}));
        EXPECT_TRUE(page.grab().save(clientsListShotsFolder() + QStringLiteral("/clients-list-%1-%2.png").arg(size, scheme)));
        // The held answer must go out before the wait, which could not end otherwise. The page is
        // destroyed at the end of this turn, with no request left under way.
        nextPage->release();
        ASSERT_TRUE(kit::waitUntil([&] { return AuthenticatedHttpClient::requestsInFlight() == 0; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, ClientsPageScreenshots, ::testing::Values(false, true));
