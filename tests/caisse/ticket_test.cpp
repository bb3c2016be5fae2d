/*
 * Checks the receipt's data model on its two ways in: the stored JSON form, which must be read
 * back unchanged, and the server's answer to a sale, from which missing values are derived. Small
 * helpers turn a rejected input into its message, so tables of bad inputs can be compared with the
 * exact field that is blamed. The tests also fix the key order of the written JSON, the handling
 * of amounts too large for 64 bits, and the wording of the identity, loyalty and expiry lines.
 */
#include "caisse/services/printing/ticket.h"
#include "core/utils/exceptions.h"
#include "ticket_kit.h"

#include <QProcess>
#include <QTemporaryFile>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace ticket_kit;

namespace {

// Goes through serialized text rather than handing the JSON object straight back, so number
// formatting and parsing are part of what is tested.
Ticket roundTrip(const Ticket& ticket) { return Ticket::fromJson(json::parse(json::dump(ticket.toJson()))); }

// Runs a jq filter over the text and returns its compact, one-line result. An outside reader sees
// the keys in the order they stand in the bytes.
QString jqOf(const QByteArray& text, const QString& filter)
{
    QProcess tool;
    tool.start(QStringLiteral("jq"), {QStringLiteral("-c"), filter});
    tool.write(text);
    // jq reads until end of input; without closing the channel it would keep waiting and the call
    // would run into its timeout.
    tool.closeWriteChannel();
    tool.waitForFinished(30'000);
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// Turns a refusal into its message. Just FormatException is caught, so another kind of exception
// escapes and fails the test instead of passing as an expected refusal.
QString failureOf(const Json& object)
{
    try {
        Ticket::fromJson(object);
    } catch (const FormatException& error) {
        return error.message();
    }
    return QStringLiteral("(no failure)");
}

// Same idea as failureOf() for a sale answer. The clock value and the empty seller and store names
// play no part in the messages compared.
QString saleFailureOf(const Json& response)
{
    try {
        Ticket::fromSaleResponse(response, QDateTime::currentDateTime(), {}, {});
    } catch (const FormatException& error) {
        return error.message();
    }
    return QStringLiteral("(no failure)");
}

// The least a stored receipt needs in order to be read: an identifier and a completion time. Keys
// in the extra object are added, or replace these two, which is how a case spoils a single field.
Json minimal(Json extra = Json::object())
{
    Json object{{"sale_uuid", "s-1"}, {"completed_at", "2026-03-05T14:07:09.120"}};
    for (auto& [key, value] : extra.items())
        object[key] = value;
    return object;
}

} // namespace

TEST(TicketJson, everyShapeOfReceiptReadsBackEqual)
{
    Ticket noMicros = fullTicket();
    noMicros.completedAt.extraMicros = 0;
    // Clears optional values inside blocks that stay present, whereas the bare ticket covers
    // blocks that are absent altogether.
    Ticket noneValues = fullTicket();
    noneValues.invoiceNumber.reset();
    noneValues.receiptIdentity->logoDataUri.reset();
    noneValues.items[0].promoLabel.reset();
    noneValues.loyalty->rewards[0].validUntil.reset();
    noneValues.loyalty->rewards[0].qr.reset();
    noneValues.invoiceQr->expiresOn.reset();
    noneValues.portalQr->pngDataUri.reset();
    const QList<std::pair<const char*, Ticket>> cases{
        {"every block", fullTicket()}, {"no block", bareTicket()}, {"microseconds 0", noMicros}, {"none values", noneValues}};
    for (const auto& [name, ticket] : cases) {
        SCOPED_TRACE(name);
        const Ticket back = roundTrip(ticket);
        EXPECT_EQ(back, ticket);
        // Writing the copy again must also give the same JSON, so a value that changes its written
        // form on the way is caught as well.
        EXPECT_EQ(back.toJson(), ticket.toJson());
    }
    // QDateTime stops at milliseconds, so the remaining microseconds are held apart and appended
    // when written: 120 ms and 123 µs give .120123. With 0 extra microseconds the fraction has
    // three digits.
    EXPECT_EQ(json::qstr(fullTicket().toJson()["completed_at"].get<std::string>()), "2026-03-05T14:07:09.120123");
    EXPECT_EQ(json::qstr(noMicros.toJson()["completed_at"].get<std::string>()), "2026-03-05T14:07:09.120");
    // The rate is written as a real, 6.0, even when it is a whole number.
    EXPECT_EQ(json::dump(bareTicket().toJson()["vat_breakdown"]), R"([{"rate":6.0,"tax_minor":14}])");
}

TEST(TicketJson, writesTheKeysInTheirOrder)
{
    const QByteArray text = json::dump(fullTicket().toJson());
    // keys_unsorted gives keys as they were written, while jq's plain keys would sort them and
    // hide a change of order.
    const QString orders = jqOf(text, QStringLiteral(
        "[keys_unsorted, (.receipt_identity|keys_unsorted), (.items[0]|keys_unsorted), (.vat_breakdown[0]|keys_unsorted),"
        " (.payments[0]|keys_unsorted), (.loyalty|keys_unsorted), (.loyalty.rewards[0]|keys_unsorted),"
        " (.invoice_qr|keys_unsorted), (.portal_qr|keys_unsorted)]"));
    EXPECT_EQ(orders,
              R"([["receipt_identity","portal_qr","invoice_qr","sale_uuid","document_number","invoice_number","store_name","seller_name","completed_at","items","vat_breakdown","payments","subtotal_minor","tax_minor","total_minor","change_minor","discount_minor","promo_minor","currency","loyalty"],)"
              R"(["legal_name","address","phone","email","vat_number","company_number","logo_data_uri"],)"
              R"(["label","quantity_millis","unit_ttc_minor","line_ttc_minor","promo_minor","promo_label","free_qty"],)"
              R"(["rate","tax_minor"],["method","amount_minor"],)"
              R"(["points","earned_points","stamps","stamps_required","stamp_added","rewards"],)"
              R"(["code","label","amount_minor","valid_until","qr"],)"
              R"(["url","png_data_uri","version","expires_on"],["url","png_data_uri","version"]])");
    // A key written as null and a key left out both come back as null here.
    EXPECT_EQ(jqOf(json::dump(bareTicket().toJson()), QStringLiteral("[.receipt_identity, .portal_qr, .invoice_qr, .invoice_number, .loyalty]")),
              "[null,null,null,null,null]");
}

TEST(TicketJson, readsTheQueuePayloadStrictly)
{
    struct Case {
        const char* name;
        Json object;
        QString failure; // empty: reads
    };
    const QString wrong = QStringLiteral("Valeur inattendue pour « %1 ».");
    // A real is refused for total_minor even when it is whole, and a text is refused for a number.
    // Missing required fields are blamed by name, while a list entry of the wrong type is blamed
    // on its list. The last case differs: an optional block that is not an object does not stop
    // the reading, and the checks further down treat such a block as absent.
    const QList<Case> cases{
        {"12.0 in total_minor", minimal({{"total_minor", 12.0}}), wrong.arg("total_minor")},
        {"a text for a number", minimal({{"items", Json::array({{{"label", "x"}, {"quantity_millis", "1000"}}})}}), wrong.arg("quantity_millis")},
        {"a payment without method", minimal({{"payments", Json::array({{{"amount_minor", 5}}})}}), wrong.arg("method")},
        {"an item that is not an object", minimal({{"items", Json::array({1})}}), wrong.arg("items")},
        {"a reward that is not an object", minimal({{"loyalty", {{"rewards", Json::array({"x"})}}}}), wrong.arg("rewards")},
        {"no sale uuid", Json{{"completed_at", "2026-03-05T14:07:09"}}, wrong.arg("sale_uuid")},
        {"a date that is no date", minimal({{"completed_at", "hier"}}), wrong.arg("completed_at")},
        {"a number for a text", minimal({{"store_name", 12}}), wrong.arg("store_name")},
        {"nested blocks that are no objects", minimal({{"receipt_identity", "x"}, {"portal_qr", 1}, {"invoice_qr", Json::array()}, {"loyalty", true}}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c.object), c.failure.isEmpty() ? QStringLiteral("(no failure)") : c.failure);
    }

    // Shows what fills the gaps. The quantity 3000.9 is cut to 3000, and the missing unit price
    // comes from the line total: 1000 × 1000 / 3000 = 333.3, kept as 333. A VAT line may name its
    // rate vat_rate, and an empty one reads as rate 0 with tax 0.
    const Ticket defaults = Ticket::fromJson(minimal({{"items", Json::array({{{"label", "Pain"}, {"line_ttc_minor", 1000}, {"quantity_millis", 3000.9}}})},
                                                      {"vat_breakdown", Json::array({{{"vat_rate", 6}}, Json::object()})}}));
    EXPECT_EQ(defaults.currency, "EUR");
    EXPECT_EQ(defaults.documentNumber, "");
    EXPECT_FALSE(defaults.receiptIdentity || defaults.portalQr || defaults.invoiceQr || defaults.loyalty || defaults.invoiceNumber);
    EXPECT_EQ(defaults.items[0].quantityMillis, 3000);
    EXPECT_EQ(defaults.items[0].unitTtcMinor, 333);
    EXPECT_EQ(defaults.vatBreakdown, (QList<TicketVatLine>{{6.0, 0}, {0.0, 0}}));
    // A reward without a label gets a default one, and a qr that is not an object is read as none.
    const Ticket reward = Ticket::fromJson(minimal({{"loyalty", {{"rewards", Json::array({{{"qr", "x"}}})}}}}));
    EXPECT_EQ(reward.loyalty->rewards[0].label, "Bon fidélité");
    EXPECT_FALSE(reward.loyalty->rewards[0].qr);
    // A zero quantity must give a unit price of 0, since deriving it would divide by zero.
    EXPECT_EQ(Ticket::fromJson(minimal({{"items", Json::array({{{"label", "x"}, {"quantity_millis", 0}}})}})).items[0].unitTtcMinor, 0);
}

TEST(TicketJson, aZonedCompletionTimeIsHeldInLocalTime)
{
    const Ticket ticket = Ticket::fromJson(minimal({{"completed_at", "2026-03-05T13:07:09.120456Z"}}));
    // QDateTime compares instants, so this holds in whatever zone the test runs; the next line is
    // what checks that the value is held as local time. The fraction .120456 splits into 120 ms
    // here and 456 extra microseconds.
    EXPECT_EQ(ticket.completedAt.local, QDateTime(QDate(2026, 3, 5), QTime(13, 7, 9, 120), QTimeZone::utc()));
    EXPECT_EQ(ticket.completedAt.local.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(ticket.completedAt.extraMicros, 456);
}

TEST(TicketSale, buildsTheReceiptOfASaleAnswer)
{
    const QDateTime now(QDate(2026, 3, 5), QTime(10, 0));
    // The lines mix the spellings an answer may use. The second has description, quantity and
    // vat_rate in place of label, quantity_millis and tax_rate; the third gives two rates, of
    // which tax_rate wins. The tax breakdown is empty, so VAT is summed from the lines: 50.9 is
    // cut to 50, and 100 + 50 = 150 at 21%. The rate written as text on the last line adds
    // nothing.
    const Json answer{
        {"sale_uuid", "sale-9"},
        {"document_number", "T-9"},
        {"created_at", "2026-03-05T09:30:00.250Z"},
        {"invoice", {{"document_number", " F-1 "}}},
        {"quote",
         {{"lines", Json::array({{{"label", "Pain"}, {"quantity_millis", 2000}, {"line_ttc_minor", 500}, {"tax_rate", 21}, {"tax_minor", 100}, {"promo_minor", 30}},
                                 {{"description", "Lait"}, {"quantity", 0.5}, {"vat_rate", 6}, {"tax_minor", 12}, {"promo_minor", 20}},
                                 {{"quantity", 1}, {"tax_rate", 21.0}, {"vat_rate", 6}, {"tax_minor", 50.9}},
                                 {{"label", "Sac"}, {"tax_rate", "21"}, {"tax_minor", 7}}})}}},
        {"totals", {{"subtotal_minor", 1000}, {"tax_minor", 162}, {"total_minor", 1162}, {"discount_minor", 40.7}, {"tax_breakdown", Json::array()}}},
        {"payments", Json::array({{{"method", "cash"}, {"amount_minor", 1200}}})},
        {"change_minor", 38.9},
        {"receipt_identity", {{"legal_name", "SA"}}},
        {"portal_qr", "not an object"},
        {"loyalty", {{"points", 5}}},
    };
    const Ticket ticket = Ticket::fromSaleResponse(answer, now, QStringLiteral("Zoé"), QStringLiteral("Le Parc"));
    EXPECT_EQ(ticket.saleUuid, "sale-9");
    EXPECT_EQ(ticket.documentNumber, "T-9");
    EXPECT_EQ(ticket.sellerName, "Zoé");
    EXPECT_EQ(ticket.storeName, "Le Parc");
    // The number arrives as " F-1 " and is trimmed for the label.
    EXPECT_EQ(ticket.invoiceLabel(), QStringLiteral("Facture F-1"));
    // The answer's own creation time is used, not the clock value passed in.
    EXPECT_EQ(ticket.completedAt.local, QDateTime(QDate(2026, 3, 5), QTime(9, 30, 0, 250), QTimeZone::utc()));
    EXPECT_EQ(ticket.completedAt.local.timeSpec(), Qt::LocalTime);
    ASSERT_EQ(ticket.items.size(), 4);
    EXPECT_EQ(ticket.items[1].label, "Lait");
    // A quantity of 0.5 becomes 500 thousandths. The last item has no quantity at all and counts
    // as one piece, 1000.
    EXPECT_EQ(ticket.items[1].quantityMillis, 500);
    EXPECT_EQ(ticket.items[2].label, "");
    EXPECT_EQ(ticket.items[2].quantityMillis, 1000);
    EXPECT_EQ(ticket.items[3].quantityMillis, 1000);
    // Derived from the line total: 500 × 1000 / 2000 = 250.
    EXPECT_EQ(ticket.items[0].unitTtcMinor, 250);
    // 21, 6 and 21.0 with 100, 12 and 50: one line per rate, in first-seen order; a text rate is skipped.
    EXPECT_EQ(ticket.vatBreakdown, (QList<TicketVatLine>{{21.0, 150}, {6.0, 12}}));
    // The totals give no promotion, so it is the sum of the lines: 30 + 20.
    EXPECT_EQ(ticket.promoMinor, 50);
    // A fraction of a cent is cut, not rounded: 40.7 gives 40, and the change below goes from 38.9
    // to 38.
    EXPECT_EQ(ticket.discountMinor, 40);
    EXPECT_EQ(ticket.changeMinor, 38);
    EXPECT_EQ(ticket.totalMinor, 1162);
    EXPECT_TRUE(ticket.receiptIdentity);
    // A text where an object belongs is read as no block, without refusing the sale.
    EXPECT_FALSE(ticket.portalQr);
    EXPECT_EQ(ticket.loyalty->points, 5);
}

TEST(TicketSale, readsTheEdgesOfAnAnswer)
{
    const QDateTime now(QDate(2026, 3, 5), QTime(10, 0, 1, 500));
    // Lays the given keys over an answer that holds nothing but its identifier, so a case shows
    // just the field it is about.
    const auto read = [&now](Json extra) {
        Json answer{{"sale_uuid", "s"}};
        for (auto& [key, value] : extra.items())
            answer[key] = value;
        return Ticket::fromSaleResponse(answer, now, {}, {});
    };
    // An unreadable creation time falls back to the clock value passed in, as a missing one does;
    // the sale is not refused for it.
    EXPECT_EQ(read({{"created_at", "pas une date"}}).completedAt.local, now);
    EXPECT_EQ(read({}).completedAt.local, now);
    EXPECT_EQ(read({}).currency, "EUR");
    // A stated total of 0 wins over the 30 on the line: what counts is that the key is there, not
    // that its value is non-zero.
    EXPECT_EQ(read({{"totals", {{"promo_minor", 0}}}, {"quote", {{"lines", Json::array({{{"label", "a"}, {"promo_minor", 30}}})}}}}).promoMinor, 0);
    // An invoice that is not an object means no invoice number. One whose number is blank may
    // exist but gives no label.
    EXPECT_EQ(read({{"invoice", "F-1"}}).invoiceNumber, std::nullopt);
    EXPECT_EQ(read({{"invoice", nullptr}}).invoiceNumber, std::nullopt);
    EXPECT_EQ(read({{"invoice", {{"document_number", "   "}}}}).invoiceLabel(), std::nullopt);
    // A breakdown with entries is taken as it stands and the tax on the lines is ignored, hence
    // 21% with 9 and no 6% line.
    EXPECT_EQ(read({{"totals", {{"tax_breakdown", Json::array({{{"rate", 21.0}, {"tax_minor", 9}}})}}},
                    {"quote", {{"lines", Json::array({{{"tax_rate", 6}, {"tax_minor", 1}}})}}}})
                  .vatBreakdown,
              (QList<TicketVatLine>{{21.0, 9}}));

    const QString wrong = QStringLiteral("Valeur inattendue pour « %1 ».");
    // Containers of the wrong type are refused here, unlike the invoice and portal blocks above. A
    // null label is refused too, although a missing one reads as empty text. total_minor must be
    // an integer, so 12.0 fails where a discount of 40.7 is accepted and cut.
    const QList<std::pair<Json, QString>> failures{
        {Json{{"sale_uuid", 5}}, wrong.arg("sale_uuid")},
        {Json::object(), wrong.arg("sale_uuid")},
        {Json{{"sale_uuid", "s"}, {"quote", Json::array()}}, wrong.arg("quote")},
        {Json{{"sale_uuid", "s"}, {"totals", "x"}}, wrong.arg("totals")},
        {Json{{"sale_uuid", "s"}, {"quote", {{"lines", Json::object()}}}}, wrong.arg("lines")},
        {Json{{"sale_uuid", "s"}, {"quote", {{"lines", Json::array({3})}}}}, wrong.arg("lines")},
        {Json{{"sale_uuid", "s"}, {"quote", {{"lines", Json::array({{{"label", nullptr}}})}}}}, wrong.arg("label")},
        {Json{{"sale_uuid", "s"}, {"quote", {{"lines", Json::array({{{"quantity", "2"}}})}}}}, wrong.arg("quantity")},
        {Json{{"sale_uuid", "s"}, {"payments", "cash"}}, wrong.arg("payments")},
        {Json{{"sale_uuid", "s"}, {"payments", Json::array({{{"amount_minor", 1}}})}}, wrong.arg("method")},
        {Json{{"sale_uuid", "s"}, {"totals", {{"total_minor", 12.0}}}}, wrong.arg("total_minor")},
        {Json{{"sale_uuid", "s"}, {"totals", {{"tax_breakdown", Json::array({"21"})}}}}, wrong.arg("tax_breakdown")},
    };
    for (const auto& [response, failure] : failures) {
        SCOPED_TRACE(json::dump(response).toStdString());
        EXPECT_EQ(saleFailureOf(response), failure);
    }
}

TEST(TicketSale, amountsBeyondSixtyFourBitsAreNeverCastOrAddedUnchecked)
{
    const QDateTime now(QDate(2026, 3, 5), QTime(10, 0));
    const auto lines = [](Json list) { return Json{{"sale_uuid", "s"}, {"quote", {{"lines", std::move(list)}}}}; };
    // A tax past 64 bits, as a real or unsigned, counts as nothing; a half-cent tax is cut like any real.
    EXPECT_EQ(Ticket::fromSaleResponse(lines(Json::array({{{"tax_rate", 21}, {"tax_minor", 1e20}}, {{"tax_rate", 21}, {"tax_minor", 12.5}}})), now, {}, {})
                  .vatBreakdown,
              (QList<TicketVatLine>{{21.0, 12}}));
    // This is 2^64 − 1, the largest unsigned value. The rate keeps its line, with a tax of 0.
    EXPECT_EQ(Ticket::fromSaleResponse(lines(Json::array({{{"tax_rate", 6}, {"tax_minor", 18446744073709551615ull}}})), now, {}, {}).vatBreakdown,
              (QList<TicketVatLine>{{6.0, 0}}));
    // A quantity whose thousandths leave 64 bits reads as 0, never a wrapped count.
    EXPECT_EQ(Ticket::fromSaleResponse(lines(Json::array({{{"label", "Pain"}, {"quantity", 1e20}}})), now, {}, {}).items[0].quantityMillis, 0);
    // Sums that leave 64 bits are refused, never printed wrapped.
    const QString wrong = QStringLiteral("Valeur inattendue pour « %1 ».");
    // One such amount fits in a signed 64-bit integer, whose limit is about 9.22 × 10^18, but two
    // together do not. In the tax case 21 and 21.0 are the same rate, so the two amounts meet in
    // one sum.
    const qint64 big = 9'000'000'000'000'000'000;
    EXPECT_EQ(saleFailureOf(lines(Json::array({{{"tax_rate", 21}, {"tax_minor", big}}, {{"tax_rate", 21.0}, {"tax_minor", big}}}))),
              wrong.arg("tax_minor"));
    EXPECT_EQ(saleFailureOf(lines(Json::array({{{"label", "a"}, {"promo_minor", big}}, {{"label", "b"}, {"promo_minor", big}}}))),
              wrong.arg("promo_minor"));
    // A single oversized promotion is refused, whereas an oversized tax on a line counts as 0.
    EXPECT_EQ(saleFailureOf(lines(Json::array({{{"label", "a"}, {"promo_minor", 1e20}}}))), wrong.arg("promo_minor"));
    EXPECT_EQ(saleFailureOf(Json{{"sale_uuid", "s"}, {"change_minor", 1e20}}), wrong.arg("change_minor"));
    EXPECT_EQ(saleFailureOf(Json{{"sale_uuid", "s"}, {"totals", {{"discount_minor", -1e20}}}}), wrong.arg("discount_minor"));
    EXPECT_EQ(saleFailureOf(Json{{"sale_uuid", "s"}, {"totals", {{"total_minor", 1e20}}}}), wrong.arg("total_minor"));
}

TEST(TicketBlocks, writeTheirLines)
{
    // Covers the clean-up of the lines: values are trimmed, the address is split at its line
    // breaks with the blank line dropped, and the e-mail made of spaces gives no line.
    TicketIdentity identity{.legalName = QStringLiteral(" Le Parc "),
                            .address = QStringLiteral("Rue Haute 12\r\n\r\n1000 Bruxelles "),
                            .phone = QStringLiteral(" 02 123 "),
                            .email = QStringLiteral("  "),
                            .vatNumber = QStringLiteral("BE01"),
                            .companyNumber = QStringLiteral("0123")};
    // The legal name equals the store name once trimmed, so it is left out instead of being
    // printed twice. With another store name, below, it comes first.
    EXPECT_EQ(identity.lines(QStringLiteral("Le Parc")),
              (QStringList{"Rue Haute 12", "1000 Bruxelles", "Tél. 02 123", "TVA BE01", "BCE 0123"}));
    EXPECT_EQ(identity.lines(QStringLiteral("Autre")).first(), "Le Parc");

    // Points earned change the wording of the first line, from a plain balance to a gain followed
    // by the balance. The stamp line appears in the case that sets a required number of stamps.
    const QList<std::pair<TicketLoyalty, QStringList>> loyalty{
        {TicketLoyalty{.points = 120}, {"Solde : 120 points"}},
        {TicketLoyalty{.points = 130, .earnedPoints = 10}, {"+10 points · solde 130 points"}},
        {TicketLoyalty{.points = 0, .stamps = 3, .stampsRequired = 10}, {"Solde : 0 points", "Carte à tampons : 3 / 10"}},
    };
    for (const auto& [block, lines] : loyalty)
        EXPECT_EQ(block.lines(), lines);

    // With an offset, the day is that of the converted instant, not the one written: 23:30 at
    // -02:00 is 01:30 UTC on the 6th, and 00:30 at +02:00 is 22:30 UTC on the 5th. Without an
    // offset the written day stays. Text that is no date gives no label.
    const QList<std::pair<std::optional<QString>, std::optional<QString>>> valid{
        {QStringLiteral("2026-03-05"), QStringLiteral("05/03/2026")},
        {QStringLiteral("2026-03-05T23:30:00"), QStringLiteral("05/03/2026")},
        {QStringLiteral("2026-03-05T23:30:00-02:00"), QStringLiteral("06/03/2026")},
        {QStringLiteral("2026-03-06T00:30:00+02:00"), QStringLiteral("05/03/2026")},
        {QStringLiteral("bientôt"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [expiresOn, label] : valid)
        EXPECT_EQ(TicketPortalQr{.expiresOn = expiresOn}.validLabel(), label) << expiresOn.value_or("none").toStdString();
}
