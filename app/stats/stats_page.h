#pragma once

// The one statistics screen: a source's report for a period, granularity and
// filters, with its key figures, chart and tables; a table row narrows the
// query (drill-down); the report on screen exports as XLSX or CSV.

#include "core/ui/screen_scaffold.h"
#include "stats/stats_source.h"

#include <QComboBox>
#include <QDateTime>
#include <QHash>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;

enum class _StatsExport { pdf, excel, csv };

// What the store-order report content is drawn from. The callbacks of the
// exports are empty while exporting is not possible.
struct StatsOrderReportInputs {
    StatsQuery query;
    std::optional<StatsReport> report;
    bool loading = false;
    StatsTextMap reportVariants;
    QDateTime now;
    std::function<void(QString)> onReport;
    std::function<void(StatsPeriod)> onPeriod;
    std::function<void()> onPickRange;
    std::function<void(QString, QString)> onFilter;
    std::function<void()> onExportPdf;
    std::function<void()> onExportExcel;
    std::function<void()> onExportCsv;
    std::optional<QString> exportNotice;
};
// Builds the body of the store-order report; none yet shows only the error box.
using StatsOrderReportContent = std::function<QWidget*(const StatsOrderReportInputs&, QWidget* parent)>;
StatsOrderReportContent& statsOrderReportContent();

class StatsPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit StatsPage(std::shared_ptr<StatsSource> source, QWidget* parent = nullptr);
    ~StatsPage() override;

    const StatsSource& source() const { return *_source; }
    const StatsQuery& query() const { return _query; }
    const std::optional<StatsReport>& report() const { return _report; }
    // The query and the filter names that produced the report shown.
    const StatsQuery& reportQuery() const { return _reportQuery; }
    const StatsTextMap& reportFilterLabels() const { return _reportLabels; }
    // A settled report, neither superseded by a load nor left behind by a failure.
    bool canExport() const { return _report && !_loading && !_error; }
    const std::optional<QString>& error() const { return _error; }
    bool isLoading() const { return _loading; }
    int requestCount() const { return _requests; }
    // The source offers report variants: the store-order report.
    bool isOrderReport() const;

    void _load();
    void _update(StatsQuery query);
    void _setFilter(QString key, std::optional<QString> value, std::optional<QString> label = std::nullopt);
    void _choosePreset(StatsPreset preset);
    void _pickRange();
    StatsTextMap _activeFilterLabels() const;
    void _export(_StatsExport kind);
    void _exportPdf();

    // Exports of the store-order report need a settled report of at most 31
    // calendar days (whatever the clock changes in between).
    bool _canExportOrderReport() const;
    static bool _periodTooLong(const StatsPeriod& period);
    // The export file's name for the report shown, "statistiques-clients-2025-03-01-2025-03-31.csv".
    QString _exportFileName(const QString& extension) const;
    // "Client", "Produit", "Travailleur" or the key itself.
    static QString _drillName(const QString& key);

    static constexpr int kFilterWidth = 200;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> _run();
    QCoro::Task<void> _pick();
    QCoro::Task<void> _save(_StatsExport kind);
    QCoro::Task<void> _showPdf();
    void _redraw();
    void _redrawActions();
    QWidget* _filterBlock(QWidget* parent);
    QComboBox* _filterBox(const StatsFilter& filter, QWidget* parent);
    QVBoxLayout* _bodyColumn(QWidget* body);
    QWidget* _genericBody(QWidget* parent);
    QWidget* _orderReportBody(QWidget* parent);
    QString _periodText() const;
    std::optional<QString> _filterLabel(const QString& key) const;

    std::shared_ptr<StatsSource> _source;
    StatsQuery _query;
    std::optional<StatsReport> _report;
    StatsQuery _reportQuery;
    StatsTextMap _reportLabels;
    std::optional<QString> _error;
    bool _loading = true;
    int _requests = 0;
    StatsTextMap _filterLabels;
    bool _started = false;
    std::optional<int> _exportState;

    QProgressBar* _busy = nullptr;
    QScrollArea* _scroll = nullptr;
    QPointer<QWidget> _content;
    QHash<QString, QPointer<QComboBox>> _filterBoxes;
};
