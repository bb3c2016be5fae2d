/*
 * Turns one web order's JSON into a full page of status, figures, lines, shipments, customer,
 * cases, history and e-mails. The functions in webshop_order reduce the JSON to texts, tones and a
 * step index, with absent or unreadable figures counted as zero. The page gives its loader two
 * callbacks, one that fetches the order and one that builds the whole widget tree from the answer.
 * The refresh button and the end of a case both ask that loader to read again. The e-mail section
 * makes its own request and stays hidden until a non-empty list arrives, so its failure does not
 * hold up the order.
 */
#include "webshop/webshop_parts.h"
#include "webshop/webshop_order_page.h"

#include "core/utils/checked_number.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/icons.h"
#include "core/ui/page_registry.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/money.h"
#include "core/widgets/detail_actions.h"
#include "core/widgets/detail_progress.h"
#include "core/widgets/pdf_viewer_page.h"
#include "core/utils/received_formats.h"
#include "webshop/sav_case_opener.h"
#include "webshop/services/webshop_vocabulary.h"
#include "webshop/webshop_loader.h"
#include "webshop/webshop_order_status.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace webshop_order {

// Null and anything doubleOf cannot read both become 0, so callers can add and compare without
// checks. The price is that a missing quantity looks the same as a real zero.
double num(const Json& value)
{
    if (value.is_null())
        return 0;
    return json::doubleOf(value).value_or(0);
}

// Goes through cents rather than num(), so amounts are not formatted from a double. A value that
// yields no cents is shown as a zero amount, not as an empty text.
QString money(const Json& value)
{
    return figures::amount(exact::centsOfJson(value).value_or(0));
}

// Gives an empty text for a value that is not a string or not a readable date, so callers can pass
// absent timestamps directly. The time is printed as readIsoDateTime returns it, with no zone
// conversion here.
QString dateTime(const Json& value)
{
    if (!value.is_string())
        return {};
    const std::optional<QDateTime> at = readIsoDateTime(json::textOf(value));
    return at ? at->toString(QStringLiteral("dd/MM/yyyy HH:mm")) : QString();
}

namespace {

QString trimmedText(const Json& object, const char* key) { return json::text(object, key).trimmed(); }

// Sums over all lines of an order, kept as doubles because num() reads them that way; whole()
// turns them into integers only for display.
struct Figures {
    double ordered = 0;
    double picked = 0;
    double missing = 0;
};

// Adds up the three quantities line by line. Entries that are not objects are skipped, and an
// order without a "lines" array gives three zeros, which preparedTone must not take for a finished
// order.
Figures figuresOf(const Json& order)
{
    Figures figures;
    const Json& lines = json::at(order, "lines");
    if (lines.is_array())
        for (const Json& line : lines)
            if (line.is_object()) {
                figures.ordered += num(json::at(line, "quantity_ordered"));
                figures.picked += num(json::at(line, "quantity_picked"));
                figures.missing += num(json::at(line, "quantity_unavailable"));
            }
    return figures;
}

// A value that checked::truncated cannot convert prints as 0 instead of failing.
QString whole(double value) { return QString::number(checked::truncated(value).value_or(0)); }

} // namespace

// Builds a block with one line per filled part, or an empty text when there is no address object.
// The page compares two of these results to decide whether the invoice address deserves its own
// row, so any formatting change must apply to both alike.
QString addressText(const Json& address)
{
    if (!address.is_object())
        return {};
    // Names are collected first so that a missing one leaves no stray space: an empty firstname
    // with lastname "Martin" gives "Martin".
    QStringList name;
    for (const char* key : {"firstname", "lastname"})
        if (const QString part = trimmedText(address, key); !part.isEmpty())
            name << part;
    // The mobile number is only a fallback; when both are filled, just "phone" is shown.
    QString phone = trimmedText(address, "phone");
    if (phone.isEmpty())
        phone = trimmedText(address, "phone_mobile");
    // The outer trim on the postcode and city line matters: with both empty the join is a single
    // space, which would otherwise survive the removal of empty lines below.
    QStringList lines{name.join(QLatin1Char(' ')),
                      trimmedText(address, "company"),
                      trimmedText(address, "address1"),
                      trimmedText(address, "address2"),
                      (trimmedText(address, "postcode") + QLatin1Char(' ') + trimmedText(address, "city")).trimmed(),
                      trimmedText(address, "country"),
                      phone};
    // An empty QString equals a null one in Qt, so this drops every part that came out blank,
    // including a name without first or last part.
    lines.removeAll(QString());
    return lines.join(QLatin1Char('\n'));
}

// One shipment with a delivery date is enough, even if others are still on their way. The date
// itself is not parsed, only tested for being non-empty.
bool delivered(const Json& order)
{
    const Json& shipments = json::at(order, "shipments");
    if (shipments.is_array())
        for (const Json& shipment : shipments)
            if (shipment.is_object() && !json::text(shipment, "delivered_at").isEmpty())
                return true;
    return false;
}

// These two statuses stop the normal progress; the page then colours the state section as danger
// and adds the status word to its title.
bool failed(const Json& order)
{
    const QString status = json::text(order, "status_internal");
    return status == QLatin1String("blocked") || status == QLatin1String("cancelled");
}

// Returns an index into steps(), so the two must change together. The status alone never yields 5:
// the last step comes from the shipments.
int currentStep(const Json& order)
{
    // Tested before the status, so an order still marked "shipped" moves from step 4 to step 5 as
    // soon as one of its shipments has a delivery date.
    if (delivered(order))
        return 5;
    const QString status = json::text(order, "status_internal");
    if (status == QLatin1String("picking"))
        return 1;
    if (status == QLatin1String("picking_completed"))
        return 2;
    if (status == QLatin1String("packed"))
        return 3;
    if (status == QLatin1String("shipped"))
        return 4;
    // Any other status lands on the first step, including "blocked" and "cancelled"; failed() is
    // what tells those apart.
    return 0;
}

// Two lines with 2 of 3 picked and 1 missing, then 1 of 2 picked, add up to "3 / 5 · 1
// manquant(s)". The missing part is left out when nothing is missing.
QString preparedText(const Json& order)
{
    const Figures figures = figuresOf(order);
    QString text = whole(figures.picked) + QStringLiteral(" / ") + whole(figures.ordered);
    if (figures.missing > 0)
        text += QStringLiteral(" · ") + whole(figures.missing) + QStringLiteral(" manquant(s)");
    return text;
}

// Missing articles win over completeness, so an order with 5 of 5 picked and 1 reported missing is
// still a warning.
DetailTone preparedTone(const Json& order)
{
    const Figures figures = figuresOf(order);
    if (figures.missing > 0)
        return DetailTone::warning;
    // The second condition keeps an order without lines, where 0 >= 0 holds, from being shown as a
    // success.
    if (figures.picked >= figures.ordered && figures.ordered > 0)
        return DetailTone::success;
    return DetailTone::secondary;
}

// Rows come in display order, with the paid total last. That total is always present, even at
// zero, while the three optional amounts appear only when they are not zero.
QList<QPair<QString, QString>> totalsRows(const Json& order)
{
    QList<QPair<QString, QString>> rows;
    const struct {
        const char* label;
        const char* key;
    } optional[] = {{"Produits", "total_products_tax_incl"}, {"Livraison", "total_shipping_tax_incl"}, {"Réductions", "total_discounts_tax_incl"}};
    for (const auto& row : optional) {
        // num() also maps null and unreadable values to 0, so those rows are dropped as well
        // rather than shown as a zero amount.
        const Json& value = json::at(order, row.key);
        if (num(value) == 0)
            continue;
        const QString label = QString::fromUtf8(row.label);
        // Only the discount gets a minus sign, put in front of the formatted amount; this expects
        // the order to carry discounts as positive figures.
        rows.append({label, (label == QStringLiteral("Réductions") ? QStringLiteral("\u2212 ") : QString()) + money(value)});
    }
    rows.append({QStringLiteral("Total payé"), money(json::at(order, "total_paid"))});
    return rows;
}

// A status missing from the table is returned unchanged, so a new server word shows up raw rather
// than as a blank.
QString emailStatusText(const QString& status)
{
    static const QHash<QString, QString> texts{
        {QStringLiteral("queued"), QStringLiteral("En file")},
        {QStringLiteral("sending"), QStringLiteral("En cours d’envoi")},
        {QStringLiteral("sent"), QStringLiteral("Envoyé")},
        {QStringLiteral("delivered"), QStringLiteral("Reçu")},
        {QStringLiteral("read"), QStringLiteral("Lu")},
        {QStringLiteral("failed"), QStringLiteral("Échec")},
        {QStringLiteral("cancelled"), QStringLiteral("Annulé")},
    };
    return texts.value(status, status);
}

// Label and icon name for each step. The position in the list is the number currentStep returns,
// from 0 for "À préparer" to 5 for "Livrée"; inserting or moving an entry shifts that mapping.
const QList<QPair<QString, QString>>& steps()
{
    static const QList<QPair<QString, QString>> list{
        {QStringLiteral("À préparer"), QStringLiteral("inbox")},
        {QStringLiteral("En préparation"), QStringLiteral("shopping_basket")},
        {QStringLiteral("Préparée"), QStringLiteral("checklist")},
        {QStringLiteral("Emballée"), QStringLiteral("inventory_2")},
        {QStringLiteral("Expédiée"), QStringLiteral("local_shipping")},
        {QStringLiteral("Livrée"), QStringLiteral("home")},
    };
    return list;
}

} // namespace webshop_order

namespace {

using namespace webshop_order;

// A free coroutine with the pointer taken by value: its frame holds a share of the service, which
// therefore lives until the answer is in, whatever happens to the caller.
QCoro::Task<Json> webshopOrderOf(std::shared_ptr<WebshopService> service, qint64 id) { co_return co_await service->order(id); }

// Keeps the service alive during the request in the same way as webshopOrderOf.
QCoro::Task<QByteArray> webshopDeliveryNoteOf(std::shared_ptr<WebshopService> service, qint64 id, WebshopService::Shop shop)
{
    co_return co_await service->deliveryNote(id, shop);
}

QLabel* mutedLabel(const QString& text, const char* key = nullptr)
{
    QLabel* label = plainLabel(text, nullptr, key);
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
    return label;
}

// Parts are trimmed before the empty ones are removed, so blanks leave no doubled separator:
// "A12", " ", "sans préparation" becomes "A12 · sans préparation". Callers rely on this and pass
// optional parts as empty texts.
QString joinParts(QStringList parts)
{
    for (QString& part : parts)
        part = part.trimmed();
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

// Lays out totalsRows as right-aligned lines. The returned widget has no parent; the layout it is
// added to takes it over.
QWidget* totalsBox(const Json& order)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("webshop-order-totals"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 10, 0, 0);
    column->setSpacing(4);
    for (const auto& [label, amount] : totalsRows(order)) {
        // The total is recognised by its label, so this text must stay identical to the one
        // totalsRows appends, or the row loses its larger, bolder font.
        const bool total = label == QStringLiteral("Total payé");
        auto* line = new QHBoxLayout;
        line->addStretch(1);
        QLabel* name = plainLabel(label);
        name->setWordWrap(false);
        QLabel* value = plainLabel(amount, nullptr, "webshop-order-total");
        value->setWordWrap(false);
        // Read alone, the value label would announce a bare amount; its accessible name carries
        // the row's label too.
        value->setAccessibleName(label + QStringLiteral(" : ") + amount);
        value->setFont(TiskrelTheme::font(total ? TiskrelTextStyle::titleMedium : TiskrelTextStyle::bodyMedium, total ? 700 : 600));
        // Together with the stretch on the left, a shared minimum width makes the names end at the
        // same place, as long as no amount is wider than this.
        value->setMinimumWidth(110);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(name);
        line->addSpacing(16);
        line->addWidget(value);
        column->addLayout(line);
    }
    return box;
}

} // namespace

WebshopOrderPage::WebshopOrderPage(qint64 orderId, std::shared_ptr<WebshopService> service, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Commande webshop"), nullptr, parent), _orderId(orderId), _service(std::move(service))
{
    setObjectName(QStringLiteral("webshop-order-page"));
    setIcon(QStringLiteral("shopping_bag"));
    // The fetch callback captures this copy and the id instead of the page, so fetching needs
    // nothing from the page object.
    const std::shared_ptr<WebshopService> owned = _service;
    // The loader is keyed by order id and owns the sequence: it fetches with the first callback
    // and passes the answer to the second, which builds the body. Only the second one uses the
    // page.
    _loader = new WebshopLoader(
        QStringLiteral("order-") + QString::number(orderId), [owned, orderId] { return webshopOrderOf(owned, orderId); },
        [this](const Json& order, WebshopLoader*) { return _content(order); });
    setBody(_loader);
}

// Builds the whole body from one answer and returns its scroll area. Nothing from the order is
// stored in the page, so a reload simply builds again; handlers that need order data later must
// capture a copy.
QWidget* WebshopOrderPage::_content(const Json& order)
{
    QList<QWidget*> rows;

    // Header box.
    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("webshop-order-header"));
    TiskrelTheme::setRole(header, QStringLiteral("card"));
    auto* headerLine = new QHBoxLayout(header);
    headerLine->setContentsMargins(16, 14, 12, 14);
    headerLine->setSpacing(14);
    headerLine->addWidget(new DetailIconBadge(QStringLiteral("shopping_bag"), DetailTone::primary, 52), 0, Qt::AlignTop);
    QString shop = json::text(json::at(order, "integration"), "name").trimmed();
    if (shop.isEmpty())
        shop = QStringLiteral("Boutique");
    // The label falls back from the order number to the external reference, then to the id: with
    // both texts blank, id 42 shows as "#42".
    QString label = json::text(order, "order_number").trimmed();
    if (label.isEmpty())
        label = json::text(order, "external_reference").trimmed();
    if (label.isEmpty())
        label = QStringLiteral("#") + json::textOf(json::at(order, "id"));
    QLabel* shopLabel = mutedLabel(shop, "webshop-order-shop");
    QLabel* orderLabel = plainLabel(label, nullptr, "webshop-order-label");
    orderLabel->setFont(TiskrelTheme::font(TiskrelTextStyle::headlineSmall, 800));
    headerLine->addWidget(webshop::columnOf({shopLabel, orderLabel}, 2), 1);
    auto* refresh = new QToolButton;
    refresh->setObjectName(QStringLiteral("webshop-order-refresh"));
    refresh->setToolTip(QStringLiteral("Actualiser"));
    refresh->setAccessibleName(QStringLiteral("Actualiser"));
    tiskrelSetButtonIcon(refresh, QStringLiteral("refresh"), 22, [](const TiskrelColors& c) { return c.primary; });
    // Reloads through the loader, so a refresh passes through the same fetch and build callbacks
    // as the first display.
    connect(refresh, &QToolButton::clicked, this, [this] { launch(_loader, _loader->_reload()); });
    headerLine->addWidget(refresh, 0, Qt::AlignTop);
    rows << header;

    rows << new WebshopOrderStatus(order, true);

    const QString status = json::text(order, "status_internal");
    // The button is withheld for a cancelled order or when "use_delivery_note" is explicitly
    // false. An absent, null or non-boolean setting still offers the note.
    if (status != QLatin1String("cancelled") && !(json::at(order, "use_delivery_note").is_boolean() && !json::isTrue(order, "use_delivery_note"))) {
        auto* note = new QPushButton(QStringLiteral("Bon de livraison"));
        note->setObjectName(QStringLiteral("webshop-order-delivery-note"));
        TiskrelTheme::setVariant(note, QStringLiteral("outlined"));
        tiskrelSetButtonIcon(note, QStringLiteral("picture_as_pdf"), 18, [](const TiskrelColors& c) { return c.primary; });
        // The order parameter is a reference; capturing it by value stores a full copy, which the
        // click still needs after this method has returned.
        connect(note, &QPushButton::clicked, this, [this, order] { launch(this, _openDeliveryNote(order)); });
        // The button sits in a row of its own with a stretch behind it, so it keeps its natural
        // width instead of filling the page's column.
        auto* line = new QWidget;
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        lineLayout->addWidget(note);
        lineLayout->addStretch(1);
        rows << line;
    }

    // Key figures.
    QString carrier = json::text(order, "carrier_name").trimmed();
    auto* paid = new DetailStatTile(QStringLiteral("euro"), QStringLiteral("Total payé"), money(json::at(order, "total_paid")), DetailTone::accent, true);
    auto* prepared = new DetailStatTile(QStringLiteral("inventory_2"), QStringLiteral("Articles préparés"), preparedText(order), preparedTone(order));
    prepared->setObjectName(QStringLiteral("webshop-order-prepared"));
    rows << new DetailStatRow({new DetailStatTile(QStringLiteral("event"), QStringLiteral("Commandée le"), frenchDateOfIso(json::at(order, "ordered_at")),
                                                  DetailTone::primary),
                               paid, prepared,
                               new DetailStatTile(QStringLiteral("local_shipping"), QStringLiteral("Transporteur"),
                                                  carrier.isEmpty() ? QStringLiteral("—") : carrier, DetailTone::secondary)},
                              190);

    // Where the order stands.
    const bool isFailed = failed(order);
    QString stateTitle = QStringLiteral("État de la commande");
    // A failed order names its status in the title. Without a label from the server the raw status
    // is used, giving for example "État de la commande · blocked".
    if (isFailed) {
        QString word = json::text(json::at(order, "status_presentation"), "label").trimmed();
        if (word.isEmpty())
            word = status;
        stateTitle += QStringLiteral(" · ") + word;
    }
    // Moments that have not happened yet are passed with an empty text, since dateTime returns one
    // for absent values.
    QList<QPair<QString, QString>> dates{{QStringLiteral("Importée"), dateTime(json::at(order, "imported_at"))},
                                         {QStringLiteral("Préparation commencée"), dateTime(json::at(order, "picking_started_at"))},
                                         {QStringLiteral("Préparée"), dateTime(json::at(order, "picked_at"))},
                                         {QStringLiteral("Expédiée"), dateTime(json::at(order, "shipped_at"))}};
    if (!json::at(order, "sav_status").is_null())
        dates.append({QStringLiteral("SAV"), webshop::savStatusLabel(json::textOf(json::at(order, "sav_status")))});
    // The failure flag is passed beside the step because currentStep gives 0 for a blocked or
    // cancelled order without a delivery, which alone would look like an order waiting to be
    // prepared.
    auto* progress = new DetailProgress(steps(), currentStep(order), isFailed);
    progress->setObjectName(QStringLiteral("webshop-order-progress"));
    auto* state = new DetailSection(stateTitle, QStringLiteral("timeline"), webshop::columnOf({progress, new DetailInfoGrid(dates, 3)}, 12),
                                    isFailed ? DetailTone::danger : DetailTone::primary);
    state->setObjectName(QStringLiteral("webshop-order-state"));
    rows << state;

    // Main column: lines and totals, shipments.
    const QList<Json> lines = json::objectsAt(order, "lines");
    QList<QWidget*> lineRows;
    for (const Json& line : lines)
        lineRows << new WebshopOrderLineRow(line);
    // The totals follow the lines inside the same section, so an order without lines still shows
    // what was paid.
    lineRows << totalsBox(order);
    // Counts lines, not units: a single line ordered four times reads "1 produit(s)".
    QList<QWidget*> main{new DetailSection(QString::number(lines.size()) + QStringLiteral(" produit(s)"), QStringLiteral("list"),
                                           webshop::columnOf(lineRows, 0), DetailTone::primary)};
    const QList<Json> shipments = json::objectsAt(order, "shipments");
    if (!shipments.isEmpty()) {
        QList<QWidget*> shipmentRows;
        for (const Json& shipment : shipments) {
            // The same test as in delivered(), applied per shipment, so one parcel can be shown as
            // delivered while another is still in transit.
            const bool done = !json::text(shipment, "delivered_at").isEmpty();
            QString tracking = json::text(shipment, "tracking_number").trimmed();
            if (tracking.isEmpty())
                tracking = QStringLiteral("Sans numéro de suivi");
            // For a parcel not yet delivered the last part is empty and joinParts drops it along
            // with any blank carrier or status.
            const QString subtitle = joinParts({json::text(shipment, "carrier_code"), json::text(shipment, "status"),
                                                done ? QStringLiteral("Livrée le ") + frenchDateOfIso(json::at(shipment, "delivered_at")) : QString()});
            shipmentRows << new DetailListRow(done ? QStringLiteral("home") : QStringLiteral("local_shipping"), tracking, subtitle, nullptr,
                                              done ? DetailTone::success : DetailTone::accent);
        }
        auto* section = new DetailSection(QStringLiteral("Expéditions"), QStringLiteral("local_shipping"), webshop::columnOf(shipmentRows, 4), DetailTone::accent);
        section->setObjectName(QStringLiteral("webshop-order-shipments"));
        main << section;
    }

    // Side column: the customer, the cases, the history, the e-mails.
    QString customer = json::text(order, "customer_name").trimmed();
    const QString deliveryText = addressText(json::at(order, "delivery_address"));
    const QString invoiceText = addressText(json::at(order, "invoice_address"));
    QList<QPair<QString, QString>> customerRows{{QStringLiteral("E-mail"), json::text(order, "customer_email")},
                                                {QStringLiteral("Livraison"), deliveryText}};
    // The formatted texts are compared, not the JSON, so two address objects that differ only in
    // fields not shown count as the same. If both are empty, no invoice row appears.
    if (invoiceText != deliveryText)
        customerRows.append({QStringLiteral("Facturation"), invoiceText});
    auto* customerSection = new DetailSection(customer.isEmpty() ? QStringLiteral("Cliente") : customer, QStringLiteral("person"),
                                              new DetailInfoGrid(customerRows, 1), DetailTone::secondary);
    customerSection->setObjectName(QStringLiteral("webshop-order-customer"));
    QList<QWidget*> side{customerSection};

    const QList<Json> cases = json::objectsAt(order, "sav_cases");
    if (!cases.isEmpty()) {
        QList<QWidget*> caseRows;
        for (const Json& sav : cases) {
            const std::optional<qint64> caseId = json::intOf(json::at(sav, "id"));
            // Stays empty when the id cannot be read as an integer; the row is then still listed,
            // but has no case to open.
            std::function<void()> tap;
            if (caseId)
                tap = [this, id = *caseId] { launch(this, _openCase(id)); };
            // Only the origin "delivery" reads as damaged on arrival; any other or missing origin
            // is shown as "Préparation".
            auto* row = new DetailListRow(QStringLiteral("support_agent"), webshop::savStatusLabel(json::text(sav, "status")),
                                          json::text(sav, "origin") == QLatin1String("delivery") ? QStringLiteral("Reçu abîmé")
                                                                                                 : QStringLiteral("Préparation"),
                                          nullptr, DetailTone::warning, tap);
            row->setObjectName(QStringLiteral("webshop-order-sav-") + json::textOf(json::at(sav, "id")));
            caseRows << row;
        }
        auto* section = new DetailSection(QStringLiteral("SAV"), QStringLiteral("support_agent"), webshop::columnOf(caseRows, 4), DetailTone::warning);
        section->setObjectName(QStringLiteral("webshop-order-sav"));
        side << section;
    }

    const QList<Json> history = json::objectsAt(order, "status_history");
    if (!history.isEmpty()) {
        QList<QWidget*> entries;
        for (const Json& entry : history) {
            // The server's label is preferred; the internal status code stands in when that label
            // is blank.
            QString title = json::text(entry, "label").trimmed();
            if (title.isEmpty())
                title = json::text(entry, "internal_status").trimmed();
            entries << new DetailListRow(QStringLiteral("circle"), title, dateTime(json::at(entry, "occurred_at")), nullptr, DetailTone::secondary);
        }
        auto* section = new DetailSection(QStringLiteral("Historique"), QStringLiteral("history"), webshop::columnOf(entries, 4), DetailTone::secondary,
                                          nullptr, true, false);
        section->setObjectName(QStringLiteral("webshop-order-history"));
        side << section;
    }
    // Created with every build of the content, so a reload of the order also makes a fresh e-mail
    // request. It takes only the id, as the e-mails are not part of the order's JSON.
    side << new WebshopOrderEmailsSection(_orderId);

    rows << new DetailColumns(main, side, 980, 360);

    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("webshop-order-content"));
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 4, 0, 16);
    column->setSpacing(14);
    for (QWidget* row : rows)
        column->addWidget(row);
    // Takes up the spare height below a short order, so the rows stay together at the top.
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("webshop-order-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which is why the horizontal scroll bar can be
    // switched off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(inner);
    return scroll;
}

// The order is taken by value so that the coroutine frame keeps its own copy across the
// suspension.
QCoro::Task<void> WebshopOrderPage::_openDeliveryNote(Json order)
{
    // May hold no value when the order names no integration; it is passed on to deliveryNote as it
    // is.
    const std::optional<qint64> shop = json::intOf(json::at(order, "integration_id"));
    const std::shared_ptr<WebshopService> service = _service;
    const qint64 id = _orderId;
    // The viewer receives a loader rather than the bytes, so fetching is left to it. The closure
    // holds copies of the service, id and shop, and never reaches back into the page.
    PdfLoader loader = [service, id, shop] { return webshopDeliveryNoteOf(service, id, shop); };
    co_await guarded(this, openPdfViewer(this, QStringLiteral("bon-de-livraison-%1.pdf").arg(_orderId), std::move(loader),
                                         QStringLiteral("Bon de livraison")));
}

// The reload waits for openSavCase to finish; started alongside it, it could read the order before
// the case changed it. An exception from that first await leaves the coroutine without reloading.
QCoro::Task<void> WebshopOrderPage::_openCase(qint64 caseId)
{
    co_await guarded(this, openSavCase(this, _service, caseId));
    // The case may have moved the order on.
    co_await _loader->_reload();
}

// One line of the order: badge, name and details on the left, counts and amount on the right. The
// badge's tone is kept in _tone.
WebshopOrderLineRow::WebshopOrderLineRow(const Json& line, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("webshop-order-line"));
    const double ordered = num(json::at(line, "quantity_ordered"));
    const double picked = num(json::at(line, "quantity_picked"));
    const double unavailable = num(json::at(line, "quantity_unavailable"));
    // Counts unavailable units as dealt with, but the warning branch below is tested first. With 3
    // ordered, 2 picked and 1 unavailable this is true and the warning still shows; the check mark
    // needs all 3 picked. Requiring a positive order keeps an empty line at the hourglass.
    const bool complete = ordered > 0 && picked + unavailable >= ordered;
    QString icon = QStringLiteral("hourglass_empty");
    _tone = DetailTone::secondary;
    if (unavailable > 0) {
        icon = QStringLiteral("warning");
        _tone = DetailTone::warning;
    } else if (complete) {
        icon = QStringLiteral("check");
        _tone = DetailTone::success;
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    // A faint line in either scheme.
    rule->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 90);"));
    outer->addWidget(rule);
    auto* line_ = new QHBoxLayout;
    line_->setContentsMargins(0, 10, 0, 10);
    line_->setSpacing(12);
    outer->addLayout(line_);
    line_->addWidget(new DetailIconBadge(icon, _tone, 34), 0, Qt::AlignTop);

    // The barcode is preferred and the SKU replaces it only when blank; joinParts trims the SKU
    // later.
    QString code = json::text(line, "barcode").trimmed();
    if (code.isEmpty())
        code = json::text(line, "sku");
    QLabel* name = plainLabel(json::text(line, "name"), nullptr, "webshop-order-line-name");
    name->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 700));
    QLabel* details = mutedLabel(joinParts({json::text(line, "product_location"), code,
                                            json::isTrue(line, "picking_excluded") ? QStringLiteral("sans préparation") : QString()}),
                                 "webshop-order-line-details");
    line_->addWidget(webshop::columnOf({name, details}, 2), 1);

    QList<QWidget*> right;
    QLabel* counts = plainLabel(QString::number(checked::truncated(picked).value_or(0)) + QStringLiteral(" / ") + QString::number(checked::truncated(ordered).value_or(0)),
                                nullptr, "webshop-order-line-counts");
    counts->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 800));
    counts->setAlignment(Qt::AlignRight);
    right << counts;
    if (unavailable > 0) {
        QLabel* missing = plainLabel(QString::number(checked::truncated(unavailable).value_or(0)) + QStringLiteral(" manquant(s)"), nullptr,
                                     "webshop-order-line-missing");
        missing->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
        missing->setAlignment(Qt::AlignRight);
        TiskrelTheme::setTextRole(missing, QStringLiteral("error"));
        right << missing;
    }
    // Tests for null rather than for zero, so a free article still shows its zero amount while a
    // line without a total shows none.
    if (!json::at(line, "total_tax_incl").is_null()) {
        QLabel* amount = mutedLabel(money(json::at(line, "total_tax_incl")), "webshop-order-line-amount");
        amount->setAlignment(Qt::AlignRight);
        right << amount;
    }
    line_->addWidget(webshop::columnOf(right, 2), 0, Qt::AlignTop);
}

// The layout and the hidden state must be in place before the load starts, because _show adds to
// that layout and makes the section visible. The explicit hide also keeps Qt from revealing the
// empty section when its parent is shown.
WebshopOrderEmailsSection::WebshopOrderEmailsSection(qint64 orderId, QWidget* parent) : QWidget(parent), _orderId(orderId)
{
    setObjectName(QStringLiteral("webshop-order-emails"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    hide();
    launch(this, _load());
}

// Creates the service on first use and returns the same instance afterwards.
CommunicationService& WebshopOrderEmailsSection::_communication()
{
    if (!_service)
        _service.emplace(AuthenticatedHttpClient());
    return *_service;
}

// Publishes the e-mails only once the whole answer has been accepted. A failed request or an
// unexpected shape ends quietly, leaving _loaded false and the section hidden.
QCoro::Task<void> WebshopOrderEmailsSection::_load()
{
    // A local copy lives in the coroutine frame, so the request does not depend on the member
    // while it is suspended.
    const CommunicationService service = _communication();
    Json answer;
    try {
        // The e-mails are looked up by a document key made of a prefix and the id, such as
        // "webshop-order:42".
        answer = co_await guarded(this, service.documentEmails(QStringLiteral("webshop-order:") + QString::number(_orderId)));
    } catch (const std::exception&) {
        // Nothing is said: the section stays hidden.
        co_return;
    }
    const Json& data = json::at(answer, "data");
    if (!data.is_array())
        co_return;
    // Collected locally first: a single entry that is not an object rejects the whole list, and
    // _messages never holds part of an answer.
    QList<Json> messages;
    for (const Json& message : data) {
        if (!message.is_object())
            co_return;
        messages.append(message);
    }
    _messages = messages;
    // Also set for an empty list, so "loaded" means a valid answer, not that there is something to
    // show.
    _loaded = true;
    _show();
}

// Each call with messages appends another section to the layout and removes none, so it is meant
// to run once per instance, as it does at the end of _load.
void WebshopOrderEmailsSection::_show()
{
    if (_messages.isEmpty()) {
        hide();
        return;
    }
    QList<QWidget*> rows;
    for (const Json& message : _messages) {
        QString subject = json::text(message, "subject").trimmed();
        if (subject.isEmpty())
            subject = QStringLiteral("E-mail");
        const QString status = json::text(message, "status");
        const bool isFailed = status == QLatin1String("failed");
        const QString subtitle = joinParts({frenchDateOfIso(json::at(message, "created_at")), emailStatusText(status), json::text(message, "recipient")});
        // Kept as text because it serves both as the dialog's argument and in the row's object
        // name; the handler captures its own copy.
        const QString id = json::textOf(json::at(message, "id"));
        auto* row = new DetailListRow(isFailed ? QStringLiteral("error") : QStringLiteral("mark_email_read"), subject, subtitle, nullptr,
                                      isFailed ? DetailTone::danger : DetailTone::secondary, [this, id] {
                                          PageArgs args;
                                          args.insert(PageArg::id, id);
                                          // The inner coroutine captures nothing and takes the
                                          // window and arguments as parameters. Parameters are
                                          // moved into the coroutine frame, whereas captures would
                                          // vanish with the temporary lambda at the end of this
                                          // statement, while the dialog may still be open.
                                          launch(this, [](QWidget* screen, PageArgs args) -> QCoro::Task<void> {
                                              (void)co_await PageRegistry::showDialog(QStringLiteral("showCommunicationMessage"), screen,
                                                                                      std::move(args));
                                          }(window(), std::move(args)));
                                      });
        row->setObjectName(QStringLiteral("webshop-order-email-") + id);
        rows << row;
    }
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    for (QWidget* row : rows)
        column->addWidget(row);
    auto* section = new DetailSection(QStringLiteral("E-mails envoyés"), QStringLiteral("mail"), box, DetailTone::secondary, nullptr, true, false);
    // Uses the layout made in the constructor, which also gives the section its parent.
    layout()->addWidget(section);
    // Undoes the constructor's hide, and comes last so the section appears with its rows already
    // in place.
    show();
}
