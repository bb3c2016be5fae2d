/*
 * Pins the exact text a receipt prints: amounts, rates, quantities, dates, payment labels and the
 * totals block. Most tests are tables of an input and its expected text. Amounts are whole cents
 * and quantities whole thousandths, while VAT rates are doubles. The totals tests start from the
 * tickets of ticket_kit, overwrite the figures that matter and read the rows ticketTotals returns;
 * the one on limits also sends the same figures through both JSON readers.
 */
#include "caisse/services/printing/ticket_format.h"
#include "caisse/services/printing/zpl.h"
#include "core/utils/exceptions.h"
#include "support/time_zone_scope.h"
#include "ticket_kit.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace ticket_kit;

TEST(TicketFormat, writesMoneyRatesAndQuantities)
{
    // No thousands separator is written, and the sign has to survive a whole part of zero: -1
    // divided by 100 is 0, yet the text is "-0,01".
    const QList<std::pair<qint64, QString>> money{{123456, "1234,56"}, {5, "0,05"}, {-250, "-2,50"}, {0, "0,00"},
                                                  {100000000, "1000000,00"}, {-1, "-0,01"},
                                                  // Past 2^53 cents a double no longer holds every cent.
                                                  {900719925474099399, "9007199254740993,99"}};
    for (const auto& [cents, text] : money)
        EXPECT_EQ(ticketMoney(cents), text);
    // Zeros go only after the comma: 21.0 gives "21", but 10.0 keeps its "10".
    const QList<std::pair<double, QString>> rates{{21.0, "21"}, {6.0, "6"}, {5.5, "5,5"}, {12.25, "12,25"}, {10.0, "10"}, {0.0, "0"}};
    for (const auto& [rate, text] : rates)
        EXPECT_EQ(ticketRate(rate), text);
    // In thousandths: 250 is a quarter, "0,25", and 10000 is "10", not "1".
    const QList<std::pair<qint64, QString>> quantities{{1000, "1"}, {1500, "1,5"}, {250, "0,25"}, {1234, "1,234"}, {10000, "10"}, {0, "0"}};
    for (const auto& [millis, text] : quantities)
        EXPECT_EQ(ticketQuantity(millis), text);
}

TEST(TicketFormat, writesDatesInTheComputersLocalTime)
{
    // Fixes the local zone for the whole test, so the expected texts do not depend on the machine.
    const TimeZoneScope zone("Europe/Brussels");
    // Winter time is one hour ahead of UTC, and the 59 seconds are cut, not rounded up to 14:08.
    EXPECT_EQ(ticketDate(QDateTime(QDate(2026, 3, 5), QTime(13, 7, 59), QTimeZone::utc())), "05/03/2026 à 14:07");
    // Summer time is two hours ahead, which carries 22:00 into the next day and month.
    EXPECT_EQ(ticketDate(QDateTime(QDate(2026, 7, 31), QTime(22, 0), QTimeZone::utc())), "01/08/2026 à 00:00");
    // Made without a zone, this moment is local already and must not be shifted.
    EXPECT_EQ(ticketDate(QDateTime(QDate(2026, 1, 2), QTime(0, 0))), "02/01/2026 à 00:00");
}

TEST(TicketFormat, labelsPaymentMethodsExactly)
{
    // Codes match by exact case: "Cash" is not "cash", and a code without a label comes back
    // unchanged.
    const QList<std::pair<QString, QString>> labels{{"cash", "Espèces"}, {"bancontact", "Bancontact"}, {"gift_card", "Carte cadeau"},
                                                    {"exchange", "Échange"}, {"card", "Carte bancaire"}, {"transfer", "Virement"},
                                                    {"bank_transfer", "Virement"}, {"cashdro", "Monnayeur (CashDro)"}, {"other", "Autre moyen"},
                                                    {"store_credit", "Avoir"}, {"Cash", "Cash"}, {"voucher_x", "voucher_x"}};
    for (const auto& [code, label] : labels)
        EXPECT_EQ(ticketPayment(code), label);
}

TEST(TicketFormat, writesTheTotalsBlock)
{
    using Rows = QList<QPair<QString, QString>>;
    // The VAT lines add up to the tax, 120 + 30 = 150. The ticket's own total stays that of
    // bareTicket: the expected "Total HT" is the subtotal less the discount.
    const auto totals = [](qint64 discount, qint64 promotions) {
        Ticket ticket = bareTicket();
        ticket.subtotalMinor = 2000;
        ticket.taxMinor = 150;
        ticket.vatBreakdown = {TicketVatLine{21.0, 120}, TicketVatLine{5.5, 30}};
        ticket.discountMinor = discount;
        ticket.promoMinor = promotions;
        return ticketTotals(ticket);
    };
    const Rows vat{{"dont TVA 21%", "1,20"}, {"dont TVA 5,5%", "0,30"}};
    // The discount already contains the promotions: 500 with 200 of them leaves a "Remise HT" of
    // 300, and the net is 2000 - 500 = 1500. Promotions above the discount are held to it, so 700
    // over 500 prints -5,00 and no "Remise HT". Without a discount the subtotal row goes too.
    const QList<std::tuple<const char*, Rows, Rows>> cases{
        {"no discount", totals(0, 0), Rows{{"Total HT", "20,00"}, {"TVA", "1,50"}} + vat},
        {"500 with 200 of promotions", totals(500, 200),
         Rows{{"Sous-total HT", "20,00"}, {"Promotions HT", "-2,00"}, {"Remise HT", "-3,00"}, {"Total HT", "15,00"}, {"TVA", "1,50"}} + vat},
        {"promotions 700 over 500", totals(500, 700),
         Rows{{"Sous-total HT", "20,00"}, {"Promotions HT", "-5,00"}, {"Total HT", "15,00"}, {"TVA", "1,50"}} + vat},
        {"promotions 0", totals(500, 0), Rows{{"Sous-total HT", "20,00"}, {"Remise HT", "-5,00"}, {"Total HT", "15,00"}, {"TVA", "1,50"}} + vat},
    };
    for (const auto& [name, rows, expected] : cases)
        EXPECT_EQ(rows, expected) << name;
}

// Received totals whose difference or magnitude leaves 64 bits: the receipt
// refuses them as unreadable when read, and a ticket built with them shows
// "?" for the figure that does not fit, never a wrapped one (nor a trap).
TEST(TicketFormat, TotalsThatDoNotFitAreRefusedOrShownAsUnknown)
{
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    constexpr qint64 least = std::numeric_limits<qint64>::min();
    // The first two leave the range by subtraction, at about -1.8e19 and +1.8e19. The third fits
    // as it stands, but its magnitude is one more than the largest qint64.
    const struct {
        const char* name;
        qint64 subtotal, discount, promo, total;
    } cases[] = {
        {"subtotal less discount", -9000000000000000000LL, 9000000000000000000LL, 0, 0},
        {"discount less promotions", 0, most, -9000000000000000000LL, 0},
        {"total of INT64_MIN", 0, 0, 0, least},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ticket ticket = ticket_kit::fullTicket();
        ticket.subtotalMinor = c.subtotal;
        ticket.discountMinor = c.discount;
        ticket.promoMinor = c.promo;
        ticket.totalMinor = c.total;
        // Two minus signs would show a sign written before a figure that stayed negative, as a
        // wrapped negation of INT64_MIN does.
        for (const auto& [label, figure] : ticketTotals(ticket))
            EXPECT_FALSE(figure.startsWith(QStringLiteral("--"))) << label.toStdString();
        EXPECT_THROW(Ticket::fromJson(ticket.toJson()), FormatException);
        // The same four figures by the other way in, as the answer to a sale.
        Json response{{"sale_uuid", "s"},
                      {"totals", {{"subtotal_minor", c.subtotal}, {"discount_minor", c.discount}, {"promo_minor", c.promo}, {"total_minor", c.total}}}};
        EXPECT_THROW(Ticket::fromSaleResponse(response, QDateTime::currentDateTime(), "Zoé", "Boutique"), FormatException);
    }
    Ticket wrapped = ticket_kit::fullTicket();
    wrapped.subtotalMinor = -9000000000000000000LL;
    wrapped.discountMinor = 9000000000000000000LL;
    const auto rows = ticketTotals(wrapped);
    // Found by its label, since other rows come before it; the assertion below guards the
    // dereference.
    const auto net = std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row.first == QStringLiteral("Total HT"); });
    ASSERT_NE(net, rows.end());
    EXPECT_EQ(net->second, QStringLiteral("?"));
    // The magnitude 9223372036854775808 has no positive qint64, yet all its digits must be
    // printed.
    EXPECT_EQ(zpl::_money(least, "EUR"), "-92233720368547758,08 €");
}
