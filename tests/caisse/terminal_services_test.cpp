/*
 * Runs the terminal services against a fake HTTP backend and checks both ends of a call: the
 * request target built from an identifier, and the JSON handed back from the answer's envelope. A
 * service is made on the spot over the fixture's one CaisseApi, its coroutine is run to the end by
 * kit::await, and the backend then tells which requests reached it. Answers have to be registered
 * before the operation starts. A refused identifier or an unexpected "data" comes back as an
 * exception out of await, so the tests look at the exception's type and message.
 */
#include "caisse/services/network/terminal_catalog_service.h"
#include "caisse/services/network/terminal_orders_service.h"
#include "caisse/services/network/terminal_payments_service.h"
#include "caisse/services/network/terminal_sales_service.h"
#include "caisse/services/network/terminal_shifts_service.h"
#include "core/utils/exceptions.h"
#include "support/fake_backend.h"
#include "support/test_write.h"
#include "support/widget_kit.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// GoogleTest builds a new fixture for each test, so recorded requests and registered answers do
// not pass from one test to the next.
class TerminalServicesTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Looked at before the clients are closed, so that it judges the requests as the test left
        // them.
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        http.close();
        device.close();
    }

    // The order matters: api is initialised from the three members above it and destroyed before
    // them.
    FakeBackend backend;
    PlainHttpClient http;
    AuthenticatedHttpClient device;
    CaisseApi api{http, device, backend.url("/api")};
};

} // namespace

// An identifier from data is one segment: a "/" stays inside it, and one that
// would climb out of its collection is refused before anything is sent.
TEST_F(TerminalServicesTest, IdentifiersTravelAsOneSegmentAndNeverClimb)
{
    // Reads and writes are both among the cases, so the wildcard is registered for three verbs; a
    // request without the right answer would fail for another reason than its target.
    backend.on("GET", "/api/v1/terminal/*", 200, R"({"data":{}})");
    backend.on("POST", "/api/v1/terminal/*", 200, R"({"data":{}})");
    backend.on("PUT", "/api/v1/terminal/*", 200, R"({"data":{}})");
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>(const QString&)> operation;
        QString sent; // the target for the identifier "a/b c", %1 standing for it
    };
    // Turns a Task<Json> into the Task<void> that Case stores; counterOrderAction already fits and
    // is passed as it is. The task is taken by value so that it lives in the coroutine's own
    // frame, and the lambda captures nothing that could go away while it is suspended.
    const auto dropped = [](QCoro::Task<Json> task) -> QCoro::Task<void> { (void)co_await std::move(task); };
    // The service in a case is a temporary that is gone once the lambda returns, so a task still
    // running then must not depend on it.
    const QList<Case> cases{
        {"gift card", [&](const QString& id) { return dropped(TerminalPaymentsService(api).giftCard(id)); },
         "/api/v1/terminal/gift-cards/%1"},
        {"credit", [&](const QString& id) { return dropped(TerminalPaymentsService(api).creditGiftCard(testWrite(), id, Json::object())); },
         "/api/v1/terminal/gift-cards/%1/credit"},
        {"sale", [&](const QString& id) { return dropped(TerminalSalesService(api).sale(id)); }, "/api/v1/terminal/sales/%1"},
        {"return preview",
         [&](const QString& id) { return dropped(TerminalSalesService(api).previewReturn(testWrite(), id, Json::object())); },
         "/api/v1/terminal/sales/%1/returns/preview"},
        {"shift report", [&](const QString& id) { return dropped(TerminalShiftsService(api).report(id)); },
         "/api/v1/terminal/shifts/%1/report"},
        {"counter order", [&](const QString& id) { return TerminalOrdersService(api).counterOrderAction(testWrite(), id, "cancel", Json::object()); },
         "/api/v1/terminal/orders/%1/cancel"},
        {"quick order", [&](const QString& id) { return dropped(TerminalOrdersService(api).quickOrderDelivery(id)); },
         "/api/v1/terminal/quick-orders/%1/delivery"},
        {"client", [&](const QString& id) { return dropped(TerminalCatalogService(api).saveClient(testWrite(), id, Json::object())); },
         "/api/v1/terminal/clients/%1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the sizes below count this case alone.
        backend.clearRequests();
        kit::await(c.operation(QStringLiteral("a/b c")));
        ASSERT_EQ(backend.requests().size(), 1);
        // The slash becomes %2F and the space %20, so the gift card goes to
        // /api/v1/terminal/gift-cards/a%2Fb%20c. A second arg() chained here would take the
        // inserted %2 for a place marker.
        EXPECT_EQ(backend.requests()[0].target, QString(c.sent).arg("a%2Fb%20c"));
        // ".." and "." would be resolved as path steps, and an empty identifier would leave no
        // segment at all.
        for (const QString& climbing : {QStringLiteral(".."), QStringLiteral("."), QString()}) {
            try {
                kit::await(c.operation(climbing));
                // Reached only when the await returned normally. Another exception type is not
                // caught here and fails the test.
                ADD_FAILURE() << "no failure for " << climbing.toStdString();
            } catch (const ArgumentError& refused) {
                EXPECT_EQ(refused.message(), "Identifiant invalide.");
            }
        }
        // Still the one request of "a/b c": the three refusals sent nothing.
        EXPECT_EQ(backend.requests().size(), 1);
    }
}

// The envelope's "data" as each kind of operation reads it.
TEST_F(TerminalServicesTest, TheDataOfTheEnvelope)
{
    struct Case {
        const char* answer;
        QString asCame;   // data(): "data" as it came, null when absent
        QString asList;   // list(): the list, [] when absent or null, else the failure
        QString asObject; // object(): the object, {} when absent or null, else the failure
    };
    // The text outcome() makes of a refusal, so that a value and a failure can be compared as
    // plain strings.
    const QString wrong = QStringLiteral("format: Valeur inattendue pour « data ».");
    const QList<Case> cases{
        {R"({"data":[1,2]})", "[1,2]", "[1,2]", wrong},
        {R"({"data":{"a":1}})", R"({"a":1})", wrong, R"({"a":1})"},
        {R"({"data":null})", "null", "[]", "{}"},
        {R"({"other":1})", "null", "[]", "{}"},
        {R"({"data":"ok"})", R"("ok")", wrong, wrong},
    };
    // Runs the task and gives its JSON as compact text, or the message behind "format: " when the
    // shape was refused.
    const auto outcome = [](QCoro::Task<Json> task) {
        try {
            return QString::fromUtf8(json::dump(kit::await(std::move(task))));
        } catch (const FormatException& failure) {
            return QStringLiteral("format: ") + failure.message();
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Registered again for each case; the loop counts on the newest answer being the one
        // served.
        backend.on("GET", "/api/v1/terminal/*", 200, c.answer);
        // One operation stands for each way of reading. With {"data":{"a":1}}, current() and
        // mine() give the object while pending() fails, since it wants a list.
        EXPECT_EQ(outcome(TerminalShiftsService(api).current()), c.asCame);
        EXPECT_EQ(outcome(TerminalSalesService(api).pending()), c.asList);
        EXPECT_EQ(outcome(TerminalSalesService(api).mine()), c.asObject);
    }
}
