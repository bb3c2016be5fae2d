#pragma once

#include "caisse/services/printing/ticket.h"

#include <QFrame>

class QVBoxLayout;

// The on-screen receipt: a paper-like white card (in both themes) laid out
// top to bottom at the width its parent gives; the parent scrolls it.
class TicketPaper : public QFrame {
    Q_OBJECT
public:
    explicit TicketPaper(Ticket ticket, QWidget* parent = nullptr);

    const Ticket& ticket() const { return _ticket; }

private:
    void _build();

    Ticket _ticket;
    QVBoxLayout* _column = nullptr;
};
