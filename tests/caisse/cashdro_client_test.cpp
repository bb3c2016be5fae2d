/*
 * Tests the client of the machine's web service against a local fake backend, layer by layer. The
 * fixture stacks a client and a gateway on the backend to check the exact requests, how answers
 * become replies, and which text each failure carries. Further tests go through the HTTP client
 * alone, to end a request in flight, and through the whole CashdroMachine with a database, to see
 * what is stored at each step of a sale. The last one covers totals too large to negate. A refusal
 * can surface in two ways, as a thrown CashMachineException or as a reply or record in the failed
 * state, and the tests fix which call uses which.
 */
#include "caisse/services/storage/app_database.h"
#include "caisse/features/cash_machine/brands/cashmatic_machine.h"
#include "caisse/features/cash_machine/brands/glory_machine.h"
#include "caisse/features/cash_machine/cashdro/cashdro_machine.h"
#include "core/http/http_exchange.h"
#include "core/http/network_exit.h"
#include "core/utils/async.h"
#include "caisse_storage_kit.h"
#include "support/fake_backend.h"
#include "support/fake_gate.h"

#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using caisse_kit::failureOf;
using namespace std::chrono_literals;

namespace {

const QString kPath = QStringLiteral("/Cashdro3WS/index.php");

// The password holds a plus sign, an ampersand and a letter outside ASCII, so that wrong encoding
// in the query shows up. The other fields keep their defaults.
CashdroConfig configFor(int port)
{
    CashdroConfig config;
    config.host = QStringLiteral("127.0.0.1");
    config.port = port;
    config.username = QStringLiteral("caisse");
    config.password = QStringLiteral("p+ss&wörd");
    config.timeoutSeconds = 2;
    return config;
}

// The failure of a task: its text, then " (retryable)" and its code when it has them.
template <typename T>
QString cashFailureOf(QCoro::Task<T> task)
{
    // Only a CashMachineException is turned into text; any other exception goes through and fails
    // the test. The value of a task that succeeds is dropped.
    try {
        kit::await(std::move(task));
    } catch (const CashMachineException& error) {
        QString text = error.message();
        if (error.retryable())
            text += QStringLiteral(" (retryable)");
        if (error.code())
            text += QStringLiteral(" [%1]").arg(*error.code());
        return text;
    }
    return QStringLiteral("(no failure)");
}

// The members are initialised in the order they are declared: the backend must come first to have
// a port, then the configuration that uses it, then the client and the gateway built on both.
class CashdroTest : public ::testing::Test {
protected:
    FakeBackend cashdro;
    CashdroConfig config = configFor(cashdro.port());
    CashdroClient client{cashdroHttpClient(config), config};
    CashdroMachineGateway gateway{client, config};

    // Sets the answer for every request from now on, replacing the one before.
    void answer(QByteArray body, int status = 200) { cashdro.on("GET", kPath, status, std::move(body)); }
    // Lists each request as its operation name, followed by a space and the operation id if it has
    // one, as in "askOperation 3".
    QStringList operationsSent() const
    {
        QStringList names;
        for (const RecordedRequest& request : cashdro.requests())
            names.append(request.queryValue("operation") + (request.queryValue("operationId").isEmpty() ? QString() : u' ' + request.queryValue("operationId")));
        return names;
    }
};

} // namespace

TEST_F(CashdroTest, sendsEachRequestInTheWireForm)
{
    // A bare string as data is the id of the operation that was started.
    answer(R"({"code":1,"data":"4711"})");
    const CashMachineReply started = kit::await(gateway.start("alias-1", 1250, CashOperationKind::sale, "t-1", "Zoé"));
    EXPECT_EQ(started.operationId, QStringLiteral("4711"));
    const RecordedRequest sent = cashdro.requests().first();
    EXPECT_EQ(sent.path, kPath);
    EXPECT_TRUE(sent.body.isEmpty());
    // The encoding matters: a plain & would cut the password short and a plain + could be read as
    // a space, so they travel as %26 and %2B, and ö as its two UTF-8 bytes. The amount is sent as
    // text inside a JSON object, {"amount":"1250"}.
    EXPECT_EQ(sent.query, "name=caisse&password=p%2Bss%26w%C3%B6rd&operation=startOperation&type=4&posid=t-1&posuser=Zo%C3%A9"
                          "&aliasid=alias-1&parameters=%7B%22amount%22%3A%221250%22%7D");
    EXPECT_EQ(sent.queryValue("password"), "p+ss&wörd");

    cashdro.clearRequests();
    config.posId = QStringLiteral("POS-9");
    // A second gateway, with its own client, is built from the changed configuration. Its posId
    // must replace the terminal "t-1" passed to the calls, both as posid in a start and as
    // terminal in the list of pending operations.
    CashdroMachineGateway withPosId{CashdroClient(cashdroHttpClient(config), config), config};
    kit::await(withPosId.start("alias-2", 0, CashOperationKind::load, "t-1", "Zoé"));
    kit::await(withPosId.pending("t-1"));
    const QList<RecordedRequest> requests = cashdro.requests();
    EXPECT_EQ(requests[0].queryValue("type"), "1");
    EXPECT_EQ(requests[0].queryValue("posid"), "POS-9");
    // The load has an amount of 0, so no parameters are sent at all.
    EXPECT_FALSE(requests[0].query.contains("parameters"));
    EXPECT_TRUE(requests[1].query.endsWith("operation=askPendingOperations&terminal=POS-9&importManualOperations=false"));

    // Together with 4 for a sale and 1 for a load above, this covers the type numbers of the four
    // kinds. The payout is given an amount and the withdrawal none.
    const QList<std::pair<CashOperationKind, QString>> types{{CashOperationKind::payout, "3"}, {CashOperationKind::withdrawal, "2"}};
    for (const auto& [kind, type] : types) {
        cashdro.clearRequests();
        kit::await(gateway.start("a", kind == CashOperationKind::payout ? 500 : 0, kind, "t-1", "Zoé"));
        EXPECT_EQ(cashdro.requests().first().queryValue("type"), type);
    }
    cashdro.clearRequests();
    kit::await(gateway.requestFinish("42"));
    kit::await(gateway.requestCancel("42"));
    // Skips the name and password, the first two fields, and compares the rest. Finishing is sent
    // with type 1, cancelling with type 3.
    EXPECT_EQ(cashdro.requests()[0].query.section('&', 2), "operation=finishOperation&operationId=42&type=1");
    EXPECT_EQ(cashdro.requests()[1].queryValue("type"), "3");
}

TEST_F(CashdroTest, readsTheMachinesAnswers)
{
    const QList<std::tuple<QByteArray, CashOperationState, QString, qint64>> answers{
        {R"({"code":1,"data":"{\"operation\":{\"operationid\":\"77\",\"aliasid\":\"al\",\"state\":\"E\",\"totalin\":\"500\",\"totalout\":-20}}"})",
         CashOperationState::processing, "77", 500},
        {R"({"code":1,"response":{"operation":{"operation":{"OperationId":88,"state":"F","totalin":1250}}}})", CashOperationState::completed, "88", 1250},
        {R"({"code":1,"data":{"operationId":5,"state":"Q"}})", CashOperationState::waiting, "5", 0},
        {R"({"code":1,"data":{"operationId":5,"state":"I"}})", CashOperationState::waiting, "5", 0},
        {R"({"code":1,"data":{"operationId":5,"state":"Z"}})", CashOperationState::unknown, "5", 0},
        {R"({"code":-3,"data":{"operationId":5,"state":"F"}})", CashOperationState::cancelled, "5", 0},
        {R"({"code":1,"data":{"operationId":5,"state":"F","withError":"1"}})", CashOperationState::failed, "5", 0},
        {R"({"code":1,"data":{"operationId":5,"state":"E","canceled":true}})", CashOperationState::cancelled, "5", 0},
    };
    for (const auto& [body, state, id, in] : answers) {
        answer(body);
        const CashMachineReply reply = kit::await(gateway.status("x"));
        EXPECT_EQ(reply.state, state) << body.toStdString();
        EXPECT_EQ(reply.operationId, id) << body.toStdString();
        EXPECT_EQ(reply.totalInMinor, in) << body.toStdString();
    }
    // Reads the first answer one layer lower, to see that the alias is found in the embedded JSON
    // and that the amount paid out keeps its minus sign.
    const CashdroReply nested = CashdroReply::from(json::parse(std::get<0>(answers[0])));
    EXPECT_EQ(nested.aliasId, QStringLiteral("al"));
    EXPECT_EQ(nested.totalOutMinor, -20);
    // An answer of 404 with a JSON object is read like any other.
    answer(R"({"code":-99})", 404);
    // A status call does not throw on code -99; the refusal comes back as a failed reply with its
    // text.
    const CashMachineReply refused = kit::await(gateway.status("x"));
    EXPECT_EQ(refused.state, CashOperationState::failed);
    EXPECT_EQ(refused.errorMessage, QStringLiteral("Paramètres invalides envoyés au CashDro."));
}

TEST_F(CashdroTest, aMisbehavingPeerGivesItsText)
{
    const QString unreadable = QStringLiteral("Réponse CashDro illisible. (retryable)");
    // The bracketed code comes from the machine's answer. The server error and the unreadable
    // answers are retryable and have no code; 503 counts as an error although its body says code
    // 1. A refusal by code is not retryable, not even -1900, whose text asks the seller to try
    // again. An unlisted code such as -5 is named in the text, and an answer with no code is
    // treated as -999.
    const QList<std::pair<FakeResponse, QString>> cases{
        {FakeResponse::json(503, R"({"code":1})"), "Le CashDro répond par une erreur serveur. Réessaie dans un instant. (retryable)"},
        {FakeResponse::json(200, "<html>Bonjour</html>"), unreadable},
        {FakeResponse::json(200, "[1,2]"), unreadable},
        {FakeResponse::json(200, "{\"code\":1, \"data\":\"\xff\xfe\"}"), unreadable},
        {FakeResponse::json(200, R"({"code":-1})"), "Identifiants CashDro refusés. Vérifie la configuration du poste. [-1]"},
        {FakeResponse::json(200, R"({"code":-2})"), "Le CashDro est occupé par une autre opération. [-2]"},
        {FakeResponse::json(200, R"({"code":-3})"), "Paramètre ou montant refusé par le CashDro. [-3]"},
        {FakeResponse::json(200, R"({"code":-1900})"), "Le CashDro démarre ou se met à jour. Réessaie dans un instant. [-1900]"},
        {FakeResponse::json(200, R"({"code":-5})"), "Erreur CashDro (code -5). [-5]"},
        {FakeResponse::json(200, R"({"data":1})"), "Le service CashDro est arrêté sur la machine. [-999]"},
    };
    for (const auto& [response, text] : cases) {
        cashdro.on("GET", kPath, [response](const RecordedRequest&) { return response; });
        // Acknowledging has no reply to carry a refusal, so each of these cases must end in an
        // exception.
        EXPECT_EQ(cashFailureOf(gateway.acknowledge("1")), text);
    }
    // A code other than 1 on a start travels in the reply.
    answer(R"({"code":-2})");
    const CashMachineReply busy = kit::await(gateway.start("a", 100, CashOperationKind::sale, "t-1", "Zoé"));
    EXPECT_EQ(busy.state, CashOperationState::failed);
    EXPECT_EQ(busy.errorCode, -2);

    // Later than the (shortened) limit: the whole request is bounded.
    const ScopedTunable unit(CashdroClient::kSecond, 100ms);
    config.timeoutSeconds = 0;
    CashdroClient slow(cashdroHttpClient(config), config);
    // A timeout of 0 is raised to one unit, here 100 ms, instead of meaning no time at all or no
    // limit.
    EXPECT_EQ(slow.timeLimit(), 100ms);
    FakeGate late; // no answer before the client gives up
    cashdro.on("GET", kPath, [late](const RecordedRequest&) {
        late.pass();
        return FakeResponse::json(200, R"({"code":1})");
    });
    EXPECT_EQ(cashFailureOf(slow.doTest()), "Le CashDro ne répond pas (délai dépassé). (retryable)");
    // Lets the handler that is still held return, now that the client has given up.
    late.open();
    config.timeoutSeconds = 45;
    // The upper end is bounded too: 45 is cut to 30 units, which is 3000 ms here.
    EXPECT_EQ(CashdroClient(cashdroHttpClient(config), config).timeLimit(), 3000ms);
}

TEST_F(CashdroTest, asksTheLastTenPendingOperations)
{
    cashdro.on("GET", kPath, [](const RecordedRequest& request) {
        if (request.queryValue("operation") == "askPendingOperations") {
            QByteArray list;
            // Twelve operations with ids 1 to 12, followed by two entries that cannot be asked
            // about: an object without an id and a bare number.
            for (int i = 1; i <= 12; ++i)
                list += (i > 1 ? "," : "") + QByteArray(R"({"operationId":)") + QByteArray::number(i) + "}";
            return FakeResponse::json(200, R"({"code":1,"data":{"operations":[)" + list + R"(,{"aliasid":"no-id"},3]}})");
        }
        // The detail answer derives the alias from the id, so "a3" shows which operation a reply
        // belongs to.
        const QByteArray id = request.queryValue("operationId").toUtf8();
        return FakeResponse::json(200, R"({"code":1,"data":{"operationId":)" + id + R"(,"aliasid":"a)" + id + R"(","state":"E"}})");
    });
    const QList<CashMachineReply> pending = kit::await(gateway.pending("t-1"));
    // The two unusable entries are dropped before the last ten are taken, leaving 3 to 12; had
    // they been counted, the list would start at 5.
    ASSERT_EQ(pending.size(), 10);
    EXPECT_EQ(pending.first().aliasId, QStringLiteral("a3"));
    EXPECT_EQ(pending.last().aliasId, QStringLiteral("a12"));
    // One request for the list and then one for each operation that is kept, in the order of the
    // list; nothing is asked about 1 and 2.
    EXPECT_EQ(operationsSent(), (QStringList{"askPendingOperations", "askOperation 3", "askOperation 4", "askOperation 5", "askOperation 6",
                                             "askOperation 7", "askOperation 8", "askOperation 9", "askOperation 10", "askOperation 11",
                                             "askOperation 12"}));
}

TEST_F(CashdroTest, readsLevelsAndProbes)
{
    answer(R"({"code":1,"data":"[{\"Value\":200,\"LevelRecycler\":3,\"LevelCasete\":1},{\"Value\":\"50\",\"LevelRecycler\":\"2\"},7]"})");
    // The recycler holds 200 × 3 + 50 × 2 = 700 and the cassette 200 × 1 = 200. A missing cassette
    // level counts as 0, figures may be text, and the entry that is not an object is skipped.
    EXPECT_EQ(kit::await(gateway.levels()), (CashMachineLevels{700, 200}));
    answer(R"({"code":1,"data":{}})");
    // An object where the list of levels belongs is an error rather than an empty machine, so it
    // cannot be mistaken for levels of zero.
    EXPECT_EQ(cashFailureOf(gateway.levels()), "Contenu du CashDro illisible.");
    answer(R"({"code":-998})");
    EXPECT_EQ(cashFailureOf(gateway.levels()), "Le CashDro est hors service. Vérifie l’état de la machine puis réessaie. [-998]");

    answer(R"({"code":1})");
    kit::await(gateway.probe());
    answer(R"({"code":-1})");
    EXPECT_EQ(cashFailureOf(gateway.probe()), "Identifiants CashDro refusés. Vérifie la configuration du poste. [-1]");
    // The test operation is refused while the list of pending operations is answered. The probe
    // then tries the second and succeeds, so a refused doTest with code -5 alone does not make the
    // machine unreachable.
    cashdro.on("GET", kPath, [](const RecordedRequest& request) {
        return FakeResponse::json(200, request.queryValue("operation") == "doTest" ? R"({"code":-5})" : R"({"code":1})");
    });
    cashdro.clearRequests();
    kit::await(gateway.probe());
    EXPECT_EQ(operationsSent(), (QStringList{"doTest", "askPendingOperations"}));
    EXPECT_EQ(cashdro.requests().last().queryValue("terminal"), "");

    CashdroConfig none = config;
    none.password.clear();
    cashdro.clearRequests();
    // Without a password the call fails before anything is sent, as the empty list of requests
    // confirms.
    EXPECT_EQ(cashFailureOf(CashdroClient(cashdroHttpClient(none), none).doTest()),
              "CashDro non configuré sur ce poste. Renseigne l’adresse et les identifiants dans les réglages.");
    EXPECT_TRUE(cashdro.requests().isEmpty());
}

namespace {

// Held through a shared pointer by the test and the coroutine, so the flags stay valid whichever
// of them finishes last.
struct GetOutcome {
    bool ended = false;
    bool unreachable = false;
};

// The arguments are taken by value because the coroutine's frame must keep them alive while it is
// suspended. It sets ended however the request finishes, and unreachable only for
// CashdroUnreachable. The limit of ten minutes rules out a timeout as the reason for the end.
QCoro::Task<void> getToTheEnd(std::shared_ptr<CashdroHttpClient> client, QUrl url, std::shared_ptr<GetOutcome> outcome)
{
    try {
        co_await client->get(std::move(url), std::chrono::minutes(10));
    } catch (const CashdroUnreachable&) {
        outcome->unreachable = true;
    } catch (...) {
    }
    outcome->ended = true;
}

} // namespace

// The machine's manager ends with the program's network: a request the
// machine has not answered yet is aborted as the network ends, not left to
// answer into a program that is going.
TEST(CashdroHttp, aRequestInFlightEndsWithTheProgramsNetwork)
{
    FakeGate gate;
    FakeBackend cashdro;
    cashdro.on("GET", kPath, [gate](const RecordedRequest&) {
        gate.pass();
        return FakeResponse{.status = 200, .body = R"({"code":1,"data":{}})"};
    });
    const CashdroConfig config = configFor(cashdro.port());
    const std::shared_ptr<CashdroHttpClient> http = cashdroHttpClient(config);
    QUrl url(QStringLiteral("http://127.0.0.1:%1%2").arg(cashdro.port()).arg(kPath));
    auto outcome = std::make_shared<GetOutcome>();
    launch(nullptr, getToTheEnd(http, url, outcome));
    // Goes on only once the backend holds the request, so it really is in flight when the network
    // ends.
    ASSERT_TRUE(kit::waitUntil([&] { return gate.held() == 1; }));
    network_exit::endAll();
    EXPECT_TRUE(kit::waitUntil([&] { return outcome->ended; }));
    // To the caller, the abort looks like a machine that cannot be reached.
    EXPECT_TRUE(outcome->unreachable);
    // endAll reaches beyond this client, so the network is opened again for the tests that follow;
    // then the held handler is released.
    http_exchange::reopenNetwork();
    gate.open();
    kit::waitUntil([&] { return outcome->ended; });
}

TEST(CashdroMachine, aStartThatNeverLeftEndsFailedAndNothingIsLogged)
{
    // Listening briefly and closing again yields a port number that nobody answers on, so the
    // connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const int port = closed.serverPort();
    closed.close();
    // Static because the message handler is a plain function pointer and its lambda can capture
    // nothing. It is cleared in case the test runs more than once in the same process.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) { logged.append(message); });

    QTemporaryDir folder;
    AppDatabase database(folder.path());
    const CashdroConfig config = configFor(port);
    const std::unique_ptr<CashdroMachine> machine = CashdroMachine::http(cashdroHttpClient(config), config, database);
    // No connection means that the machine never received the order, so the record can end as
    // failed at once instead of staying open as unknown, and the list of unresolved operations
    // stays empty.
    const CashTransaction refused = kit::await(machine->startSale(1250, "t-1", "Zoé", "q-1", "s-1", "till"));
    EXPECT_EQ(refused.state, CashOperationState::failed);
    EXPECT_EQ(refused.errorMessage, QStringLiteral("Impossible de joindre le CashDro. Vérifiez l’adresse IP, le réseau et la configuration."));
    EXPECT_TRUE(kit::await(machine->unresolved("till")).isEmpty());
    // The same condition met by a probe is thrown instead, and is marked retryable.
    EXPECT_EQ(cashFailureOf(machine->probe()), "Impossible de joindre le CashDro. Vérifiez l’adresse IP, le réseau et la configuration. (retryable)");
    // The previous handler is put back before the checks, so their own messages are not collected.
    qInstallMessageHandler(previous);
    for (const QString& line : logged) {
        // Looks for the password both plain and percent-encoded, and for the service's path, which
        // would give away a logged address.
        EXPECT_FALSE(line.contains(QStringLiteral("p+ss")) || line.contains(QStringLiteral("p%2Bss")) || line.contains(QStringLiteral("Cashdro3WS")))
            << line.toStdString();
    }
}

TEST(CashMachineBrands, otherBrandsRefuseEveryCall)
{
    QTemporaryDir folder;
    AppDatabase database(folder.path());
    CashmaticMachine cashmatic(database);
    GloryMachine glory(database);
    EXPECT_EQ(cashFailureOf(cashmatic.probe()),
              "Le monnayeur Cashmatic n’est pas encore pris en charge par cette application. Utilise un autre moyen de paiement.");
    EXPECT_EQ(cashFailureOf(glory.levels()), "Le monnayeur Glory n’est pas encore pris en charge par cette application. Utilise un autre moyen de paiement.");
    // Starting a sale reports the refusal as a failed transaction, whereas the probe and the
    // levels above throw it.
    EXPECT_EQ(kit::await(glory.startSale(100, "t", "s", "q", "u", "till")).state, CashOperationState::failed);
}

TEST(CashdroMachine, aSaleRunsOnTheMachineWithEachStateOnDisk)
{
    QTemporaryDir folder;
    AppDatabase database(folder.path());
    const std::string file = database.filePath().toStdString();
    FakeBackend cashdro;
    std::vector<std::string> states; // as the sqlite3 tool reads the row when each request arrives
    // Guards the recorded states and the poll counter while a request is being answered.
    std::mutex lock;
    int polls = 0;
    cashdro.on("GET", kPath, [&](const RecordedRequest& request) {
        // Reads the row as "state/imported", for example "starting/0". A separate process sees
        // only what has been committed, so this shows what would survive if the till stopped at
        // that moment.
        std::string command = "sqlite3 -batch '" + file + "' \"SELECT group_concat(state || '/' || imported) FROM cash_operations;\"";
        std::string read;
        if (FILE* tool = popen(command.c_str(), "r")) {
            char buffer[256];
            while (fgets(buffer, sizeof buffer, tool))
                read += buffer;
            pclose(tool);
        }
        const QString operation = request.queryValue("operation");
        std::lock_guard guard(lock);
        states.push_back(operation.toStdString() + " " + QString::fromStdString(read).trimmed().toStdString());
        if (operation == "startOperation")
            return FakeResponse::json(200, R"({"code":1,"data":"901"})");
        if (operation == "askOperation") {
            const char* letters[] = {"Q", "E", "F"};
            // The first poll answers Q, the second E, and the third and later ones F.
            const QByteArray letter = letters[std::min(polls++, 2)];
            // The money put in grows from 200 to 1500 with the last letter; the 250 paid out is
            // sent as negative text. 1500 - 250 is the 1250 of the sale.
            return FakeResponse::json(200, R"({"code":1,"data":{"operation":{"operationid":"901","state":")" + letter
                                               + R"(","totalin":")" + (letter == "F" ? "1500" : "200") + R"(","totalout":"-250"}}})");
        }
        return FakeResponse::json(200, R"({"code":1})");
    });
    const CashdroConfig config = configFor(cashdro.port());
    const std::unique_ptr<CashdroMachine> machine = CashdroMachine::http(cashdroHttpClient(config), config, database);
    CashTransaction sale = kit::await(machine->startSale(1250, "t-1", "Zoé", "q-1", "s-1", "till"));
    EXPECT_EQ(sale.state, CashOperationState::unknown); // the start answer carries no state letter
    // Each refresh is one poll, and the three polls bring the sale through waiting and processing
    // to completed.
    for (int i = 0; i < 3; ++i)
        sale = kit::await(machine->refresh(sale));
    EXPECT_EQ(sale.state, CashOperationState::completed);
    EXPECT_EQ(sale.changeMinor(), 250);
    kit::await(machine->importSale("s-1"));
    // Each entry shows the row as it was before that request was answered. The record is stored as
    // starting before the order goes out, and each poll finds the state left by the previous one.
    // The import is stored before the machine is told, which is why the last entry already reads
    // completed/1.
    EXPECT_EQ(states, (std::vector<std::string>{"startOperation starting/0", "acknowledgeOperationId unknown/0", "askOperation unknown/0",
                                                "askOperation waiting/0", "askOperation processing/0", "setOperationImported completed/1"}));
}

// The machine's totals are negated and subtracted: a figure without a
// magnitude in 64 bits is read as none, a stored record of one as unreadable.
TEST(CashdroReplies, TotalsWithoutAMagnitudeReadAsNone)
{
    // The smallest 64-bit integer has no positive counterpart, so it reads as none whether it
    // comes as text or as a number; so do values outside the range. One above it,
    // -9223372036854775807, can still be negated and is kept. Spaces around a figure are ignored.
    const struct {
        Json value;
        std::optional<qint64> read;
    } cases[] = {
        {Json("-9223372036854775808"), std::nullopt},
        {Json(std::numeric_limits<qint64>::min()), std::nullopt},
        {Json(std::numeric_limits<std::uint64_t>::max()), std::nullopt},
        {Json(-9.3e18), std::nullopt},
        {Json("-9223372036854775807"), -9223372036854775807LL},
        {Json(" 250 "), 250},
        {Json(-5), -5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cashdro::_toInt(c.value), c.read) << c.value.dump();
    // In a reply such a total becomes 0 and the rest stays usable, so a single odd figure does not
    // lose the whole answer.
    const CashdroReply reply = CashdroReply::from(
        json::parse(R"({"code":1,"data":"{\"operation\":{\"operationId\":\"42\",\"state\":\"F\",\"totalin\":\"1000\",\"totalout\":\"-9223372036854775808\"}}"})"));
    EXPECT_EQ(reply.totalOutMinor, 0);
    EXPECT_EQ(toCashMachineReply(reply).totalOutMinor, 0);

    Json stored{{"alias_id", "a-1"}, {"kind", "payout"}, {"state", "completed"}, {"amount_minor", 1000},
                {"total_out_minor", std::numeric_limits<qint64>::min()}};
    // A stored record is judged more strictly: the same figure makes it unreadable instead of
    // counting as 0.
    EXPECT_THROW(CashTransaction::fromJson(stored), FormatException);
    stored["total_out_minor"] = -600;
    const CashTransaction payout = CashTransaction::fromJson(stored);
    // With a usable figure the payout moved 600 of 1000, which leaves 400 short.
    EXPECT_EQ(payout.movedMinor(), 600);
    EXPECT_EQ(payout.shortfallMinor(), 400);
}
