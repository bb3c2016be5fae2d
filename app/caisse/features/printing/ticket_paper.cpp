/*
 * Builds the on-screen receipt as a column of labels, rows, rules and pictures inside a white
 * card. The constructor stores the ticket, sets up the column and calls _build once, which walks
 * the ticket from the logo down to the QR codes. Small helper functions make the widgets without a
 * parent, and adding them to a layout hands them to the card. Optional parts that are absent leave
 * out their widgets.
 */
#include "caisse/features/printing/ticket_paper.h"

#include "caisse/services/printing/ticket_format.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

const QColor kPaperInk(0x1f, 0x23, 0x28);
const QColor kPaperGrey(0x6b, 0x72, 0x80);

enum class PaperWeight { normal, semiBold, bold };

// Sizes are in pixels, not points, so they share the unit of the margins and gaps of the card. A
// letter spacing of 0 leaves the font's own spacing.
QFont paperFont(int pixels, PaperWeight weight = PaperWeight::normal, qreal letterSpacing = 0)
{
    QFont font;
    font.setPixelSize(pixels);
    font.setWeight(weight == PaperWeight::bold ? QFont::Bold : weight == PaperWeight::semiBold ? QFont::DemiBold : QFont::Normal);
    if (letterSpacing > 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

// Texts of the receipt come from the server: always plain text.
QLabel* paperText(const QString& text, const QFont& font, Qt::Alignment alignment = Qt::AlignLeft, const QColor& color = kPaperInk)
{
    // Created without a parent: the layout that receives the label gives it one, and with it an
    // owner.
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    label->setAlignment(alignment | Qt::AlignTop);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    return label;
}

// The label has the stretch, so it takes the spare width and wraps, while the value keeps its
// natural width at the right edge.
QWidget* paperRow(const QString& label, const QString& value, bool small = false)
{
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(12);
    const int size = small ? 10 : 13;
    line->addWidget(paperText(label, paperFont(size, small ? PaperWeight::semiBold : PaperWeight::normal)), 1);
    auto* right = paperText(value, paperFont(size, PaperWeight::semiBold), Qt::AlignRight);
    // Undoes the wrapping set by paperText, so that an amount is not broken over two lines.
    right->setWordWrap(false);
    line->addWidget(right, 0, Qt::AlignTop);
    return row;
}

// A picture scaled to fit its box and centred; nothing when it cannot be drawn.
QLabel* paperPicture(const std::optional<QByteArray>& png, int width, int height)
{
    if (!png)
        return nullptr;
    QPixmap picture;
    if (!picture.loadFromData(*png, "PNG"))
        return nullptr;
    auto* label = new QLabel;
    // The tighter side decides the scale: a 300 x 200 picture in a 150 x 150 box becomes 150 x
    // 100. Smaller pictures are enlarged in the same way.
    label->setPixmap(picture.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("background: transparent;"));
    return label;
}

} // namespace

TicketPaper::TicketPaper(Ticket ticket, QWidget* parent) : QFrame(parent), _ticket(std::move(ticket))
{
    // The type selector keeps the border and the background on the card itself instead of passing
    // them on to the widgets inside.
    setStyleSheet(QStringLiteral("TicketPaper { background: #ffffff; border: 1px solid #e3e5e8; border-radius: 12px; }"));
    // Minimum makes the height hint a lower bound, so a short parent has to scroll the card and
    // cannot squeeze its lines.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(20, 20, 20, 20);
    // No automatic spacing: the gaps come from the explicit space() calls, and any value here
    // would add to each of them.
    _column->setSpacing(0);
    _build();
}

void TicketPaper::_build()
{
    QVBoxLayout* column = _column;
    const Ticket& t = _ticket;
    const auto space = [column](int pixels) { column->addSpacing(pixels); };
    // Accepts null, so the result of paperPicture can be passed on unchecked.
    const auto add = [column](QWidget* widget) {
        if (widget)
            column->addWidget(widget);
    };
    const auto centred = [&add](const QString& text, const QFont& font, const QColor& color = kPaperInk) {
        add(paperText(text, font, Qt::AlignHCenter, color));
    };
    const auto rule = [column] {
        column->addSpacing(12);
        auto* line = new QFrame;
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background: #dcdfe3; border: none;"));
        column->addWidget(line);
        column->addSpacing(12);
    };
    const QFont base = paperFont(13);

    if (t.receiptIdentity) {
        // The width limit is far beyond any usual logo, which leaves the height in charge: 400 x
        // 100 becomes 288 x 72.
        if (QLabel* logo = paperPicture(t.receiptIdentity->logoBytes(), 10'000, 72)) {
            logo->setFixedHeight(72);
            add(logo);
            space(10);
        }
    }
    centred(t.storeName, paperFont(23, PaperWeight::bold));
    if (t.receiptIdentity) {
        for (const QString& line : t.receiptIdentity->lines(t.storeName))
            centred(line, paperFont(11));
    }
    space(6);
    centred(QStringLiteral("TICKET DE CAISSE"), paperFont(10, PaperWeight::normal, 2), kPaperGrey);
    rule();
    if (!t.documentNumber.isEmpty())
        centred(t.documentNumber, paperFont(13, PaperWeight::semiBold));
    centred(ticketDate(t.completedAt.local), base);
    if (!t.sellerName.isEmpty())
        centred(QStringLiteral("Servi par ") + t.sellerName, base);
    if (const std::optional<QString> invoice = t.invoiceLabel())
        centred(*invoice, base);
    rule();
    add(paperRow(QStringLiteral("ARTICLES"), QStringLiteral("TTC (") + t.currency + u')', true));
    for (const TicketItem& item : t.items) {
        space(10);
        add(paperText(item.label, paperFont(14, PaperWeight::semiBold)));
        space(3);
        add(paperRow(ticketQuantity(item.quantityMillis) + QStringLiteral(" × ") + ticketMoney(item.unitTtcMinor), ticketMoney(item.lineTtcMinor)));
        space(10);
    }
    rule();
    // The PDF receipt takes its rows from the same helper, so a change to the totals there shows
    // in both.
    for (const auto& [label, value] : ticketTotals(t))
        add(paperRow(label, value));

    space(14);
    auto* totalBox = new QFrame;
    // QLabel derives from QFrame, so this rule also matches the labels in the box; their own style
    // sheet keeps their background transparent.
    totalBox->setStyleSheet(QStringLiteral("QFrame { background: #f2f4f7; border-radius: 10px; }"));
    auto* totalColumn = new QVBoxLayout(totalBox);
    totalColumn->setContentsMargins(14, 10, 14, 10);
    totalColumn->addWidget(paperText(QStringLiteral("TOTAL TTC · ") + t.currency, paperFont(11, PaperWeight::bold)));
    totalColumn->addWidget(paperText(ticketMoney(t.totalMinor), paperFont(30, PaperWeight::bold), Qt::AlignRight));
    add(totalBox);

    space(18);
    add(paperText(QStringLiteral("PAIEMENT"), paperFont(10, PaperWeight::bold, 1.5)));
    space(5);
    for (const TicketPayment& payment : t.payments)
        add(paperRow(ticketPayment(payment.method), ticketMoney(payment.amountMinor)));
    // The change row appears for a positive amount only; an exact payment shows none.
    if (t.changeMinor > 0)
        add(paperRow(QStringLiteral("Rendu monnaie"), ticketMoney(t.changeMinor)));

    if (t.loyalty) {
        rule();
        add(paperText(QStringLiteral("Fidélité"), paperFont(13, PaperWeight::bold)));
        for (const QString& line : t.loyalty->lines())
            add(paperText(line, base));
        for (const TicketLoyaltyReward& reward : t.loyalty->rewards) {
            space(8);
            centred(reward.label + QStringLiteral(" : ") + ticketMoney(reward.amountMinor), paperFont(13, PaperWeight::bold));
            centred(reward.code, base);
            if (reward.qr)
                add(paperPicture(reward.qr->pngBytes(), 150, 150));
        }
    }

    rule();
    centred(QStringLiteral("Merci de votre visite !"), paperFont(15, PaperWeight::bold));
    centred(QStringLiteral("À bientôt"), base);

    // The picture bytes are fetched before anything is added, so a code without them leaves no
    // stray rule, title or caption.
    const auto qrBlock = [&](const std::optional<TicketPortalQr>& qr, const QString& title, const QString& caption) {
        if (!qr)
            return;
        const std::optional<QByteArray> png = qr->pngBytes();
        if (!png)
            return;
        space(20);
        rule();
        centred(title, paperFont(13, PaperWeight::bold));
        space(8);
        add(paperPicture(png, 150, 150));
        space(6);
        centred(caption, paperFont(11), kPaperGrey);
    };
    // Stays empty when there is no invoice code or when the code has no validity label; the
    // caption then ends after "e-mail".
    const std::optional<QString> valid = t.invoiceQr ? t.invoiceQr->validLabel() : std::nullopt;
    qrBlock(t.invoiceQr, QStringLiteral("Besoin d’une facture ?"),
            QStringLiteral("Scannez et recevez-la par e-mail") + (valid ? QStringLiteral(" jusqu’au ") + *valid : QString()));
    qrBlock(t.portalQr, QStringLiteral("Portail client"), QStringLiteral("Scannez pour retrouver vos documents"));
}
