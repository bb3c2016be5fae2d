// The totals screens make of received whole numbers: the prevention
// statistics' monthly sums, the invoice reminders' amounts and fees, the
// subtotals of a document's lines, what is left of a payment, the article
// counts of a web shop order. Each is a sum the server's numbers could push
// past qint64: it must come out as the exact sum or as none, never wrapped.
#include "fuzz_target.h"

#include <limits>

#include "core/utils/json.h"
#include "gestion/document_detail_view.h"
#include "gestion/invoice_reminders_page.h"
#include "gestion/payments_page.h"
#include "prevention/prevention_statistics_page.h"
#include "webshop/webshop_loader.h"
#include "webshop/webshop_orders_panel.h"

namespace {

using Wide = __int128;

bool fits(Wide value) { return value >= Wide(std::numeric_limits<qint64>::min()) && value <= Wide(std::numeric_limits<qint64>::max()); }

QList<Json> listOf(const Json& answer)
{
    QList<Json> items;
    const Json& list = answer.is_array() ? answer : json::at(answer, "data");
    if (list.is_array())
        for (const Json& item : list)
            items << item;
    return items;
}

void readPrevention(const QList<Json>& months)
{
    for (const char* key : prevention_stats::summedKeys()) {
        Wide exact = 0;
        bool passed = false;
        for (const Json& month : months) {
            exact += prevention_stats::_count(json::at(month, key));
            passed = passed || !fits(exact);
        }
        const std::optional<qint64> sum = prevention_stats::_sum(months, key);
        fuzzCheck(passed ? !sum : sum && Wide(*sum) == exact, "a monthly sum is exact or none");
    }
}

void readReminders(const QList<Json>& rows)
{
    Wide due = 0;
    Wide fees = 0;
    bool passed = false;
    for (const Json& row : rows) {
        due += InvoiceRemindersPage::_minor(json::at(json::objectAt(row, "invoice"), "balance_minor"));
        passed = passed || !fits(due);
        const Json rowFees = json::objectAt(row, "fees");
        const std::optional<qint64> rowSum = InvoiceRemindersPage::_fees(rowFees);
        const Wide exactRow = Wide(InvoiceRemindersPage::_minor(json::at(rowFees, "indemnity_minor")))
            + InvoiceRemindersPage::_minor(json::at(rowFees, "interest_minor"));
        fuzzCheck(fits(exactRow) ? rowSum && Wide(*rowSum) == exactRow : !rowSum, "a row's fees are exact or none");
        // Only a JSON true lets the fees be claimed.
        if (json::isTrue(rowFees, "allowed")) {
            fees += exactRow;
            passed = passed || !fits(exactRow) || !fits(fees);
        }
    }
    const std::optional<InvoiceRemindersPage::Totals> totals = InvoiceRemindersPage::_totals(rows);
    if (totals)
        fuzzCheck(!passed && Wide(totals->due) == due && Wide(totals->fees) == fees, "reminder totals are exact");
}

void readDocument(const Json& answer)
{
    // Only whether a total passed or not: the view's own rules pick the lines.
    (void)DocumentDetailView::_subtotals(listOf(json::at(answer, "lines")).isEmpty() ? listOf(answer)
                                                                                     : listOf(json::at(answer, "lines")));
}

void readPayments(const QList<Json>& payments)
{
    for (const Json& payment : payments) {
        const Wide exact = Wide(paymentMinor(payment, "amount_minor")) - paymentMinor(payment, "allocated_minor");
        const std::optional<qint64> remaining = paymentRemaining(payment);
        fuzzCheck(fits(exact) ? remaining && Wide(*remaining) == exact : !remaining, "what is left of a payment is exact or none");
    }
}

} // namespace

TISKREL_FUZZ_TARGET(received_totals)
{
    FuzzBytes input(data, size);
    const auto answer = json::tryParse(input.rest());
    if (!answer)
        return 0;
    const QList<Json> items = listOf(*answer);
    readPrevention(json::objectsAt(*answer, "monthly").isEmpty() ? items : json::objectsAt(*answer, "monthly"));
    readReminders(items);
    readDocument(*answer);
    readPayments(items);
    (void)WebshopOrderTile::mutedLine(answer->is_object() ? *answer : Json::object());
    for (const Json& item : items)
        (void)WebshopOrderTile::mutedLine(item);
    return 0;
}
