#pragma once

// The billing statistics: the management backend computes every figure;
// this source names and formats them and builds the tables.

#include "gestion/services/gestion_service.h"
#include "stats/stats_source.h"

class GestionStatsSource : public StatsSource {
public:
    explicit GestionStatsSource(GestionService service = GestionService());

    QString title() const override { return QStringLiteral("Facturation"); }
    QString fileName() const override { return QStringLiteral("facturation"); }
    QCoro::Task<StatsReport> load(StatsQuery query) const override;

    // The report of the answer's "data" object.
    static StatsReport reportOf(const Json& data);
    // The label of a payment-method code, compared exactly.
    static QString _paymentMethod(const QString& code);

private:
    GestionService _service;
};
