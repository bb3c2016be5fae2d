#pragma once

#include "core/settings_kit/business_settings_service.h"
#include "core/settings_kit/settings_field.h"
#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "core/widgets/busy_action.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SettingsForm;

// Value -> text, for the inherit labels.
using StoreSettingsTexts = QMap<QString, QString>;

// One store's point-of-sale and order-taking settings over the company's:
// a key the store's "settings" lacks is inherited. The form, then the
// store's date shortcuts and delivery points.
class StoreCaisseSettingsPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    StoreCaisseSettingsPage(std::shared_ptr<const BusinessSettingsService> service, QString storeId, QString storeName,
                            QWidget* parent = nullptr);

    const QString& storeId() const { return _storeId; }
    // "/caisse/stores/" + the id as one segment + "/settings".
    ApiPath path() const;
    SettingsForm* form() const { return _form; }
    bool isLoading() const { return _firstLoad && !_loadError; }
    const std::optional<QString>& loadError() const { return _loadError; }

    // The store's values by dotted key, the choice fields' choices in "_options".
    QCoro::Task<Json> _load();
    QCoro::Task<void> _save(WriteHandle write, Json values);

    // The thirteen fields, their inherit labels from the company's values.
    QList<SettingsField> _fields() const;
    // The values the form starts from, and the body a save sends ({"settings": …}).
    Json _formValues(const Json& own) const;
    static Json _settingsBody(const Json& values);
    // "Hériter", "Hériter (oui)", "Hériter (80 mm)" for the company's value at key.
    QString _inherited(const QString& key, const StoreSettingsTexts& texts = {}) const;
    // The hint of a text or number field: "Vide = " and the inherit label in lower case.
    QString _emptyHint(const QString& key) const;

    // Reads the answer's three parts into the page's state.
    void _take(const Json& data);

private:
    SettingsOptions _choicesOf(const QString& key) const;
    QCoro::Task<void> _start();
    void _showForm();

    std::shared_ptr<const BusinessSettingsService> _service;
    QString _storeId;
    QString _storeName;

    Json _company = Json::object();
    Json _values = Json::object();
    SettingsOptions _methods;
    std::optional<QString> _unavailable;
    bool _firstLoad = true;
    std::optional<QString> _loadError;

    QVBoxLayout* _column;
    QWidget* _loadingView;
    QLabel* _errorLabel;
    SettingsForm* _form = nullptr;
};

// A card of one list of the order-taking settings at a settings path: the
// list of the store (or the company's, inherited), saved whole by reading
// the settings again and writing them back with that one key changed.
class QuickOrderListSettings : public QWidget {
    Q_OBJECT
public:
    const QString& path() const { return _path; }
    // True while one of the card's writes runs.
    bool isBusy() const;
    bool isLoading() const { return !_items && !_loadError; }
    const std::optional<QList<Json>>& items() const { return _items; }
    const std::optional<QString>& saveError() const { return _saveError; }

    QCoro::Task<void> _load();
    // The new list, or none to inherit the company's again.
    QCoro::Task<void> _save(WriteHandle write, std::optional<QList<Json>> list);
    QCoro::Task<void> _delete(WriteHandle write, int index);

protected:
    QuickOrderListSettings(std::shared_ptr<const BusinessSettingsService> service, QString path, QString title, Json fallback,
                           const char* key, QWidget* parent);
    void showEvent(QShowEvent* event) override;
    void _redraw();
    // The dialog for one element (none: a new one); its result or nothing.
    virtual QCoro::Task<std::optional<Json>> _ask(std::optional<Json> element) = 0;
    virtual QWidget* _row(const Json& element, int index) = 0;
    virtual void _readOwnership(const Json& settings) { (void)settings; }
    virtual QString _savedText(bool inherit) const = 0;
    virtual QString _emptyText() const = 0;
    // The intro's extra part, under it (the date card's inherit line).
    virtual QWidget* _extra() { return nullptr; }
    QCoro::Task<void> _edit(WriteHandle write, std::optional<int> index);
    QPushButton* _iconButton(const QString& icon, const QString& tip, const QString& key, PressHandler action);

    std::shared_ptr<const BusinessSettingsService> _service;
    QString _path;
    QString _title;
    Json _fallback;
    QString _key; // "date_shortcuts" or "delivery_points"

    std::optional<QList<Json>> _items;
    std::optional<QString> _loadError;
    std::optional<QString> _saveError;
    bool _started = false;
    quint64 _generation = 0;

    QPushButton* _add;
    QLabel* _intro;
    QWidget* _extraHost;
    QLabel* _error;
    QWidget* _list;
    QVBoxLayout* _listLayout;
};

// The named dates the order-taking screen offers; a store may have its own
// list, even an empty one, or take the company's again.
class QuickOrderDateShortcutsSettings : public QuickOrderListSettings {
    Q_OBJECT
public:
    QuickOrderDateShortcutsSettings(std::shared_ptr<const BusinessSettingsService> service, QString path, QString title,
                                    Json fallback, bool inheritable, QWidget* parent = nullptr);
    bool hasOwnList() const { return _own; }

    // "25 décembre 2026".
    static QString _frenchDate(const QDate& date);
    // The shortcut's date, none when missing or not an ISO date.
    static std::optional<QDate> _dateOf(const Json& element);

protected:
    QCoro::Task<std::optional<Json>> _ask(std::optional<Json> element) override;
    QWidget* _row(const Json& element, int index) override;
    void _readOwnership(const Json& settings) override;
    QString _savedText(bool inherit) const override;
    QString _emptyText() const override { return QStringLiteral("Aucune date raccourcie."); }
    QWidget* _extra() override;

private:
    bool _inheritable;
    bool _own = false;
};

// The body of the date shortcut dialog: "date-shortcut-label", the date
// button "date-shortcut-pick-date", "date-shortcut-cancel", "date-shortcut-save".
class QuickOrderDateShortcutForm : public QWidget {
    Q_OBJECT
public:
    explicit QuickOrderDateShortcutForm(const std::optional<Json>& element, QWidget* parent = nullptr);
    QLineEdit* label() const { return _label; }
    QPushButton* dateButton() const { return _dateButton; }
    const QDate& date() const { return _date; }
    QList<QWidget*> actions() const { return {_cancel, _save}; }

    static QDate firstDate() { return {2020, 1, 1}; }
    static QDate lastDate();
    static constexpr int kLabelLength = 40;

private:
    QCoro::Task<void> _pick();
    void _confirm();

    QDate _date;
    QLineEdit* _label;
    QPushButton* _dateButton;
    QPushButton* _cancel;
    QPushButton* _save;
};

// The places offered when the seller ticks delivery.
class QuickOrderDeliveryPointsSettings : public QuickOrderListSettings {
    Q_OBJECT
public:
    QuickOrderDeliveryPointsSettings(std::shared_ptr<const BusinessSettingsService> service, QString path, QString title,
                                     Json fallback, QWidget* parent = nullptr);

    // The point dialog's body: "delivery-point-label", "delivery-point-address",
    // "delivery-point-cancel", "delivery-point-save".
    class _DeliveryPointDialog : public QWidget {
    public:
        explicit _DeliveryPointDialog(const std::optional<Json>& element, QWidget* parent = nullptr);
        QLineEdit* label() const { return _label; }
        QLineEdit* address() const { return _address; }
        QList<QWidget*> actions() const { return {_cancel, _save}; }
        // The point the fields give; none while the name is blank.
        std::optional<Json> _result() const;

        static constexpr int kLabelLength = 60;
        static constexpr int kAddressLength = 255;

    private:
        QLineEdit* _label;
        QLineEdit* _address;
        QPushButton* _cancel;
        QPushButton* _save;
    };

protected:
    QCoro::Task<std::optional<Json>> _ask(std::optional<Json> element) override;
    QWidget* _row(const Json& element, int index) override;
    QString _savedText(bool) const override { return QStringLiteral("Points de livraison enregistrés."); }
    QString _emptyText() const override { return QStringLiteral("Aucun point de livraison."); }
};
