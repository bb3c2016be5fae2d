#pragma once

#include "core/widgets/dialog_save.h"
#include "gestion/services/gestion_service.h"
#include "gestion/stores/store_form_fields.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class FocusRoute;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// "Magasin CODE": the settings of one store (name, address and position,
// cut-off, standing orders, sales journal, delivery note, active), and the
// way to its users, products, payments and closing days. Closes with true once saved.
class StoreDialog : public QWidget {
    Q_OBJECT
public:
    StoreDialog(FocusRoute* route, GestionService service, Json store, QWidget* parent = nullptr);

    QList<QWidget*> actions() const;
    bool isOwn() const { return _own; }
    bool isSaving() const { return isDialogSaving(this); }
    bool optionsLoaded() const { return _optionsLoaded; }
    const std::optional<QString>& error() const { return _error; }
    const QString& journalMode() const { return _journalMode; }
    const std::optional<QString>& cutoff() const { return _cutoff; }

    // The first five characters of a stored time, none when null.
    static std::optional<QString> _shortTime(const Json& value);
    // The record with the dialog's values in place: what the update is made from.
    Json _form() const;
    void _save();

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _saveTask(Json form);
    QCoro::Task<void> _openDialog(QString name);
    QCoro::Task<void> _openPage(QString pageClass, bool changesAllowed);
    void _redraw();

    QPointer<FocusRoute> _route;
    GestionService _service;
    Json _store;
    bool _own;
    std::optional<QString> _cutoff;
    std::optional<qint64> _recurringClientId;
    QString _journalCode;
    QString _journalMode;
    bool _deliveryAuto;
    std::optional<QString> _deliveryTime;
    std::optional<StorePosition> _position;
    QList<Json> _recurringClients;
    QList<Json> _journals;
    std::optional<QString> _resellerEmail;
    bool _optionsLoaded = false;
    std::optional<QString> _error;

    QLineEdit* _name;
    QPlainTextEdit* _address;
    StoreAddressField* _addressField;
    StoreCutoffField* _cutoffField;
    StoreRecurringClientField* _recurring = nullptr;
    StoreJournalField* _journal = nullptr;
    QLineEdit* _deliveryEmail = nullptr;
    StoreDeliveryNoteFields* _delivery = nullptr;
    QCheckBox* _active;
    QLabel* _errorLabel;
    QList<QWidget*> _buttons;
    QPushButton* _cancel;
    QPushButton* _saveButton;
};

// Opens the dialog of store over context; true once it was saved.
QCoro::Task<bool> showStoreDialog(QWidget* context, GestionService service, Json store);
