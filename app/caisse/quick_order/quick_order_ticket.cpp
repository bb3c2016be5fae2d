/*
 * Builds the order ticket from the screen's state and the answer passed in, then prints it.
 * _ticketOf takes the store name, identity, total and delivery point from the answer when they are
 * usable there, and otherwise from the screen. Printing works on the ticket kept in _s._ticket:
 * _print starts a press under kPrintKey, the press runs _printTicket, and the outcome goes to
 * _s._printStatus, followed by a redraw.
 */
#include "caisse/services/printing/print_service.h"
#include "core/utils/checked_number.h"
#include "caisse/quick_order/quick_order_app.h"
#include "caisse/quick_order/quick_order_texts.h"
#include "core/widgets/busy_action.h"

#include <cmath>

// Component counts are for one unit of the line, so a line of several units also gets the total: a
// count of 3 in a line of quantity 2 is labelled 3, then 6 "au total". A component without a
// recorded count reads as 0 and is left out.
QStringList QuickCustomLine::ticketDetails() const
{
    QStringList details;
    for (const Product& product : componentProducts) {
        const qint64 count = componentQuantities.value(product.uuid, 0);
        if (count < 1)
            continue;
        QString text = quantityLabel(double(count)) + QStringLiteral(" × ") + product.name;
        if (std::abs(quantity - 1) >= 0.0001)
            text += QStringLiteral(" (") + quantityLabel(double(count) * quantity) + QStringLiteral(" au total)");
        details.append(text);
    }
    return details;
}

// The answer's own delivery point comes first. Otherwise the chosen label is looked up among the
// known points, because a full record can carry the address; if none matches, the ticket gets the
// label alone.
std::optional<Json> _QuickOrderAppState::_ticketDelivery(const Json& answer) const
{
    if (const Json& point = json::at(answer, "delivery_point"); point.is_object())
        return point;
    if (!_delivery || !_deliveryPoint)
        return std::nullopt;
    for (const Json& point : _deliveryPoints)
        if (json::text(point, "label") == *_deliveryPoint)
            return point;
    return Json{{"label", json::str(*_deliveryPoint)}};
}

QuickOrderTicket _QuickOrderAppState::_ticketOf(const Json& answer) const
{
    QuickOrderTicket ticket;
    const Json& storeName = json::at(answer, "store_name");
    ticket.storeName = storeName.is_string() ? json::textOf(storeName) : (_store ? _store->name : QString());
    const Json& number = json::at(answer, "order_number");
    // An empty number is meaningful: the preview then says the number is given when the order is
    // saved.
    ticket.orderNumber = number.is_string() ? json::textOf(number) : QString();
    ticket.dateLabel = _forDate ? longDate(*_forDate) : QString();
    const Json& customer = _customer ? *_customer : Json::object();
    ticket.customerName = clientName(customer);
    if (const QString phone = clientPhone(customer); !phone.isEmpty())
        ticket.customerPhone = phone;
    for (const QuickOrderLine& line : _lines)
        ticket.lines.append({quantityLabel(line.quantity), line.product.name});
    for (const QuickCustomLine& line : _customLines) {
        // Details are keyed by the index the line is about to take, so this must come before the
        // append. After two product lines, the first custom line's details go under key 2.
        if (const QStringList details = line.ticketDetails(); !details.isEmpty())
            ticket.lineOptions.insert(int(ticket.lines.size()), details);
        ticket.lines.append({quantityLabel(line.quantity), quickOrderDescription(line.description)});
    }
    if (const Json& identity = json::at(answer, "receipt_identity"); identity.is_object())
        ticket.receiptIdentity = TicketIdentity::fromJson(identity);
    else
        ticket.receiptIdentity = _receiptIdentity;
    const Json& total = json::at(answer, "total_minor");
    // Floats are tested first because is_number() also accepts them. A total of 1250.0 becomes
    // 1250, and a float that can't be truncated to an amount counts as 0; a total that isn't a
    // number at all falls back on the screen's own sum.
    if (total.is_number_float())
        ticket.totalMinor = checked::truncated(total.get<double>()).value_or(0);
    else if (total.is_number())
        ticket.totalMinor = total.get<qint64>();
    else
        ticket.totalMinor = _totalMinor();
    if (const QString note = _note.trimmed(); !note.isEmpty())
        ticket.note = note;
    if (!_sellerName.isEmpty())
        ticket.sellerName = _sellerName;
    ticket.takenAt = QDateTime::currentDateTime();
    ticket.showPrices = _showPrices;
    if (const std::optional<Json> point = _ticketDelivery(answer)) {
        ticket.deliveryLabel = json::text(*point, "label");
        if (const std::optional<QString> address = json::optText(*point, "address"))
            ticket.deliveryAddress = address;
    }
    return ticket;
}

bool QuickOrderApp::_printing() const { return isPressRunning(this, kPrintKey); }

// The ticket's prints are one press: one at a time, the reprint waiting; the
// printer's answer, a success or a failure, is drawn on the order's card.
void QuickOrderApp::_print(int copies)
{
    runPress(nullptr, this, [this, copies] { return _printTicket(copies); },
             {.unknown = AfterUnknown::nothingToRead("a ticket goes to the printer and leaves nothing to read back"),
              .key = kPrintKey,
              .busy = [this](bool) { _redraw(); }});
}

QCoro::Task<void> QuickOrderApp::_printTicket(int copies)
{
    if (!_s._ticket)
        co_return;
    // Kept by this frame: the print ends even when the screen goes meanwhile.
    const std::shared_ptr<PrintService> service = _s.printer;
    if (!service->config().enabled()) {
        _s._printStatus = QStringLiteral("Aucune imprimante de tickets n’est réglée pour ce magasin.");
        _redraw();
        co_return;
    }
    // The previous outcome is cleared first, so that it isn't taken for the result of the print
    // now running.
    _s._printStatus.reset();
    _redraw();
    try {
        QCoro::Task<void> printing = service->printQuickOrder(*_s._ticket, copies);
        co_await guarded(this, std::move(printing));
        _s._printStatus = copies < 2 ? QStringLiteral("Ticket imprimé.") : QString::number(copies) + QStringLiteral(" tickets imprimés.");
    } catch (const Cancelled&) {
        // Cancellation must be caught before the catch-all, which would report it as an
        // unreachable printer. Rethrowing also skips the status and the last redraw.
        throw;
    } catch (...) {
        _s._printStatus = QStringLiteral("Imprimante injoignable. Vérifie qu’elle est allumée puis réimprime.");
    }
    _redraw();
}
