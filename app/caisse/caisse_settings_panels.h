#pragma once

#include "core/settings_kit/business_settings_service.h"
#include "core/utils/json.h"
#include "products/services/products_service.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SettingsSwitchLine;

// The company's payment-provider accounts and the terminals each brings.
// Keys: "payment-accounts-add", "payment-account-" + id (the account's
// block) with "payment-account-sync", "payment-account-status" and
// "payment-account-delete", "payment-terminal-" + id (a terminal's switch line).
class PaymentAccountsPanel : public QWidget {
    Q_OBJECT
public:
    explicit PaymentAccountsPanel(std::shared_ptr<const BusinessSettingsService> service, QWidget* parent = nullptr);

    const std::shared_ptr<const BusinessSettingsService>& service() const { return _service; }
    bool isLoading() const { return !_data && !_error; }
    const std::optional<Json>& data() const { return _data; }
    const std::optional<QString>& error() const { return _error; }

    QCoro::Task<void> _reload();
    // Asks the new account's provider, mode, name and credentials, then creates it.
    QCoro::Task<void> _create(QStringList providers);

    // "Mollie", "SumUp", "Test", or the word itself.
    static QString _providerName(const QString& word);
    static QString _accountTitle(const Json& account);
    static QString _accountSubtitle(const Json& account, int terminals);
    // The providers a new account may use: all but "fake".
    static QStringList _offered(const Json& data);
    // The terminals of an account, ids compared as text.
    static QList<Json> _terminalsOf(const Json& data, const Json& account);
    // The creation body from the dialog's values.
    static Json _accountBody(const Json& values);

private:
    void _redraw();
    QCoro::Task<void> _acting(QCoro::Task<Json> action, QString success);
    // The write, its failure left to the press that runs it, then the reload.
    QCoro::Task<void> _sent(QCoro::Task<Json> write);

    std::shared_ptr<const BusinessSettingsService> _service;
    std::optional<Json> _data;
    std::optional<QString> _error;
    quint64 _generation = 0;
    QVBoxLayout* _body;
};

// A copy without "id", named with " (copie)" and off.
Json duplicatePromotion(const Json& promotion);

// The till promotions: a list card whose rows open the promotion dialog.
class PromotionsPanel : public QWidget {
    Q_OBJECT
public:
    explicit PromotionsPanel(std::shared_ptr<const BusinessSettingsService> service, QWidget* parent = nullptr);
    const std::shared_ptr<const BusinessSettingsService>& service() const { return _service; }

    // "Permanente", "Dès le 05/12", "Jusqu’au 24/12", "Du 01/12 au 24/12".
    static QString _period(const Json& promotion);
    static QString _subtitle(const Json& promotion);

private:
    std::shared_ptr<const BusinessSettingsService> _service;
    std::shared_ptr<const ProductsService> _products;
};

// Opens the dialog on a promotion (none: a new one) once its options are
// there; true when it saved.
QCoro::Task<bool> _editPromotion(QWidget* context, std::shared_ptr<const BusinessSettingsService> service,
                                 std::shared_ptr<const ProductsService> products, std::optional<Json> promotion);

// The body of the promotion dialog ("promotion-dialog"): fields
// "promotion-name", "promotion-label", "promotion-type", "promotion-percent",
// "promotion-min-qty", "promotion-min-amount", "promotion-buy", "promotion-free",
// "promotion-amount", "promotion-stacking", "promotion-starts", "promotion-ends",
// chips "promotion-store-" + id and "promotion-category-" + id, switches
// "promotion-all-products" and "promotion-active", "promotion-error",
// "promotion-cancel" and "promotion-save".
class _PromotionDialog : public QWidget {
    Q_OBJECT
public:
    _PromotionDialog(std::shared_ptr<const BusinessSettingsService> service, Json options, QList<Json> categories,
                     std::optional<Json> promotion, QWidget* parent = nullptr);

    QString title() const;
    QList<QWidget*> actions() const { return {_cancel, _saveButton}; }
    bool isSaving() const;
    const std::optional<QString>& saveError() const { return _error; }
    const QString& type() const { return _type; }
    const QString& stacking() const { return _stacking; }
    bool isActive() const { return _active; }
    bool allProducts() const { return _allProducts; }
    const QStringList& stores() const { return _stores; }
    const QStringList& categories() const { return _categories; }
    const std::optional<QDate>& starts() const { return _starts; }
    const std::optional<QDate>& ends() const { return _ends; }
    QLineEdit* field(const QString& key) const;

    void _setType(const QString& type);
    void _setAllProducts(bool on);
    void _setActive(bool on);
    void _toggleStore(const QString& id);
    void _toggleCategory(const QString& id);
    // The body to send; none with the error text set when a category id is not a whole number.
    std::optional<Json> _body(QString* error) const;
    QCoro::Task<void> _save();

    // 15.0 gives "15", 12.50 stays "12.50", absent gives "".
    static QString _numberText(const Json& value);
    // 1250 gives "12,50"; absent gives "".
    static QString _euroText(const Json& value);
    static QDate firstPickable();
    static QDate lastPickable();

private:
    QCoro::Task<void> _pick(bool start);
    void _redraw();

    std::shared_ptr<const BusinessSettingsService> _service;
    Json _options;
    QList<Json> _offeredCategories;
    std::optional<QString> _id;

    QString _type;
    QString _stacking;
    bool _active = true;
    std::optional<QDate> _starts;
    std::optional<QDate> _ends;
    QStringList _stores;
    QStringList _categories;
    QStringList _products;
    bool _allProducts = true;
    std::optional<QString> _error;

    QLineEdit* _name;
    QLineEdit* _label;
    QLineEdit* _percent;
    QLineEdit* _buy;
    QLineEdit* _free;
    QLineEdit* _minQty;
    QLineEdit* _minAmount;
    QLineEdit* _amount;
    QComboBox* _typeBox;
    QComboBox* _stackingBox;
    QWidget* _percentRow;
    QWidget* _thresholdRow;
    QWidget* _quantityRow;
    QWidget* _basketRow;
    QWidget* _thresholdMin;
    QWidget* _basketMin;
    QPushButton* _startButton;
    QPushButton* _endButton;
    QWidget* _productsPart;
    QWidget* _categoryChips;
    SettingsSwitchLine* _allSwitch;
    SettingsSwitchLine* _activeSwitch;
    QLabel* _errorLabel;
    QPushButton* _cancel;
    QPushButton* _saveButton;
};
