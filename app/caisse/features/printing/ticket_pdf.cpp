/*
 * Lays a receipt out on a 58 mm roll and returns it as PDF bytes made with libharu. layOutReceipt
 * feeds a RollLayout, which measures the text and records drawing operations from the top down
 * without touching a page. Once the total height is known, TicketPdfDocument::bytes creates the
 * page at that size and drawOps replays the list on it. The fonts and images in the operations
 * belong to the libharu document, so they must be drawn before it is freed. Errors are collected
 * by a callback and looked at after drawing.
 */
#include "caisse/features/printing/ticket_pdf.h"

#include "caisse/services/printing/ticket_format.h"
#include "core/utils/exceptions.h"
#include "core/utils/lazy_library.h"

#include <hpdf.h>

#include <array>

// libharu is opened with the first receipt laid out: no first screen needs
// it, nor the libpng it loads.
#define TISKREL_HPDF_FUNCTIONS(X)                                                                                     \
    X(HPDF_AddPage) X(HPDF_Font_TextWidth) X(HPDF_Free) X(HPDF_GetFont) X(HPDF_GetStreamSize) X(HPDF_Image_GetHeight)  \
    X(HPDF_Image_GetWidth) X(HPDF_LoadPngImageFromMem) X(HPDF_New) X(HPDF_Page_BeginText) X(HPDF_Page_DrawImage)       \
    X(HPDF_Page_EndText) X(HPDF_Page_Fill) X(HPDF_Page_LineTo) X(HPDF_Page_MoveTo) X(HPDF_Page_Rectangle)              \
    X(HPDF_Page_SetBoxValue) X(HPDF_Page_SetFontAndSize) X(HPDF_Page_SetGrayFill) X(HPDF_Page_SetGrayStroke)           \
    X(HPDF_Page_SetLineWidth) X(HPDF_Page_SetWidth) X(HPDF_Page_Stroke) X(HPDF_Page_TextOut) X(HPDF_ReadFromStream)    \
    X(HPDF_SaveToStream) X(HPDF_SetCompressionMode)
// The calls below go through the libhpdf namespace and each has its entry in the list above; a new
// libharu call needs one too.
TISKREL_LAZY_LIBRARY(libhpdf, "libhpdf-2.3.0.so", TISKREL_HPDF_FUNCTIONS)
#undef TISKREL_HPDF_FUNCTIONS

namespace {

// In PDF points, 72 to the inch: 58 / 25.4 x 72 = 164.409. Less two margins of 11.339, the content
// is 141.731 wide.
constexpr double kRollWidth = 164.409;  // 58 mm
constexpr double kRollMargin = 11.339;  // 4 mm
constexpr double kLineSpacing = 1.2;    // line height over font size
// Height above and depth below the baseline, as fractions of the font size; the bold font is
// placed with the same values.
constexpr double kHelveticaAscent = 0.718;
constexpr double kHelveticaDescent = 0.207;

// The glyphs of code page 1252's row 80 to 9F that the standard fonts have.
constexpr std::array<char16_t, 32> kWinAnsiRow80{
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// Code 128 symbol patterns 0 to 106 (106 is the stop), widths of bars and spaces.
constexpr std::array<const char*, 107> kCode128Patterns{
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213", "221312", "231212",
    "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132", "221231", "213212", "223112", "312131",
    "311222", "321122", "321221", "312212", "322112", "322211", "212123", "212321", "232121", "111323", "131123", "131321",
    "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121",
    "313121", "211331", "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214", "112412", "122114",
    "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111", "111242", "121142", "121241", "114212",
    "124112", "124211", "411212", "421112", "421211", "212141", "214121", "412121", "111143", "111341", "131141", "114113",
    "114311", "411113", "411311", "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};

struct PdfErrorState {
    HPDF_STATUS error = HPDF_OK;
    HPDF_STATUS detail = 0;
};

// Keeps the first error only, since later ones are often its consequences. It returns normally, so
// the calls that follow still run and the caller has to look at the state itself.
void onPdfError(HPDF_STATUS error, HPDF_STATUS detail, void* data)
{
    auto* state = static_cast<PdfErrorState*>(data);
    if (state->error == HPDF_OK) {
        state->error = error;
        state->detail = detail;
    }
}

enum class PdfAlign { left, center, right };

// One drawing of the page, placed from the top of the content.
struct PdfOp {
    enum Kind { text, line, fill, image, bar } kind = text;
    // In points, x counted from the left margin. A line uses w as its length and h as its stroke
    // thickness.
    double x = 0, y = 0, w = 0, h = 0; // y from the top; text: y is the baseline
    QByteArray bytes;
    HPDF_Font font = nullptr;
    double size = 0;
    // Runs from 0 for black to 1 for white.
    double grey = 0;
    HPDF_Image picture = nullptr;
};

PdfOp pdfShape(PdfOp::Kind kind, double x, double y, double w, double h, double grey = 0)
{
    PdfOp op;
    op.kind = kind;
    op.x = x;
    op.y = y;
    op.w = w;
    op.h = h;
    op.grey = grey;
    return op;
}

// Lays the receipt out top to bottom, measuring with the fonts' metrics, then
// sizes the page to what it measured and draws.
class RollLayout {
public:
    // The encoding must match what winAnsiBytes produces, because the same bytes are both measured
    // and drawn.
    RollLayout(HPDF_Doc doc) : _doc(doc)
    {
        _regular = libhpdf::HPDF_GetFont(doc, "Helvetica", "WinAnsiEncoding");
        _bold = libhpdf::HPDF_GetFont(doc, "Helvetica-Bold", "WinAnsiEncoding");
    }

    double width() const { return _width; }
    // Final only when the layout is complete, and without the page margins.
    double height() const { return _y; }
    const QList<PdfOp>& ops() const { return _ops; }

    void space(double points) { _y += points; }

    void text(const QString& text, double size = 8, bool strong = false, PdfAlign align = PdfAlign::center)
    {
        block(text, size, strong, align, 0, _width);
    }

    // Sets the value against the right edge, then wraps the label in what is left. The taller side
    // decides the height: at size 8 a line is 9.6 high, so a label on two lines makes the row 2 +
    // 19.2 + 2 = 23.2.
    void row(const QString& label, const QString& value, double size = 8, bool strong = false)
    {
        _y += 2;
        HPDF_Font font = strong ? _bold : _regular;
        const QByteArray valueBytes = winAnsiBytes(value);
        const double valueWidth = measure(font, valueBytes, size);
        const double top = _y;
        addText(font, size, valueBytes, _width - valueWidth, top + baseline(size));
        // Leaves a gap of 6 before the value. The floor of 1 keeps the width positive when the
        // value fills the line by itself.
        block(label, size, strong, PdfAlign::left, 0, qMax(1.0, _width - valueWidth - 6));
        _y = qMax(_y, top + lineHeight(size)) + 2;
    }

    void rule()
    {
        _y += 5;
        // The stroke lies in the middle of a band of 16, with 5 more on either side, so a rule
        // takes 26 points in all.
        _ops.append(pdfShape(PdfOp::line, _inset, _y + 8, _width, 0.5, 0.62));
        _y += 16 + 5;
    }

    // A picture fitted inside boxWidth x boxHeight and centred; nothing when it does not load.
    void picture(const std::optional<QByteArray>& png, double boxWidth, double boxHeight)
    {
        if (!png)
            return;
        HPDF_Image image = libhpdf::HPDF_LoadPngImageFromMem(_doc, reinterpret_cast<const HPDF_BYTE*>(png->constData()), HPDF_UINT(png->size()));
        if (!image)
            return;
        const double w = libhpdf::HPDF_Image_GetWidth(image);
        const double h = libhpdf::HPDF_Image_GetHeight(image);
        if (w <= 0 || h <= 0)
            return;
        // The smaller ratio wins, so the picture fits both ways: 220 x 46 in a box of 110 x 46
        // gets 0.5 and becomes 110 x 23. A small picture is enlarged, 55 x 55 in 110 x 110 being
        // doubled.
        const double scale = qMin(boxWidth / w, boxHeight / h);
        PdfOp op = pdfShape(PdfOp::image, _inset + (_width - w * scale) / 2, _y, w * scale, h * scale);
        op.picture = image;
        _ops.append(op);
        _y += h * scale;
    }

    // A panel of grey around what body lays out, with 5 of inner space left and right, 8 above and below.
    template <typename Body>
    void panel(double grey, Body body)
    {
        // The panel's height is known only after its body is laid out, but operations are drawn in
        // list order. The place is remembered here so that the fill can go in ahead of the body's
        // operations; appended last, it would cover them.
        const qsizetype at = _ops.size();
        const double top = _y;
        const double outerWidth = _width;
        _y += 8;
        // Shifts and narrows what the body adds; both values are restored before the fill is made,
        // so the fill spans the outer width. A body 40 high gives a panel of 56.
        _inset += 5;
        _width -= 10;
        body();
        _width = outerWidth;
        _inset -= 5;
        _y += 8;
        _ops.insert(at, pdfShape(PdfOp::fill, _inset, top, _width, _y - top, grey));
    }

    // The widths alternate bar and space, starting with a bar, so the even positions are drawn.
    // They are stretched over the full content width: 57 modules in 141.731 points make each about
    // 2.49 wide.
    void barcode(const QList<int>& modules, double barHeight)
    {
        int total = 0;
        for (int m : modules)
            total += m;
        // An empty list draws nothing and takes no height; this also avoids a division by zero.
        if (total == 0)
            return;
        const double unit = _width / total;
        double x = 0;
        for (qsizetype i = 0; i < modules.size(); ++i) {
            if (i % 2 == 0) {
                _ops.append(pdfShape(PdfOp::bar, _inset + x, _y, modules[i] * unit, barHeight));
            }
            x += modules[i] * unit;
        }
        _y += barHeight;
    }

private:
    static double lineHeight(double size) { return size * kLineSpacing; }
    // Splits the spare line height evenly above and below the glyphs: (1.2 - 0.718 - 0.207) / 2 +
    // 0.718 = 0.8555, so at size 8 the baseline is 6.844 below the top of the line.
    static double baseline(double size) { return size * ((kLineSpacing - kHelveticaAscent - kHelveticaDescent) / 2 + kHelveticaAscent); }

    static double measure(HPDF_Font font, const QByteArray& bytes, double size)
    {
        if (bytes.isEmpty())
            return 0;
        const HPDF_TextWidth width = libhpdf::HPDF_Font_TextWidth(font, reinterpret_cast<const HPDF_BYTE*>(bytes.constData()), HPDF_UINT(bytes.size()));
        // libharu gives widths in thousandths of the font size: 500 at size 8 is 4 points.
        return width.width * size / 1000.0;
    }

    void addText(HPDF_Font font, double size, const QByteArray& bytes, double x, double y)
    {
        if (bytes.isEmpty())
            return;
        PdfOp op = pdfShape(PdfOp::text, _inset + x, y, 0, 0);
        op.bytes = bytes;
        op.font = font;
        op.size = size;
        _ops.append(op);
    }

    // Words wrapped at width with the font's metrics; a word wider than the line is cut.
    QList<QByteArray> wrapped(HPDF_Font font, const QByteArray& text, double size, double width) const
    {
        // Each line takes words as long as they fit. The text is already encoded with one byte per
        // character, so cutting between bytes cannot split a character.
        QList<QByteArray> lines;
        QByteArray current;
        for (QByteArray word : text.split(' ')) {
            const QByteArray candidate = current.isEmpty() ? word : current + ' ' + word;
            if (measure(font, candidate, size) <= width) {
                current = candidate;
                continue;
            }
            if (!current.isEmpty())
                lines.append(current);
            while (word.size() > 1 && measure(font, word, size) > width) {
                // At least one character is taken, even if it is wider than the line, so the loop
                // moves forward. With room for 10 equal letters, a word of 25 gives lines of 10
                // and 10, and the last 5 stay open for the next word.
                qsizetype fits = 1;
                while (fits < word.size() && measure(font, word.left(fits + 1), size) <= width)
                    ++fits;
                lines.append(word.left(fits));
                word.remove(0, fits);
            }
            current = word;
        }
        // Added even when empty, so an empty text still takes up one line of height.
        lines.append(current);
        return lines;
    }

    void block(const QString& text, double size, bool strong, PdfAlign align, double x, double width)
    {
        HPDF_Font font = strong ? _bold : _regular;
        for (const QByteArray& line : wrapped(font, winAnsiBytes(text), size, width)) {
            const double lineWidth = measure(font, line, size);
            // Aligned within the given width from x; addText then adds the inset of a surrounding
            // panel.
            const double left = align == PdfAlign::left ? x : align == PdfAlign::right ? x + width - lineWidth : x + (width - lineWidth) / 2;
            addText(font, size, line, left, _y + baseline(size));
            _y += lineHeight(size);
        }
    }

    HPDF_Doc _doc;
    HPDF_Font _regular = nullptr;
    HPDF_Font _bold = nullptr;
    double _width = kRollWidth - 2 * kRollMargin;
    double _inset = 0;
    double _y = 0;
    QList<PdfOp> _ops;
};

// Only records operations, so the order of the calls is the order on paper, and a new part
// automatically lengthens the page.
void layOutReceipt(RollLayout& page, const Ticket& t)
{
    if (t.receiptIdentity) {
        const std::optional<QByteArray> logo = t.receiptIdentity->logoBytes();
        if (logo) {
            page.picture(logo, 110, 46);
            page.space(6);
        }
    }
    page.text(t.storeName, 14, true);
    if (t.receiptIdentity) {
        for (const QString& line : t.receiptIdentity->lines(t.storeName)) {
            page.space(2);
            page.text(line, 7);
        }
    }
    page.space(5);
    page.text(QStringLiteral("TICKET DE CAISSE"), 7);
    page.rule();
    if (!t.documentNumber.isEmpty())
        page.text(t.documentNumber, 8, true);
    page.space(3);
    page.text(ticketDate(t.completedAt.local));
    if (!t.sellerName.isEmpty()) {
        page.space(3);
        page.text(QStringLiteral("Servi par ") + t.sellerName);
    }
    if (const std::optional<QString> invoice = t.invoiceLabel()) {
        page.space(3);
        page.text(*invoice);
    }
    page.rule();
    page.row(QStringLiteral("ARTICLES"), QStringLiteral("TTC (") + t.currency + u')', 7, true);
    for (const TicketItem& item : t.items) {
        page.space(5);
        page.text(item.label, 9, true, PdfAlign::left);
        page.row(ticketQuantity(item.quantityMillis) + QStringLiteral(" x ") + ticketMoney(item.unitTtcMinor), ticketMoney(item.lineTtcMinor));
        // The discount is held as a positive amount and shown with a minus sign. A missing or
        // empty label falls back to "Promotion".
        if (item.promoMinor > 0)
            page.row(item.promoLabel && !item.promoLabel->isEmpty() ? *item.promoLabel : QStringLiteral("Promotion"), u'-' + ticketMoney(item.promoMinor));
        page.space(5);
    }
    page.rule();
    for (const auto& [label, value] : ticketTotals(t))
        page.row(label, value);
    page.space(6);
    // The body runs before panel returns, so capturing by reference is enough.
    page.panel(0.96, [&page, &t] {
        page.text(QStringLiteral("TOTAL TTC · ") + t.currency, 8, true, PdfAlign::left);
        page.space(3);
        page.text(ticketMoney(t.totalMinor), 20, true, PdfAlign::right);
    });
    page.space(8);
    page.text(QStringLiteral("PAIEMENT"), 7, true, PdfAlign::left);
    for (const TicketPayment& payment : t.payments)
        page.row(ticketPayment(payment.method), ticketMoney(payment.amountMinor));
    if (t.changeMinor > 0)
        page.row(QStringLiteral("Rendu monnaie"), ticketMoney(t.changeMinor), 8, true);
    page.rule();
    page.text(QStringLiteral("Merci de votre visite !"), 10, true);
    page.space(3);
    page.text(QStringLiteral("À bientôt"));
    if (!t.documentNumber.isEmpty()) {
        page.space(12);
        // A number with a character outside printable ASCII gives no modules: no bars are drawn,
        // but the number below is still printed.
        page.barcode(code128Modules(t.documentNumber), 28);
        page.space(4);
        page.text(t.documentNumber, 7);
    }
    const auto qrBlock = [&page](const std::optional<TicketPortalQr>& qr, const QString& title, const QString& caption) {
        // No picture bytes, no block: the test comes before the rule so that no separator is left
        // alone.
        const std::optional<QByteArray> png = qr ? qr->pngBytes() : std::nullopt;
        if (!png)
            return;
        page.rule();
        page.text(title, 8, true);
        page.space(6);
        page.picture(png, 110, 110);
        page.space(4);
        page.text(caption, 7);
    };
    const std::optional<QString> valid = t.invoiceQr ? t.invoiceQr->validLabel() : std::nullopt;
    qrBlock(t.invoiceQr, QStringLiteral("Besoin d'une facture ?"),
            QStringLiteral("Scannez et recevez-la par e-mail") + (valid ? QStringLiteral(" jusqu'au ") + *valid : QString()));
    qrBlock(t.portalQr, QStringLiteral("Portail client"), QStringLiteral("Scannez pour retrouver vos documents"));
}

// Replays the operations in order, adding the margins. PDF counts y from the bottom: on a page 400
// high, content at y = 0 lands at 400 - 11.339 = 388.661.
void drawOps(HPDF_Page page, const QList<PdfOp>& ops, double pageHeight)
{
    // The content's top-down places, on the page's bottom-up axis.
    const auto flip = [pageHeight](double y) { return HPDF_REAL(pageHeight - kRollMargin - y); };
    for (const PdfOp& op : ops) {
        const HPDF_REAL x = HPDF_REAL(kRollMargin + op.x);
        switch (op.kind) {
        case PdfOp::text:
            // Grey levels stay set on the page from one operation to the next, so each sets its
            // own; without this, text after a panel would come out in the panel's grey.
            libhpdf::HPDF_Page_SetGrayFill(page, 0);
            libhpdf::HPDF_Page_BeginText(page);
            libhpdf::HPDF_Page_SetFontAndSize(page, op.font, HPDF_REAL(op.size));
            // TextOut reads up to a zero byte; winAnsiBytes has turned control characters into
            // spaces, so the text is not cut short.
            libhpdf::HPDF_Page_TextOut(page, x, flip(op.y), op.bytes.constData());
            libhpdf::HPDF_Page_EndText(page);
            break;
        case PdfOp::line:
            libhpdf::HPDF_Page_SetGrayStroke(page, HPDF_REAL(op.grey));
            libhpdf::HPDF_Page_SetLineWidth(page, HPDF_REAL(op.h));
            libhpdf::HPDF_Page_MoveTo(page, x, flip(op.y));
            libhpdf::HPDF_Page_LineTo(page, HPDF_REAL(x + op.w), flip(op.y));
            libhpdf::HPDF_Page_Stroke(page);
            break;
        case PdfOp::fill:
        case PdfOp::bar:
            libhpdf::HPDF_Page_SetGrayFill(page, HPDF_REAL(op.kind == PdfOp::fill ? op.grey : 0));
            // A PDF rectangle starts at its lower left corner, hence the flip of y + h, the bottom
            // edge in top-down terms. Images are placed the same way.
            libhpdf::HPDF_Page_Rectangle(page, x, flip(op.y + op.h), HPDF_REAL(op.w), HPDF_REAL(op.h));
            libhpdf::HPDF_Page_Fill(page);
            break;
        case PdfOp::image:
            libhpdf::HPDF_Page_DrawImage(page, op.picture, x, flip(op.y + op.h), HPDF_REAL(op.w), HPDF_REAL(op.h));
            break;
        }
    }
}

} // namespace

// Gives one byte for each UTF-16 unit: ASCII and A0 to FF keep their value, and the table's
// characters map to 80 plus their index, so U+2019 at index 18 becomes 92 hex. Whatever has no
// place becomes '?', which makes two of them for a character stored as a surrogate pair.
QByteArray winAnsiBytes(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // Tabs and line breaks become spaces, where the layout can then wrap.
        if (unit < 0x20) {
            bytes += ' ';
        } else if (unit < 0x7F || (unit >= 0xA0 && unit <= 0xFF)) {
            bytes += char(unit);
        } else {
            const auto* found = std::find(kWinAnsiRow80.begin(), kWinAnsiRow80.end(), unit);
            bytes += unit != 0 && found != kWinAnsiRow80.end() ? char(0x80 + (found - kWinAnsiRow80.begin())) : '?';
        }
    }
    return bytes;
}

// Encodes in Code 128 set B and returns bar and space widths in turn. One character outside 20 to
// 7E hex empties the whole result. "AB" gives the symbols 104, 33, 34, the check symbol 102 and
// the stop 106.
QList<int> code128Modules(const QString& text)
{
    if (text.isEmpty())
        return {};
    QList<int> symbols{104}; // start B
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return {};
        symbols.append(c.unicode() - 0x20);
    }
    // The start symbol counts once and each character is weighted by its position from 1: for
    // "AB", 104 + 33 x 1 + 34 x 2 = 205, and 205 % 103 = 102.
    int check = symbols[0];
    for (qsizetype i = 1; i < symbols.size(); ++i)
        check += symbols[i] * int(i);
    symbols.append(check % 103);
    symbols.append(106);
    QList<int> modules;
    for (int symbol : symbols) {
        // Symbols have six widths, so each begins on an even position, that is on a bar. The stop
        // has a seventh, which closes the code with a bar.
        for (const char* width = kCode128Patterns[size_t(symbol)]; *width; ++width)
            modules.append(*width - '0');
    }
    return modules;
}

QByteArray TicketPdfDocument::bytes() const
{
    // libharu keeps a pointer to this state for its callback, so it must outlive the document.
    PdfErrorState errors;
    HPDF_Doc doc = libhpdf::HPDF_New(onPdfError, &errors);
    if (!doc)
        throw MessageException(QStringLiteral("Le ticket PDF n’a pas pu être créé."));
    libhpdf::HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);

    // The layout comes before the page because the page height is taken from it; it needs the
    // document already for the font metrics and the images.
    RollLayout layout(doc);
    layOutReceipt(layout, _ticket);
    const double pageHeight = layout.height() + 2 * kRollMargin;
    HPDF_Page page = libhpdf::HPDF_AddPage(doc);
    libhpdf::HPDF_Page_SetWidth(page, HPDF_REAL(kRollWidth));
    // Set on the box itself: a long receipt is taller than the builder's page limit.
    libhpdf::HPDF_Page_SetBoxValue(page, "MediaBox", 3, HPDF_REAL(pageHeight));
    drawOps(page, layout.ops(), pageHeight);

    QByteArray bytes;
    // Saving is tried only if nothing failed so far; otherwise the bytes stay empty and the check
    // below throws.
    if (errors.error == HPDF_OK && libhpdf::HPDF_SaveToStream(doc) == HPDF_OK) {
        bytes.resize(qsizetype(libhpdf::HPDF_GetStreamSize(doc)));
        // Goes in as the room available and comes back as the count read, to which the array is
        // then cut.
        HPDF_UINT32 size = HPDF_UINT32(bytes.size());
        libhpdf::HPDF_ReadFromStream(doc, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
        bytes.resize(size);
    }
    // Copied before the document is freed, and the document is freed before the throw, so the
    // failure path releases it too.
    const PdfErrorState failure = errors;
    libhpdf::HPDF_Free(doc);
    // The code is shown in hexadecimal, the form in which libharu lists its errors.
    if (failure.error != HPDF_OK || bytes.isEmpty())
        throw MessageException(QStringLiteral("Le ticket PDF n’a pas pu être créé (erreur %1).").arg(QString::number(failure.error, 16)));
    return bytes;
}

// Only wraps the ticket: layout and drawing happen in bytes(), on each call, and that is where
// their exceptions come from.
QCoro::Task<TicketPdfDocument> buildTicketPdf(Ticket ticket) { co_return TicketPdfDocument(std::move(ticket)); }
