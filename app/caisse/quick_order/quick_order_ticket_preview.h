#pragma once

#include "caisse/services/printing/escpos.h"

#include <QFrame>

#include <qcoro/qcorotask.h>

// The order ticket on screen: a white paper 380 pixels wide with the
// printed ticket's content in the same order.
class QuickOrderTicketPaper : public QFrame {
    Q_OBJECT
public:
    explicit QuickOrderTicketPaper(const QuickOrderTicket& ticket, QWidget* parent = nullptr);
};

// "Aperçu du ticket": the paper, scrolling when taller than the dialog; ends when closed.
QCoro::Task<void> showQuickOrderTicketPreview(QWidget* context, QuickOrderTicket ticket);
