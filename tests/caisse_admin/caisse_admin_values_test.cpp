/*
 * Checks the pure value functions behind the caisse administration screens, without a backend or a
 * shown widget. Most tests feed a small JSON document or text to a static function and compare the
 * whole result: amounts and progress as displayed, typed objectives as cents, settings as merged
 * for a form or reduced for a save, and shortcut dates. The month test pins the shared clock and
 * has to release it afterwards.
 */
#include "caisse/caisse_admin_page.h"
#include "caisse/store_caisse_settings.h"
#include "core/settings_kit/settings_paths.h"
#include "core/utils/clock.h"

#include <QTimeZone>

#include <gtest/gtest.h>

// Through the kit's formatter: two decimals, a comma, grouped thousands, "€" kept on the line.
TEST(CaisseAdminValues, EurosGoThroughTheKitsFormatter)
{
    // Amounts are in cents: 123456 gives 1 234,56 and 5 needs padding to 0,05. The thousands
    // separator is U+202F and the space before the sign U+00A0; an ordinary space would fail the
    // comparison.
    const std::pair<qint64, const char*> cases[] = {
        {123456, "1\u202F234,56\u00A0€"}, {0, "0,00\u00A0€"}, {5, "0,05\u00A0€"}, {100000000, "1\u202F000\u202F000,00\u00A0€"},
        {-250, "-2,50\u00A0€"},
    };
    for (const auto& [cents, text] : cases)
        EXPECT_EQ(_euros(cents), QString::fromUtf8(text)) << cents;
}

TEST(CaisseAdminValues, TheCurrentMonthIsTheLocalOne)
{
    Clock::setForTesting(QDateTime(QDate(2026, 3, 15), QTime(10, 0), Qt::LocalTime));
    EXPECT_EQ(_currentMonth(), QStringLiteral("2026-03"));
    // Late on the last day of a month, local time and UTC can disagree: in a zone west of UTC this
    // moment is already in December there, and a month taken from UTC would read 2026-12.
    Clock::setForTesting(QDateTime(QDate(2026, 11, 30), QTime(23, 0), Qt::LocalTime));
    EXPECT_EQ(_currentMonth(), QStringLiteral("2026-11"));
    // Lifts the pinned time, which would otherwise carry over into later tests.
    Clock::setForTesting(std::nullopt);
}

TEST(CaisseAdminValues, AnObjectiveIsReadInEurosWithACommaOrAPoint)
{
    // Three outcomes must stay distinct: blank input gives -1, "0" gives a real zero, and
    // unreadable or negative input gives no value. "0,29" guards against truncation, as 0.29 times
    // 100 falls just below 29 in binary; "0,005" shows that half a cent rounds up to 1.
    const std::pair<const char*, std::optional<qint64>> cases[] = {
        {"1250,5", 125050}, {" 1250.5 ", 125050}, {"", -1},      {"   ", -1},          {"0", 0},
        {"0,29", 29},       {"0,005", 1},         {"-3", std::nullopt}, {"1 250", std::nullopt},
        {"abc", std::nullopt}, {"12,5,3", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
    };
    for (const auto& [text, cents] : cases)
        EXPECT_EQ(CaisseObjectiveForm::_read(QString::fromUtf8(text)), cents) << text;
}

TEST(CaisseAdminValues, TheObjectiveLineTellsWhatWasSoldAgainstTheTarget)
{
    // A missing target reads the same as a null one. The percentage is taken from "progress" and
    // not worked out from the amounts: the last three rows have sold nothing yet show the figure
    // received.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"name":"Léa","target_minor":null,"achieved_minor":0,"progress":null})", "Réalisé 0,00\u00A0€ · pas d’objectif"},
        {R"({"name":"Léa"})", "Réalisé 0,00\u00A0€ · pas d’objectif"},
        {R"({"target_minor":100000,"achieved_minor":135000,"progress":135})", "Réalisé 1\u202F350,00\u00A0€ / 1\u202F000,00\u00A0€ (135,0\u00A0%)"},
        {R"({"target_minor":300000,"achieved_minor":125050,"progress":41.68})", "Réalisé 1\u202F250,50\u00A0€ / 3\u202F000,00\u00A0€ (41,7\u00A0%)"},
        // The progress through the kit's figures: halves away from zero on the
        // decimal received (printf's binary 41.65 gives 41,6), never "-0,0".
        {R"({"target_minor":100,"achieved_minor":0,"progress":41.65})", "Réalisé 0,00\u00A0€ / 1,00\u00A0€ (41,7\u00A0%)"},
        {R"({"target_minor":100,"achieved_minor":0,"progress":-0.04})", "Réalisé 0,00\u00A0€ / 1,00\u00A0€ (0,0\u00A0%)"},
        {R"({"target_minor":100,"achieved_minor":0,"progress":1234.56})", "Réalisé 0,00\u00A0€ / 1,00\u00A0€ (1\u202F234,6\u00A0%)"},
    };
    for (const auto& [seller, line] : cases)
        EXPECT_EQ(CaisseSectionView::_objectiveLine(json::parse(seller)), QString::fromUtf8(line)) << seller;
    // The share for the bar is progress divided by 100 and held between 0 and 1, so 135 fills the
    // bar and -4 leaves it empty. A null progress gives no share at all, which differs from 0.
    EXPECT_EQ(CaisseSectionView::_objectiveShare(json::parse(R"({"progress":null})")), std::nullopt);
    EXPECT_EQ(CaisseSectionView::_objectiveShare(json::parse(R"({"progress":135})")), 1.0);
    EXPECT_EQ(CaisseSectionView::_objectiveShare(json::parse(R"({"progress":-4})")), 0.0);
    EXPECT_DOUBLE_EQ(*CaisseSectionView::_objectiveShare(json::parse(R"({"progress":42.5})")), 0.425);
}

TEST(CaisseAdminValues, AnOutboxEntryWithoutErrorShowsOnlyItsCounts)
{
    EXPECT_EQ(CaisseSectionView::_outboxLine(json::parse(R"({"line_count":3,"attempts":2,"last_error":null})")),
              QStringLiteral("3 ligne(s) · 2 essai(s)"));
    EXPECT_EQ(CaisseSectionView::_outboxLine(json::parse(R"({"line_count":1,"attempts":5,"last_error":"Dépôt introuvable"})")),
              QStringLiteral("1 ligne(s) · 5 essai(s) · Dépôt introuvable"));
}

TEST(CaisseAdminValues, CleaningDropsEmptyValuesAndEmptyGroups)
{
    // Null values go, but false is a real setting and stays. quick_order loses its one key and so
    // disappears as a group, and "stray" is dropped because it is not a group.
    const Json values = json::parse(R"({
        "ticket":{"auto_send_mode":"legacy","auto_send_method_id":null},
        "quick_order":{"ticket_copies":null},
        "printer":{"enabled":false,"host":null,"port":null,"auto_print":true,"open_drawer_on_cash":false},
        "stray":"x"})");
    EXPECT_EQ(_cleanCaisseSettings(values), json::parse(R"({
        "ticket":{"auto_send_mode":"legacy"},
        "printer":{"enabled":false,"auto_print":true,"open_drawer_on_cash":false}})"));
    EXPECT_EQ(_cleanCaisseSettings(Json()), Json::object());
}

TEST(CaisseAdminValues, TheCompanyGroupsReplaceTheEffectiveOnesWhole)
{
    const Json document = CaisseSectionView::_settingsDocument(json::parse(R"({
        "settings":{"display":{"price_mode":"ht"}},
        "effective_settings":{"display":{"price_mode":"ttc","show_reference":true},"printer":{"paper_mm":80,"enabled":true}},
        "sending_methods":[{"id":3,"name":"SMS","channel":"sms","active":true},{"id":4,"name":"Mail","channel":"email","active":false},
                           {"id":5,"name":"Courriel","channel":"email","active":true}]})"));
    // show_reference is gone although the effective group has it: a group set by the company is
    // taken whole, not merged key by key. The printer group, absent from "settings", comes from
    // the effective side.
    EXPECT_EQ(document["display"], json::parse(R"({"price_mode":"ht"})"));
    EXPECT_EQ(document["printer"]["enabled"], true);
    // Choices are filed under the field's key and map an id to "name · channel". Method 4 is
    // inactive and not stored, so it is left out.
    EXPECT_EQ(document["_options"], json::parse(R"({"ticket.auto_send_method_id":{"3":"SMS · sms","5":"Courriel · email"}})"));
}

TEST(CaisseAdminValues, AStoredMethodNoLongerActiveStaysAmongTheChoices)
{
    const Json document = CaisseSectionView::_settingsDocument(json::parse(R"({
        "settings":{"ticket":{"auto_send_mode":"selected","auto_send_method_id":7}},
        "effective_settings":{},
        "sending_methods":[{"id":7,"name":"Ancien","channel":"sms","active":false},{"id":8,"name":"SMS","channel":"sms","active":true}]})"));
    // Method 7 is inactive but still stored, so it stays selectable under a label that carries its
    // id; without that entry the form would have no choice matching the saved value.
    EXPECT_EQ(document["_options"]["ticket.auto_send_method_id"],
              json::parse(R"({"8":"SMS · sms","7":"Méthode sélectionnée indisponible · 7"})"));
}

TEST(CaisseAdminValues, TheCompanyFormHasNoPaperWidth)
{
    QStringList keys;
    for (const SettingsField& field : CaisseSectionView::_settingsFields())
        keys.append(field.key);
    // The count, the first key and the last key pin the form's extent, so adding, removing or
    // moving a field at either end means updating these checks.
    EXPECT_EQ(keys.size(), 15);
    EXPECT_FALSE(keys.contains(QStringLiteral("printer.paper_mm")));
    EXPECT_EQ(keys.first(), QStringLiteral("ticket.auto_send_mode"));
    EXPECT_EQ(keys.last(), QStringLiteral("printer.open_drawer_on_cash"));
}

TEST(CaisseAdminValues, AStoreSaveSendsOnlyTheKeysThatHoldAValue)
{
    // The form delivers text: "0" and "1" become booleans and "80" a number, while the method id
    // "12" stays text. Empty text and null are left out so that the store keeps inheriting those
    // keys, and display, having no value left, is dropped entirely.
    const Json values = json::parse(R"({
        "printer":{"enabled":"0","host":null,"port":9100,"paper_mm":"80","auto_print":"","open_drawer_on_cash":"1"},
        "ticket":{"auto_send_mode":"","auto_send_method_id":"12"},
        "quick_order":{"ticket_copies":null,"show_prices":"","quantity_rules":"guide"},
        "display":{"price_mode":"","show_reference":""}})");
    EXPECT_EQ(StoreCaisseSettingsPage::_settingsBody(values), json::parse(R"({
        "printer":{"enabled":false,"port":9100,"paper_mm":80,"open_drawer_on_cash":true},
        "ticket":{"auto_send_method_id":"12"},
        "quick_order":{"quantity_rules":"guide"}})"));
    EXPECT_EQ(StoreCaisseSettingsPage::_settingsBody(Json::object()), Json::object());
}

TEST(CaisseAdminValues, ShortcutDatesAreWrittenInFrench)
{
    EXPECT_EQ(QuickOrderDateShortcutsSettings::_frenchDate(QDate(2026, 12, 25)), QStringLiteral("25 décembre 2026"));
    EXPECT_EQ(QuickOrderDateShortcutsSettings::_frenchDate(QDate(2027, 2, 1)), QStringLiteral("1 février 2027"));
    // Surrounding blanks are tolerated, but a missing date or one in day/month/year form gives no
    // value.
    EXPECT_EQ(QuickOrderDateShortcutsSettings::_dateOf(json::parse(R"({"date":" 2026-08-15 "})")), QDate(2026, 8, 15));
    EXPECT_EQ(QuickOrderDateShortcutsSettings::_dateOf(json::parse(R"({"label":"Noël"})")), std::nullopt);
    EXPECT_EQ(QuickOrderDateShortcutsSettings::_dateOf(json::parse(R"({"date":"25/12/2026"})")), std::nullopt);
}
