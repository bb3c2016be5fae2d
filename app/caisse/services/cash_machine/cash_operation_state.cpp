/*
 * Converts cash operation states to their stored names and back through one table, and tells which
 * states end an operation.
 */
#include "caisse/services/cash_machine/cash_operation_state.h"

#include <array>
#include <utility>

namespace {

// Both directions read this table, so a new state needs a row here and a larger size. Renaming a
// text makes values already stored under the old one unreadable.
constexpr std::array<std::pair<CashOperationState, const char*>, 10> kCashOperationStateNames{{
    {CashOperationState::created, "created"},
    {CashOperationState::starting, "starting"},
    {CashOperationState::waiting, "waiting"},
    {CashOperationState::processing, "processing"},
    {CashOperationState::dispensingChange, "dispensingChange"},
    {CashOperationState::completed, "completed"},
    {CashOperationState::cancelRequested, "cancelRequested"},
    {CashOperationState::cancelled, "cancelled"},
    {CashOperationState::failed, "failed"},
    {CashOperationState::unknown, "unknown"},
}};

} // namespace

QString cashOperationStateName(CashOperationState state)
{
    for (const auto& [value, name] : kCashOperationStateNames)
        if (value == state)
            return QString::fromLatin1(name);
    // Reached only by a value without a row.
    return QStringLiteral("unknown");
}

// The match is exact and case-sensitive: "unknown" gives the state unknown, while "Completed"
// gives nullopt.
std::optional<CashOperationState> cashOperationStateFromName(const QString& name)
{
    for (const auto& [value, text] : kCashOperationStateNames)
        if (name == QLatin1String(text))
            return value;
    return std::nullopt;
}

// cancelRequested is not final, since the operation may still end otherwise.
bool isFinalCashOperationState(CashOperationState state)
{
    return state == CashOperationState::completed || state == CashOperationState::cancelled || state == CashOperationState::failed;
}
