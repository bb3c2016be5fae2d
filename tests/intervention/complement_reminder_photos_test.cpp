/*
 * Follows the reminder photos of one intervention from the addresses in its JSON to thumbnails and
 * the full-size viewer, against a local fake backend. The fixture serves one picture for the whole
 * photos path, and shownIn puts the view in a visible window, since the view loads when it is
 * shown and not when it is built. Tests therefore wait for isLoaded before they read photos or
 * look for thumbnails. Addresses pass through _absolute first, and a refused one leaves no
 * thumbnail behind.
 */
#include "core/config/app_config.h"
#include "core/ui/page_registry.h"
#include "intervention/intervention_pages.h"
#include "intervention/widgets/complement_reminder_photos.h"
#include "support/fake_backend.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Encodes a real picture in memory, so the view has something it can decode. Its 40 by 30 size
// differs from the 150 by 110 expected of a thumbnail, so that size can't come from the picture
// itself.
QByteArray reminderPng()
{
    QImage sample(40, 30, QImage::Format_RGB32);
    sample.fill(QColor(0xCA8A04));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    sample.save(&buffer, "PNG");
    return bytes;
}

class ComplementReminderPhotosTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The base ends with a slash: under the usual URL rules a relative photos/a.png then lands
        // at /iv/photos/a.png, which the wildcard route below answers.
        AppConfig::loadText(QStringLiteral("INTERVENTIONS_API_BASE_URL=%1/iv/\n").arg(backend.baseUrl()));
        const QByteArray png = reminderPng();
        // The picture is captured by value because the handler is called long after SetUp has
        // returned.
        backend.on("GET", "/iv/photos/*", [png](const RecordedRequest&) {
            FakeResponse answer;
            answer.body = png;
            answer.contentType = "image/png";
            return answer;
        });
    }
    // The windows go first and their deferred deletions are run, then the requests must have
    // ended, and only then is the configuration dropped. A view still alive at the check could
    // keep a request open.
    void TearDown() override
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                top->close();
        kit::dropDeleted();
        EXPECT_TRUE(kit::requestsEnded());
        AppConfig::unload();
    }
    // The view in a shown column, as the task view holds it.
    ComplementReminderPhotos* shownIn(QWidget& host, qint64 id)
    {
        // The layout and the view both belong to the host, so the returned pointer is good only as
        // long as the host lives.
        auto* column = new QVBoxLayout(&host);
        auto* view = new ComplementReminderPhotos(id, &host);
        column->addWidget(view);
        // The stretch takes the spare height of the 500 pixel window. Without it the layout could
        // give that height to the view, and the height of 0 expected for an empty view would say
        // nothing.
        column->addStretch(1);
        host.resize(700, 500);
        host.show();
        return view;
    }

    FakeBackend backend;
    TestSession session;
};

} // namespace

TEST_F(ComplementReminderPhotosTest, OnlyWebAddressesAreKept)
{
    // The base has a path, which separates two cases: photos/c.png is added after /api/v1/, while
    // /storage/d.png replaces the whole path and keeps just the scheme and host. Full http and
    // https addresses ignore the base, other schemes give an empty string, and so does blank text.
    const QString base = QStringLiteral("https://iv.exemple.be/api/v1/");
    const struct {
        const char* address;
        const char* expected;
    } cases[] = {
        {"  https://cdn.exemple.be/a.png ", "https://cdn.exemple.be/a.png"},
        {"http://cdn.exemple.be/b.png", "http://cdn.exemple.be/b.png"},
        {"photos/c.png", "https://iv.exemple.be/api/v1/photos/c.png"},
        {"/storage/d.png", "https://iv.exemple.be/storage/d.png"},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"ftp://cdn.exemple.be/e.png", ""},
        {"data:image/png;base64,AAAA", ""},
        {"   ", ""},
        {"", ""},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(_absolute(QString::fromUtf8(entry.address), base), QString::fromUtf8(entry.expected)) << entry.address;
}

TEST_F(ComplementReminderPhotosTest, ThumbnailsOfTheComplementsOnePlainRequestEach)
{
    // Six entries for two thumbnails. The relative address and the padded absolute one are kept;
    // the file address, the blank one, the bare number and the object without url are skipped
    // without stopping the rest.
    backend.on("GET", "/iv/daily-services/interventions/15", 200,
               QStringLiteral(R"({"data": {"complements": {"text": "Plinthe", "photos": [
                   {"url": "photos/a.png"}, {"url": "file:///etc/passwd"}, {"url": "  "}, 3, {"id": 4},
                   {"url": " %1/iv/photos/b.png "}]}}})")
                   .arg(backend.baseUrl())
                   .toUtf8());
    QWidget host;
    ComplementReminderPhotos* view = shownIn(host, 15);
    ASSERT_TRUE(kit::waitUntil([&] { return view->isLoaded(); }));
    EXPECT_EQ(view->photos(), (QStringList{backend.baseUrl() + "/iv/photos/a.png", backend.baseUrl() + "/iv/photos/b.png"}));
    // The request names the task by index as well as by intervention, and the view asks for the
    // first one.
    EXPECT_EQ(backend.requests("GET", "/iv/daily-services/interventions/15")[0].queryValue("task_index"), "0");
    const QList<QWidget*> thumbnails = view->findChildren<QWidget*>(QStringLiteral("complement-reminder-photo"));
    ASSERT_EQ(thumbnails.size(), 2);
    EXPECT_EQ(thumbnails[0]->size(), QSize(150, 110));
    // Pictures arrive after the list, so isLoaded does not cover them. The exact count of 1 also
    // shows that b.png was not fetched twice.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.requests("GET", "/iv/photos/b.png").size() == 1; }));
    // Pictures from data never carry the sign-in token or the company.
    for (const RecordedRequest& photo : backend.requests("GET", "/iv/photos/a.png"))
        EXPECT_FALSE(photo.hasHeader("authorization") || photo.hasHeader("x-vortan-company-slug"));

    // Shown again, it asks nothing more.
    host.hide();
    host.show();
    // Gives a possible second load the time to leave before the requests are counted.
    kit::settle();
    EXPECT_EQ(backend.requests("GET", "/iv/daily-services/interventions/15").size(), 1);

    // The viewer's close button is looked for from the host's own window, where the click has to
    // bring it up.
    kit::click(thumbnails[0]);
    EXPECT_NE(kit::waitForControl(host.window(), QStringLiteral("prestation-viewer-close")), nullptr);
}

// Three roads to an empty view: an empty list, complements that are text instead of an object, and
// a 404. None may leave an error or a gap in the task around it.
TEST_F(ComplementReminderPhotosTest, NoPhotosOrAFailedLoadShowNothing)
{
    backend.on("GET", "/iv/daily-services/interventions/16", 200, R"({"data": {"complements": {"photos": []}}})");
    backend.on("GET", "/iv/daily-services/interventions/17", 200, R"({"data": {"complements": "aucun"}})");
    backend.on("GET", "/iv/daily-services/interventions/18", 404, R"({"message": "absente"})");
    for (const qint64 id : {16, 17, 18}) {
        QWidget host;
        ComplementReminderPhotos* view = shownIn(host, id);
        // isLoaded turns true after a failed load too, so it means the attempt is over and not
        // that photos came.
        ASSERT_TRUE(kit::waitUntil([&] { return view->isLoaded(); })) << id;
        kit::settle();
        EXPECT_TRUE(view->photos().isEmpty()) << id;
        EXPECT_EQ(view->height(), 0) << id;
        EXPECT_TRUE(view->findChildren<QWidget*>(QStringLiteral("complement-reminder-photo")).isEmpty()) << id;
    }
}

TEST_F(ComplementReminderPhotosTest, TheAreaRegistersItByClassName)
{
    registerInterventionPages();
    ASSERT_TRUE(PageRegistry::hasWidget(QStringLiteral("ComplementReminderPhotos")));
    // The widget is made without a parent, so the test owns it. The id reaches it through
    // PageArgs, as for a page opened by name.
    std::unique_ptr<QWidget> made(PageRegistry::createWidget(QStringLiteral("ComplementReminderPhotos"), PageArgs{{PageArg::id, 15}}));
    auto* photos = qobject_cast<ComplementReminderPhotos*>(made.get());
    ASSERT_NE(photos, nullptr);
    EXPECT_EQ(photos->interventionId(), 15);
    // The widget was never shown, so building it and reading its id must stay free of requests.
    EXPECT_EQ(backend.requests().size(), 0) << "nothing is asked before it is drawn";
    // The registry is reached through static calls and outlives the fixture, so the names are
    // taken out again before another test runs.
    PageRegistry::unregisterWidget(QStringLiteral("ComplementReminderPhotos"));
    PageRegistry::unregisterPage(QStringLiteral("PrestationJournalierePage"));
}
