/*
 * Checks how a work sheet is billed, from the plain values up to the panel that edits them. The
 * first tests drive the value classes, the parsers and the rounding without widgets; the next
 * builds the summary from snapshots of those values; the last ones type into the panel and follow
 * each edit to the summary, the proposed rate, the refusal message and the JSON sent. One rule
 * runs through them: amounts are rounded to the cent, half away from zero, on the decimals a
 * person reads, so what is shown and what is sent agree.
 */
#include "core/settings_kit/settings_appearance.h"
#include "core/ui/snack_bar.h"
#include "intervention/widgets/prestation_billing_blocks.h"
#include "intervention/widgets/prestation_billing_values.h"
#include "intervention/widgets/prestation_right_panel_content.h"
#include "prestation_sheets_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <memory>

using namespace prestation;
using Field = BillingValues::Field;

namespace {

// Times are in minutes. The stored and the default price per kilometre are equal, and so are the
// two pauses unless a test passes another pauseMinutes, which makes the pause differ from its
// reference of 30.
PrestationDetailData valuesTask(double work, double travel, bool pause, double pauseMinutes = 30)
{
    PrestationDetailData task;
    task.idDetail = 700;
    task.idIntervention = 700;
    task.tempsTravail = work;
    task.tempsDeplacement = travel;
    task.deduirePauseMidiParDefaut = pause;
    task.tempsPauseMidi = pauseMinutes;
    task.tempsPauseMidiParDefaut = 30;
    task.prixKm = 0.42;
    task.prixKmParDefaut = 0.42;
    task.tarifHoraire = 45;
    return task;
}

} // namespace

TEST(PrestationBillingValues, TotalsAmountsRatesAndFlags)
{
    // The quarter-hour total and the amounts.
    const struct {
        // Total is work plus travel, less a pause of 30 when deducted, rounded up to the quarter:
        // 125 + 41 - 30 = 136 gives 150. It stays between 0 and a day of 1440, so 20 - 30 gives 0,
        // and even 0.2 of a minute costs a full quarter.
        double work, travel;
        bool pause;
        double total;
    } totals[] = {{125, 40, true, 135}, {125, 41, true, 150}, {20, 0, true, 0}, {1500, 0, false, 1440}, {0.2, 0, false, 15}};
    for (const auto& row : totals) {
        const BillingValues values(valuesTask(row.work, row.travel, row.pause), 45, false);
        EXPECT_EQ(values.snapshot().totalMinutes, row.total) << row.work << "+" << row.travel;
    }
    {
        PrestationDetailData task = valuesTask(125, 40, true);
        task.distanceDeplacement = 37;
        const BillingValues values(task, 45, false);
        // Labour is 135 minutes at 45 an hour, 2.25 × 45 = 101.25; the distance is 37 × 0.42 =
        // 15.54.
        EXPECT_DOUBLE_EQ(values.snapshot().montantMainOeuvre, 101.25);
        EXPECT_DOUBLE_EQ(values.snapshot().montantKms, 15.54);
        EXPECT_DOUBLE_EQ(values.snapshot().montantTotal, 116.79);
        EXPECT_EQ(values.text(Field::pause), "-30 m");
        EXPECT_EQ(values.text(Field::total), "2 h 15 m");
        EXPECT_FALSE(values.changed(Field::total));
    }
    // Roundings: halves of a cent go away from zero on the decimal shown; huge ones stay finite.
    EXPECT_DOUBLE_EQ(_round2(4.515), 4.52);
    // Away from zero also holds for negative amounts: -0.005 goes to -0.01, not to 0.
    EXPECT_DOUBLE_EQ(_round2(-0.005), -0.01);
    // The double nearest 2.675 lies slightly below it, so rounding its binary value would give
    // 2.67.
    EXPECT_DOUBLE_EQ(_round2(2.675), 2.68);
    EXPECT_DOUBLE_EQ(_round2(1e300), 1e300);
    EXPECT_EQ(_twoDecimals(0.425), "0,43");
    // A total that is not a number counts as no time, which keeps NaN out of the amounts.
    EXPECT_EQ(_roundTotalMinutes(std::nan("")), 0);

    // Products on the decimals shown, rounded once (expected values by Python's
    // decimal, ROUND_HALF_UP): the doubles' products fall below the half cent.
    const struct {
        // The divisor turns minutes into hours within the one rounding: 45 minutes at 30.90 is
        // 1390.5 / 60 = 23.175, so 23.18. Kilometres and coefficients use 1, as in 3 × 0.415 =
        // 1.245, so 1.25.
        double a, b;
        qint64 divisor;
        double euros;
    } products[] = {{45, 30.90, 60, 23.18}, {45, 45.30, 60, 33.98}, {105, 45.30, 60, 79.28},
                    {3, 0.415, 1, 1.25},   {13, 0.345, 1, 4.49},   {1.13, 1.5, 1, 1.70}};
    for (const auto& row : products)
        EXPECT_DOUBLE_EQ(_exactProduct(row.a, row.b, row.divisor), row.euros) << row.a << " × " << row.b;
    {
        // The same products through BillingValues. The total adds the two rounded amounts, 23.18 +
        // 1.25 = 24.43; adding first and rounding after would give 23.175 + 1.245 = 24.42, which
        // would not match the lines shown.
        PrestationDetailData task = valuesTask(45, 0, false);
        task.tarifHoraire = 30.90;
        task.tarifHoraireManuel = true;
        task.prixKm = 0.415;
        task.distanceDeplacement = 3;
        const BillingValues values(task, 30.90, true);
        EXPECT_DOUBLE_EQ(values.snapshot().montantMainOeuvre, 23.18);
        EXPECT_DOUBLE_EQ(values.snapshot().montantKms, 1.25);
        EXPECT_DOUBLE_EQ(values.snapshot().montantTotal, 24.43);
    }
    {
        // The stored sale is itself a product of doubles; retyping the coefficient must still
        // derive 1.695 exactly and show 1,70.
        PrestationDetailData task = valuesTask(0, 0, false);
        task.pa = 1.13;
        task.pv = 1.13 * 1.5;
        MaterialValues material(task);
        ASSERT_TRUE(material.typed(MaterialValues::Field::coefficient, QStringLiteral("1,5")));
        EXPECT_EQ(material.text(MaterialValues::Field::pv), "1,70");
    }
    // The double sum 0.1 + 0.2 lies a little above 0.3; the result must still come out at the
    // cent, 24.73.
    EXPECT_DOUBLE_EQ(_sumOfAmounts({23.18, 1.25, 0.1 + 0.2}), 24.73);

    // The conditional rate below the threshold, in whole cents; a pending price counts as 0.
    PrestationDetailData priced = valuesTask(60, 0, false);
    // The job type carries its usual rate 52.5, the reduced rate 38 and the sale threshold 500
    // that chooses between them.
    priced.listes.metiers = {{1, QStringLiteral("Régie"), 52.5, 38.0, 500.0}};
    // The last flag of work type 10 makes its rate conditional; type 11 leaves it unset and so
    // keeps 52.5 even for a sale of 100.
    priced.listes.typeTravail = {{10, QStringLiteral("Régie"), false, true}, {11, QStringLiteral("Pose")}};
    const struct {
        double sale;
        bool pending;
        qint64 workType;
        double rate;
    } rates[] = {{499.99, false, 10, 38}, {499.995, false, 10, 52.5}, {500, false, 10, 52.5}, {900, true, 10, 38}, {100, false, 11, 52.5}};
    // The sale is rounded before it meets the threshold: 499.99 stays below and gives 38, while
    // 499.995 becomes 500.00 and gives 52.5. Reaching the threshold is enough. A pending 900
    // counts as 0 and falls back to 38.
    for (const auto& row : rates) {
        const MaterialValuesSnapshot material{0, 1.7, row.sale, row.pending};
        EXPECT_EQ(currentTarifHoraire(priced, 1, row.workType, material), row.rate) << row.sale;
    }
    EXPECT_EQ(currentTarifHoraire(priced, 99, 10, std::nullopt), 45) << "no job type: the stored rate";

    // Typed rates: half a cent is no change; a hand-typed rate survives a new proposal while editable.
    PrestationDetailData editable = valuesTask(60, 0, false);
    BillingValues values(editable, 45, true);
    // 45,004 is within half a cent of 45, so typed answers false and the rate is not marked as
    // typed by hand; 45,01 is a real change and sets the mark.
    EXPECT_FALSE(values.typed(Field::tarif, QStringLiteral("45,004")));
    EXPECT_FALSE(values.snapshot().tarifHoraireManuel);
    EXPECT_TRUE(values.typed(Field::tarif, QStringLiteral("45,01")));
    EXPECT_DOUBLE_EQ(values.snapshot().tarifHoraire, 45.01);
    EXPECT_TRUE(values.snapshot().tarifHoraireManuel);
    EXPECT_TRUE(values.changed(Field::tarif));
    // True reports that the proposal moved from 45 to 50, not that the rate did: the typed 45.01
    // stays. Proposing 50 a second time moves nothing and gives false.
    EXPECT_TRUE(values.propose(50, true));
    EXPECT_DOUBLE_EQ(values.snapshot().tarifHoraire, 45.01);
    EXPECT_TRUE(values.changed(Field::tarif));
    EXPECT_FALSE(values.propose(50, true));
    // With false as second argument the typed rate is no longer protected: the proposal of 52
    // replaces it and clears the manual mark.
    EXPECT_TRUE(values.propose(52, false));
    EXPECT_EQ(values.snapshot().tarifHoraire, 52);
    EXPECT_FALSE(values.snapshot().tarifHoraireManuel);
    // The price per kilometre is held finer than it is shown: 0,4234 counts as a change though the
    // field still reads 0,42. A fifth decimal changes nothing.
    EXPECT_TRUE(values.typed(Field::prixKm, QStringLiteral("0,4234")));
    EXPECT_EQ(values.text(Field::prixKm), "0,42\u00A0€/km");
    EXPECT_FALSE(values.typed(Field::prixKm, QStringLiteral("0,42344")));

    // The pause: 45 or -45; off then on again gives the reference pause back.
    BillingValues pause(valuesTask(125, 40, true, 20), 45, false);
    // The stored pause of 20 differs from the reference of 30, so it is flagged before anything is
    // typed.
    EXPECT_EQ(pause.snapshot().pauseMinutes, 20);
    EXPECT_TRUE(pause.changed(Field::pause));
    EXPECT_TRUE(pause.typed(Field::pause, QStringLiteral("-45")));
    EXPECT_EQ(pause.snapshot().pauseMinutes, 45);
    // Switching the deduction off drops the flag, and switching it on restarts from the reference
    // 30: neither the stored 20 nor the typed 45 comes back.
    pause.setDeduirePauseMidi(false);
    EXPECT_FALSE(pause.changed(Field::pause));
    pause.setDeduirePauseMidi(true);
    EXPECT_EQ(pause.snapshot().pauseMinutes, 30);
    EXPECT_FALSE(pause.changed(Field::pause));
    // The total is flagged against the technician's total rounded up to the quarter.
    BillingValues total(valuesTask(100, 0, false), 45, false);
    // 100 minutes round up to 105, and the reference is rounded the same way, so the rounding
    // alone raises no flag.
    EXPECT_EQ(total.snapshot().totalMinutes, 105);
    EXPECT_FALSE(total.changed(Field::total));
    // 1,4 is stored as 1 minute, which makes a total of 15 against the reference of 105.
    EXPECT_TRUE(total.typed(Field::travail, QStringLiteral("1,4")));
    EXPECT_EQ(total.snapshot().travailMinutes, 1);
    EXPECT_TRUE(total.changed(Field::total));
    EXPECT_FALSE(total.typed(Field::travail, QStringLiteral("abc")));
    // Emptying the field is treated like unreadable text: the minute read before stays, it does
    // not become 0.
    EXPECT_FALSE(total.typed(Field::travail, QString()));
    EXPECT_EQ(total.snapshot().travailMinutes, 1);
}

TEST(PrestationBillingValues, Parsers)
{
    using Parser = std::optional<double> (*)(const QString&);
    // The readers share one signature, so a single table covers them; nullopt stands for refused
    // text. The same text may be read by one and refused by another: "4,515 €" has too many
    // decimals for an amount, while a rate takes 0,4235.
    const struct {
        Parser parse;
        const char* text;
        std::optional<double> read;
    } cases[] = {
        {_parseDurationToMinutes, "1h30", 90},
        {_parseDurationToMinutes, "1:30", 90},
        {_parseDurationToMinutes, "90", 90},
        {_parseDurationToMinutes, "1 h 30 m", 90},
        {_parseDurationToMinutes, "1 h 35 m", 95},
        {_parseDurationToMinutes, "1h05m", 65},
        {_parseDurationToMinutes, "2H", 120},
        {_parseDurationToMinutes, "7,5m", 7.5},
        {_parseDurationToMinutes, "1,4", 1.4},
        {_parseDurationToMinutes, "abc", std::nullopt},
        {_parseDurationToMinutes, "", std::nullopt},
        {_parseDurationToMinutes, "1e999", std::nullopt},
        {_parseDurationToMinutes, "inf", std::nullopt},
        {_parseDurationToMinutes, "nan", std::nullopt},
        {_parseSignedMinutes, "-45", 45},
        {_parseSignedMinutes, "- 1h", 60},
        {_parseSignedMinutes, "1e999", std::nullopt},
        {_parseKm, "12,6 km", 12.6},
        {_parseKm, "42 kms", 42},
        {_parseKm, "1 234 kms", std::nullopt},
        {_parseKm, "1e999", std::nullopt},
        {_parseKm, "inf", std::nullopt},
        {_parseRate, "45,50 €/h", 45.5},
        {_parseRate, "-3", std::nullopt},
        // A letter among the digits is a typo, not a digit dropped.
        {_parseRate, "52,5O", std::nullopt},
        {_parseRate, "4a5", std::nullopt},
        {_parseRate, "52,50 €/h", 52.5},
        {_parseRate, "0,4235 €/km", 0.4235},
        {_parseRate, "0,00004", std::nullopt},
        {_parseRate, "12345678901234567890", std::nullopt},
        {_parseRate, "1.234,50", std::nullopt},
        {_parseRate, "1e999", std::nullopt},
        {_parseRate, "inf", std::nullopt},
        {_parseRate, "abc", std::nullopt},
        {_parseEuro, "1 234,50 EUR", 1234.5},
        {_parseEuro, "12,5 €", 12.5},
        {_parseEuro, "12.5 eur", 12.5},
        {_parseEuro, "0,005", std::nullopt},
        {_parseEuro, "-5", std::nullopt},
        {_parseEuro, "12,5O €", std::nullopt},
        {_parseEuro, "1.234,5", std::nullopt},
        {_parseEuro, "0,123456789012345678", std::nullopt},
        {_parseEuro, "1e999", std::nullopt},
        {_parseEuro, "inf", std::nullopt},
        {_parseEuro, "abc", std::nullopt},
        {_parseCoefficient, "1,7", 1.7},
        {_parseCoefficient, "nan", std::nullopt},
        {_parseCoefficient, "1e999", std::nullopt},
        // Every reader: no exponent ("1e1" is a typo, not ten), a comma or a
        // point, halves kept for the rounding after, and the blanks its own
        // rule drops (the distance and the coefficient drop none inside).
        {_parseDurationToMinutes, "1e1", std::nullopt},
        {_parseDurationToMinutes, "1E3", std::nullopt},
        {_parseDurationToMinutes, "12,5", 12.5},
        {_parseDurationToMinutes, "12.5", 12.5},
        {_parseDurationToMinutes, "0,5", 0.5},
        {_parseDurationToMinutes, " 1 234,5 ", 1234.5},
        {_parseSignedMinutes, "1e1", std::nullopt},
        {_parseSignedMinutes, "-1E3", std::nullopt},
        {_parseSignedMinutes, "-12,5", 12.5},
        {_parseSignedMinutes, "12.5", 12.5},
        {_parseSignedMinutes, " 1 234,5 ", 1234.5},
        {_parseKm, "1e1", std::nullopt},
        {_parseKm, "1E3 km", std::nullopt},
        {_parseKm, "12,5 km", 12.5},
        {_parseKm, "12.5", 12.5},
        {_parseKm, "0,5 kms", 0.5},
        {_parseKm, " 1 234,5 ", std::nullopt},
        {_parseRate, "1e1", std::nullopt},
        {_parseRate, "1E3 €/h", std::nullopt},
        {_parseRate, "12,5", 12.5},
        {_parseRate, "12.5 €/km", 12.5},
        {_parseRate, "0,005", 0.005},
        {_parseRate, " 1 234,5 ", 1234.5},
        {_parseEuro, "1e1", std::nullopt},
        {_parseEuro, "1E3 €", std::nullopt},
        {_parseEuro, "12,5", 12.5},
        {_parseEuro, "12.5", 12.5},
        {_parseEuro, "4,515 €", std::nullopt},
        {_parseEuro, "4,51 €", 4.51},
        {_parseEuro, " 1 234,5 ", 1234.5},
        {_parseCoefficient, "1e1", std::nullopt},
        {_parseCoefficient, "1E3", std::nullopt},
        {_parseCoefficient, "12,5", 12.5},
        {_parseCoefficient, "12.5", 12.5},
        {_parseCoefficient, "1,005", 1.005},
        {_parseCoefficient, "-1,5", std::nullopt},
        {_parseCoefficient, " 1 234,5 ", std::nullopt},
    };
    // The optionals are compared exactly, with no tolerance, so a refusal and a value of 0 cannot
    // be mistaken for each other.
    for (const auto& row : cases)
        EXPECT_EQ(row.parse(QString::fromUtf8(row.text)), row.read) << row.text;
    // Stored values are whole: 12,6 km is 13.
    BillingValues values(valuesTask(60, 0, false), 45, false);
    // The reader keeps 12.6; the rounding happens when the value is stored, so the snapshot and
    // the field both hold 13.
    EXPECT_TRUE(values.typed(Field::kms, QStringLiteral("12,6 km")));
    EXPECT_EQ(values.snapshot().kms, 13);
    EXPECT_EQ(values.text(Field::kms), "13\u00A0kms");
    // Half a kilometre or a minute goes up; an exponent changes nothing.
    EXPECT_TRUE(values.typed(Field::kms, QStringLiteral("2,5")));
    EXPECT_EQ(values.snapshot().kms, 3);
    // Were the exponent read, 1e1 would store 10 kilometres; as it is refused, the 3 from before
    // stays.
    EXPECT_FALSE(values.typed(Field::kms, QStringLiteral("1e1")));
    EXPECT_EQ(values.snapshot().kms, 3);
    EXPECT_TRUE(values.typed(Field::travail, QStringLiteral("0,5")));
    EXPECT_EQ(values.snapshot().travailMinutes, 1);
    EXPECT_FALSE(values.typed(Field::travail, QStringLiteral("1E3")));
    EXPECT_EQ(values.snapshot().travailMinutes, 1);
    EXPECT_TRUE(values.typed(Field::kms, QStringLiteral("12,6 km")));
    // Shown figures: thousands grouped by a narrow no-break space, a no-break space before the unit.
    const struct {
        // Signs and halves matter here: -1234567.005 goes away from zero to ,01, and -0.004 rounds
        // to a plain 0,00 with no minus sign left. Distances drop decimals they do not need.
        QString shown;
        QString expected;
    } figures[] = {
        {_formatEuro(1234.5), QStringLiteral("1\u202F234,50\u00A0€")},
        {_formatEuro(4.515), QStringLiteral("4,52\u00A0€")},
        {_formatEuro(-1234567.005), QStringLiteral("-1\u202F234\u202F567,01\u00A0€")},
        {_formatEuro(-0.004), QStringLiteral("0,00\u00A0€")},
        {_kmText(12.5), QStringLiteral("12,5")},
        {_kmText(37), QStringLiteral("37")},
        {_kmText(1234.5), QStringLiteral("1\u202F234,5")},
        {_formatRate(QStringLiteral("h"), 45), QStringLiteral("45,00\u00A0€/h")},
        {_formatRate(QStringLiteral("km"), 1000.125), QStringLiteral("1\u202F000,13\u00A0€/km")},
    };
    for (const auto& row : figures)
        EXPECT_EQ(row.shown, row.expected);
    // What a field shows reads back: 1 234 km and a coefficient of 1 234,5.
    EXPECT_TRUE(values.typed(Field::kms, QStringLiteral("1234")));
    EXPECT_EQ(values.text(Field::kms), QStringLiteral("1\u202F234\u00A0kms"));
    // The narrow no-break space that groups thousands is accepted on reading, although the table
    // above refuses a typed "1 234 kms". Without that, a field left as shown would be refused.
    EXPECT_EQ(_parseKm(values.text(Field::kms)), 1234);
    EXPECT_EQ(_parseCoefficient(QStringLiteral("1\u202F234,50")), 1234.5);
}

TEST(PrestationBillingValues, MaterialDerivesFromAPurchaseAboveZero)
{
    using M = MaterialValues::Field;
    // No coefficient is stored; it comes from sale over purchase, 170 / 100 = 1.70.
    PrestationDetailData task;
    task.pa = 100;
    task.pv = 170;
    MaterialValues priced(task);
    EXPECT_EQ(priced.text(M::coefficient), "1,70");
    // The field typed decides which one follows. A new purchase or coefficient recomputes the
    // sale, 200 × 1.7 = 340 and then 200 × 2 = 400.
    EXPECT_TRUE(priced.typed(M::pa, QStringLiteral("200")));
    EXPECT_DOUBLE_EQ(priced.value(M::pv), 340);
    EXPECT_TRUE(priced.typed(M::coefficient, QStringLiteral("2")));
    EXPECT_DOUBLE_EQ(priced.value(M::pv), 400);
    // Typing the sale goes the other way: the purchase stays at 200 and the coefficient becomes
    // 300 / 200 = 1.5.
    EXPECT_TRUE(priced.typed(M::pv, QStringLiteral("300")));
    EXPECT_DOUBLE_EQ(priced.value(M::coefficient), 1.5);
    EXPECT_TRUE(priced.changed(M::pa) && priced.changed(M::pv) && priced.changed(M::coefficient));
    // The sale is held to the cent it shows: 0,05 × 1,5 is 0,08 €.
    EXPECT_TRUE(priced.typed(M::pa, QStringLiteral("0,05")));
    EXPECT_EQ(priced.value(M::pv), 0.08);
    EXPECT_EQ(priced.text(M::pv), "0,08");
    // A price is sent to the cent: a third decimal or a letter changes nothing and is refused.
    EXPECT_FALSE(priced.typed(M::pa, QStringLiteral("0,005")));
    EXPECT_FALSE(priced.typed(M::pa, QStringLiteral("-5")));
    // The last sign is a letter O, not a zero. The reading carries the message for the person,
    // with the name of the field in front.
    EXPECT_EQ(MaterialValues::reading(M::pa, QStringLiteral("12,5O")).refusal(), QStringLiteral("Prix d’achat total HT : nombre attendu."));
    EXPECT_DOUBLE_EQ(priced.value(M::pa), 0.05);

    // With no purchase and no sale there is nothing to divide, so the coefficient starts at the
    // default 1.7 and is not flagged.
    MaterialValues none(PrestationDetailData{});
    EXPECT_EQ(none.text(M::coefficient), "1,70");
    EXPECT_FALSE(none.changed(M::coefficient));
    // A purchase of 0 cannot give a coefficient: the sale of 50 is accepted, while the coefficient
    // keeps 1.7 and the purchase stays 0.
    EXPECT_TRUE(none.typed(M::pv, QStringLiteral("50")));
    EXPECT_DOUBLE_EQ(none.value(M::coefficient), 1.7);
    EXPECT_EQ(none.value(M::pa), 0);
    EXPECT_FALSE(none.typed(M::pv, QStringLiteral("1e999")));

    PrestationDetailData purchaseOnly;
    purchaseOnly.pa = 80;
    MaterialValues coefficient(purchaseOnly);
    EXPECT_EQ(coefficient.text(M::coefficient), "1,70");
    // The text is accepted, but 0.005 away from the default 1.70 is too little to flag; 1,71 is
    // far enough.
    EXPECT_TRUE(coefficient.typed(M::coefficient, QStringLiteral("1,705")));
    EXPECT_FALSE(coefficient.changed(M::coefficient));
    EXPECT_TRUE(coefficient.typed(M::coefficient, QStringLiteral("1,71")));
    EXPECT_TRUE(coefficient.changed(M::coefficient));
}

// The sale amount sent is the one the field shows, to the cent, half away
// from zero on the exact product of purchase and coefficient.
TEST(PrestationBillingValues, TheMaterialSaleIsSentAsShown)
{
    using M = MaterialValues::Field;
    const struct {
        // A null text means that the field is not typed. The stored pair 10 and 17 starts the
        // coefficient at 1.7, so each typed row has to move away from it.
        double storedPa;
        double storedPv;
        const char* field; // typed last
        const char* pa;
        const char* coefficient;
        const char* pv; // typed instead of derived when given
        const char* shown;
        const char* sent;
    } cases[] = {
        {10, 17, "coefficient", "1,13", "1,5", nullptr, "1,70", "1.7"},
        {10, 17, "coefficient", "1,01", "1,5", nullptr, "1,52", "1.52"},
        {10, 17, "coefficient", "4,03", "1,5", nullptr, "6,05", "6.05"},
        {10, 17, "coefficient", "0,03", "1,5", nullptr, "0,05", "0.05"},
        {10, 17, "coefficient", "2,01", "1,25", nullptr, "2,51", "2.51"},
        {10, 17, "pa", "1,13", "1,5", nullptr, "1,70", "1.7"},
        {10, 17, "pv", "1,13", "1,5", "1,7", "1,70", "1.7"},
        // A stored sale with a half cent is shown and sent to the cent too.
        {1.13, 1.695, "", nullptr, nullptr, nullptr, "1,70", "1.7"},
        {0, 4.515, "", nullptr, nullptr, nullptr, "4,52", "4.52"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + (c.pa ? c.pa : "") + " × " + (c.coefficient ? c.coefficient : "")
                     + " / " + (c.pv ? c.pv : ""));
        PrestationDetailData task;
        task.pa = c.storedPa;
        task.pv = c.storedPv;
        MaterialValues material(task);
        const std::string last = c.field;
        // The order of typing is part of the case: the coefficient goes in before the purchase
        // unless it is the field named last. Both orders must end on the same sale, 1.13 × 1.5 =
        // 1.695, so 1,70.
        if (c.coefficient && last != "coefficient")
            ASSERT_TRUE(material.typed(M::coefficient, QString::fromUtf8(c.coefficient)));
        if (c.pa)
            ASSERT_TRUE(material.typed(M::pa, QString::fromUtf8(c.pa)));
        if (c.coefficient && last == "coefficient")
            ASSERT_TRUE(material.typed(M::coefficient, QString::fromUtf8(c.coefficient)));
        // The sale comes last because a later purchase or coefficient would derive it anew. Typing
        // 1,7 over an equal derived sale still has to answer true.
        if (c.pv)
            ASSERT_TRUE(material.typed(M::pv, QString::fromUtf8(c.pv)));
        EXPECT_EQ(material.text(M::pv), QString::fromUtf8(c.shown));
        // The choices and billing values are left at their defaults, as the check is about the
        // material snapshot alone.
        const std::optional<InterventionValidationData> data =
            validationDataOf(task, ValidationChoices{}, EditableValuesSnapshot{}, material.snapshot());
        ASSERT_TRUE(data.has_value());
        // Comparing the dumped text rather than a double shows the digits that go out: a sale sent
        // as 1.695 would fail against "1.7".
        EXPECT_EQ(json::dump(data->toDailyServiceJson()["materials"]["sale_amount"]).toStdString(), c.sent);
    }
    // A sale typed past the cent is refused, not rounded away unseen.
    PrestationDetailData task;
    MaterialValues typed(task);
    EXPECT_FALSE(typed.typed(M::pv, QStringLiteral("1,695")));
}

TEST(PrestationBillingSummary, TilesLinesAndTotal)
{
    // The work minutes are left unset on purpose: the work tile shows total less travel, 135 - 40
    // = 95, so 1 h 35 m.
    EditableValuesSnapshot values;
    values.deplacementMinutes = 40;
    values.totalMinutes = 135;
    values.tarifHoraire = 45;
    values.kms = 12.5;
    values.prixKm = 0.42;
    values.montantMainOeuvre = 101.25;
    // 12.5 × 0.42 = 5.25, which with the labour of 101.25 makes the total of 106,50.
    values.montantKms = 5.25;
    const auto texts = [](QWidget* root) { return kit::visibleTexts(root).join(u'|'); };

    BillingSummary plain(summaryInputsOf(QStringLiteral("normal"), values, MaterialValuesSnapshot{0, 1.7, 0, false}));
    plain.resize(640, 400);
    plain.show();
    kit::settle();
    const QString shown = texts(&plain);
    for (const char* text : {"1 h 35 m", "40 m", "2 h 15 m", "2 h 15 m à 45,00\u00A0€/h", "12,5\u00A0km à 0,42\u00A0€/km", "PRIX TOTAL", "106,50\u00A0€"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text << " in " << shown.toStdString();
    EXPECT_EQ(kit::byKey(&plain, "prestation-summary-material"), nullptr) << "no material line at PV 0";
    EXPECT_TRUE(plain.tilesInOneLine());
    plain.resize(400, 600);
    kit::settle();
    EXPECT_FALSE(plain.tilesInOneLine());
    QList<QWidget*> tiles;
    // Tiles are found by the two ends of their object name, so a new tile named in that pattern
    // changes the count checked below.
    for (QWidget* tile : plain.findChildren<QWidget*>())
        if (tile->objectName().startsWith(QStringLiteral("prestation-summary-")) && tile->objectName().endsWith(QStringLiteral("tile")))
            tiles << tile;
    ASSERT_EQ(tiles.size(), 3);
    // geometry() is relative to the parent, so this comparison holds for tiles that share one.
    EXPECT_LT(tiles.at(0)->geometry().bottom(), tiles.at(1)->geometry().top()) << "stacked under 420 px";

    // The sale of 85.005 is present but pending, so it is left out: the heading says so and the
    // total stays at labour plus distance.
    BillingSummary pending(summaryInputsOf(QStringLiteral("normal"), values, MaterialValuesSnapshot{50, 1.7, 85.005, true}));
    pending.resize(640, 400);
    pending.show();
    kit::settle();
    EXPECT_TRUE(texts(&pending).contains(QStringLiteral("PRIX TOTAL HORS MATÉRIEL")));
    EXPECT_NE(kit::byKey(&pending, "prestation-price-pending", true), nullptr);
    EXPECT_EQ(kit::byKey<QLabel>(&pending, "prestation-summary-total-amount")->text(), "106,50\u00A0€");

    // The same sale once priced: 85.005 rounds to 85.01, and 106.50 + 85.01 = 191.51.
    BillingSummary sold(summaryInputsOf(QStringLiteral("normal"), values, MaterialValuesSnapshot{50, 1.7, 85.005, false}));
    EXPECT_EQ(kit::byKey<QLabel>(&sold, "prestation-summary-total-amount")->text(), "191,51\u00A0€");

    // A flat-rate sheet shows the purchase, 412.345 as 412,35, and the distance. The check on its
    // total heading also rules out the longer one used for a pending price.
    BillingSummary flat(summaryInputsOf(QStringLiteral("forfait"), values, MaterialValuesSnapshot{412.345, 1.7, 0, false}));
    flat.resize(640, 300);
    flat.show();
    kit::settle();
    const QString flatTexts = texts(&flat);
    EXPECT_TRUE(flatTexts.contains(QStringLiteral("412,35\u00A0€")) && flatTexts.contains(QStringLiteral("12,5\u00A0km")));
    EXPECT_FALSE(flatTexts.contains(QStringLiteral("PRIX TOTAL")));
}

namespace {
class PrestationBillingPanelTest : public sheets::SheetsTest {
protected:
    // Searches from the window, since a bar need not be a child of the panel. With several bars it
    // takes the last one found, and with none it gives an empty text, which equals no refusal.
    static QString snack(QWidget* any)
    {
        const QList<TiskrelSnackBar*> bars = any->window()->findChildren<TiskrelSnackBar*>();
        return bars.isEmpty() ? QString() : bars.last()->text();
    }
};

// A sheet whose total is 95 + 40 - 30 = 105 minutes. Its sale of 170 is below the threshold of
// 500, and work type 10 is the conditional one, so the panel starts at the rate of 38 rather than
// the stored 45.
PrestationDetailData panelTask()
{
    PrestationDetailData task = valuesTask(95, 40, true);
    task.idDetail = 600;
    task.idIntervention = 600;
    task.distanceDeplacement = 18;
    task.materiel = QStringLiteral("2 portes");
    task.pa = 100;
    task.pv = 170;
    task.listes.metiers = {{1, QStringLiteral("Régie"), 52.5, 38.0, 500.0}};
    task.listes.typeTravail = {{10, QStringLiteral("Régie"), false, true}, {12, QStringLiteral("Interne"), false, false, QStringLiteral("interne")}};
    task.listes.encoderDans = {{1, QStringLiteral("Client")}};
    // The ids must exist in the lists filled above; 10 picks the work type whose rate depends on
    // the sale.
    task.selection = {1, 10, 1, false, false};
    return task;
}
} // namespace

TEST_F(PrestationBillingPanelTest, TypingRedrawsOnlyTheSummaryAndTheDataCarriesTheEdits)
{
    // The callback holds its own share of the list, so the list lives for as long as the panel may
    // still call it.
    auto heard = std::make_shared<QList<InterventionValidationData>>();
    PrestationPanelActions actions;
    actions.onValidationDataChanged = [heard](const InterventionValidationData& data) { heard->append(data); };
    RightPanelContent panel(panelTask(), actions);
    panel.resize(900, 900);
    panel.show();
    // The panel fills its values after it is shown; reading a snapshot or the last data sent
    // before this wait could meet an empty optional or an empty list.
    ASSERT_TRUE(kit::waitUntil([&] { return panel.materialSnapshot().has_value() && !heard->isEmpty(); }));
    EXPECT_EQ(panel.currentTarifHoraire(), 38) << "a sale of 170 is under the threshold";

    auto* work = kit::byKey<QLineEdit>(&panel, "prestation-values-travail", true);
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->text(), "1 h 35 m");
    const int builds = panel.columnBuilds();
    const int version = panel.valuesVersion();
    work->selectAll();
    kit::typeText(work, QStringLiteral("1h30"));
    EXPECT_EQ(work->text(), "1h30") << "its own field is never rewritten";
    EXPECT_EQ(panel.columnBuilds(), builds);
    // Four keys, four versions: each key counts as an edit, and the first one replaces the
    // selected text in a single step.
    EXPECT_EQ(panel.valuesVersion(), version + 4);
    // 90 + 40 - 30 = 100 rounds up to 105, so the total reads the same as it did for 95 minutes of
    // work.
    EXPECT_EQ(kit::byKey<QLineEdit>(&panel, "prestation-values-total")->text(), "1 h 45 m");
    EXPECT_EQ(kit::byKey<QLineEdit>(&panel, "prestation-values-travail")->text(), "1h30");
    // An unreadable field changes nothing, and says so.
    work->selectAll();
    kit::typeText(work, QStringLiteral("x"));
    // The 90 minutes from the last readable text stay in force while the field shows "x".
    EXPECT_EQ(panel.valuesSnapshot()->travailMinutes, 90);
    EXPECT_EQ(kit::byKey<QLabel>(&panel, "prestation-values-refusal", true)->text(),
              QStringLiteral("Durée de travail : durée attendue (90, 1h30 ou 1:30)."));
    work->selectAll();
    kit::typeText(work, QStringLiteral("1h30"));
    EXPECT_EQ(kit::byKey<QLabel>(&panel, "prestation-values-refusal", true), nullptr);

    // A material sale above the threshold moves the proposed rate.
    auto* pv = kit::byKey<QLineEdit>(&panel, "prestation-material-pv", true);
    pv->selectAll();
    kit::typeText(pv, QStringLiteral("600,05"));
    // Unlike a typed duration, this edit rebuilds the column: the sale passes 500 and the rate
    // field has to show the new proposal.
    EXPECT_GT(panel.columnBuilds(), builds);
    EXPECT_EQ(panel.currentTarifHoraire(), 52.5);
    EXPECT_EQ(kit::byKey<QLineEdit>(&panel, "prestation-values-tarif")->text(), "52,50\u00A0€/h");
    kit::click(kit::byKey(&panel, "prestation-price-later", true));
    EXPECT_EQ(panel.currentTarifHoraire(), 38) << "a pending price is a sale of 0";
    ASSERT_NE(kit::byText(&panel, QStringLiteral("PRIX TOTAL HORS MATÉRIEL")), nullptr);
    EXPECT_NE(kit::byKey(&panel, "prestation-price-notice", true), nullptr);
    EXPECT_EQ(kit::byKey(&panel, "prestation-material-pa", true), nullptr);

    // The last data heard holds every edit so far. The pending price lowers the rate to 38, yet
    // the typed sale is still sent next to the pending flag.
    const Json body = heard->constLast().toDailyServiceJson();
    EXPECT_EQ(body["work"]["billable_minutes"], 90);
    EXPECT_EQ(body["pricing"]["hourly_rate"], 38.0);
    // 105 minutes at 38 an hour: 1.75 × 38 = 66.5.
    EXPECT_EQ(body["pricing"]["labor_amount"], 66.5);
    EXPECT_EQ(body["materials"]["sale_amount"], 600.05) << "the sale as it shows, to the cent";
    EXPECT_EQ(body["materials"]["price_pending"], true);
    EXPECT_EQ(body["materials"]["edited_text"], "2 portes");
    EXPECT_EQ(body["pause_minutes"], 30);

    // Internal work: no price and no summary.
    panel.setSelectedTypeTravailId(12);
    kit::dropDeleted();
    EXPECT_EQ(kit::byKey(&panel, "prestation-summary", true), nullptr);
    EXPECT_EQ(kit::byKey(&panel, "prestation-price-later", true), nullptr);
}

TEST_F(PrestationBillingPanelTest, ABillingFieldThatDoesNotReadIsToldAndTheSheetIsNotValidated)
{
    // It used to keep the value before it without a word, and "4a5" read as 45.
    auto validations = std::make_shared<int>(0);
    PrestationPanelActions actions;
    // A coroutine lambda keeps its captures in the lambda object, not in the coroutine frame. This
    // one uses the counter without any co_await before it; after a suspension the capture would
    // need the lambda to be still alive.
    actions.onValidate = [validations]() -> QCoro::Task<void> {
        ++*validations;
        co_return;
    };
    RightPanelContent panel(panelTask(), actions);
    panel.resize(900, 900);
    panel.show();
    ASSERT_TRUE(kit::waitUntil([&] { return panel.materialSnapshot().has_value(); }));
    const struct {
        const char* key;
        const char* typed;
        const char* refusal;
    } cases[] = {
        {"prestation-values-kms", "4a5", "Kms A+R : nombre attendu."},
        {"prestation-values-kms", "abc", "Kms A+R : nombre attendu."},
        {"prestation-values-kms", "1e3", "Kms A+R : nombre attendu."},
        {"prestation-values-kms", "-5", "Kms A+R : nombre positif attendu."},
        {"prestation-values-kms", "1.234,5", "Kms A+R : nombre attendu."},
        {"prestation-values-kms", "0,004", "Kms A+R : au plus 2 décimales."},
        {"prestation-values-kms", "12345678901234567890", "Kms A+R : nombre attendu."},
        {"prestation-material-pa", "12,5O", "Prix d’achat total HT : nombre attendu."},
        {"prestation-material-pa", "0,004", "Prix d’achat total HT : au plus 2 décimales."},
        {"prestation-material-pa", "-5", "Prix d’achat total HT : nombre positif attendu."},
        {"prestation-material-coefficient", "1e3", "Coefficient : nombre attendu."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto* field = kit::byKey<QLineEdit>(&panel, QString::fromLatin1(c.key), true);
        ASSERT_NE(field, nullptr);
        // Kept so that the end of the loop can put the readable text back; otherwise one case's
        // refusal would still be standing in the next.
        const QString before = field->text();
        const EditableValuesSnapshot values = *panel.valuesSnapshot();
        // As pasted: typed key by key, "4a5" would first read "4".
        field->setText(QString::fromUtf8(c.typed));
        // Refused text must leave the stored distance alone: "4a5" may become neither 45 nor 4.
        EXPECT_EQ(panel.valuesSnapshot()->kms, values.kms);
        EXPECT_TRUE(kit::byText(&panel, QString::fromUtf8(c.refusal)));
        kit::click(kit::byKey(&panel, "prestation-validate", true));
        // The refusal is told twice, beside the fields and again in a snack bar when validation is
        // tried, and the wait allows for the bar coming later than the click.
        EXPECT_TRUE(kit::waitUntil([&] { return snack(&panel) == QString::fromUtf8(c.refusal); }));
        EXPECT_EQ(*validations, 0);
        field->setText(before);
    }
    // With every field restored the same button validates, exactly once, which shows that the
    // refusals alone held it back.
    kit::click(kit::byKey(&panel, "prestation-validate", true));
    EXPECT_TRUE(kit::waitUntil([&] { return *validations == 1; }));
}

TEST_F(PrestationBillingPanelTest, ValuesRowsLineUpFrom600PixelsAndTheTextScale)
{
    // Both limits count. A width of 700 keeps one line up to a scale of 1.4 and breaks at 1.5,
    // while 560 is too narrow even at 1.0.
    const struct {
        int width;
        double scale;
        bool oneLine;
    } cases[] = {{700, 1.0, true}, {700, 1.4, true}, {700, 1.5, false}, {560, 1.0, false}};
    for (const auto& row : cases) {
        // Set before the row is built, so that construction and layout both see the scale of the
        // case.
        settingsTextScaleStandIn() = row.scale;
        ComparisonRowInputs inputs;
        inputs.label = QStringLiteral("DURÉE DE TRAVAIL");
        inputs.realValue = QStringLiteral("1 h 35 m");
        PrestationComparisonRow line(inputs, new QLineEdit);
        line.resize(row.width, 80);
        line.show();
        kit::settle();
        EXPECT_EQ(line.isOneLine(), row.oneLine) << row.width << " at " << row.scale;
    }
    // The scale outlives this test, so it has to be cleared. The loop uses EXPECT, which does not
    // return on failure, so this line is still reached.
    settingsTextScaleStandIn().reset();
}
