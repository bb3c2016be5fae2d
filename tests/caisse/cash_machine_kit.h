#pragma once

// A cash machine gateway of the tests: answers from a script, records every
// call, and runs a hook when a start arrives (to look at the database then).

#include "caisse/features/cash_machine/cash_machine.h"

#include <QStringList>

#include <qcoro/qcorotimer.h>

#include <deque>
#include <functional>
#include <variant>

namespace cash_kit {

using Answer = std::variant<CashMachineReply, CashMachineException>;

class ScriptedGateway : public CashMachineGateway {
public:
    QStringList calls;
    std::deque<Answer> starts, statuses, finishes, cancels;
    std::deque<std::variant<QList<CashMachineReply>, CashMachineException>> pendings;
    std::optional<CashMachineException> acknowledgeFailure, importFailure, levelsFailure;
    CashMachineLevels levelsAnswer;
    std::function<void()> onStart;
    std::function<void()> onProbe; // may throw
    std::chrono::milliseconds statusDelay{0};
    int statusesInFlight = 0;
    int mostStatusesInFlight = 0;

    QCoro::Task<CashMachineReply> start(QString aliasId, qint64 amountMinor, CashOperationKind, QString tillId, QString) override
    {
        calls.append(QStringLiteral("start %1 %2 %3").arg(aliasId.size()).arg(amountMinor).arg(tillId));
        if (onStart)
            onStart();
        co_return take(starts);
    }
    QCoro::Task<CashMachineReply> status(QString operationId) override
    {
        calls.append(QStringLiteral("status ") + operationId);
        mostStatusesInFlight = std::max(mostStatusesInFlight, ++statusesInFlight);
        if (statusDelay.count() > 0)
            co_await QCoro::sleepFor(statusDelay);
        --statusesInFlight;
        co_return take(statuses);
    }
    QCoro::Task<QList<CashMachineReply>> pending(QString tillId) override
    {
        calls.append(QStringLiteral("pending ") + tillId);
        if (pendings.empty())
            co_return QList<CashMachineReply>{};
        auto next = pendings.front();
        pendings.pop_front();
        if (auto* failure = std::get_if<CashMachineException>(&next))
            throw *failure;
        co_return std::get<QList<CashMachineReply>>(next);
    }
    QCoro::Task<void> acknowledge(QString operationId) override
    {
        calls.append(QStringLiteral("acknowledge ") + operationId);
        if (acknowledgeFailure)
            throw *acknowledgeFailure;
        co_return;
    }
    QCoro::Task<CashMachineReply> requestFinish(QString operationId) override
    {
        calls.append(QStringLiteral("finish ") + operationId);
        co_return take(finishes);
    }
    QCoro::Task<CashMachineReply> requestCancel(QString operationId) override
    {
        calls.append(QStringLiteral("cancel ") + operationId);
        co_return take(cancels);
    }
    QCoro::Task<void> markImported(QString operationId) override
    {
        calls.append(QStringLiteral("imported ") + operationId);
        if (importFailure)
            throw *importFailure;
        co_return;
    }
    QCoro::Task<CashMachineLevels> levels() override
    {
        calls.append(QStringLiteral("levels"));
        if (levelsFailure)
            throw *levelsFailure;
        co_return levelsAnswer;
    }
    QCoro::Task<void> probe() override
    {
        calls.append(QStringLiteral("probe"));
        if (onProbe)
            onProbe();
        co_return;
    }

private:
    static CashMachineReply take(std::deque<Answer>& answers)
    {
        if (answers.empty())
            throw CashMachineException(QStringLiteral("Pas de réponse prévue."), std::nullopt, true);
        Answer next = answers.front();
        answers.pop_front();
        if (auto* failure = std::get_if<CashMachineException>(&next))
            throw *failure;
        return std::get<CashMachineReply>(next);
    }
};

inline CashMachineReply reply(CashOperationState state, std::optional<QString> operationId = QStringLiteral("op-1"), qint64 in = 0, qint64 out = 0)
{
    CashMachineReply answer;
    answer.operationId = operationId;
    answer.state = state;
    answer.machineState = QStringLiteral("raw");
    answer.totalInMinor = in;
    answer.totalOutMinor = out;
    return answer;
}

} // namespace cash_kit
