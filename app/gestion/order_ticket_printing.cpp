/*
 * Prints the preparation ticket of an order on the receipt printer of a store the user picks.
 * printOrderTicket loads the stores, waits for the choice in a dialog, fetches that store's till
 * settings and hands the printing service a ticket, a number of copies and a printer. The three
 * are built by the orderTicket functions, which read loosely typed JSON and fall back to defaults,
 * except that a missing printer throws. Failures end as snack bars, while a cancellation is passed
 * on to the caller.
 */
#include "gestion/order_ticket_printing.h"

#include "core/utils/checked_number.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/utils/french_dates.h"
#include "core/utils/money.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/theme.h"
#include "gestion/services/document_reader.h"
#include "core/utils/received_formats.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>

namespace {

// Gives an empty object when the key holds something else, so lookups can be chained without a
// check at each level. The empty object is static because a reference to it is returned.
const Json& ticketObject(const Json& parent, const char* key)
{
    static const Json empty = Json::object();
    const Json& value = json::at(parent, key);
    return value.is_object() ? value : empty;
}

// NaN, the infinities and values that checked::truncated refuses become 0. The finite test matters
// because _number can read the texts "nan" and "inf" as doubles.
qint64 ticketWhole(double value) { return std::isfinite(value) ? checked::truncated(value).value_or(0) : 0; }

// "2024-05-06T23:30:00Z" gives 6 May, whatever the local zone. Null, blank or unreadable text
// gives nothing, which lets ticketOf try its next source.
std::optional<QDate> ticketDay(const Json& value)
{
    const QString text = json::textOf(value).trimmed();
    if (value.is_null() || text.isEmpty())
        return std::nullopt;
    // As written: the day part, without a time-zone change.
    const QDate day = QDate::fromString(text.left(10), Qt::ISODate);
    return day.isValid() ? std::optional<QDate>(day) : std::nullopt;
}

// A quantity as received, exact: a JSON number as its shortest decimal, a
// text read trimmed; none otherwise. A ticket prints 1,0005 as it is, where
// three decimals on a double printed 1.
std::optional<exact::Decimal> ticketQuantity(const Json& value)
{
    std::optional<exact::Decimal> quantity;
    if (value.is_number())
        quantity = exact::Decimal::fromJson(value);
    else if (value.is_string())
        quantity = exact::Decimal::read(json::textOf(value).trimmed());
    return quantity && quantity->isValid() ? quantity : std::nullopt;
}

// Also used for the multiplied totals of ticketOf, so an invalid result prints as 0.
QString ticketQuantityText(const exact::Decimal& quantity)
{
    return quantity.isValid() ? exact::frenchText(quantity) : QStringLiteral("0");
}

} // namespace

namespace orderTicket {

double _number(const Json& value, double fallback)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double parsed = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
        if (ok)
            return parsed;
    }
    return fallback;
}

std::optional<QString> _text(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    const QString text = json::textOf(value);
    return text.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QString _orderQuantity(const Json& value) { return ticketQuantityText(ticketQuantity(value).value_or(exact::Decimal::of(0))); }

QString _orderDateLabel(const QDate& date) { return longDate(date); }

// Throws before a configuration is built, so a caller holding a PrinterConfig knows the printer is
// enabled and has a host that is not blank.
PrinterConfig printerOf(const Json& effectiveSettings, const QString& storeName)
{
    const Json& printer = ticketObject(effectiveSettings, "printer");
    const Json& enabled = json::at(printer, "enabled");
    // true or the number 1; the text "1" does not count.
    const bool on = (enabled.is_boolean() && enabled.get<bool>()) || (enabled.is_number() && enabled.get<double>() == 1);
    const QString host = json::text(printer, "host").trimmed();
    if (!on || host.isEmpty())
        throw MessageException(QStringLiteral("Aucune imprimante de tickets configurée pour ") + storeName + u'.');
    PrinterConfig config;
    config.kind = PrinterKind::networkEscpos;
    config.host = host;
    // Settings may hold these as numbers or as text; 9100 and 80 stand in when they are missing or
    // unreadable.
    config.port = ticketWhole(_number(json::at(printer, "port"), 9100));
    config.paperMm = ticketWhole(_number(json::at(printer, "paper_mm"), 80));
    config.openDrawerOnCash = true;
    return config;
}

int copiesOf(const Json& effectiveSettings)
{
    const qint64 copies = ticketWhole(_number(json::at(ticketObject(effectiveSettings, "quick_order"), "ticket_copies"), 1));
    // Clamped while still 64-bit, then narrowed: a huge setting becomes 20 instead of wrapping in
    // the int. 0 gives 1 and 50 gives 20.
    return int(std::clamp<qint64>(copies, 1, 20));
}

QuickOrderTicket ticketOf(const Json& order, const QString& storeName, const Json& effectiveSettings)
{
    const Json& metadata = ticketObject(order, "metadata");
    const Json& client = ticketObject(order, "client_snapshot");
    QuickOrderTicket ticket;
    ticket.storeName = storeName;
    ticket.orderNumber = json::at(order, "document_number").is_null() ? QStringLiteral("Commande") : json::text(order, "document_number");
    // The day the order is wanted for comes first; the document's own date serves when that one is
    // missing or unreadable.
    std::optional<QDate> day = ticketDay(json::at(metadata, "for_date"));
    if (!day)
        day = ticketDay(json::at(order, "document_date"));
    ticket.dateLabel = day ? _orderDateLabel(*day) : QStringLiteral("—");
    ticket.customerName = json::text(client, "display_name");
    if (ticket.customerName.isEmpty())
        ticket.customerName = json::text(client, "name");
    if (ticket.customerName.isEmpty())
        ticket.customerName = QStringLiteral("Client non renseigné");
    ticket.customerPhone = _text(json::at(client, "phone"));

    int index = 0;
    for (const Json& line : doc::list(order, "lines")) {
        QString name = json::text(line, "description");
        if (name.isEmpty())
            name = json::text(line, "product_name");
        if (name.isEmpty())
            name = QStringLiteral("Produit");
        ticket.lines.append({_orderQuantity(json::at(line, "quantity")), name});
        // An unreadable quantity counts as 1 here, although the line above prints it as 0: this
        // value only multiplies the components, and 1 leaves their figures unchanged.
        const exact::Decimal quantity = ticketQuantity(json::at(line, "quantity")).value_or(exact::Decimal::of(1));
        const exact::Decimal fromOne = quantity - exact::Decimal::of(1);
        // True when the quantity differs from 1 by at least 0.0001, in either direction. For 3
        // menus with 2 drinks each, the option reads "2 × … (6 au total)"; for a single menu the
        // total would repeat the figure and is left out. A quantity of 0.5 gets its total too.
        const bool several = (fromOne.isNegative() ? -fromOne : fromOne) >= exact::Decimal::of(1, 4);
        const Json& lineMetadata = json::at(line, "metadata");
        QStringList options;
        if (lineMetadata.is_object())
            for (const Json& component : doc::list(lineMetadata, "components")) {
                const exact::Decimal each = ticketQuantity(json::at(component, "quantity")).value_or(exact::Decimal::of(0));
                const Json& named = json::at(component, "name");
                QString text = ticketQuantityText(each) + QStringLiteral(" × ") + (named.is_null() ? QStringLiteral("Produit") : json::textOf(named));
                if (several)
                    text += QStringLiteral(" (") + ticketQuantityText(each * quantity) + QStringLiteral(" au total)");
                options.append(text);
            }
        // Options are keyed by the line's position in ticket.lines, and lines without options have
        // no entry. The index therefore has to advance for each line, with or without options, or
        // later options would land under the wrong product.
        if (!options.isEmpty())
            ticket.lineOptions.insert(index, options);
        ++index;
    }
    ticket.totalMinor = ticketWhole(_number(json::at(order, "total_minor"), 0));
    const std::optional<QDateTime> taken = readIsoDateTime(json::text(order, "created_at"));
    // An order without a readable creation time is stamped with the present moment.
    ticket.takenAt = taken ? taken->toLocalTime() : Clock::now();
    const Json& show = json::at(ticketObject(effectiveSettings, "quick_order"), "show_prices");
    // Prices show unless the setting is false or the number 0. A missing setting, null or the text
    // "0" leaves them on.
    ticket.showPrices = !((show.is_boolean() && !show.get<bool>()) || (show.is_number() && show.get<double>() == 0));
    const Json& point = json::at(metadata, "delivery_point");
    if (point.is_object()) {
        ticket.deliveryLabel = _text(json::at(point, "label"));
        ticket.deliveryAddress = _text(json::at(point, "address"));
    }
    ticket.note = _text(json::at(order, "customer_note"));
    ticket.sellerName = _text(json::at(metadata, "seller_name"));
    return ticket;
}

} // namespace orderTicket

// The parameters are taken by value because the coroutine suspends several times and must own the
// order and the service until the end.
QCoro::Task<void> printOrderTicket(QWidget* page, GestionService service, Json order)
{
    QPointer<QWidget> alive(page);
    const QString orderStore = json::text(ticketObject(order, "metadata"), "store_uuid").trimmed();
    QList<Json> stores;
    try {
        stores = co_await guarded(page, service.stores());
    } catch (const Cancelled&) {
        // Kept apart from the failures below so that a cancelled wait shows no message.
        throw;
    } catch (const std::exception& failure) {
        showSnackBar(page, settingsError(failure));
        co_return;
    }
    if (stores.isEmpty()) {
        showSnackBar(page, QStringLiteral("Aucun magasin actif disponible."));
        co_return;
    }
    // Labels are prepared here, so the dialog needs only ids and texts. The order's own store is
    // marked but not preselected; the user still has to press it.
    QList<std::pair<QString, QString>> choices;
    for (const Json& store : stores) {
        const QString id = json::text(store, "id");
        QString label = json::text(store, "name");
        if (!orderStore.isEmpty() && id == orderStore)
            label += QStringLiteral(" · magasin de la commande");
        choices.append({id, label});
    }
    FocusRoute::Builder builder = [choices](FocusRoute* route) -> QWidget* {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        // A button may outlive the route it closes, so the route is followed through a guarded
        // pointer and a late click does nothing.
        QPointer<FocusRoute> guard(route);
        for (const auto& [id, label] : choices) {
            auto* option = new QPushButton(label);
            option->setObjectName(QStringLiteral("order-ticket-store-") + id);
            TiskrelTheme::setVariant(option, QStringLiteral("text"));
            option->setStyleSheet(QStringLiteral("text-align: left;"));
            QObject::connect(option, &QPushButton::clicked, option, [guard, id] {
                if (guard)
                    guard->closeWith(id);
            });
            column->addWidget(option);
        }
        return new FocusDialog(QStringLiteral("Choisir le magasin et son imprimante ticket"), body);
    };
    // The dialog returns the store id given to closeWith. Without one the user backed out, and
    // nothing is printed or reported.
    const std::optional<QString> chosen = co_await guarded(page, showFocusDialog<QString>(page, std::move(builder)));
    if (!chosen)
        co_return;
    Json store = Json::object();
    for (const Json& candidate : stores)
        if (json::text(candidate, "id") == *chosen) {
            store = candidate;
            break;
        }
    const QString storeName = json::text(store, "name");
    // Settings, printer check and printing share one handler, so the refusal thrown by printerOf
    // reaches the user in the same way as a network or printer failure.
    try {
        const Json settings = co_await guarded(page, service.storeCaisseSettings(*chosen));
        const Json effective = ticketObject(settings, "effective_settings");
        const PrinterConfig config = orderTicket::printerOf(effective, storeName);
        co_await guarded(page, printQuickOrderDirect(orderTicket::ticketOf(order, storeName, effective), orderTicket::copiesOf(effective), config));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        // The page may have been closed during the waits above, in which case there is nowhere to
        // show the failure.
        if (alive)
            showSnackBar(page, settingsError(failure));
        co_return;
    }
    showSnackBar(page, QStringLiteral("Ticket envoyé à l’imprimante de ") + storeName + u'.');
}
