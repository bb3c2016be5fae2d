#pragma once

#include "core/utils/json.h"
#include "gestion/production/day_filter_bar.h"
#include "gestion/production/production_widgets.h"
#include "gestion/services/gestion_service.h"

#include <QList>
#include <QSet>
#include <QWidget>

#include <optional>

class QComboBox;
class QVBoxLayout;
class TiskrelScreenScaffold;

// The stores' orders for a day or a period, grouped by day and store, with
// the quantities to produce; an editable order opens in the order-taking screen.
class StoreOrdersPage : public ProductionReadPage {
    Q_OBJECT
public:
    explicit StoreOrdersPage(GestionService service, QWidget* parent = nullptr);

    static constexpr int kSidePanelFrom = 960;

    const DayRange& range() const { return _range; }
    const std::optional<Json>& answer() const { return _answer; }

    void reload();
    void changeRange(DayRange range);
    void chooseStore(std::optional<QString> uuid);
    void chooseSeller(std::optional<QString> seller);

    // A quantity with its unit, bare for piece-like units.
    static QString _quantity(const Json& quantity, const Json& unit);
    // "prise le 05/03 à 08:15" in local time; empty when unreadable.
    static QString _takenAt(const Json& value);
    static QString _countText(const Json& count, const Json& totalMinor);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _edit(QString orderId);
    QWidget* _storeGroup(const Json& group, QWidget* parent);
    QWidget* _order(const Json& order, QWidget* parent);
    QWidget* _quantities(QWidget* parent);
    void _take(Json answer) override;
    void _redraw() override;
    void _fillFilters();

    GestionService _service;
    DayRange _range;
    std::optional<QString> _store;
    std::optional<QString> _seller;
    std::optional<Json> _answer;
    QList<Json> _suggestions;
    QSet<QString> _expanded;
    QSet<QString> _collapsedCategories;
    bool _wide = false;

    TiskrelScreenScaffold* _scaffold;
    DayFilterBar* _bar;
    QComboBox* _storeBox;
    QComboBox* _sellerBox;
    QWidget* _sellerField;
    QVBoxLayout* _area;
};
