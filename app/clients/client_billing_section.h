#pragma once

#include "clients/models/client_models.h"
#include "clients/services/client_reference_data.h"
#include "clients/services/clients_service.h"
#include "core/utils/typed_number.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class TiskrelDecoratedField;

// Under the billing section: marks the client as a reseller with its
// discount, or attaches it to a reseller; saved on its own. Absent while the
// company has no resellers.
class ClientResellerSettings : public QWidget {
    Q_OBJECT
public:
    ClientResellerSettings(const ClientItem& client, ClientsService service, std::function<void(const ClientItem&)> onSaved,
                           std::function<void(const QString&)> onMessage, QWidget* screen, QWidget* parent = nullptr);

    bool resellersEnabled() const { return _enabled; }
    const QList<ClientItem>& resellers() const { return _resellers; }
    bool isSaving() const;

    // "is_reseller", "reseller_discount_rate" and "reseller_client_id", in that order.
    Json _body() const;
    // The press of its "Enregistrer": the discount checked, then the update.
    QCoro::Task<void> _save(WriteHandle write);

    // The exact stored rate as French text: 12.5 -> "12,5", 2.675 -> "2,675".
    static QString _discountText(double rate);
    // The typed discount by the kit's reader: 0 to 100, four decimals at most.
    static typed::Reading _readDiscount(const QString& text);

private:
    QCoro::Task<void> _askEnabled();
    QCoro::Task<void> _askResellers();
    void _redraw();

    ClientItem _client;
    ClientsService _service;
    std::function<void(const ClientItem&)> _onSaved;
    std::function<void(const QString&)> _onMessage;
    QPointer<QWidget> _screen;

    bool _enabled = true;
    QList<ClientItem> _resellers;
    bool _isReseller;
    std::optional<qint64> _resellerId;

    QCheckBox* _switch;
    QLineEdit* _discount;
    TiskrelDecoratedField* _discountField;
    QComboBox* _parent;
    QWidget* _parentField;
    QPushButton* _saveButton;
};

// The "Facturation" section of a client's record: VAT number, Peppol
// identifier, the VAT rates offered for the client, payment term, billing
// e-mail and notes, saved in one update; the reseller block below it.
class ClientBillingSection : public QWidget {
    Q_OBJECT
public:
    ClientBillingSection(const ClientItem& client, ClientsService service, std::function<void(const ClientItem&)> onSaved,
                         std::function<void(const QString&)> onMessage, QWidget* screen, QWidget* parent = nullptr);

    bool isSaving() const;
    bool isSearching() const;
    bool isLoadingReferences() const { return _loadingReferences; }
    const std::optional<QString>& referencesError() const { return _referencesError; }
    // The offered rates, in their shown order.
    const QList<Json>& rates() const { return _rates; }
    // In the order the codes entered the set.
    const QStringList& allowedRates() const { return _allowedRates; }
    const QString& chosenTerm() const { return _chosenTerm; }
    const QList<ReferenceOption>& termOptions() const { return _termOptions; }
    ClientResellerSettings* resellerSettings() const { return _reseller; }

    // The rule on the VAT number: none while it equals the stored one once
    // both are normalised, else what the VAT check says of it.
    std::optional<QString> _changedVatError() const;
    // The two letters the VAT text starts with, upper-cased, else "BE".
    static QString _vatCountry(const QString& vat);
    // The country whose VAT rates are offered: the VAT text's, else the
    // default address's, else "BE".
    QString _country() const;
    // The update of a save, or none when a check stopped it (its message shown).
    std::optional<Json> _saveBody();
    // The press of "Enregistrer": the checks, then the update.
    QCoro::Task<void> _save(WriteHandle write);
    // The press of "Rechercher via la TVA" (the directory is asked with a POST).
    QCoro::Task<void> _searchByVat(WriteHandle write);
    void _openDirectory();
    void _setRateAllowed(const QString& code, bool allowed);

private:
    QCoro::Task<void> _loadReferences();
    static QCoro::Task<void> _saveTask(QPointer<ClientBillingSection> self, QPointer<QObject> owner, WriteHandle write,
                                       ClientsService service, ClientItem before, Json body,
                                       std::function<void(const ClientItem&)> onSaved);
    QCoro::Task<void> _searchByVatTask(WriteHandle write, QString country, QString vat);
    QCoro::Task<void> _openDirectoryTask();
    void _redrawRates();
    void _redrawTerms();
    void _redrawButtons();

    ClientItem _client;
    ClientsService _service;
    std::function<void(const ClientItem&)> _onSaved;
    std::function<void(const QString&)> _onMessage;
    QPointer<QWidget> _screen;

    QString _storedVat;
    QStringList _allowedRates;
    bool _allRates;
    QString _chosenTerm;
    QList<Json> _rates;
    QList<ReferenceOption> _termOptions;
    bool _loadingReferences = true;
    std::optional<QString> _referencesError;

    QLineEdit* _vat;
    TiskrelDecoratedField* _vatField;
    QPushButton* _searchVat;
    QWidget* _searchRing;
    QPushButton* _directory;
    QLineEdit* _peppol;
    QVBoxLayout* _ratesColumn;
    QComboBox* _terms;
    QLineEdit* _days;
    QWidget* _daysField;
    QLineEdit* _email;
    TiskrelDecoratedField* _emailField;
    QPlainTextEdit* _notes;
    QPushButton* _saveButton;
    ClientResellerSettings* _reseller;
};
