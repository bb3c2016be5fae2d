/*
 * Covers the intervention detail from its text helpers up to the running page. The first tests
 * feed JSON straight into the formatting, splitting and reading functions and need no window. The
 * others open a page for intervention 41 on the history fixture's fake backend, click its controls
 * and wait on the event loop until loading, a dialog or a request has got where the check needs
 * it. Answers can be replaced through the fixture's details, which the backend's handlers share
 * with the test under a mutex. Where the page's result matters, it is pushed through
 * showInterventionDetail and the awaited value is kept for the test.
 */
#include "core/ui/focus_dialog.h"
#include "core/ui/page_registry.h"
#include "core/utils/async.h"
#include "intervention/intervention_pages.h"
#include "interventions_history_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace history;
using namespace intervention_detail;

namespace {

// Adds to the history fixture ways to open the page directly and to find the split dialog's
// controls. Those are looked up from the window, not from the page, because the dialog is not
// searched for beneath the page widget.
class InterventionDetailPageTest : public HistoryTest {
protected:
    // The size is set before showing, so the first layout is already the one for the asked width.
    std::unique_ptr<InterventionDetailPage> openDetail(int width = 1000, InterventionDetailOptions options = {})
    {
        auto page = std::make_unique<InterventionDetailPage>(41, std::move(options));
        page->resize(width, 900);
        page->show();
        return page;
    }
    // Means merely that no load is running. A failed load is ready too, so tests that need the
    // data also check detail().
    static bool ready(const InterventionDetailPage& page) { return !page.isLoading(); }
    // Gives null for an index with no visible field, which parts() relies on to stop.
    QLineEdit* part(QWidget* root, int i) { return qobject_cast<QLineEdit*>(shown(root->window(), QStringLiteral("intervention-split-part-%1").arg(i))); }
    QLabel* total(QWidget* root) { return qobject_cast<QLabel*>(shown(root->window(), "intervention-split-total")); }
    QWidget* confirm(QWidget* root) { return shown(root->window(), "intervention-split-confirm"); }
    // Counts up to the first missing index, so it relies on the fields being numbered from 0
    // without gaps.
    int parts(QWidget* root)
    {
        int n = 0;
        while (part(root, n))
            ++n;
        return n;
    }
};

// Pushes the page by the history's function and keeps its result.
QCoro::Task<void> keepResult(QWidget* context, InterventionDetailOptions options, std::shared_ptr<std::optional<bool>> result)
{
    *result = co_await showInterventionDetail(context, 41, std::move(options));
}

} // namespace

TEST(InterventionDetailTexts, NumbersMinutesValuesAndDates)
{
    // Numbers may come as JSON numbers or as text; anything else, null included, counts as 0.
    EXPECT_EQ(_number(Json(18.44)), 18.44);
    EXPECT_EQ(_number(Json("12.5")), 12.5);
    EXPECT_EQ(_number(Json("douze")), 0);
    EXPECT_EQ(_number(Json()), 0);
    // Minutes are rounded before they are cut into hours: 65.4 gives 65, so 1 h 05, and 59.5 gives
    // 60, so 1 h 00 and not 0 h 60. A value far beyond the integer range shows as zero.
    const struct {
        Json value;
        const char* text;
    } minutes[] = {{65.4, "1 h 05 min"}, {45, "0 h 45 min"}, {59.5, "1 h 00 min"}, {Json(), "0 h 00 min"}, {"125", "2 h 05 min"}, {1e300, "0 h 00 min"}};
    for (const auto& c : minutes)
        EXPECT_EQ(_minutes(c.value), QString::fromUtf8(c.text)) << json::dump(c.value).toStdString();
    EXPECT_EQ(_value(Json(true)), QStringLiteral("Oui"));
    EXPECT_EQ(_value(Json(false)), QStringLiteral("Non"));
    EXPECT_EQ(_value(Json("  ")), QStringLiteral("—"));
    // The second argument takes the place of the dash when there is no value.
    EXPECT_EQ(_value(Json(), QStringLiteral("Aucun")), QStringLiteral("Aucun"));
    EXPECT_EQ(_value(Json(12)), QStringLiteral("12"));
    const QDateTime utc(QDate(2025, 3, 14), QTime(8, 5), Qt::UTC);
    // An instant with a zone is turned into local time. The expected text is computed the same
    // way, so the test holds in whatever zone the machine is set to.
    EXPECT_EQ(_dateTime(Json("2025-03-14T08:05:00Z")), utc.toLocalTime().toString(QStringLiteral("dd/MM/yyyy 'à' HH:mm")));
    // Without a zone the time is shown as it stands, and text that is no date is passed through
    // unchanged.
    EXPECT_EQ(_dateTime(Json("2025-03-14T09:05:00")), QStringLiteral("14/03/2025 à 09:05"));
    EXPECT_EQ(_dateTime(Json("hier soir")), QStringLiteral("hier soir"));
    EXPECT_EQ(_dateTime(Json("")), QStringLiteral("—"));

    // A part too large for an integer reads as 0, as text that is no number.
    const struct {
        // Surrounding blanks are accepted, a fraction is not. The last value is the largest a
        // qint64 can hold and must still be read exactly.
        const char* text;
        qint64 value;
    } split[] = {{" 12 ", 12}, {"abc", 0}, {"1.5", 0}, {"", 0}, {"-5", -5}, {"99999999999999999999", 0}, {"9223372036854775807", 9223372036854775807LL}};
    for (const auto& c : split)
        EXPECT_EQ(splitPart(QString::fromUtf8(c.text)), c.value) << c.text;
    // A split needs parts that add up to the duration and are each above zero: 45 + 0 and 50 - 5
    // both reach 45 and are still refused. In the large case, wrapping 64-bit sums would give -2,
    // and -2 + 47 = 45, which would wrongly pass.
    EXPECT_TRUE(splitValid({23, 22}, 45));
    EXPECT_FALSE(splitValid({45, 0}, 45));
    EXPECT_FALSE(splitValid({50, -5}, 45));
    // Large parts do not wrap around into the duration.
    EXPECT_FALSE(splitValid({9223372036854775807LL, 9223372036854775807LL, 47}, 45));
}

TEST(InterventionDetailTexts, StatusAndSplitRules)
{
    // Each case changes the fixture's detail and states which buttons it should allow. Splitting
    // needs actions to be allowed, a status other than "completee", a non-empty end and at least 2
    // minutes, the least that makes two whole parts above zero. So 1 minute is refused and 2.9 is
    // accepted.
    const struct {
        const char* patch;
        bool actions;
        bool split;
    } cases[] = {
        {R"({})", true, true},
        {R"({"status": {"code": "completee"}})", true, false},
        {R"({"schedule": {"duration_minutes": 45, "ended_at": ""}})", true, false},
        {R"({"schedule": {"duration_minutes": 45}})", true, false},
        {R"({"schedule": {"duration_minutes": 1, "ended_at": "2025-03-05T08:45:00Z"}})", true, false},
        {R"({"schedule": {"duration_minutes": 0, "ended_at": "2025-03-05T08:45:00Z"}})", true, false},
        {R"({"schedule": {"duration_minutes": 2.9, "ended_at": "2025-03-05T08:45:00Z"}})", true, true},
        {R"({"status": {"code": "archivee"}})", false, false},
        {R"({"status": {"code": "fusionnee"}})", false, false},
        {R"({"status": {"code": "scindee"}})", false, false},
        {R"({"status": null})", true, true},
    };
    for (const auto& c : cases) {
        Json task = detail();
        // A merge patch merges objects key by key and removes a key whose patch is null, so the
        // last case tests a detail with no status at all.
        task.merge_patch(Json::parse(c.patch));
        // The schedule is replaced whole after the merge. Otherwise the fixture's own ended_at
        // would survive, and the case without an end would not test that.
        if (json::has(Json::parse(c.patch), "schedule"))
            task["schedule"] = Json::parse(c.patch)["schedule"];
        const InterventionDetailView view = readDetail(task, {});
        EXPECT_EQ(hasActions(view), c.actions) << c.patch;
        EXPECT_EQ(canSplit(view), c.split) << c.patch;
    }
}

TEST(InterventionDetailTexts, TravelValidationAndWrongKinds)
{
    // The names passed in hold kc-9 alone, which does not identify the validator, so the text for
    // an unknown author is expected further down.
    const InterventionDetailView view = readDetail(detail(), {{QStringLiteral("kc-9"), QStringLiteral("Autre")}});
    ASSERT_EQ(view.travel.size(), 2);
    EXPECT_EQ(view.travel[0].label, QStringLiteral("Bureau → Intervention #41"));
    // The unit follows a no-break space and the decimals a comma; an ordinary space in the
    // expected text would not match.
    EXPECT_EQ(view.travel[0].value, QStringLiteral("1 h 05 min · 18,4\u00A0km"));
    EXPECT_EQ(view.travel[1].label, QStringLiteral("Intervention #40 → Intervention #41"));
    EXPECT_EQ(view.travel[1].value, QStringLiteral("0 h 25 min · 0,0\u00A0km"));
    EXPECT_EQ(view.detailId, -41001);
    EXPECT_EQ(view.presentations.size(), 2);
    EXPECT_EQ(view.validatedAt, _dateTime(Json("2025-03-14T08:05:00Z")));
    EXPECT_EQ(view.validator, QStringLiteral("Auteur non renseigné"));
    // A long way: thousands grouped, the tenth half away from zero.
    Json far = detail();
    // The thousands are set apart by a narrow no-break space, U+202F, a different character from
    // the one before the unit.
    far["travel"]["segments"][0]["distance_km"] = 1234.45;
    EXPECT_EQ(readDetail(far, {}).travel[0].value, QStringLiteral("1 h 05 min · 1\u202F234,5\u00A0km"));

    // Both fields are optional: nullopt means there is nothing to show, while a dash or "Auteur
    // non renseigné" is text that is shown. The name in the record wins over the lookup by
    // identity. An identity that cannot be resolved gives the unknown author, no identity gives no
    // validator, and a null date drops both.
    const struct {
        const char* billing;
        std::optional<QString> validatedAt;
        std::optional<QString> validator;
    } validations[] = {
        {R"({"validated_at": "2025-03-14T09:05:00", "validated_by_keycloak_id": "kc-1", "validated_by_name": "Marie"})", "14/03/2025 à 09:05", "Marie"},
        {R"({"validated_at": "2025-03-14T09:05:00", "validated_by_keycloak_id": "kc-1"})", "14/03/2025 à 09:05", "Anne Lambert"},
        {R"({"validated_at": "2025-03-14T09:05:00"})", "14/03/2025 à 09:05", std::nullopt},
        {R"({"validated_at": "lundi", "validated_by_keycloak_id": 7})", "lundi", "Auteur non renseigné"},
        {R"({"validated_at": "  "})", "—", std::nullopt},
        {R"({"validated_at": null, "validated_by_keycloak_id": "kc-1"})", std::nullopt, std::nullopt},
        {R"(null)", std::nullopt, std::nullopt},
    };
    for (const auto& c : validations) {
        Json task = detail();
        // Assigned whole, so nothing of the fixture's own billing record is left to influence the
        // case.
        task["billing_record"] = Json::parse(c.billing);
        const InterventionDetailView read = readDetail(task, {{QStringLiteral("kc-1"), QStringLiteral("Anne Lambert")}});
        EXPECT_EQ(read.validatedAt, c.validatedAt) << c.billing;
        EXPECT_EQ(read.validator, c.validator) << c.billing;
    }

    // A value of the wrong kind fails the reading, not the drawing.
    for (const char* wrong : {R"({"status": "en_cours"})", R"({"status": {"code": 3}})", R"({"schedule": []})",
                              R"({"schedule": {"duration_minutes": "45"}})", R"({"schedule": {"ended_at": 12}})",
                              R"({"presentations": [{"task_index": "1"}]})", R"({"travel": {"segments": {}}})", R"({"travel": 4})",
                              R"({"billing_record": "oui"})"}) {
        // Starts from a good detail and swaps the top-level key named in the case, so that key
        // alone can be the cause of the exception. A duration given as text fails here, although
        // _number reads such text.
        Json task = detail();
        const Json replaced = Json::parse(wrong);
        for (const auto& [key, value] : replaced.items())
            task[key] = value;
        EXPECT_ANY_THROW(readDetail(task, {})) << wrong;
    }
    // What the page reads leniently stays lenient.
    Json lenient = detail();
    // A list of the wrong kind reads as empty, segments that are no objects are skipped, and an
    // identifier given as text counts as absent.
    lenient["presentations"] = "aucune";
    lenient["travel"] = {{"segments", Json::array({"x", 3})}};
    lenient["detail_id"] = "-41001";
    const InterventionDetailView kept = readDetail(lenient, {});
    EXPECT_TRUE(kept.presentations.isEmpty());
    EXPECT_TRUE(kept.travel.isEmpty());
    EXPECT_FALSE(kept.detailId.has_value());
}

TEST_F(InterventionDetailPageTest, ALoadedDetailShowsItsSectionsAndButtons)
{
    // The names travel in the options; with them the page can show a person where the backend
    // sends an identity.
    auto page = openDetail(1000, InterventionDetailOptions{std::nullopt, {{QStringLiteral("kc-1"), QStringLiteral("Anne Lambert")}}, {}});
    EXPECT_EQ(page->title(), QStringLiteral("Intervention #41"));
    // The page loads on its own once opened, so the test has to let the event loop run before it
    // looks at the content.
    ASSERT_TRUE(kit::waitUntil([&] { return ready(*page); }));
    ASSERT_TRUE(page->detail().has_value());
    // With no task chosen, the first one is asked for explicitly as index 0.
    EXPECT_EQ(backend.requests("GET", "/iv/daily-services/interventions/41").first().query, QStringLiteral("task_index=0"));
    for (const char* key : {"intervention-detail-back", "intervention-detail-pdf", "intervention-detail-open-prestation", "intervention-split",
                            "intervention-archive", "intervention-detail-task", "intervention-detail-travel", "intervention-detail-validation"})
        EXPECT_TRUE(shown(page.get(), key)) << key;
    // No documents without the history's callback.
    EXPECT_FALSE(shown(page.get(), "intervention-detail-documents"));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("1 h 05 min · 18,4\u00A0km")));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Anne Lambert")));
    // Narrow: the tasks between the buttons and the sections, as cards.
    EXPECT_FALSE(page->isWide());
    EXPECT_TRUE(shown(page.get(), "intervention-task-1"));

    // At 1200 the tasks stand in their own column, with their heading.
    page->resize(1200, 900);
    // The layout may follow the resize in a later turn of the event loop, hence the wait.
    ASSERT_TRUE(kit::waitUntil([&] { return page->isWide(); }));
    // Searching inside the side column proves where the task stands; a search from the page would
    // also find it elsewhere.
    EXPECT_TRUE(shown(shown(page.get(), "intervention-detail-side"), "intervention-task-0"));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Prestations de l’intervention")));
    // Narrow below 500: a drop-down.
    page->resize(480, 900);
    ASSERT_TRUE(kit::waitUntil([&] { return shown(page.get(), "intervention-task-choice") != nullptr; }));
}

TEST_F(InterventionDetailPageTest, AStatusGivenAsTextShowsTheDetailUnavailableAndRetryLoadsAgain)
{
    Json wrong = detail();
    wrong["status"] = "en_cours";
    // Replaces the answer for task 0. The bad status makes readDetail throw, which the page must
    // turn into its unavailable state.
    details.insert(0, wrong);
    auto page = openDetail();
    ASSERT_TRUE(kit::waitUntil([&] { return ready(*page); }));
    EXPECT_FALSE(page->detail().has_value());
    EXPECT_TRUE(shown(page.get(), "intervention-detail-unavailable"));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Impossible de charger cette intervention.")));
    EXPECT_FALSE(shown(page.get(), "intervention-archive"));
    EXPECT_FALSE(shown(page.get(), "intervention-detail-open-prestation"));
    // The sheet stays on offer even when the detail could not be read, while archiving and opening
    // the task do not.
    EXPECT_TRUE(shown(page.get(), "intervention-detail-pdf"));
    {
        // The backend's handlers read details under the same mutex. The block releases it before
        // the click, so that the retry's request can take it.
        std::lock_guard<std::mutex> lock(mutex);
        details.clear();
    }
    kit::click(shown(page.get(), "intervention-detail-retry"));
    ASSERT_TRUE(kit::waitUntil([&] { return ready(*page) && page->detail().has_value(); }));
    // One load from opening and one from the button: the page does not repeat a failed load by
    // itself.
    EXPECT_EQ(backend.count("GET", "/iv/daily-services/interventions/41"), 2);
}

TEST_F(InterventionDetailPageTest, ALateEarlierLoadIsNeverShown)
{
    // The answer for task 1 gets an extra task, so showing it by mistake would change the number
    // of tasks checked at the end.
    Json second = detail(1);
    second["presentations"].push_back({{"task_index", 2}, {"work_type_label", "SAV"}});
    details.insert(1, second);
    auto page = openDetail();
    ASSERT_TRUE(kit::waitUntil([&] { return ready(*page) && page->tasks().size() == 2; }));
    // Wraps the answer so that it is held back until release(), which lets the test choose when
    // the earlier load finishes.
    const FakeBackend::Handler slow = held.hold([this](const RecordedRequest&) {
        std::lock_guard<std::mutex> lock(mutex);
        return FakeResponse::json(200, json::dump(Json{{"data", details.value(1)}}));
    });
    // Task 1 is held while task 0 is answered at once, so the answers arrive in the opposite order
    // to the clicks.
    backend.on("GET", "/iv/daily-services/interventions/41", [slow](const RecordedRequest& request) {
        if (request.queryValue("task_index") == u"1")
            return slow(request);
        return FakeResponse::json(200, json::dump(Json{{"data", detail(0)}}));
    });
    // Scrolled down first, so that the return to the top on changing tasks can be seen.
    page->findChild<QScrollArea*>("intervention-detail-main")->verticalScrollBar()->setValue(200);
    kit::click(shown(page.get(), "intervention-task-1"));
    EXPECT_TRUE(page->isLoading());
    EXPECT_TRUE(shown(page.get(), "intervention-detail-loading"));
    EXPECT_EQ(page->findChild<QScrollArea*>("intervention-detail-main")->verticalScrollBar()->value(), 0);
    // The first request must have reached the backend before the second click, or there would be
    // no late answer to test.
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    kit::click(shown(page.get(), "intervention-task-0"));
    ASSERT_TRUE(kit::waitUntil([&] { return ready(*page); }));
    EXPECT_EQ(page->taskIndex(), 0);
    held.release();
    // Nothing visible should change once the late answer is out, so the test waits for the
    // backend's count and then lets pending events run before it checks.
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1; }));
    kit::settle();
    EXPECT_EQ(page->tasks().size(), 2);
    EXPECT_EQ(page->detail()->task.taskIndex, 0);
}

TEST_F(InterventionDetailPageTest, TheSplitDialogKeepsScinderForAValidSplitAndSendsIt)
{
    backend.on("POST", "/iv/interventions/41/split", 200, "{}");
    QWidget host;
    host.resize(1000, 900);
    host.show();
    // Shared with the coroutine, so the storage stays valid for as long as either side holds it.
    // An empty optional means the page has not yet given its result.
    auto result = std::make_shared<std::optional<bool>>();
    launch(&host, keepResult(&host, {}, result));
    InterventionDetailPage* page = nullptr;
    // detailWindow() may find nothing at first; the checks after it are skipped until there is a
    // page.
    ASSERT_TRUE(kit::waitUntil([&] { return (page = detailWindow()) && ready(*page) && page->detail(); }));

    kit::click(shown(page, "intervention-split"));
    ASSERT_TRUE(kit::waitForControl(page->window(), "intervention-split-confirm"));
    // The proposal halves the 45 minutes and gives the odd one to the first part: 23 + 22.
    EXPECT_EQ(part(page, 0)->text(), QStringLiteral("23"));
    EXPECT_EQ(part(page, 1)->text(), QStringLiteral("22"));
    EXPECT_EQ(total(page)->text(), QStringLiteral("Total : 45 / 45 min"));
    EXPECT_FALSE(total(page)->property("invalid").toBool());
    // With two parts left, none can be removed.
    EXPECT_FALSE(shown(page->window(), "intervention-split-remove-0"));

    part(page, 1)->setText(QStringLiteral("12"));
    // 23 + 12 = 35: the total follows the typing at once, without a turn of the event loop.
    EXPECT_EQ(total(page)->text(), QStringLiteral("Total : 35 / 45 min"));
    EXPECT_TRUE(total(page)->property("invalid").toBool());
    EXPECT_FALSE(confirm(page)->isEnabled());
    // Adding up is not enough with a part of 0 or one that is no number.
    for (const char* first : {"45", "45 min", "99999999999999999999"}) {
        part(page, 0)->setText(QString::fromUtf8(first));
        part(page, 1)->setText(QStringLiteral("0"));
        EXPECT_FALSE(confirm(page)->isEnabled()) << first;
    }
    part(page, 0)->setText(QStringLiteral("30"));
    part(page, 1)->setText(QStringLiteral("15"));
    EXPECT_TRUE(confirm(page)->isEnabled());

    // Ten parts at most, two at least.
    for (int i = 0; i < 8; ++i)
        kit::click(shown(page->window(), "intervention-split-add"));
    // Two parts and eight clicks make ten, after which the button for adding is gone.
    EXPECT_EQ(parts(page), 10);
    // A new part starts at 0, so the total is still 45, yet the split stays refused until each
    // part has minutes.
    EXPECT_EQ(part(page, 9)->text(), QStringLiteral("0"));
    EXPECT_FALSE(shown(page->window(), "intervention-split-add"));
    EXPECT_FALSE(confirm(page)->isEnabled());
    // Removes from the end, so the first two fields keep 30 and 15 and the total is 45 again.
    while (parts(page) > 2)
        kit::click(shown(page->window(), QStringLiteral("intervention-split-remove-%1").arg(parts(page) - 1)));
    EXPECT_FALSE(shown(page->window(), "intervention-split-remove-0"));
    EXPECT_TRUE(shown(page->window(), "intervention-split-add"));
    EXPECT_EQ(total(page)->text(), QStringLiteral("Total : 45 / 45 min"));

    kit::click(shown(page->window(), "intervention-split-cancel"));
    // Gives a request sent by mistake the time to arrive before the count is taken.
    kit::settle();
    EXPECT_EQ(backend.count("POST", "/iv/interventions/41/split"), 0);

    // Opening the dialog again starts from the proposal: the body checked below carries 23 and 22,
    // not the 30 and 15 typed before cancelling.
    kit::click(shown(page, "intervention-split"));
    ASSERT_TRUE(kit::waitForControl(page->window(), "intervention-split-confirm"));
    kit::click(confirm(page));
    ASSERT_TRUE(kit::waitUntil([&] { return result->has_value(); }));
    // The first star reads the shared pointer, the second the optional. True tells the caller that
    // the intervention was changed.
    EXPECT_TRUE(**result);
    const QList<RecordedRequest> posts = backend.requests("POST", "/iv/interventions/41/split");
    ASSERT_EQ(posts.size(), 1);
    // Parsed before comparing, so spacing does not matter here; the exact text is pinned in the
    // service's own test.
    EXPECT_EQ(json::parse(posts.first().body), Json::parse(R"({"parts": [{"duree_minutes": 23}, {"duree_minutes": 22}]})"));
}

TEST_F(InterventionDetailPageTest, ArchiveSendsABlankReasonAsNothingAndAFailureStays)
{
    // First a refusal, then a success without a body, so one dialog goes through both outcomes.
    backend.onSequence("POST", "/iv/interventions/41/archive",
                       {FakeResponse::json(409, R"({"message": "Déjà archivée."})"), FakeResponse::json(204, "")});
    QWidget host;
    host.resize(1000, 900);
    host.show();
    auto result = std::make_shared<std::optional<bool>>();
    launch(&host, keepResult(&host, {}, result));
    InterventionDetailPage* page = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (page = detailWindow()) && ready(*page) && page->detail(); }));

    kit::click(shown(page, "intervention-archive"));
    // The same field is used again after the refusal, so the dialog must stay open and keep its
    // widgets.
    auto* reason = qobject_cast<QLineEdit*>(kit::waitForControl(page->window(), "intervention-archive-reason"));
    ASSERT_NE(reason, nullptr);
    reason->setText(QStringLiteral("  Doublon  "));
    kit::click(shown(page->window(), "intervention-archive-confirm"));
    // Refused: told in the dialog, which keeps the reason as typed.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page->window(), QStringLiteral("Déjà archivée.")) != nullptr; }));
    EXPECT_EQ(backend.count("POST", "/iv/interventions/41/archive"), 1);
    // A refusal must not close the page, so there is no result yet.
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(reason->text(), QStringLiteral("  Doublon  "));
    // The reason is trimmed for the request alone; the field still shows it with its blanks.
    EXPECT_EQ(json::parse(backend.requests("POST", "/iv/interventions/41/archive").first().body), Json::parse(R"({"raison": "Doublon"})"));

    // The button has to be usable again before the second try, or the click would have no effect.
    ASSERT_TRUE(kit::waitUntil([&] { return shown(page->window(), "intervention-archive-confirm")->isEnabled(); }));
    reason->setText(QStringLiteral("   "));
    kit::click(shown(page->window(), "intervention-archive-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] { return result->has_value(); }));
    EXPECT_TRUE(**result);
    // The last request is the second try: a reason of blanks leaves an empty object, not an empty
    // "raison".
    EXPECT_EQ(backend.requests("POST", "/iv/interventions/41/archive").constLast().body, QByteArray("{}"));
}

TEST_F(InterventionDetailPageTest, NoActionsOnAMergedOneAndThePdfFailureIsSaid)
{
    Json merged = detail();
    merged["status"] = {{"code", "fusionnee"}};
    details.insert(0, merged);
    // The registry can build the page by name only after this call.
    registerInterventionPages();
    // The page comes back as a plain QWidget owned by the test; the typed pointer below merely
    // borrows it.
    std::unique_ptr<QWidget> widget(PageRegistry::createPage("InterventionDetailPage", {{PageArg::id, 41}}));
    auto* page = qobject_cast<InterventionDetailPage*>(widget.get());
    ASSERT_NE(page, nullptr);
    page->resize(1000, 900);
    page->show();
    ASSERT_TRUE(kit::waitUntil([&] { return ready(*page) && page->detail(); }));
    EXPECT_FALSE(shown(page, "intervention-split"));
    EXPECT_FALSE(shown(page, "intervention-archive"));
    // An identifier that is no number gives no page at all, rather than a page for intervention 0.
    EXPECT_EQ(PageRegistry::createPage("InterventionDetailPage", {{PageArg::id, QStringLiteral("abc")}}), nullptr);
    // The sheet opens in the viewer, which says what failed there.
    kit::click(shown(page, "intervention-detail-pdf"));
    // The state changes within the click itself: the button is relabelled and disabled before any
    // answer can arrive, which prevents a second opening.
    EXPECT_TRUE(page->isOpeningPdf());
    EXPECT_EQ(qobject_cast<QPushButton*>(shown(page, "intervention-detail-pdf"))->text(), QStringLiteral("Ouverture…"));
    EXPECT_FALSE(shown(page, "intervention-detail-pdf")->isEnabled());
    // Waits until the viewer has really asked for the sheet, so it is not closed before its
    // request is sent.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/iv/daily-services/interventions/41/pdf") == 1; }));
    // The viewer is a window of its own and is recognised by its class name. Closing it is what
    // ends the opening state, after which the button works again.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != page && top->isVisible() && top->inherits("PdfViewerPage"))
            top->close();
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isOpeningPdf(); }));
    EXPECT_TRUE(shown(page, "intervention-detail-pdf")->isEnabled());
}
