#pragma once

#include "core/utils/json.h"
#include "gestion/production/day_filter_bar.h"
#include "gestion/production/production_widgets.h"
#include "gestion/services/gestion_service.h"

#include <QDate>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

class QVBoxLayout;
class TiskrelScreenScaffold;

// What has to be produced for one day, product by product, with the
// manual adjustments and the printed sheet. Opens on tomorrow.
class ProductionSheetPage : public ProductionReadPage {
    Q_OBJECT
public:
    explicit ProductionSheetPage(GestionService service, QWidget* parent = nullptr);

    const QDate& date() const { return _date; }
    const std::optional<Json>& sheet() const { return _sheet; }
    bool isSaving() const { return !_saving.isEmpty(); }
    DayFilterBar* dayBar() const { return _bar; }

    void reload();
    void changeDate(DayRange range);
    // What the adjustment dialog closed with, for one row.
    void _applyAdjustment(const QString& key, const QString& text);

    // The store's chip text and state ("open", "late", "closed").
    static QString _storeStatus(const Json& store, QString* state = nullptr);
    static bool _hasRows(const Json& sheet);

private:
    QString _dateText() const { return _date.toString(QStringLiteral("yyyy-MM-dd")); }
    bool _editable() const;
    const Json* _row(const QString& key) const;
    QCoro::Task<void> _load();
    QCoro::Task<void> _adjust(QString key);
    QCoro::Task<void> _save(QString key, Json quantity);
    // The adjustment dialog's write: refused or failed, it throws and the
    // dialog stays open with the text; once sent, the sheet is read again.
    static QCoro::Task<void> _write(QPointer<ProductionSheetPage> page, QString key, QString text);
    QCoro::Task<void> _reloadAfter(QString key);
    static QCoro::Task<void> _reloadOf(QPointer<ProductionSheetPage> page);
    QCoro::Task<void> _print();
    QWidget* _rowCard(const Json& row, QWidget* parent);
    void _take(Json answer) override;
    void _redraw() override;

    GestionService _service;
    QDate _date;
    std::optional<Json> _sheet;
    QSet<QString> _saving;
    QList<Json> _suggestions;

    TiskrelScreenScaffold* _scaffold;
    DayFilterBar* _bar;
    QVBoxLayout* _area;
};
