/*
 * Checks the read-only view of a task, and the loading of follow-ups both there and in the editing
 * panel. encodedTask() builds a task whose encoded values match the technician's answers, and
 * withSubjects() adds what makes a view ask for follow-ups. The row test changes that task case by
 * case and compares the texts and changed marks read through rowsOf(). The overlap tests hold back
 * one answer, let a newer load finish, then release the first and check that it changes nothing.
 */
#include "core/config/app_config.h"
#include "core/utils/async.h"
#include "intervention/widgets/prestation_billing_blocks.h"
#include "intervention/widgets/prestation_read_only_content.h"
#include "intervention/widgets/prestation_right_panel.h"
#include "intervention/widgets/prestation_right_panel_content.h"
#include "support/fake_backend.h"
#include "support/request_kit.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QMap>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

// One comparison row as the tests see it: the technician's answer, the encoded value, and whether
// the view marks them as different.
struct Row {
    QString real;
    QString encoded;
    bool changed = false;
    bool operator==(const Row& other) const { return real == other.real && encoded == other.encoded && changed == other.changed; }
};

// GoogleTest prints a failed comparison with this operator; without it a Row would show as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << '{' << row.real.toStdString() << " | " << row.encoded.toStdString() << " | " << (row.changed ? "changed" : "same") << '}';
}

QMap<QString, Row> rowsOf(QWidget* view)
{
    QMap<QString, Row> rows;
    for (auto* row : view->findChildren<prestation::PrestationComparisonRow*>()) {
        const prestation::ComparisonRowInputs& in = row->inputs();
        rows.insert(in.label, {in.realValue, in.encodedValue.value_or(QStringLiteral("<none>")), in.changed});
    }
    return rows;
}

// Encoded as the technician answered: 125 minutes of work, no pause, 20 of travel, billed 150.
PrestationDetailData encodedTask()
{
    PrestationDetailData t;
    t.idDetail = t.idIntervention = 70;
    t.tempsTravail = 125;
    t.tempsDeplacement = 20;
    t.tempsPauseMidi = t.tempsPauseMidiParDefaut = 30;
    t.distanceDeplacement = 12.25;
    t.tarifHoraire = 45;
    t.prixKm = 0.45;
    t.prixKmParDefaut = 0.42;
    t.travailRealise = QStringLiteral("Pose de la porte");
    t.materiel = QStringLiteral("1 porte");
    t.client.nom = QStringLiteral("Dupont");
    t.listes.metiers = {{1, QStringLiteral("Poseur"), 45}, {2, QStringLiteral("Menuisier"), 50}};
    // Type 11 is the one the after-sales cases choose; type 12 carries the internal mark that
    // leaves out the summary.
    t.listes.typeTravail = {{10, QStringLiteral("Pose"), false, false},
                            {11, QStringLiteral("Garantie"), true, false},
                            {12, QStringLiteral("Atelier"), false, false, QStringLiteral("interne")}};
    t.listes.encoderDans = {{5, QStringLiteral("Chantier Dupont")}};
    t.selection = {1, 10, 5, false, false};
    // The times, distance, texts and ids in encodage are the technician's side of the rows, while
    // dureeFacturee is the encoded total. The answered 125 + 20 = 145 minutes are billed as 150,
    // the next quarter hour.
    DetailEncodage& e = t.encodage;
    e.enregistree = true;
    e.tempsTravail = 125;
    e.tempsDeplacement = 20;
    e.distanceOriginale = 12.25;
    e.dureeFacturee = 150;
    // Ends with a space that travailRealise lacks. The first case expects this row unchanged, so a
    // trailing space must not count as a difference.
    e.travailOriginal = QStringLiteral("Pose de la porte ");
    e.materielOriginal = QStringLiteral("1 porte");
    e.metierOriginal = 1;
    e.typeTravailOriginal = 10;
    e.encoderDansOriginal = 5;
    return t;
}

PrestationDetailData withSubjects(qint64 detailId, qint64 interventionId)
{
    PrestationDetailData t = encodedTask();
    t.idDetail = detailId;
    t.idIntervention = interventionId;
    // The complement, the photos and the answer make the views ask for follow-ups, which they do
    // not for the bare encodedTask().
    t.complementText = QStringLiteral("Revenir poser la plinthe");
    t.complementPhotos = {{QStringLiteral("photos/plinthe.png"), {}, {}, {}, QStringLiteral("70/plinthe.png")}};
    t.photos = {{QStringLiteral("photos/porte.png"), QStringLiteral("Avant"), {}, {}, QStringLiteral("70/porte.png")}};
    t.assistantAnswers = {{QStringLiteral("toit"), QStringLiteral("Toiture en ordre ?"), QStringLiteral("Non"), QStringLiteral("toit"), true}};
    return t;
}

class ReadOnlyViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two base URLs keep the services apart: photos are asked under /iv/ and follow-ups under
        // /main.
        AppConfig::loadText(QStringLiteral("INTERVENTIONS_API_BASE_URL=%1/iv/\nTISKREL_SERVER_API_URL=%1/main\n").arg(backend.baseUrl()));
        backend.on("GET", "/iv/photos/*", 404, "{}");
    }
    void TearDown() override
    {
        held.release();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                top->close();
        kit::dropDeleted();
        EXPECT_TRUE(kit::requestsEnded());
        AppConfig::unload();
    }
    int followUpLoads() const
    {
        int loads = 0;
        for (const RecordedRequest& request : backend.requests())
            loads += request.path.endsWith(QLatin1String("/follow-ups")) ? 1 : 0;
        return loads;
    }

    FakeBackend backend;
    TestSession session;
    HeldAnswers held;
};

} // namespace

TEST_F(ReadOnlyViewTest, RowsCompareTheTechniciansAnswersWithTheEncodedValues)
{
    const QString absent = QStringLiteral("<absent>");
    // Each case lists only the rows it is about; others are not checked. In the first, 145 minutes
    // round up to 150, so the total counts as unchanged although the two texts differ, while 135
    // billed does not match 150 and is marked. Differences below 0.009, such as 125.008 against
    // 125, are ignored.
    const struct {
        const char* name;
        std::function<void(PrestationDetailData&)> change;
        QList<std::pair<QString, std::optional<Row>>> rows; // none: the row is absent
    } cases[] = {
        {"as answered",
         [](PrestationDetailData&) {},
         {{"DURÉE DE TRAVAIL", Row{"2 h 5 m", "2 h 5 m", false}},
          {"DURÉE TOTALE", Row{"2 h 25 m", "2 h 30 m", false}},
          {"DÉDUIRE LA PAUSE MIDI", Row{"Non", "Non", false}},
          {"KMS A+R", Row{"12,3\u00A0km", "12,3\u00A0km", false}},
          {"MÉTIER", Row{"Poseur", "Poseur", false}},
          {"ENCODER DANS", Row{"Chantier Dupont", "Chantier Dupont", false}},
          {"TRAVAIL RÉALISÉ", Row{"Pose de la porte ", "Pose de la porte", false}},
          {"TARIF HORAIRE", std::nullopt},
          {"FRAIS KILOMÉTRIQUES", std::nullopt},
          {"ENCODAGES SAV", std::nullopt},
          {"PRIX D’ACHAT TOTAL HT", std::nullopt}}},
        {"billed below the quarter hour", [](PrestationDetailData& t) { t.encodage.dureeFacturee = 135; },
         {{"DURÉE TOTALE", Row{"2 h 25 m", "2 h 15 m", true}}}},
        {"within the 0.009 rule", [](PrestationDetailData& t) { t.encodage.tempsTravail = 125.008; t.encodage.dureeFacturee = 150.005; },
         {{"DURÉE DE TRAVAIL", Row{"2 h 5 m", "2 h 5 m", false}}, {"DURÉE TOTALE", Row{"2 h 25 m", "2 h 30 m", false}}}},
        {"the default pause deducted",
         [](PrestationDetailData& t) {
             t.encodage.pauseParDefaut = t.encodage.pauseDeduite = true;
             // 125 + 20 - 30 = 115 minutes round up to 120, so 1 h 55 m against 2 h counts as
             // unchanged.
             t.encodage.dureeFacturee = 120;
         },
         {{"DÉDUIRE LA PAUSE MIDI", Row{"Oui", "-30 m", false}}, {"DURÉE TOTALE", Row{"1 h 55 m", "2 h", false}}}},
        {"a longer pause deducted",
         [](PrestationDetailData& t) {
             t.encodage.pauseParDefaut = t.encodage.pauseDeduite = true;
             // Deducting 45 minutes where the default is 30 is marked as a change, even though
             // both sides deduct a pause.
             t.tempsPauseMidi = 45;
         },
         {{"DÉDUIRE LA PAUSE MIDI", Row{"Oui", "-45 m", true}}}},
        {"the pause not deducted", [](PrestationDetailData& t) { t.encodage.pauseParDefaut = true; },
         {{"DÉDUIRE LA PAUSE MIDI", Row{"Oui", "Non", true}}}},
        {"no purchase, a sale",
         [](PrestationDetailData& t) { t.pv = 25; },
         {{"PRIX D’ACHAT TOTAL HT", Row{"", "0,00\u00A0€", false}},
          {"COEFFICIENT", Row{"", "—", false}},
          {"PRIX DE VENTE TOTAL HT", Row{"", "25,00\u00A0€", false}}}},
        {"half cents",
         [](PrestationDetailData& t) {
             // 4.515 has to round up to 4,52 and not fall to 4,51. The coefficient is sale over
             // purchase: 7.6755 / 4.515 = 1.70.
             t.pa = 4.515;
             t.pv = 7.6755;
         },
         {{"PRIX D’ACHAT TOTAL HT", Row{"", "4,52\u00A0€", false}},
          {"COEFFICIENT", Row{"", "1,70", false}},
          {"PRIX DE VENTE TOTAL HT", Row{"", "7,68\u00A0€", false}}}},
        {"thousands grouped",
         [](PrestationDetailData& t) {
             t.pa = 1234.565;
             t.pv = 2098.7605;
             // Both distances fall on half a tenth and round up, 1234.45 to 234,5 and 1234.55 to
             // 234,6 after the thousands group. That group is set off by a narrow no-break space,
             // the unit by an ordinary no-break space.
             t.encodage.distanceOriginale = 1234.45;
             t.distanceDeplacement = 1234.55;
         },
         {{"KMS A+R", Row{"1\u202F234,5\u00A0km", "1\u202F234,6\u00A0km", true}},
          {"PRIX D’ACHAT TOTAL HT", Row{"", "1\u202F234,57\u00A0€", false}},
          {"PRIX DE VENTE TOTAL HT", Row{"", "2\u202F098,76\u00A0€", false}}}},
        {"a price left to the encoding",
         [](PrestationDetailData& t) {
             t.pa = 10;
             // With the material price still to be worked out, no coefficient row appears, even
             // though a purchase price is set.
             t.prixMaterielACalculer = true;
         },
         {{"COEFFICIENT", std::nullopt}}},
        {"another job type, a blank text, an unknown target",
         [](PrestationDetailData& t) {
             t.encodage.metierOriginal = 2;
             t.encodage.travailOriginal = QStringLiteral("  ");
             // No target in the list has the id 99, so the encoded side shows a dash instead of a
             // name. The blank text set above gets the same dash.
             t.selection.encoderDansId = 99;
         },
         {{"MÉTIER", Row{"Menuisier", "Poseur", true}},
          {"TRAVAIL RÉALISÉ", Row{"—", "Pose de la porte", true}},
          {"ENCODER DANS", Row{"Chantier Dupont", "—", true}}}},
        {"no encoding record",
         [](PrestationDetailData& t) {
             // An empty record holds no original ids, so the technician's side falls back on the
             // current selection for job type, work type and target. The stock material has no
             // such fallback: it shows a dash against "1 porte" and counts as changed.
             t.encodage = DetailEncodage{};
             t.encodage.dureeFacturee = 150;
         },
         {{"MÉTIER", Row{"Poseur", "Poseur", false}},
          {"TYPE", Row{"Pose", "Pose", false}},
          {"ENCODER DANS", Row{"Chantier Dupont", "Chantier Dupont", false}},
          {"MATÉRIEL UTILISÉ DU STOCK", Row{"—", "1 porte", true}}}},
        {"an after-sales task without either option",
         [](PrestationDetailData& t) {
             t.selection.typeTravail = 11;
             t.encodage.typeTravailOriginal = 11;
             // Brings up the hourly rate row, marked as changed. The kilometre prices differ in
             // the base task too, 0.42 against 0.45, yet the first case expects no row for them.
             t.encodage.tarifHoraireModifie = true;
         },
         {{"ENCODAGES SAV", Row{"", "", false}},
          {"ENCODER DANS", std::nullopt},
          {"TARIF HORAIRE", Row{"", "45,00\u00A0€/h", true}},
          {"FRAIS KILOMÉTRIQUES", Row{"0,42\u00A0€/km", "0,45\u00A0€/km", true}}}},
        {"an after-sales task with both options",
         [](PrestationDetailData& t) {
             // typeTravailOriginal stays 10, so the type row compares Pose with Garantie. The two
             // true flags become the two texts joined in the after-sales row.
             t.selection = {1, 11, 5, true, true};
         },
         {{"ENCODAGES SAV", Row{"", "Facture SAV · Encoder dans chantier", false}}, {"TYPE", Row{"Pose", "Garantie", true}}}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        PrestationDetailData task = encodedTask();
        entry.change(task);
        ReadOnlyContent view(task);
        const QMap<QString, Row> rows = rowsOf(&view);
        for (const auto& [label, expected] : entry.rows) {
            // The default marks a missing row as <absent>. A plain empty Row would equal the one
            // expected for ENCODAGES SAV and hide that the row is missing.
            if (expected)
                EXPECT_EQ(rows.value(label, Row{absent, absent, false}), *expected) << label.toStdString();
            else
                EXPECT_FALSE(rows.contains(label)) << label.toStdString();
        }
    }
    EXPECT_EQ(backend.requests().size(), 0) << "no subject, no request";
}

TEST_F(ReadOnlyViewTest, TheNoteThePriceNoticeAndTheSummaryFollowTheStoredValues)
{
    PrestationDetailData saved = encodedTask();
    ReadOnlyContent view(saved);
    EXPECT_EQ(kit::byKey(&view, "readonly-pre-encoding"), nullptr);
    EXPECT_NE(kit::byKey(&view, "prestation-summary"), nullptr);
    EXPECT_EQ(kit::byKey(&view, "readonly-price-pending"), nullptr);
    EXPECT_EQ(kit::byKey(&view, "prestation-bottom-buttons"), nullptr);

    // Three stored values change at once, each with its own effect: enregistree brings the
    // pre-encoding note, prixMaterielACalculer the price notice, and the internal type 12 removes
    // the summary.
    PrestationDetailData draft = encodedTask();
    draft.encodage.enregistree = false;
    draft.prixMaterielACalculer = true;
    draft.selection.typeTravail = 12;
    view.setDetail(draft);
    kit::dropDeleted();
    EXPECT_NE(kit::byKey(&view, "readonly-pre-encoding"), nullptr);
    EXPECT_NE(kit::byKey(&view, "readonly-price-pending"), nullptr);
    EXPECT_EQ(kit::byKey(&view, "prestation-summary"), nullptr) << "internal work shows no summary";

    // The panel shows the view for a task read only, without the editing content.
    PrestationRightPanel panel;
    panel.setInputs(saved, false, std::nullopt, {}, true);
    ASSERT_NE(panel.readOnlyContent(), nullptr);
    EXPECT_EQ(panel.content(), nullptr);
    ReadOnlyContent* shown = panel.readOnlyContent();
    panel.setInputs(draft, false, std::nullopt, {}, true);
    EXPECT_EQ(panel.readOnlyContent(), shown) << "the same view takes the next task";
    // Without a task the panel drops the view and shows its prompt, even with the read-only
    // argument still true.
    panel.setInputs(std::nullopt, false, std::nullopt, {}, true);
    kit::dropDeleted();
    EXPECT_EQ(panel.readOnlyContent(), nullptr);
    EXPECT_NE(kit::byText(&panel, QStringLiteral("Sélectionne une intervention"), false), nullptr);
}

TEST_F(ReadOnlyViewTest, FollowUpsLoadOncePerInterventionAndShowTracesWithoutActions)
{
    // The record without a subject is for the complement, the one with answer:toit for the answer.
    backend.on("GET", "/main/intervention-complements/70/follow-ups", 200,
               R"({"data": [{"action": "reminder", "assignee_name": "Bob", "created_by_name": "Anne"},
                            {"subject": "answer:toit", "action": "no_follow_up", "created_by_name": "Anne"}]})");
    // Shared with the handler, which stays registered in backend after the local variables of this
    // test are gone. Changing it switches the next answer from 500 to 200.
    std::shared_ptr<std::atomic<int>> status = std::make_shared<std::atomic<int>>(500);
    backend.on("GET", "/main/intervention-complements/80/follow-ups", [status](const RecordedRequest&) {
        return FakeResponse::json(*status, *status == 200 ? R"({"data": []})" : R"({"message": "Base indisponible"})");
    });
    ReadOnlyContent view(withSubjects(70, 70));
    view.resize(900, 2400);
    view.show();
    ASSERT_TRUE(kit::waitUntil([&] { return view.followUps().has_value(); }));
    const QString texts = kit::visibleTexts(&view).join(u'|');
    EXPECT_TRUE(texts.contains(QStringLiteral("Rappel pour Bob"))) << texts.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Traité sans suite")));
    for (const char* key : {"complements-action", "prestation-answer-action", "complements-pending", "prestation-answer-pending",
                            "prestation-photo-delete"})
        EXPECT_EQ(kit::byKey(&view, key), nullptr) << key;

    // Another task of the same intervention keeps the records.
    view.setDetail(withSubjects(71, 70));
    // Gives an unwanted second request time to reach the backend before the count.
    kit::settle();
    EXPECT_EQ(followUpLoads(), 1);
    ASSERT_TRUE(view.followUps().has_value());
    EXPECT_TRUE(kit::visibleTexts(&view).join(u'|').contains(QStringLiteral("Rappel pour Bob")));

    // Another intervention loads its own; a failure offers a retry.
    view.setDetail(withSubjects(80, 80));
    ASSERT_TRUE(kit::waitUntil([&] { return view.followUpsError().has_value(); }));
    EXPECT_EQ(*view.followUpsError(), "Base indisponible");
    EXPECT_NE(kit::byText(&view, QStringLiteral("Suites indisponibles : Base indisponible")), nullptr);
    *status = 200;
    kit::click(kit::byKey<QPushButton>(&view, "complements-retry", true));
    ASSERT_TRUE(kit::waitUntil([&] { return view.followUps().has_value(); }));
    EXPECT_NE(kit::byText(&view, QStringLiteral("Aucune suite donnée pour l’instant.")), nullptr);
    // One load for 70, the failed one for 80 and its retry.
    EXPECT_EQ(followUpLoads(), 3);

    // Without subjects nothing is asked.
    ReadOnlyContent plain(encodedTask());
    plain.show();
    kit::settle();
    EXPECT_EQ(followUpLoads(), 3);
    EXPECT_FALSE(plain.followUps().has_value());
}

// A retry started while a load of the same intervention runs: the later
// answer stands, the earlier one that lands after it is dropped.
TEST_F(ReadOnlyViewTest, OverlappingLoadsOfOneInterventionKeepTheLastStarted)
{
    const FakeBackend::Handler first = held.hold(FakeResponse::json(200, R"({"data": [{"action": "no_follow_up", "created_by_name": "Ancien"}]})"));
    auto loads = std::make_shared<std::atomic<int>>(0);
    backend.on("GET", "/main/intervention-complements/70/follow-ups", [loads, first](const RecordedRequest& request) {
        // Odd requests are held and even ones answered at once, so the load started first finishes
        // last.
        if (++*loads % 2 == 1)
            return first(request);
        return FakeResponse::json(200, R"({"data": [{"action": "reminder", "assignee_name": "Récent"}]})");
    });
    // The two answers fill different fields; joining them gives Ancien or Récent, whichever record
    // was kept.
    const auto lastAssignee = [](const std::optional<QList<ComplementFollowUp>>& records) {
        return records && !records->isEmpty() ? records->first().assigneeName + records->first().createdByName : QString();
    };

    RightPanelContent panel(withSubjects(70, 70), {});
    panel.show();
    // The second load must start only after the first has reached the backend, or the held answer
    // could go to the wrong one.
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    launch(&panel, panel._loadFollowUps());
    ASSERT_TRUE(kit::waitUntil([&] { return panel.followUps().has_value(); }));
    held.release();
    // The late answer must have arrived and had time to be handled before the check; looking
    // sooner would pass without testing anything.
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    kit::settle();
    EXPECT_EQ(lastAssignee(panel.followUps()), "Récent");
}

TEST_F(ReadOnlyViewTest, OverlappingLoadsOfTheReadOnlyViewKeepTheLastStarted)
{
    const FakeBackend::Handler first = held.hold(FakeResponse::json(200, R"({"data": [{"action": "no_follow_up", "created_by_name": "Ancien"}]})"));
    auto loads = std::make_shared<std::atomic<int>>(0);
    backend.on("GET", "/main/intervention-complements/70/follow-ups", [loads, first](const RecordedRequest& request) {
        // Only the first load is held; later ones fail at once, so an older success meets a newer
        // error.
        if (++*loads == 1)
            return first(request);
        return FakeResponse::json(500, R"({"message": "Base indisponible"})");
    });
    ReadOnlyContent view(withSubjects(70, 70));
    view.show();
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    launch(&view, view._load());
    ASSERT_TRUE(kit::waitUntil([&] { return view.followUpsError().has_value(); }));
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    kit::settle();
    EXPECT_FALSE(view.followUps().has_value()) << "the earlier answer lands after the later failure and is dropped";
    EXPECT_EQ(view.followUpsError().value_or(QString()), "Base indisponible");
}

TEST_F(ReadOnlyViewTest, ALateFailureOfThePreviousInterventionIsNotApplied)
{
    // The failure for 50 is held until the panel has moved on to 60 and received its records.
    backend.on("GET", "/main/intervention-complements/50/follow-ups", held.hold(FakeResponse::json(500, R"({"message": "Trop tard"})")));
    backend.on("GET", "/main/intervention-complements/60/follow-ups", 200, R"({"data": [{"action": "no_follow_up"}]})");
    RightPanelContent panel(withSubjects(50, 50), {});
    panel.show();
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    panel.setDetail(withSubjects(60, 60));
    ASSERT_TRUE(kit::waitUntil([&] { return panel.followUps().has_value(); }));
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    kit::settle();
    EXPECT_FALSE(panel.followUpsError().has_value());
    EXPECT_TRUE(panel.followUps().has_value());
    // The one record of 60 has no subject: it settles the complement, so nothing is pending there,
    // but it leaves the answer about toit without a follow-up.
    EXPECT_TRUE(panel._missingSubjects().contains(QStringLiteral("answer:toit")));
    EXPECT_FALSE(panel._complementsPending());
}
