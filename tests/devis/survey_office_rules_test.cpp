/*
 * Checks with GoogleTest the functions that turn survey JSON into form starting values, display
 * text and request bodies. Inputs are written as JSON literals, parsed by one small helper, passed
 * to the function under test, and the result is compared as a JSON value, as dumped text or as a
 * QString. Bodies take two steps: a change function builds a fragment, then officeBody joins it to
 * the survey's title. The tests share no mutable state, so they can run alone or in any order.
 */
#include "devis/survey_office_rules.h"

#include <gtest/gtest.h>

namespace {

// Takes any JSON value, not just objects: bare numbers, strings and null are passed as whole
// documents further down.
Json j(const char* text) { return json::parse(QByteArray(text)); }

// Both answers need "manage" to be the boolean true; 1 and "true" count as no permission. A survey
// is editable while both dates are missing or null. Pricing opens once finalized_at is set, and a
// later quoted_at does not close it. With quoted_at alone, neither is allowed.
TEST(SurveyOfficeRules, EditingAndPricingRules)
{
    struct Case {
        const char* survey;
        const char* capabilities;
        bool editable;
        bool pricing;
    };
    const Case cases[] = {
        {R"({})", R"({"manage":true})", true, false},
        {R"({"finalized_at":null,"quoted_at":null})", R"({"manage":true})", true, false},
        {R"({})", R"({"manage":1})", false, false},
        {R"({})", R"({"manage":"true"})", false, false},
        {R"({})", R"({})", false, false},
        {R"({"quoted_at":"2026-03-01"})", R"({"manage":true})", false, false},
        {R"({"finalized_at":"2026-03-01"})", R"({"manage":true})", false, true},
        {R"({"finalized_at":"2026-03-01","quoted_at":"2026-03-02"})", R"({"manage":true})", false, true},
        {R"({"finalized_at":"2026-03-01"})", R"({"manage":1})", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(survey_office::editable(j(c.survey), j(c.capabilities)), c.editable) << c.survey << c.capabilities;
        EXPECT_EQ(survey_office::pricingAllowed(j(c.survey), j(c.capabilities)), c.pricing) << c.survey << c.capabilities;
    }
    EXPECT_TRUE(survey_office::photovoltaic(j(R"({"type":{"key":"photovoltaique"}})")));
    EXPECT_FALSE(survey_office::photovoltaic(j(R"({"type":{"key":"renovation"}})")));
    // The key is read only from inside a type object, so a plain string with the matching text
    // does not count.
    EXPECT_FALSE(survey_office::photovoltaic(j(R"({"type":"photovoltaique"})")));
}

TEST(SurveyOfficeRules, NamesAndRooms)
{
    // French wins, and Dutch comes before English when French is missing. A plain string is its
    // own title, while an empty object or null gives an empty string rather than an error.
    const std::pair<const char*, const char*> names[] = {
        {R"({"fr":"Cuisine","nl":"Keuken"})", "Cuisine"}, {R"({"nl":"Keuken","en":"Kitchen"})", "Keuken"},
        {R"({})", ""}, {R"("Salon")", "Salon"}, {R"(null)", ""},
    };
    for (const auto& [name, title] : names)
        EXPECT_EQ(survey_office::titleOf(j(name)), QString::fromUtf8(title)) << name;

    // The room's own name beats the one from its reference item, which may be plain text or a
    // translated object.
    EXPECT_EQ(survey_office::roomTitle(j(R"({"custom_name":"Garage","reference_item":{"name":"Cave"}})")), QStringLiteral("Garage"));
    EXPECT_EQ(survey_office::roomTitle(j(R"({"reference_item":{"name":{"fr":"Cave"}}})")), QStringLiteral("Cave"));
    // The id is not used as a fallback name.
    EXPECT_EQ(survey_office::roomTitle(j(R"({"id":4})")), QString());
    // The form start copies the reference name into custom_name, so the field opens filled in.
    // Absent fields become empty strings, not null.
    EXPECT_EQ(survey_office::roomStart(j(R"({"reference_item":{"name":"Cave"},"notes":"Humide"})")),
              j(R"({"custom_name":"Cave","notes":"Humide"})"));
    EXPECT_EQ(survey_office::roomStart(j(R"({})")), j(R"({"custom_name":"","notes":""})"));
}

TEST(SurveyOfficeRules, OfficeBodiesOfEveryChange)
{
    // This title is added to each body whose change has none of its own; the information change
    // brings a title, and that one is kept.
    const Json survey = j(R"({"title":"Maison Dubois"})");
    struct Case {
        const char* kind;
        Json change;
        const char* body;
    };
    // Text is trimmed, and blank text is sent as "" rather than left out, as is the missing
    // description in the work case. Existing items are keyed by id under their collection, whereas
    // a new room goes into an array, and a new work into an array under the id passed in. The
    // answer 4 stays a number, and is_option stays the string "1" or "0".
    const Case cases[] = {
        {"information",
         survey_office::informationChange(j(R"({"title":" Maison D. ","desired_work_date":"2026-04-01","general_notes":" Toit ","access_constraints":"","internal_notes":"  "})")),
         R"({"title":"Maison D.","desired_work_date":"2026-04-01","general_notes":"Toit","access_constraints":"","internal_notes":""})"},
        {"answer", survey_office::answerChange(QStringLiteral("7"), j(R"(4)")), R"({"title":"Maison Dubois","answers":{"7":4}})"},
        {"caption", survey_office::captionChange(QStringLiteral("3"), QStringLiteral(" Façade ")),
         R"({"title":"Maison Dubois","photos":{"3":{"caption":"Façade"}}})"},
        {"new room", survey_office::newRoomChange(j(R"({"custom_name":" Salon ","notes":""})")),
         R"({"title":"Maison Dubois","new_rooms":[{"custom_name":"Salon","notes":""}]})"},
        {"room", survey_office::roomChange(QStringLiteral("11"), j(R"({"custom_name":"Cuisine","notes":" Sol "})")),
         R"({"title":"Maison Dubois","rooms":{"11":{"custom_name":"Cuisine","notes":"Sol"}}})"},
        {"new work", survey_office::newWorkChange(QStringLiteral("11"), j(R"({"title":" Isoler ","description":"Laine","is_option":"1"})")),
         R"({"title":"Maison Dubois","new_works":{"11":[{"title":"Isoler","description":"Laine","is_option":"1"}]}})"},
        {"work", survey_office::workChange(QStringLiteral("21"), j(R"({"title":"Peindre","is_option":"0"})")),
         R"({"title":"Maison Dubois","works":{"21":{"title":"Peindre","description":"","is_option":"0"}}})"},
    };
    // Both sides go through the same dump, so the serialised form is what has to match, not just
    // the values.
    for (const Case& c : cases)
        EXPECT_EQ(json::dump(survey_office::officeBody(survey, c.change)), json::dump(j(c.body))) << c.kind;

    // A missing title and an empty answer are both sent as explicit nulls; neither key disappears
    // from the body.
    EXPECT_EQ(survey_office::officeBody(j(R"({})"), survey_office::answerChange(QStringLiteral("1"), Json())),
              j(R"({"title":null,"answers":{"1":null}})"));
}

TEST(SurveyOfficeRules, LocalFileNames)
{
    // Folders are cut at either slash style, whatever the platform running the test, while spaces
    // and accents in the name stay.
    EXPECT_EQ(survey_office::photoUploadName(QStringLiteral("/home/léa/Relevés/façade 1.webp")), QStringLiteral("façade 1.webp"));
    EXPECT_EQ(survey_office::photoUploadName(QStringLiteral("C:\\Photos\\toit.jpg")), QStringLiteral("toit.jpg"));
    EXPECT_EQ(survey_office::sheetFileName(QStringLiteral("42")), QStringLiteral("fiche-execution-42.pdf"));
    // Only properties are checked for these ids, not an exact name: the result must remain a
    // single path component with the usual prefix and suffix.
    for (const char* id : {"../x", "../../etc/passwd", "a/b\\c", ".."}) {
        const QString name = survey_office::sheetFileName(QString::fromUtf8(id));
        EXPECT_FALSE(name.contains(u'/') || name.contains(u'\\') || name.contains(QStringLiteral(".."))) << id << " " << name.toStdString();
        EXPECT_TRUE(name.startsWith(QStringLiteral("fiche-execution-")) && name.endsWith(QStringLiteral(".pdf"))) << id;
    }
}

TEST(SurveyOfficeRules, AnswersAndWorks)
{
    // An object is unwrapped only if it has a "value" key; otherwise it comes back whole, as does
    // a plain value.
    EXPECT_EQ(survey_office::answerValue(j(R"({"value":3,"unit":"m"})")), j("3"));
    EXPECT_EQ(survey_office::answerValue(j(R"({"unit":"m"})")), j(R"({"unit":"m"})"));
    EXPECT_EQ(survey_office::answerValue(j(R"("oui")")), j(R"("oui")"));
    // The bare value goes back: the stored object's sibling keys are not sent.
    EXPECT_EQ(survey_office::answerChange(QStringLiteral("5"), j("4")), j(R"({"answers":{"5":4}})"));

    // The second section holds a string where a question list is expected, and the lookup has to
    // get past it. The third question's label is blank, so it cannot serve as a title.
    const char* survey = R"({"template_version":{"sections":[{"questions":[{"id":"q1","key":"surface","label":{"fr":"Surface"}},
        {"id":"q2","key":"hauteur","label":{"nl":"Hoogte"}},{"id":"q3","key":"sans_titre","label":"  "}]},{"questions":"x"}]}})";
    // A question id match beats the key: "autre" still gives "Surface". Keys must match in full,
    // so "surface_terrasse" does not pick up "surface". With no usable label the key itself is
    // tidied: underscores become spaces, runs collapse, ends are trimmed and the first letter is
    // capitalised, turning "  _etat__du_tableau_ " into "Etat du tableau".
    const std::tuple<const char*, const char*> titles[] = {
        {R"({"survey_template_question_id":"q1","question_key":"autre"})", "Surface"},
        {R"({"question_key":"surface"})", "Surface"},
        {R"({"question_key":"hauteur"})", "Hoogte"},
        {R"({"question_key":"sans_titre"})", "Sans titre"},
        {R"({"question_key":"surface_terrasse"})", "Surface terrasse"},
        {R"({"question_key":"  _etat__du_tableau_ "})", "Etat du tableau"},
        {R"({"question_key":"déjà_vu"})", "Déjà vu"},
        {R"({})", ""},
    };
    for (const auto& [answer, title] : titles)
        EXPECT_EQ(survey_office::answerTitle(j(survey), j(answer)), QString::fromUtf8(title)) << answer;
    // A survey that is not an object has no template to search, so the title comes from the key.
    EXPECT_EQ(survey_office::answerTitle(j("[]"), j(R"({"question_key":"surface"})")), QStringLiteral("Surface"));

    // Numbers get a decimal comma and a narrow no-break space between thousands, and the unit is
    // dropped. Strings pass through untouched, so "12.5 m" keeps its point.
    const std::tuple<const char*, const char*> values[] = {
        {R"({"value":40.5,"unit":"m²"})", "40,5"}, {"1234.125", "1\u202F234,125"}, {"3", "3"}, {"-0.5", "-0,5"},
        {R"("12.5 m")", "12.5 m"},                {R"("Bon")", "Bon"},
    };
    for (const auto& [value, text] : values)
        EXPECT_EQ(survey_office::answerText(j(value)), QString::fromUtf8(text)) << value;

    // Only the boolean true marks an option here; "1" and 1 do not, even though the starting value
    // is itself written as "1" or "0". The separator stays when the description is missing, giving
    // " · Option".
    const std::tuple<const char*, const char*, const char*> works[] = {
        {R"({"description":"Laine","is_option":true})", "1", "Laine · Option"},
        {R"({"description":"Laine","is_option":"1"})", "0", "Laine"},
        {R"({"is_option":1})", "0", ""},
        {R"({"is_option":true})", "1", " · Option"},
        {R"({})", "0", ""},
    };
    for (const auto& [work, start, subtitle] : works) {
        EXPECT_EQ(survey_office::workOptionStart(j(work)), QString::fromUtf8(start)) << work;
        EXPECT_EQ(survey_office::workSubtitle(j(work)), QString::fromUtf8(subtitle)) << work;
    }
}

TEST(SurveyOfficeRules, EquipmentLines)
{
    EXPECT_EQ(survey_office::equipmentStart(QStringLiteral("catalogue")), j(R"({"mode":"catalogue","quantity":1})"));
    Json line = survey_office::equipmentStart(QStringLiteral("produit"));
    // The line is modified in place: mode and quantity survive, and an unknown price is stored as
    // null instead of being skipped.
    survey_office::takeProduct(line, QStringLiteral("p-1"), QStringLiteral("Onduleur"), Json());
    EXPECT_EQ(line, j(R"({"mode":"produit","quantity":1,"product_uuid":"p-1","designation":"Onduleur","sale_price":null})"));
    // Choosing another product on the same line replaces the earlier null price.
    survey_office::takeProduct(line, QStringLiteral("p-2"), QStringLiteral("Panneau"), j("125.05"));
    EXPECT_EQ(line["sale_price"], j("125.05"));
}

TEST(SurveyOfficeRules, PricingStartingValues)
{
    // The sale price comes before the purchase price, and a null one is passed over. Each may be a
    // bare number or an object with "amount"; with no price at all the result is 0.
    const std::pair<const char*, const char*> prices[] = {
        {R"({"sale_price":{"amount":12.5},"purchase_price":8})", "12.5"},
        {R"({"sale_price":null,"purchase_price":{"amount":8.25}})", "8.25"},
        {R"({"price":3})", "3"},
        {R"({})", "0"},
    };
    for (const auto& [result, price] : prices)
        EXPECT_EQ(survey_office::foundPrice(j(result)), j(price)) << result;

    // The description stands in for a missing name, the reference also fills supplier_reference,
    // and the price object is flattened to 1.2. The unit price is the sale price, 2.4, not the
    // purchase price.
    const Json found = survey_office::searchLineStart(
        j(R"({"id":9,"description":"Câble 3G2,5","reference":"C25","purchase_price":{"amount":1.2},"sale_price":2.4,"image_url":"http://img/x.png"})"),
        QString());
    EXPECT_EQ(found, j(R"({"quantity":1,"unit_price":2.4,"discount_percent":0,"designation":"Câble 3G2,5","reference":"C25",
        "purchase_price":1.2,"product_id":9,"supplier_item_id":null,"supplier_reference":"C25","supplier":"","image_url":"http://img/x.png"})"));
    EXPECT_EQ(survey_office::searchLineStart(j(R"({"name":"Tube","supplier_item_id":"S-1"})"), QStringLiteral("4"))["supplier"], j(R"("4")"));
    // An unknown purchase price reads as null, unlike foundPrice, which falls back to 0.
    EXPECT_EQ(survey_office::searchLineStart(j(R"({"name":"Tube"})"), QString())["purchase_price"], Json());

    // The reference is preferred to the supplier item id, and the separator is kept even when both
    // sides are empty.
    EXPECT_EQ(survey_office::searchResultLabel(j(R"({"name":"Tube","reference":"T1","supplier_item_id":"S"})")), QStringLiteral("Tube · T1"));
    EXPECT_EQ(survey_office::searchResultLabel(j(R"({"description":"Tube","supplier_item_id":"S"})")), QStringLiteral("Tube · S"));
    EXPECT_EQ(survey_office::searchResultLabel(j(R"({})")), QStringLiteral(" · "));

    EXPECT_EQ(survey_office::freeLineStart(), j(R"({"quantity":1,"unit_price":0,"discount_percent":0})"));

    // Cents to euros on exact decimals, half cents included; the "_minor" values go back as read.
    struct Edited {
        const char* line;
        const char* unit;
        const char* purchase;
    };
    // A missing purchase price gives null, but one present as null or as unreadable text gives 0.
    // Numeric strings are converted too: "451.5" cents becomes 4.515 euros, with no rounding to
    // whole cents.
    const Edited edited[] = {
        {R"({"unit_price_minor":1250,"purchase_price_minor":805})", "12.5", "8.05"},
        {R"({"unit_price_minor":1200})", "12", "null"},
        {R"({"unit_price_minor":"451.5","purchase_price_minor":"abc"})", "4.515", "0"},
        {R"({"unit_price_minor":null,"purchase_price_minor":null})", "0", "0"},
        {R"({"unit_price_minor":-1})", "-0.01", "null"},
    };
    for (const Edited& e : edited) {
        const Json given = j(e.line);
        const Json start = survey_office::editedLineStart(given);
        // Comparing text exposes stray binary digits in 8.05 and an unwanted ".0" on 12, which a
        // numeric comparison could let through.
        EXPECT_EQ(json::dump(start["unit_price"]), QByteArray(e.unit)) << e.line;
        EXPECT_EQ(json::dump(start["purchase_price"]), QByteArray(e.purchase)) << e.line;
        // Iterating over a named object matters: items() refers to it, so it must outlive the
        // loop.
        for (const auto& [key, value] : given.items())
            EXPECT_EQ(start[key], value) << e.line << key;
    }
}

TEST(SurveyOfficeRules, LabourAndTotals)
{
    const Json trades = j(R"([{"id":3,"label":"Électricien","hourly_rate_minor":5250},{"id":4,"label":"Couvreur","hourly_rate_minor":4800}])");
    // With no labour recorded, the form starts on the first trade with one hour; otherwise it
    // resumes the recorded trade and hours. The numeric trade id becomes a string for the form.
    const survey_office::LabourStart fresh = survey_office::labourStart(j(R"({"labours":[]})"), trades);
    EXPECT_EQ(fresh.tradeId, QStringLiteral("3"));
    EXPECT_EQ(fresh.hours, j("1"));
    const survey_office::LabourStart again = survey_office::labourStart(j(R"({"labours":[{"trade_id":4,"hours":2.5}]})"), trades);
    EXPECT_EQ(again.tradeId, QStringLiteral("4"));
    EXPECT_EQ(again.hours, j("2.5"));
    EXPECT_EQ(survey_office::labourBody(QStringLiteral("4"), j("2.5")), j(R"({"trade_id":4,"hours":2.5})"));
    // Checks the type separately, because an equality test can treat 4 and 4.0 as the same number.
    EXPECT_TRUE(survey_office::labourBody(QStringLiteral("4"), j("1"))["trade_id"].is_number_integer());
    EXPECT_EQ(survey_office::tradeLabel(trades[0]), QStringLiteral("Électricien · 52,50\u00a0€/h"));

    // Quantities and percentages drop trailing zeros, while amounts keep two decimals: 1250 cents
    // reads "12,50" and 5 cents "0,05". A missing discount is shown as 0.
    EXPECT_EQ(survey_office::materialSubtitle(j(R"({"quantity":1.5,"unit_price_minor":1250,"discount_percent":10})")),
              QStringLiteral("1,5 × 12,50\u00a0€ · remise 10 %"));
    EXPECT_EQ(survey_office::materialSubtitle(j(R"({"quantity":2,"unit_price_minor":5})")), QStringLiteral("2 × 0,05\u00a0€ · remise 0 %"));
    EXPECT_EQ(survey_office::labourSubtitle(j(R"({"hours":2.5,"hourly_rate_minor":5250})")), QStringLiteral("2,5 h × 52,50\u00a0€"));

    // The text note yields no row, and a numeric key without a known label appears under its own
    // name. Amounts and hours are formatted differently, and the rows come out in the order of the
    // input.
    const QList<survey_office::TotalRow> rows = survey_office::totalsRows(
        j(R"({"total_minor":123456,"note":"à revoir","hours":7.5,"margin_minor":-5,"custom_minor":1})"));
    // Stops the test on a wrong size, since the lines below index into the list.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].label, QStringLiteral("Total HT"));
    EXPECT_EQ(rows[0].value, QStringLiteral("1\u202f234,56\u00a0€"));
    EXPECT_EQ(rows[1].label, QStringLiteral("Heures de travail"));
    EXPECT_EQ(rows[1].value, QStringLiteral("7,5 h"));
    EXPECT_EQ(rows[2].label, QStringLiteral("Marge matériel"));
    EXPECT_EQ(rows[2].value, QStringLiteral("-0,05\u00a0€"));
    EXPECT_EQ(rows[3].label, QStringLiteral("custom_minor"));
    EXPECT_TRUE(survey_office::totalsRows(j(R"({})")).isEmpty());
    // A half cent from the server rounds away from zero.
    EXPECT_EQ(survey_office::totalsRows(j(R"({"sale_minor":450.5})"))[0].value, QStringLiteral("4,51\u00a0€"));
    // The sign must not change the rounding: -450.5 cents moves to -451, where rounding half up or
    // half to even would stop at -450.
    EXPECT_EQ(survey_office::totalsRows(j(R"({"sale_minor":-450.5})"))[0].value, QStringLiteral("-4,51\u00a0€"));
}

} // namespace
