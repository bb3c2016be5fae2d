/*
 * Chooses the concrete front for a machine kind and hands it to the caller, who owns it; only the
 * CashDro front takes the client and the config.
 */
#include "caisse/features/cash_machine/cash_machine_registry.h"

#include "caisse/features/cash_machine/brands/cashmatic_machine.h"
#include "caisse/features/cash_machine/brands/glory_machine.h"
#include "caisse/features/cash_machine/cashdro/cashdro_machine.h"

std::unique_ptr<CashMachine> buildCashMachine(const CashdroConfig& config, std::shared_ptr<CashdroHttpClient> client, AppDatabase& database,
                                              CashMachineKind kind)
{
    switch (kind) {
    case CashMachineKind::none:
        return nullptr;
    case CashMachineKind::cashdro:
        return CashdroMachine::http(std::move(client), config, database);
    case CashMachineKind::cashmatic:
        return std::make_unique<CashmaticMachine>(database);
    // Leaving the switch here gives the function a return on every path, for a value outside the
    // enum too.
    case CashMachineKind::glory:
        break;
    }
    return std::make_unique<GloryMachine>(database);
}
