#pragma once

#include "clients/services/clients_service.h"
#include "clients/services/client_picker_item.h"
#include "core/utils/clock.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class ErrorView;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

// How long the picker's search waits after the last change.
inline Tunable kClientPickerDebounce{std::chrono::milliseconds(300)};

// Chooses a client and the address where the work takes place: a search of
// the clients backend, the with-e-mail and with-phone chips, the chosen
// client's details and addresses (a new one through the quick address
// dialog), or a new client made on the spot. Gives back a ClientPickerItem.
class ClientPickerDialog : public QDialog {
    Q_OBJECT
public:
    explicit ClientPickerDialog(std::optional<ClientPickerItem> initialClient = std::nullopt, QWidget* parent = nullptr);
    ~ClientPickerDialog() override;

    // What the dialog holds (tests read it).
    const QList<ClientPickerItem>& items() const { return _items; }
    bool isLoading() const { return _loading; }
    // Whether typed text still waits for its pause before it is searched.
    bool isSearchPending() const;
    const std::optional<QString>& error() const { return _error; }
    const std::optional<ClientPickerItem>& selected() const { return _selected; }
    const std::optional<ClientAddress>& chosenAddress() const { return _chosenAddress; }
    const QHash<qint64, ClientItem>& loadedClients() const { return _loadedClients; }
    bool withEmail() const { return _withEmail; }
    bool withPhone() const { return _withPhone; }
    QLineEdit* searchField() const { return _search; }
    // The value the dialog was closed with (none: cancelled).
    const std::optional<ClientPickerItem>& outcome() const { return *_outcome; }
    // Shared with the opener, which reads it once the dialog is gone.
    std::shared_ptr<std::optional<ClientPickerItem>> outcomeSlot() const { return _outcome; }

    QCoro::Task<void> _loadClients();
    void _onSearchChanged();
    QList<ClientPickerItem> _filteredClients() const;
    void _select(const ClientPickerItem& item);
    QList<ClientAddress> _addressList() const;
    void _chooseAddress(const ClientAddress& address);
    QCoro::Task<void> _addAddress();
    std::optional<ClientPickerItem> _result() const;
    QCoro::Task<void> _createClient();
    QCoro::Task<void> _launchPhone();
    QCoro::Task<void> _launchUri(QUrl url);
    void _setChips(bool withEmail, bool withPhone);
    // Closes with item (none: cancelled).
    void _finish(std::optional<ClientPickerItem> item);

    // Street line, locality and country, blank parts dropped, joined by " • ".
    static QString addressTitle(const ClientAddress& address);
    // The label and "Principale", joined by " · ".
    static QString _addressTags(const ClientAddress& address);

    static constexpr int kWidth = 980;
    static constexpr int kHeight = 680;
    static constexpr int kMargin = 28;

private:
    void _redraw();
    void _redrawList();
    void _redrawDetail();
    void _place();
    std::optional<ClientAddress> _addressFor(const ClientItem& client, std::optional<qint64> preferred) const;

    std::optional<ClientPickerItem> _initial;
    ClientsService _service;
    QHash<qint64, ClientItem> _loadedClients;
    std::optional<ClientAddress> _chosenAddress;
    QList<ClientPickerItem> _items;
    bool _loading = true;
    std::optional<QString> _error;
    std::optional<ClientPickerItem> _selected;
    int _requestCounter = 0;
    QString _lastQuery;
    bool _withEmail = false;
    bool _withPhone = false;
    std::shared_ptr<std::optional<ClientPickerItem>> _outcome = std::make_shared<std::optional<ClientPickerItem>>();

    QLineEdit* _search;
    QTimer* _searchTimer;
    QPushButton* _emailChip;
    QPushButton* _phoneChip;
    QStackedWidget* _listStack;
    QWidget* _listLoading;
    ErrorView* _listError;
    QWidget* _listEmpty;
    QWidget* _listCards;
    QVBoxLayout* _cardsColumn;
    QWidget* _detail;
    QVBoxLayout* _detailColumn;
    QPushButton* _confirm;
};

// Opens the picker over context as a modal dialog; the chosen client, or
// none when it was cancelled.
QCoro::Task<std::optional<ClientPickerItem>> showClientPickerDialog(QWidget* context, std::optional<ClientPickerItem> initialClient);
