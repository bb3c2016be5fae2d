#pragma once

#include "core/ui/list_page.h"
#include "core/utils/json.h"
#include "core/widgets/list_period.h"
#include "core/widgets/paged_list.h"
#include "gestion/services/gestion_service.h"

#include <QList>
#include <QPointer>

#include <optional>

class PeriodDropdown;
class QComboBox;
class QLineEdit;
class QVBoxLayout;

// The company's overhead expenses: search, payment, category, locking and
// period filters read whenever a page loads and applied by "Filtrer"; the
// period's totals; rows that open the detail; and, for those who may
// manage, the editor of a new expense. With `create`, the editor opens once
// after the first frame.
class ExpensesPage : public TiskrelListPage {
    Q_OBJECT
public:
    explicit ExpensesPage(bool create = false, GestionService service = GestionService(), QWidget* parent = nullptr);

    PagedList* list() const { return _list; }
    bool canManage() const { return _canManage; }
    const QList<Json>& categories() const { return _categories; }
    const Json& totals() const { return _totals; }
    int reloadCounter() const { return _reloadCounter; }
    // The list's identity: "expenses-" and the reload counter.
    QString listIdentity() const { return QStringLiteral("expenses-") + QString::number(_reloadCounter); }

    static constexpr int kPanelBreak = 760;

protected:
    void openCreation() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<PagedResult> _loadPage(int page);
    QWidget* _row(const Json& expense, QWidget* parent);
    void _filter();
    void _publishActions();
    void _fillCategories();
    void _drawTotals();
    void _sizeFilters();
    QCoro::Task<void> _add();
    QCoro::Task<void> _open(Json expense);

    GestionService _service;
    QString _status;
    QString _category;
    QString _locked;
    ListPeriod _period = ListPeriod::thisYear;
    int _reloadCounter = 0;
    bool _canManage = false;
    std::optional<bool> _published;
    QList<Json> _categories;
    Json _totals = Json::object();

    QWidget* _filterHost = nullptr;
    QLineEdit* _search;
    QComboBox* _statusBox;
    QComboBox* _categoryBox;
    QComboBox* _lockedBox;
    PeriodDropdown* _periodBox;
    QVBoxLayout* _totalsHost;
    QPointer<QWidget> _totalsRow;
    PagedList* _list;
};
