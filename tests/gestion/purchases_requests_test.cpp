/*
 * Checks the purchase, expense and stock calls of `GestionService` from both ends: the HTTP
 * request sent, and the value or error handed back. A table of cases, each with its call, expected
 * request, canned answer and expected outcome, goes to a shared runner. Two more tests cover what
 * the table doesn't: when a download's body is refused, and the exact bytes of a multipart form.
 * The multipart test points the configuration at a `RawCaptureServer`, because it needs the raw
 * body rather than parsed parts.
 */
#include "gestion_test_support.h"
#include "raw_capture_server.h"
#include "support/test_write.h"
#include "support/busboy_parts.h"

#include <QProcess>
#include <QTemporaryDir>

using namespace gestion_test;

namespace {

Json purchasesJson(const char* text) { return json::parse(QByteArray(text)); }

// Each case reads in this order: name, call, verb, path, expected query, expected body, the answer
// served and the expected outcome. The set of headers at the end is given by the downloads alone;
// the others keep its default. An outcome starting with "fails" is an error text, "nothing" is a
// call with no value, and "bytes" a raw download.
QList<OperationCase> purchaseCases()
{
    using G = const GestionService&;
    // The search is given as " vis " and expected as `q=vis`, so the blanks are cut before
    // sending. With no arguments the same call sends just `page=1&per_page=30`: empty filters are
    // left out rather than sent as blank values.
    return {
        {"purchases", [](G g) { return describedResult(g.purchases(2, QStringLiteral(" vis "), QStringLiteral("sent"), QStringLiteral("sup-1"))); },
         "GET", "/g/purchases", "q=vis&status=sent&supplier=sup-1&page=2&per_page=30", "", kDataAnswer, kWhole},
        {"purchases bare", [](G g) { return describedResult(g.purchases()); }, "GET", "/g/purchases", "page=1&per_page=30", "", kDataAnswer, kWhole},
        {"purchase", [](G g) { return describedResult(g.purchase(QStringLiteral("3"))); }, "GET", "/g/purchases/3", "", "", kDataAnswer, kData},
        {"purchase without data", [](G g) { return describedResult(g.purchase(QStringLiteral("3"))); }, "GET", "/g/purchases/3", "", "",
         R"({"id":3})", "fails Réponse Gestion API invalide."},
        {"updatePurchaseStatus", [](G g) { return describedResult(g.updatePurchaseStatus(testWrite(), QStringLiteral("3"), QStringLiteral("received"))); },
         "POST", "/g/purchases/3/status", "", R"({"status":"received"})", kDataAnswer, "nothing"},
        {"sendPurchaseOrder",
         [](G g) {
             // The three texts go out as `recipient`, `subject` and `body`, so swapping two
             // arguments breaks the body comparison. The answer has no `data` and yields `{}`,
             // where `purchase` fails on the same lack.
             return describedResult(g.sendPurchaseOrder(testWrite(), QStringLiteral("3"), QStringLiteral("achat@fournisseur.be"), QStringLiteral("Commande"),
                                                        QStringLiteral("Bonjour")));
         },
         "POST", "/g/purchases/3/send", "", R"({"recipient":"achat@fournisseur.be","subject":"Commande","body":"Bonjour"})",
         R"({"sent":true})", "{}"},
        {"purchaseOrderPdf", [](G g) { return describedResult(g.purchaseOrderPdf(QStringLiteral("3"))); }, "GET", "/g/purchases/3/pdf", "", "",
         "pas un PDF", "bytes pas un PDF", SentHeaders::raw},
        {"purchaseInvoices", [](G g) { return describedResult(g.purchaseInvoices(1, {}, {}, QStringLiteral("1"))); }, "GET",
         "/g/purchase-invoices", "locked=1&page=1&per_page=30", "", kDataAnswer, kWhole},
        {"purchaseInvoice", [](G g) { return describedResult(g.purchaseInvoice(QStringLiteral("4"))); }, "GET", "/g/purchase-invoices/4", "", "",
         kDataAnswer, kData},
        {"purchaseInvoiceDocument", [](G g) { return describedResult(g.purchaseInvoiceDocument(QStringLiteral("4?x"))); }, "GET",
         "/g/purchase-invoices/4?x/document", "format=pdf", "", "%PDF-1.4", "bytes %PDF-1.4", SentHeaders::raw},
        {"purchaseInvoiceAttachment", [](G g) { return describedResult(g.purchaseInvoiceAttachment(QStringLiteral("4"), 2)); }, "GET",
         "/g/purchase-invoices/4/attachments/2", "", "", "image", "bytes image", SentHeaders::raw},
        {"recordPurchasePayment",
         [](G g) { return describedResult(g.recordPurchasePayment(testWrite(), QStringLiteral("4"), purchasesJson(R"({"amount_minor":500})"))); }, "POST",
         "/g/purchase-invoices/4/payments", "", R"({"amount_minor":500})", kDataAnswer, kWhole},
        {"lockPurchaseInvoice", [](G g) { return describedResult(g.lockPurchaseInvoice(testWrite(), QStringLiteral("4"))); }, "POST",
         "/g/purchase-invoices/4/lock", "", "{}", kDataAnswer, kData},
        {"lockPurchaseInvoice without data", [](G g) { return describedResult(g.lockPurchaseInvoice(testWrite(), QStringLiteral("4"))); }, "POST",
         "/g/purchase-invoices/4/lock", "", "{}", R"({"locked":true})", "fails Réponse Gestion API invalide."},
        {"expenses without dates", [](G g) { return describedResult(g.expenses()); }, "GET", "/g/expenses", "page=1&per_page=30", "",
         kDataAnswer, kWhole},
        {"expenses full",
         [](G g) {
             // The filters are positional: search, status, category, locked, from, to. The "0" for
             // locked has to reach the query as `locked=0`, because it is a filter value and not
             // an absent one.
             return describedResult(g.expenses(2, {QStringLiteral(" taxi "), QStringLiteral("paid"), QStringLiteral("transport"), QStringLiteral("0"),
                                                   QStringLiteral("2024-01-01"), QStringLiteral("2024-01-31")}));
         },
         "GET", "/g/expenses", "q=taxi&status=paid&category=transport&locked=0&from=2024-01-01&to=2024-01-31&page=2&per_page=30", "", kDataAnswer,
         kWhole},
        {"createExpense", [](G g) { return describedResult(g.createExpense(testWrite(), purchasesJson(R"({"label":"Taxi","amount_minor":2300})"))); }, "POST",
         "/g/expenses", "", R"({"label":"Taxi","amount_minor":2300})", kDataAnswer, kData},
        {"expenseCategories", [](G g) { return describedResult(g.expenseCategories()); }, "GET", "/g/expense-categories", "", "", kListAnswer,
         kList},
        {"payExpense", [](G g) { return describedResult(g.payExpense(testWrite(), QStringLiteral("5"))); }, "POST", "/g/expenses/5/pay", "", "{}", kDataAnswer,
         kData},
        {"lockExpense without data", [](G g) { return describedResult(g.lockExpense(testWrite(), QStringLiteral("5"))); }, "POST", "/g/expenses/5/lock", "",
         "{}", R"({"locked":true})", R"({"locked":true})"},
        {"stockLevel", [](G g) { return describedResult(g.stockLevel(QStringLiteral("p-1"))); }, "GET", "/g/stock-levels/p-1", "", "",
         R"({"warehouses":[],"reservations":[]})", R"({"warehouses":[],"reservations":[]})"},
        {"stockLevels blank", [](G g) { return describedResult(g.stockLevels(QStringLiteral("   "))); }, "GET", "/g/stock-levels", "page=1", "",
         kDataAnswer, kWhole},
        {"stockLevels every filter",
         [](G g) {
             // The search comes first in the call but fourth in the query, after the warehouse,
             // category and brand. Each `true` becomes `1`, and the request carries a page without
             // `per_page`, unlike the purchase and expense lists.
             return describedResult(g.stockLevels(QStringLiteral(" vis "), {QStringLiteral("w1"), QStringLiteral("c2"), QStringLiteral("b3"), true,
                                                                            true, true, 2}));
         },
         "GET", "/g/stock-levels", "warehouse_id=w1&category_id=c2&brand_id=b3&q=vis&has_reservation=1&low_stock=1&out_of_stock=1&page=2", "",
         kDataAnswer, kWhole},
        {"damagedGoods", [](G g) { return describedResult(g.damagedGoods()); }, "GET", "/g/damaged-goods", "", "", kDataAnswer, kWhole},
        {"damagedGoods origin", [](G g) { return describedResult(g.damagedGoods(QStringLiteral("pos"))); }, "GET", "/g/damaged-goods",
         "origin=pos", "", kDataAnswer, kWhole},
        {"damagedGoodsCsv", [](G g) { return describedResult(g.damagedGoodsCsv(QStringLiteral("webshop"))); }, "GET",
         "/g/damaged-goods/export", "origin=webshop", "", "date;produit\r\n", "bytes date;produit\r\n", SentHeaders::csv},
    };
}

// Lists the names as the parser gives them, keeping order and repeats, so comparing with a
// `QStringList` also catches a moved, doubled or extra field.
QStringList fieldNames(const Json& parts)
{
    QStringList names;
    for (const Json& field : parts["fields"])
        names << json::text(field, "name");
    return names;
}

} // namespace

class PurchasesRequestsTest : public BackendTest {};

TEST_F(PurchasesRequestsTest, EachOperationSendsItsRequestAndGivesItsShape) { runOperationCases(backend, purchaseCases()); }

// Status and content together decide whether a download is refused. Cases 3 and 5 serve the same
// `[1,2]` as JSON: with 201 it is refused, with 200 it comes back as bytes. Case 2 shows that a
// 201 isn't refused as such, since its PDF passes.
TEST_F(PurchasesRequestsTest, RawDownloadsAndCsvExport)
{
    const auto answerWith = [this](const char* path, int status, QByteArray body, QByteArray type = "application/json") {
        // The handler runs after `answerWith` has returned, so it must copy the status, body and
        // type; capturing the parameters by reference would leave it with dead ones.
        backend.on("GET", path, [=](const RecordedRequest&) { return reply(status, body, type); });
    };
    const GestionService gestion;
    const auto download = [&](const char* id) {
        return outcome([&] { return Json(kit::await(gestion.purchaseOrderPdf(QString::fromLatin1(id))).toStdString()); });
    };
    answerWith("/g/purchases/1/pdf", 200, "<html>pas un PDF</html>", "text/html");
    answerWith("/g/purchases/2/pdf", 201, "%PDF-1.4 créé", "application/pdf");
    answerWith("/g/purchases/3/pdf", 201, "[1,2]");
    answerWith("/g/purchases/4/pdf", 404, "");
    answerWith("/g/purchases/5/pdf", 200, "[1,2]");
    EXPECT_EQ(download("1"), R"(ok "<html>pas un PDF</html>")");
    EXPECT_EQ(download("2"), R"(ok "%PDF-1.4 créé")");
    EXPECT_EQ(download("3"), "fails Réponse Gestion API invalide.");
    EXPECT_EQ(download("4"), "fails Gestion API 404.");
    EXPECT_EQ(download("5"), R"(ok "[1,2]")") << "a 200 is never decoded";

    // A 403 that names a permission is told with that permission; the server's own "Non" doesn't
    // appear in the text.
    answerWith("/g/damaged-goods/export", 403, R"({"permission":"gestion.stock.export","message":"Non"})");
    EXPECT_EQ(outcome([&] { return Json(kit::await(gestion.damagedGoodsCsv()).toStdString()); }),
              "fails Accès refusé par Gestion (permission gestion.stock.export).");
    answerWith("/g/damaged-goods/export", 204, "");
    EXPECT_EQ(outcome([&] { return Json(kit::await(gestion.damagedGoodsCsv()).toStdString()); }), R"(ok "")");
}

// Sends a declaration, changes it and sends it again, then reads the captured bodies. The two
// calls make three requests: 0 and 1 are the first declaration and its resend after the 401, 2 is
// the changed one.
TEST_F(PurchasesRequestsTest, DamagedGoodsFormResentAsIs)
{
    RawCaptureServer server;
    AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(server.baseUrl()));
    // Two answers serve three requests: the 401, then the 201 for the resend, which repeats for
    // the second declaration.
    server.answer({{401, ""}, {201, R"({"data":{"id":8}})"}});
    // The length is given because the bytes hold a zero: without it the array would stop after 8
    // of the 14 bytes and `photo` would be lost.
    const QByteArray photo("\x89PNG\r\n\x1a\n\0photo", 14);
    GestionDamagedGoods declaration{12, 3, 2, {}, QStringLiteral("2024-03-05"), {}, QStringLiteral("key-1"), photo,
                                    QStringLiteral("/home/marie/Images/casse 1.png")};
    const GestionService gestion;
    EXPECT_EQ(kit::await(gestion.declareDamagedGoods(testWrite(), declaration)), json::parse(R"({"data":{"id":8}})"));
    declaration.quantity = 2.5;
    declaration.notes = QStringLiteral("Tombé du rayon");
    kit::await(gestion.declareDamagedGoods(testWrite(), declaration));

    const auto& sent = server.requests();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].requestLine, "POST /g/damaged-goods/manual HTTP/1.1");
    EXPECT_EQ(sent[0].body, sent[1].body) << "the resend after 401 carries the same bytes";
    // The multipart boundary stands in this header and in the body, so both have to match for the
    // resend to be readable.
    EXPECT_EQ(sent[0].header("content-type"), sent[1].header("content-type"));
    EXPECT_EQ(sent[1].header("accept"), "application/json");

    const Json first = kit::busboyParts(sent[1].header("content-type"), sent[1].body);
    EXPECT_EQ(fieldNames(first), QStringList({"product_id", "warehouse_id", "quantity", "occurred_on", "idempotency_key"}));
    EXPECT_EQ(first["fields"][0]["value"], "12");
    EXPECT_EQ(first["fields"][1]["value"], "3");
    EXPECT_EQ(first["fields"][2]["value"], "2");
    EXPECT_EQ(first["fields"][3]["value"], "2024-03-05");
    EXPECT_EQ(first["fields"][4]["value"], "key-1");
    ASSERT_EQ(first["files"].size(), 1u);
    EXPECT_EQ(first["files"][0]["field"], "photo");
    // Just the file's name goes out, not the folders of the user's path; the blank in it survives.
    EXPECT_EQ(first["files"][0]["filename"], "casse 1.png");
    EXPECT_EQ(first["files"][0]["hex"], photo.toHex().toStdString());

    const Json second = kit::busboyParts(sent[2].header("content-type"), sent[2].body);
    // The notes slip in before the key, so index 4 is now the notes where it was the key above.
    EXPECT_EQ(fieldNames(second), QStringList({"product_id", "warehouse_id", "quantity", "occurred_on", "notes", "idempotency_key"}));
    EXPECT_EQ(second["fields"][2]["value"], "2.5");
    EXPECT_EQ(second["fields"][4]["value"], "Tombé du rayon");
}
