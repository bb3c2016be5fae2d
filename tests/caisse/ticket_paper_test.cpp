/*
 * Checks the on-screen receipt widget through the labels it holds. A bare ticket must give an
 * exact list of texts in order, while a full one must contain a chosen set of texts and four
 * pictures. Both tests collect texts through one helper, which also requires plain-text labels.
 */
#include "caisse/features/printing/ticket_paper.h"
#include "ticket_kit.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace ticket_kit;

namespace {

QStringList textsOf(const QWidget& paper)
{
    QStringList texts;
    for (const QLabel* label : paper.findChildren<QLabel*>()) {
        // Setting a pixmap clears a label's text, so picture labels drop out here; the full
        // receipt test counts them by their pixmap instead.
        if (label->text().isEmpty())
            continue;
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        texts.append(label->text());
    }
    return texts;
}

} // namespace

TEST(TicketPaper, aBareReceiptShowsOnlyItsAlwaysBlocks)
{
    const TicketPaper paper(bareTicket());
    EXPECT_EQ(textsOf(paper), (QStringList{"Boulangerie du Parc", "TICKET DE CAISSE", "05/03/2026 à 09:02", "ARTICLES", "TTC (EUR)",
                                           "Baguette", "2 × 1,20", "2,40", "Total HT", "2,26", "TVA", "0,14", "dont TVA 6%", "0,14",
                                           "TOTAL TTC · EUR", "2,40", "PAIEMENT", "Espèces", "2,40", "Merci de votre visite !", "À bientôt"}));
}

TEST(TicketPaper, aFullReceiptShowsEveryBlock)
{
    Ticket ticket = fullTicket();
    // The tags must reach the paper as typed; a label that read them as markup would swallow them.
    ticket.storeName = QStringLiteral("<b>Épicerie</b>");
    // The reward is still expected on the paper when its code is empty.
    ticket.loyalty->rewards[0].code.clear();
    const TicketPaper paper(ticket);
    const QStringList texts = textsOf(paper);
    for (const char* text : {"<b>Épicerie</b>", "Lemaître SPRL", "Tél. +32 2 123 45 67", "T2026-000123", "Servi par Zoé", "Facture F2026-0042",
                             "Rendu monnaie", "Fidélité", "+10 points · solde 130 points", "Bon fidélité : 5,00", "Besoin d’une facture ?",
                             "Scannez et recevez-la par e-mail jusqu’au 04/04/2026", "Portail client"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    // The logo and the three QR pictures.
    int pictures = 0;
    for (const QLabel* label : paper.findChildren<QLabel*>())
        pictures += label->pixmap().isNull() ? 0 : 1;
    EXPECT_EQ(pictures, 4);
}
