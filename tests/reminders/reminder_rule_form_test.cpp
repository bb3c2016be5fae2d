/*
 * Drives the form that creates or edits a reminder rule and compares the body it sends, character
 * for character in several tests. open() chooses the starting point, which may be nothing, a
 * stored rule, a type or a template, and waits until the sources have loaded. The helpers then act
 * on the fields by key, and saved() presses the button and returns the body received. Other tests
 * cover the form's own checks, a refusal by the server and the icons of the type switch.
 */
#include "core/config/app_config.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/widgets/form_fields.h"
#include "reminders/reminder_rule_form_page.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// "can_view_company" is what lets the form offer the company scope; one test below replaces this
// answer to take it away.
const QByteArray kSources =
    R"({"data":[{"code":"intervention.pending_validation","label":"Intervention à valider"},{"code":"devis.unsigned","label":"Devis non signé"}],"can_view_company":true})";

class ReminderRuleFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=%1/main\n").arg(backend.baseUrl()));
        backend.on("GET", "/main/reminder-sources", 200, kSources);
        backend.on("POST", "/main/reminder-rules", 201, R"({"data":{"id":9}})");
        // Only rule 4 has an update route, which is why the stored rules in these tests carry that
        // id.
        backend.on("PUT", "/main/reminder-rules/4", 200, R"({"data":{"id":4}})");
    }
    void TearDown() override
    {
        // The form goes before the configuration it was working with.
        form.reset();
        AppConfig::unload();
    }

    ReminderRuleFormPage* open(std::optional<ReminderRuleModel> rule = std::nullopt, std::optional<QString> type = std::nullopt,
                               std::optional<ReminderTemplate> fromTemplate = std::nullopt)
    {
        form = std::make_unique<ReminderRuleFormPage>(std::move(rule), std::move(type), std::move(fromTemplate));
        form->resize(720, 1400);
        form->show();
        // The choices of source and scope depend on this answer, so a test must not touch them
        // earlier.
        EXPECT_TRUE(kit::waitUntil([this] { return form->sourcesLoaded(); }));
        return form.get();
    }
    template <typename T = QWidget>
    T* find(const QString& key) const
    {
        T* widget = kit::byKey<T>(form.get(), key);
        EXPECT_TRUE(widget) << key.toStdString();
        return widget;
    }
    void choose(const QString& key, const QVariant& data)
    {
        auto* box = find<QComboBox>(key);
        const int index = box->findData(data);
        // findData() gives -1 when the box has no such entry.
        ASSERT_GE(index, 0);
        box->setCurrentIndex(index);
        // Qt emits activated() only for a choice made by the user, not for setCurrentIndex(), so
        // the signal is sent by hand to act like one.
        emit box->activated(index);
    }
    void segment(const QString& key) { kit::click(find<QPushButton>(key)); }
    // Qt reports setText() through textChanged() but not through textEdited().
    void setText(const QString& key, const QString& text) { find<QLineEdit>(key)->setText(text); }
    QByteArray saved(const QString& method = QStringLiteral("POST"), const QString& path = QStringLiteral("/main/reminder-rules"))
    {
        kit::click(find<QPushButton>(QStringLiteral("rule-save")));
        // Waits for exactly one request on the route, so it suits a single save per test. It
        // returns when the request has arrived, which can be before the form has handled the
        // answer.
        EXPECT_TRUE(kit::waitUntil([&] { return backend.count(method, path) == 1; }));
        const auto requests = backend.requests(method, path);
        return requests.isEmpty() ? QByteArray() : requests[0].body;
    }
    QString fieldError(const QString& key) const
    {
        QWidget* field = kit::byKey<QWidget>(form.get(), key);
        // The error belongs to the decorated field around the input, so the search climbs from the
        // widget through its parents. An empty text is returned if there is none.
        for (QWidget* up = field; up; up = up->parentWidget())
            if (auto* decorated = qobject_cast<TiskrelDecoratedField*>(up))
                return decorated->errorText();
        return {};
    }

    FakeBackend backend;
    TestSession session;
    std::unique_ptr<ReminderRuleFormPage> form;
};

ReminderRuleModel ruleOf(const char* json) { return ReminderRuleModel::fromJson(Json::parse(json)); }

} // namespace

TEST_F(ReminderRuleFormTest, InitialValuesComeFromTheStoredRule)
{
    struct Case {
        const char* rule;
        const char* age;
        const char* unit;
        QTime time;
        QList<int> weekdays;
    };
    // The age is shown in the largest unit that divides it: 2880 minutes are 2 days, "120" is 2
    // hours, and 90 stays in minutes. Zero stays in minutes too. Without a recurrence the form
    // starts at 09:00 on day 1; the seconds of a stored time are dropped and the unreadable day
    // "x" becomes 1.
    const QList<Case> cases{
        {R"({"id":4,"type":"automatic","conditions":{"min_age_minutes":2880}})", "2", "days", {9, 0}, {1}},
        {R"({"id":4,"type":"automatic","conditions":{"min_age_minutes":90}})", "90", "minutes", {9, 0}, {1}},
        {R"({"id":4,"type":"automatic","conditions":{"min_age_minutes":"120"}})", "2", "hours", {9, 0}, {1}},
        {R"({"id":4,"type":"recurring","conditions":{"min_age_minutes":0},"recurrence":{"time":"07:30:00","weekdays":["5","x"]}})", "0",
         "minutes", {7, 30}, {5, 1}},
    };
    for (const Case& c : cases) {
        open(ruleOf(c.rule));
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(find<QLineEdit>(QStringLiteral("rule-age"))->text(), QLatin1String(c.age));
        EXPECT_EQ(form->ageUnit(), QLatin1String(c.unit));
        EXPECT_EQ(form->time(), c.time);
        EXPECT_EQ(form->weekdays(), c.weekdays);
        // The type of a stored rule cannot be changed.
        EXPECT_FALSE(find(QStringLiteral("rule-type"))->isEnabled());
        EXPECT_EQ(form->title(), QStringLiteral("Modifier le rappel"));
    }
    // The form still open is that of the last case, whose age is 0.
    EXPECT_EQ(find<QLabel>(QStringLiteral("rule-age-helper"))->text(), QStringLiteral("0 = dès que l’élément est en attente."));
}

TEST_F(ReminderRuleFormTest, AnAutomaticRuleIsSentWithoutRecurrence)
{
    // Opened as recurring and then switched, so the check below also shows that the recurrence of
    // the first type is left out of the body.
    open(std::nullopt, QStringLiteral("recurring"));
    EXPECT_EQ(form->title(), QStringLiteral("Créer un rappel"));
    segment(QStringLiteral("rule-type-automatic"));
    choose(QStringLiteral("rule-source"), QStringLiteral("devis.unsigned"));
    // Choosing a source fills the title, which was still empty, with the source's label.
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("rule-title"))->text(), QStringLiteral("Devis non signé"));
    setText(QStringLiteral("rule-age"), QStringLiteral("90"));
    segment(QStringLiteral("rule-age-unit-hours"));
    // Changing the unit keeps the number typed: 90 minutes become 90 hours and are sent as 90 × 60
    // = 5400 minutes.
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("rule-age"))->text(), QStringLiteral("90"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("rule-age-helper"))->text(), QStringLiteral("Le rappel apparaîtra après 90 heures."));
    choose(QStringLiteral("rule-scope"), QStringLiteral("company"));
    EXPECT_EQ(saved(),
              R"({"type":"automatic","module_code":"intervention","source_code":"devis.unsigned","title":"Devis non signé",)"
              R"("description":"","scope":"company","severity":"normal","active":true,"dashboard_visible":true,)"
              R"("conditions":{"min_age_minutes":5400,"severity_after_minutes":1440},)"
              R"("notifications":{"push":false,"at_due_time":true,"remind_before_minutes":0}})");
    // A disabled button cannot start a second save with another click.
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("rule-save"))->isEnabled());
}

TEST_F(ReminderRuleFormTest, AWeeklyRuleKeepsTheDaysInTheOrderClicked)
{
    open();
    // The spaces around the title are there to be trimmed in the body.
    setText(QStringLiteral("rule-title"), QStringLiteral("  Relevé des compteurs "));
    choose(QStringLiteral("rule-frequency"), QStringLiteral("weekly"));
    // The list starts as 1. Clicking 5 gives 1, 5; the first click on 1 leaves 5, and the second
    // adds 1 at the end. The body sends the days in that order, unsorted.
    kit::click(find(QStringLiteral("rule-weekday-5")));
    kit::click(find(QStringLiteral("rule-weekday-1")));
    kit::click(find(QStringLiteral("rule-weekday-1")));
    EXPECT_EQ(form->weekdays(), (QList<int>{5, 1}));
    EXPECT_EQ(saved(),
              R"({"type":"recurring","module_code":"general","source_code":null,"title":"Relevé des compteurs",)"
              R"("description":"","scope":"mine","severity":"normal","active":true,"dashboard_visible":true,)"
              R"("conditions":{"min_age_minutes":0,"severity_after_minutes":1440},)"
              R"("notifications":{"push":false,"at_due_time":true,"remind_before_minutes":0},)"
              R"("recurrence":{"frequency":"weekly","interval":1,"time":"09:00","timezone":"Europe/Brussels","weekdays":[5,1]}})");
}

TEST_F(ReminderRuleFormTest, TheLastWeekdayCannotBeRemoved)
{
    open();
    choose(QStringLiteral("rule-frequency"), QStringLiteral("weekly"));
    kit::click(find(QStringLiteral("rule-weekday-1")));
    // A weekly rule needs at least one day, so the click on the only one left has no effect.
    EXPECT_EQ(form->weekdays(), (QList<int>{1}));
}

TEST_F(ReminderRuleFormTest, AMonthlyRuleWithBothDatesIsAnUpdateOfItsId)
{
    // Several values are stored in a looser form than the one sent back: "60" becomes the number
    // 60, "7:05" becomes "07:05", and the end date loses its time of day.
    open(ruleOf(R"({"id":4,"type":"recurring","title":"Loyer","scope":"company","severity":"urgent","active":false,)"
                R"("conditions":{"severity_after_minutes":"60"},"notifications":{"push":true,"remind_before_minutes":1440},)"
                R"("recurrence":{"frequency":"monthly","interval":2,"time":"7:05","month_day":28,)"
                R"("start_date":"2027-03-03","end_date":"2027-12-31T00:00:00Z"}})"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("rule-start-date-text"))->text(), QStringLiteral("2027-03-03"));
    // The rule has an id, so the save is a PUT on that id. A monthly recurrence carries the month
    // day and no weekdays.
    EXPECT_EQ(saved(QStringLiteral("PUT"), QStringLiteral("/main/reminder-rules/4")),
              R"({"type":"recurring","module_code":"general","source_code":null,"title":"Loyer","description":"",)"
              R"("scope":"company","severity":"urgent","active":false,"dashboard_visible":true,)"
              R"("conditions":{"min_age_minutes":0,"severity_after_minutes":60},)"
              R"("notifications":{"push":true,"at_due_time":true,"remind_before_minutes":1440},)"
              R"("recurrence":{"frequency":"monthly","interval":2,"time":"07:05","timezone":"Europe/Brussels","month_day":28,)"
              R"("start_date":"2027-03-03","end_date":"2027-12-31"}})");
}

TEST_F(ReminderRuleFormTest, ARuleFromATemplateCarriesItsKey)
{
    // The template gives only some of the fields; severity, scope and notifications in the body
    // below are the form's defaults.
    const ReminderTemplate entry = ReminderTemplate::fromJson(Json::parse(
        R"({"key":"daily-cash","type":"recurring","title":"Caisse du jour","description":"Compter la caisse",)"
        R"("recurrence":{"frequency":"daily","time":"18:30"}})"));
    open(std::nullopt, std::nullopt, entry);
    EXPECT_EQ(form->title(), QStringLiteral("Ajouter un rappel"));
    // The key of the template is sent between the source and the title. A daily recurrence has
    // neither weekdays nor a month day.
    EXPECT_EQ(saved(),
              R"({"type":"recurring","module_code":"general","source_code":null,"template_key":"daily-cash","title":"Caisse du jour",)"
              R"("description":"Compter la caisse","scope":"mine","severity":"normal","active":true,"dashboard_visible":true,)"
              R"("conditions":{"min_age_minutes":0,"severity_after_minutes":1440},)"
              R"("notifications":{"push":false,"at_due_time":true,"remind_before_minutes":0},)"
              R"("recurrence":{"frequency":"daily","interval":1,"time":"18:30","timezone":"Europe/Brussels"}})");
}

TEST_F(ReminderRuleFormTest, TheAgeIsLimitedToOneYear)
{
    struct Case {
        const char* typed;
        const char* unit;
        const char* error;
    };
    // A year is 365 days, or 8760 hours, or 525600 minutes. 366 days and 8761 hours are just above
    // it, and 365 days is the highest value accepted in days. A negative number or a decimal comma
    // is refused as not valid, whatever its size.
    const QList<Case> cases{
        {"366", "rule-age-unit-days", "La durée ne peut pas dépasser un an."},
        {"8761", "rule-age-unit-hours", "La durée ne peut pas dépasser un an."},
        {"-1", "rule-age-unit-minutes", "Indiquez une durée valide."},
        {"1,5", "rule-age-unit-minutes", "Indiquez une durée valide."},
        // Exactly one year; saved, so it comes last.
        {"365", "rule-age-unit-days", ""},
    };
    // The title and the source are already filled in, so the age is the only thing that can stop a
    // save.
    open(ruleOf(R"({"id":4,"type":"automatic","title":"Suivi","source_code":"devis.unsigned"})"));
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The number is set before the unit, which is fine because a change of unit does not
        // convert it.
        setText(QStringLiteral("rule-age"), QLatin1String(c.typed));
        segment(QLatin1String(c.unit));
        kit::click(find<QPushButton>(QStringLiteral("rule-save")));
        kit::settle();
        EXPECT_EQ(fieldError(QStringLiteral("rule-age")), QString::fromUtf8(c.error));
        if (QByteArray(c.error).isEmpty())
            ++sent;
    }
    // Only the last case adds to the count, so a single PUT also shows that the refused ages sent
    // nothing.
    EXPECT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/main/reminder-rules/4") == sent; }));
}

TEST_F(ReminderRuleFormTest, WithoutTheRightTheCompanyScopeIsSavedAsMine)
{
    // The text "true" is not the boolean, so the right is not granted. The route is replaced
    // before open() because the form asks for the sources as it opens.
    backend.on("GET", "/main/reminder-sources", 200, R"({"data":[],"can_view_company":"true"})");
    open(ruleOf(R"({"id":4,"type":"recurring","title":"Équipe","scope":"company"})"));
    EXPECT_EQ(find<QComboBox>(QStringLiteral("rule-scope"))->count(), 1);
    // The stored scope was "company"; with only one scope on offer, the save sends "mine".
    EXPECT_TRUE(saved(QStringLiteral("PUT"), QStringLiteral("/main/reminder-rules/4")).contains(R"("scope":"mine")"));
}

TEST_F(ReminderRuleFormTest, ARefusedSaveKeepsTheFormAndShowsWhy)
{
    backend.on("POST", "/main/reminder-rules", 422, R"({"errors":{"title":["Ce titre existe déjà."]}})");
    open();
    // The first click meets an empty title: the form refuses by itself, marks the field and sends
    // nothing.
    kit::click(find<QPushButton>(QStringLiteral("rule-save")));
    kit::settle();
    EXPECT_EQ(fieldError(QStringLiteral("rule-title")), QStringLiteral("Indiquez un titre."));
    EXPECT_EQ(backend.count("POST", "/main/reminder-rules"), 0);
    setText(QStringLiteral("rule-title"), QStringLiteral("Inventaire"));
    // Called for its click and its wait; the body does not matter here.
    saved();
    // The request has arrived but its answer may not have been handled yet, and the message comes
    // only with the answer.
    ASSERT_TRUE(kit::waitUntil([this] { return !form->isSaving(); }));
    auto* bar = kit::byKey<TiskrelSnackBar>(form.get(), QStringLiteral("tiskrel-snack-bar"));
    ASSERT_TRUE(bar);
    // The server's message for the field is shown in the bar, without the name of the field.
    EXPECT_EQ(bar->text(), QStringLiteral("Ce titre existe déjà."));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("rule-title"))->text(), QStringLiteral("Inventaire"));
    // The form stays open with its text and the button works again, so the user can correct the
    // title and retry.
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("rule-save"))->isEnabled());
}

namespace {

// Whether an icon holds solid pixels of that colour.
bool inked(const QIcon& icon, const QColor& colour)
{
    const QImage image = icon.pixmap(18, 18).toImage();
    // Only fully opaque pixels count: at the smoothed edges of an icon the colour is mixed with
    // transparency. The loop uses the image's own size, which is larger than 18 on a screen with a
    // higher pixel ratio.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor pixel = image.pixelColor(x, y); pixel.alpha() == 255 && pixel.rgb() == colour.rgb())
                return true;
    return false;
}

} // namespace

// The chosen type's segment is filled with the primary colour: its icon is
// drawn in the segment's ink, the other one in the primary colour.
TEST_F(ReminderRuleFormTest, TheChosenTypeShowsItsIcon)
{
    open(std::nullopt, QStringLiteral("recurring"));
    auto* automatic = find<QPushButton>(QStringLiteral("rule-type-automatic"));
    auto* recurring = find<QPushButton>(QStringLiteral("rule-type-recurring"));
    const TiskrelColors& c = TiskrelTheme::colors(form.get());
    // If both colours were the same, the checks below could not tell a chosen segment from the
    // other.
    ASSERT_NE(c.primary.rgb(), c.onPrimary.rgb());
    EXPECT_TRUE(inked(recurring->icon(), c.onPrimary));
    EXPECT_FALSE(inked(recurring->icon(), c.primary));
    EXPECT_TRUE(inked(automatic->icon(), c.primary));
    // After the switch the two icons must trade colours, so they have to be drawn again and not
    // only once when the form is built.
    segment(QStringLiteral("rule-type-automatic"));
    EXPECT_TRUE(inked(automatic->icon(), c.onPrimary));
    EXPECT_TRUE(inked(recurring->icon(), c.primary));
}
