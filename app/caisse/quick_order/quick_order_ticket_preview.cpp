/*
 * Draws an order ticket as a column of labels on a white paper and shows that paper in a dialog.
 * The paper's constructor reads the ticket once, from store to seller, and keeps no reference to
 * it, so a changed ticket needs a new paper. Parts without content, such as delivery, phone or
 * note, are left out together with their spacing or divider. showQuickOrderTicketPreview puts the
 * paper in a scroll area and waits until the dialog is closed.
 */
#include "caisse/quick_order/quick_order_ticket_preview.h"

#include "caisse/core/ui/caisse_dialog.h"
#include "caisse/services/printing/ticket_format.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/figures.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Colours are fixed rather than taken from the theme, because the paper is white whatever the
// theme. "heavy" means QFont::Black; callers wanting ordinary bold pass false and set bold on the
// label's font afterwards, as the store name does.
QLabel* paperText(const QString& text, QWidget* parent, int points, bool heavy, bool grey = false,
                  Qt::Alignment alignment = Qt::AlignHCenter)
{
    QLabel* label = plainLabel(text, parent);
    QFont font = label->font();
    font.setPointSize(points);
    font.setWeight(heavy ? QFont::Black : QFont::Normal);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(alignment);
    label->setStyleSheet(grey ? QStringLiteral("color: #6b6b6b; background: transparent;") : QStringLiteral("color: #1a1a1a; background: transparent;"));
    return label;
}

QFrame* paperDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #d0d0d0;"));
    return line;
}

} // namespace

QuickOrderTicketPaper::QuickOrderTicketPaper(const QuickOrderTicket& ticket, QWidget* parent) : QFrame(parent)
{
    // The style sheet below selects by this name, so both must change together. QLabel derives
    // from QFrame, so a rule on QFrame alone would also draw the border around each text.
    setObjectName(QStringLiteral("quick-order-ticket-paper"));
    setFixedWidth(380);
    setStyleSheet(QStringLiteral("QFrame#quick-order-ticket-paper { background: #ffffff; border: 1px solid #dddddd; border-radius: 4px; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(4);
    QLabel* store = paperText(ticket.storeName, this, 13, false);
    QFont storeFont = store->font();
    storeFont.setBold(true);
    store->setFont(storeFont);
    column->addWidget(store);
    const QStringList identity = ticket.companyLines();
    for (const QString& line : identity)
        column->addWidget(paperText(line, this, 11, false, true));
    if (!identity.isEmpty())
        column->addSpacing(6);
    column->addWidget(paperText(QStringLiteral("COMMANDE"), this, 13, false));
    if (ticket.orderNumber.isEmpty())
        column->addWidget(paperText(QStringLiteral("Numéro attribué à l’enregistrement"), this, 11, false, true));
    else
        column->addWidget(paperText(ticket.orderNumber, this, 20, true));
    column->addSpacing(8);
    column->addWidget(paperText(QStringLiteral("POUR LE"), this, 13, false));
    column->addWidget(paperText(ticket.dateLabel.toUpper(), this, 18, true));
    if (ticket.isDelivery()) {
        column->addSpacing(8);
        column->addWidget(paperText(QStringLiteral("LIVRAISON"), this, 13, false));
        // The label is dereferenced without a test of its own: this relies on isDelivery() being
        // true only when a label is present.
        QLabel* label = paperText(ticket.deliveryLabel->trimmed(), this, 18, true);
        label->setObjectName(QStringLiteral("quick-order-ticket-delivery"));
        column->addWidget(label);
        if (ticket.deliveryAddress && !ticket.deliveryAddress->trimmed().isEmpty())
            column->addWidget(paperText(ticket.deliveryAddress->trimmed(), this, 13, false));
    }
    column->addSpacing(8);
    column->addWidget(paperText(ticket.customerName, this, 18, true));
    if (ticket.customerPhone && !ticket.customerPhone->isEmpty())
        column->addWidget(paperText(*ticket.customerPhone, this, 13, false));
    column->addWidget(paperDivider(this));
    for (qsizetype i = 0; i < ticket.lines.size(); ++i) {
        QLabel* line = paperText(ticket.lines[i].first + QStringLiteral(" × ") + ticket.lines[i].second, this, 13, false, false, Qt::AlignLeft);
        QFont bold = line->font();
        bold.setBold(true);
        line->setFont(bold);
        column->addWidget(line);
        // The index is the key under which _ticketOf stored the details. A line without any yields
        // an empty list, so nothing is added below it.
        for (const QString& detail : ticket.lineOptions.value(int(i))) {
            QLabel* text = paperText(QStringLiteral("– ") + detail, this, 13, false, false, Qt::AlignLeft);
            text->setIndent(16);
            column->addWidget(text);
        }
    }
    // A note made of spaces counts as none, which also drops the divider and the caption.
    if (ticket.note && !ticket.note->trimmed().isEmpty()) {
        column->addWidget(paperDivider(this));
        QLabel* caption = paperText(QStringLiteral("Remarque :"), this, 13, false, false, Qt::AlignLeft);
        QFont bold = caption->font();
        bold.setBold(true);
        caption->setFont(bold);
        column->addWidget(caption);
        column->addWidget(paperText(ticket.note->trimmed(), this, 13, false, false, Qt::AlignLeft));
    }
    column->addWidget(paperDivider(this));
    // Hiding prices removes only the total; the divider above stays to set off the closing line.
    if (ticket.showPrices) {
        QLabel* total = paperText(QStringLiteral("Total indicatif : ") + figures::money(ticket.totalMinor), this, 13, false);
        QFont bold = total->font();
        bold.setBold(true);
        total->setFont(bold);
        column->addWidget(total);
    }
    // Without a seller the sentence still reads well: "Prise le" and the date, instead of "Prise
    // par", the name, "le" and the date.
    const QString seller = ticket.sellerName.value_or(QString());
    column->addWidget(paperText((seller.isEmpty() ? QStringLiteral("Prise") : QStringLiteral("Prise par ") + seller) + QStringLiteral(" le ")
                                    + ticketDate(ticket.takenAt),
                                this, 11, false));
}

QCoro::Task<void> showQuickOrderTicketPreview(QWidget* context, QuickOrderTicket ticket)
{
    // The ticket is captured by value, so the builder has its own copy whenever it is called.
    std::function<QWidget*(FocusRoute*)> builder = [ticket](FocusRoute* route) -> QWidget* {
        auto* surface = new CaisseDialogSurface();
        surface->setObjectName(QStringLiteral("quick-order-ticket-preview-dialog"));
        auto* column = new QVBoxLayout(surface);
        column->setContentsMargins(20, 20, 20, 16);
        column->setSpacing(12);
        QLabel* title = plainLabel(QStringLiteral("Aperçu du ticket"), surface);
        title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge));
        column->addWidget(title);
        auto* scroll = new QScrollArea(surface);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The scroll area takes ownership of the paper, hence no parent here. It isn't set to
        // resize its widget, so the paper keeps its own size and scrolls when it is taller than
        // the view.
        scroll->setWidget(new QuickOrderTicketPaper(ticket));
        // 20 pixels more than the paper's 380, which leaves room for the vertical scroll bar; the
        // horizontal one is switched off, so a narrower area would cut the text.
        scroll->setFixedWidth(400);
        scroll->setMinimumHeight(420);
        column->addWidget(scroll, 1);
        auto* close = new QPushButton(QStringLiteral("Fermer l’aperçu"), surface);
        close->setObjectName(QStringLiteral("quick-order-ticket-preview-close"));
        TiskrelTheme::setVariant(close, QStringLiteral("text"));
        // With the route as context, the connection ends when the route is destroyed, and the
        // lambda can't run on a dead pointer.
        QObject::connect(close, &QPushButton::clicked, route, [route] { route->closeWith(true); });
        column->addWidget(close, 0, Qt::AlignRight);
        return surface;
    };
    QCoro::Task<std::optional<bool>> showing = showCaisseDialog<bool>(std::move(builder), context);
    // The result is dropped, because the preview asks nothing: however the dialog ends, the caller
    // just resumes.
    co_await std::move(showing);
}
