#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "gestion/services/gestion_service.h"

#include <QList>
#include <QPair>

class QScrollArea;
class QVBoxLayout;

// One recurring invoice template with its actions: generate the next
// invoice now, pause, resume, end, edit and delete. It closes with true
// when something changed; going back reports the same through changedSet.
class RecurringInvoiceDetailPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    RecurringInvoiceDetailPage(Json record, GestionService service, QWidget* parent = nullptr);

    const Json& item() const { return _item; }
    // True while "Générer" or an action of the menu runs (one press of the kit).
    bool isBusy() const;
    bool changed() const { return _changed; }
    // The menu's entries for a status (value, label), in order.
    static QList<QPair<QString, QString>> menuFor(const QString& status);
    // "2 × 12,50 €" and the line's amount, in the record's currency.
    static QPair<QString, QString> lineFigures(const Json& line, const QString& currency);

signals:
    void changedSet();

private:
    QCoro::Task<void> _menu(WriteHandle write);
    QCoro::Task<void> _changeStatus(WriteHandle write, QString status);
    QCoro::Task<void> _changeStatusStep(WriteHandle write, QString status);
    QCoro::Task<void> _generate(WriteHandle write);
    QCoro::Task<void> _generateStep(WriteHandle write);
    QCoro::Task<void> _delete(WriteHandle write);
    QCoro::Task<void> _deleteStep(WriteHandle write);
    QCoro::Task<void> _edit();
    void _markChanged();
    void _redraw();
    QWidget* _summary(QWidget* parent);

    Json _item;
    GestionService _service;
    bool _changed = false;
    QVBoxLayout* _column;
    QWidget* _content = nullptr;
};
