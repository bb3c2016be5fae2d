#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "gestion/services/gestion_service.h"

#include <QPointer>

class QVBoxLayout;

// One expense as the list gave it (no request to show it), marked paid or
// locked for the accountant after a confirmation; each answer replaces the
// shown expense. However it is left, the page gives whether it changed anything.
class ExpenseDetailPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    ExpenseDetailPage(Json expense, GestionService service, QWidget* parent = nullptr);

    const Json& expense() const { return _expense; }
    bool isBusy() const;
    bool hasChanged() const { return _changed; }

private:
    enum class Action { pay, lock };
    QCoro::Task<void> _settle(WriteHandle write, Action action);
    QCoro::Task<void> _readAgain();
    void _show(Json expense);
    void _showAfterPress(Json expense);
    void _publishActions();
    void _redraw();
    QWidget* _content() const;

    Json _expense;
    GestionService _service;
    bool _changed = false;
    QVBoxLayout* _column;
    QPointer<QWidget> _shown;
};
