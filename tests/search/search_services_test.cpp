/*
 * Checks how the clients, products and quotes services build their queries and read the answers.
 * The fixture tests send real requests to a fake server and compare the recorded query strings;
 * the error cases call the static _decode methods on responses made by hand. The three services
 * differ in encoding, default page size and choice of error text, so a rule seen for one must not
 * be assumed for another.
 */
#include "clients/services/clients_service.h"
#include "core/config/app_config.h"
#include "core/utils/exceptions.h"
#include "devis/services/devis_service.h"
#include "products/services/products_service.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <gtest/gtest.h>

namespace {

// Only status and body are filled in, which is enough to call a decoder without a server.
HttpResponse answer(int status, QByteArray body) { return HttpResponse{status, {}, std::move(body), {}, {}}; }

// Turns the exception of a decoder into the text shown to the user. A decoder that does not throw
// gives "<no failure>", so a missing error shows up as a plain text mismatch.
template <typename Decode>
QString failureOf(Decode decode, int status, QByteArray body)
{
    try {
        decode(answer(status, std::move(body)));
    } catch (const std::exception& error) {
        return errorText(error);
    }
    return QStringLiteral("<no failure>");
}

class SearchServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two addresses end with a slash and one does not; the routes below have to match either
        // way, with a single slash before the resource name.
        AppConfig::loadText(QStringLiteral("CLIENTS_API_BASE_URL=%1/c/\nPRODUCTS_API_BASE_URL=%1/p\nDEVIS_API_BASE_URL=%1/g/\n")
                                .arg(backend.baseUrl()));
    }
    void TearDown() override { AppConfig::unload(); }

    FakeBackend backend;
    TestSession session;
};

} // namespace

TEST_F(SearchServicesTest, ClientsListQueryAndPage)
{
    backend.on("GET", "/c/clients", 200,
               R"({"data":[{"id":"42","display_name":"Dupont","addresses":[{"street":"Rue"},{"city":"Liège","is_default":true}]},
                  "skip", {"company_name":"  "}],"meta":{"total":"17"}})");
    ClientsService service;
    ClientsService::ListOptions options;
    options.status = QStringLiteral("active");
    options.perPage = 6;
    // The word is trimmed, then percent-encoded: the inner space becomes %20, "+" becomes %2B and
    // "é" becomes %C3%A9.
    const ClientListPage page = kit::await(service.list(QStringLiteral("  C++ é "), options));
    ClientsService::ListOptions all;
    // "all" is not sent as a status: the parameter is left out, as is q for a blank word. Without
    // a page size, 100 is asked.
    all.status = QStringLiteral("all");
    all.resellersOnly = true;
    kit::await(service.list(QStringLiteral("   "), all));

    const auto sent = backend.requests();
    EXPECT_EQ(sent[0].query, "q=C%2B%2B%20%C3%A9&status=active&page=1&per_page=6");
    EXPECT_EQ(sent[0].header("accept"), "application/json");
    EXPECT_EQ(sent[1].query, "is_reseller=1&page=1&per_page=100");
    // Three entries came in, but the bare string "skip" is not an object and is dropped without
    // failing the page.
    ASSERT_EQ(page.items.size(), 2);
    EXPECT_EQ(page.items[0].id, 42);
    // The address flagged as default wins over the first in the list.
    EXPECT_EQ(page.items[0].defaultAddress()->city, "Liège");
    // A company name made of spaces counts as none, so the client gets the fallback name and is
    // not taken for a company.
    EXPECT_EQ(page.items[1].displayName, "Client sans nom");
    EXPECT_FALSE(page.items[1].isCompany());
    // The answer gives a total but no page numbers, so both fall back to 1. The total is read
    // although it came as the string "17".
    EXPECT_EQ(page.currentPage, 1);
    EXPECT_EQ(page.lastPage, 1);
    EXPECT_EQ(page.total, 17);
}

TEST(SearchServicesDecode, ClientsErrors)
{
    const auto decode = [](const HttpResponse& r) { ClientsService::_decode(r); };
    // A 422 message that mentions a company, whatever its case, is replaced by a fixed
    // explanation. Other 422 messages are shown as received.
    EXPECT_EQ(failureOf(decode, 422, R"({"message":"Aucune SOCIÉTÉ liée"})"),
              "Aucune société active trouvée dans Tiskrel Vortan pour cet utilisateur.");
    EXPECT_EQ(failureOf(decode, 422, R"({"message":"Champ requis"})"), "Champ requis");
    EXPECT_EQ(failureOf(decode, 403, ""), "Ton compte n’a pas accès aux clients de cette société.");
    // A text from the server takes precedence over the built-in 403 message.
    EXPECT_EQ(failureOf(decode, 403, R"({"error":"Refus"})"), "Refus");
    // A body that gives no usable text, be it HTML or a detail that is not a string, falls back to
    // the status code.
    EXPECT_EQ(failureOf(decode, 500, " <html>panne</html> "), "Erreur Clients API 500.");
    EXPECT_EQ(failureOf(decode, 500, R"({"detail":1})"), "Erreur Clients API 500.");
    EXPECT_EQ(failureOf(decode, 200, "[]"), "Réponse Clients API invalide.");
}

TEST_F(SearchServicesTest, ProductsListIsFormEncoded)
{
    backend.on("GET", "/p/products", 200, R"({"data":[{"id":3,"name":"Vis","sku":" 12 ","ean":""},{}],"current_page":"3.5"})");
    ProductsService service;
    const ProductListPage page = kit::await(service.list(QStringLiteral(" vis à bois+ ")));
    // Spaces become "+" here, unlike the %20 of the clients service, so a literal "+" has to be
    // sent as %2B.
    EXPECT_EQ(backend.requests()[0].query, "q=vis+%C3%A0+bois%2B&active=1&page=1&per_page=50");
    ASSERT_EQ(page.items.size(), 2);
    EXPECT_EQ(page.items[0].sku, "12");
    EXPECT_FALSE(page.items[0].ean);
    EXPECT_EQ(page.items[1].name, "Produit sans nom");
    // "3.5" is no whole page number, so the page falls back to 1. The missing total becomes 2, the
    // number of items.
    EXPECT_EQ(page.currentPage, 1);
    EXPECT_EQ(page.total, 2);

    const auto decode = [](const HttpResponse& r) { ProductsService::_decode(r); };
    EXPECT_EQ(failureOf(decode, 422, R"({"message":"  Nom requis  ","error":"x"})"), "Nom requis");
    // An empty message does not give way to the error field: the generic text is used, not "x".
    EXPECT_EQ(failureOf(decode, 422, R"({"message":"","error":"x"})"), "Erreur Produits API 422.");
    EXPECT_EQ(failureOf(decode, 502, "<html>Bad gateway</html>"), "Erreur Produits API 502.");
    // HTML under a 200 has its own text, as the status alone would not reveal a failure.
    EXPECT_EQ(failureOf(decode, 200, "<html>Portail captif</html>"), "Réponse inattendue du serveur.");
    EXPECT_TRUE(ProductsService::_decode(answer(204, "")).empty());
}

TEST_F(SearchServicesTest, QuotesListAndErrors)
{
    backend.on("GET", "/g/quotes", 200, "");
    DevisService service;
    // An empty body under a 200 reads as an empty result, not as an error.
    EXPECT_TRUE(kit::await(service.listQuotes(QStringLiteral("  "))).empty());
    kit::await(service.listQuotes(QStringLiteral(" D-12 "), QStringLiteral("sent"), 2));
    const auto sent = backend.requests();
    EXPECT_EQ(sent[0].query, "page=1&per_page=30");
    EXPECT_EQ(sent[1].query, "q=D-12&status=sent&page=2&per_page=30");
    EXPECT_EQ(sent[0].header("content-type"), "application/json; charset=utf-8");

    const auto decode = [](const HttpResponse& r) { DevisService::_decode(r); };
    // The first message of the first field goes before the general one; a field with an empty list
    // falls back to "message".
    EXPECT_EQ(failureOf(decode, 422, R"({"errors":{"q":["Trop court","x"],"s":["y"]},"message":"m"})"), "Trop court");
    EXPECT_EQ(failureOf(decode, 422, R"({"errors":{"q":[]},"message":"m"})"), "m");
    EXPECT_EQ(failureOf(decode, 422, R"({"errors":{}})"), "Gestion API 422.");
    EXPECT_EQ(failureOf(decode, 500, "[1]"), "Gestion API 500.");
    // Under a 200, text that is not JSON does not throw: the result carries a string under
    // "message".
    EXPECT_EQ(DevisService::_decode(answer(200, "pas du json"))["message"].is_string(), true);
}
