/*
 * Turns loosely typed JSON, from the server or from the device, into the typed settings that
 * order-taking works with, and judges the order's lines against them. The helpers at the top share
 * one rule: null gives a default and a value of the wrong kind throws FormatException; readers
 * that are more lenient test the kind themselves. applyStoreSettings writes its fields one after
 * the other, so the order of its blocks decides what a failed reading has already replaced.
 * _lateReason and _quantityProblem read those fields later, when _refusal checks an order.
 */
#include "caisse/quick_order/quick_order_state.h"

#include "core/utils/checked_number.h"
#include "core/utils/exceptions.h"

#include <algorithm>
#include <cmath>

namespace {

// The member of a section, null when absent; a section that is neither an
// object nor null is of the wrong kind.
const Json& settingOf(const Json& data, const char* section, const char* key)
{
    const Json& found = json::at(data, section);
    // Null passes, so a missing section gives the default for each of its keys. The message names
    // the section here, not the key.
    if (!found.is_null() && !found.is_object())
        throw FormatException(QStringLiteral("Réglage « %1 » illisible.").arg(QString::fromLatin1(section)));
    return json::at(found, key);
}

// Being noreturn, it lets callers go straight on to the typed get, which is then reached only with
// the right kind.
[[noreturn]] void wrongSetting(const char* key)
{
    throw FormatException(QStringLiteral("Réglage « %1 » illisible.").arg(QString::fromLatin1(key)));
}

// Only null gives the fallback. A JSON float goes through checked::truncated, and when that yields
// nothing the result is 0, not the fallback.
qint64 wholeSetting(const Json& value, const char* key, qint64 fallback)
{
    if (value.is_null())
        return fallback;
    if (!value.is_number())
        wrongSetting(key);
    return value.is_number_float() ? checked::truncated(value.get<double>()).value_or(0) : value.get<qint64>();
}

double realSetting(const Json& value, const char* key, double fallback)
{
    if (value.is_null())
        return fallback;
    if (!value.is_number())
        wrongSetting(key);
    return value.get<double>();
}

// Returns a reference in both cases: to the static empty array, which outlives the call, or into
// the caller's own JSON, which must stay alive while the list is walked.
const Json& listSetting(const Json& value, const char* key)
{
    static const Json empty = Json::array();
    if (value.is_null())
        return empty;
    if (!value.is_array())
        wrongSetting(key);
    return value;
}

// Accepts a uuid, date or label that was not sent as a string, in the rendering of json::textOf,
// instead of refusing the whole answer for it.
QString textForm(const Json& value) { return value.is_string() ? json::qstr(value.get<std::string>()) : json::textOf(value); }

} // namespace

// "reseller" goes out as text, not as a boolean; fromStored takes that text back as it is, so a
// stored store compares equal once read again.
Json QuickOrderStore::toJson() const
{
    return Json{{"uuid", json::str(uuid)}, {"name", json::str(name)}, {"reseller", json::str(reseller)}};
}

QuickOrderStore QuickOrderStore::fromListEntry(const Json& entry)
{
    QuickOrderStore store;
    store.uuid = textForm(json::at(entry, "uuid"));
    store.name = textForm(json::at(entry, "name"));
    const Json& reseller = json::at(entry, "reseller");
    store.reseller = reseller.is_boolean() && reseller.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    return store;
}

std::optional<QuickOrderStore> QuickOrderStore::fromStored(const Json& stored)
{
    if (!stored.is_object())
        return std::nullopt;
    const Json& uuid = json::at(stored, "uuid");
    const Json& name = json::at(stored, "name");
    // Only null or absent values give none; an empty text still makes a store.
    if (uuid.is_null() || name.is_null())
        return std::nullopt;
    QuickOrderStore store;
    store.uuid = textForm(uuid);
    store.name = textForm(name);
    const Json& reseller = json::at(stored, "reseller");
    // The text is not checked: isReseller is simply false for anything other than "true".
    store.reseller = reseller.is_null() ? QStringLiteral("false") : textForm(reseller);
    return store;
}

// No store counts as no reseller, so a deposit then needs a payment method in _refusal.
bool _isReseller(const std::optional<QuickOrderStore>& store) { return store && store->isReseller(); }

QList<QuickOrderStore> quickOrderStoresOf(const Json& data)
{
    if (data.is_null())
        return {};
    if (!data.is_array())
        throw FormatException(QStringLiteral("Réponse du serveur illisible."));
    QList<QuickOrderStore> stores;
    for (const Json& entry : data) {
        // One entry of the wrong kind refuses the whole list, so the seller is not shown a list
        // with a store silently missing.
        if (!entry.is_object())
            throw FormatException(QStringLiteral("Réponse du serveur illisible."));
        stores.append(QuickOrderStore::fromListEntry(entry));
    }
    return stores;
}

std::shared_ptr<PrintService> quickOrderPrintService(std::function<AppDatabase&()> database)
{
    return std::make_shared<PrintService>(std::move(database), std::nullopt, PrinterConfig{}, true);
}

std::function<std::shared_ptr<PrintService>(std::function<AppDatabase&()>)>& quickOrderPrintServiceStandIn()
{
    // Made at the first call and kept for the life of the process: what is assigned through the
    // reference stays in place until it is replaced or emptied.
    static std::function<std::shared_ptr<PrintService>(std::function<AppDatabase&()>)> standIn;
    return standIn;
}

PrinterConfig quickOrderPrinterOf(const Json& printer)
{
    if (!printer.is_null() && !printer.is_object())
        wrongSetting("printer");
    PrinterConfig config;
    const Json& enabled = json::at(printer, "enabled");
    if (!enabled.is_null() && !enabled.is_boolean())
        wrongSetting("enabled");
    // Without a literal true there is no printer, yet host, port and paper are still read and
    // checked below: a disabled printer with a number as its host throws all the same.
    config.kind = enabled.is_boolean() && enabled.get<bool>() ? PrinterKind::networkEscpos : PrinterKind::none;
    const Json& host = json::at(printer, "host");
    if (!host.is_null() && !host.is_string())
        wrongSetting("host");
    config.host = host.is_string() ? json::qstr(host.get<std::string>()) : QString();
    config.port = wholeSetting(json::at(printer, "port"), "port", 9100);
    config.paperMm = wholeSetting(json::at(printer, "paper_mm"), "paper_mm", 80);
    return config;
}

std::optional<QString> _QuickOrderAppState::_lateReason(const Product& product) const
{
    // The exemption comes first, so a product in _exemptProducts is not late whatever date is
    // chosen.
    if (_exemptProducts.contains(product.uuid))
        return std::nullopt;
    return orderLateReason(product, _forDate, _leadTimeDefaultHours);
}

// Walks the catalog lines only; custom lines are not checked here. A line's own problem blocks
// under any setting, while the product's quantity rule blocks only when the store's setting is
// exactly "enforce".
std::optional<QString> _QuickOrderAppState::_quantityProblem() const
{
    for (const QuickOrderLine& line : _lines) {
        if (const std::optional<QString> problem = line.problem())
            return line.product.name + QStringLiteral(" : ") + *problem;
        const bool measured = line.saleMode == QStringLiteral("weight") || line.saleMode == QStringLiteral("persons");
        // validOrderQuantity gives back the quantity that fits the product's rule, so any
        // difference is a breach: if 4 comes back as 6, the line is refused. Lines sold by weight
        // or persons skip this test.
        if (_quantityRules == QStringLiteral("enforce") && !measured
            && validOrderQuantity(line.product, line.quantity) != line.quantity)
            return line.product.name + QStringLiteral(" : ") + line.rule() + u'.';
    }
    return std::nullopt;
}

// The clamp works on 64 bits before the narrowing to int, so a huge setting cannot wrap: 35 gives
// 20 and -1 gives 0.
int _QuickOrderAppState::defaultCopies() const { return int(std::clamp<qint64>(_ticketCopies, 0, 20)); }

// Each list or map is built in a local and assigned once complete, so a throw in the middle of one
// leaves the former content whole.
void _QuickOrderAppState::applyStoreSettings(const Json& data)
{
    const Json& identity = json::at(data, "receipt_identity");
    // Anything but an object clears the identity, so that of the previous store is not kept.
    _receiptIdentity = identity.is_object() ? std::optional<TicketIdentity>(TicketIdentity::fromJson(identity)) : std::nullopt;

    _ticketCopies = wholeSetting(settingOf(data, "quick_order", "ticket_copies"), "ticket_copies", 1);
    const Json& showPrices = settingOf(data, "quick_order", "show_prices");
    // Prices are hidden only by a literal false; null, text or a number leaves them shown.
    // show_reference below follows the same rule, while product_order needs a literal true.
    _showPrices = !(showPrices.is_boolean() && !showPrices.get<bool>());
    const Json& rules = settingOf(data, "quick_order", "quantity_rules");
    if (!rules.is_null() && !rules.is_string())
        wrongSetting("quantity_rules");
    _quantityRules = rules.is_string() ? json::qstr(rules.get<std::string>()) : QStringLiteral("off");

    const Json& productOrder = settingOf(data, "display", "product_order");
    _productOrder = productOrder.is_boolean() && productOrder.get<bool>();
    const Json& showReference = settingOf(data, "display", "show_reference");
    _showReference = !(showReference.is_boolean() && !showReference.get<bool>());

    QSet<QString> excluded;
    for (const Json& entry : listSetting(settingOf(data, "order_rules", "excluded_products"), "excluded_products"))
        excluded.insert(textForm(entry));
    _excludedProducts = std::make_shared<const QSet<QString>>(std::move(excluded));

    const Json& minimums = settingOf(data, "order_rules", "min_quantities");
    if (!minimums.is_null() && !minimums.is_object())
        wrongSetting("min_quantities");
    QMap<QString, double> minQuantities;
    if (minimums.is_object())
        for (auto it = minimums.begin(); it != minimums.end(); ++it)
            if (it.value().is_number())
                minQuantities.insert(json::qstr(it.key()), it.value().get<double>());
    _minQuantities = std::make_shared<const QMap<QString, double>>(std::move(minQuantities));

    QMap<QString, QString> closed;
    for (const Json& entry : listSetting(settingOf(data, "order_rules", "closed_days"), "closed_days")) {
        if (!entry.is_object())
            continue;
        const Json& reason = json::at(entry, "reason");
        // A day without a reason is still closed, with an empty text. When a date comes twice, the
        // later entry replaces the earlier one.
        closed.insert(textForm(json::at(entry, "date")), reason.is_null() ? QString() : textForm(reason));
    }
    _closedDays = closed;

    // An absent limit is 0, and _refusal then turns down any newly typed discount.
    _discountMaxPercent = realSetting(settingOf(data, "limits", "discount_max_percent"), "discount_max_percent", 0);
    // When absent, the hours already held stay, whereas the settings around it go back to fixed
    // values.
    _leadTimeDefaultHours = wholeSetting(settingOf(data, "order_rules", "lead_time_default_hours"), "lead_time_default_hours",
                                         _leadTimeDefaultHours);

    QStringList methods;
    for (const Json& entry : listSetting(settingOf(data, "payments", "methods"), "methods"))
        if (entry.is_string())
            methods.append(json::qstr(entry.get<std::string>()));
    // An absent list empties the methods, replacing the three names the field starts with.
    _paymentMethods = methods;

    QList<Json> shortcuts;
    for (const Json& entry : listSetting(settingOf(data, "quick_order", "date_shortcuts"), "date_shortcuts"))
        if (entry.is_object())
            shortcuts.append(entry);
    _dateShortcuts = shortcuts;

    QList<Json> points;
    // The null test is needed beside the blank test: json::textOf renders null as the text "null",
    // which is not blank. A label of spaces drops the point.
    for (const Json& entry : listSetting(settingOf(data, "quick_order", "delivery_points"), "delivery_points"))
        if (entry.is_object() && !textForm(json::at(entry, "label")).trimmed().isEmpty() && !json::at(entry, "label").is_null())
            points.append(entry);
    _deliveryPoints = points;
}
