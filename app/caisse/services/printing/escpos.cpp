/*
 * Builds the byte streams of receipts, order tickets, gift cards and reports for an ESC/POS
 * printer. Each builder makes its own Encoder, sends the initialisation, appends text, images and
 * mode switches in print order, then ends with finishStream and returns the buffer. Printer modes
 * such as bold, size and centring stay on until switched off, so each block must undo what it sets
 * or the following lines inherit it. Text is wrapped first and turned into single bytes last,
 * which keeps widths counted in characters.
 */
#include "caisse/services/printing/escpos.h"

#include "caisse/services/json_fields.h"
#include "caisse/services/printing/image_data_uri.h"
#include "caisse/services/printing/ticket_format.h"
#include "core/utils/clock.h"

#include <QImage>

namespace {

// The lengths are given because some of these sequences hold a zero byte: without its length,
// kBoldOff would stop at that zero and lose its last byte.
const QByteArray kInit("\x1b\x40\x1b\x74\x10", 5);
const QByteArray kDrawerPulse("\x1b\x70\x00\x19\xfa", 5);
const QByteArray kBoldOn("\x1b\x45\x01", 3);
const QByteArray kBoldOff("\x1b\x45\x00", 3);
// Only the height grows, so a line still holds the full column count. kDoubleSize widens the
// characters too, and its text must wrap at halfColumns.
const QByteArray kDoubleHeight("\x1d\x21\x01", 3);
const QByteArray kDoubleSize("\x1d\x21\x11", 3);
const QByteArray kNormalSize("\x1d\x21\x00", 3);
const QByteArray kCut("\x1d\x56\x42\x00", 4);

// Two line feeds and the partial cut that end every stream.
void finishStream(escpos::Encoder& out)
{
    out.blank();
    out.blank();
    out.raw(kCut);
}

// columns / 2 for large print, columns itself when that gives 0.
int halfColumns(int columns) { return columns / 2 == 0 ? columns : columns / 2; }

// Absent, empty and whitespace-only texts count alike, so an optional field holding "  " prints no
// line.
bool blank(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

} // namespace

namespace escpos {

char _toCp1252(char16_t unit)
{
    switch (unit) {
    case u'\r':
        // Kept here because the test for control characters below would turn it into a space.
        return '\r';
    case 0x000A:
    case 0x00A0:
    case 0x202F:
        return ' ';
    case 0x20AC:
        return char(0x80);
    case 0x2018:
    case 0x2019:
        return '\'';
    case 0x201C:
    case 0x201D:
        return '"';
    case 0x2013:
    case 0x2014:
    case 0x2212:
        return '-';
    case 0x2026:
        return char(0x85);
    case 0x0152:
        return char(0x8C);
    case 0x0153:
        return char(0x9C);
    case 0x0178:
        return char(0x9F);
    default:
        break;
    }
    if (unit < 0x20)
        return ' ';
    if (unit <= 0x7E || (unit >= 0xA1 && unit <= 0xFF))
        return char(unit);
    return '?';
}

// Fills lines greedily, word by word, and cuts only words longer than a whole line. At width 4,
// "ab cdefgh" gives "ab", "cdef" and "gh". Leading spaces are lost because an empty word joined to
// an empty line stays empty; spaces between words of one line are kept.
QStringList _wrap(const QString& text, int width)
{
    // With a width of 0 the cutting loop below would remove nothing from the word and never end.
    width = qMax(1, width);
    QStringList lines;
    for (const QString& paragraph : text.split(u'\n')) {
        QString current;
        for (QString word : paragraph.split(u' ')) {
            const QString candidate = current.isEmpty() ? word : current + u' ' + word;
            if (candidate.size() <= width) {
                current = candidate;
                continue;
            }
            if (!current.isEmpty())
                lines.append(current);
            while (word.size() > width) {
                lines.append(word.left(width));
                word.remove(0, width);
            }
            // The remainder of a cut word starts the next line, so following words can still join
            // it.
            current = word;
        }
        // Runs for an empty paragraph too, so a doubled line feed in the text prints as an empty
        // line.
        lines.append(current);
    }
    return lines;
}

// At least one column is kept. The builders read columns() back so that their own width sums use
// the same value.
Encoder::Encoder(int columns) : _columns(qMax(1, columns)) {}

// The printer takes an alignment at the start of a line, so call this only after a line feed; it
// then holds until the next call.
void Encoder::center(bool on) { _bytes += on ? QByteArray("\x1b\x61\x01", 3) : QByteArray("\x1b\x61\x00", 3); }

void Encoder::write(const QString& text)
{
    // Each UTF-16 unit becomes exactly one byte, plus one for the line feed. A line feed inside
    // the text prints as a space, so one call always gives one line.
    _bytes.reserve(_bytes.size() + text.size() + 1);
    for (const QChar unit : text)
        _bytes += _toCp1252(unit.unicode());
    _bytes += '\n';
}

void Encoder::line(const QString& text, int width)
{
    for (const QString& wrapped : _wrap(text, width == 0 ? _columns : width))
        write(wrapped);
}

void Encoder::rule(QChar character) { write(QString(_columns, character)); }

// Only the left text is ever cut, so an amount on the right prints whole. With 20 columns, no
// indent and a right text of 5, the room is 14: a left text of 18 is cut to 14 and followed by one
// space, while one of 10 is followed by 5 spaces.
void Encoder::twoColumns(const QString& left, const QString& right, int indent)
{
    const qsizetype room = qMax<qsizetype>(0, _columns - indent - right.size() - 1);
    const QString kept = left.size() > room ? left.left(room) : left;
    const qsizetype gap = qMax<qsizetype>(1, _columns - indent - kept.size() - right.size());
    write(QString(indent, u' ') + kept + QString(gap, u' ') + right);
}

// Both early returns come before any byte is added, so a missing or undecodable picture leaves no
// gap. Centring is off afterwards whatever it was before: a caller that wants centred text below
// must turn it on again.
void Encoder::image(const std::optional<QByteArray>& picture, int maxWidth)
{
    if (!picture)
        return;
    const std::optional<QByteArray> raster = rasterImageBytes(*picture, maxWidth);
    if (!raster)
        return;
    center(true);
    _bytes += *raster;
    _bytes += '\n';
    center(false);
}

void Encoder::barcode(const QString& text)
{
    // The "{B" prefix selects the code set and counts in the length byte: a text of 5 characters
    // sends a length of 7.
    const QByteArray data = "{B" + text.toLatin1();
    _bytes += QByteArray("\x1d\x68\x50\x1d\x77\x02\x1d\x6b\x49", 9);
    _bytes += char(quint8(data.size()));
    _bytes += data;
    _bytes += '\n';
}

bool printableBarcode(const QString& text)
{
    // 253 characters and the two of the "{B" prefix make 255, the most that the single length byte
    // in barcode can hold.
    if (text.isEmpty() || text.size() > 253)
        return false;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E || c == u'{')
            return false;
    }
    return true;
}

} // namespace escpos

std::optional<QByteArray> rasterImageBytes(const QByteArray& picture, int maxWidth)
{
    QImage image = QImage::fromData(picture);
    if (image.isNull() || maxWidth <= 0)
        return std::nullopt;
    // The loop below reads four bytes per pixel in the order red, green, blue, alpha. Scaling may
    // return another format, hence the second conversion. Pictures already narrow enough are not
    // enlarged.
    image = image.convertToFormat(QImage::Format_RGBA8888);
    if (image.width() > maxWidth)
        image = image.scaledToWidth(maxWidth, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGBA8888);
    const int width = image.width();
    const int height = image.height();
    // Rows are padded to whole bytes: 100 dots take 13 bytes, and the 4 spare bits stay white.
    const int bytesPerRow = (width + 7) / 8;
    QByteArray command("\x1d\x76\x30\x00", 4);
    // Width in bytes, then height in dots, each with its low byte first: a height of 300 is sent
    // as 44, then 1.
    command += char(bytesPerRow % 256);
    command += char(bytesPerRow / 256);
    command += char(height % 256);
    command += char(height / 256);
    QByteArray data(qsizetype(bytesPerRow) * height, '\0');
    for (int y = 0; y < height; ++y) {
        const uchar* pixel = image.constScanLine(y);
        for (int x = 0; x < width; ++x, pixel += 4) {
            const double luminance = 0.299 * pixel[0] + 0.587 * pixel[1] + 0.114 * pixel[2];
            // Composited over white paper.
            const double value = (luminance - 255.0) * pixel[3] / 255.0 + 255.0;
            // Darker than 160 prints a dot. A fully transparent pixel comes out at 255 and stays
            // white, while black at alpha 128 gives 127 and prints. The leftmost dot is the
            // highest bit: x = 10 sets 0x20 in the second byte of the row, and the OR keeps the
            // dots already set there.
            if (value < 160.0)
                data[qsizetype(y) * bytesPerRow + x / 8] = char(quint8(data[qsizetype(y) * bytesPerRow + x / 8]) | (0x80 >> (x % 8)));
        }
    }
    return command + data;
}

QByteArray buildEscPos(const Ticket& ticket, int columns, bool openDrawer)
{
    escpos::Encoder out(columns);
    // Takes the encoder's corrected value, since the picture widths below are computed from it: 48
    // columns allow a logo of 576 dots and QR pictures of 384.
    columns = out.columns();
    out.raw(kInit);
    if (openDrawer)
        out.raw(kDrawerPulse);
    if (ticket.receiptIdentity)
        out.image(ticket.receiptIdentity->logoBytes(), columns * 12);

    out.center(true);
    out.raw(kBoldOn + kDoubleHeight);
    out.line(ticket.storeName);
    out.raw(kNormalSize + kBoldOff);
    if (ticket.receiptIdentity) {
        for (const QString& identity : ticket.receiptIdentity->lines(ticket.storeName))
            out.line(identity);
    }
    out.blank();
    out.line(QStringLiteral("TICKET DE CAISSE"));
    out.center(false);
    out.blank();
    out.rule();

    out.center(true);
    out.raw(kBoldOn + kDoubleHeight);
    out.line(ticket.documentNumber);
    out.raw(kNormalSize + kBoldOff);
    out.line(ticketDate(ticket.completedAt.local));
    if (!ticket.sellerName.isEmpty())
        out.line(QStringLiteral("Servi par ") + ticket.sellerName);
    if (const std::optional<QString> invoice = ticket.invoiceLabel())
        out.line(*invoice);
    out.center(false);
    out.rule();

    out.twoColumns(QStringLiteral("ARTICLES"), QStringLiteral("TTC (") + ticket.currency + u')');
    // An item takes its wrapped label, then an indented line with quantity and unit price on the
    // left and the line total on the right. A dotted rule closes it.
    for (const TicketItem& item : ticket.items) {
        out.line(item.label);
        out.twoColumns(ticketQuantity(item.quantityMillis) + QStringLiteral(" x ") + ticketMoney(item.unitTtcMinor), ticketMoney(item.lineTtcMinor), 2);
        // The promotion is held as a positive amount and gets its minus sign only in print; a
        // missing or empty label falls back to "Promotion".
        if (item.promoMinor > 0) {
            const QString promotion = item.promoLabel && !item.promoLabel->isEmpty() ? *item.promoLabel : QStringLiteral("Promotion");
            out.twoColumns(promotion, u'-' + ticketMoney(item.promoMinor), 2);
        }
        out.rule(u'.');
    }
    for (const auto& [label, value] : ticketTotals(ticket))
        out.twoColumns(label, value);

    out.blank();
    out.raw(kBoldOn + kDoubleHeight);
    out.twoColumns(QStringLiteral("TOTAL TTC ") + ticket.currency, ticketMoney(ticket.totalMinor));
    out.raw(kNormalSize + kBoldOff);
    out.rule();
    for (const TicketPayment& payment : ticket.payments)
        out.twoColumns(ticketPayment(payment.method), ticketMoney(payment.amountMinor));
    if (ticket.changeMinor > 0) {
        out.raw(kBoldOn);
        out.twoColumns(QStringLiteral("Rendu monnaie"), ticketMoney(ticket.changeMinor));
        out.raw(kBoldOff);
    }

    if (ticket.loyalty) {
        out.rule();
        out.raw(kBoldOn);
        out.line(QStringLiteral("Fidelite"));
        out.raw(kBoldOff);
        for (const QString& loyalty : ticket.loyalty->lines())
            out.line(loyalty);
        for (const TicketLoyaltyReward& reward : ticket.loyalty->rewards) {
            out.blank();
            out.center(true);
            out.raw(kBoldOn);
            out.line(reward.label + QStringLiteral(" : ") + ticketMoney(reward.amountMinor));
            out.raw(kBoldOff);
            out.line(reward.code);
            // image centres by itself and leaves centring off, so the validity line below turns it
            // on again.
            out.center(false);
            if (reward.qr)
                out.image(reward.qr->pngBytes(), columns * 8);
            if (reward.validUntil) {
                out.center(true);
                out.line(QStringLiteral("Valable jusqu'au ") + *reward.validUntil);
                out.center(false);
            }
        }
    }

    // A number the printer cannot draw in code set B keeps only its printed line above.
    if (!ticket.documentNumber.isEmpty() && escpos::printableBarcode(ticket.documentNumber)) {
        out.blank();
        out.center(true);
        out.barcode(ticket.documentNumber);
        out.center(false);
    }
    const auto qrBlock = [&out, columns](const std::optional<TicketPortalQr>& qr, const QString& title, const QStringList& captions) {
        if (!qr)
            return;
        // The bytes are fetched before anything is printed, so a code without picture bytes leaves
        // no title or captions asking the customer to scan it.
        const std::optional<QByteArray> png = qr->pngBytes();
        if (!png)
            return;
        out.blank();
        out.center(true);
        out.raw(kBoldOn);
        out.line(title);
        out.raw(kBoldOff);
        out.center(false);
        out.image(png, columns * 8);
        // Needed again because image has just switched centring off.
        out.center(true);
        for (const QString& caption : captions)
            out.line(caption);
        out.center(false);
    };
    // Tested here as well as in qrBlock, because the captions read the validity from the code
    // itself.
    if (ticket.invoiceQr) {
        QStringList captions{QStringLiteral("Scannez et recevez-la par e-mail")};
        if (const std::optional<QString> valid = ticket.invoiceQr->validLabel())
            captions.append(QStringLiteral("jusqu'au ") + *valid);
        qrBlock(ticket.invoiceQr, QStringLiteral("Besoin d'une facture ?"), captions);
    }
    qrBlock(ticket.portalQr, QStringLiteral("Portail client"), {QStringLiteral("Scannez pour retrouver vos documents")});

    out.rule();
    out.center(true);
    out.raw(kBoldOn);
    out.line(QStringLiteral("Merci de votre visite !"));
    out.raw(kBoldOff);
    out.center(false);
    finishStream(out);
    return out.bytes();
}

// True only when the label is present and holds more than spaces, which is what lets
// buildQuickOrderEscPos dereference deliveryLabel after this test.
bool QuickOrderTicket::isDelivery() const { return !blank(deliveryLabel); }

QStringList QuickOrderTicket::companyLines() const { return receiptIdentity ? receiptIdentity->lines(storeName) : QStringList(); }

QByteArray buildQuickOrderEscPos(const QuickOrderTicket& ticket, int columns)
{
    escpos::Encoder out(columns);
    columns = out.columns();
    // Characters are twice as wide here, so the text wraps at half the columns: 24 on a 48-column
    // printer.
    const auto big = [&out, columns](const QString& text) {
        out.raw(kBoldOn + kDoubleSize);
        out.line(text, halfColumns(columns));
        out.raw(kNormalSize + kBoldOff);
    };
    out.raw(kInit);
    out.center(true);
    out.raw(kBoldOn);
    out.line(ticket.storeName);
    out.raw(kBoldOff);
    const QStringList company = ticket.companyLines();
    for (const QString& line : company)
        out.line(line);
    if (!company.isEmpty())
        out.blank();
    out.line(QStringLiteral("COMMANDE"));
    big(ticket.orderNumber);
    out.blank();
    out.line(QStringLiteral("POUR LE"));
    big(ticket.dateLabel.toUpper());
    out.blank();
    if (ticket.isDelivery()) {
        out.line(QStringLiteral("LIVRAISON"));
        big(ticket.deliveryLabel->trimmed());
        if (!blank(ticket.deliveryAddress))
            out.line(ticket.deliveryAddress->trimmed());
        out.blank();
    }
    big(ticket.customerName);
    if (ticket.customerPhone && !ticket.customerPhone->isEmpty())
        out.line(*ticket.customerPhone);
    out.center(false);
    out.rule();

    // A placeholder keeps the option's two leading spaces through the wrap, which drops them.
    constexpr QChar kKeptSpace(0xFFFF);
    // Goes by index because lineOptions is keyed by the position in lines; a line without an entry
    // gets an empty list and prints no options.
    for (qsizetype i = 0; i < ticket.lines.size(); ++i) {
        out.raw(kBoldOn);
        out.line(ticket.lines[i].first + QStringLiteral(" x ") + ticket.lines[i].second);
        out.raw(kBoldOff);
        for (const QString& option : ticket.lineOptions.value(int(i))) {
            // The placeholder is no space, so the wrap sees it as part of the first word and
            // counts it in the width. Continuation lines get no indent.
            QString text = QString(2, kKeptSpace) + QStringLiteral("- ") + QString(option).replace(u'×', u'x');
            QStringList wrapped = escpos::_wrap(text, columns);
            // Uses write, since line would wrap again and drop the restored spaces. The
            // placeholder must be replaced before this, or it would print as "?".
            for (QString& part : wrapped)
                out.write(part.replace(kKeptSpace, u' '));
        }
    }
    out.rule();
    if (!blank(ticket.note)) {
        out.raw(kBoldOn);
        out.write(QStringLiteral("Remarque :"));
        out.raw(kBoldOff);
        out.line(ticket.note->trimmed());
        out.rule();
    }
    if (ticket.showPrices)
        out.line(QStringLiteral("Total indicatif : ") + ticketMoney(ticket.totalMinor) + QStringLiteral(" EUR"));
    if (!blank(ticket.sellerName))
        out.line(QStringLiteral("Prise par ") + ticket.sellerName->trimmed() + QStringLiteral(" le ") + ticketDate(ticket.takenAt));
    else
        out.line(QStringLiteral("Prise le ") + ticketDate(ticket.takenAt));
    finishStream(out);
    return out.bytes();
}

std::optional<QString> GiftCardPrint::validLabel() const { return ticketDayLabel(validUntil); }

// Missing keys give an empty code, an empty shop name and an amount of 0 rather than an error.
GiftCardPrint GiftCardPrint::fromJson(const Json& object)
{
    using namespace caisse_json;
    requireObject(object, "gift_cards");
    GiftCardPrint card;
    card.code = optionalText(object, "code").value_or(QString());
    card.shopName = optionalText(object, "shop_name").value_or(QString());
    card.amountMinor = optionalTruncated(object, "amount_minor").value_or(0);
    card.validUntil = optionalText(object, "valid_until");
    const Json* qr = member(object, "qr");
    // Without a qr object pngBytes stays unset and image adds nothing, so the voucher still prints
    // with its code as text.
    if (qr && qr->is_object())
        card.pngBytes = decodeImageDataUri(optionalText(*qr, "png_data_uri"), 240, 240);
    return card;
}

// The common layout of gift card sales and credit notes, which differ only in the title and the
// summary their wrappers pass. Each card gets its own block closed by a rule.
QByteArray buildGiftCardsEscPos(const QString& kindTitle, const QString& header, const QString& documentNumber, const QString& summary,
                                const QList<GiftCardPrint>& cards, int columns)
{
    escpos::Encoder out(columns);
    columns = out.columns();
    out.raw(kInit);
    out.center(true);
    out.raw(kBoldOn + kDoubleHeight);
    out.line(header, halfColumns(columns));
    out.raw(kNormalSize + kBoldOff);
    out.center(false);
    out.blank();
    out.center(true);
    out.line(kindTitle);
    if (!documentNumber.isEmpty())
        out.line(documentNumber);
    // The moment of printing, not a date taken from the sale, so a later print shows a later time.
    out.line(ticketDate(Clock::now()));
    out.center(false);
    out.rule();
    for (const GiftCardPrint& card : cards) {
        out.blank();
        out.raw(kBoldOn);
        out.line(QStringLiteral("CARTE CADEAU ") + ticketMoney(card.amountMinor) + QStringLiteral(" EUR"));
        out.raw(kBoldOff);
        if (!card.shopName.isEmpty())
            out.line(card.shopName);
        out.blank();
        out.center(true);
        out.raw(kBoldOn + kDoubleHeight);
        out.line(card.code);
        out.raw(kNormalSize + kBoldOff);
        out.center(false);
        if (const std::optional<QString> valid = card.validLabel()) {
            out.center(true);
            out.line(QStringLiteral("Valable jusqu'au ") + *valid);
            out.center(false);
        }
        out.image(card.pngBytes, columns * 8);
        out.blank();
        out.rule();
    }
    out.center(true);
    out.raw(kBoldOn);
    out.line(summary);
    out.raw(kBoldOff);
    out.line(QStringLiteral("Carte utilisable en magasin et sur le site"));
    out.center(false);
    finishStream(out);
    return out.bytes();
}

QByteArray buildGiftCardSaleEscPos(const QString& header, const QString& documentNumber, qint64 totalMinor,
                                   const QList<GiftCardPrint>& cards, int columns)
{
    return buildGiftCardsEscPos(QStringLiteral("CARTE CADEAU"), header, documentNumber,
                                QStringLiteral("Total regle ") + ticketMoney(totalMinor) + QStringLiteral(" EUR"), cards, columns);
}

QByteArray buildAvoirEscPos(const QString& header, const QString& creditNoteNumber, qint64 refundedMinor,
                            const QList<GiftCardPrint>& cards, int columns)
{
    return buildGiftCardsEscPos(QStringLiteral("AVOIR"), header, creditNoteNumber,
                                QStringLiteral("Total rembourse (avoir) ") + ticketMoney(refundedMinor) + QStringLiteral(" EUR"), cards, columns);
}

QByteArray buildReportEscPos(const QString& title, const QList<ReportLine>& lines, int columns)
{
    escpos::Encoder out(columns);
    columns = out.columns();
    out.raw(kInit);
    out.center(true);
    out.raw(kBoldOn + kDoubleHeight);
    out.line(title, halfColumns(columns));
    out.raw(kNormalSize + kBoldOff);
    out.center(false);
    out.rule();
    for (const ReportLine& row : lines) {
        // A heading prints its label alone: value and bold are not looked at.
        if (row.header) {
            out.blank();
            out.raw(kBoldOn);
            out.write(row.label);
            out.raw(kBoldOff);
            continue;
        }
        if (row.bold)
            out.raw(kBoldOn);
        // A row without value wraps over several lines, while a row with one stays on a single
        // line and has its label cut instead.
        if (row.value.isEmpty()) {
            out.line(row.label);
        } else {
            // One column is kept free between the texts. With 32 columns and a value of 6
            // characters the room is 25: a label of 30 is cut to 25, and one of 10 is followed by
            // 16 spaces.
            const qsizetype room = qMax<qsizetype>(0, columns - row.value.size() - 1);
            const QString label = row.label.size() > room ? row.label.left(room) : row.label;
            out.write(label + QString(qMax<qsizetype>(1, columns - label.size() - row.value.size()), u' ') + row.value);
        }
        if (row.bold)
            out.raw(kBoldOff);
    }
    out.rule();
    finishStream(out);
    return out.bytes();
}
