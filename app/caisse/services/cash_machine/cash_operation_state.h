#pragma once

#include <QString>

#include <optional>

// The state of a cash-machine operation, stored by name.
enum class CashOperationState {
    created,
    starting,
    waiting,
    processing,
    dispensingChange,
    completed,
    cancelRequested,
    cancelled,
    failed,
    unknown,
};

QString cashOperationStateName(CashOperationState state);
// The state of that name, or none.
std::optional<CashOperationState> cashOperationStateFromName(const QString& name);
// completed, cancelled and failed.
bool isFinalCashOperationState(CashOperationState state);
