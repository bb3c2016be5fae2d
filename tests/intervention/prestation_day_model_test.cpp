/*
 * Checks how a technician's day travels from the backend's JSON to the data a day view shows. The
 * lowest layer is the coercions, which read numbers, texts and booleans leniently but refuse a
 * wrong kind of list or object. Above them, _workerFromDailyServiceApi turns a worker into a map
 * with French keys, and TechnicianDayData::fromListApi turns that map into grouped interventions,
 * badges and a sorted timeline. The formatters for times, dates and colours are tested alone
 * first, then through both steps together. Week numbers are compared with the system's date
 * command, so that test needs a GNU date it can start.
 */
#include "intervention/models/prestation_journaliere_models.h"
#include "intervention_failures.h"

#include <QDate>
#include <QProcess>

#include <gtest/gtest.h>

using namespace prestation;

namespace {

// Inputs and expected results both pass through the parser, so comparisons are between JSON values
// and the spacing inside the raw strings does not matter.
Json dayJson(const char* text) { return Json::parse(text); }

} // namespace

// Each row goes through all three coercions, because one value can be readable for one and not for
// another. The text " 42 " is the integer 42 and the real 42.0, yet false as a flag, while the
// number 12 is true.
TEST(PrestationCoercions, NumbersTextsAndBooleans)
{
    struct Case {
        const char* value;
        // An empty optional means unreadable and stays distinct from zero: the row "0" expects 0,
        // the row "null" expects nothing.
        std::optional<qint64> integer;
        std::optional<double> real;
        bool flag;
    };
    // Numbers and texts follow different integer rules. The number -7.9 is cut toward zero to -7,
    // but the text "95,5" gives no integer at all and only the real 95.5, its comma being read as
    // a decimal point.
    const Case cases[] = {
        {"12", 12, 12.0, true},
        {"-7.9", -7, -7.9, true},
        {"\"95,5\"", std::nullopt, 95.5, false},
        {"\" 42 \"", 42, 42.0, false},
        {"\"12.345\"", std::nullopt, 12.345, false},
        {"0", 0, 0.0, false},
        {"null", std::nullopt, std::nullopt, false},
        {"true", std::nullopt, std::nullopt, true},
        {"\"Oui\"", std::nullopt, std::nullopt, true},
        {"\" YES \"", std::nullopt, std::nullopt, true},
        {"\"non\"", std::nullopt, std::nullopt, false},
        {"\"1\"", 1, 1.0, true},
        {"[1]", std::nullopt, std::nullopt, false},
        // Not finite, or past 64 bits: unreadable, never cast.
        {"\"nan\"", std::nullopt, std::nullopt, false},
        {"\"inf\"", std::nullopt, std::nullopt, false},
        {"\"-inf\"", std::nullopt, std::nullopt, false},
        {"\"1e999\"", std::nullopt, std::nullopt, false},
        {"1e300", std::nullopt, 1e300, true},
        {"-1e300", std::nullopt, -1e300, true},
        {"18446744073709551615", std::nullopt, 18446744073709551615.0, true},
        {"\"99999999999999999999\"", std::nullopt, 99999999999999999999.0, false},
        {"9223372036854775807", 9223372036854775807LL, 9223372036854775807.0, true},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.value);
        // The largest signed 64-bit value, 9223372036854775807, must still come back as an
        // integer; 18446744073709551615 does not fit and is left with its real value only.
        const Json value = dayJson(entry.value);
        EXPECT_EQ(_asInt(value), entry.integer);
        EXPECT_EQ(_asDouble(value), entry.real);
        EXPECT_EQ(_asBool(value), entry.flag);
    }
    // A number past a double's range is no number either.
    const std::optional<Json> huge = json::tryParse("1e999");
    // The parser may refuse 1e999 outright, which is fine too; the coercion is checked only when a
    // value came out.
    if (huge) {
        EXPECT_EQ(_asDouble(*huge), std::nullopt);
    }
}

TEST(PrestationCoercions, ListsAndObjectsOfTheWrongKindFail)
{
    // Null counts as a list with nothing in it, unlike a text, a number or an object, which fail
    // below.
    EXPECT_TRUE(_list(Json(nullptr)).isEmpty());
    // Elements that are not objects are dropped without failing, so {"b":2} moves from index 3 to
    // index 1.
    const QList<Json> objects = _list(dayJson(R"([{"a":1}, 2, "x", {"b":2}])"));
    ASSERT_EQ(objects.size(), 2);
    EXPECT_EQ(objects[1]["b"], 2);
    for (const char* wrong : {R"("text")", "3", R"({"a":1})"})
        EXPECT_EQ(failureOf([&] { _list(dayJson(wrong)); }), "Réponse inattendue du serveur.") << wrong;
    // Even an empty array is refused where an object is expected; it is not taken for an empty
    // object.
    EXPECT_EQ(failureOf([] { _object(dayJson("[]")); }), "Réponse inattendue du serveur.");
}

TEST(PrestationWeekNumber, AgreesWithGnuDateFrom2019To2031)
{
    // Both end dates are included: 13 years with the leap days of 2020, 2024 and 2028 make 4748
    // lines. Sending them all to one process avoids starting date once per day.
    QStringList days;
    for (QDate day(2019, 1, 1); day <= QDate(2031, 12, 31); day = day.addDays(1))
        days << day.toString(Qt::ISODate);
    QProcess date;
    // "-f -" makes date read one date per line from its standard input, and %V prints the ISO week
    // from 01 to 53.
    date.start(QStringLiteral("date"), {QStringLiteral("-f"), QStringLiteral("-"), QStringLiteral("+%V")});
    ASSERT_TRUE(date.waitForStarted());
    date.write((days.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    // date reads until its input ends, so without closing the channel it would not exit and the
    // wait below would run into its 60 seconds.
    date.closeWriteChannel();
    ASSERT_TRUE(date.waitForFinished(60000));
    // The output ends with a newline; keeping the empty piece after it would make the list one
    // longer than the days.
    const QStringList weeks = QString::fromUtf8(date.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Weeks and days are matched by index alone, so the loop must not run on lists of different
    // lengths.
    ASSERT_EQ(weeks.size(), days.size());
    // The counter rises only on a difference, and only the first four are printed; the final check
    // still sees the full count.
    int mismatches = 0;
    for (qsizetype i = 0; i < days.size(); ++i)
        if (_weekNumber(days[i]) != weeks[i].toInt() && ++mismatches < 5)
            ADD_FAILURE() << days[i].toStdString() << " gives " << _weekNumber(days[i]) << ", date says " << weeks[i].toStdString();
    EXPECT_EQ(mismatches, 0);
    // The time of day and a zone are ignored; what does not read is week 0.
    EXPECT_EQ(_weekNumber(QStringLiteral("2024-07-04T23:30:00+14:00")), 27);
    // ISO weeks run from Monday to Sunday, so Sunday 3 January 2021 still belongs to week 53 of
    // 2020.
    EXPECT_EQ(_weekNumber(QStringLiteral("2021-01-03 08:00")), 53);
    // A month 13 and a day-first date are as unreadable as plain words.
    for (const char* wrong : {"", "demain", "2024-13-01", "04/07/2024"})
        EXPECT_EQ(_weekNumber(QString::fromUtf8(wrong)), 0) << wrong;
}

TEST(TechnicianDayFormatters, TimesDatesAndColours)
{
    struct TimeCase {
        const char* text;
        const char* shortTime;
        qint64 minutes;
    };
    // Seconds are dropped, not rounded: "07:45:59.123" stays 07:45, or 7 × 60 + 45 = 465 minutes.
    // Text without a colon is kept as it stands and counts 0 minutes. In "x:15" the hour is padded
    // like a number, then counts as 0, leaving 15.
    const TimeCase times[] = {
        {"8:5:00", "08:05", 485}, {"--:--", "--:--", 0},  {"", "--:--", 0},     {" 14:30 ", "14:30", 870},
        {"midi", "midi", 0},      {"07:45:59.123", "07:45", 465}, {"x:15", "0x:15", 15},
    };
    // 2000000000 × 60 + 30 does not fit in 32 bits, so the minutes must be computed in 64.
    EXPECT_EQ(TechnicianDayData::_timeToMinutes(QStringLiteral("2000000000:30")), 120000000030LL);
    for (const TimeCase& entry : times) {
        SCOPED_TRACE(entry.text);
        const QString shortTime = TechnicianDayData::_formatApiTimeShort(QString::fromUtf8(entry.text));
        EXPECT_EQ(shortTime, entry.shortTime);
        // The minutes are taken from the shortened time, not from the raw text, so this also
        // checks that the two functions fit together.
        EXPECT_EQ(TechnicianDayData::_timeToMinutes(shortTime), entry.minutes);
    }

    struct DateCase {
        const char* text;
        const char* label;
    };
    // The label is the French weekday with day and month; a text that is not a date is shown
    // unchanged.
    const DateCase dates[] = {
        {"2024-07-04", "Jeudi 04/07"},
        {"2021-01-03T09:00:00", "Dimanche 03/01"},
        {"2024-07-01", "Lundi 01/07"},
        {"pas une date", "pas une date"},
    };
    for (const DateCase& entry : dates)
        EXPECT_EQ(TechnicianDayData::_formatDateLabel(QString::fromUtf8(entry.text)), QString::fromUtf8(entry.label)) << entry.text;

    struct ColourCase {
        const char* text;
        QRgb colour;
    };
    // Six digits get an opaque alpha of FF, eight are read with the alpha first. Five digits get
    // no alpha, so "#12345" is 0x00012345, and ten keep only their low 32 bits. Text that is not
    // hexadecimal, or empty, gives the default 0xFF4A87EE.
    const ColourCase colours[] = {
        {"#10B981", 0xFF10B981}, {"80112233", 0x80112233}, {"##10b981", 0xFF10B981}, {" #ABCDEF ", 0xFFABCDEF},
        {"rouge", 0xFF4A87EE},   {"", 0xFF4A87EE},         {"#12345", 0x00012345}, {"#1122334455", 0x22334455},
    };
    for (const ColourCase& entry : colours)
        EXPECT_EQ(TechnicianDayData::_parseHexColor(QString::fromUtf8(entry.text)), entry.colour) << entry.text;

    // Null and blank entries are passed over, and the first one with content is returned trimmed.
    EXPECT_EQ(TechnicianDayData::_firstNonEmpty({Json(nullptr), Json("  "), Json(" Pose "), Json("x")}), "Pose");
    EXPECT_EQ(TechnicianDayData::_firstNonEmpty({Json(nullptr), Json("")}), "");
    EXPECT_EQ(timelineItemTypeText(TimelineItemType::intervention), "TimelineItemType.intervention");
}

TEST(TechnicianDayMapper, WorkerToFrenchMap)
{
    const Json worker = dayJson(R"({
        "name": " Émile ", "color": "#10B981", "date": "2024-07-04",
        "day": {"started_at": "07:30:00", "progress_percent": "45",
                "sessions": [{"started_at": "07:30"}, {"started_at": "", "ended_at": "12:00"}, 5]},
        "interventions": [
            {"id": 12, "client": "Dupont", "started_at": "08:00", "ended_at": "10:00",
             "status": {"code": "en_cours"},
             "presentations": [{"detail_id": -12001, "work_type_label": "Pose", "work_type_color": "#FF0000",
                                "original_minutes": 45, "minutes": 30},
                               {"minutes": "30"}, "x"]},
            {"id": "13", "work_type": {"label": "Dépannage"}, "duration_minutes": 50.9, "status": {"label": "A", "code": "b"}},
            7
        ]})");
    const Json map = _workerFromDailyServiceApi(worker);
    // The mapper keeps the spaces around the name; they are trimmed only in fromListApi.
    EXPECT_EQ(map["nom"], " Émile ");
    EXPECT_EQ(map["couleur"], "#10B981");
    EXPECT_EQ(map["numeroSemaine"], 27);
    EXPECT_EQ(map["heureDebut"], "07:30:00");
    // The day has no ended_at, and the 12:00 that ends a session does not stand in for it.
    EXPECT_EQ(map["heureFin"], "--:--");
    EXPECT_EQ(map["pourcentJournee"], 45);
    // Starts go to "play" and ends to "stop", each independently: the first session has no end,
    // the second an empty start, so each list receives one entry.
    EXPECT_EQ(map["play"], dayJson(R"([{"heure":"07:30"}])"));
    EXPECT_EQ(map["stop"], dayJson(R"([{"heure":"12:00"}])"));
    // Durations are in milliseconds, and original_minutes wins over minutes: 45 × 60000 = 2700000.
    // The second presentation has no detail_id and takes the intervention's id 12. The third row
    // comes from an intervention without presentations; its 50.9 minutes are cut to 50, giving
    // 3000000.
    EXPECT_EQ(map["details"], dayJson(R"([
        {"id":12,"idDetail":-12001,"client":"Dupont","status":"en_cours","heureDebut":"08:00","heureFin":"10:00",
         "typeTravail":"Pose","typeTravailCouleur":"#FF0000","dureeDeteail":2700000},
        {"id":12,"idDetail":12,"client":"Dupont","status":"en_cours","heureDebut":"08:00","heureFin":"10:00",
         "typeTravail":"Intervention","typeTravailCouleur":"#4A87EE","dureeDeteail":1800000},
        {"id":13,"idDetail":13,"client":"Client non renseigné","status":"A","heureDebut":"--:--","heureFin":"--:--",
         "typeTravail":"Dépannage","typeTravailCouleur":"#4A87EE","dureeDeteail":3000000}])"));

    // An empty worker takes every default.
    const Json empty = _workerFromDailyServiceApi(Json::object());
    EXPECT_EQ(empty, dayJson(R"({"nom":"","couleur":"#4A87EE","date":"","numeroSemaine":0,"heureDebut":"--:--",
        "heureFin":"--:--","pourcentJournee":0,"play":[],"stop":[],"details":[]})"));

    // A value of the wrong kind where an object or a list stands fails the whole worker.
    for (const char* wrong : {R"({"day": "lundi"})", R"({"interventions": {}})", R"({"day": {"sessions": "x"}})",
                              R"({"interventions": [{"presentations": 3}]})", R"({"interventions": [{"status": "ok"}]})",
                              R"({"interventions": [{"work_type": []}]})"})
        EXPECT_EQ(failureOf([&] { _workerFromDailyServiceApi(dayJson(wrong)); }), "Réponse inattendue du serveur.")
            << wrong;
}

TEST(TechnicianDayModel, FromTheFrenchMap)
{
    // The two rows of id 2 are separated by id 1, so grouping cannot rely on neighbouring rows.
    const Json map = dayJson(R"({
        "nom": " bernard ", "couleur": "80112233", "date": "2021-01-03", "numeroSemaine": 53,
        "heureDebut": "7:5", "heureFin": "", "pourcentJournee": 80,
        "play": [{"heure": "07:05:00"}, {"heure": "13:00"}], "stop": [{"heure": "12:00"}, 4],
        "details": [
            {"id": 2, "idDetail": 2, "client": " Martin ", "status": " My TiskreL ", "heureDebut": "09:00", "heureFin": "10:00",
             "typeTravail": "Pose", "typeTravailLabel": " ", "typeTravailLibelle": "Pose libellé", "typeTravailCouleur": "#FF0000",
             "dureeDeteail": 2730000},
            {"id": 1, "idDetail": -1001, "client": "Dupont", "status": " ", "heureDebut": "--:--", "heureFin": "--:--",
             "typeTravail": " ", "dureeDeteail": 2670000},
            {"id": 2, "idDetail": -2002, "client": "ignoré", "status": "x", "heureDebut": "11:00",
             "typeTravail": "Réglage", "typeTravailCouleur": "pas une couleur", "dureeDeteail": 5400000},
            {"id": 3, "idDetail": 3, "client": "Tard", "heureDebut": "09:00", "typeTravail": "Visite"},
            "texte"
        ]})");
    const TechnicianDayData day = TechnicianDayData::fromListApi(map);
    EXPECT_EQ(day.name, "bernard");
    EXPECT_EQ(day.color, 0x80112233u);
    EXPECT_EQ(day.weekLabel, "S53");
    EXPECT_EQ(day.dateLabel, "Dimanche 03/01");
    EXPECT_EQ(day.startTime, "07:05");
    EXPECT_EQ(day.endTime, "--:--");
    EXPECT_EQ(day.progressLabel, "80 %");

    // Grouped by id in order of first rows, then sorted by start (stable, "--:--" first).
    ASSERT_EQ(day.interventions.size(), 3);
    // A start of "--:--" counts as 0 minutes, which puts id 1 first although id 2 opens the list.
    // Ids 2 and 3 both start at 540 minutes and keep their order.
    EXPECT_EQ(day.interventions[0].id, 1);
    // A blank status gives no label at all rather than an empty one.
    EXPECT_EQ(day.interventions[0].statusLabel, std::nullopt);
    EXPECT_EQ(day.interventions[1].id, 2);
    EXPECT_EQ(day.interventions[2].id, 3);
    const InterventionData& two = day.interventions[1];
    // Client comes from the group's first row; the later row with "ignoré" only adds a badge.
    EXPECT_EQ(two.client, "Martin");
    EXPECT_EQ(two.statusLabel, "TIskreL");
    ASSERT_EQ(two.badges.size(), 2);
    // The blank typeTravailLabel is skipped and typeTravailLibelle is used before typeTravail.
    EXPECT_EQ(two.badges[0].label, "Pose libellé");
    EXPECT_EQ(two.badges[0].minutes, 46); // 45.5 minutes, half away from zero
    EXPECT_EQ(two.badges[0].color, 0xFFFF0000u);
    EXPECT_EQ(two.badges[1].idDetail, -2002);
    EXPECT_EQ(two.badges[1].minutes, 90);
    EXPECT_EQ(two.badges[1].color, 0xFF4A87EEu);
    EXPECT_EQ(day.interventions[0].badges[0].label, "Type non défini");
    // 2670000 / 60000 = 44.5; rounding halves to even would give 44 here, while 45.5 gives 46
    // under either rule.
    EXPECT_EQ(day.interventions[0].badges[0].minutes, 45); // 44.5
    EXPECT_EQ(day.interventions[0].badges[0].color, 0xFF4A87EEu);

    // Play, stop, then interventions; sorted by minutes, ties keep that order.
    QStringList timeline;
    // Each item becomes one line of text with its time, the type without its prefix and, for
    // interventions only, the id, so one comparison covers both content and order.
    for (const TimelineItemData& item : day.timeline)
        timeline << item.time + QLatin1Char(' ') + timelineItemTypeText(item.type).section(QLatin1Char('.'), 1)
                        + (item.intervention ? QString::number(item.intervention->id) : QString());
    EXPECT_EQ(timeline, (QStringList{"--:-- intervention1", "07:05 play", "09:00 intervention2", "09:00 intervention3", "12:00 stop",
                                     "13:00 play"}));
}

// Runs the mapper and the model together, so a key or unit that one writes and the other does not
// read would show here.
TEST(TechnicianDayModel, EdgeDaysThroughBothSteps)
{
    struct Case {
        const char* worker;
        const char* week;
        const char* dateLabel;
        int badges;
        int timeline;
    };
    // One session yields two timeline items, its start and its end. Three presentations yield
    // three badges but a single timeline item, since they belong to one intervention.
    const Case cases[] = {
        {R"({"date": "2024-07-04", "day": {"sessions": [{"started_at": "08:00", "ended_at": "12:00"}]}})", "S27", "Jeudi 04/07", 0, 2},
        {R"({"date": "2021-01-03", "interventions": [{"id": 4, "duration_minutes": 20}]})", "S53", "Dimanche 03/01", 1, 1},
        {R"({"date": "hier", "interventions": [{"id": 4, "presentations": [{}, {}, {}]}]})", "S0", "hier", 3, 1},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.worker);
        const TechnicianDayData day = TechnicianDayData::fromListApi(_workerFromDailyServiceApi(dayJson(entry.worker)));
        EXPECT_EQ(day.weekLabel, entry.week);
        EXPECT_EQ(day.dateLabel, QString::fromUtf8(entry.dateLabel));
        // The first case has no intervention, so the list must be checked before its first element
        // is read.
        EXPECT_EQ(day.interventions.isEmpty() ? 0 : day.interventions[0].badges.size(), entry.badges);
        EXPECT_EQ(day.timeline.size(), entry.timeline);
    }
    // Without presentations: one badge of the intervention's own id, work type and duration.
    const TechnicianDayData day = TechnicianDayData::fromListApi(_workerFromDailyServiceApi(dayJson(
        R"({"interventions": [{"id": 9, "duration_minutes": "35", "work_type": {"label": "Entretien", "color": "#00FF00"}}]})")));
    const InterventionBadgeData badge = day.interventions[0].badges[0];
    EXPECT_EQ(badge.idDetail, 9);
    EXPECT_EQ(badge.label, "Entretien");
    // The text "35" becomes 2100000 milliseconds in the map and 35 minutes again in the badge.
    EXPECT_EQ(badge.minutes, 35);
    EXPECT_EQ(badge.color, 0xFF00FF00u);
}
