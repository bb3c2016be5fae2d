#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/widgets/busy_action.h"
#include "products/models/product_models.h"
#include "products/services/products_service.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class QVBoxLayout;

// The company's suppliers and their links to the suppliers' catalogue
// systems: add, edit, delete, test the connection, queue a synchronisation
// and search a catalogue to import articles. Loads are numbered: an older
// answer never overwrites a newer one.
class SuppliersPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    SuppliersPage(ProductsService service, bool creating = false, QWidget* parent = nullptr);

    bool isLoading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }
    const QList<SupplierItem>& suppliers() const { return _suppliers; }
    const QList<SupplierConnectorDefinition>& connectors() const { return _connectors; }

    // A silent load keeps the list on screen.
    void reload(bool silent = false);
    void add();
    void edit(int index);
    void remove(int index);
    void test(int index);
    void synchronize(int index);
    void searchCatalogue(int index);

    // "CODE · identifiants configurés · actif", "aucune intégration · inactif"...
    static QString statusLine(const SupplierItem& supplier);

    static constexpr int kOneLineFrom = 1050;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> _load(bool silent);
    QCoro::Task<void> _edit(std::optional<SupplierItem> supplier);
    QCoro::Task<void> _remove(WriteHandle write, SupplierItem supplier);
    QCoro::Task<void> _test(WriteHandle write, SupplierItem supplier);
    QCoro::Task<void> _synchronize(WriteHandle write, SupplierItem supplier);
    QCoro::Task<void> _search(SupplierItem supplier);
    PressOptions _removePress(const SupplierItem& supplier);
    PressOptions _testPress(const SupplierItem& supplier) const;
    PressOptions _synchronizePress(const SupplierItem& supplier) const;
    void _redraw();
    QWidget* _card(int index);

    ProductsService _service;
    bool _creating;
    bool _opened = false;
    bool _loading = true;
    std::optional<QString> _error;
    QList<SupplierItem> _suppliers;
    QList<SupplierConnectorDefinition> _connectors;
    int _loadCounter = 0;

    QVBoxLayout* _column;
    QPointer<QWidget> _shown;
};
