/*
 * Feeds scripted replies and failures to code that talks to a cash machine. A request is noted in
 * calls, then takes the front answer of its own queue, and a failure in the queue is thrown as the
 * machine would throw it. Held requests sleep in short steps and watch a shared Gate, which lets
 * them notice a release or the end of the gateway. reply() builds the answers that tests put in
 * the queues.
 */
#pragma once

// A cash machine gateway of the tests: answers from a script, records every
// call, runs a hook when a start arrives (to look at the database then), and
// can hold status requests in flight until the test lets them answer.

#include "caisse/features/cash_machine/cash_machine.h"

#include <QStringList>

#include <qcoro/qcorotimer.h>

#include <climits>
#include <deque>
#include <functional>
#include <memory>
#include <variant>

namespace cash_kit {

using Answer = std::variant<CashMachineReply, CashMachineException>;

// Tests hand the gateway to a LocalCashMachine as a unique_ptr and keep a raw pointer to script
// it, so that pointer is good only while the machine lives.
class ScriptedGateway : public CashMachineGateway {
public:
    QStringList calls;
    // Answers are used front first, and a request that finds its queue empty throws. An unexpected
    // extra request therefore shows up as a failure.
    std::deque<Answer> starts, statuses, finishes, cancels;
    // Unlike the queues above, an empty one here means an empty list, not a failure.
    std::deque<std::variant<QList<CashMachineReply>, CashMachineException>> pendings;
    // These are not used up: while one is set, each matching call throws it again.
    std::optional<CashMachineException> acknowledgeFailure, importFailure, levelsFailure;
    CashMachineLevels levelsAnswer;
    std::function<void()> onStart;
    std::function<void()> onProbe; // may throw
    int statusesInFlight = 0;
    // The high-water mark of overlapping status requests; a value of 1 proves that polls never ran
    // side by side.
    int mostStatusesInFlight = 0;

    // Coroutines may still be asleep when the gateway goes. The flag sits in the shared Gate, so
    // they can read it after this object is destroyed.
    ~ScriptedGateway() override { _gate->gone = true; }
    // Status requests past the first `count` stay in flight until released;
    // called again with a larger count, it lets the next ones answer.
    void holdStatusesAfter(int count) { _gate->answerable = count; }
    void releaseStatuses() { _gate->answerable = INT_MAX; }
    // The levels' reads stay in flight while held.
    void holdLevels(bool held) { _gate->levelsHeld = held; }
    int levelsInFlight() const { return _gate->levelsInFlight; }

    QCoro::Task<CashMachineReply> start(QString aliasId, qint64 amountMinor, CashOperationKind, QString tillId, QString) override
    {
        // Only the length of the alias is recorded, not its text.
        calls.append(QStringLiteral("start %1 %2 %3").arg(aliasId.size()).arg(amountMinor).arg(tillId));
        if (onStart)
            onStart();
        co_return take(starts);
    }
    QCoro::Task<CashMachineReply> status(QString operationId) override
    {
        calls.append(QStringLiteral("status ") + operationId);
        mostStatusesInFlight = std::max(mostStatusesInFlight, ++statusesInFlight);
        // The coroutine keeps its own reference to the Gate, because _gate goes away with the
        // gateway.
        const std::shared_ptr<Gate> gate = _gate;
        // The turn is fixed on arrival and counts from 0: after holdStatusesAfter(1), turn 0
        // answers and turn 1 waits until the count reaches 2.
        const int turn = gate->asked++;
        while (turn >= gate->answerable && !gate->gone)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        // Must come before the lines below, which touch members of the gateway.
        if (gate->gone)
            throw CashMachineException(QStringLiteral("Le monnayeur de test n’existe plus."), std::nullopt, true);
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
        const std::shared_ptr<Gate> gate = _gate;
        ++gate->levelsInFlight;
        while (gate->levelsHeld && !gate->gone)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        // The counter lives in the Gate, so lowering it is valid even when the gateway is already
        // gone.
        --gate->levelsInFlight;
        if (gate->gone)
            throw CashMachineException(QStringLiteral("Le monnayeur de test n’existe plus."), std::nullopt, true);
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
    struct Gate {
        int asked = 0;
        int answerable = INT_MAX;
        bool gone = false;
        bool levelsHeld = false;
        int levelsInFlight = 0;
    };
    std::shared_ptr<Gate> _gate = std::make_shared<Gate>();

    // The answer is removed before a failure is thrown, so a failure is met once and the next
    // request gets the answer behind it.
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

// Amounts are in cents, and cash given back is negative: in 1500 with out -250 is a payment of
// 1250.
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
