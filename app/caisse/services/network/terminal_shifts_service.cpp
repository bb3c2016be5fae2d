/*
 * Maps the life of a cash shift onto requests under one base path: opening posts to the base
 * itself, while the other operations add a shift id or "current". Writes carry the caller's handle
 * and a moved body, and reads need neither.
 */
#include "caisse/services/network/terminal_shifts_service.h"

namespace {

ApiPath shiftsPath() { return ApiPath("/v1/terminal/shifts"); }

CaisseCall shiftsPost(Json body) { return CaisseCall{.method = "POST", .body = std::move(body)}; }

} // namespace

QCoro::Task<Json> TerminalShiftsService::open(const WriteHandle& write, Json body) const
{
    return caisse_answer::data(_api.call(write, shiftsPath(), shiftsPost(std::move(body))));
}

QCoro::Task<Json> TerminalShiftsService::current() const { return caisse_answer::data(_api.load(shiftsPath().add("current"))); }

QCoro::Task<Json> TerminalShiftsService::shift(QString shiftId) const
{
    return caisse_answer::data(_api.load(shiftsPath().id(shiftId)));
}

// The one operation here that gives no data: done leaves the caller only the end of the task to
// wait for.
QCoro::Task<void> TerminalShiftsService::addMovement(const WriteHandle& write, QString shiftId, Json body) const
{
    return caisse_answer::done(_api.call(write, shiftsPath().id(shiftId).add("movements"), shiftsPost(std::move(body))));
}

QCoro::Task<Json> TerminalShiftsService::close(const WriteHandle& write, QString shiftId, Json body) const
{
    return caisse_answer::data(_api.call(write, shiftsPath().id(shiftId).add("close"), shiftsPost(std::move(body))));
}

QCoro::Task<Json> TerminalShiftsService::report(QString shiftId) const
{
    return caisse_answer::data(_api.load(shiftsPath().id(shiftId).add("report")));
}
