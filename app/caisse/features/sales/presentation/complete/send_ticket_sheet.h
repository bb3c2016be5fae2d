#pragma once

#include "core/utils/write_handle.h"
#include "caisse/core/ui/caisse_dialog.h"
#include "core/utils/json.h"

#include <QMap>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

class CaisseApi;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// Sends the receipt of a sale by SMS, WhatsApp or e-mail: the server knows
// the channels and does the sending.
class SendTicketDialog : public CaisseDialogSurface {
    Q_OBJECT
public:
    SendTicketDialog(FocusRoute* route, CaisseApi& api, QString saleUuid, QWidget* parent = nullptr);

    // The channels on offer, in the fixed order: "sms", "whatsapp", "email".
    QStringList _available() const;

private:
    QCoro::Task<void> _load();
    void _choose(const QString& channel);
    QCoro::Task<void> _send(WriteHandle write);
    void _rebuild();
    void _refresh();

    QPointer<FocusRoute> _route;
    CaisseApi& _api;
    QString _saleUuid;
    QMap<QString, Json> _channels;
    std::optional<QString> _channel;
    bool _loading = true;
    // The recipient, the channels and "Fermer" wait for the send, not only its button.
    static inline const QString kSendKey = QStringLiteral("send");
    std::optional<QString> _error;
    QWidget* _content = nullptr;
    QLineEdit* _recipient = nullptr;
    QLabel* _recipientLabel = nullptr;
    QLabel* _errorLine = nullptr;
    QButtonGroup* _selector = nullptr;
    QPushButton* _close = nullptr;
    QPushButton* _sendButton = nullptr;
};

// Shows the dialog (a tap outside closes it); completes when it closes.
QCoro::Task<void> openSendTicketSheet(QWidget* context, CaisseApi& api, QString saleUuid);
