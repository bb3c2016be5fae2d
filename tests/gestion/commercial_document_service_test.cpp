/*
 * Runs the same three operations through CommercialDocumentService and GestionService and checks
 * that both put identical requests on the wire. The backend is scripted with one answer per route,
 * and each operation is called on one service and then at once on the other, so the recorded
 * requests form adjacent pairs. The first service's reading of the answers is checked as well.
 */
#include "gestion/services/commercial_document_service.h"
#include "gestion_test_support.h"
#include "support/test_write.h"

using namespace gestion_test;

namespace {

class CommercialDocumentServiceTest : public BackendTest {};

// What a request carries, for comparing two of them.
QString sentForm(const RecordedRequest& request)
{
    return request.method + u' ' + request.target + u' ' + request.header(QStringLiteral("content-type")) + u' ' +
           request.header(QStringLiteral("accept")) + u' ' + QString::fromUtf8(request.body);
}

} // namespace

// The quote and invoice page asks its postal price, its payment and its work
// sites as the documents service asks them for every document page: the
// same requests, the same reading of the answer.
TEST_F(CommercialDocumentServiceTest, PostalPricePaymentAndWorkSitesAreTheDocumentsServices)
{
    backend.on("POST", "/g/postal/price", 200, R"({"data":{"price_minor":125,"currency":"EUR"}})");
    backend.on("POST", "/g/invoices/8 x/payments", 200, R"({"data":{"id":3},"settlement":{"balance_minor":0}})");
    backend.on("GET", "/g/chantiers", 200, R"({"data":[{"id":9}],"meta":{"current_page":2}})");
    const CommercialDocumentService documents(WorkspaceService(), QStringLiteral("invoices"), QStringLiteral("8 x"));
    const GestionService gestion;
    // The price and the amount are strings with three decimals, and the bodies are later compared
    // as JSON with these objects, so a service that turned them into numbers or rounded them would
    // fail.
    const Json options = json::parse(R"({"document_id":"8 x","color":true,"price":"4.515"})");
    const Json payment = json::parse(R"({"method":"cash","amount":"1.005"})");

    // The postal price comes back as the content of "data" alone, while the payment and the work
    // sites keep the whole answer, whose "settlement" and "meta" sit beside "data".
    EXPECT_EQ(kit::await(documents.postalPrice(testWrite(), options)), json::parse(R"({"price_minor":125,"currency":"EUR"})"));
    kit::await(gestion.postalPrice(testWrite(), options));
    EXPECT_EQ(kit::await(documents.recordPayment(testWrite(), payment)),
              json::parse(R"({"data":{"id":3},"settlement":{"balance_minor":0}})"));
    kit::await(gestion.recordDocumentPayment(testWrite(), QStringLiteral("invoices"), QStringLiteral("8 x"), payment));
    EXPECT_EQ(kit::await(documents.chantiers(QStringLiteral(" toit "), 2)),
              json::parse(R"({"data":[{"id":9}],"meta":{"current_page":2}})"));
    kit::await(gestion.chantiers(2, QStringLiteral(" toit "), {}, false, 30));

    const QList<RecordedRequest> sent = backend.requests();
    // Stops here on a wrong count, since the code below indexes the list: 0 and 1 are the postal
    // price, 2 and 3 the payment, 4 and 5 the work sites.
    ASSERT_EQ(sent.size(), 6);
    for (int i = 0; i < 6; i += 2)
        EXPECT_EQ(sentForm(sent[i]), sentForm(sent[i + 1])) << i;
    EXPECT_EQ(sent[0].target, "/g/postal/price");
    EXPECT_EQ(json::parse(sent[0].body), options);
    EXPECT_EQ(sent[2].path, "/g/invoices/8 x/payments");
    EXPECT_EQ(json::parse(sent[2].body), payment);
    // The spaces around " toit " are gone, and per_page=30 appears although the document service
    // was given just a text and a page.
    EXPECT_EQ(sent[4].query, "q=toit&page=2&per_page=30");
}
