/*
 * Builds the order report in four forms from one JSON answer and asks the server for its PDF. A
 * load turns the query into a request, awaits the answer and passes it to reportOf, which checks
 * its shape, builds the tables of all four variants and keeps those whose tag equals the chosen
 * one. The three PDF methods end in a single one, which sends the same period, source and store
 * with the variant as its report. The helpers in the unnamed namespace turn JSON values into cell
 * texts and share nothing but constant strings.
 */
#include "stats/sources/order_report_stats_source.h"

#include "core/utils/background_write.h"

#include "core/utils/checked_number.h"
#include "core/utils/exceptions.h"
#include "core/utils/figures.h"
#include "stats/sources/stats_readers.h"

#include <cmath>

namespace {

namespace sr = stats_read;

// These words tag the tables and are also values of the report filter, and reportOf compares the
// two for equality. "categories" and "quantities" are written out both in their table builder and
// in reportVariants, so a change in one place must be made in the other.
const QString kOrderClients = QStringLiteral("clients");
const QString kOrderPreparation = QStringLiteral("preparation");
const QString kOrderNoCategory = QStringLiteral("Sans catégorie");

// The first non-empty value under the key wins. An empty value counts as no choice, so a list
// holding source "" and then source "webshop" gives "webshop".
std::optional<QString> orderReportFilter(const StatsQuery& query, const QString& key)
{
    for (const auto& [k, v] : query.filters)
        if (k == key && !v.isEmpty())
            return v;
    return std::nullopt;
}

QString orderReportOr(const Json& value, const QString& fallback)
{
    const QString written = sr::text(value);
    return written.isEmpty() ? fallback : written;
}

// Minor units are rounded to a whole number first, halves away from zero: 1234.5 becomes 1235
// before it is formatted.
QString orderReportMoney(const Json& value) { return statsMoney(std::round(sr::number(value))); }
QString orderReportWhole(const Json& value) { return QString::number(checked::rounded(sr::number(value)).value_or(0)); }
QString orderReportQuantity(const Json& value) { return OrderReportStatsSource::quantityText(sr::number(value)); }
QString orderReportWeight(const Json& value)
{
    const double weight = sr::number(value);
    // Zero, a negative weight or NaN fails the comparison and leaves the cell empty instead of
    // showing "0 kg".
    return weight > 0 ? OrderReportStatsSource::quantityText(weight) + QStringLiteral(" kg") : QString();
}

// Entries by the text of one key, groups in the order each value first occurs.
QList<std::pair<QString, QList<Json>>> orderReportGroups(const QList<Json>& entries, const char* key)
{
    QList<std::pair<QString, QList<Json>>> groups;
    // Only a null category gets the "Sans catégorie" name; a null under another key is grouped
    // under an empty name.
    const bool category = qstrcmp(key, "category") == 0;
    for (const Json& entry : entries) {
        const Json& value = json::at(entry, key);
        const QString name = value.is_null() ? (category ? kOrderNoCategory : QString()) : sr::text(value);
        // The linear search keeps the groups in first-seen order, and entries need not be
        // adjacent: categories A, B, A give group A with two entries, then B with one.
        auto group = std::find_if(groups.begin(), groups.end(), [&name](const auto& g) { return g.first == name; });
        if (group == groups.end())
            groups.append({name, {entry}});
        else
            group->second.append(entry);
    }
    return groups;
}

StatsTable orderReportTable(QString title, QList<QString> columns, const QString& variant)
{
    return StatsTable{std::move(title), std::move(columns), {}, variant, {}};
}

void orderReportAdd(StatsTable& table, QList<QString> cells) { table.rows.append(StatsRow{std::move(cells), {}, {}, {}}); }

// Two shapes of answer are accepted. With order_details there is one table per order, all under
// the clients tag; without it the by_client summary gives a single table. The key's presence
// decides, not its content: an empty order_details list gives no table, and the summary is not
// used instead.
QList<StatsTable> orderReportClients(const Json& data)
{
    QList<StatsTable> tables;
    if (json::has(data, "order_details")) {
        for (const Json& order : json::objectsAt(data, "order_details")) {
            StatsTable table = orderReportTable(
                sr::dateCell(json::at(order, "date")) + QStringLiteral(" · ") + orderReportOr(json::at(order, "client_name"), QStringLiteral("Client non renseigné")),
                {QStringLiteral("Produit"), QStringLiteral("Catégorie"), QStringLiteral("Qté"), QStringLiteral("Unité"), QStringLiteral("P.U. HT"),
                 QStringLiteral("Total TTC")},
                kOrderClients);
            QString subtitle = QStringLiteral("Commande ") + sr::text(json::at(order, "number"));
            if (const QString note = sr::text(json::at(order, "note")); !note.isEmpty())
                subtitle += QLatin1Char('\n') + note;
            table.subtitle = subtitle;
            for (const Json& line : json::objectsAt(order, "lines"))
                orderReportAdd(table, {sr::text(json::at(line, "product_name")), orderReportOr(json::at(line, "category"), kOrderNoCategory),
                                       orderReportQuantity(json::at(line, "quantity")), sr::text(json::at(line, "unit")),
                                       orderReportMoney(json::at(line, "unit_price_minor")), orderReportMoney(json::at(line, "total_minor"))});
            // The total comes from the order itself, not from adding up the lines. The blank cells
            // keep it under the sixth column, so they must follow a change of columns.
            orderReportAdd(table, {QStringLiteral("Total commande"), {}, {}, {}, {}, orderReportMoney(json::at(order, "total_minor"))});
            tables.append(table);
        }
        return tables;
    }
    const Json byClient = sr::object(json::at(data, "by_client"));
    StatsTable table = orderReportTable(QStringLiteral("Par date et client"),
                                        {QStringLiteral("Date"), QStringLiteral("Client"), QStringLiteral("Cmd."), QStringLiteral("Montant")}, kOrderClients);
    for (const Json& row : json::objectsAt(byClient, "rows"))
        orderReportAdd(table, {sr::dateCell(json::at(row, "date")), orderReportOr(json::at(row, "client_name"), QStringLiteral("Client non renseigné")),
                               orderReportWhole(json::at(row, "orders")), orderReportMoney(json::at(row, "total_minor"))});
    orderReportAdd(table, {QStringLiteral("Total"), {}, orderReportWhole(json::at(byClient, "total_orders")),
                           orderReportMoney(json::at(byClient, "total_minor"))});
    return {table};
}

// Works like orderReportClients: category_products gives one table per category, in order of first
// occurrence, and without that key the by_category_client summary is used. The detailed tables
// have no total row.
QList<StatsTable> orderReportCategories(const Json& data)
{
    const QString variant = QStringLiteral("categories");
    QList<StatsTable> tables;
    if (json::has(data, "category_products")) {
        for (const auto& [category, entries] : orderReportGroups(json::objectsAt(data, "category_products"), "category")) {
            StatsTable table = orderReportTable(category, {QStringLiteral("Client"), QStringLiteral("Produit"), QStringLiteral("Qté"),
                                                           QStringLiteral("Unité"), QStringLiteral("Total TTC")},
                                                variant);
            for (const Json& entry : entries)
                orderReportAdd(table, {sr::text(json::at(entry, "client_name")), sr::text(json::at(entry, "product_name")),
                                       orderReportQuantity(json::at(entry, "quantity")), sr::text(json::at(entry, "unit")),
                                       orderReportMoney(json::at(entry, "total_minor"))});
            tables.append(table);
        }
        return tables;
    }
    const Json byCategory = sr::object(json::at(data, "by_category_client"));
    StatsTable table = orderReportTable(QStringLiteral("Par catégorie et client"),
                                        {QStringLiteral("Catégorie"), QStringLiteral("Client"), QStringLiteral("Qté"), QStringLiteral("Montant")}, variant);
    for (const Json& row : json::objectsAt(byCategory, "rows"))
        orderReportAdd(table, {orderReportOr(json::at(row, "category"), kOrderNoCategory),
                               orderReportOr(json::at(row, "client_name"), QStringLiteral("Client non renseigné")),
                               orderReportQuantity(json::at(row, "quantity")), orderReportMoney(json::at(row, "total_minor"))});
    orderReportAdd(table, {QStringLiteral("Total"), {}, orderReportQuantity(json::at(byCategory, "total_quantity")),
                           orderReportMoney(json::at(byCategory, "total_minor"))});
    return {table};
}

// One table holds three levels: a date row, an indented category row, then product rows whose
// first cell is empty. Two products of one day in different categories make five rows: date,
// category, product, category, product.
StatsTable orderReportQuantities(const Json& data)
{
    StatsTable table = orderReportTable(QStringLiteral("Quantités par date, catégorie et produit"),
                                        {QStringLiteral("Date / catégorie"), QStringLiteral("Produit"), QStringLiteral("Qté"), QStringLiteral("Unité"),
                                         QStringLiteral("Poids")},
                                        QStringLiteral("quantities"));
    for (const auto& [date, entries] : orderReportGroups(json::objectsAt(data, "product_quantities"), "date")) {
        // Grouping has turned the date into text, so it is wrapped as JSON again for dateCell,
        // which takes a JSON value.
        orderReportAdd(table, {sr::dateCell(Json(json::str(date))), {}, {}, {}, {}});
        for (const auto& [category, products] : orderReportGroups(entries, "category")) {
            orderReportAdd(table, {QStringLiteral("  ") + category, {}, {}, {}, {}});
            for (const Json& entry : products)
                orderReportAdd(table, {{}, orderReportOr(json::at(entry, "product_name"), QStringLiteral("Produit non renseigné")),
                                       orderReportQuantity(json::at(entry, "quantity")), sr::text(json::at(entry, "unit")),
                                       orderReportWeight(json::at(entry, "estimated_weight_kg"))});
        }
    }
    return table;
}

StatsTable orderReportPreparation(const Json& preparation)
{
    StatsTable table = orderReportTable(QStringLiteral("Préparation par date et catégorie"),
                                        {QStringLiteral("Date"), QStringLiteral("Catégorie"), QStringLiteral("Produit"), QStringLiteral("À préparer"),
                                         QStringLiteral("Poids"), QStringLiteral("Clients")},
                                        kOrderPreparation);
    for (const Json& group : json::objectsAt(preparation, "groups"))
        for (const Json& line : json::objectsAt(group, "lines")) {
            // The clients of a line are packed into one cell, for example "Client · 2, Client · 3"
            // when both names are empty.
            QStringList clients;
            for (const Json& client : json::objectsAt(line, "clients"))
                clients.append(orderReportOr(json::at(client, "client_name"), QStringLiteral("Client")) + QStringLiteral(" · ")
                               + orderReportQuantity(json::at(client, "quantity")));
            // Trimming removes the space left after the number when the unit is empty.
            const QString amount = (orderReportQuantity(json::at(line, "quantity")) + QLatin1Char(' ') + sr::text(json::at(line, "unit"))).trimmed();
            orderReportAdd(table, {sr::dateCell(json::at(group, "date")), orderReportOr(json::at(group, "category"), kOrderNoCategory),
                                   orderReportOr(json::at(line, "product_name"), QStringLiteral("Produit non renseigné")), amount,
                                   orderReportWeight(json::at(line, "weight_kg")), clients.join(QStringLiteral(", "))});
        }
    return table;
}

// Fills what load and the PDF export have in common. report and category are left unset because
// the two callers choose them differently. Without a source filter the request asks for
// "store_order", the first option of the source filter that reportOf offers.
GestionOrderReportFilter orderReportRequest(const StatsQuery& query)
{
    GestionOrderReportFilter filter;
    filter.source = orderReportFilter(query, QStringLiteral("source")).value_or(QStringLiteral("store_order"));
    filter.from = sr::isoDay(query.period.start);
    filter.to = sr::isoDay(query.period.end);
    filter.storeUuid = orderReportFilter(query, QStringLiteral("store_uuid"));
    return filter;
}

} // namespace

OrderReportStatsSource::OrderReportStatsSource(GestionService service) : _service(std::move(service)) {}

StatsTextMap OrderReportStatsSource::reportVariants() const
{
    return {{kOrderClients, QStringLiteral("Commandes par date et client")},
            {QStringLiteral("categories"), QStringLiteral("Commandes par catégorie et client")},
            {QStringLiteral("quantities"), QStringLiteral("Quantités par date, catégorie et produit")},
            {kOrderPreparation, QStringLiteral("Préparation par date et catégorie")}};
}

QString OrderReportStatsSource::selectedVariant(const StatsQuery& query)
{
    return orderReportFilter(query, QStringLiteral("report")).value_or(kOrderClients);
}

QString OrderReportStatsSource::quantityText(double quantity)
{
    // The kit's figures: three decimals at most, grouped, never "-0".
    return figures::number(quantity, 3);
}

QCoro::Task<StatsReport> OrderReportStatsSource::load(StatsQuery query) const
{
    // The service is copied into the coroutine's frame, and nothing after the co_await reads this
    // object: reportOf and selectedVariant are static and work on the answer and the query alone.
    const GestionService service = _service;
    GestionOrderReportFilter filter = orderReportRequest(query);
    // Without a report choice this field stays unset in the request, while the display falls back
    // to the clients variant.
    filter.report = orderReportFilter(query, QStringLiteral("report"));
    filter.category = orderReportFilter(query, QStringLiteral("category"));
    const Json data = co_await service.orderReport(filter);
    co_return reportOf(data, selectedVariant(query));
}

StatsReport OrderReportStatsSource::reportOf(const Json& data, const QString& variant)
{
    const Json kpis = sr::strictObject(json::at(data, "kpis"));
    // The results of these two calls are dropped; the table builders read the same objects again
    // through sr::object.
    sr::strictObject(json::at(data, "by_client"));
    sr::strictObject(json::at(data, "by_category_client"));
    const Json preparation = sr::strictObject(json::at(data, "preparation"));
    const QList<Json> categories = sr::strictElements(json::at(preparation, "categories"));
    const Json& scope = json::at(data, "scope_label");
    // The scope label may be null or a text. Another type ends in a FormatException before any
    // table is built.
    if (!scope.is_null() && !scope.is_string())
        throw FormatException(sr::unexpectedAnswer());

    // All four variants are built and then filtered by tag, so one tag may bring several tables,
    // such as one per order. An unknown variant brings none, yet the key figures and filters are
    // still filled.
    QList<StatsTable> all = orderReportClients(data);
    all += orderReportCategories(data);
    all.append(orderReportQuantities(data));
    all.append(orderReportPreparation(preparation));

    StatsReport report;
    report.kpis = {StatsKpi{QStringLiteral("Commandes"), orderReportWhole(json::at(kpis, "orders")), std::nullopt, true},
                   StatsKpi{QStringLiteral("Clients"), orderReportWhole(json::at(kpis, "clients")), std::nullopt, true},
                   StatsKpi{QStringLiteral("Montant TTC"), orderReportMoney(json::at(kpis, "total_minor")), std::nullopt, true}};
    for (const StatsTable& table : all)
        if (table.variant == variant)
            report.tables.append(table);

    // The option values come back in the query's source filter, so "store_order" must stay in step
    // with the default in orderReportRequest.
    report.filters.append(StatsFilter{QStringLiteral("source"), QStringLiteral("Origine"),
                                      {{QStringLiteral("store_order"), QStringLiteral("Commandes magasin")},
                                       {QStringLiteral("webshop"), QStringLiteral("Webshop")},
                                       {QStringLiteral("manual"), QStringLiteral("Saisies dans Gestion")},
                                       {QStringLiteral("all"), QStringLiteral("Toutes")}}});
    // The store filter is offered only when the answer holds an array of stores; an empty array
    // still gives the filter, with no options.
    if (const Json& stores = json::at(data, "stores"); stores.is_array()) {
        StatsFilter store{QStringLiteral("store_uuid"), QStringLiteral("Magasin"), {}};
        for (const Json& entry : json::objects(stores))
            store.options.append({sr::text(json::at(entry, "id")), sr::text(json::at(entry, "name"))});
        report.filters.append(store);
    }
    // The category filter appears only for the preparation variant. A category's name is both its
    // value and its label, so the text shown is also what a request sends.
    if (variant == kOrderPreparation) {
        StatsFilter category{QStringLiteral("category"), QStringLiteral("Catégorie à préparer"), {}};
        for (const Json& name : categories)
            category.options.append({sr::text(name), sr::text(name)});
        report.filters.append(category);
    }
    if (scope.is_string())
        report.scopeLabel = sr::text(scope);
    return report;
}

// The plain export uses the clients variant whatever the query's report filter says, because
// pdfVariantWithProgress takes its report from the variant argument alone.
QCoro::Task<QByteArray> OrderReportStatsSource::pdf(StatsQuery query) const { return pdfVariant(std::move(query), kOrderClients); }

QCoro::Task<QByteArray> OrderReportStatsSource::pdfVariant(StatsQuery query, QString variant) const
{
    return pdfVariantWithProgress(std::move(query), std::move(variant), {});
}

QCoro::Task<QByteArray> OrderReportStatsSource::pdfVariantWithProgress(StatsQuery query, QString variant, Progress progress, QObject* owner) const
{
    GestionOrderReportFilter filter = orderReportRequest(query);
    filter.report = variant;
    // Only the preparation sheet is made per category.
    if (variant == kOrderPreparation)
        filter.category = orderReportFilter(query, QStringLiteral("category"));
    // The export is a job the server prepares, asked by a POST that records
    // nothing but the file: a job of its own, held while it is polled.
    const GestionService service = _service;
    const BackgroundWrite job("préparation du PDF des rapports de commandes par le serveur");
    co_return co_await service.orderReportPdf(job.handle(), owner, filter, std::move(progress));
}
