#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/http/backend_frame.h"
#include "core/http/plain_http_client.h"
#include "core/settings_kit/settings_dialog.h"
#include "core/settings_kit/settings_form.h"
#include "core/utils/async.h"
#include "core/utils/background_write.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/dialog_save.h"

#include "support/fake_backend.h"
#include "support/test_write.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

#include <functional>

// The frame's check that every write goes out from the kit: a write sent
// while no press, dialog save or named background job runs is told, with
// its method and path alone; one sent from inside any of them is not, also
// once the coroutine that holds it has awaited.

namespace {

// A step the test lets go of when it chooses.
class Gate : public QObject {
    Q_OBJECT
public:
    void open()
    {
        opened = true;
        emit opens();
    }
    bool opened = false;

signals:
    void opens();
};

const BackendArea& writesArea()
{
    static const BackendArea area{.base = &AppConfig::kRhApiBaseUrl};
    return area;
}

QCoro::Task<void> passGate(QPointer<Gate> gate)
{
    if (gate && !gate->opened)
        co_await qCoro(gate.data(), &Gate::opens);
}

// A write, an await, then a second write whose query carries a value the
// line must not show.
QCoro::Task<void> writeAroundGate(WriteHandle write, BackendFrame frame, QPointer<Gate> gate)
{
    co_await frame.post(write, ApiPath("/things"), Json::object());
    co_await passGate(gate);
    co_await frame.send(write, "PUT", ApiPath("/things").id(7), ApiQuery().add(QStringLiteral("code"), QStringLiteral("s3cret")),
                        Json::object());
}

QCoro::Task<void> backgroundJob(BackendFrame frame, QPointer<Gate> gate)
{
    const BackgroundWrite job("file d’attente de l’essai");
    co_await writeAroundGate(job.handle(), frame, gate);
}

QCoro::Task<void> loadAroundGate(BackendFrame frame, QPointer<Gate> gate)
{
    co_await frame.get(ApiPath("/things"));
    co_await passGate(gate);
    co_await frame.get(ApiPath("/things").id(7));
}

// A press that leaves a task of its own running and ends at once: the task's
// first write goes out inside the press, what it writes later no longer is.
QCoro::Task<void> pressLeavingATask(WriteHandle write, BackendFrame frame, QPointer<Gate> gate, QObject* owner)
{
    launch(owner, writeAroundGate(write, frame, gate));
    co_return;
}

QCoro::Task<bool> writeThenAgree(WriteHandle write, BackendFrame frame, QPointer<Gate> gate)
{
    co_await writeAroundGate(write, frame, gate);
    co_return true;
}

QCoro::Task<Json> emptyDocument() { co_return Json::object(); }

QCoro::Task<void> discardedAnswer(QCoro::Task<HttpResponse> answer) { (void)co_await std::move(answer); }
QCoro::Task<void> discardedJson(QCoro::Task<Json> answer) { (void)co_await std::move(answer); }

QCoro::Task<void> saveOf(QWidget* content, WriteStep<QCoro::Task<void>()> write)
{
    DialogSaveSteps steps{.unknown = AfterUnknown::nothingToRead("a test's write, nothing to read back")};
    co_await dialogSave(content, std::move(write), std::move(steps));
}

struct KitWritesTest : ::testing::Test {
    KitWritesTest()
    {
        AppConfig::loadText(QStringLiteral("RH_API_BASE_URL=%1/rh\n").arg(backend.baseUrl()));
        backend.on("POST", "/rh/things", 200, "{}");
        backend.on("PUT", "/rh/things/7", 200, "{}");
        backend.on("GET", "/rh/things", 200, "{}");
        backend.on("GET", "/rh/things/7", 200, "{}");
        button = new QPushButton(QStringLiteral("Envoyer"), &window);
        content = new QWidget(&window);
        window.show();
    }
    ~KitWritesTest() override { AppConfig::unload(); }

    FakeBackend backend;
    TestSession session;
    QWidget window;
    QPushButton* button;
    QWidget* content;
};

} // namespace

TEST_F(KitWritesTest, AWriteIsToldOnlyWhenNoKitWriteRunsAsItGoesOut)
{
    using Start = std::function<void(KitWritesTest&, BackendFrame, QPointer<Gate>)>;
    struct Case {
        const char* name;
        Start start;
        QString firstMethod;
        QStringList outside;
    };
    const QStringList both{QStringLiteral("POST /rh/things"), QStringLiteral("PUT /rh/things/7")};
    const QList<Case> cases{
        {"no kit write", [](KitWritesTest& t, BackendFrame frame, QPointer<Gate> gate) {
             // A handle alone is no kit write: held by none, it is told.
             launch(&t.window, writeAroundGate(testWrite(), frame, gate));
         }, QStringLiteral("POST"), both},
        {"a press, before and after its await", [](KitWritesTest& t, BackendFrame frame, QPointer<Gate> gate) {
             runPress(t.button, &t.window, [frame, gate](WriteHandle write) { return writeAroundGate(write, frame, gate); },
                      {.unknown = AfterUnknown::nothingToRead("a test's write, nothing to read back")});
         }, QStringLiteral("POST"), {}},
        {"a dialog save, before and after its await", [](KitWritesTest& t, BackendFrame frame, QPointer<Gate> gate) {
             WriteStep<QCoro::Task<void>()> write = [frame, gate](WriteHandle handle) { return writeAroundGate(handle, frame, gate); };
             launch(t.content, saveOf(t.content, std::move(write)));
         }, QStringLiteral("POST"), {}},
        {"a named background job, across its awaits", [](KitWritesTest& t, BackendFrame frame, QPointer<Gate> gate) {
             launch(&t.window, backgroundJob(frame, gate));
         }, QStringLiteral("POST"), {}},
        {"a settings form's save", [](KitWritesTest& t, BackendFrame frame, QPointer<Gate> gate) {
             auto* form = new SettingsForm(QStringLiteral("Réglages"), {}, {SettingsField{QStringLiteral("name"), QStringLiteral("Nom")}},
                                           [] { return emptyDocument(); },
                                           [frame, gate](WriteHandle write, Json) { return writeAroundGate(write, frame, gate); }, {}, true,
                                           t.content);
             form->show();
             ASSERT_TRUE(kit::waitUntil([form] { return !form->isLoading(); }));
             kit::click(kit::byKey(form, QStringLiteral("settings-form-save")));
         }, QStringLiteral("POST"), {}},
        {"a settings dialog's write", [](KitWritesTest& t, BackendFrame frame, QPointer<Gate> gate) {
             SettingsWriteStep write = [frame, gate](WriteHandle handle, Json) { return writeThenAgree(handle, frame, gate); };
             launch(t.content, settingsWriteThenClose(t.content, std::move(write), Json::object(), [](bool) {},
                                                         AfterUnknown::nothingToRead("a test's write, nothing to read back")));
         }, QStringLiteral("POST"), {}},
        {"loads, outside any kit write", [](KitWritesTest& t, BackendFrame frame, QPointer<Gate> gate) {
             launch(&t.window, loadAroundGate(frame, gate));
         }, QStringLiteral("GET"), {}},
        {"a task a press left running", [](KitWritesTest& t, BackendFrame frame, QPointer<Gate> gate) {
             // The press's handle, kept by the task past the press, is told.
             runPress(t.button, &t.window,
                      [frame, gate, owner = &t.window](WriteHandle write) { return pressLeavingATask(write, frame, gate, owner); },
                      {.unknown = AfterUnknown::nothingToRead("a test's write, nothing to read back")});
         }, QStringLiteral("POST"), {QStringLiteral("PUT /rh/things/7")}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        backend.clearRequests();
        const kit_writes::Watch watch;
        Gate gate;
        row.start(*this, BackendFrame(AuthenticatedHttpClient(), writesArea()), QPointer<Gate>(&gate));
        ASSERT_TRUE(kit::waitUntil([&] { return backend.requests().size() == 1; }));
        EXPECT_EQ(backend.requests().constFirst().method, row.firstMethod);
        // The first request sent, the coroutine waits; the second goes after.
        gate.open();
        ASSERT_TRUE(kit::waitUntil([&] {
            return backend.requests().size() == 2 && AuthenticatedHttpClient::requestsInFlight() == 0 && !isAnyWriteRunning()
                && !kit_writes::isRunning();
        }));
        EXPECT_EQ(watch.outside().join(QStringLiteral(" | ")).toStdString(), row.outside.join(QStringLiteral(" | ")).toStdString());
    }
}

// A read built by hand goes through load: a request of another method is
// refused there, by every sender, before anything is sent, kit write or not.
TEST_F(KitWritesTest, ALoadOfAnotherMethodIsRefusedWithNothingSent)
{
    using Load = std::function<QCoro::Task<void>(const BackendFrame&, HttpRequest)>;
    const QList<std::pair<const char*, Load>> senders{
        {"the client's load", [](const BackendFrame& frame, HttpRequest request) { return discardedAnswer(frame.client().load(std::move(request))); }},
        {"the plain client's load", [](const BackendFrame&, HttpRequest request) { return discardedAnswer(PlainHttpClient().load(std::move(request))); }},
        {"the frame's load", [](const BackendFrame& frame, HttpRequest request) { return discardedJson(frame.load(std::move(request))); }},
        {"the frame's loadAnswer", [](const BackendFrame& frame, HttpRequest request) { return discardedAnswer(frame.loadAnswer(std::move(request))); }},
    };
    const BackendFrame frame(AuthenticatedHttpClient(), writesArea());
    for (const auto& [name, load] : senders) {
        for (const QByteArray method : {QByteArray("POST"), QByteArray("PUT"), QByteArray("PATCH"), QByteArray("DELETE"), QByteArray("post")}) {
            SCOPED_TRACE(std::string(name) + " " + method.toStdString());
            backend.clearRequests();
            const kit_writes::Watch watch;
            // Inside a press too: load never writes, whoever runs it.
            const RunningWrite press;
            EXPECT_THROW(kit::await(load(frame, frame.request(method, ApiPath("/things"), {}, Json::object()))), StateError);
            EXPECT_TRUE(backend.requests().isEmpty());
            EXPECT_TRUE(watch.outside().isEmpty());
        }
        // A GET goes, as the read it is.
        backend.clearRequests();
        kit::await(load(frame, frame.request("GET", ApiPath("/things"))));
        EXPECT_EQ(backend.requests().size(), 1) << name;
    }
    EXPECT_EQ(AuthenticatedHttpClient::requestsInFlight(), 0);
}

// What the line names: the method and the path, never the query or the host.
TEST(KitWritesLine, NamesTheMethodAndThePathAlone)
{
    EXPECT_EQ(kit_writes::describe("patch", QUrl(QStringLiteral("https://api.example/rh/a%2Fb/7?token=s3cret#x"))),
              QStringLiteral("PATCH /rh/a%2Fb/7"));
    EXPECT_EQ(kit_writes::describe("DELETE", QUrl(QStringLiteral("http://127.0.0.1:8080"))), QStringLiteral("DELETE /"));
}

#include "kit_writes_test.moc"
