/*
 * Fetches the statistics of a period from the service and turns the single JSON answer into a
 * StatsReport with French labels. The query's granularity and filters are translated first, then
 * reportOf reads the lists, joins receipts to sales and builds the key figures, the series and the
 * tables. Rows of the client and product tables carry a filter key and value, under the same keys
 * that load looks up in the next query, so a chosen row can narrow the following report.
 */
#include "stats/sources/gestion_stats_source.h"
#include "core/utils/checked_number.h"
#include "core/utils/figures.h"

#include "stats/sources/stats_readers.h"

#include <QHash>

#include <cmath>

namespace {

namespace sr = stats_read;

// With no default in the switch, a compiler can warn when a granularity is added and not handled;
// the last return answers for a value outside the enum.
QString gestionStatsWord(StatsGranularity granularity)
{
    switch (granularity) {
    case StatsGranularity::day: return QStringLiteral("jour");
    case StatsGranularity::week: return QStringLiteral("semaine");
    case StatsGranularity::month: return QStringLiteral("mois");
    }
    return QStringLiteral("jour");
}

// The first entry with the key wins, so the list holds one value at most. No entry gives an empty
// list, but an entry with an empty value is still passed on.
QStringList gestionStatsFilter(const StatsQuery& query, const QString& key)
{
    for (const auto& [k, v] : query.filters)
        if (k == key)
            return {v};
    return {};
}

// Whole quantities as digits, others with two decimals and a comma; a
// quantity past 64 bits is written whole, never cast.
QString gestionStatsQuantity(double quantity)
{
    // 3 gives "3" and 2.5 gives "2,50".
    return figures::fixed(quantity, quantity == std::trunc(quantity) ? 0 : 2);
}

// Makes a row that can act as a filter when the entry has an id. With a null id the three filter
// fields stay empty and the row only shows its cells.
StatsRow gestionStatsRow(QList<QString> cells, const Json& entry, const char* idKey, const char* filterKey)
{
    StatsRow row{std::move(cells), {}, {}, {}};
    const Json& id = json::at(entry, idKey);
    if (!id.is_null()) {
        row.filterKey = QString::fromLatin1(filterKey);
        row.filterValue = sr::text(id);
        row.filterLabel = sr::text(json::at(entry, "libelle"));
    }
    return row;
}

QString gestionStatsTextOrDash(const Json& value) { return value.is_null() ? QStringLiteral("—") : sr::text(value); }

} // namespace

GestionStatsSource::GestionStatsSource(GestionService service) : _service(std::move(service)) {}

QCoro::Task<StatsReport> GestionStatsSource::load(StatsQuery query) const
{
    // Copied into the coroutine's frame before the wait, and reportOf is static, so nothing after
    // the answer arrives depends on this object still existing.
    const GestionService service = _service;
    const Json data = co_await service.statistics(sr::isoDay(query.period.start), sr::isoDay(query.period.end), gestionStatsWord(query.granularity),
                                                  gestionStatsFilter(query, QStringLiteral("client")),
                                                  gestionStatsFilter(query, QStringLiteral("product")));
    co_return reportOf(data);
}

StatsReport GestionStatsSource::reportOf(const Json& data)
{
    // Every list is checked first: a wrong kind fails the whole load.
    const QList<Json> sales = sr::strictObjects(json::at(data, "serie_ventes"));
    const QList<Json> receipts = sr::strictObjects(json::at(data, "serie_encaissements"));
    const QList<Json> clients = sr::strictObjects(json::at(data, "par_client"));
    const QList<Json> products = sr::strictObjects(json::at(data, "par_produit"));
    const QList<Json> methods = sr::strictObjects(json::at(data, "par_moyen"));
    const QList<Json> overdue = sr::strictObjects(json::at(data, "factures_en_retard"));
    const Json kpis = sr::object(json::at(data, "kpis"));
    const Json previous = sr::object(json::at(data, "precedents"));

    // Receipts by their "cle", for the join with the sales below. If a key comes twice, insert
    // keeps the later amount and does not add the two.
    QHash<QString, double> received;
    for (const Json& entry : receipts)
        received.insert(sr::text(json::at(entry, "cle")), sr::number(json::at(entry, "encaisse")));

    StatsReport report;
    // The order here is the order of the key figures. A figure without the money flag is shown as
    // a whole number; outstanding and late amounts are marked so that a rise counts as bad.
    const struct {
        const char* label;
        const char* key;
        bool money;
        bool higherIsBetter;
    } figures[] = {
        {"Chiffre d’affaires HTVA", "ca_ht", true, true},   {"Encaissé", "encaisse", true, true},
        {"Encours clients", "encours", true, false},        {"En retard", "en_retard_minor", true, false},
        {"Panier moyen", "panier_moyen", true, true},       {"TVA collectée", "tva_collectee", true, true},
        {"Factures émises", "nb_factures", false, true},
    };
    for (const auto& figure : figures) {
        const double value = sr::number(json::at(kpis, figure.key));
        // Cuts the fraction off, so 12.9 shows "12"; a number that truncated can't give back shows
        // "0".
        const QString shown = figure.money ? statsMoney(value) : QString::number(checked::truncated(value).value_or(0));
        // The change is worked out from the raw numbers, not from the shown text, so formatting
        // doesn't distort it.
        report.kpis.append(StatsKpi{QString::fromUtf8(figure.label), shown, statsChange(value, sr::number(json::at(previous, figure.key))),
                                    figure.higherIsBetter});
    }

    // The sales set the points of the series: without them there is none, even if receipts came.
    if (!sales.isEmpty()) {
        StatsSeries series{QStringLiteral("Chiffre d’affaires et encaissements"), {}, {}, [](double value) { return statsMoney(value); }};
        StatsLine turnover{QStringLiteral("CA HTVA"), {}};
        StatsLine cash{QStringLiteral("Encaissé"), {}};
        for (const Json& point : sales) {
            series.labels.append(sr::text(json::at(point, "libelle")));
            turnover.values.append(sr::number(json::at(point, "ca_ht")));
            // A point without receipts gets 0, which keeps both lines as long as the labels. With
            // sales A and B and a receipt of 500 for B, cash is 0, 500; a receipt whose key has no
            // sale is left out of the line.
            cash.values.append(received.value(sr::text(json::at(point, "cle")), 0));
        }
        // The list copies both lines, so this has to come after the loop that fills them.
        series.lines = {turnover, cash};
        report.series = series;
    }

    // Cells are matched to columns by position alone, so a column added or moved in any of these
    // tables needs the same change in its rows.
    StatsTable best{QStringLiteral("Meilleurs clients"), {QStringLiteral("Client"), QStringLiteral("Documents"), QStringLiteral("CA HTVA")}, {}, {}, {}};
    for (const Json& entry : clients)
        best.rows.append(gestionStatsRow({sr::text(json::at(entry, "libelle")), sr::text(json::at(entry, "documents")),
                                          statsMoney(sr::number(json::at(entry, "montant")))},
                                         entry, "client_uuid", "client"));
    StatsTable bestProducts{QStringLiteral("Meilleurs produits"),
                            {QStringLiteral("Produit"), QStringLiteral("Quantité"), QStringLiteral("Montant HTVA")}, {}, {}, {}};
    for (const Json& entry : products)
        bestProducts.rows.append(gestionStatsRow({sr::text(json::at(entry, "libelle")), gestionStatsQuantity(sr::number(json::at(entry, "quantite"))),
                                                  statsMoney(sr::number(json::at(entry, "montant")))},
                                                 entry, "product_uuid", "product"));
    // These rows get no filter key, as load passes on only the client and product filters.
    StatsTable byMethod{QStringLiteral("Encaissements par moyen de paiement"), {QStringLiteral("Moyen"), QStringLiteral("Montant")}, {}, {}, {}};
    for (const Json& entry : methods)
        byMethod.rows.append(StatsRow{{_paymentMethod(sr::text(json::at(entry, "moyen"))), statsMoney(sr::number(json::at(entry, "montant")))}, {}, {}, {}});
    StatsTable late{QStringLiteral("Factures en retard"),
                    {QStringLiteral("Facture"), QStringLiteral("Client"), QStringLiteral("Échéance"), QStringLiteral("Solde")}, {}, {}, {}};
    for (const Json& entry : overdue)
        late.rows.append(StatsRow{{gestionStatsTextOrDash(json::at(entry, "numero")), gestionStatsTextOrDash(json::at(entry, "client")),
                                   sr::dateCell(json::at(entry, "echeance")), statsMoney(sr::number(json::at(entry, "solde")))},
                                  {}, {}, {}});
    // Tables without rows are kept, so the report has the same tables in the same order whatever
    // the answer holds.
    report.tables = {best, bestProducts, byMethod, late};
    return report;
}

// Several codes share a label, but rows are not merged: "transfer" and "bank_transfer" make two
// rows, both named "Virement".
QString GestionStatsSource::_paymentMethod(const QString& code)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("bank_transfer"), QStringLiteral("Virement")}, {QStringLiteral("transfer"), QStringLiteral("Virement")},
        {QStringLiteral("virement"), QStringLiteral("Virement")},      {QStringLiteral("cash"), QStringLiteral("Espèces")},
        {QStringLiteral("especes"), QStringLiteral("Espèces")},        {QStringLiteral("card"), QStringLiteral("Carte")},
        {QStringLiteral("carte"), QStringLiteral("Carte")},            {QStringLiteral("bancontact"), QStringLiteral("Bancontact")},
        {QStringLiteral("domiciliation"), QStringLiteral("Domiciliation")}, {QStringLiteral("direct_debit"), QStringLiteral("Domiciliation")},
        {QStringLiteral("cheque"), QStringLiteral("Chèque")},          {QStringLiteral("check"), QStringLiteral("Chèque")},
    };
    if (code.isEmpty())
        return QStringLiteral("—");
    // The lookup is case-sensitive: "cash" gives "Espèces", while "CASH" isn't found and falls
    // through to the line below.
    if (const auto found = labels.constFind(code); found != labels.cend())
        return *found;
    // An unknown code is shown with only its first letter changed: "voucher" becomes "Voucher".
    return code.left(1).toUpper() + code.mid(1);
}
