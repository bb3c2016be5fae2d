/*
 * Stands in for a real statistics source so that a test decides when and how each load ends. A
 * call to load() records its query in a shared PendingLoad, then suspends on a PendingAwaiter. The
 * test later calls answer() or fail() on that entry, which resumes the coroutine on the spot and
 * lets it return the report or throw. Entries stay in loads in call order, so a test can also
 * answer them out of order.
 */
#pragma once

// A statistics source whose answers the test gives, one load at a time.

#include "core/utils/exceptions.h"
#include "stats/stats_source.h"

#include <coroutine>
#include <exception>
#include <memory>

namespace stats_test {

struct PendingLoad {
    StatsQuery query;
    std::optional<StatsReport> report;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
    bool done = false;

    void answer(StatsReport value)
    {
        report = std::move(value);
        settle();
    }
    void fail(const QString& text)
    {
        error = std::make_exception_ptr(ApiFailure(text));
        settle();
    }

private:
    // The result is stored before this runs, since the resumed coroutine reads it at once through
    // await_resume(). Clearing waiter first keeps a second answer from resuming the same handle
    // again. With no waiter yet, done alone lets a later co_await pass without suspending.
    void settle()
    {
        done = true;
        if (std::coroutine_handle<> resumed = std::exchange(waiter, {}))
            resumed.resume();
    }
};

struct PendingAwaiter {
    std::shared_ptr<PendingLoad> load;
    bool await_ready() const noexcept { return load->done; }
    void await_suspend(std::coroutine_handle<> handle) { load->waiter = handle; }
    StatsReport await_resume()
    {
        if (load->error)
            std::rethrow_exception(load->error);
        return *load->report;
    }
};

class FakeSource : public StatsSource {
public:
    FakeSource(QString title = QStringLiteral("Clients"), QString file = QStringLiteral("clients"))
        : _title(std::move(title)), _file(std::move(file))
    {
    }
    ~FakeSource() override { answerAll(); }

    QString title() const override { return _title; }
    QString fileName() const override { return _file; }
    QCoro::Task<StatsReport> load(StatsQuery query) const override
    {
        auto pending = std::make_shared<PendingLoad>();
        pending->query = std::move(query);
        loads.append(pending);
        // A named awaiter: g++ 12 may destroy a temporary one twice.
        PendingAwaiter awaiter{pending};
        StatsReport report = co_await awaiter;
        co_return report;
    }

    // Lets every load still waiting end, so no coroutine is left behind.
    void answerAll() const
    {
        for (const auto& load : loads)
            if (!load->done)
                load->answer({});
    }

    // Mutable because the const load() appends to it. Finished entries are kept, so its size
    // counts the loads made so far.
    mutable QList<std::shared_ptr<PendingLoad>> loads;

private:
    QString _title;
    QString _file;
};

// The store-order report's capabilities, without a PDF.
class FakeVariantsSource : public FakeSource, public StatsReportVariantsSource {
public:
    FakeVariantsSource() : FakeSource(QStringLiteral("Rapports commandes"), QStringLiteral("rapport-commandes")) {}
    StatsTextMap reportVariants() const override
    {
        return {{QStringLiteral("clients"), QStringLiteral("Par client")}, {QStringLiteral("preparation"), QStringLiteral("Préparation")}};
    }
};

} // namespace stats_test
