/*
 * Drives the production sheet page against a fake HTTP backend and checks what it shows and what
 * it sends. The fixture fixes the clock, points the configuration at the fake server and owns the
 * page; a test registers its answers first, because showing the page triggers the first read. Most
 * steps then press a widget found by its key, wait for a condition and compare the recorded
 * requests. The request counts carry much of the meaning: one GET is the opening read, a second
 * one is a reload or a change of day.
 */
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/utils/clock.h"
#include "core/utils/background_write.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/utils/json.h"
#include "core/widgets/busy_action.h"
#include "gestion/production/production_sheet_page.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

// The rows are chosen to differ: p-1 is adjusted and over plan, with 60 planned, 72 ordered and 80
// to produce, while p-2 has no adjustment and no store quantities. The stores cover three closing
// states: no late orders, two late orders, and a null order_uuid, where the late count of 3 must
// not be shown as orders after closing.
const QByteArray kSheet = R"({"data":{"can_manage":true,
  "date_shortcuts":[{"date":"2025-03-08","label":"Marché"}],
  "stores":[{"uuid":"s1","name":"Place","order_uuid":"o1","late":0},{"uuid":"s2","name":"Gare","order_uuid":"o2","late":2},
            {"uuid":"s3","name":"Épi","order_uuid":null,"late":3}],
  "categories":[{"name":"Pains","rows":[
    {"key":"p-1","name":"Baguette","planned":60,"ordered":72,"default":72,"to_produce":80,"adjusted":true,"over_plan":true,"stores":{"s1":40,"s2":32}},
    {"key":"p-2","name":"Pain gris","planned":24,"ordered":10,"default":24,"to_produce":24,"adjusted":false,"stores":{}}]}]}})";

class ProductionSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Noon on 4 March 2025 makes "tomorrow" 2025-03-05, the date the tests expect in queries
        // and request bodies.
        Clock::setForTesting(QDateTime(QDate(2025, 3, 4), QTime(12, 0)));
        // The base URL ends in /g, which is why the paths registered on the backend start with /g.
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
    }
    void TearDown() override
    {
        // The page goes first, while the backend, the configuration and the fixed clock still
        // exist; the short settle then lets pending events run before those are taken away.
        page.reset();
        kit::settle(5);
        AppConfig::unload();
        Clock::setForTesting(std::nullopt);
    }
    // Answers must be registered before this call. The ASSERT inside only leaves this helper, so a
    // test goes on after a failed wait, with the failure recorded.
    void open()
    {
        page = std::make_unique<ProductionSheetPage>(GestionService());
        page->resize(900, 800);
        page->show();
        ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading() && page->isVisible(); }));
        kit::settle();
    }

    FakeBackend backend;
    TestSession session;
    std::unique_ptr<ProductionSheetPage> page;
};

} // namespace

TEST_F(ProductionSheetTest, OpensOnTomorrowWithTheStoresAndRows)
{
    backend.on("GET", "/g/production/sheet", 200, kSheet);
    open();
    // No date is given to the page, so the first query proves the default: the clock's day plus
    // one.
    EXPECT_EQ(backend.requests("GET", "/g/production/sheet").first().queryValue(QStringLiteral("date")), QStringLiteral("2025-03-05"));
    const QStringList texts = kit::visibleTexts(page.get());
    // Épi has late set to 3 but no order, so its text is "pas encore clôturé" and not a count.
    // Baguette's line combines 60 planned and 72 ordered with the over_plan flag, and its store
    // split 40 + 32 adds up to the 72 ordered.
    for (const char* text : {"Place · clôturé", "Gare · 2 après clôture", "Épi · pas encore clôturé", "Prévu 60 · commandé 72 · au-delà du prévu",
                             "Place 40 · Gare 32", "corrigé", "Marché · 08/03/2025", "mercredi 5 mars"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text << "\n" << texts.join(u'|').toStdString();
    EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("production-print")), nullptr);
}

TEST_F(ProductionSheetTest, GoingBackToTheComputedValueSendsNullThenReloads)
{
    backend.on("GET", "/g/production/sheet", 200, kSheet);
    backend.on("PUT", "/g/production/adjustments", 200, R"({"data":null})");
    open();
    kit::click(kit::byKey<QWidget>(page.get(), QStringLiteral("production-row-p-1"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QPushButton>(page.get(), QStringLiteral("production-reset"), true) != nullptr; }));
    kit::settle();
    // The field starts from to_produce, 80, and not from the planned 60 or the computed 72.
    EXPECT_EQ(kit::byKey<QLineEdit>(page.get(), QStringLiteral("production-quantity"), true)->text(), QStringLiteral("80"));
    kit::click(kit::byKey<QPushButton>(page.get(), QStringLiteral("production-reset"), true));
    // Two GETs are the opening read and the reload after the write; waiting for both flags as well
    // keeps the next press from landing on a page that is still busy.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/production/sheet") == 2 && !page->isSaving() && !page->isLoading(); }));
    // The null must be present in the body: it is what asks for the computed value again, where a
    // number would be another adjustment.
    EXPECT_EQ(QString::fromUtf8(backend.requests("PUT", "/g/production/adjustments").first().body),
              QStringLiteral(R"({"date":"2025-03-05","key":"p-1","quantity":null})"));
    // A row without "adjusted" offers no way back.
    kit::settle();
    kit::click(kit::byKey<QWidget>(page.get(), QStringLiteral("production-row-p-2"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QLineEdit>(page.get(), QStringLiteral("production-quantity"), true) != nullptr; }));
    EXPECT_EQ(kit::byKey<QPushButton>(page.get(), QStringLiteral("production-reset"), true), nullptr);
}

// The adjustment is written from inside its dialog: a refusal is told there
// with the text kept and nothing read again; once written it closes.
TEST_F(ProductionSheetTest, ARefusedAdjustmentKeepsTheDialogWithWhatWasTyped)
{
    backend.on("GET", "/g/production/sheet", 200, kSheet);
    backend.on("PUT", "/g/production/adjustments", 422, R"({"message":"Journée clôturée."})");
    open();
    kit::click(kit::byKey<QWidget>(page.get(), QStringLiteral("production-row-p-2"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QLineEdit>(page.get(), QStringLiteral("production-quantity"), true) != nullptr; }));
    kit::settle();
    // The pointer is kept so that the later comparison proves it is the same field, not a new
    // dialog opened with the same text.
    auto* field = kit::byKey<QLineEdit>(page.get(), QStringLiteral("production-quantity"), true);
    field->clear();
    // A decimal comma is typed on purpose: the field must keep "30,5" while the body carries the
    // JSON number 30.5.
    kit::typeText(field, QStringLiteral("30,5"));
    kit::click(kit::byKey<QPushButton>(page.get(), QStringLiteral("production-save"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::visibleTexts(page->window()).contains(QStringLiteral("Journée clôturée.")); }));
    ASSERT_EQ(kit::byKey<QLineEdit>(page.get(), QStringLiteral("production-quantity"), true), field) << "the dialog closed";
    EXPECT_EQ(field->text(), QStringLiteral("30,5"));
    EXPECT_EQ(QString::fromUtf8(backend.requests("PUT", "/g/production/adjustments").first().body),
              QStringLiteral(R"({"date":"2025-03-05","key":"p-2","quantity":30.5})"));
    // Still only the opening read: a refusal changed nothing on the server, so there is nothing to
    // reload.
    EXPECT_EQ(backend.count("GET", "/g/production/sheet"), 1);

    // From here the same path answers 200, so the second press sends the text that stayed in the
    // field and can succeed.
    backend.on("PUT", "/g/production/adjustments", 200, R"({"data":null})");
    kit::click(kit::byKey<QPushButton>(page.get(), QStringLiteral("production-save"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey<QLineEdit>(page.get(), QStringLiteral("production-quantity"), true); }));
    EXPECT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/production/sheet") == 2 && !page->isSaving() && !page->isLoading(); }));
}

TEST_F(ProductionSheetTest, ThePreviousDaysAnswerArrivingLateIsNotShown)
{
    // The previous day's answer is held until the next day's is shown.
    HeldAnswers older;
    const FakeBackend::Handler heldOlder = older.hold(FakeResponse::json(200, kSheet));
    // Only 5 March gets the held answer; another date is answered at once with an empty sheet, so
    // the second request finishes before the first.
    backend.on("GET", "/g/production/sheet", [heldOlder](const RecordedRequest& request) {
        if (request.queryValue(QStringLiteral("date")) == u"2025-03-05")
            return heldOlder(request);
        return FakeResponse::json(200, R"({"data":{"can_manage":true,"stores":[],"categories":[{"name":"Pains","rows":[]}]}})");
    });
    // open() cannot be used here: it waits for loading to end, and the first answer is held back.
    page = std::make_unique<ProductionSheetPage>(GestionService());
    page->show();
    ASSERT_TRUE(kit::waitUntil([&] { return page->isVisible(); }));
    kit::click(kit::byKey<QToolButton>(page.get(), QStringLiteral("day-filter-next"), true));
    EXPECT_EQ(page->date(), QDate(2025, 3, 6));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/production/sheet") == 2 && !page->isLoading(); }));
    older.release();
    // Both conditions are needed: the old answer has left the server and the client has no request
    // open, so the page has had its chance to take it wrongly.
    ASSERT_TRUE(kit::waitUntil([&] { return older.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    kit::settle();
    ASSERT_TRUE(page->sheet());
    // kSheet has rows and the 6 March answer has none, so this tells which of the two the page
    // kept.
    EXPECT_FALSE(ProductionSheetPage::_hasRows(*page->sheet()));
    // Empty rows everywhere: the nothing-to-produce text and no print button.
    EXPECT_TRUE(kit::visibleTexts(page.get()).contains(QStringLiteral("Rien à produire pour cette date : aucune commande globale ni production type.")));
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("production-print")), nullptr);
}

// A row's adjustment is its own press of the kit: a second press of the
// dialog's save sends nothing more, the day cannot change meanwhile, and an
// adjustment whose answer never came reads the sheet again before the row is
// offered again; nothing goes out outside the kit.
TEST_F(ProductionSheetTest, AnAdjustmentWithoutAnAnswerIsReadAgainBeforeTheRowIsOfferedAgain)
{
    // With a one-second limit on the response head, the held PUT ends without an answer quickly
    // enough for a test.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    backend.on("GET", "/g/production/sheet", 200, kSheet);
    HeldAnswers late;
    backend.on("PUT", "/g/production/adjustments", late.hold(FakeResponse::json(200, R"({"data":null})")));
    // Created before the page opens, so that it covers the opening as well as the write.
    const kit_writes::Watch watch;
    open();
    // Stays at -1 unless the row's press stops running, so the final comparison with 2 also proves
    // that the callback ran.
    int readsWhenLive = -1;
    onPressRunning(page.get(), QStringLiteral("production-row-press-p-2"), page.get(), [&](bool running) {
        if (!running)
            readsWhenLive = backend.count("GET", "/g/production/sheet");
    });
    kit::click(kit::byKey<QWidget>(page.get(), QStringLiteral("production-row-p-2"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QLineEdit>(page.get(), QStringLiteral("production-quantity"), true) != nullptr; }));
    kit::settle();
    auto* field = kit::byKey<QLineEdit>(page.get(), QStringLiteral("production-quantity"), true);
    field->clear();
    kit::typeText(field, QStringLiteral("30,5"));
    auto* save = kit::byKey<QPushButton>(page.get(), QStringLiteral("production-save"), true);
    kit::click(save);
    // Emitting the signal directly reaches the handler even if the first press disabled the
    // button, so the refusal of a second write is tested beyond the button's state.
    emit save->clicked();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/g/production/adjustments") == 1; }));
    EXPECT_TRUE(page->isSaving());
    const QDate shown = page->date();
    // Asks for 6 March while the write is pending; the date must stay at 5 March.
    page->changeDate(DayRange::day(shown.addDays(1)));
    EXPECT_EQ(page->date(), shown);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page->window(), outcomeUnknownMessage()); }));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/production/sheet") == 2; }));
    // The second read alone does not free the page: it counts as saving until the dialog is left.
    EXPECT_TRUE(page->isSaving());
    kit::click(kit::byKey<QPushButton>(page.get(), QStringLiteral("production-cancel"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isSaving(); }));
    // The count was taken when the press ended: 2 means the reread had been requested before the
    // row became usable, while 1 would mean it was offered on old figures.
    EXPECT_EQ(readsWhenLive, 2);
    // The late answer is let go only now, to show that its arrival does not cause another PUT.
    late.release();
    kit::settle();
    EXPECT_EQ(backend.count("PUT", "/g/production/adjustments"), 1);
    EXPECT_EQ(watch.outside().join(QStringLiteral(" | ")).toStdString(), "");
}
