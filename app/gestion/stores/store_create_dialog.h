#pragma once

#include "core/widgets/dialog_save.h"
#include "gestion/services/gestion_service.h"
#include "gestion/stores/store_form_fields.h"
#include "gestion/services/store_record.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class FocusRoute;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class TiskrelDecoratedField;

// "Nouveau magasin": an own point of sale (its products warehouse, sales
// journal, address on the map, standing orders) or a reseller's store (its
// client record and daily delivery note). Closes with true once created.
class StoreCreateDialog : public QWidget {
    Q_OBJECT
public:
    StoreCreateDialog(FocusRoute* route, GestionService service, QWidget* parent = nullptr);
    // Starts reading the stores again after a creation whose outcome is unknown.
    void setReadAgain(std::function<void()> readAgain) { _readAgain = std::move(readAgain); }

    QList<QWidget*> actions() const;
    bool isLoading() const { return _loading; }
    bool isSaving() const { return isDialogSaving(this); }
    const std::optional<QString>& error() const { return _error; }
    const QString& kind() const { return _kind; }

    // The code's message: "Obligatoire", the pattern's text, or empty.
    static QString _validateCode(const QString& text);
    // The map the creation body is made from.
    Json _form() const;
    void setKind(const QString& kind);
    void setWarehouseMode(bool existing);
    void chooseReseller(std::optional<qint64> id);
    void _save();

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _saveTask(Json form);
    void _buildAddress();
    void _redraw();

    QPointer<FocusRoute> _route;
    GestionService _service;
    std::function<void()> _readAgain;
    StoreOptions _options;
    QString _kind = QStringLiteral("own");
    std::optional<qint64> _resellerId;
    bool _existingWarehouse = false;
    std::optional<qint64> _warehouseId;
    QString _journalMode = QStringLiteral("create");
    QString _journalCode;
    std::optional<qint64> _recurringClientId;
    std::optional<StorePosition> _position;
    std::optional<QString> _cutoff;
    bool _deliveryAuto = false;
    std::optional<QString> _deliveryTime;
    bool _loading = true;
    std::optional<QString> _error;

    QProgressBar* _busy;
    QWidget* _formBox;
    QLineEdit* _code;
    TiskrelDecoratedField* _codeField;
    QLineEdit* _name;
    TiskrelDecoratedField* _nameField;
    QWidget* _kindRow;
    QPushButton* _kindOwn;
    QPushButton* _kindReseller;
    QWidget* _resellerBox;
    QComboBox* _reseller;
    QLabel* _resellerNote;
    QWidget* _ownBox;
    QPushButton* _warehouseExisting;
    QPushButton* _warehouseNew;
    QLineEdit* _warehouseName;
    QWidget* _warehouseNameField;
    QComboBox* _warehouse;
    QWidget* _warehouseField;
    StoreJournalField* _journal;
    QVBoxLayout* _addressSlot;
    QPlainTextEdit* _address = nullptr;
    StoreAddressField* _addressField = nullptr;
    StoreCutoffField* _cutoffField;
    StoreRecurringClientField* _recurring;
    QLineEdit* _deliveryEmail;
    StoreDeliveryNoteFields* _delivery;
    QCheckBox* _active;
    QLabel* _errorLabel;
    QPushButton* _cancel;
    QPushButton* _create;
};

// Opens the creation dialog over context; true once a store was created.
QCoro::Task<bool> showStoreCreateDialog(QWidget* context, GestionService service, std::function<void()> readAgain);
