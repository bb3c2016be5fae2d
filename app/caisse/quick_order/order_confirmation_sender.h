#pragma once

#include "core/utils/write_handle.h"
#include "caisse/core/ui/caisse_dialog.h"
#include "core/utils/json.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class CaisseApi;
class FocusRoute;
class QComboBox;
class QLineEdit;
class QVBoxLayout;

// What the recipient dialog closes with.
struct OrderRecipient {
    QString recipient;
    std::optional<qint64> methodId;
};

// Asks the recipient of a confirmation ("Envoyer par SMS"), prefilled with
// the one the server proposes, and the sending method when there is a choice.
class _RecipientDialog : public CaisseDialogSurface {
    Q_OBJECT
public:
    _RecipientDialog(QString channel, QString label, QString recipient, Json methods, FocusRoute* route,
                     QWidget* parent = nullptr);

    void _submit();

    QLineEdit* controller;
    std::optional<qint64> methodId;

private:
    FocusRoute* _route;
    QComboBox* _methods = nullptr;
};

// Sends the confirmation of a recorded order to its customer by e-mail, SMS
// or WhatsApp: one button per channel the server opens for the order, the
// message being composed and sent by the server. Shows nothing at all when
// no channel is open or the channels cannot be read.
class OrderConfirmationSender : public QWidget {
    Q_OBJECT
public:
    // onActivity runs when a sending starts and again when its request leaves.
    OrderConfirmationSender(CaisseApi& api, QString orderUuid, std::function<void()> onActivity,
                            QWidget* parent = nullptr);

    // The channel codes kept from the server, in its order.
    QStringList channels() const;
    // Code -> recipient of every channel sent, in the order of first sending.
    const QList<QPair<QString, QString>>& sent() const { return _sent; }
    const std::optional<QString>& error() const { return _error; }
    bool loaded() const { return _loaded; }

    // "E-mail", "SMS", "WhatsApp"; empty for a code the till does not offer.
    static QString channelLabel(const QString& code);

signals:
    void loadEnded();

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _send(WriteHandle write, QString channel);
    void _redraw();

    CaisseApi& _api;
    QString _orderUuid;
    std::function<void()> _onActivity;
    QList<QPair<QString, Json>> _channels;
    QList<QPair<QString, QString>> _sent;
    std::optional<QString> _error;
    bool _loaded = false;
    QVBoxLayout* _layout;
};
