#pragma once

#include "rh/services/rh_service.h"

#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// "Communication": an announcement to every worker of the active company.
class NotificationPanel : public QWidget {
    Q_OBJECT
public:
    explicit NotificationPanel(RhService service, QWidget* parent = nullptr);

    bool isSending() const { return _sending; }
    QCoro::Task<void> _publish();

private:
    void _setSending(bool sending);

    RhService _service;
    QLineEdit* _title;
    QPlainTextEdit* _message;
    QPushButton* _publishButton;
    bool _sending = false;
};
