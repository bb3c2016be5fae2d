#pragma once

#include "core/ui/list_page.h"
#include "core/utils/json.h"
#include "core/widgets/paged_list.h"
#include "gestion/services/gestion_service.h"

#include <QList>

class QComboBox;
class QLineEdit;

// The supplier purchase orders: search, status and supplier filters (read
// whenever a page loads; "Filtrer" restarts the list), the cards that open
// the detail, and, for those who may manage, the editor and the import.
// With `create`, the editor opens once after the first frame.
class PurchasesPage : public TiskrelListPage {
    Q_OBJECT
public:
    explicit PurchasesPage(bool create = false, GestionService service = GestionService(), QWidget* parent = nullptr);

    PagedList* list() const { return _list; }
    bool canManage() const { return _canManage; }
    const QList<Json>& suppliers() const { return _suppliers; }
    int reloadCounter() const { return _reloadCounter; }
    // The list's identity: "purchases-" and the reload counter.
    QString listIdentity() const { return QStringLiteral("purchases-") + QString::number(_reloadCounter); }

    static constexpr int kPanelBreak = 700;

protected:
    void openCreation() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<PagedResult> _loadPage(int page);
    QWidget* _card(const Json& order, QWidget* parent);
    void _filter();
    void _publishActions();
    void _fillSuppliers();
    void _sizeFilters();
    QCoro::Task<void> _add();
    QCoro::Task<void> _import();
    QCoro::Task<void> _open(QString id);

    GestionService _service;
    QString _status;
    QString _supplier;
    QList<Json> _suppliers;
    int _reloadCounter = 0;
    bool _canManage = false;
    std::optional<bool> _published;

    QWidget* _filterHost = nullptr;
    QLineEdit* _search;
    QComboBox* _statusBox;
    QComboBox* _supplierBox;
    PagedList* _list;
};
