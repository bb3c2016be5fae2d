#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "core/widgets/date_range_picker.h"
#include "gestion/services/gestion_service.h"

#include <optional>

class LoadPane;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class TiskrelChoiceChip;
class TiskrelFilterPanel;

// The validated after-sales interventions of a period and what they cost,
// narrowed by technician and by period. Amounts come in decimal euros.
class SavPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit SavPage(GestionService service = GestionService(), QWidget* parent = nullptr);

    // Formats of the page's figures (any JSON value).
    static double _number(const Json& value);
    static QString _euro(const Json& value);
    static QString _km(const Json& value);
    static QString _minutes(const Json& value);

    // This month and last month, from today's local date.
    static TiskrelDateRange thisMonth(QDate today);
    static TiskrelDateRange lastMonth(QDate today);

    const QString& technician() const { return _technician; }
    const std::optional<TiskrelDateRange>& period() const { return _period; }
    const QList<Json>& technicians() const { return _technicians; }
    bool isLoading() const;

    void setTechnician(const QString& keycloakId);
    void _setPeriod(TiskrelDateRange range);
    void _resetFilters();
    void _reload();

    // The panel narrower than this puts the technician drop-down at its width.
    static constexpr int kTechnicianBreak = 600;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _pickPeriod();
    QCoro::Task<void> _openIntervention(qint64 id);
    void _redrawFilters();
    void _rebuildTechnicians();
    void _sizeTechnicians();
    void _showResults();
    void _clearResults();

    GestionService _service;
    QString _technician;
    std::optional<TiskrelDateRange> _period;
    QList<Json> _technicians;
    std::optional<Json> _answer;
    LoadPane* _pane;

    TiskrelFilterPanel* _panel;
    QWidget* _viewport = nullptr;
    QWidget* _filterRow;
    QComboBox* _technicianBox = nullptr;
    QString _technicianKey;
    QPushButton* _periodButton;
    TiskrelChoiceChip* _thisMonthChip;
    TiskrelChoiceChip* _lastMonthChip;
    QPushButton* _resetButton;
    QLabel* _caption;
    QVBoxLayout* _results;
};
