#pragma once

#include "intervention/models/prestation_journaliere_models.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QScrollArea;
class QToolButton;
class QVBoxLayout;

// The left column of the validation screen: the technicians' days under a
// heading per week and day, the selected day unfolded into its timeline.
// Drawn from its inputs alone; F5 and the refresh button reload the days.
class PrestationLeftPanel : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(int)> onSelectTech;
        std::function<QCoro::Task<void>()> onRefresh;
        std::function<void(qint64)> onSelectDetail;
    };

    explicit PrestationLeftPanel(Actions actions, QWidget* parent = nullptr);

    void setInputs(const QList<TechnicianDayData>& technicians, int selectedTechIndex, std::optional<qint64> selectedDetailId);
    bool isRefreshing() const { return _refreshing; }

    // 45 → "45 min", 120 → "2h", 65 → "1h05"; negative minutes count as 0.
    static QString _formatDuration(qint64 minutes);
    // What a day's card counts: its badges, an intervention without any as one.
    static int taskCount(const TechnicianDayData& day);

private:
    QCoro::Task<void> _refresh();
    void _redraw();
    QWidget* _technicianCard(const TechnicianDayData& day, int index, bool selected, QWidget* parent);
    QWidget* _timeline(const TechnicianDayData& day, const QColor& ink, QWidget* parent);
    QWidget* _miniInterventionCard(const InterventionData& intervention, const QColor& ground, const QColor& ink, QWidget* parent);
    QWidget* _timelineEdge(const QString& time, bool start, const QColor& ink, QWidget* parent);

    Actions _actions;
    QList<TechnicianDayData> _technicians;
    int _selectedTechIndex = 0;
    std::optional<qint64> _selectedDetailId;
    bool _refreshing = false;

    QToolButton* _refreshButton;
    QWidget* _spinner;
    QScrollArea* _scroll;
    QPointer<QWidget> _list;
};
