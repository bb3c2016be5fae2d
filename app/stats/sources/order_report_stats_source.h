#pragma once

// The order reporting: the orders to collect or deliver in a period, seen
// four ways (report variants). The management backend computes the report
// and prepares its PDF; this source builds the key figures and tables of
// the chosen variant.

#include "gestion/services/gestion_service.h"
#include "stats/stats_source.h"

class OrderReportStatsSource : public StatsSource,
                               public StatsReportVariantsSource,
                               public StatsPdfSource,
                               public StatsPdfVariantsSource,
                               public StatsPdfProgressSource {
public:
    explicit OrderReportStatsSource(GestionService service = GestionService());

    QString title() const override { return QStringLiteral("Commandes"); }
    QString fileName() const override { return QStringLiteral("commandes"); }
    StatsTextMap reportVariants() const override;
    QCoro::Task<StatsReport> load(StatsQuery query) const override;
    QCoro::Task<QByteArray> pdf(StatsQuery query) const override;
    QCoro::Task<QByteArray> pdfVariant(StatsQuery query, QString variant) const override;
    QCoro::Task<QByteArray> pdfVariantWithProgress(StatsQuery query, QString variant, Progress progress,
                                                   QObject* owner = nullptr) const override;

    // The report of the answer's "data" object for the chosen variant.
    static StatsReport reportOf(const Json& data, const QString& variant);
    // Three decimals at most, no trailing zeros, a decimal comma: 2,5 · 3 · 0,125.
    static QString quantityText(double quantity);
    // The query's "report" filter, "clients" without one.
    static QString selectedVariant(const StatsQuery& query);

private:
    GestionService _service;
};
