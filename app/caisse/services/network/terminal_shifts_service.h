#pragma once

#include "core/utils/write_handle.h"

#include "caisse/services/network/caisse_api.h"

// The cash shifts of the terminal API. Each operation gives the answer's
// "data" as it came and reads the api when it is called: a service made for
// one call may go at once.
class TerminalShiftsService {
public:
    explicit TerminalShiftsService(const CaisseApi& api) : _api(api) {}

    QCoro::Task<Json> open(const WriteHandle& write, Json body) const;
    // The shift open on this till; null when none.
    QCoro::Task<Json> current() const;
    QCoro::Task<Json> shift(QString shiftId) const;
    QCoro::Task<void> addMovement(const WriteHandle& write, QString shiftId, Json body) const;
    QCoro::Task<Json> close(const WriteHandle& write, QString shiftId, Json body) const;
    QCoro::Task<Json> report(QString shiftId) const;

private:
    const CaisseApi& _api;
};
