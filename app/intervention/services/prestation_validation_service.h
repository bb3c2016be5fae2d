#pragma once

#include "clients/services/client_picker_item.h"
#include "core/http/backend_frame.h"
#include "intervention/models/prestation_journaliere_models.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// The billing values of the task panel, as it last computed them (minutes, km, euros).
struct EditableValuesSnapshot {
    double travailMinutes = 0;
    double deplacementMinutes = 0;
    bool deduirePauseMidi = false;
    double pauseMinutes = 0;
    double totalMinutes = 0;
    double kms = 0;
    double tarifHoraire = 0;
    bool tarifHoraireManuel = false;
    double prixKm = 0;
    double montantMainOeuvre = 0;
    double montantKms = 0;
    double montantTotal = 0;
};

// The material price of the task panel (euros).
struct MaterialValuesSnapshot {
    double pa = 0;
    double coefficient = 0;
    double pv = 0;
    bool prixACalculer = false;
};

// What the office chose in the task panel.
struct ValidationChoices {
    std::optional<ClientPickerItem> pickedClient;
    qint64 selectedMetierId = 0;
    qint64 selectedTypeTravailId = 0;
    qint64 selectedEncoderDansId = 0;
    bool savInvoice = false;
    bool savChantier = false;
    QString travailRealise; // as encoded, untrimmed
    QString materiel;
};

// The values of one task ready for validation.
struct InterventionValidationData {
    qint64 taskIndex = 0;
    qint64 idClient = 0;
    qint64 idAdresse = 0;
    QString clientName;
    QString clientAddress;
    qint64 typeTache = 0;
    qint64 typeTravail = 0;
    qint64 encoderDansId = 0;
    bool isSav = false;
    bool savInvoice = false;
    bool savChantier = false;
    double dureeTravail = 0;
    double dureeDeplacement = 0;
    bool deduirePauseMidi = false;
    double tempsPauseMidi = 0;
    double dureeTotale = 0;
    double kmsAr = 0;
    double mainDoeuvre = 0;
    double tarifHoraire = 0;
    bool tarifHoraireManuel = false;
    double prixKm = 0;
    double deplacementPrix = 0;
    double totalMainOeuvreDeplacement = 0;
    QString travailRealise;
    QString materiel;
    double prixAchatTotalHt = 0;
    double coefficient = 0;
    double prixVenteTotalHt = 0;
    bool prixACalculer = false;

    // The body of the validation request; every member always present.
    Json toDailyServiceJson() const;
};

namespace prestation {

// The pricing mode of the task's first work type of that id: "forfait", "interne" or "normal".
QString _pricingModeOf(const PrestationDetailData& task, qint64 workTypeId);
// Whether a work type of that id is an after-sales one.
bool isSav(const PrestationDetailData& task, qint64 workTypeId);
// The validation data of the panel's state; none until both snapshots came.
std::optional<InterventionValidationData> validationDataOf(const PrestationDetailData& task, const ValidationChoices& choices,
                                                           const std::optional<EditableValuesSnapshot>& values,
                                                           const std::optional<MaterialValuesSnapshot>& material);

} // namespace prestation

// The task-level writes of the daily services.
class PrestationValidationService {
public:
    explicit PrestationValidationService(AuthenticatedHttpClient client = {});

    // Validates the task; the id of the billing record created, when the answer names one.
    QCoro::Task<std::optional<qint64>> validerIntervention(const WriteHandle& write, InterventionValidationData data, qint64 interventionId) const;
    // Deletes a photo of the intervention for good; the paths deleted.
    QCoro::Task<QStringList> deletePhoto(const WriteHandle& write, qint64 interventionId, QString photoPath) const;

private:
    BackendFrame _backend;
};
