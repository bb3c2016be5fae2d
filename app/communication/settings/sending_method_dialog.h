#pragma once

#include "communication/services/communication_service.h"
#include "core/utils/json.h"
#include "core/widgets/dialog_save.h"

#include <QLineEdit>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

// The label of a setting or secret key of a provider; a key the table
// lacks is shown as it comes.
QString sendingMethodSettingLabel(const QString& key);
// "E-mail", "SMS", "WhatsApp", "Courrier"; another channel as it comes.
QString sendingMethodChannelLabel(const QString& channel);

// The form of one sending method, new or edited, drawn from the provider's
// description: one field per setting and per secret. A stored secret is
// never shown: its field starts empty and a secret is sent only when typed;
// every secret field is emptied when the dialog goes. A provider that
// connects by OAuth opens its consent address (https only) after the save.
// The form makes its two buttons; showSendingMethodDialog places them.
class SendingMethodDialog : public QWidget {
    Q_OBJECT
public:
    SendingMethodDialog(CommunicationService service, QList<Json> providers, std::optional<Json> method, QWidget* parent = nullptr);
    ~SendingMethodDialog() override;

    QString title() const;
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* saveButton() const { return _saveButton; }

    const QString& providerKey() const { return _providerKey; }
    // Chooses "channel:provider" of an offered provider (new methods only).
    void chooseProvider(const QString& key);
    // The offered provider in use; none for an edited method that matches
    // none of them, which keeps its own channel, provider and settings.
    std::optional<Json> _provider() const;
    bool keepsItsOwnProvider() const { return _method && !_matchesOffer; }
    bool _oauthPending() const;
    bool isBusy() const { return isDialogSaving(this); }
    const QString& errorText() const { return _error; }
    // The kept text field of a setting key, or of "secret:" + a secret key.
    QLineEdit* controller(const QString& key) const { return _controllers.value(key); }
    // The save body as the form stands.
    Json _body() const;
    // The first number setting whose text does not read, as its French refusal; empty when all read.
    QString _numberRefusal() const;
    QCoro::Task<void> _save();
    // The method written, then its OAuth consent opened when it waits for one.
    QCoro::Task<void> _write(WriteHandle write, std::optional<qint64> id, Json body, bool pending);

    static constexpr int kWidth = 520;

private:
    static QString _keyOf(const Json& entry);
    void _redraw();
    QWidget* _settingField(const QString& key, const Json& definition);
    QWidget* _secretField(const QString& key);
    QLineEdit* _controllerFor(const QString& key, const QString& start);
    void _setBusy(bool busy);
    void _showError(const QString& text);
    // A failure text with every typed secret masked, should a server echo one.
    QString _withoutSecrets(QString text) const;

    CommunicationService _service;
    QList<Json> _providers;
    std::optional<Json> _method;
    bool _matchesOffer = false;
    QString _providerKey;
    bool _active = true;
    QString _error;
    // The id a first save created, so that a retry updates that method.
    std::optional<qint64> _createdId;
    QMap<QString, QPointer<QLineEdit>> _controllers;
    QMap<QString, Json> _selectValues;

    QLineEdit* _name;
    QVBoxLayout* _column;
    QWidget* _fields = nullptr;
    QWidget* _spare;
    QLabel* _errorLabel;
    QPointer<QPushButton> _cancel;
    QPointer<QPushButton> _saveButton;
};

// Opens the dialog (520 wide; a tap beside it does not close it): true
// once saved, false when cancelled.
QCoro::Task<bool> showSendingMethodDialog(QWidget* context, CommunicationService service, QList<Json> providers,
                                          std::optional<Json> method);
