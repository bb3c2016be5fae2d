#pragma once

#include "caisse/features/cash_machine/brands/unsupported_machine.h"

// Cashmatic machines are not driven yet: every call is refused.
class CashmaticMachine : public LocalCashMachine {
public:
    explicit CashmaticMachine(AppDatabase& database)
        : LocalCashMachine(std::make_unique<UnsupportedMachineGateway>(QStringLiteral("Cashmatic")), database) {}
};
