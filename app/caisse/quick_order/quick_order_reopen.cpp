/*
 * Turns a stored order, held as JSON, back into the state of the order screen, either to edit it
 * or to start a duplicate. The coroutine takes the pending order out of the shared state, fills in
 * the day, discount, customer, note and delivery, and draws once with no lines. It then waits for
 * the catalog, because a stored line becomes a product line only when its product is found there;
 * the others become custom lines. The small readers above it turn null, badly typed or unreadable
 * values into blanks or empty optionals, so each caller picks its own fallback.
 */
#include "caisse/quick_order/quick_order_app.h"
#include "caisse/quick_order/quick_order_texts.h"
#include "core/ui/snack_bar.h"
#include "core/utils/checked_number.h"
#include "core/utils/money.h"

#include <QTimeZone>

#include <cmath>

namespace {

QString writtenText(const Json& value) { return value.is_null() ? QString() : json::textOf(value); }

// Anything but an object becomes an empty one, so nested lookups need no type check of their own.
Json objectOf(const Json& value) { return value.is_object() ? value : Json::object(); }

// A stored day: a date, or a date-time read in UTC when it carries a zone.
std::optional<QDate> storedDay(const Json& value)
{
    const QString text = writtenText(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (const QDate day = QDate::fromString(text, Qt::ISODate); day.isValid())
        return day;
    QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid())
        return std::nullopt;
    if (moment.timeSpec() != Qt::LocalTime)
        moment = moment.toUTC();
    return moment.date();
}

// Goes through text and takes whole numbers only: "12" gives 12, while "12.5" or a blank gives
// nothing rather than a truncated value.
std::optional<qint64> wholeOf(const Json& value)
{
    bool ok = false;
    const qint64 number = writtenText(value).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

std::optional<double> decimalOf(const Json& value)
{
    bool ok = false;
    const double number = writtenText(value).trimmed().toDouble(&ok);
    // Parsing to double also accepts "nan" and "inf"; these are refused so they can't reach prices
    // or quantities.
    return ok && std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

// A non-blank customer_client_id in the metadata decides the source: the name, email and phone
// then come from the metadata alone and the snapshot is ignored. Otherwise the order's client_uuid
// is paired with the snapshot.
Json reopenedCustomer(const Json& order, const Json& metadata, const Json& snapshot)
{
    const QString id = writtenText(json::at(metadata, "customer_client_id")).trimmed();
    Json customer = Json::object();
    const Json* source = &snapshot;
    if (!id.isEmpty()) {
        customer["id"] = json::str(id);
        customer["display_name"] = json::str(writtenText(json::at(metadata, "customer_name")));
        source = nullptr;
        if (const QString email = writtenText(json::at(metadata, "customer_email")); !email.trimmed().isEmpty())
            customer["email"] = json::str(email);
        if (const QString phone = writtenText(json::at(metadata, "customer_phone")); !phone.trimmed().isEmpty())
            customer["phone"] = json::str(phone);
        return customer;
    }
    customer["id"] = json::at(order, "client_uuid");
    const Json& display = json::at(*source, "display_name");
    // Only a null display_name falls back to name; an empty string is kept as it is.
    customer["display_name"] = json::str(writtenText(display.is_null() ? json::at(*source, "name") : display));
    if (const QString email = writtenText(json::at(*source, "email")); !email.trimmed().isEmpty())
        customer["email"] = json::str(email);
    if (const QString phone = writtenText(json::at(*source, "phone")); !phone.trimmed().isEmpty())
        customer["phone"] = json::str(phone);
    return customer;
}

} // namespace

QCoro::Task<void> QuickOrderApp::_applyInitialOrder()
{
    if (!_s._initialOrder)
        co_return;
    // Copied before the reset, since the coroutine reads it again after its waits. The reset makes
    // a second call return at once.
    const Json order = *_s._initialOrder;
    _s._initialOrder.reset();
    const Json metadata = objectOf(json::at(order, "metadata"));
    const Json snapshot = objectOf(json::at(order, "client_snapshot"));
    const Json point = objectOf(json::at(metadata, "delivery_point"));
    const Json& dayValue = json::at(metadata, "for_date");
    // document_date serves only when for_date is null. A for_date that can't be read gives no day,
    // and an edited order then falls on today.
    const std::optional<QDate> day = storedDay(dayValue.is_null() ? json::at(order, "document_date") : dayValue);

    if (_duplicate) {
        _s._editedOrderId.reset();
        _s._forDate.reset();
        _s._initialDiscountRate = 0;
        _s._discount.clear();
    } else {
        const QString id = writtenText(json::at(order, "id"));
        _s._editedOrderId = id.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(id);
        const QDate today = QDate::currentDate();
        // A missing or past day moves up to today, at midnight; today and later days are kept.
        _s._forDate = QDateTime(!day || *day < today ? today : *day, QTime(0, 0));
        _s._initialDiscountRate = decimalOf(json::at(order, "global_discount_rate")).value_or(0);
        _s._discount = _s._initialDiscountRate > 0 ? _percentLabel(_s._initialDiscountRate) : QString();
    }
    _s._customer = reopenedCustomer(order, metadata, snapshot);
    _s._note = writtenText(json::at(order, "customer_note"));
    const QString label = writtenText(json::at(point, "label"));
    _s._delivery = !label.trimmed().isEmpty();
    _s._deliveryPoint = _s._delivery ? std::optional<QString>(label) : std::nullopt;
    _s._orderUuid.reset();
    _s._outcomeUnknown = false;
    // Emptied before the first wait, so the redraw shows the order's header with no leftover lines
    // while the catalog loads.
    _s._lines.clear();
    _s._customLines.clear();
    _redraw();

    try {
        co_await guarded(this, [](SharedTask<bool> load) -> QCoro::Task<void> { co_await load; }(_ensureCatalog()));
        // The first page isn't enough: a product missing from the index below would come back as a
        // custom line.
        co_await guarded(this, [](SharedTask<bool> rest) -> QCoro::Task<void> { co_await rest; }(_wholeCatalog()));
    } catch (const Cancelled&) {
        // Cancellation has to leave the coroutine here, as the code below uses the screen and its
        // state again. Other failures go on with whatever catalog is present.
        throw;
    } catch (...) {
        // The rows already on the device still serve below.
    }
    if (!_s._catalog) {
        showSnackBar(this, QStringLiteral("Catalogue indisponible : les lignes de la commande n’ont pas été reprises."));
        co_return;
    }
    QHash<QString, Product> byUuid;
    for (const Product& product : *_s._catalog)
        byUuid.insert(product.uuid, product);

    QList<QuickOrderLine> lines;
    QList<QuickCustomLine> customLines;
    const Json& stored = json::at(order, "lines");
    if (stored.is_array()) {
        for (const Json& entry : stored) {
            if (!entry.is_object() || writtenText(json::at(entry, "line_type")) == QStringLiteral("text"))
                continue;
            const Json& quantityValue = json::at(entry, "quantity");
            // A null or unreadable quantity counts as 1, but a stored zero or negative one drops
            // the line.
            const double quantity = quantityValue.is_null() ? 1.0 : decimalOf(quantityValue).value_or(1.0);
            if (quantity <= 0)
                continue;
            const QString productUuid = writtenText(json::at(entry, "product_uuid"));
            if (const auto found = byUuid.constFind(productUuid); found != byUuid.cend()) {
                // Built from the catalog's product with the stored quantity and sale mode; the
                // stored amounts are not passed on.
                lines.append(QuickOrderLine::added(*found, _s._quantityRules != QStringLiteral("off"), quantity,
                                                   writtenText(json::at(entry, "sale_mode"))));
                if (!_duplicate)
                    _s._exemptProducts.insert(productUuid);
                continue;
            }
            QuickCustomLine line;
            const std::optional<qint64> total = wholeOf(json::at(entry, "total_minor"));
            // The stored total wins over the stored unit price: a total of 900 for a quantity of 2
            // gives 450 each. The quantity is above zero by this point.
            if (total)
                line.unitPriceMinor = exact::Decimal::of(*total).dividedBy(exact::Decimal::ofDouble(quantity).value_or(exact::Decimal())).value_or(0);
            else
                line.unitPriceMinor = wholeOf(json::at(entry, "unit_price_minor")).value_or(0);
            const Json lineMetadata = objectOf(json::at(entry, "metadata"));
            const Json& components = json::at(lineMetadata, "components");
            if (components.is_array()) {
                for (const Json& component : components) {
                    if (!component.is_object())
                        continue;
                    const Json& countValue = json::at(component, "quantity");
                    // Whole counts are read exactly, others as decimals and then rounded: "2.6"
                    // gives 3. Unreadable counts become 0 and the component is skipped.
                    const qint64 count = countValue.is_null() ? 0
                                                              : wholeOf(countValue).value_or(checked::rounded(decimalOf(countValue).value_or(0)).value_or(0));
                    if (count < 1)
                        continue;
                    const QString uuid = writtenText(json::at(component, "product_uuid"));
                    QString name = writtenText(json::at(component, "name"));
                    // A component no longer in the catalog keeps its label but adds no product or
                    // quantity to the line.
                    if (const auto known = byUuid.constFind(uuid); known != byUuid.cend()) {
                        line.componentProducts.append(*known);
                        line.componentQuantities.insert(uuid, count);
                        if (name.isEmpty())
                            name = known->name;
                    }
                    // A count of 2 and the name "Tarte" give "2 × Tarte". The stored name comes
                    // first, then the catalog's, then "Produit".
                    line.componentLabels.append(QString::number(count) + QStringLiteral(" × ") + (name.isEmpty() ? QStringLiteral("Produit") : name));
                }
            }
            const Json& description = json::at(entry, "description");
            line.description = description.is_null() ? QStringLiteral("Ligne") : writtenText(description);
            line.quantity = quantity;
            customLines.append(line);
        }
    }
    // Appended rather than assigned, so lines added while the catalog was loading stay, ahead of
    // the reopened ones.
    _s._lines.append(lines);
    _s._customLines.append(customLines);
    _redraw();
}
