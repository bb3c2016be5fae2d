#pragma once

#include "clients/models/client_models.h"
#include "clients/services/client_reference_data.h"
#include "clients/services/clients_service.h"
#include "core/ui/screen_scaffold.h"
#include "core/widgets/busy_action.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QBoxLayout;
class QHBoxLayout;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QWidget;
class TiskrelDecoratedField;

// One address or contact stored by a save: its id at the server and the
// values sent for it.
struct ClientCreateStored {
    qint64 id = 0;
    Json sent;
};

// What a save has already stored, so that a retry after a failure updates
// the client it created and sends exactly what is not stored as shown: each
// address and contact by the page's key for it (kClientCreateMainKey for the
// main ones), never by position or count.
struct ClientCreateProgress {
    qint64 clientId = 0;
    QHash<int, ClientCreateStored> addresses;
    QHash<int, ClientCreateStored> contacts;
};

inline constexpr int kClientCreateMainKey = 0;

// The values one save sends, copied from the page so that the save goes on
// once the page has gone. The extra records come with their page keys.
struct ClientCreateDraft {
    Json client;
    std::optional<ClientAddress> mainAddress;
    QList<QPair<int, ClientAddress>> extraAddresses;
    std::optional<ClientContact> mainContact;
    QList<QPair<int, ClientContact>> extraContacts;
};

// The page on which a client is created in four steps; it closes with the
// client read back (the "createdClient" property) or with nothing.
class ClientCreatePage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    explicit ClientCreatePage(ClientsService service = ClientsService(), QWidget* parent = nullptr);
    ~ClientCreatePage() override;

    static constexpr int kMaxWidth = 1320;
    static constexpr int kRailFrom = 760;
    static constexpr int kRailWidth = 210;
    static constexpr int kPreviewFrom = 1100;
    static constexpr int kPreviewWidth = 320;

    int step() const { return _step; }
    bool isSaving() const;
    bool railBeside() const { return _railBeside; }
    bool previewShown() const { return _previewShown; }

    QString _displayName() const;
    bool _hasAddress() const;
    bool _hasPrimaryContact() const;
    bool _dirty() const;
    bool _stepDone(int step) const;
    void _goTo(int step);
    void _setClientType(const QString& type);
    // The save's press, as the last step's "Créer le client" starts it.
    void _save();
    QList<ReferenceOption> _addressTypeOptions() const;
    QList<ReferenceOption> _vatRateOptions() const;
    QList<ReferenceOption> _paymentTermOptions() const;
    QList<QPair<QString, QString>> _previewEntries() const;
    void _setReferences(const ClientReferenceData& references);
    void _addExtraAddress(const ClientAddress& address);
    void _addExtraContact(const ClientContact& contact);
    void _removeExtraAddress(int index);
    void _removeExtraContact(int index);
    const QList<ClientAddress>& extraAddresses() const { return _extraAddresses; }
    const QList<ClientContact>& extraContacts() const { return _extraContacts; }
    // Whether the extra record at index is stored already (a failed save got that far).
    bool isExtraAddressStored(int index) const;
    bool isExtraContactStored(int index) const;
    // Lookups that fill the steps.
    void _lookupCompany();
    void _applyCompanyLookup(const CompanyLookupResult& result);
    void _searchPeppolVat();
    void _searchPeppolDirectory();
    void _applyAddressSuggestion(const AddressSuggestion& suggestion);
    static QString _peppolCountry(const QString& vat);
    bool isLookupRunning() const;
    bool isPeppolRunning() const;
    std::optional<double> latitude() const { return _latitude; }
    // Opens the dialogs that add an extra address or contact.
    void _openAddressDraft();
    void _openContactDraft();
    // Whether leaving may go on now; false opens "Annuler la création ?".
    bool _mayLeave();

    // The dialling code before a national number; a leading "00" is the
    // international prefix.
    static QString _internationalPhone(const QString& code, const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* _buildIdentity();
    QWidget* _buildAddress();
    QWidget* _buildContact();
    QWidget* _buildBilling();
    QLineEdit* _line(const QString& key, const QString& label, QWidget** wrapped = nullptr);
    void _redraw();
    void _relayout();
    void _toast(const QString& text);
    void _close();
    ClientCreateDraft _draft() const;
    std::optional<ReferenceOption> _selectedVatRate() const;
    std::optional<ReferenceOption> _selectedPaymentTerm() const;
    QCoro::Task<void> _loadReferences();
    QCoro::Task<void> _askLeave();
    // The save: the checks, then the records sent.
    QCoro::Task<void> _saveRun(WriteHandle write);
    PressOptions _saveOptions();
    QCoro::Task<void> _lookupCompanyTask(WriteHandle write, QString vat);
    QCoro::Task<void> _searchPeppolVatTask(WriteHandle write, QString vat);
    QCoro::Task<void> _searchPeppolDirectoryTask(QString name);
    QCoro::Task<void> _addressDraftTask();
    QCoro::Task<void> _contactDraftTask();
    void _rebuildDrafts();

    ClientsService _service;
    ClientReferenceData _references;
    int _step = 0;
    bool _railBeside = true;
    bool _previewShown = true;
    bool _leaving = false;
    QPushButton* _lookupButton = nullptr;
    QPushButton* _peppolVatButton = nullptr;
    QPushButton* _peppolDirectoryButton = nullptr;
    QString _clientType = QStringLiteral("particulier");
    QString _addressType = QStringLiteral("Domicile");
    QList<ClientAddress> _extraAddresses;
    QList<ClientContact> _extraContacts;
    // The keys of the extra records, beside them: what a save stored is known by key.
    QList<int> _extraAddressKeys;
    QList<int> _extraContactKeys;
    int _nextDraftKey = kClientCreateMainKey + 1;
    std::optional<double> _latitude;
    std::optional<double> _longitude;
    std::shared_ptr<ClientCreateProgress> _progress = std::make_shared<ClientCreateProgress>();

    QWidget* _content = nullptr;
    QBoxLayout* _columns = nullptr;
    QWidget* _rail = nullptr;
    QBoxLayout* _railLayout = nullptr;
    // The step's buttons, under the scrolling form, lined up with its column.
    QHBoxLayout* _actionBar = nullptr;
    QList<QPushButton*> _railEntries;
    QWidget* _steps = nullptr;
    QList<QWidget*> _stepForms;
    QLabel* _stepTitle = nullptr;
    QWidget* _preview = nullptr;
    QPointer<QWidget> _previewSection;
    QPushButton* _previous = nullptr;
    QPushButton* _createNow = nullptr;
    QPushButton* _next = nullptr;

    // Identity
    QButtonGroup* _typeGroup = nullptr;
    QWidget* _personRow = nullptr;
    QWidget* _companyRows = nullptr;
    QComboBox* _gender = nullptr;
    QLineEdit* _firstName = nullptr;
    QLineEdit* _lastName = nullptr;
    QLineEdit* _companyName = nullptr;
    QLineEdit* _vatIdentity = nullptr;
    QButtonGroup* _languageGroup = nullptr;
    QString _language = QStringLiteral("fr");
    // Address
    QComboBox* _addressTypeBox = nullptr;
    QWidget* _otherLabelWrap = nullptr;
    QLineEdit* _addressLabel = nullptr;
    QLineEdit* _street = nullptr;
    QLineEdit* _number = nullptr;
    QLineEdit* _box = nullptr;
    QLineEdit* _postalCode = nullptr;
    QLineEdit* _city = nullptr;
    QLineEdit* _province = nullptr;
    QLineEdit* _country = nullptr;
    QPlainTextEdit* _addressNotes = nullptr;
    QWidget* _extraAddressList = nullptr;
    QPushButton* _addAddress = nullptr;
    // Contact
    QComboBox* _contactGender = nullptr;
    QLineEdit* _contactLastName = nullptr;
    QLineEdit* _contactFirstName = nullptr;
    QLineEdit* _role = nullptr;
    QLineEdit* _email = nullptr;
    TiskrelDecoratedField* _emailField = nullptr;
    QPushButton* _mobileCode = nullptr;
    QLineEdit* _mobile = nullptr;
    QPushButton* _fixedCode = nullptr;
    QLineEdit* _fixed = nullptr;
    QPlainTextEdit* _contactNotes = nullptr;
    QWidget* _extraContactList = nullptr;
    QPushButton* _addContact = nullptr;
    // Billing
    QWidget* _billingCompany = nullptr;
    QLineEdit* _vatBilling = nullptr;
    QComboBox* _vatRateBox = nullptr;
    QLineEdit* _vatRateCode = nullptr;
    QComboBox* _paymentTermBox = nullptr;
    QLineEdit* _paymentDays = nullptr;
    QLineEdit* _paymentTermCode = nullptr;
    QLineEdit* _peppolId = nullptr;
    QLineEdit* _billingEmail = nullptr;
    TiskrelDecoratedField* _billingEmailField = nullptr;
    QPlainTextEdit* _billingNotes = nullptr;
};

// Runs one save: create (or update, on a retry), the addresses, the
// contacts, then reads the client back. progress records what is stored.
QCoro::Task<ClientItem> clientCreateRun(WriteHandle write, ClientsService service, ClientCreateDraft draft,
                                        std::shared_ptr<ClientCreateProgress> progress);
