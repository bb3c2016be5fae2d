/*
 * Exercises the client picker and the client form as a caller uses them: the opening function
 * returns a task, the test types and clicks in the widgets under the host window, and the task
 * gives the chosen or saved record, or nothing when the dialog is closed. The fake backend shows
 * what was sent, down to the encoded path and the exact body, and gates hold an answer back to
 * make it late. Each dialog has to be ended and its task awaited before the test returns.
 */
#include "caisse/services/network/caisse_api.h"
#include "caisse/features/sales/presentation/clients/client_dialogs.h"
#include "core/http/authenticated_http_client.h"
#include "core/http/plain_http_client.h"
#include "core/ui/focus_dialog.h"
#include "core/utils/background_write.h"
#include "core/widgets/busy_action.h"
#include "support/fake_backend.h"
#include "support/request_kit.h"
#include "support/fake_gate.h"
#include "support/widget_kit.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class ClientDialogsTest : public ::testing::Test {
protected:
    ClientDialogsTest() : api(http, device, backend.url("/api")) { host.resize(900, 700); host.show(); }
    void TearDown() override
    {
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        http.close();
        device.close();
    }

    int searches() const { return backend.count("GET", "/api/v1/terminal/clients/search"); }

    // Order matters: api is built from the three above it, and host, declared last, is destroyed
    // first with the dialogs under it, while api still exists.
    FakeBackend backend;
    PlainHttpClient http;
    AuthenticatedHttpClient device;
    CaisseApi api;
    QWidget host;
};

} // namespace

TEST_F(ClientDialogsTest, PickerSearchesAfterThePauseWithTheTrimmedEncodedQuery)
{
    const ScopedTunable quick(kClientSearchDebounce, 30ms);
    backend.on("GET", "/api/v1/terminal/clients/search", 200,
               R"({"data":[{"id":1,"display_name":"Marie Dupont","email":"m@x.be","phone":"0470"},{"id":2}]})");
    QCoro::Task<std::optional<Json>> picking = openClientPickerSheet(&host, api);
    auto* query = kit::byKey<QLineEdit>(&host, "client-query");
    ASSERT_NE(query, nullptr);
    // No event is handled between these two calls, so the pause cannot run out after the first;
    // one search goes out, for ab without its spaces.
    query->setText("a");
    query->setText(" ab ");
    ASSERT_TRUE(kit::waitUntil([&] { return searches() == 1; }));
    EXPECT_EQ(backend.requests("GET", "/api/v1/terminal/clients/search")[0].query, "q=ab");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "Marie Dupont\nm@x.be · 0470") != nullptr; }));
    // The second record has only an id; its row falls back to the plain word Client.
    EXPECT_NE(kit::byText(&host, "Client"), nullptr);

    query->setText("a&b c");
    ASSERT_TRUE(kit::waitUntil([&] { return searches() == 2; }));
    // An ampersand left as it is would split the query into two parameters; as %26 it stays in
    // one, and the plus reads back as a space.
    EXPECT_EQ(backend.requests("GET", "/api/v1/terminal/clients/search")[1].query, "q=a%26b+c");
    const auto params = backend.requests("GET", "/api/v1/terminal/clients/search")[1].params;
    ASSERT_EQ(params.size(), 1);
    EXPECT_EQ(params[0].second, "a&b c"); // as the server reads it

    // The rows are drawn again for the second answer: clicked once shown.
    auto* ring = kit::byKey<QWidget>(&host, "client-search-ring");
    ASSERT_TRUE(kit::waitUntil([&] { return !ring->isVisible(); }));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "Marie Dupont\nm@x.be · 0470") != nullptr; }));
    kit::click(kit::byText(&host, "Marie Dupont\nm@x.be · 0470"));
    const std::optional<Json> chosen = kit::await(std::move(picking));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ((*chosen)["id"], 1);
}

TEST_F(ClientDialogsTest, PickerDropsTheLateAnswerOfAnOlderQuery)
{
    const ScopedTunable quick(kClientSearchDebounce, 10ms);
    FakeGate older; // the answer for "ab" waits until the one for "abc" is shown
    // Only the search for ab waits at the gate, so the answers come back in the reverse order of
    // the questions. Each names its query, so the row shown tells which answer drew it.
    backend.on("GET", "/api/v1/terminal/clients/search", [older](const RecordedRequest& request) {
        if (request.queryValue("q") == u"ab")
            older.pass();
        return FakeResponse::json(200, json::dump(Json{{"data", {{{"display_name", "Pour " + request.queryValue("q").toStdString()}}}}}));
    });
    QCoro::Task<std::optional<Json>> picking = openClientPickerSheet(&host, api);
    auto* query = kit::byKey<QLineEdit>(&host, "client-query");
    query->setText("ab");
    ASSERT_TRUE(kit::waitUntil([&] { return searches() == 1; }));
    query->setText("abc");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "Pour abc") != nullptr; }));
    // The older answer arrives after the newer one and changes nothing.
    ASSERT_TRUE(kit::waitUntil([&] { return searches() == 2; }));
    older.open();
    auto* ring = kit::byKey<QWidget>(&host, "client-search-ring");
    ASSERT_TRUE(kit::waitUntil([&] { return !ring->isVisible(); }));
    // The rows drawn again for the late answer are shown at the next turn.
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "Pour abc") != nullptr; }));
    // The lookup compares whole texts here, or Pour abc would match as well.
    EXPECT_EQ(kit::byText(&host, "Pour ab"), nullptr);

    // One letter clears the list, so rows of a longer query do not stay under it.
    query->setText("a");
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "Pour abc") == nullptr; }));
    FocusRoute::of(query)->close();
    EXPECT_EQ(kit::await(std::move(picking)), std::nullopt);
}

TEST_F(ClientDialogsTest, FormCreatesInTheStoreAndCompletesWithPut)
{
    backend.on("POST", "/api/v1/terminal/clients", 201, R"({"data":{"id":40,"display_name":"Dupont"}})");
    backend.on("PUT", "/api/v1/terminal/clients/*", 200, R"({"data":{"id":9,"display_name":"Marie"}})");

    QCoro::Task<std::optional<Json>> creating = openClientFormSheet(&host, api, std::nullopt, QStringLiteral("st-1"));
    // Pressed with both names empty, the form refuses by itself: the message shows and no request
    // goes out.
    kit::click(kit::byText(&host, "Créer"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "Prénom ou nom requis") != nullptr; }));
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/clients"), 0);
    kit::typeText(kit::byText(&host, "Nom"), "Dupont");
    kit::click(kit::byText(&host, "Créer"));
    const std::optional<Json> created = kit::await(std::move(creating));
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ((*created)["id"], 40);
    // The bodies are compared as text, so the order of the keys counts. An empty first name is
    // sent as an empty string, while a blank email, phone or address is left out.
    EXPECT_EQ(backend.requests("POST", "/api/v1/terminal/clients")[0].body,
              R"({"type":"particulier","first_name":"","last_name":"Dupont","store_uuid":"st-1"})");

    // The slash in the id puts the path to the test: it has to go out as %2F to stay within one
    // segment, while the backend matches and looks up the decoded form.
    const Json record = Json::parse(
        R"({"id":"9/x","type":"entreprise","company_name":"ACME","vat_number":"BE1","default_address":{"id":17,"city":"Liège"}})");
    QCoro::Task<std::optional<Json>> completing = openClientFormSheet(&host, api, record, QStringLiteral("st-1"));
    ASSERT_NE(kit::byText(&host, "Compléter la fiche"), nullptr);
    kit::click(kit::byText(&host, "Enregistrer"));
    ASSERT_TRUE(kit::await(std::move(completing)).has_value());
    const QList<RecordedRequest> puts = backend.requests("PUT", "/api/v1/terminal/clients/9/x");
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts[0].target, "/api/v1/terminal/clients/9%2Fx");
    // The address keeps its id 17 and sends its missing parts as empty strings. The store passed
    // in went with the creation above but is not part of this update.
    EXPECT_EQ(puts[0].body,
              R"({"type":"entreprise","company_name":"ACME","vat_number":"BE1","address":{"id":17,"street":"","number":"","postal_code":"","city":"Liège"}})");
}

TEST_F(ClientDialogsTest, FormOpensACompanyRecordWithItsMobileNumber)
{
    // The record has no type: its company name makes the form open as a company, and the phone
    // field is filled from phone_mobile.
    const Json record = Json::parse(R"({"id":3,"company_name":"ACME","phone_mobile":"0470 11 22 33"})");
    QCoro::Task<std::optional<Json>> completing = openClientFormSheet(&host, api, record);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "Compléter la fiche") != nullptr; }));
    EXPECT_TRUE(kit::byKey<QPushButton>(&host, "client-type-entreprise")->isChecked());
    EXPECT_TRUE(kit::byKey<QLineEdit>(&host, "Raison sociale")->isVisible());
    EXPECT_EQ(kit::byKey<QLineEdit>(&host, "Raison sociale")->text(), "ACME");
    EXPECT_FALSE(kit::byKey<QLineEdit>(&host, "Prénom")->isVisible());
    EXPECT_EQ(kit::byKey<QLineEdit>(&host, "Téléphone (optionnel)")->text(), "0470 11 22 33");
    FocusRoute::of(kit::byText(&host, "Compléter la fiche"))->close();
    EXPECT_EQ(kit::await(std::move(completing)), std::nullopt);
}

TEST_F(ClientDialogsTest, AFailedSaveKeepsTheForm)
{
    backend.on("POST", "/api/v1/terminal/clients", 422, R"({"message":"Email déjà utilisé."})");
    QCoro::Task<std::optional<Json>> creating = openClientFormSheet(&host, api);
    kit::typeText(kit::byText(&host, "Prénom"), "Marie");
    kit::click(kit::byText(&host, "Créer"));
    // A 422 is a definite no, so the form shows the server's message, keeps what was typed and can
    // be sent again, unlike the unanswered creation below.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "Email déjà utilisé.") != nullptr; }));
    EXPECT_EQ(kit::byKey<QLineEdit>(&host, "Prénom")->text(), "Marie");
    EXPECT_TRUE(kit::byText(&host, "Créer")->isEnabled());
    FocusRoute::of(kit::byText(&host, "Créer"))->close();
    EXPECT_EQ(kit::await(std::move(creating)), std::nullopt);
}

// The form's save is the kit's press: a second press and Enter while it is
// held send nothing, Escape leaves the form open, and a creation whose
// answer never came is not offered again (a second record would be made).
TEST_F(ClientDialogsTest, AHeldCreationGoesOutOnceAndAnUnknownOneIsNotOfferedAgain)
{
    const kit_writes::Watch watch;
    FakeGate late;
    backend.on("POST", "/api/v1/terminal/clients", [late](const RecordedRequest&) {
        late.pass();
        return FakeResponse::json(201, R"({"data":{"id":40,"display_name":"Dupont"}})");
    });
    QCoro::Task<std::optional<Json>> creating = openClientFormSheet(&host, api);
    kit::typeText(kit::byText(&host, "Nom"), "Dupont");
    auto* create = qobject_cast<QPushButton*>(kit::byText(&host, "Créer"));
    ASSERT_NE(create, nullptr);
    FocusRoute* route = FocusRoute::of(create);
    {
        // The short timeout covers the press, so the request gives up after 300 ms while the gate
        // still holds the answer. The block ends once the write has, and the timeout's change with
        // it.
        const ScopedTunable quick(CaisseApi::kDefaultTimeout, std::chrono::milliseconds(300));
        kit::click(create);
        // From here the request is known to have reached the backend, so the second click, Enter
        // and Escape all fall on a save in progress.
        ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
        EXPECT_FALSE(create->isEnabled());
        kit::click(create);
        QTest::keyClick(create, Qt::Key_Return);
        QTest::keyClick(route, Qt::Key_Escape);
        ASSERT_TRUE(kit::waitUntil([&] { return !isAnyWriteRunning(); }));
    }
    // The form has given up by now; the 201 that arrives must neither close it nor free its
    // button.
    late.open();
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_FALSE(route->isClosed());
    EXPECT_FALSE(create->isEnabled());
    kit::click(create);
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/clients"), 1);
    EXPECT_TRUE(watch.outside().isEmpty()) << watch.outside().join(QStringLiteral(", ")).toStdString();
    // Closing from code still works where Escape did not, and the caller gets no record.
    route->close();
    EXPECT_EQ(kit::await(std::move(creating)), std::nullopt);
}
