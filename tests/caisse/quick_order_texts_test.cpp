/*
 * Checks the French texts of the quick order: amounts, dates, weekday and month names, and a
 * client's name, phone and contact line. Each test is a table of inputs beside the exact text
 * expected, and no state passes from one case to the next.
 */
#include "caisse/quick_order/quick_order_texts.h"

#include <gtest/gtest.h>

TEST(QuickOrderTexts, MoneyAndDays)
{
    // Amounts are in cents. The expected texts hold a no-break space before the euro sign and a
    // narrow one between thousands, so an ordinary space would fail. 5 is padded to "0,05" and
    // -150 keeps its sign in front.
    for (auto [cents, text] : std::initializer_list<std::pair<qint64, const char*>>{
             {1234, "12,34\u00A0€"}, {123456, "1\u202F234,56\u00A0€"}, {-150, "-1,50\u00A0€"}, {5, "0,05\u00A0€"}, {0, "0,00\u00A0€"}})
        EXPECT_EQ(money(cents), QString::fromUtf8(text)) << cents;

    const QDateTime monday(QDate(2026, 1, 5), QTime(23, 59));
    EXPECT_EQ(shortDate(monday), "05/01/2026");
    // The year is not padded to four digits: 987 stays "987", while day and month always take two.
    EXPECT_EQ(shortDate(QDate(987, 11, 12)), "12/11/987");
    EXPECT_EQ(longDate(monday), "lundi 5 janvier");
    EXPECT_EQ(longDate(QDateTime(QDate(2026, 3, 14), QTime(0, 0))), "samedi 14 mars");

    const char* weekdays[] = {"Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi", "Dimanche"};
    const char* shortDays[] = {"lun.", "mar.", "mer.", "jeu.", "ven.", "sam.", "dim."};
    for (int day = 1; day <= 7; ++day) {
        EXPECT_EQ(orderWeekdayName(day), QString::fromUtf8(weekdays[day - 1]));
        EXPECT_EQ(orderWeekdayShortName(day), QString::fromUtf8(shortDays[day - 1]));
    }
    EXPECT_EQ(orderMonthShortName(1), "janv.");
    EXPECT_EQ(orderMonthShortName(2), QString::fromUtf8("févr."));
    EXPECT_EQ(orderMonthShortName(8), QString::fromUtf8("août"));
    EXPECT_EQ(orderMonthShortName(12), QString::fromUtf8("déc."));
    // Weekdays run from 1 for Monday to 7 for Sunday; 0 gives an empty text.
    EXPECT_TRUE(orderWeekdayName(0).isEmpty());
}

TEST(QuickOrderTexts, ClientTexts)
{
    struct Case {
        const char* record;
        const char* name;
        const char* phone;
        const char* contact;
    };
    // A display name is trimmed and wins unless it is blank or not a string; then first and last
    // name are joined, where a number counts as text ("Jean 7"). The company name comes next,
    // untrimmed, and "Client" last. An empty phone string hides the mobile number, while null or a
    // number lets it through.
    const Case cases[] = {
        {R"({"display_name":"  Anne Dupont ","first_name":"X"})", "Anne Dupont", "", ""},
        {R"({"display_name":"   ","first_name":"Jean","last_name":null})", "Jean", "", ""},
        {R"({"display_name":42,"first_name":"Jean","last_name":7})", "Jean 7", "", ""},
        {R"({"company_name":"   "})", "Client", "", ""},
        {R"({"first_name":null,"last_name":null,"company_name":"  Boulangerie SA "})", "  Boulangerie SA ", "", ""},
        {R"({"display_name":"A","phone":"","phone_mobile":"0470 11 22 33"})", "A", "", ""},
        {R"({"display_name":"A","phone":null,"phone_mobile":" 0470 11 22 33 "})", "A", "0470 11 22 33",
         "0470 11 22 33"},
        {R"({"display_name":"A","phone":12,"phone_mobile":"0470"})", "A", "0470", "0470"},
        {R"({"display_name":"A","email":"a@b.be","phone":" 02 123 "})", "A", "02 123", "a@b.be · 02 123"},
        {R"({"display_name":"A","email":" a@b.be "})", "A", "", " a@b.be "},
        {R"({})", "Client", "", ""},
    };
    for (const Case& test : cases) {
        const Json record = Json::parse(test.record);
        EXPECT_EQ(clientName(record), QString::fromUtf8(test.name)) << test.record;
        EXPECT_EQ(clientPhone(record), QString::fromUtf8(test.phone)) << test.record;
        EXPECT_EQ(clientContact(record), QString::fromUtf8(test.contact)) << test.record;
    }
}
