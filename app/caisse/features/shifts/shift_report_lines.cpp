/*
 * Flattens a session report into one ordered list of rows, each with a printed and a screen label,
 * then picks one of the labels and formats the amount. The full printout, the sales summary and
 * the screen share the same builder, so their order and figures can't drift apart. Returns,
 * refunds, discounts and withdrawals are negated here, while the net total, the expected amounts
 * and the variances are shown as the server gave them.
 */
#include "caisse/features/shifts/shift_report_lines.h"

#include "caisse/features/shifts/shift.h"
#include "caisse/features/shifts/shift_format.h"

namespace {

struct ReportRowsBuilder {
    QList<ShiftReportRow> rows;

    void heading(const QString& print, const QString& screen) { rows.append({print, screen, std::nullopt, true, true}); }
    void heading(const QString& label) { heading(label, label); }
    void amount(const QString& print, const QString& screen, qint64 cents, bool bold = false)
    {
        rows.append({print, screen, cents, bold, false});
    }
    void amount(const QString& label, qint64 cents, bool bold = false) { amount(label, label, cents, bold); }
};

// Tests the amount for presence, not for zero: a row of 0 cents still gets a formatted zero, and a
// heading, which has no amount, gets an empty right side.
QList<PrintRow> rowsWithLabels(const QList<ShiftReportRow>& rows, bool printed)
{
    QList<PrintRow> lines;
    lines.reserve(rows.size());
    for (const ShiftReportRow& row : rows)
        lines.append({printed ? row.printLabel : row.screenLabel, row.amountMinor ? formatMinor(*row.amountMinor) : QString(),
                      row.bold, row.heading});
    return lines;
}

} // namespace

QList<ShiftReportRow> _reportPrintLines(const ShiftReport& report, bool stopAfterPayments)
{
    ReportRowsBuilder out;
    const auto& sales = report.sales;
    const auto& returns = report.returns;
    out.amount(QStringLiteral("Ventes (%1)").arg(sales.count), sales.totalMinor);
    // Negated so that sales and returns read as the two terms of the net below: returns of 500 are
    // listed as -500 cents.
    out.amount(QStringLiteral("Retours (%1)").arg(returns.count), -returns.totalMinor);
    out.amount(QStringLiteral("Total net"), report.netMinor, true);

    const auto& orders = report.orders;
    // Without counter orders the whole section is left out. Once one figure is non-zero, deposits
    // and balances both appear, even at zero.
    if (orders.depositsMinor != 0 || orders.balancesMinor != 0 || orders.refundsMinor != 0) {
        out.heading(QStringLiteral("Commandes au comptoir"));
        out.amount(QStringLiteral("Acomptes"), orders.depositsMinor);
        out.amount(QStringLiteral("Soldes au retrait"), orders.balancesMinor);
        if (orders.refundsMinor > 0)
            out.amount(QStringLiteral("Acomptes rembourses"), QStringLiteral("Acomptes remboursés"), -orders.refundsMinor);
    }

    // The list of single promotions sits inside this block too, so it appears only when one of
    // these three totals is above zero.
    if (sales.discountMinor > 0 || sales.promoMinor > 0 || returns.promoMinor > 0) {
        out.heading(QStringLiteral("Remises"));
        if (sales.discountMinor > 0)
            out.amount(QStringLiteral("Remises accordees"), QStringLiteral("Remises accordées"), -sales.discountMinor);
        if (sales.promoMinor > 0)
            out.amount(QStringLiteral("dont promotions"), -sales.promoMinor);
        if (returns.promoMinor > 0) {
            out.amount(QStringLiteral("Promotions reprises"), returns.promoMinor);
            // What was taken back offsets what was granted: 1000 granted and 300 taken back give
            // 300 - 1000 = -700 cents.
            out.amount(QStringLiteral("Promotions nettes"), returns.promoMinor - sales.promoMinor, true);
        }
        for (const PromotionTotals& promotion : report.promotions) {
            const QString label = QStringLiteral("%1 (%2)").arg(promotion.label).arg(promotion.count);
            out.amount(label, QStringLiteral("· ") + label, -promotion.discountMinor);
        }
    }

    out.heading(QStringLiteral("Moyens de paiement"));
    for (const PaymentTotals& payment : report.payments)
        out.amount(paymentMethodLabel(payment.method), payment.netMinor);
    // The sales summary ends here, without VAT, drawer or cash machine rows.
    if (stopAfterPayments)
        return out.rows;

    out.heading(QStringLiteral("TVA par taux"));
    for (const VatTotals& entry : report.vat) {
        const QString rate = vatRateText(entry.vatRate);
        const QString ht = formatMinor(entry.htMinor);
        // The row's amount is the tax. The base has no column of its own, so it travels inside the
        // label, already formatted.
        out.amount(rate + QStringLiteral(" HT ") + ht, rate + QStringLiteral(" · HT ") + ht, entry.taxMinor);
    }

    const auto& cash = report.cash;
    out.heading(QStringLiteral("Tiroir (especes)"), QStringLiteral("Tiroir (espèces)"));
    out.amount(QStringLiteral("Fond initial"), cash.openingFundMinor);
    out.amount(QStringLiteral("Ventes en especes"), QStringLiteral("Ventes en espèces"), cash.salesMinor);
    if (cash.ordersMinor != 0)
        out.amount(QStringLiteral("Commandes en especes"), QStringLiteral("Commandes en espèces"), cash.ordersMinor);
    out.amount(QStringLiteral("Remb. en especes"), QStringLiteral("Remboursements en espèces"), -cash.refundsMinor);
    out.amount(QStringLiteral("Apports"), cash.inMinor);
    out.amount(QStringLiteral("Retraits"), -cash.outMinor);
    out.amount(QStringLiteral("Especes theoriques"), QStringLiteral("Espèces théoriques"), cash.expectedMinor, true);
    // The variance row depends on the count alone: without a count there is nothing to compare,
    // and a count that came without a variance shows zero.
    if (cash.countedMinor) {
        out.amount(QStringLiteral("Especes comptees"), QStringLiteral("Espèces comptées"), *cash.countedMinor);
        out.amount(QStringLiteral("Ecart"), QStringLiteral("Écart"), cash.varianceMinor.value_or(0), true);
    }

    if (report.cashdro) {
        const CashdroTotals& machine = *report.cashdro;
        out.heading(QStringLiteral("Monnayeur (CashDro)"));
        // Each optional machine figure gets its row only when it is present, so a missing one is
        // not mistaken for zero.
        if (machine.openingMinor)
            out.amount(QStringLiteral("Contenu ouverture"), QStringLiteral("Contenu à l’ouverture"), *machine.openingMinor);
        // The drawer lists its order takings on a row of their own; here they are added to the
        // sales, so 2000 and 500 show as 2500 cents.
        out.amount(QStringLiteral("Ventes monnayeur"), QStringLiteral("Ventes au monnayeur"), machine.salesMinor + machine.ordersMinor);
        out.amount(QStringLiteral("Remb. monnayeur"), QStringLiteral("Remboursements"), -machine.refundsMinor);
        out.amount(QStringLiteral("Chargements"), machine.inMinor);
        out.amount(QStringLiteral("Retraits"), -machine.outMinor);
        if (machine.expectedMinor)
            out.amount(QStringLiteral("Contenu attendu"), *machine.expectedMinor, true);
        if (machine.countedMinor)
            out.amount(QStringLiteral("Contenu releve"), QStringLiteral("Contenu relevé"), *machine.countedMinor);
        if (machine.varianceMinor)
            out.amount(QStringLiteral("Ecart monnayeur"), QStringLiteral("Écart monnayeur"), *machine.varianceMinor, true);
    }
    return out.rows;
}

QList<PrintRow> reportPrintLines(const ShiftReport& report) { return rowsWithLabels(_reportPrintLines(report, false), true); }

QList<PrintRow> salesSummaryPrintLines(const ShiftReport& report) { return rowsWithLabels(_reportPrintLines(report, true), true); }

QList<PrintRow> reportScreenLines(const ShiftReport& report) { return rowsWithLabels(_reportPrintLines(report, false), false); }
