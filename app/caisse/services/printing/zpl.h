#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// A shelf price label.
struct PriceLabel {
    QString name;
    QString barcode; // empty: no barcode
    QString currency;
    qint64 priceTtcMinor = 0;
    qint64 priceHtMinor = 0; // printed after "HTVA " when above 0 and not the price including VAT
};

// The ZPL program of copies labels of widthMm x heightMm at 203 dpi, UTF-8 text.
QString buildPriceLabelZpl(const PriceLabel& label, int copies, int widthMm, int heightMm);

namespace zpl {

// Millimetres as printer dots, halves away from zero.
int _dots(int mm);
// "12,50 €", or "12,50 CHF" for another currency.
QString _money(qint64 cents, const QString& currency);
// Text made safe for a field: no "^" or "~", one line, at most 60 characters.
QString _escape(const QString& text);
// The barcode lines for bars height high (EAN-13, EAN-8 or Code 128); none without a barcode.
std::optional<QStringList> _barcodeLines(const QString& barcode, int height);

} // namespace zpl
