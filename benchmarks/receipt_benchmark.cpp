// The receipt's renderings: buildEscPos at 48 columns with a logo, three
// 240-px QR blocks and loyalty rewards (the pictures decoded once, as a
// receipt does, then converted to dots at every call), rasterImageBytes of
// a 576-dot logo, and buildTicketPdf (to bytes) of 200 and 500 items.
// Prints the median of each in milliseconds.
// Run: QT_QPA_PLATFORM=offscreen bin/bench_receipt
#include "caisse/services/printing/escpos.h"
#include "caisse/features/printing/ticket_pdf.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Renders made-up receipts to printer bytes and to PDF and times each rendering. The pictures are
// drawn by benchPattern from fixed seeds, so they are the same in every run, and are put into the
// ticket as base64 PNG data. main times the first buildEscPos call apart, because it also decodes
// the pictures, and then lets medianMs repeat it on the same ticket. The PDF builder is a
// coroutine, so its timed work includes serving events until it is done.
QByteArray benchPng(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

QString benchDataUri(const QImage& picture) { return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(benchPng(picture).toBase64()); }

// Fills 8-pixel cells in black or white by one bit of a hash of position and seed. The unsigned
// factor makes the product wrap at 32 bits, which is well defined. For the top left cell, seed 1
// gives 2654435761 >> 9 = 5184444, even, so white; seed 2 wraps to 1013904226, which gives
// 1980281, odd, so black.
QImage benchPattern(int width, int height, int seed)
{
    QImage picture(width, height, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    for (int y = 0; y < height; y += 8)
        for (int x = 0; x < width; x += 8)
            if (((x * 7 + y * 13 + seed) * 2654435761u >> 9) % 2)
                painter.fillRect(x, y, 8, 8, Qt::black);
    return picture;
}

// Only the number of item lines follows the argument; the amounts below are constants, so a longer
// ticket differs in its lines alone. The totals agree with each other: 226 + 21 = 247 of tax, and
// 1527 + 247 - 100 of discount = 1674.
Ticket benchTicket(int items)
{
    Ticket ticket;
    ticket.saleUuid = QStringLiteral("bench");
    ticket.documentNumber = QStringLiteral("T2026-000123");
    ticket.storeName = QStringLiteral("Épicerie Fine Lemaître");
    ticket.sellerName = QStringLiteral("Zoé");
    ticket.completedAt = MicroDateTime{QDateTime(QDate(2026, 3, 5), QTime(14, 7)), 0};
    ticket.receiptIdentity = TicketIdentity{.legalName = QStringLiteral("Lemaître SPRL"), .address = QStringLiteral("Rue Haute 12\n1000 Bruxelles"),
                                            .logoDataUri = benchDataUri(benchPattern(576, 240, 1))};
    // Every fifth item carries a promotion, so both kinds of line are rendered: with 12 items,
    // numbers 0, 5 and 10.
    for (int i = 0; i < items; ++i)
        ticket.items.append(TicketItem{.label = QStringLiteral("Article numéro %1 du rayon épicerie").arg(i), .quantityMillis = 1500,
                                       .unitTtcMinor = 250, .lineTtcMinor = 375, .promoMinor = i % 5 == 0 ? 50 : 0});
    ticket.vatBreakdown = {TicketVatLine{21.0, 226}, TicketVatLine{6.0, 21}};
    ticket.payments = {TicketPayment{QStringLiteral("card"), 1000}, TicketPayment{QStringLiteral("cash"), 1000}};
    ticket.subtotalMinor = 1527;
    ticket.taxMinor = 247;
    ticket.totalMinor = 1674;
    ticket.discountMinor = 100;
    ticket.promoMinor = 50;
    ticket.invoiceQr = TicketPortalQr{.pngDataUri = benchDataUri(benchPattern(240, 240, 2)), .expiresOn = QStringLiteral("2026-04-04")};
    ticket.portalQr = TicketPortalQr{.pngDataUri = benchDataUri(benchPattern(240, 240, 3))};
    // The first reward has a QR picture and the second only its code, so both forms are covered.
    ticket.loyalty = TicketLoyalty{.points = 130, .earnedPoints = 10,
                                   .rewards = {TicketLoyaltyReward{.code = QStringLiteral("FID-1"), .amountMinor = 500,
                                                                   .qr = TicketPortalQr{.pngDataUri = benchDataUri(benchPattern(240, 240, 4))}},
                                               TicketLoyaltyReward{.code = QStringLiteral("FID-2"), .amountMinor = 500}}};
    return ticket;
}

// Times each round by itself, so that a single slow one hardly moves the result. rounds must be at
// least 1. With 11 rounds the result is the sixth time; with 50 it is the upper of the two middle
// ones, at index 25.
double medianMs(int rounds, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const Ticket receipt = benchTicket(12);
    QElapsedTimer first;
    first.start();
    // size is kept outside so that the repeated calls below can store their result in it too.
    qsizetype size = buildEscPos(receipt, 48, true).size();
    std::printf("buildEscPos, first call (pictures decoded): %.2f ms, %lld bytes\n", double(first.nsecsElapsed()) / 1e6, (long long)size);
    std::printf("buildEscPos, 48 columns, logo + 3 QR + rewards: %.2f ms (median of 50)\n",
                medianMs(50, [&receipt, &size] { size = buildEscPos(receipt, 48, true).size(); }));
    // Encoded once, ahead of the timing, so that only rasterImageBytes is measured.
    const QByteArray wideLogo = benchPng(benchPattern(576, 240, 5));
    std::printf("rasterImageBytes, 576 x 240 logo: %.2f ms (median of 50)\n",
                medianMs(50, [&wideLogo] { (void)rasterImageBytes(wideLogo, 576); }));
    for (int items : {200, 500}) {
        const Ticket ticket = benchTicket(items);
        (void)ticket.receiptIdentity->logoBytes();
        std::printf("buildTicketPdf, %d items, to bytes: %.2f ms (median of 11)\n", items, medianMs(11, [&ticket] {
                        QByteArray bytes;
                        // The ticket is taken by value, so the coroutine's frame owns its copy,
                        // and making that copy is part of the time. Nothing is captured, because
                        // captures live in the lambda object and not in the frame.
                        auto run = [](Ticket t, QByteArray* out) -> QCoro::Task<void> { *out = (co_await buildTicketPdf(std::move(t))).bytes(); };
                        QCoro::Task<void> task = run(ticket, &bytes);
                        // Polls without sleeping, so no waiting interval is added to the time; a
                        // task that is already finished skips the loop.
                        while (!task.isReady())
                            QCoreApplication::processEvents();
                    }));
    }
    return 0;
}
