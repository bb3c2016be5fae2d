#pragma once

#include "rh/rh_dates.h"
#include "rh/rh_forms.h"
#include "rh/services/rh_service.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <array>

class RhLoadArea;

// What the payroll section shows, read one after the other in this order.
struct RhPayrollData {
    Json statistics = Json::object();
    QList<Json> periods;
    QList<Json> audit;
    QList<Json> profiles;
    QList<Json> exports;
};

// "Paie": the current month's figures and one line per worker, its closing
// and the reopening of a closed period, the export profiles, the exports
// generated from them (saved and marked transmitted), and the latest audit
// entries. A pressed action waits for its answer before it can be pressed
// again; a failure says why.
class PayrollPanel : public QWidget {
    Q_OBJECT
public:
    explicit PayrollPanel(RhService service, QWidget* parent = nullptr);

    QCoro::Task<void> reload();
    RhLoadArea* area() const { return _area; }
    const RhPayrollData& data() const { return _data; }
    // The month the panel works on, fixed the first time it is needed.
    TiskrelDateRange period();

    static constexpr int kAuditShown = 20;

    // Seconds as hours, one decimal and " h" (5400: "1,5 h").
    static QString hours(const Json& seconds);
    // Whole hours, truncated (5400: "1"; 5913000: "1 642").
    static QString wholeHours(const Json& seconds);
    // The amount with two decimals and " €" ("1 234,50 €"); empty when it is no amount.
    static QString cost(const Json& amount);
    static QString countOf(const Json& object, const char* key);
    // The key figures as (label, value, icon); the cost only when given.
    static QList<std::array<QString, 3>> tiles(const Json& totals);
    static QString workerSubtitle(const Json& row);
    static QString profileSubtitle(const Json& profile);
    static QString exportSubtitle(const Json& exported);
    static QList<std::pair<QString, QString>> providers();

    QCoro::Task<void> closeMonth(WriteHandle write);
    QCoro::Task<void> reopen(QString periodId);
    QCoro::Task<void> createProfile();
    QCoro::Task<void> generate(WriteHandle write, QString profileId);
    QCoro::Task<void> download(Json exported);
    QCoro::Task<void> transmitted(WriteHandle write, QString exportId);

private:
    QWidget* _content();
    QCoro::Task<RhWrite> _write(QCoro::Task<Json> write);
    QCoro::Task<void> _pressed(QCoro::Task<Json> action);

    RhService _service;
    std::optional<TiskrelDateRange> _period;
    RhLoadArea* _area;
    RhPayrollData _data;
};
