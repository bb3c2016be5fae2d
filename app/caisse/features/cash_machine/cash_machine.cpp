#include "caisse/features/cash_machine/cash_machine.h"

#include "caisse/core/providers.h"

void CashMachineSettingsNotifier::applyRemote(std::optional<CashdroConfig> config, std::optional<QString> name)
{
    CashMachineSettings next;
    if (config && !config->host.isEmpty() && !config->username.isEmpty() && !config->password.isEmpty()) {
        next.kind = CashMachineKind::cashdro;
        next.config = *config;
        next.name = name.value_or(QString());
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
    CashMachine* machine = providers->cashMachine();
    const std::optional<CashStation>& station = providers->cashStation().state();
    if (!machine || !station)
        return std::nullopt;
    return CashMachineStation{machine, *station};
}
