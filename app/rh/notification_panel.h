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

    // True while a publication is on its way (the kit's press).
    bool isSending() const;
    QCoro::Task<void> _publish(WriteHandle write);

private:

    RhService _service;
    QLineEdit* _title;
    QPlainTextEdit* _message;
    QPushButton* _publishButton;

};
