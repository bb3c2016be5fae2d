#pragma once

#include "core/widgets/after_unknown.h"

#include "core/utils/typed_number.h"
#include "products/models/product_models.h"
#include "products/services/products_service.h"

#include <QDialog>
#include <QList>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;
class TiskrelDecoratedField;

// Creates or edits a supplier: name, linked connector, website, the
// connector's credentials (never shown back) and the active flag. Closes
// accepted once the backend saved it; the password goes only into the body.
class _SupplierDialog : public QDialog {
    Q_OBJECT
public:
    // readAgain reads the list behind again after a new supplier's save
    // whose answer never came (none: nothing behind to read); the save is
    // then not offered again.
    _SupplierDialog(ProductsService service, std::optional<SupplierItem> supplier, QList<SupplierConnectorDefinition> connectors,
                    QWidget* parent = nullptr, AfterUnknown::Step readAgain = {});

    // Lower case, each run of anything but a–z and 0–9 one "-", one "-" trimmed at each end.
    static QString slug(const QString& name);
    // What a save sends, keys in order.
    Json body() const;
    void setConnector(const std::optional<QString>& code);
    void save();

    const std::optional<SupplierItem>& saved() const { return _saved; }
    const std::optional<QString>& error() const { return _error; }
    bool isSaving() const;

    // Not closed while its save runs: its answer comes back here.
    void reject() override;

private:
    QCoro::Task<void> _save();
    // "Timeout" by the kit's reader: whole seconds, at most an hour; empty is the default.
    typed::Reading _timeoutReading() const;
    void _refresh();

    ProductsService _service;
    std::optional<SupplierItem> _supplier;
    QList<SupplierConnectorDefinition> _connectors;
    std::optional<QString> _connector;
    std::optional<SupplierItem> _saved;
    std::optional<QString> _error;
    AfterUnknown::Step _readAgain;

    QLabel* _errorLabel;
    QLineEdit* _name;
    QLabel* _nameError;
    QComboBox* _connectorBox = nullptr;
    QLineEdit* _website;
    QWidget* _credentials;
    QLineEdit* _endpoint;
    QLineEdit* _customer;
    QLineEdit* _username;
    QLineEdit* _password;
    QComboBox* _language;
    QLineEdit* _timeout;
    TiskrelDecoratedField* _timeoutField;
    QCheckBox* _active;
    QPushButton* _cancel;
    QPushButton* _saveButton;
};

// Searches one supplier's catalogue and imports a found article into the
// catalog, one per press. Newer searches win over older answers.
class _SupplierSearchDialog : public QDialog {
    Q_OBJECT
public:
    _SupplierSearchDialog(ProductsService service, SupplierItem supplier, QWidget* parent = nullptr);

    QLineEdit* queryField() const { return _query; }
    void search();
    void importArticle(int index);
    const QList<SupplierSearchResult>& results() const { return _results; }
    const std::optional<QString>& error() const { return _error; }
    bool isSearching() const { return _searching; }
    // True while an "Importer" runs.
    bool isImporting() const;

    // Not closed while an import runs: its answer comes back here.
    void reject() override;

    // The line under a result's name: reference, brand, price, stock.
    static QString details(const SupplierSearchResult& result);

private:
    QCoro::Task<void> _search(QString query);
    QCoro::Task<void> _import(WriteHandle write, SupplierSearchResult result);
    QCoro::Task<void> _loadPicture(QLabel* target, QString address);
    void _refresh();

    ProductsService _service;
    SupplierItem _supplier;
    QList<SupplierSearchResult> _results;
    std::optional<QString> _error;
    bool _searching = false;
    int _searchCounter = 0;

    QLineEdit* _query;
    QPushButton* _run;
    QLabel* _errorLabel;
    QVBoxLayout* _list;
    QWidget* _listBox = nullptr;
};

// The dialogs as awaitable steps: the saved supplier, or none when cancelled.
QCoro::Task<std::optional<SupplierItem>> showSupplierDialog(QWidget* context, ProductsService service, std::optional<SupplierItem> supplier,
                                                            QList<SupplierConnectorDefinition> connectors, AfterUnknown::Step readAgain);
QCoro::Task<void> showSupplierSearchDialog(QWidget* context, ProductsService service, SupplierItem supplier);
