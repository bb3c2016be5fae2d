#pragma once

#include <QByteArray>
#include <QString>

class QPrinter;

namespace plugins {

// Draws every page of the PDF (or the range chosen in the print dialog) on
// the printer, one page each. False with error set when the document or the
// printer cannot be used.
bool printPdfDocument(const QByteArray& pdf, QPrinter& printer, QString* error);

} // namespace plugins
