#include "core/utils/json.h"
#include "rh/rh_blocks.h"
#include "rh/rh_forms.h"
#include "rh/services/rh_vocabulary.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <functional>

// Each table over the codes the HR backend sends, then one it does not know:
// that one is shown as received, never as an empty text.
TEST(RhVocabulary, EachTableNamesItsCodesInFrenchAndShowsAnUnknownOneAsReceived)
{
    using Label = std::function<QString(const QString&)>;
    const struct {
        const char* table;
        Label label;
        QList<std::pair<const char*, const char*>> rows;
    } tables[] = {
        {"requests",
         rhRequestStatusLabel,
         {{"pending", "En attente"}, {"approved", "Approuvée"}, {"rejected", "Refusée"}, {"cancelled", "Annulée"}, {"on_hold", "on_hold"}}},
        {"payroll",
         rhPayrollStatusLabel,
         {{"open", "Ouverte"},
          {"closed", "Clôturée"},
          {"reopened", "Rouverte"},
          {"generated", "Généré"},
          {"transmitted", "Transmis"},
          {"archived", "archived"}}},
        {"trainings",
         rhTrainingStatusLabel,
         {{"planned", "Planifiée"},
          {"requested", "Demandée"},
          {"registered", "Inscrite"},
          {"in_progress", "En cours"},
          {"completed", "Terminée"},
          {"passed", "Réussie"},
          {"failed", "Échouée"},
          {"renewal_due", "À renouveler"},
          {"expired", "Expirée"},
          {"cancelled", "Annulée"},
          {"odd", "odd"}}},
        {"participations",
         rhParticipationStatusLabel,
         {{"planned", "Planifié"}, {"registered", "Inscrit"}, {"passed", "Réussi"}, {"failed", "Échoué"}, {"cancelled", "Annulé"}, {"audited", "audited"}}},
        {"attendance",
         rhAttendanceLabel,
         {{"unknown", "À confirmer"}, {"present", "Présent"}, {"absent", "Absent"}, {"partial", "Partiel"}, {"remote", "remote"}}},
        {"anomalies",
         rhAnomalyLabel,
         {{"missing_clock_in", "Arrivée non pointée"},
          {"missing_clock_out", "Sortie non pointée"},
          {"missing_break", "Pause non pointée"},
          {"short_break", "Pause trop courte"},
          {"long_break", "Pause trop longue"},
          {"late_arrival", "Arrivée tardive"},
          {"early_departure", "Départ anticipé"},
          {"overtime", "Heures supplémentaires"},
          {"double_clock_in", "double_clock_in"}}},
        {"document categories",
         rhDocumentCategoryLabel,
         {{"document", "Document RH"}, {"payslip", "Fiche de paie"}, {"contract", "Contrat"}, {"certificate", "Certificat"}, {"memo", "memo"}}},
        {"document visibility", rhDocumentVisibilityLabel, {{"worker", "Visible par le travailleur"}, {"hr_only", "RH uniquement"}, {"all", "all"}}},
        {"document statuses", rhDocumentStatusLabel, {{"draft", "Brouillon"}, {"published", "Publié"}, {"withdrawn", "Retiré"}, {"expired", "expired"}}},
    };
    for (const auto& table : tables)
        for (const auto& [code, label] : table.rows)
            EXPECT_EQ(table.label(QString::fromUtf8(code)), QString::fromUtf8(label)) << table.table << " " << code;
    // An empty code stays empty: the screens show their own default first.
    EXPECT_EQ(rhRequestStatusLabel(QString()), QString());
}

// Received figures and days as the HR screens show them: the decimal comma,
// thousands grouped, no trailing ".0", local French dates; what is no number
// or no date is shown as received, nothing as the fallback.
TEST(RhShownTexts, FiguresAndDatesAreFrench)
{
    const struct {
        Json value;
        const char* figure;
    } figures[] = {
        {1604.3, "1\u202F604,3"}, {0.5, "0,5"},  {3.8, "3,8"},     {"13.5", "13,5"}, {12.0, "12"},   {2.5, "2,5"},
        {4.515, "4,52"},          {-0.5, "-0,5"}, {"12,5", "12,5"}, {"n/a", "n/a"},   {nullptr, "—"}, {"  ", "—"},
    };
    for (const auto& c : figures)
        EXPECT_EQ(rhFigure(c.value, QStringLiteral("—")), QString::fromUtf8(c.figure)) << c.value.dump();
    const struct {
        Json value;
        const char* shown;
    } dates[] = {
        {"2026-12-14", "14/12/2026"}, {"2026-12-14 08:05", "14/12/2026 08:05"}, {"2026-12-14T17:42:00", "14/12/2026 17:42"},
        {"2026-12", "2026-12"},       {"bientôt", "bientôt"},                   {nullptr, "—"},
    };
    for (const auto& c : dates)
        EXPECT_EQ(rhShownDate(c.value, QStringLiteral("—")), QString::fromUtf8(c.shown)) << c.value.dump();
}

// A date field of the HR forms shows its day as users read it and gives it
// to the backend as year-month-day.
TEST(RhShownTexts, ADateFieldShowsTheFrenchDayAndGivesTheIsoOne)
{
    RhDateField field(QStringLiteral("Date de début"), QStringLiteral("2026-09-01"), QStringLiteral("rh-edit-starts"));
    EXPECT_EQ(field.line()->text(), "01/09/2026");
    EXPECT_EQ(field.text(), "2026-09-01");
    field.setText(QStringLiteral("2026-12-03"));
    EXPECT_EQ(field.line()->text(), "03/12/2026");
    EXPECT_EQ(field.text(), "2026-12-03");
    field.setText(QStringLiteral("bientôt"));
    EXPECT_EQ(field.line()->text(), "bientôt");
    field.setText(QString());
    EXPECT_EQ(field.line()->text(), QString());
    EXPECT_EQ(field.text(), QString());
}
