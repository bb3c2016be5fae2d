/*
 * Checks what the back office service puts on the wire, without any screen. A table pairs a call
 * on the service with the verb, encoded path and JSON body expected from it, and one loop plays
 * the table against the fake backend of the fixture. For each row the loop registers an answer,
 * awaits the call, then compares the recorded request with the row. A second test covers the two
 * ways a call must fail: an answer that is not JSON, and an identifier that cannot stand in a
 * path. The request log is shared by the calls of a test, so it is cleared wherever a count or an
 * emptiness check depends on it.
 */
#include "caisse/services/back_office/caisse_back_office_service.h"
#include "support/test_write.h"
#include "core/utils/exceptions.h"

#include "caisse_admin_kit.h"

#include <functional>

namespace {

using Office = CaisseBackOfficeService;

// One row of the table: how to make the call, and the request expected from it. The office comes
// in by reference because the task may still use it while it is awaited; the caller keeps it alive
// until then.
struct OperationCase {
    const char* name;
    std::function<QCoro::Task<Json>(const Office&)> call;
    const char* method;
    const char* target; // below /api/v1, as sent: identifiers still encoded
    const char* body;   // nullptr: no body at all
};

// Adding an operation to the service means adding a row here; the loop below needs no change. Rows
// whose identifier is plain, such as 9 or s-1, check the shape of the path, and the rows built on
// the odd identifier check its encoding.
QList<OperationCase> operationCases()
{
    // A slash and a space, both of which must be encoded: left as it is, the slash would cut the
    // identifier into two path segments. "a/b c" has to leave as a%2Fb%20c. The lambdas capture it
    // by copy, since they run after this function has returned.
    const QString odd = QStringLiteral("a/b c");
    return {
        {"tills", [](const Office& o) { return o.tills(); }, "GET", "/caisse/tills", nullptr},
        {"till creation", [](const Office& o) { return o.createTill(testWrite(), Json::parse(R"({"name":"Caisse 3","store_uuid":"s-1"})")); }, "POST",
         "/caisse/tills", R"({"name":"Caisse 3","store_uuid":"s-1"})"},
        {"till change", [odd](const Office& o) { return o.updateTill(testWrite(), odd, Json::parse(R"({"active":false})")); }, "PUT",
         "/caisse/tills/a%2Fb%20c", R"({"active":false})"},
        {"objectives", [](const Office& o) { return o.objectives(); }, "GET", "/caisse/objectives", nullptr},
        {"objectives saved", [](const Office& o) { return o.saveObjectives(testWrite(), QStringLiteral("2026-03"), Json::parse(R"([{"keycloak_id":"k1","target_minor":451}])")); },
         "PUT", "/caisse/objectives", R"({"month":"2026-03","objectives":[{"keycloak_id":"k1","target_minor":451}]})"},
        {"stock outbox", [](const Office& o) { return o.stockOutbox(); }, "GET", "/caisse/stock-outbox", nullptr},
        {"stock outbox retry", [](const Office& o) { return o.retryStockOutbox(testWrite(), QStringLiteral("9")); }, "POST", "/caisse/stock-outbox/9/retry", nullptr},
        {"till stores", [](const Office& o) { return o.tillStores(); }, "GET", "/caisse/stores", nullptr},
        {"stores", [](const Office& o) { return o.stores(); }, "GET", "/stores", nullptr},
        {"company settings", [](const Office& o) { return o.tillSettings(Office::companySettingsPath()); }, "GET", "/caisse/settings", nullptr},
        {"store settings saved",
         [odd](const Office& o) { return o.saveTillSettings(testWrite(), Office::storeSettingsPath(odd).text(), Json::parse(R"({"display":{"price_mode":"ht"}})")); },
         "PUT", "/caisse/stores/a%2Fb%20c/settings", R"({"settings":{"display":{"price_mode":"ht"}}})"},
        {"payment providers", [](const Office& o) { return o.paymentProviders(); }, "GET", "/caisse/payment-providers", nullptr},
        {"payment account creation", [](const Office& o) { return o.createPaymentAccount(testWrite(), Json::parse(R"({"provider":"mollie"})")); }, "POST",
         "/caisse/payment-providers/accounts", R"({"provider":"mollie"})"},
        {"payment account sync", [odd](const Office& o) { return o.syncPaymentAccount(testWrite(), odd); }, "POST",
         "/caisse/payment-providers/accounts/a%2Fb%20c/sync", nullptr},
        {"payment account status", [](const Office& o) { return o.setPaymentAccountStatus(testWrite(), QStringLiteral("12"), QStringLiteral("disabled")); },
         "PUT", "/caisse/payment-providers/accounts/12/status", R"({"status":"disabled"})"},
        {"payment account deletion", [](const Office& o) { return o.deletePaymentAccount(testWrite(), QStringLiteral("12")); }, "DELETE",
         "/caisse/payment-providers/accounts/12", nullptr},
        {"terminal switch", [](const Office& o) { return o.setTerminalEnabled(testWrite(), QStringLiteral("7"), true); }, "PUT",
         "/caisse/payment-providers/terminals/7", R"({"enabled":true})"},
        {"promotions", [](const Office& o) { return o.promotions(); }, "GET", "/caisse/promotions", nullptr},
        {"promotion options", [](const Office& o) { return o.promotionOptions(); }, "GET", "/caisse/promotions/options", nullptr},
        {"promotion creation", [](const Office& o) { return o.savePromotion(testWrite(), std::nullopt, Json::parse(R"({"name":"Noël"})")); }, "POST",
         "/caisse/promotions", R"({"name":"Noël"})"},
        {"promotion change", [](const Office& o) { return o.savePromotion(testWrite(), QStringLiteral("4"), Json::parse(R"({"name":"Noël"})")); }, "PUT",
         "/caisse/promotions/4", R"({"name":"Noël"})"},
        {"promotion switch", [](const Office& o) { return o.togglePromotion(testWrite(), QStringLiteral("4")); }, "POST", "/caisse/promotions/4/toggle", nullptr},
        {"promotion deletion", [](const Office& o) { return o.deletePromotion(testWrite(), QStringLiteral("4")); }, "DELETE", "/caisse/promotions/4", nullptr},
        {"store payments", [odd](const Office& o) { return o.storePayments(odd); }, "GET", "/caisse/stores/a%2Fb%20c/payments", nullptr},
        {"store methods", [](const Office& o) { return o.saveStoreMethods(testWrite(), QStringLiteral("s-1"), Json::parse(R"({"methods":null})")); }, "PUT",
         "/caisse/stores/s-1/payments/methods", R"({"methods":null})"},
        {"terminal attached", [](const Office& o) { return o.attachTerminal(testWrite(), QStringLiteral("s-1"), QStringLiteral("8")); }, "PUT",
         "/caisse/stores/s-1/terminals/8", nullptr},
        {"terminal detached", [](const Office& o) { return o.detachTerminal(testWrite(), QStringLiteral("s-1"), QStringLiteral("8")); }, "DELETE",
         "/caisse/stores/s-1/terminals/8", nullptr},
        {"cash machine creation", [](const Office& o) { return o.createCashMachine(testWrite(), QStringLiteral("s-1"), Json::parse(R"({"name":"CashDro"})")); },
         "POST", "/caisse/stores/s-1/cash-machines", R"({"name":"CashDro"})"},
        {"cash machine change",
         [](const Office& o) { return o.updateCashMachine(testWrite(), QStringLiteral("s-1"), QStringLiteral("m-2"), Json::parse(R"({"name":"CashDro"})")); },
         "PUT", "/caisse/stores/s-1/cash-machines/m-2", R"({"name":"CashDro"})"},
        {"cash machine deletion", [](const Office& o) { return o.deleteCashMachine(testWrite(), QStringLiteral("s-1"), QStringLiteral("m-2")); }, "DELETE",
         "/caisse/stores/s-1/cash-machines/m-2", nullptr},
    };
}

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class CaisseBackOfficeServiceTest : public CaisseAdminTest {};

} // namespace

// Each operation sends its one request: method, encoded path, body as the
// screens sent them, and gives the answer back.
TEST_F(CaisseBackOfficeServiceTest, EachOperationSendsItsRequest)
{
    // Declared outside the loop, so it outlives every task the rows start.
    const Office office;
    for (const OperationCase& c : operationCases()) {
        SCOPED_TRACE(c.name);
        // Drops the request of the previous row; without it the size check below would fail from
        // the second row on.
        backend.clearRequests();
        const QString target = QString::fromLatin1(c.target);
        // The backend is given the decoded path while the recorded target is compared encoded. For
        // the till change row the answer is registered under /api/v1/caisse/tills/a/b c, and the
        // request must still read /api/v1/caisse/tills/a%2Fb%20c.
        const QString decoded = QStringLiteral("/api/v1") + QUrl::fromPercentEncoding(target.toLatin1());
        backend.on(QString::fromLatin1(c.method), decoded, 200, R"({"data":{"id":5}})");
        const Json answer = kit::await(c.call(office));
        // The whole document comes back, with its "data" wrapper: the service does not unwrap it,
        // so callers have to.
        EXPECT_EQ(answer, Json::parse(R"({"data":{"id":5}})"));
        const QList<RecordedRequest> sent = backend.requests();
        // Fatal on purpose: first() on an empty list is undefined. A failure here also ends the
        // loop, so the rows after it are not run.
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.first().method, QString::fromLatin1(c.method));
        // Compared as text and still encoded; decoding both sides would hide a slash sent bare.
        EXPECT_EQ(sent.first().target, QStringLiteral("/api/v1") + target);
        // Bodies are compared once parsed, so spacing does not count. A row with nullptr asks for
        // zero bytes: an empty object or a JSON null in the body would fail it.
        if (c.body)
            EXPECT_EQ(json::parse(sent.first().body), Json::parse(c.body));
        else
            EXPECT_TRUE(sent.first().body.isEmpty()) << sent.first().body.toStdString();
    }
}

// A write answered 2xx with a page that is not JSON is not taken as saved;
// an identifier the address refuses fails the call, which sends nothing.
TEST_F(CaisseBackOfficeServiceTest, AnAnswerThatIsNotJsonOrAnIdentifierItRefusesFailsTheCall)
{
    // One office serves both halves of the test: the unreadable answer first, then the refused
    // identifiers.
    const Office office;
    // Status 200 with an HTML page, as a gateway standing in front of the API may answer. The
    // status alone would pass for a success.
    backend.on("PUT", "/api/v1/caisse/payment-providers/terminals/7", 200, "<html>Passerelle</html>");
    try {
        // A try block rather than EXPECT_THROW, because the exception itself is needed to check
        // the message it turns into.
        kit::await(office.setTerminalEnabled(testWrite(), QStringLiteral("7"), false));
        ADD_FAILURE() << "a page taken as saved";
    } catch (const std::exception& error) {
        // Compares the text the settings screens would show for this error, not the type of the
        // exception.
        EXPECT_EQ(settingsError(error), backend::unexpectedAnswer());
    }
    // The PUT above did go out. It is removed so that the last check speaks only of the refused
    // calls.
    backend.clearRequests();
    // An empty identifier would leave /caisse/promotions/ as the target of a DELETE. The dot
    // segments cannot be saved by encoding, since a dot needs none, and URL resolution removes
    // them: promotions/.. would climb to the parent path.
    for (const QString& id : {QString(), QStringLiteral(".."), QStringLiteral(".")}) {
        // Called outside EXPECT_THROW: the refusal has to travel inside the task and come out when
        // it is awaited. An exception thrown by the call itself would escape the check and fail
        // the test.
        QCoro::Task<Json> call = office.deletePromotion(testWrite(), id);
        EXPECT_THROW(kit::await(std::move(call)), ArgumentError) << id.toStdString();
    }
    // Reads refuse an empty identifier as writes do.
    EXPECT_THROW(kit::await(office.storePayments(QString())), ArgumentError);
    // Covers the three deletions and the read together: the refusal comes before anything is sent.
    EXPECT_TRUE(backend.requests().isEmpty());
}
