#pragma once

#include "caisse/services/printing/ticket.h"
#include "core/utils/json.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// ESC/POS streams for the network receipt printer. Every stream starts with
// ESC @ and ESC t 16, sends its text through one code page 1252 table, ends
// with two line feeds and a partial cut, and holds one copy.

namespace escpos {

// The byte that prints a UTF-16 code unit on code page 1252; "?" for what
// the page lacks. Control characters print as a space (a label must not
// open the drawer or cut the paper), but the carriage return.
char _toCp1252(char16_t unit);
// The lines of text wrapped at width characters (at least one line).
QStringList _wrap(const QString& text, int width);

// An encoder: one growing buffer per stream, columns characters per line.
class Encoder {
public:
    explicit Encoder(int columns);

    int columns() const { return _columns; }
    QByteArray bytes() const { return _bytes; }

    void raw(const QByteArray& bytes) { _bytes += bytes; }
    void center(bool on);
    // The text as it is, then a line feed: longer texts are broken by the printer.
    void write(const QString& text);
    // The text wrapped at width (columns when 0), each line written.
    void line(const QString& text, int width = 0);
    void blank() { _bytes += '\n'; }
    void rule(QChar character = u'-');
    // One line exactly columns wide: left at the start, right ending in the last column.
    void twoColumns(const QString& left, const QString& right, int indent = 0);
    // The picture centred as a raster image; nothing at all when it does not decode.
    void image(const std::optional<QByteArray>& picture, int maxWidth);
    // A CODE128 symbol in code set B; the caller checks the text with printableBarcode.
    void barcode(const QString& text);

private:
    int _columns;
    QByteArray _bytes;
};

// Whether the printer can draw text as a CODE128 symbol in code set B: 1 to
// 253 printable ASCII characters, none of them "{" (the code set escape).
bool printableBarcode(const QString& text);

} // namespace escpos

// The GS v 0 command of a picture at most maxWidth dots wide; none when the bytes do not decode.
std::optional<QByteArray> rasterImageBytes(const QByteArray& picture, int maxWidth);

// The sale receipt; openDrawer adds the drawer pulse after the initialisation.
QByteArray buildEscPos(const Ticket& ticket, int columns, bool openDrawer = false);

// The large-print ticket kept with an order taken for a later day.
struct QuickOrderTicket {
    QString storeName;
    QString orderNumber;
    QString dateLabel;
    QString customerName;
    std::optional<QString> customerPhone;
    std::optional<QString> note;
    std::optional<QString> sellerName;
    QList<QPair<QString, QString>> lines; // (quantity text, label)
    QMap<int, QStringList> lineOptions;   // by index into lines
    std::optional<TicketIdentity> receiptIdentity;
    qint64 totalMinor = 0;
    QDateTime takenAt;
    bool showPrices = false;
    std::optional<QString> deliveryLabel;
    std::optional<QString> deliveryAddress;

    bool isDelivery() const;
    QStringList companyLines() const;
};

// One voucher of a gift card sale or of a credit note issued as a gift card.
struct GiftCardPrint {
    QString code;
    QString shopName;
    qint64 amountMinor = 0;
    std::optional<QString> validUntil;
    std::optional<QByteArray> pngBytes; // the QR picture, 240 x 240

    // dd/MM/yyyy of validUntil, read in UTC when it carries a zone; none when unreadable.
    std::optional<QString> validLabel() const;
    // Throws FormatException when a key holds a value of the wrong kind.
    static GiftCardPrint fromJson(const Json& object);
};

// One row of a printed report.
struct ReportLine {
    QString label;
    QString value;       // empty for a row without value
    bool header = false; // a section heading, always bold
    bool bold = false;
};

QByteArray buildQuickOrderEscPos(const QuickOrderTicket& ticket, int columns);
QByteArray buildGiftCardsEscPos(const QString& kindTitle, const QString& header, const QString& documentNumber, const QString& summary,
                                const QList<GiftCardPrint>& cards, int columns);
QByteArray buildGiftCardSaleEscPos(const QString& header, const QString& documentNumber, qint64 totalMinor,
                                   const QList<GiftCardPrint>& cards, int columns);
QByteArray buildAvoirEscPos(const QString& header, const QString& creditNoteNumber, qint64 refundedMinor,
                            const QList<GiftCardPrint>& cards, int columns);
QByteArray buildReportEscPos(const QString& title, const QList<ReportLine>& lines, int columns);
