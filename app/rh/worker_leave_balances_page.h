#pragma once

#include "core/ui/screen_scaffold.h"
#include "rh/rh_forms.h"
#include "rh/services/rh_service.h"

class RhLoadArea;

// The balances and absence types of the year shown, read one after the other.
struct RhBalancesData {
    QList<Json> balances;
    QList<Json> types;
};

// "Soldes d’absence": one worker's balance of each active absence type for
// one year, the days allocated and carried over set by type; the year
// chosen among the one before, itself and the one after.
class WorkerLeaveBalancesPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    WorkerLeaveBalancesPage(Json worker, RhService service, QWidget* parent = nullptr);

    QCoro::Task<void> reload();
    RhLoadArea* area() const { return _area; }
    int year() const { return _year; }
    // Stores the year and loads it.
    void setYear(int year);

    // The balance of a type: ids compared as text, so "3" and 3 are one type.
    static std::optional<Json> balanceOf(const QList<Json>& balances, const Json& type);
    static QString balanceSubtitle(const std::optional<Json>& balance);
    // What a field of the dialog starts with: the balance's value, else 0.
    static QString prefilled(const std::optional<Json>& balance, const char* key);

    QCoro::Task<void> edit(Json type, std::optional<Json> balance);

private:
    QWidget* _content(const RhBalancesData& data, int year);
    QCoro::Task<RhWrite> _send(WriteHandle write, QString typeId, int year, double allocated, double carried);

    Json _worker;
    RhService _service;
    int _year;
    RhLoadArea* _area;
};
