#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "core/widgets/paged_list.h"
#include "gestion/services/gestion_service.h"

class ProductSegments;
class QComboBox;
class QLineEdit;
class QPushButton;

// The purchase documents the backend received (supplier invoices and credit
// notes): search, review status and locking filters, read whenever a page
// loads and applied by "Filtrer"; each row downloads its PDF or opens the detail.
class PurchaseInvoicesPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit PurchaseInvoicesPage(GestionService service = GestionService(), QWidget* parent = nullptr);

    PagedList* list() const { return _list; }
    int reloadCounter() const { return _reloadCounter; }
    // The list's identity: "purchase-invoices-" and the reload counter.
    QString listIdentity() const { return QStringLiteral("purchase-invoices-") + QString::number(_reloadCounter); }

    static constexpr int kPanelBreak = 700;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<PagedResult> _loadPage(int page);
    QWidget* _row(const Json& invoice, QWidget* parent);
    void _filter();
    void _sizeFilters();
    QCoro::Task<void> _download(Json invoice);
    QCoro::Task<void> _open(QString id);

    GestionService _service;
    QString _status;
    QString _locked;
    int _reloadCounter = 0;

    QWidget* _filterHost = nullptr;
    QLineEdit* _search;
    ProductSegments* _segments;
    QComboBox* _lockedBox;
    QPushButton* _apply;
    PagedList* _list;
};
