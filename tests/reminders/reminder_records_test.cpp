/*
 * Feeds small JSON texts to the reminder records and checks what is read from them, with no
 * backend or widget involved. The first test covers the schedule line of a template; the second
 * covers ids, defaults, the step from template to rule, and the template library. Much of it is
 * about input of the wrong kind, which is converted, replaced by a default, skipped or refused
 * depending on the field.
 */
#include "core/reminders/reminder_models.h"
#include "core/utils/exceptions.h"

#include <gtest/gtest.h>

namespace {

ReminderTemplate templateOf(const char* json) { return ReminderTemplate::fromJson(Json::parse(json)); }

} // namespace

TEST(ReminderRecords, ScheduleOfTemplates)
{
    // Days are sorted, and three or more in a row become a range: 3, 2, 4 gives "Mar–jeu", while
    // 6, 7 stays a list. A missing time is 09:00 and a missing month day is 1. Minutes become
    // whole hours rounded down, so 90 gives 1 h and 30 gives 0 h; zero or a fraction drops the
    // "urgent" part.
    const struct {
        const char* json;
        QString expected;
    } cases[] = {
        {R"({"recurrence":{"frequency":"weekly","weekdays":[1,2,3,4,5],"time":"07:30"}})", "Lun–ven · 07:30"},
        {R"({"recurrence":{"frequency":"weekly","weekdays":[5,1,3]}})", "Lun, mer, ven · 09:00"},
        {R"({"recurrence":{"frequency":"weekly","weekdays":[6,7]}})", "Sam, dim · 09:00"},
        {R"({"recurrence":{"frequency":"weekly"}})", "Chaque semaine · 09:00"},
        {R"({"recurrence":{"frequency":"weekly","weekdays":["3","2","4"]}})", "Mar–jeu · 09:00"},
        // Off the week: no run; the ends of the week stand in.
        {R"({"recurrence":{"frequency":"weekly","weekdays":[0,1,2]}})", "Lun, lun, mar · 09:00"},
        {R"({"recurrence":{"frequency":"weekly","weekdays":[9,"x"]}})", "Lun, dim · 09:00"},
        {R"({"recurrence":{"frequency":"monthly","interval":3,"month_day":15}})", "Tous les 3 mois, le 15 · 09:00"},
        {R"({"recurrence":{"frequency":"monthly","interval":1}})", "Chaque mois, le 1 · 09:00"},
        {R"({"recurrence":{"frequency":"monthly","interval":"deux"}})", "Chaque mois, le 1 · 09:00"},
        {R"({"recurrence":{"interval":4,"time":"18:00"}})", "Chaque jour · 18:00"},
        {R"({"type":"automatic","conditions":{"severity_after_minutes":1440}})", "Automatique · urgent après 24 h"},
        {R"({"type":"automatic","conditions":{"severity_after_minutes":90}})", "Automatique · urgent après 1 h"},
        {R"({"type":"automatic","conditions":{"severity_after_minutes":30}})", "Automatique · urgent après 0 h"},
        {R"({"type":"automatic","conditions":{"severity_after_minutes":0}})", "Automatique"},
        {R"({"type":"automatic","conditions":{"severity_after_minutes":90.5}})", "Automatique"},
        {R"({"type":"automatic"})", "Automatique"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(templateOf(c.json).schedule(), c.expected) << c.json;
    // An empty list stands for no particular day, and two neighbours are too few for a range.
    EXPECT_EQ(ReminderTemplate::_weekdays({}), "Chaque semaine");
    EXPECT_EQ(ReminderTemplate::_weekdays({1, 2}), "Lun, mar");
    EXPECT_EQ(ReminderTemplate::_weekdays({1, 2, 3, 4, 5, 6, 7}), "Lun–dim");
}

TEST(ReminderRecords, IdsRulesAndLibrary)
{
    // The two records read ids differently. A template cuts a number towards zero, so -7.9 gives
    // -7, and ignores text. A rule takes whole numbers and numeric text, and anything else becomes
    // 0. 1e300 does not fit a qint64 and is refused by both.
    const struct {
        const char* id;
        std::optional<qint64> templateId;
        qint64 ruleId;
    } ids[] = {
        {"7", 7, 7}, {"7.9", 7, 0}, {"-7.9", -7, 0}, {"\"7\"", std::nullopt, 7}, {"\"sept\"", std::nullopt, 0},
        {"null", std::nullopt, 0}, {"1e300", std::nullopt, 0},
    };
    for (const auto& c : ids) {
        // The id is pasted in as raw JSON, so each case chooses its own type; the text cases bring
        // their own quotes.
        const std::string json = std::string(R"({"id":)") + c.id + "}";
        EXPECT_EQ(ReminderTemplate::fromJson(Json::parse(json)).id, c.templateId) << c.id;
        EXPECT_EQ(ReminderRuleModel::fromJson(Json::parse(json)).id, c.ruleId) << c.id;
    }

    const ReminderTemplate shared = templateOf(
        R"({"key":"inventaire","origin":"company","type":"recurring","source_code":"stock","title":"Inventaire",)"
        R"("description":"Compter","severity":"important","conditions":{"a":1},"recurrence":{"frequency":"weekly","weekdays":[1]},)"
        R"("notifications":{"push":true},"can_delete":1})");
    EXPECT_TRUE(shared.fromCompany());
    // The number 1 is not read as true here.
    EXPECT_FALSE(shared.canDelete);
    // The rule made from a template is a new one: id 0, the scope "mine", active, and nothing
    // pending. The content is carried over.
    const ReminderRuleModel rule = shared.toRule();
    EXPECT_EQ(rule.id, 0);
    EXPECT_EQ(rule.scope, "mine");
    EXPECT_TRUE(rule.active);
    EXPECT_EQ(rule.type, "recurring");
    EXPECT_EQ(rule.sourceCode, "stock");
    EXPECT_EQ(rule.severity, "important");
    EXPECT_EQ(rule.recurrence, shared.recurrence);
    EXPECT_EQ(rule.notifications["push"], true);
    EXPECT_EQ(rule.pendingCount, 0);

    const ReminderTemplate bare = templateOf("{}");
    EXPECT_EQ(bare.origin, "tiskrel");
    EXPECT_EQ(bare.category, "general");
    EXPECT_EQ(bare.moduleCode, "general");
    EXPECT_FALSE(bare.fromCompany());
    // Text is accepted for the count but not for the flag: "4" gives 4, while "true" leaves the
    // rule inactive.
    const ReminderRuleModel bareRule = ReminderRuleModel::fromJson(Json::parse(R"({"active":"true","pending_count":"4"})"));
    EXPECT_EQ(bareRule.type, "automatic");
    EXPECT_FALSE(bareRule.active);
    EXPECT_EQ(bareRule.pendingCount, 4);

    const ReminderTemplateLibrary library = ReminderTemplateLibrary::fromJson(Json::parse(
        R"({"data":[{"key":"b"},"skipped",{"key":"a"}],"meta":{"categories":{"stock":"Stock","achats":"Achats","rh":3},"imported":["b",2]}})"));
    // The entry that is not an object is skipped without failing the rest.
    ASSERT_EQ(library.templates.size(), 2);
    EXPECT_EQ(library.templates[1].key, "a");
    ASSERT_EQ(library.categories.size(), 3);
    // Categories keep the order of the document, "stock" before "achats", and are not sorted by
    // name. Numbers among the labels and the imported keys become text.
    EXPECT_EQ(library.categories[0], (QPair<QString, QString>{"stock", "Stock"}));
    EXPECT_EQ(library.categories[1].first, "achats");
    EXPECT_EQ(library.categories[2].second, "3");
    EXPECT_EQ(library.imported, (QSet<QString>{"b", "2"}));
    // A "meta" of the wrong kind is read as if it were empty, unlike the lists below.
    EXPECT_TRUE(ReminderTemplateLibrary::fromJson(Json::parse(R"({"meta":[]})")).templates.isEmpty());

    // Lists of the wrong kind fail the reading.
    for (const char* wrong : {R"({"data":{}})", R"({"meta":{"imported":"b"}})", R"({"data":[{"recurrence":{"weekdays":"1"}}]})"})
        EXPECT_THROW(ReminderTemplateLibrary::fromJson(Json::parse(wrong)), FormatException) << wrong;
    EXPECT_THROW(ReminderRuleModel::fromJson(Json::parse(R"({"recurrence":{"weekdays":1}})")), FormatException);
}
