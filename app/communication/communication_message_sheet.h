#pragma once

#include "communication/services/communication_service.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/page_registry.h"

#include <QVariant>

#include <qcoro/qcorotask.h>

class QVBoxLayout;

// One message the messaging engine sent: recipient, channel, status and
// attempts, the error, the subject and a readable text of the body, its
// events and the recipient's replies. Loads the message when first shown;
// a failure shows its text in place, without retry.
class CommunicationMessageSheet : public FocusDialog {
    Q_OBJECT
public:
    CommunicationMessageSheet(CommunicationService service, QString messageId, QWidget* parent = nullptr);

    QString messageId() const { return _messageId; }
    bool isLoading() const { return _loading; }

    static constexpr double kHeightShare = 0.9;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> _load();
    void _clear();
    void _showMessage(const Json& message);

    CommunicationService _service;
    QString _messageId;
    QVBoxLayout* _column;
    bool _started = false;
    bool _loading = false;
};

// Opens the sheet of message id over screen through service, and ends when
// it is closed. Never fails: load errors show inside the sheet.
QCoro::Task<void> showCommunicationMessage(QWidget* screen, CommunicationService service, QString id);

// The registry's form, for other areas: the message id under PageArg::id;
// the sheet reads through a service of its own.
QCoro::Task<QVariant> communicationMessageDialog(QWidget* screen, PageArgs args);
