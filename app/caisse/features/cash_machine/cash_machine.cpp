/*
 * Holds the till's current machine settings and station, announces them when they change, and
 * turns amounts and operation states into text for the screen. Both notifiers compare before they
 * store, so changed() is emitted only for a different value, and a listener already finds that
 * value in state(). readCashMachineStation joins the machine and the station for a widget.
 */
#include "caisse/features/cash_machine/cash_machine.h"

#include "caisse/core/providers.h"
#include "core/utils/figures.h"

void CashMachineSettingsNotifier::applyRemote(std::optional<CashdroConfig> config, std::optional<QString> name)
{
    // Starts from the defaults each time, so a missing or incomplete config resets kind,
    // connection and name together and leaves nothing of the previous machine.
    CashMachineSettings next;
    if (config && config->configured()) {
        next.kind = CashMachineKind::cashdro;
        next.cashdro = *config;
        next.name = std::move(name);
    }
    if (next == _state)
        return;
    _state = std::move(next);
    emit changed();
}

void CashStationNotifier::setState(std::optional<CashStation> station)
{
    if (station == _state)
        return;
    _state = std::move(station);
    emit changed();
}

std::optional<CashMachineStation> readCashMachineStation(const QWidget* context)
{
    CaisseProviders* providers = CaisseProviders::of(context);
    if (!providers)
        return std::nullopt;
    std::shared_ptr<CashMachine> machine = providers->sharedCashMachine();
    const std::optional<CashStation>& station = providers->cashStation().state();
    if (!machine || !station)
        return std::nullopt;
    // The result holds its own share of the machine and a copy of the station, so later changes in
    // the providers do not reach it.
    return CashMachineStation{std::move(machine), *station};
}

QString describeMinor(qint64 amountMinor)
{
    return figures::money(amountMinor);
}

QString cashOperationLabel(CashOperationState state)
{
    switch (state) {
    case CashOperationState::created:
    case CashOperationState::starting:
        return QStringLiteral("Démarrage…");
    case CashOperationState::waiting:
        return QStringLiteral("En attente d’espèces");
    case CashOperationState::processing:
        return QStringLiteral("Introduction des espèces");
    case CashOperationState::dispensingChange:
        return QStringLiteral("Distribution de la monnaie");
    case CashOperationState::completed:
        return QStringLiteral("Terminé");
    case CashOperationState::cancelRequested:
        return QStringLiteral("Annulation…");
    case CashOperationState::cancelled:
        return QStringLiteral("Annulé");
    case CashOperationState::failed:
        return QStringLiteral("Échec");
    // unknown leaves the switch for the text below, which also serves a value outside the enum.
    case CashOperationState::unknown:
        break;
    }
    return QStringLiteral("État à vérifier");
}

QString cashOperationStateLabel(CashOperationKind kind, CashOperationState state)
{
    // Cash leaves the machine for both kinds, so the sale wording would mislead: processing reads
    // "Distribution des espèces" for a payout but "Introduction des espèces" for a sale.
    const bool paysOut = kind == CashOperationKind::payout || kind == CashOperationKind::withdrawal;
    if (state == CashOperationState::processing && paysOut)
        return QStringLiteral("Distribution des espèces");
    if (state == CashOperationState::processing && kind == CashOperationKind::load)
        return QStringLiteral("Chargement en cours");
    if (state == CashOperationState::waiting && (paysOut || kind == CashOperationKind::load))
        return QStringLiteral("En attente de la machine");
    return cashOperationLabel(state);
}
