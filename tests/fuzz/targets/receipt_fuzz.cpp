// The receipt record as the print queue stores it, and the ESC/POS and ZPL
// writers fed with what such records and labels may hold: a text from a
// record never leaves its text run (no byte of its own opens the drawer,
// cuts the paper or starts a command).
#include "fuzz_target.h"

#include "caisse/services/printing/escpos.h"
#include "caisse/services/printing/zpl.h"
#include "core/utils/exceptions.h"

namespace {

// Control bytes a text run may hold: the carriage return and the line feeds the writer adds.
bool onlyTextBytes(const QByteArray& bytes)
{
    for (const char byte : bytes) {
        const auto unit = static_cast<unsigned char>(byte);
        if (unit < 0x20 && unit != '\n' && unit != '\r')
            return false;
        if (unit == 0x7f)
            return false;
    }
    return true;
}

void encodeTexts(FuzzBytes& input)
{
    const int columns = 8 + input.byte() % 57;
    const QString text = input.text();
    const QString right = input.text();
    const int indent = input.byte() % 8;

    escpos::Encoder written(columns);
    written.write(text);
    fuzzCheck(onlyTextBytes(written.bytes()), "a written text stays a text run");
    escpos::Encoder wrapped(columns);
    wrapped.line(text, input.byte() % 70);
    fuzzCheck(onlyTextBytes(wrapped.bytes()), "a wrapped text stays a text run");
    escpos::Encoder pair(columns);
    pair.twoColumns(text, right, indent);
    fuzzCheck(onlyTextBytes(pair.bytes()), "two columns stay a text run");
    fuzzCheck(!escpos::_wrap(text, columns).isEmpty(), "a wrap gives at least one line");
    if (escpos::printableBarcode(text)) {
        fuzzCheck(!text.contains(u'{') && text.size() <= 253, "a printable barcode has no code set escape");
        escpos::Encoder code(columns);
        code.barcode(text);
    }

    const QString field = zpl::_escape(text);
    fuzzCheck(!field.contains(u'^') && !field.contains(u'~') && !field.contains(u'\n') && !field.contains(u'\r'),
              "a label field holds no command");
    fuzzCheck(field.size() <= 60, "a label field is at most 60 characters");
    PriceLabel label{text, right, input.text(), input.number(), input.number()};
    (void)buildPriceLabelZpl(label, 1 + input.byte() % 3, input.byte(), input.byte());
    (void)zpl::_barcodeLines(right, input.byte());
    (void)zpl::_money(input.number(), right);
}

} // namespace

TISKREL_FUZZ_TARGET(receipt)
{
    FuzzBytes input(data, size);
    const uint8_t mode = input.byte();
    if (mode & 1) {
        encodeTexts(input);
        return 0;
    }
    const auto record = json::tryParse(input.rest());
    if (!record)
        return 0;
    try {
        const Ticket ticket = Ticket::fromJson(*record);
        // The print queue's payload reads back equal.
        fuzzCheck(Ticket::fromJson(ticket.toJson()) == ticket, "a stored receipt reads back equal");
        const QByteArray stream = buildEscPos(ticket, 32 + (mode >> 1) % 17, mode & 2);
        fuzzCheck(stream.startsWith("\x1b@"), "a receipt starts with the printer's reset");
        (void)ticket.invoiceLabel();
    } catch (const Exception&) {
    }
    try {
        const GiftCardPrint card = GiftCardPrint::fromJson(*record);
        (void)card.validLabel();
        (void)buildGiftCardSaleEscPos(QStringLiteral("Boutique"), QStringLiteral("T-1"), card.amountMinor, {card}, 42);
    } catch (const Exception&) {
    }
    return 0;
}
