#pragma once

#include "core/utils/json.h"
#include "core/widgets/busy_action.h"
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
    // True while a row's quantity is written (its press, the dialog's save
    // and the sheet read again after it).
    bool isSaving() const;
    DayFilterBar* dayBar() const { return _bar; }

    void reload();
    void changeDate(DayRange range);

    // The store's chip text and state ("open", "late", "closed").
    static QString _storeStatus(const Json& store, QString* state = nullptr);
    static bool _hasRows(const Json& sheet);

private:
    QString _dateText() const { return _date.toString(QStringLiteral("yyyy-MM-dd")); }
    bool _editable() const;
    const Json* _row(const QString& key) const;
    QCoro::Task<void> _load();
    // Each row's adjustment is its own press of the kit, named by its key.
    static QString _rowPress(const QString& key) { return QStringLiteral("production-row-press-") + key; }
    bool _rowWritten(const QString& key) const { return isPressRunning(this, _rowPress(key)); }
    QCoro::Task<void> _adjust(QString key);
    // The adjustment dialog's write: refused or failed, it throws and the
    // dialog stays open with the text; once sent, the sheet is read again
    // before the row's press ends.
    static QCoro::Task<void> _write(WriteHandle write, QPointer<ProductionSheetPage> page, QString key, QString text);
    static QCoro::Task<void> _reloadOf(QPointer<ProductionSheetPage> page);
    QCoro::Task<void> _print();
    QWidget* _rowCard(const Json& row, QWidget* parent);
    void _take(Json answer) override;
    void _redraw() override;

    GestionService _service;
    QDate _date;
    std::optional<Json> _sheet;
    QList<Json> _suggestions;

    TiskrelScreenScaffold* _scaffold;
    DayFilterBar* _bar;
    QVBoxLayout* _area;
};
