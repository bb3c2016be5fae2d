#pragma once

#include "caisse/features/cash_machine/cash_machine.h"
#include "core/utils/json.h"

#include <QList>
#include <QString>

#include <optional>

// One answer of the CashDro web service as the till reads it.
struct CashdroReply {
    qint64 code = -999; // 1 is success
    std::optional<QString> operationId;
    std::optional<QString> aliasId;
    QList<CashdroReply> operations;
    std::optional<QString> state; // the machine's state letter
    qint64 totalInMinor = 0;
    qint64 totalOutMinor = 0;
    bool changeNotAvailable = false;
    bool withError = false;
    bool canceled = false;

    // The answer's keys are looked for in its nested operation, its body and itself.
    static CashdroReply from(const Json& object, std::optional<qint64> holdingCode = std::nullopt);
};

namespace cashdro {

std::optional<qint64> _toInt(const Json& value);
std::optional<QString> _toId(const Json& value);
bool _flag(const Json& value);
// A text that looks like JSON, parsed; anything else as it is.
Json _decodeData(const Json& value);
Json _map(const Json& value);

} // namespace cashdro

CashOperationState mapCashdroState(const CashdroReply& reply);
CashMachineReply toCashMachineReply(const CashdroReply& reply);
QString cashdroErrorMessage(qint64 code);
// Code 1 passes; any other fails with its text and code, not retryable.
void ensureOk(const CashdroReply& reply);
// The cash content from the raw answer of getPiecesCurrency.
CashMachineLevels cashdroLevels(const Json& answer);
