#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "prevention/services/safety_service.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class LoadPane;

namespace prevention_stats {
// A value's text form as a whole number ("0" when missing); 0 when it does not read.
qint64 _count(const Json& value);
// _count of key over every month; none when the total passes qint64.
std::optional<qint64> _sum(const QList<Json>& months, const char* key);
// The keys of the months that are summed into tiles.
const QList<const char*>& summedKeys();
// The statistics loading gives, refused as unreadable ("Réponse inattendue
// du serveur.") when a total does not fit.
QCoro::Task<Json> readableStatistics(QCoro::Task<Json> loading);
// The greatest of 1 and every month's counts.
qint64 scaleOf(const QList<Json>& months);
// "2024-11" → "11/2024"; a text that does not split in two stays as it is.
QString monthLabel(const Json& month);
// Two distribution cards per row from 720 pixels, else one.
int distributionColumns(int width);
} // namespace prevention_stats

// A bar 6 pixels high, filled to value / maximum, with fully rounded ends.
class PreventionStatBar : public QWidget {
    Q_OBJECT
public:
    PreventionStatBar(qint64 value, qint64 maximum, QWidget* parent = nullptr);

    double fraction() const;
    QSize sizeHint() const override { return {120, 6}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 _value;
    qint64 _maximum;
};

// The prevention activity of the active company: six key figures, the months
// as bars and three distributions. The server chooses the period.
class PreventionStatisticsPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit PreventionStatisticsPage(std::shared_ptr<SafetyService> service = nullptr, QWidget* parent = nullptr);

    LoadPane* pane() const { return _pane; }
    void _reload();

private:
    QCoro::Task<void> _load();
    QWidget* _content(const Json& statistics);

    std::shared_ptr<SafetyService> _service;
    LoadPane* _pane;
};
