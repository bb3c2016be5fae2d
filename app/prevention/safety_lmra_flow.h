#pragma once

#include "prevention/safety_flows.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class QPushButton;
class QWidget;
class SafetyChoice;

// A last-minute risk analysis: place (with the analyses nearby), the
// check-list with the risks reported on it, the people present.
class SafetyLmraFlowPage : public SafetyFlowPage {
    Q_OBJECT
public:
    // analysis: the one it starts from, or null.
    SafetyLmraFlowPage(std::shared_ptr<SafetyService> service, Json analysis, SafetyPlaceForm::PositionSource locate,
                       QWidget* parent = nullptr);
    ~SafetyLmraFlowPage() override;

    SafetyPlaceController* place() const { return _place; }
    std::optional<QString> chosen() const { return _chosen; }
    const QList<Json>& nearbyAnalyses() const { return _nearby; }
    const QStringList& points() const { return _points; }
    const QStringList& workers() const { return _workers; }
    const QList<Json>& risks() const { return _reported; }
    bool isStopped() const { return _stopped; }
    // The references shown: given first when not nearby, the nearby ones, then none (empty id).
    QStringList referenceIds() const;
    Json body() const;
    // Under a nearby analysis: its distance, " m · ", its validity, and a valid LMRA when there is one.
    static QString nearbyLine(const Json& analysis);

    void _located(double latitude, double longitude);
    void _choose(const Json& analysis);
    QCoro::Task<void> _reportRisk();

protected:
    QList<QWidget*> _buildSteps() override;
    std::optional<QString> _check(int step) const override;
    QCoro::Task<Json> _send(WriteHandle write) override;
    bool _hasMainAction() const override { return !_stopped; }
    void _sync() override;

private:
    QCoro::Task<void> _askNearby(double latitude, double longitude);
    void _drawReferences();
    void _drawRisks();

    Json _analysis;
    SafetyPlaceForm::PositionSource _locate;
    SafetyPlaceController* _place;
    std::optional<QString> _chosen;
    QList<Json> _nearby;
    QStringList _points;
    QStringList _workers;
    QList<Json> _reported;
    bool _stopped = false;
    QHash<QString, SafetyChoice*> _tiles;
    QHash<QString, SafetyChoice*> _references;
    QPointer<QWidget> _referenceBox;
    QPointer<QWidget> _riskBox;
    QPointer<QPushButton> _riskButton;
};
