/*
 * Turns the reviewer's choices into a validation request, sends it, and deletes photos of an
 * intervention. validationDataOf gathers the task, the choices and the two value snapshots into an
 * InterventionValidationData, whose toDailyServiceJson writes the body that validerIntervention
 * posts. The answer helpers then await the backend and extract a billing record id or the deleted
 * paths. A "success" of false fails a validation even when the HTTP status was a success.
 */
#include "intervention/services/prestation_validation_service.h"

#include "core/utils/checked_number.h"
#include "intervention/services/interventions_backend.h"

namespace {

// Minutes are sent as whole numbers; a value that checked::rounded cannot give back becomes 0.
qint64 validationMinutes(double minutes) { return checked::rounded(minutes).value_or(0); }

QCoro::Task<std::optional<qint64>> validationOfAnswer(QCoro::Task<Json> request)
{
    const Json answer = co_await std::move(request);
    if (json::at(answer, "success") == Json(false))
        throw Exception(json::optText(answer, "message").value_or(QStringLiteral("Validation refusée")));
    // An accepted validation without a billing record is no error: the caller gets nullopt instead
    // of an id.
    const Json& record = json::at(json::at(answer, "data"), "billing_record");
    if (!record.is_object())
        co_return std::nullopt;
    co_return prestation::_asInt(json::at(record, "id"));
}

QCoro::Task<QStringList> deletedPhotosOfAnswer(QCoro::Task<Json> request, QString photoPath)
{
    const Json answer = co_await std::move(request);
    const Json& deleted = json::at(json::at(answer, "data"), "deleted");
    // Without a list from the backend, the path that was asked for is taken as the only one
    // deleted.
    if (!deleted.is_array())
        co_return QStringList{photoPath};
    QStringList paths;
    for (const Json& path : deleted)
        paths << json::textOf(path);
    co_return paths;
}

QCoro::Task<std::optional<qint64>> validationRefusedAtOnce(QString message)
{
    throw Exception(std::move(message));
    // Never reached, but it makes the function a coroutine: the exception is stored in the task
    // and appears at the caller's co_await, like a backend failure, instead of being thrown by the
    // call itself.
    co_return std::nullopt;
}

} // namespace

Json InterventionValidationData::toDailyServiceJson() const
{
    Json body = Json::object();
    body["task_index"] = taskIndex;
    body["work"] = Json{{"billable_minutes", validationMinutes(dureeTravail)}, {"description_edited", json::str(travailRealise)}};
    body["travel"] = Json{{"billable_minutes", validationMinutes(dureeDeplacement)}, {"distance_km", kmsAr}};
    body["pricing"] = Json{{"hourly_rate", tarifHoraire},    {"hourly_rate_manual", tarifHoraireManuel}, {"km_rate", prixKm},
                           {"labor_amount", mainDoeuvre},    {"travel_amount", deplacementPrix},
                           {"total_amount", totalMainOeuvreDeplacement}};
    body["materials"] = Json{{"edited_text", json::str(materiel)},
                             {"purchase_amount", prixAchatTotalHt},
                             {"sale_amount", prixVenteTotalHt},
                             {"price_pending", prixACalculer}};
    // An SAV sends null as its billing target, whatever encoderDansId holds; the two sav flags say
    // where it goes.
    body["selection"] = Json{{"client_id", idClient},
                             {"client_address_id", idAdresse},
                             {"client_name", json::str(clientName)},
                             {"client_address", json::str(clientAddress)},
                             {"job_type_id", typeTache},
                             {"work_type_id", typeTravail},
                             {"billing_target_id", isSav ? Json(nullptr) : Json(encoderDansId)},
                             {"sav_invoice", savInvoice},
                             {"sav_chantier", savChantier}};
    // The pause length counts only when its deduction is ticked; otherwise 0 is sent even if a
    // length was entered.
    body["pause_minutes"] = deduirePauseMidi ? validationMinutes(tempsPauseMidi) : 0;
    return body;
}

namespace prestation {

// An id that is not in the task's list is priced as "normal", which keeps both the purchase and
// the sale amounts.
QString _pricingModeOf(const PrestationDetailData& task, qint64 workTypeId)
{
    for (const DetailTypeTravail& type : task.listes.typeTravail)
        if (type.id == workTypeId)
            return type.pricingMode;
    return QStringLiteral("normal");
}

bool isSav(const PrestationDetailData& task, qint64 workTypeId)
{
    return std::any_of(task.listes.typeTravail.begin(), task.listes.typeTravail.end(),
                       [workTypeId](const DetailTypeTravail& type) { return type.id == workTypeId && type.isSav; });
}

std::optional<InterventionValidationData> validationDataOf(const PrestationDetailData& task, const ValidationChoices& choices,
                                                           const std::optional<EditableValuesSnapshot>& values,
                                                           const std::optional<MaterialValuesSnapshot>& material)
{
    // Both snapshots are required; without either one there is nothing to validate and the caller
    // gets nullopt.
    if (!values || !material)
        return std::nullopt;
    const QString mode = _pricingModeOf(task, choices.selectedTypeTravailId);
    const EditableValuesSnapshot& e = *values;
    const MaterialValuesSnapshot& m = *material;
    InterventionValidationData data;
    data.taskIndex = task.taskIndex;
    // A picked client replaces the task's own id and address id together, so the two cannot come
    // from different clients. Name and address texts are filled only for a picked client and stay
    // empty otherwise.
    data.idClient = choices.pickedClient ? choices.pickedClient->id : task.client.id;
    data.idAdresse = choices.pickedClient ? choices.pickedClient->address.id : task.client.idAdresse;
    data.clientName = choices.pickedClient ? choices.pickedClient->displayName : QString();
    data.clientAddress = choices.pickedClient ? choices.pickedClient->address.streetLine : QString();
    data.typeTache = choices.selectedMetierId;
    data.typeTravail = choices.selectedTypeTravailId;
    data.encoderDansId = choices.selectedEncoderDansId;
    data.isSav = isSav(task, choices.selectedTypeTravailId);
    data.savInvoice = choices.savInvoice;
    data.savChantier = choices.savChantier;
    data.dureeTravail = e.travailMinutes;
    data.dureeDeplacement = e.deplacementMinutes;
    data.deduirePauseMidi = e.deduirePauseMidi;
    data.tempsPauseMidi = e.pauseMinutes;
    data.dureeTotale = e.totalMinutes;
    data.kmsAr = e.kms;
    data.mainDoeuvre = e.montantMainOeuvre;
    data.tarifHoraire = e.tarifHoraire;
    data.tarifHoraireManuel = e.tarifHoraireManuel;
    data.prixKm = e.prixKm;
    data.deplacementPrix = e.montantKms;
    data.totalMainOeuvreDeplacement = e.montantTotal;
    data.travailRealise = choices.travailRealise.trimmed();
    data.materiel = choices.materiel.trimmed();
    // The pricing mode decides which amounts survive. With pa 80 and pv 120, "normal" keeps 80 and
    // 120, "interne" gives 0 and 0 and clears the pending flag, and any other mode gives 80 and 0
    // with the flag as entered.
    data.prixAchatTotalHt = mode == u"interne" ? 0 : m.pa;
    data.coefficient = m.coefficient;
    data.prixVenteTotalHt = mode == u"normal" ? m.pv : 0;
    data.prixACalculer = mode == u"interne" ? false : m.prixACalculer;
    return data;
}

} // namespace prestation

PrestationValidationService::PrestationValidationService(AuthenticatedHttpClient client)
    : _backend(std::move(client), interventionsBackendArea())
{
}

QCoro::Task<std::optional<qint64>> PrestationValidationService::validerIntervention(const WriteHandle& write,
                                                                                    InterventionValidationData data,
                                                                                    qint64 interventionId) const
{
    // An SAV needs at least one of the two destinations. The check comes before the post, so a
    // refused choice sends no request.
    if (data.isSav && !data.savInvoice && !data.savChantier)
        return validationRefusedAtOnce(
            QStringLiteral("Pour un SAV, cochez « Facture SAV ? » ou « Encoder dans chantier ? » (ou les deux)."));
    return validationOfAnswer(_backend.post(write, ApiPath("/daily-services/interventions").id(interventionId).add(QStringLiteral("validate")),
                                            data.toDailyServiceJson()));
}

QCoro::Task<QStringList> PrestationValidationService::deletePhoto(const WriteHandle& write, qint64 interventionId, QString photoPath) const
{
    Json body = Json::object();
    body["photo"] = json::str(photoPath);
    // The path is passed a second time because the answer helper needs it for its fallback after
    // the body has been moved away.
    return deletedPhotosOfAnswer(_backend.del(write, ApiPath("/daily-services/interventions").id(interventionId).add(QStringLiteral("photos")),
                                              std::move(body)),
                                 photoPath);
}
