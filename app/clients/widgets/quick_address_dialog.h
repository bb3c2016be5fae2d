#pragma once

#include "clients/services/client_lookups.h"
#include "clients/models/client_models.h"
#include "clients/services/clients_service.h"
#include "core/ui/page_registry.h"
#include "core/widgets/dialog_save.h"

#include <QWidget>

#include <optional>

class AddressSearchField;
class QLabel;
class QLineEdit;
class QPushButton;
class FocusRoute;

// "Ajouter une adresse" of the client picker: the address search, then street,
// number, box, postal code, city and country; "Ajouter" saves one intervention
// address under the client and closes with it as stored. A failure stays in
// the dialog with what was typed.
class QuickAddressDialog : public QWidget {
    Q_OBJECT
public:
    QuickAddressDialog(FocusRoute* route, qint64 clientId, ClientsService service, QWidget* parent = nullptr);

    AddressSearchField* search() const { return _search; }
    bool isSaving() const { return isDialogSaving(this); }
    const std::optional<QString>& error() const { return _error; }
    QList<QWidget*> actions() const;

    void _apply(const AddressSuggestion& suggestion);
    // The address "Ajouter" sends.
    ClientAddress _address() const;
    void _save();

    static constexpr int kWidth = 560;

private:
    QCoro::Task<void> _saveTask();
    // After a save whose outcome is unknown: the client's addresses read
    // again, and the dialog closed with the one recorded all the same.
    QCoro::Task<void> _lookUp(ClientAddress typed);
    void _redraw();

    FocusRoute* _route;
    qint64 _clientId;
    ClientsService _service;
    QString _province;
    std::optional<double> _latitude;
    std::optional<double> _longitude;
    std::optional<QString> _error;

    AddressSearchField* _search;
    QLineEdit* _street;
    QLineEdit* _number;
    QLineEdit* _box;
    QLineEdit* _postalCode;
    QLineEdit* _city;
    QLineEdit* _country;
    QLabel* _errorLabel;
    QPushButton* _cancel;
    QPushButton* _add;
};

// Opens the quick address dialog over context; the saved address, or none
// when it was cancelled or dismissed.
QCoro::Task<std::optional<ClientAddress>> showQuickAddressDialog(QWidget* context, qint64 clientId, ClientsService service);

// The same dialog for other areas, through the page registry as
// "QuickAddressDialog": the client's "id", and the "service" to save with
// (a ClientsService; a plain one when absent). The saved ClientAddress, or
// nothing when it was cancelled or dismissed.
QCoro::Task<QVariant> quickAddressDialogFromArgs(QWidget* context, PageArgs args);
