#pragma once

#include "caisse/services/printing/ticket.h"

#include <QByteArray>

#include <qcoro/qcorotask.h>

// The receipt as one page of 58 mm till roll, as tall as its content, in the
// standard Helvetica fonts (not embedded).
class TicketPdfDocument {
public:
    explicit TicketPdfDocument(Ticket ticket) : _ticket(std::move(ticket)) {}

    // The PDF file; throws MessageException when the PDF builder fails.
    QByteArray bytes() const;

private:
    Ticket _ticket;
};

// Completes at once; the pictures come from the receipt's decoded bytes.
QCoro::Task<TicketPdfDocument> buildTicketPdf(Ticket ticket);

// Text as the standard fonts' WinAnsi bytes: "?" for what they lack, a space for control characters.
QByteArray winAnsiBytes(const QString& text);

// The modules of a Code 128 symbol of text in code set B, bars first, as
// widths (bar, space, bar, ...); empty when text is not printable ASCII.
QList<int> code128Modules(const QString& text);
