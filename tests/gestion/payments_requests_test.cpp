/*
 * Runs one table of GestionService calls covering payments, open invoices, recurring invoices and
 * orders, reminders and vouchers. Each row pairs a lambda making a single call with the request
 * the backend should receive, the answer it gives back and the text expected for the result.
 * describedResult turns every outcome into text, failures and empty results included, so calls
 * with different return types fit in the same table. The single test at the end hands the whole
 * table to runOperationCases together with the fixture's backend.
 */
#include "gestion_test_support.h"
#include "support/test_write.h"

using namespace gestion_test;

namespace {

// Turns a literal into the Json argument a call takes. A row writes its input and its expected
// body as separate literals, so a field the service adds, drops or renames shows up as a
// difference.
Json paymentsJson(const char* text) { return json::parse(QByteArray(text)); }

const QByteArray kBalances = R"({"data":[{"id":1,"balance_minor":1},{"id":2,"balance_minor":"250"},{"id":3,"balance_minor":0},
    {"id":4,"balance_minor":-5},{"id":5},{"id":6,"balance_minor":null},{"id":7,"balance_minor":12.5},{"id":8,"balance_minor":"12.5"},
    {"id":9,"balance_minor":"beaucoup"},{"id":10,"balance_minor":12.0},"x"]})";

// Search texts are trimmed and then percent-encoded: " Dupont & fils " becomes
// q=Dupont%20%26%20fils, and " F+1 " becomes q=F%2B1, because a bare & would end the value and a
// bare + can be read as a space. A blank search or an unset filter leaves its key out instead of
// sending it empty, so recurringInvoices() sends just page=1&per_page=30. Ids such as p?1 and 12?3
// check that a question mark stays inside the path and does not start a query.
QList<OperationCase> paymentCases()
{
    using G = const GestionService&;
    // Columns run in this order: name, call, HTTP method, path, query, request body, backend
    // answer, expected result. The last one records how each call unwraps its answer.
    // setRecurringInvoiceStatus returns what sits under "data", while getPayment and
    // createRecurringInvoice return an answer without "data" as it is. redeemGiftCard is stricter:
    // {"ok":true} has no "data", so the call fails with the invalid answer message.
    // setRecurringOrderStatus gives nothing back even when the backend sends data. For
    // openInvoices a null "data" is an empty list, not an error.
    return {
        {"createPayment", [](G g) { return describedResult(g.createPayment(testWrite(), paymentsJson(R"({"amount_minor":1250,"method":"cash"})"))); },
         "POST", "/g/payments", "", R"({"amount_minor":1250,"method":"cash"})", kDataAnswer, kData},
        {"listPayments", [](G g) { return describedResult(g.listPayments(2, QStringLiteral(" Dupont & fils "))); }, "GET", "/g/payments",
         "q=Dupont%20%26%20fils&page=2&per_page=30", "", kDataAnswer, kWhole},
        {"getPayment", [](G g) { return describedResult(g.getPayment(QStringLiteral("p?1"))); }, "GET", "/g/payments/p?1", "", "",
         R"({"id":"p?1"})", R"({"id":"p?1"})"},
        {"allocatePayment", [](G g) { return describedResult(g.allocatePayment(testWrite(), QStringLiteral("5"), QStringLiteral("inv-1"), 1250)); },
         "POST", "/g/payments/5/allocations", "", R"({"invoice_uuid":"inv-1","amount_minor":1250})", kDataAnswer, kData},
        {"openInvoices blank", [](G g) { return describedResult(g.openInvoices(QStringLiteral("   "))); }, "GET", "/g/invoices",
         "status=issued&per_page=50", "", kBalances, R"(list [{"id":1,"balance_minor":1},{"id":2,"balance_minor":"250"}])"},
        {"openInvoices search", [](G g) { return describedResult(g.openInvoices(QStringLiteral(" F+1 "))); }, "GET", "/g/invoices",
         "status=issued&q=F%2B1&per_page=50", "", R"({"data":null})", "list []"},
        {"recurringInvoices",
         [](G g) { return describedResult(g.recurringInvoices(3, QStringLiteral(" loyer "), QStringLiteral("active"), QStringLiteral("monthly"))); },
         "GET", "/g/recurring-invoices", "q=loyer&status=active&frequency=monthly&page=3&per_page=30", "", kDataAnswer, kWhole},
        {"recurringInvoices bare", [](G g) { return describedResult(g.recurringInvoices()); }, "GET", "/g/recurring-invoices",
         "page=1&per_page=30", "", kDataAnswer, kWhole},
        {"createRecurringInvoice", [](G g) { return describedResult(g.createRecurringInvoice(testWrite(), paymentsJson(R"({"frequency":"monthly","lines":[]})"))); },
         "POST", "/g/recurring-invoices", "", R"({"frequency":"monthly","lines":[]})", R"({"id":4})", R"({"id":4})"},
        {"updateRecurringInvoice", [](G g) { return describedResult(g.updateRecurringInvoice(testWrite(), QStringLiteral("4"), paymentsJson(R"({"day":5})"))); },
         "PUT", "/g/recurring-invoices/4", "", R"({"day":5})", kDataAnswer, kData},
        {"deleteRecurringInvoice", [](G g) { return describedResult(g.deleteRecurringInvoice(testWrite(), QStringLiteral("4"))); }, "DELETE",
         "/g/recurring-invoices/4", "", "", "", "nothing"},
        {"setRecurringInvoiceStatus", [](G g) { return describedResult(g.setRecurringInvoiceStatus(testWrite(), QStringLiteral("4"), QStringLiteral("paused"))); },
         "POST", "/g/recurring-invoices/4/status", "", R"({"status":"paused"})", R"({"data":{"id":4,"status":"paused"}})",
         R"({"id":4,"status":"paused"})"},
        {"generateRecurringInvoice", [](G g) { return describedResult(g.generateRecurringInvoice(testWrite(), QStringLiteral("4"))); }, "POST",
         "/g/recurring-invoices/4/generate", "", "", kDataAnswer, kData},
        {"recurringOrders", [](G g) { return describedResult(g.recurringOrders(QStringLiteral(" pain "))); }, "GET", "/g/recurring-orders",
         "q=pain&page=1&per_page=30", "", kDataAnswer, kWhole},
        {"recurringOrders status", [](G g) { return describedResult(g.recurringOrders({}, QStringLiteral("active"))); }, "GET",
         "/g/recurring-orders", "status=active&page=1&per_page=30", "", kDataAnswer, kWhole},
        {"createRecurringOrder", [](G g) { return describedResult(g.createRecurringOrder(testWrite(), paymentsJson(R"({"weekday":1})"))); }, "POST",
         "/g/recurring-orders", "", R"({"weekday":1})", kDataAnswer, kData},
        {"updateRecurringOrder", [](G g) { return describedResult(g.updateRecurringOrder(testWrite(), QStringLiteral("6"), paymentsJson(R"({"weekday":2})"))); },
         "PUT", "/g/recurring-orders/6", "", R"({"weekday":2})", kDataAnswer, kData},
        {"setRecurringOrderStatus", [](G g) { return describedResult(g.setRecurringOrderStatus(testWrite(), QStringLiteral("6"), QStringLiteral("ended"))); },
         "POST", "/g/recurring-orders/6/status", "", R"({"status":"ended"})", kDataAnswer, "nothing"},
        {"listInvoiceReminders", [](G g) { return describedResult(g.listInvoiceReminders()); }, "GET", "/g/invoice-reminders", "", "",
         kDataAnswer, kWhole},
        {"sendInvoiceReminder", [](G g) { return describedResult(g.sendInvoiceReminder(testWrite(), QStringLiteral("9"), QStringLiteral("2"))); }, "POST",
         "/g/invoice-reminders/9/send", "", R"({"level_id":"2"})", kDataAnswer, kWhole},
        {"sendInvoiceReminderPostal",
         [](G g) { return describedResult(g.sendInvoiceReminderPostal(testWrite(), QStringLiteral("9"), paymentsJson(R"({"address_key":"a"})"))); }, "POST",
         "/g/invoice-reminders/9/postal", "", R"({"address_key":"a"})", kDataAnswer, kWhole},
        {"pauseInvoiceReminders", [](G g) { return describedResult(g.pauseInvoiceReminders(testWrite(), QStringLiteral("9"), true)); }, "POST",
         "/g/invoice-reminders/9/pause", "", R"({"paused":true})", kDataAnswer, kWhole},
        {"excludeReminderClient two keys", [](G g) { return describedResult(g.excludeReminderClient(testWrite(), QStringLiteral("c-1"), true)); }, "POST",
         "/g/invoice-reminders/exclusions", "", R"({"client_uuid":"c-1","excluded":true})", kDataAnswer, kWhole},
        {"excludeReminderClient three keys",
         [](G g) { return describedResult(g.excludeReminderClient(testWrite(), QStringLiteral("c-1"), false, QStringLiteral("Dupont"))); }, "POST",
         "/g/invoice-reminders/exclusions", "", R"({"client_uuid":"c-1","client_name":"Dupont","excluded":false})", kDataAnswer, kWhole},
        {"vouchers", [](G g) { return describedResult(g.vouchers(QStringLiteral("gift_card"), 2)); }, "GET", "/g/vouchers",
         "kind=gift_card&page=2", "", kDataAnswer, kWhole},
        {"vouchers provider", [](G g) { return describedResult(g.vouchers(QStringLiteral("promo_code"), 1, QStringLiteral("shopify"))); }, "GET",
         "/g/vouchers", "kind=promo_code&page=1&provider=shopify", "", kDataAnswer, kWhole},
        {"voucherSources gift cards", [](G g) { return describedResult(g.voucherSources(QStringLiteral("12?3"), true)); }, "GET",
         "/g/clients/12?3/gift-card-shops", "", "", kListAnswer, kList},
        {"voucherSources shops", [](G g) { return describedResult(g.voucherSources(QStringLiteral("12"), false)); }, "GET", "/g/clients/12/shops",
         "", "", kListAnswer, kList},
        {"issueVoucher gift card",
         [](G g) {
             // The true argument selects the gift card route. The amount is passed in cents and
             // sent in euros, so 2500 becomes 25.0, and the description loses its outer spaces.
             // The closing 12 is the validity in months and is unrelated to the client id "12" in
             // the path.
             return describedResult(g.issueVoucher(testWrite(), QStringLiteral("12"), true, QStringLiteral("shop-1"), 2500, QStringLiteral("  Noël  "),
                                                   QStringLiteral("REF-1"), 12));
         },
         "POST", "/g/clients/12/gift-cards", "", R"({"source":"shop-1","amount":25.0,"valid_months":12,"description":"Noël","reference":"REF-1"})",
         kDataAnswer, kData},
        {"issueVoucher promo code",
         [](G g) {
             // With false the same call goes to the voucher route. 1250 cents become 12.5, and the
             // blank description is left out of the body instead of being sent as an empty string.
             // The reference is passed here but does not appear in the expected body, unlike in
             // the gift card row, and no valid_months is sent either.
             return describedResult(g.issueVoucher(testWrite(), QStringLiteral("12"), false, QStringLiteral("shop-1"), 1250, QStringLiteral("   "),
                                                   QStringLiteral("REF-1")));
         },
         "POST", "/g/clients/12/voucher", "", R"({"source":"shop-1","amount":12.5})", R"({"code":"X"})", R"({"code":"X"})"},
        {"redeemGiftCard", [](G g) { return describedResult(g.redeemGiftCard(testWrite(), QStringLiteral("CODE"), QStringLiteral("int-1"), 2500)); }, "POST",
         "/g/gift-cards/redeem", "", R"({"integration_uuid":"int-1","code":"CODE","amount":25.0})", kDataAnswer, kData},
        {"redeemGiftCard without data", [](G g) { return describedResult(g.redeemGiftCard(testWrite(), QStringLiteral("CODE"), QStringLiteral("int-1"), 550)); },
         "POST", "/g/gift-cards/redeem", "", R"({"integration_uuid":"int-1","code":"CODE","amount":5.5})", R"({"ok":true})",
         "fails Réponse Gestion API invalide."},
        // Cents go out as the euros they are: 30 is 0.3, 1235 is 12.35, never a binary neighbour.
        {"issueVoucher cents", [](G g) { return describedResult(g.issueVoucher(testWrite(), QStringLiteral("12"), false, QStringLiteral("tiskrel"), 30)); },
         "POST", "/g/clients/12/voucher", "", R"({"source":"tiskrel","amount":0.3})", R"({"code":"X"})", R"({"code":"X"})"},
        {"redeemGiftCard cents", [](G g) { return describedResult(g.redeemGiftCard(testWrite(), QStringLiteral("CODE"), QStringLiteral("int-1"), 1235)); },
         "POST", "/g/gift-cards/redeem", "", R"({"integration_uuid":"int-1","code":"CODE","amount":12.35})", kDataAnswer, kData},
    };
}

} // namespace

// Adds nothing to BackendTest; it gives this table its own suite name in the test report and in
// filters.
class PaymentsRequestsTest : public BackendTest {};

// The table is built inside the test body, once main is running, so the constants its rows read
// are already constructed. A new operation needs only a new row, not a new test.
TEST_F(PaymentsRequestsTest, EachOperationSendsItsRequestAndGivesItsShape) { runOperationCases(backend, paymentCases()); }
