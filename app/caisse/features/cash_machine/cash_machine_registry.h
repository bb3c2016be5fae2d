#pragma once

#include "caisse/features/cash_machine/cash_machine.h"
#include "caisse/features/cash_machine/cashdro/cashdro_client.h"

#include <memory>

class AppDatabase;

// The front of a machine kind: none for kind none; the Cashmatic and Glory
// fronts use no client.
std::unique_ptr<CashMachine> buildCashMachine(const CashdroConfig& config, std::shared_ptr<CashdroHttpClient> client, AppDatabase& database,
                                              CashMachineKind kind);
