/*
 * Checks how one task of the daily service becomes a PrestationDetailData, and which default or
 * fallback each field takes when its source is missing or unreadable. Most tests call
 * prestationDetailFromDailyService on small JSON texts that hold only the keys under test. They
 * cover breaks, times and prices, then the catalogs with the selection made from them, then
 * answers, photos, the job sheet and merges. A wrong kind of object or list must fail the whole
 * task with one message. The last test calls PrestationDetailData::fromJson directly on a map with
 * French keys, where fewer defaults apply.
 */
#include "intervention/models/prestation_journaliere_models.h"
#include "intervention_failures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace prestation;

namespace {

PrestationDetailData detailOf(const char* text) { return prestationDetailFromDailyService(Json::parse(text)); }

// Returns the failure's text, or "<no failure>" when the task was read; the data itself is of no
// interest here.
QString detailFailure(const char* text)
{
    return failureOf([text] { (void)detailOf(text); });
}

} // namespace

TEST(PrestationDetailModel, PausesTimesAndTexts)
{
    struct Case {
        const char* name;
        const char* task;
        // Each case brings its own check, so it asserts only the fields its input bears on.
        std::function<void(const PrestationDetailData&)> check;
    };
    const Case cases[] = {
        {"no pause object", "{}",
         [](const PrestationDetailData& d) {
             // Without any pause data the length is still 30 minutes, but nothing is deducted.
             EXPECT_EQ(d.tempsPauseMidi, 30);
             EXPECT_EQ(d.tempsPauseMidiParDefaut, 30);
             EXPECT_FALSE(d.deduirePauseMidiParDefaut);
             EXPECT_FALSE(d.encodage.pauseDeduite);
             EXPECT_FALSE(d.encodage.pauseParDefaut);
         }},
        {"enabled Oui, no minutes", R"({"pause": {"enabled": "Oui"}})",
         [](const PrestationDetailData& d) {
             EXPECT_TRUE(d.deduirePauseMidiParDefaut);
             EXPECT_EQ(d.tempsPauseMidi, 30);
             // There is no billing_record, so the break is deducted by default and not as a
             // recorded choice; the two flags are kept apart.
             EXPECT_FALSE(d.encodage.pauseDeduite);
             EXPECT_TRUE(d.encodage.pauseParDefaut);
         }},
        {"zero minutes", R"({"pause": {"enabled": true, "minutes": 0, "original_minutes": "45"}})",
         [](const PrestationDetailData& d) {
             // An explicit 0 is a real value: it is not replaced by 30, and it switches the
             // deduction off although enabled is true. The default length still comes from
             // original_minutes, here the text "45".
             EXPECT_FALSE(d.deduirePauseMidiParDefaut);
             EXPECT_EQ(d.tempsPauseMidi, 0);
             EXPECT_EQ(d.tempsPauseMidiParDefaut, 45);
         }},
        {"billed pause counts without enabled", R"({"billing_record": {}, "pause": {"minutes": "20"}})",
         [](const PrestationDetailData& d) {
             // The mere presence of billing_record marks the task as recorded, even when the
             // object is empty.
             EXPECT_TRUE(d.encodage.enregistree);
             // Once the task is billed, 20 minutes of break are enough to count as deducted; the
             // default flag, which follows enabled, stays false.
             EXPECT_TRUE(d.encodage.pauseDeduite);
             EXPECT_FALSE(d.deduirePauseMidiParDefaut);
         }},
        {"technician's minutes against billed ones",
         R"({"work": {"original_minutes": 95, "billable_minutes": 90}, "travel": {"actual_minutes": "20,5", "billable_minutes": 30,
             "distance_km": 12.345, "original_distance_km": "nan"}})",
         [](const PrestationDetailData& d) {
             // The technician's own figures go to the top-level fields and the billed ones to
             // encodage, so the two can differ without overwriting each other.
             EXPECT_EQ(d.tempsTravail, 95);
             EXPECT_EQ(d.encodage.tempsTravail, 90);
             EXPECT_EQ(d.tempsDeplacement, 20.5);
             EXPECT_EQ(d.encodage.tempsDeplacement, 30);
             // The total adds the technician's times, 95 + 20.5 = 115.5, not the billed 90 + 30.
             EXPECT_EQ(d.dureeTotale, 115.5);
             EXPECT_EQ(d.distanceDeplacement, 12.345);
             // An unreadable first source falls through to the next one.
             EXPECT_EQ(d.encodage.distanceOriginale, 12.345);
         }},
        {"a text number, an unreadable one", R"({"work": {"original_minutes": "95,5"}, "pricing": {"hourly_rate": "1e999", "labor_amount": "inf"}})",
         [](const PrestationDetailData& d) {
             EXPECT_EQ(d.tempsTravail, 95.5);
             // Prices that are not finite become 0 instead of carrying an infinity into later
             // sums.
             EXPECT_EQ(d.tarifHoraire, 0);
             EXPECT_EQ(d.prixMo, 0);
         }},
        {"km rate without default", R"({"pricing": {"km_rate": 0.45, "travel_amount": 10.005, "total_amount": "70,125",
             "hourly_rate_manual": true, "labor_minutes": 120}})",
         [](const PrestationDetailData& d) {
             EXPECT_EQ(d.prixKm, 0.45);
             // With no separate default rate, the rate in use serves as the default too.
             EXPECT_EQ(d.prixKmParDefaut, 0.45);
             // Amounts keep their decimals: 10.005 is not rounded to cents at this stage.
             EXPECT_EQ(d.prixDeplacement, 10.005);
             EXPECT_EQ(d.prixTotalMoDepla, 70.125);
             // The single hourly_rate_manual flag feeds both this field and the one in encodage.
             EXPECT_TRUE(d.tarifHoraireManuel);
             EXPECT_TRUE(d.encodage.tarifHoraireModifie);
             EXPECT_EQ(d.encodage.dureeFacturee, 120);
         }},
        {"an empty edited text wins", R"({"work": {"description_edited": "", "description_from_assistant": "Pose"},
             "materials": {"edited_text": null, "assistant_text": "Vis", "purchase_amount": "12,345", "price_pending": "true"}})",
         [](const PrestationDetailData& d) {
             // An edited text that is present but empty is kept, so text someone cleared does not
             // come back from the assistant. Only null or a missing key falls through, as the
             // materials below show.
             EXPECT_EQ(d.travailRealise, "");
             EXPECT_EQ(d.encodage.travailOriginal, "Pose");
             EXPECT_EQ(d.materiel, "Vis");
             EXPECT_EQ(d.encodage.materielOriginal, "Vis");
             EXPECT_EQ(d.pa, 12.345);
             EXPECT_FALSE(d.prixMaterielACalculer); // only the value true
         }},
        {"ids, client and schedule",
         R"({"intervention_id": "12", "task_index": 2.9, "date": "2024-07-04", "client": {"id": "5", "needs_confirmation": true},
             "schedule": {"started_at": "08:00"}, "original_selection": {"job_type_id": "3", "work_type_id": 1e300}})",
         [](const PrestationDetailData& d) {
             // The task has no detail id of its own, so intervention_id fills both fields.
             EXPECT_EQ(d.idDetail, 12);
             EXPECT_EQ(d.idIntervention, 12);
             // A fractional index is cut, not rounded: 2.9 gives 2.
             EXPECT_EQ(d.taskIndex, 2);
             EXPECT_EQ(d.date, "2024-07-04");
             EXPECT_EQ(d.client.id, 5);
             EXPECT_EQ(d.client.nom, "Client non renseigné");
             EXPECT_TRUE(d.client.aConfirmer);
             EXPECT_EQ(d.client.idAdresse, 0);
             EXPECT_EQ(d.horaire.heureDebut, "08:00");
             // A missing time becomes "--:--", while a missing address id becomes 0.
             EXPECT_EQ(d.horaire.heureFin, "--:--");
             EXPECT_EQ(d.encodage.metierOriginal, 3);
             // 1e300 does not fit in 64 bits and is treated as no id, not cast to some arbitrary
             // number.
             EXPECT_EQ(d.encodage.typeTravailOriginal, 0);
         }},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        entry.check(detailOf(entry.task));
    }
}

TEST(PrestationDetailModel, Catalogs)
{
    // A task without catalogs still gets one entry in each list, so the selection has something to
    // point at: 0 for the two types and 1 for the billing target.
    const PrestationDetailData empty = detailOf("{}");
    ASSERT_EQ(empty.listes.metiers.size(), 1);
    EXPECT_EQ(empty.listes.metiers[0].id, 0);
    EXPECT_EQ(empty.listes.metiers[0].label, "À compléter");
    ASSERT_EQ(empty.listes.typeTravail.size(), 1);
    EXPECT_EQ(empty.listes.typeTravail[0].id, 0);
    // This fallback entry has a lower-case label, whereas an entry sent without label or code is
    // called "Intervention", as type 7 below shows.
    EXPECT_EQ(empty.listes.typeTravail[0].label, "intervention");
    EXPECT_EQ(empty.listes.typeTravail[0].pricingMode, "normal");
    EXPECT_FALSE(empty.listes.typeTravail[0].isSav);
    EXPECT_FALSE(empty.listes.typeTravail[0].isRegie);
    ASSERT_EQ(empty.listes.encoderDans.size(), 1);
    EXPECT_EQ(empty.listes.encoderDans[0].id, 1);
    EXPECT_EQ(empty.listes.encoderDans[0].label, "Client");
    EXPECT_EQ(empty.selection.typeTache, 0);
    EXPECT_EQ(empty.selection.typeTravail, 0);
    EXPECT_EQ(empty.selection.encoderDansId, 1);

    const PrestationDetailData d = detailOf(R"({
        "selection": {"job_type_id": "7", "work_type_id": 99, "billing_target_id": 2, "sav_invoice": true, "sav_chantier": "true"},
        "catalogs": {
            "job_types": [{"id": 7, "libelle": "Menuisier", "label": "x", "taux_horaire": "52,5", "prixHoraire": 10,
                           "taux_horaire_conditionnel": 60, "seuil_vente_materiel": "250"},
                          {"id": 7, "libelle": "Doublon"},
                          {"code": "sans-id", "prixHoraire": 40},
                          {"id": 4, "taux_horaire": null, "prixHoraire": 40}],
            "work_types": [{"id": 1, "code": "regie", "libelle": "Régie horaire"},
                           {"id": 2, "label": "RÉGIE SAV", "est_sav": 1},
                           {"id": 3, "code": "forfait_jour", "label": "Journée"},
                           {"id": 4, "code": "forfait_jour", "mode_prix": "normal"},
                           {"id": 5, "code": "x", "mode_prix": "Interne"},
                           {"id": 6, "libelle": "Pose", "mode_prix": "forfait", "est_sav": true},
                           {"id": 7, "mode_prix": "autre"}],
            "billing_targets": [{"id": 1, "libelle": "Chantier", "label": "Client final"}, {"id": 2, "code": "stock"}]
        }})");
    const QList<DetailMetier>& metiers = d.listes.metiers;
    // Four entries are sent and three remain: the second one with id 7 is dropped and the first
    // wins.
    ASSERT_EQ(metiers.size(), 3);
    EXPECT_EQ(metiers[0].label, "Menuisier");
    // "taux_horaire" is read before "prixHoraire", so 52.5 wins over 10.
    EXPECT_EQ(metiers[0].prixHoraire, 52.5);
    EXPECT_EQ(metiers[0].conditionalHourlyRate, 60.0);
    EXPECT_EQ(metiers[0].materialSaleThreshold, 250.0);
    // The replacement id is the place in the list as sent, counted from 1 with the dropped
    // duplicate included: index 2 gives 3.
    EXPECT_EQ(metiers[1].id, 3); // no usable id at position 2
    EXPECT_EQ(metiers[1].label, "sans-id");
    EXPECT_EQ(metiers[1].prixHoraire, 40);
    // A missing conditional rate stays empty rather than 0, so it cannot be mistaken for a free
    // hour.
    EXPECT_EQ(metiers[1].conditionalHourlyRate, std::nullopt);
    EXPECT_EQ(metiers[2].prixHoraire, 0); // "taux_horaire" present wins, even unreadable

    struct TypeCase {
        qint64 id;
        const char* label;
        bool sav;
        bool regie;
        const char* mode;
    };
    // Type 2 is marked as SAV and so is not regie, despite its label. The code forfait_jour gives
    // the mode forfait when none is sent, as for type 3, but an explicit mode wins, as for type 4.
    // "Interne" is read without regard to case, and the unknown mode "autre" falls back to normal.
    const TypeCase types[] = {
        {1, "Régie horaire", false, true, "normal"}, {2, "RÉGIE SAV", true, false, "normal"},
        {3, "Journée", false, false, "forfait"}, {4, "forfait_jour", false, false, "normal"},
        {5, "x", false, false, "interne"},            {6, "Pose", true, false, "forfait"},
        {7, "Intervention", false, false, "normal"},
    };
    // Types and results are compared by index, so a wrong length has to stop the test before the
    // loop.
    ASSERT_EQ(d.listes.typeTravail.size(), 7);
    for (qsizetype i = 0; i < 7; ++i) {
        const DetailTypeTravail& type = d.listes.typeTravail[i];
        SCOPED_TRACE(types[i].id);
        EXPECT_EQ(type.id, types[i].id);
        EXPECT_EQ(type.label, QString::fromUtf8(types[i].label));
        EXPECT_EQ(type.isSav, types[i].sav);
        EXPECT_EQ(type.isRegie, types[i].regie);
        EXPECT_EQ(type.pricingMode, types[i].mode);
    }
    ASSERT_EQ(d.listes.encoderDans.size(), 2);
    EXPECT_EQ(d.listes.encoderDans[0].label, "Client final"); // "label" before "libelle" here
    // With neither label nor libelle, the code is shown.
    EXPECT_EQ(d.listes.encoderDans[1].label, "stock");
    EXPECT_EQ(d.selection.typeTache, 7);
    EXPECT_EQ(d.selection.typeTravail, 1); // not in the list: the first one
    EXPECT_EQ(d.selection.encoderDansId, 2);
    EXPECT_TRUE(d.selection.savInvoice);
    // The text "true" does not switch the flag on; only the JSON value true does.
    EXPECT_FALSE(d.selection.savChantier);

    // The text "2" matches the numeric id 2. Null or an unlisted id selects the first entry, and
    // an empty list gives 0.
    EXPECT_EQ(_validCatalogSelection(Json("2"), Json::parse(R"([{"id": 5}, {"id": 2}])")), 2);
    EXPECT_EQ(_validCatalogSelection(Json(nullptr), Json::parse(R"([{"id": 5}])")), 5);
    EXPECT_EQ(_validCatalogSelection(Json(3), Json::array()), 0);
}

TEST(PrestationDetailModel, AnswersPhotosSheetsAndMerges)
{
    const PrestationDetailData d = detailOf(R"({
        "photos": [{"id": "p1", "url": "https://x/1.jpg", "path": "a/1.jpg", "group": "ignoré"}, "x"],
        "assistant": {
            "answers": [{"code": "q1", "value": true, "key": "k1", "negative": true},
                        {"label": "Liste", "value": ["a", "", " ", "b"]},
                        {"code": "q3", "value": {"x": 1, "y": false}},
                        {"value": 2.5, "display_value": 0},
                        {"value": null}],
            "job_sheet": {"id": 3, "answers": [{"value": [true, "b"]}, {"label": "Q", "display_value": "affiché", "value": 1}]}
        },
        "supplementary": {"photos": [{"id": 4, "url": "u", "group": "avant"}],
                          "notes": [{"code": "n", "label": "Note", "value": ["x"]}],
                          "answers": [{"display_value": null, "value": 12}]},
        "complements": {"text": "  Revenir  ", "photos": [{"id": 5.0, "caption": "c", "group": "g"}]},
        "merge": {"sources": [{"id": 8, "started_at": "08:00", "duration_minutes": 30, "address": "Rue"}, 4]}
    })");
    // The second photo is a plain text and is dropped without failing the task.
    ASSERT_EQ(d.photos.size(), 1);
    EXPECT_EQ(d.photos[0].url, "https://x/1.jpg");
    EXPECT_EQ(d.photos[0].label, "Photo");
    // The group sent with a task photo is not taken over; supplementary and complement photos
    // below keep theirs.
    EXPECT_EQ(d.photos[0].group, "");
    EXPECT_EQ(d.photos[0].path, "a/1.jpg");

    struct AnswerCase {
        const char* label;
        const char* shown;
    };
    // Booleans read Oui or Non, lists are joined with commas and leave out blank texts, and
    // objects become "name: value" pairs. In the fourth answer display_value is 0, which counts as
    // present and wins over 2.5. The label falls back to the code, then to "Question".
    const AnswerCase answers[] = {{"q1", "Oui"}, {"Liste", "a, b"}, {"q3", "x: 1, y: Non"}, {"Question", "0"}, {"Question", ""}};
    ASSERT_EQ(d.assistantAnswers.size(), 5);
    for (qsizetype i = 0; i < 5; ++i) {
        EXPECT_EQ(d.assistantAnswers[i].label, answers[i].label) << i;
        EXPECT_EQ(d.assistantAnswers[i].displayValue, answers[i].shown) << i;
    }
    EXPECT_TRUE(d.assistantAnswers[0].negative);
    // The subject is built from "key", not from the code that serves as the label.
    EXPECT_EQ(d.assistantAnswers[0].subject(), "answer:k1");
    EXPECT_FALSE(d.assistantAnswers[1].negative);

    // The job sheet is optional, so its presence must be established before it is dereferenced
    // below.
    ASSERT_TRUE(d.jobSheet.has_value());
    EXPECT_EQ(d.jobSheet->label, "Fiche métier");
    ASSERT_EQ(d.jobSheet->answers.size(), 2);
    EXPECT_EQ(d.jobSheet->answers[0].label, "Question");
    // Values inside a list are spelt out too, so true becomes "Oui" there as well.
    EXPECT_EQ(d.jobSheet->answers[0].displayValue, "Oui, b");
    EXPECT_EQ(d.jobSheet->answers[1].displayValue, "affiché");

    ASSERT_EQ(d.supplementaryPhotos.size(), 1);
    EXPECT_EQ(d.supplementaryPhotos[0].group, "avant");
    EXPECT_EQ(d.supplementaryNotes[0].displayValue, R"(["x"])"); // plain text form, not spelt out
    // A null display_value is passed over in favour of value, unlike the 0 seen above.
    EXPECT_EQ(d.supplementaryAnswers[0].displayValue, "12");
    EXPECT_EQ(d.complementText, "Revenir");
    // The id 5.0 is accepted because it is a JSON number; the same id written as text fails the
    // task in the next test.
    EXPECT_EQ(d.complementPhotos[0].caption, "c");
    EXPECT_EQ(d.complementPhotos[0].group, "g");
    ASSERT_EQ(d.mergeSources.size(), 1);
    EXPECT_EQ(d.mergeSources[0].id, 8);
    EXPECT_EQ(d.mergeSources[0].durationMinutes, 30);
    // A missing end stays an empty text here, not the "--:--" used for the task's own schedule.
    EXPECT_EQ(d.mergeSources[0].endedAt, "");
    // A job sheet that is not an object simply counts as absent; it does not fail the task, though
    // a wrong list of answers inside a real one does.
    EXPECT_FALSE(detailOf(R"({"assistant": {"job_sheet": "non"}})").jobSheet.has_value());
}

TEST(PrestationDetailModel, WrongKindsFailTheWholeTask)
{
    // Each text holds a single wrong value, so a row that stops failing points directly at the
    // reader that became too lenient.
    const char* wrong[] = {
        R"({"client": "Dupont"})",      R"({"schedule": []})",          R"({"work": 5})",
        R"({"travel": "x"})",           R"({"pricing": []})",           R"({"pause": true})",
        R"({"selection": 1})",          R"({"merge": []})",             R"({"materials": "x"})",
        R"({"catalogs": []})",          R"({"assistant": 1})",          R"({"supplementary": []})",
        R"({"complements": "x"})",      R"({"original_selection": 2})", R"({"billing_record": "oui"})",
        R"({"photos": {}})",            R"({"catalogs": {"job_types": {}}})", R"({"catalogs": {"billing_targets": "x"}})",
        R"({"assistant": {"answers": {}}})", R"({"supplementary": {"notes": "x"}})", R"({"complements": {"photos": 1}})",
        R"({"merge": {"sources": {}}})", R"({"assistant": {"job_sheet": {"answers": "x"}}})",
        // Identifiers the backend writes as numbers, read strictly.
        R"({"assistant": {"job_sheet": {"id": "3"}}})", R"({"supplementary": {"photos": [{"id": "4"}]}})",
        R"({"complements": {"photos": [{"id": "5"}]}})", R"({"merge": {"sources": [{"id": "8"}]}})",
        R"({"merge": {"sources": [{"duration_minutes": "30"}]}})",
    };
    for (const char* task : wrong)
        EXPECT_EQ(detailFailure(task), "Réponse inattendue du serveur.") << task;
    // A task photo's id is read leniently and not kept; nulls never fail.
    EXPECT_EQ(detailFailure(R"({"photos": [{"id": "p1"}], "client": null, "supplementary": {"photos": [{"id": null}]}})"),
              "<no failure>");
}

// The map already has the French keys, so this shows which fallbacks belong to fromJson itself and
// which are filled in earlier from the backend's task.
TEST(PrestationDetailModel, FromJsonOfAMapBuiltOtherwise)
{
    const PrestationDetailData d = PrestationDetailData::fromJson(Json::parse(R"({
        "idDetail": -12003.7, "prixKm": 0.4, "tempsPauseMidi": 25, "tarifHoraireManuel": "true", "date": 20240704,
        "complements": {"text": " x "}, "jobSheet": null})"));
    // The cut is toward zero for negative ids too: -12003.7 gives -12003, not -12004.
    EXPECT_EQ(d.idDetail, -12003);
    EXPECT_EQ(d.prixKmParDefaut, 0.4);
    // The default break takes the 25 minutes given, not the general 30.
    EXPECT_EQ(d.tempsPauseMidiParDefaut, 25);
    EXPECT_FALSE(d.tarifHoraireManuel);
    // A number where a text is expected is written out as text instead of being refused.
    EXPECT_EQ(d.date, "20240704");
    EXPECT_EQ(d.complementText, "x");
    // The name stays empty: "Client non renseigné" is not a default of fromJson, and neither are
    // the fallback catalog entries, which is why the list below is empty.
    EXPECT_EQ(d.client.nom, "");
    EXPECT_TRUE(d.listes.metiers.isEmpty());
    EXPECT_FALSE(d.encodage.enregistree);
    EXPECT_EQ(d.encodage.tempsTravail, 0);
    // A null job sheet reads as none, just like a missing one.
    EXPECT_FALSE(d.jobSheet.has_value());
}
