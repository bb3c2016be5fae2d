#pragma once

#include "caisse/features/cash_machine/brands/unsupported_machine.h"

// Glory machines are not driven yet: every call is refused.
class GloryMachine : public LocalCashMachine {
public:
    explicit GloryMachine(AppDatabase& database)
        : LocalCashMachine(std::make_unique<UnsupportedMachineGateway>(QStringLiteral("Glory")), database) {}
};
