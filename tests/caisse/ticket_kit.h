/*
 * Builds the tickets the printing tests share, together with the pictures they carry, as PNG data
 * URIs made in memory. The bare ticket sets little more than one line and its payment, while the
 * full one also fills in the shop's identity, promotions, QR codes and loyalty. Its QR pictures
 * come from the external qrencode tool, run anew for each code, so fullTicket needs that tool on
 * the path and costs three processes a call. The amounts of both tickets agree with one another; a
 * change to one figure has to be carried to the others.
 */
#pragma once

// Receipts of the printing tests: a full one (every block) and a bare one.

#include "caisse/services/printing/ticket.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QProcess>

#include <gtest/gtest.h>

namespace ticket_kit {

// The buffer writes straight into bytes, which must therefore outlive it. A null picture gives an
// empty array.
inline QByteArray pngOf(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// A data URI of a width x height picture: a dark frame around a colour.
inline QString pictureDataUri(int width, int height, QColor fill = QColor(30, 90, 200), const char* prefix = "data:image/png;base64,")
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(fill);
    QPainter painter(&picture);
    painter.setPen(Qt::black);
    // A one-pixel outline covers one column and one row more than the size given: for 200 x 100, a
    // width of 199 puts the right edge on column 199, the last one.
    painter.drawRect(0, 0, width - 1, height - 1);
    // The painter has to let go of the picture before it is encoded.
    painter.end();
    // The prefix is put on unchecked: the bytes are PNG whatever type it announces.
    return QString::fromLatin1(prefix) + QString::fromLatin1(pngOf(picture).toBase64());
}

// A QR code picture of text, made by the qrencode tool.
inline QString qrDataUri(const QString& text)
{
    QProcess tool;
    // "-o -" sends the PNG to standard output, where it is read below, and "-s 6" makes a module
    // six pixels wide.
    tool.start(QStringLiteral("qrencode"), {QStringLiteral("-o"), QStringLiteral("-"), QStringLiteral("-s"), QStringLiteral("6"), text});
    tool.waitForFinished(30'000);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_EQ(tool.exitCode(), 0);
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(tool.readAllStandardOutput().toBase64());
}

// A QTime stops at milliseconds, so the microseconds below them travel beside it: 120 and 123
// stand for .120123 s. The moment is in local time, so the zone in force decides which instant it
// is.
inline MicroDateTime localMoment(int year, int month, int day, int hour, int minute, int second, int millis, int extraMicros = 0)
{
    return MicroDateTime{QDateTime(QDate(year, month, day), QTime(hour, minute, second, millis)), extraMicros};
}

// Two baguettes at 120 make 240, which is also 226 before tax plus 14 of VAT, and the cash covers
// it exactly, so no change is due.
inline Ticket bareTicket()
{
    Ticket ticket;
    ticket.saleUuid = QStringLiteral("sale-bare");
    ticket.storeName = QStringLiteral("Boulangerie du Parc");
    ticket.completedAt = localMoment(2026, 3, 5, 9, 2, 0, 0);
    // Fields not named here keep their defaults, which leaves the line without a promotion.
    ticket.items = {TicketItem{.label = QStringLiteral("Baguette"), .quantityMillis = 2000, .unitTtcMinor = 120, .lineTtcMinor = 240}};
    ticket.vatBreakdown = {TicketVatLine{6.0, 14}};
    ticket.payments = {TicketPayment{QStringLiteral("cash"), 240}};
    ticket.subtotalMinor = 226;
    ticket.taxMinor = 14;
    ticket.totalMinor = 240;
    return ticket;
}

// The figures tie up: the lines give 375 + 1299 = 1674, and so does 1527 - 100 of discount + 247
// of tax. The VAT lines add up to 226 + 21 = 247, and payments of 2000 leave 326 of change.
inline Ticket fullTicket()
{
    Ticket ticket;
    ticket.saleUuid = QStringLiteral("5f0c7a52-8d1e-4c57-9a43-3c1f6f2d9b10");
    ticket.documentNumber = QStringLiteral("T2026-000123");
    ticket.storeName = QStringLiteral("Épicerie Fine Lemaître");
    ticket.sellerName = QStringLiteral("Zoé");
    ticket.completedAt = localMoment(2026, 3, 5, 14, 7, 9, 120, 123);
    // The spaces around the number belong to the data, like the blank line and trailing space of
    // the address below: untidy input for whatever prints them.
    ticket.invoiceNumber = QStringLiteral(" F2026-0042 ");
    ticket.receiptIdentity = TicketIdentity{.legalName = QStringLiteral("Lemaître SPRL"),
                                            .address = QStringLiteral("Rue Haute 12\r\n\r\n1000 Bruxelles "),
                                            .phone = QStringLiteral("+32 2 123 45 67"),
                                            .email = QStringLiteral("bonjour@lemaitre.be"),
                                            .vatNumber = QStringLiteral("BE0123456789"),
                                            .companyNumber = QStringLiteral("0123.456.789"),
                                            .logoDataUri = pictureDataUri(200, 100)};
    // The first line is 1.5 units at 250, hence 375, and its promotion of 50 is the ticket's whole
    // promoMinor. The second label brings accents, a ligature, guillemets and a long dash.
    ticket.items = {
        TicketItem{.label = QStringLiteral("Café grains 1 kg"), .quantityMillis = 1500, .unitTtcMinor = 250, .lineTtcMinor = 375,
                   .promoMinor = 50, .freeQty = 0, .promoLabel = QStringLiteral("Promo café")},
        TicketItem{.label = QStringLiteral("Thé « Œillet » — l’été"), .quantityMillis = 1000, .unitTtcMinor = 1299, .lineTtcMinor = 1299,
                   .freeQty = 1},
    };
    ticket.vatBreakdown = {TicketVatLine{21.0, 226}, TicketVatLine{6.0, 21}};
    ticket.payments = {TicketPayment{QStringLiteral("card"), 1000}, TicketPayment{QStringLiteral("cash"), 1000}};
    ticket.subtotalMinor = 1527;
    ticket.taxMinor = 247;
    ticket.totalMinor = 1674;
    ticket.changeMinor = 326;
    ticket.discountMinor = 100;
    ticket.promoMinor = 50;
    // The picture encodes the same text as url, so a code read back from a print can be compared
    // with it.
    ticket.portalQr = TicketPortalQr{.url = QStringLiteral("https://portail.example/c/42"),
                                     .pngDataUri = qrDataUri(QStringLiteral("https://portail.example/c/42"))};
    ticket.invoiceQr = TicketPortalQr{.url = QStringLiteral("https://factures.example/r/T2026-000123"),
                                      .pngDataUri = qrDataUri(QStringLiteral("https://factures.example/r/T2026-000123")),
                                      .version = 2,
                                      .expiresOn = QStringLiteral("2026-04-04")};
    // The reward's code is not a web address: its QR carries the bare code in url as well as in
    // the picture.
    ticket.loyalty = TicketLoyalty{.points = 130, .earnedPoints = 10, .stamps = 3, .stampsRequired = 10, .stampAdded = true,
                                   .rewards = {TicketLoyaltyReward{.code = QStringLiteral("FID-7731"), .amountMinor = 500,
                                                                   .validUntil = QStringLiteral("2026-06-30"),
                                                                   .qr = TicketPortalQr{.url = QStringLiteral("FID-7731"),
                                                                                        .pngDataUri = qrDataUri(QStringLiteral("FID-7731"))}}}};
    return ticket;
}

} // namespace ticket_kit
