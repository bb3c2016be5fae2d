#pragma once

#include "clients/services/client_lookups.h"
#include "clients/models/client_models.h"
#include "clients/client_record_parts.h"
#include "clients/services/clients_service.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AddressSearchField;
class FocusRoute;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The address dialog of the record: the address search, the eight fields,
// the notes and the three roles. "Enregistrer" saves the address itself and
// closes with it as stored; a refused save stays open with what was typed.
class ClientAddressDialog : public ClientRecordDialog {
    Q_OBJECT
public:
    ClientAddressDialog(FocusRoute* route, std::optional<ClientAddress> address, qint64 clientId, ClientsService service,
                        QWidget* parent = nullptr);

    QString title() const;
    AddressSearchField* search() const { return _search; }

    void _applySuggestion(const AddressSuggestion& suggestion);
    // The address "Enregistrer" sends.
    ClientAddress _result() const;
    void _save();

    static constexpr int kWidth = 700;

private:
    QCoro::Task<void> _saveTask();
    void _redraw();

    std::optional<ClientAddress> _address;
    qint64 _clientId;
    ClientsService _service;
    std::optional<double> _latitude;
    std::optional<double> _longitude;

    AddressSearchField* _search;
    QLineEdit* _label;
    QLineEdit* _street;
    QLineEdit* _number;
    QLineEdit* _box;
    QLineEdit* _postalCode;
    QLineEdit* _city;
    QLineEdit* _province;
    QLineEdit* _country;
    QPlainTextEdit* _notes;
    QCheckBox* _default;
    QCheckBox* _billing;
    QCheckBox* _intervention;
};

// The "Adresses" section: one card per address of the record, "Ajouter",
// edit in the dialog, open in the maps, archive without a question. Every
// change ends with onChanged (the record screen loads the client again).
class ClientAddressesSection : public ClientRecordSection {
    Q_OBJECT
public:
    ClientAddressesSection(const ClientItem& client, ClientsService service, std::function<void()> onChanged,
                           std::function<void(const QString&)> onMessage, QWidget* screen, QWidget* parent = nullptr);

    void _edit(std::optional<ClientAddress> address);
    PressWrite _archive(const ClientAddress& address) const;

private:
    void _add() override { _edit(std::nullopt); }
};
