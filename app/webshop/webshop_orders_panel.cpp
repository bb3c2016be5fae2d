/*
 * Lists a shop's web orders under a search box and a status filter. Pressing the filter button
 * replaces the loader; the new one asks the service for the orders, and the answer becomes one
 * tile per order. Each tile keeps its own copy of the order and a share of the service, so it can
 * paint itself and open the order's page without going back to the panel. Changing a filter field
 * loads nothing by itself: the values are read when a load starts.
 */
#include "webshop/webshop_orders_panel.h"

#include "core/ui/icons.h"
#include "core/utils/checked_number.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/money.h"
#include "core/widgets/workspace.h"
#include "core/utils/received_formats.h"
#include "webshop/services/webshop_vocabulary.h"
#include "webshop/webshop_loader.h"
#include "webshop/webshop_order_opener.h"
#include "webshop/webshop_order_status.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The arguments are taken by value so that they live in the coroutine's frame: the service and the
// texts stay valid while the request is suspended, whatever happens to the caller.
QCoro::Task<Json> webshopOrdersOf(std::shared_ptr<WebshopService> service, QString search, WebshopService::Shop shop, QString status)
{
    co_return co_await service->orders(std::move(search), shop, std::move(status));
}

// Entries that are not objects are skipped, and an answer whose data is not an array gives an
// empty list rather than an error.
QWidget* webshopOrdersContent(const Json& answer, const std::shared_ptr<WebshopService>& service)
{
    QList<QWidget*> tiles;
    const Json& data = json::at(answer, "data");
    if (data.is_array())
        for (const Json& order : data)
            if (order.is_object())
                tiles.append(new WebshopOrderTile(order, service));
    return webshopScrollingList(tiles, QStringLiteral("Aucune commande pour ces filtres."), "webshop-orders-list");
}

// The sums of the tile: ordered, and picked plus unavailable, over the lines
// that are objects; none when a sum passes what a whole number holds.
std::optional<QPair<qint64, qint64>> webshopArticleCounts(const Json& order)
{
    checked::Total ordered;
    checked::Total done;
    const Json& lines = json::at(order, "lines");
    if (lines.is_array())
        for (const Json& line : lines) {
            if (!line.is_object())
                continue;
            ordered.add(webshop::wholeQuantity(json::at(line, "quantity_ordered")));
            done.add(webshop::wholeQuantity(json::at(line, "quantity_picked")));
            done.add(webshop::wholeQuantity(json::at(line, "quantity_unavailable")));
        }
    // One sum that does not fit drops both, since half of the fraction would tell nothing.
    if (!ordered.fits() || !done.fits())
        return std::nullopt;
    // The done count comes first. Lines of 3 ordered, 2 picked, 1 unavailable and of 2 ordered, 1
    // picked, 0 unavailable give {4, 5}, which mutedLine writes as "4/5 article(s)".
    return QPair<qint64, qint64>{*done.value(), *ordered.value()};
}

} // namespace

// Each pair holds the word sent to the service, then the label shown. The list is static, so the
// returned reference stays valid.
const QList<QPair<QString, QString>>& WebshopOrdersPanel::statusFilters()
{
    static const QList<QPair<QString, QString>> filters{
        {QString(), QStringLiteral("Toutes")},
        {QStringLiteral("to_pick"), QStringLiteral("À préparer")},
        {QStringLiteral("picking"), QStringLiteral("En préparation")},
        {QStringLiteral("packed"), QStringLiteral("Emballées")},
        {QStringLiteral("shipped"), QStringLiteral("Expédiées")},
        {QStringLiteral("blocked"), QStringLiteral("Bloquées")},
        {QStringLiteral("sav"), QStringLiteral("Avec SAV")},
    };
    return filters;
}

// The first load comes last, because it reads the search field and adds its loader to the column
// below the filters.
WebshopOrdersPanel::WebshopOrdersPanel(std::shared_ptr<WebshopService> service, WebshopService::Shop shop, QString identity,
                                       QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _shop(shop), _identity(std::move(identity))
{
    setObjectName(QStringLiteral("webshop-orders"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(12);

    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("webshop-orders-search"));
    _search->setPlaceholderText(QStringLiteral("Numéro de commande, nom ou e-mail"));
    _search->setClearButtonEnabled(true);
    _search->setMinimumWidth(340);
    _search->addAction(materialIcon(QStringLiteral("search"), 18, TiskrelTheme::colors(this).onSurfaceVariant), QLineEdit::LeadingPosition);
    // Enter does not filter: only "Filtrer" does.

    auto* statusBox = new QWidget;
    auto* statusLine = new QHBoxLayout(statusBox);
    statusLine->setContentsMargins(0, 0, 0, 0);
    statusLine->setSpacing(8);
    QLabel* statusLabel = plainLabel(QStringLiteral("Statut"), statusBox);
    statusLabel->setWordWrap(false);
    TiskrelTheme::setTextRole(statusLabel, QStringLiteral("secondary"));
    _status = new QComboBox(statusBox);
    _status->setObjectName(QStringLiteral("webshop-orders-status"));
    _status->setAccessibleName(QStringLiteral("Statut"));
    for (const auto& [word, label] : statusFilters())
        _status->addItem(label, word);
    _status->setMinimumWidth(170);
    // The activated signal comes only from a choice by the user, not from a change made in code.
    // It just stores the word; the next load picks it up.
    connect(_status, &QComboBox::activated, this, [this](int index) { _statusWord = _status->itemData(index).toString(); });
    statusLine->addWidget(statusLabel);
    statusLine->addWidget(_status);

    auto* filter = new QPushButton(QStringLiteral("Filtrer"));
    filter->setObjectName(QStringLiteral("webshop-orders-filter"));
    TiskrelTheme::setVariant(filter, QStringLiteral("filled"));
    tiskrelSetButtonIcon(filter, QStringLiteral("filter_list"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    connect(filter, &QPushButton::clicked, this, [this] { _refresh(); });

    auto* panel = new TiskrelFilterPanel({_search, statusBox, filter});
    panel->setObjectName(QStringLiteral("webshop-orders-filters"));
    _column->addWidget(panel);
    _refresh();
}

void WebshopOrdersPanel::_refresh()
{
    // Hiding takes the old loader out of the layout at once, while deleteLater keeps the object
    // alive until control is back in the event loop, so calls still running in it can finish.
    if (_loader) {
        _loader->hide();
        _loader->deleteLater();
    }
    const std::shared_ptr<WebshopService> service = _service;
    // Every load, a pull-down (F5) included, reads the filters as they are
    // when it starts; the pane is the panel's child, so the panel outlives it.
    _loader = new WebshopLoader(
        _identity + QStringLiteral("/list-") + QString::number(++_lists),
        [this] { return webshopOrdersOf(_service, _search->text(), _shop, _statusWord); },
        [service](const Json& answer, WebshopLoader*) { return webshopOrdersContent(answer, service); }, this);
    _column->addWidget(_loader, 1);
}

// Strong focus lets the tile be reached by Tab as well as by click, which keyPressEvent needs to
// receive its keys.
WebshopOrderTile::WebshopOrderTile(const Json& order, std::shared_ptr<WebshopService> service, QWidget* parent)
    : QFrame(parent), _order(order), _service(std::move(service))
{
    setObjectName(QStringLiteral("webshop-order-") + json::textOf(json::at(order, "id")));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(labelOf(order));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 12, 16, 12);
    column->setSpacing(6);
    auto* first = new QHBoxLayout;
    first->setSpacing(12);
    QLabel* label = plainLabel(labelOf(order), this, "webshop-order-label");
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    QLabel* amount = plainLabel(figures::amount(paidCents(order)), this, "webshop-order-amount");
    amount->setWordWrap(false);
    amount->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    first->addWidget(label, 1);
    first->addWidget(amount, 0, Qt::AlignTop);
    column->addLayout(first);
    column->addWidget(plainLabel(json::text(order, "customer_name", QStringLiteral("Client")), this, "webshop-order-customer"));
    column->addWidget(new WebshopOrderStatus(order, false, this), 0, Qt::AlignLeft);
    QLabel* muted = plainLabel(mutedLine(order), this, "webshop-order-muted");
    muted->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(muted, QStringLiteral("secondary"));
    column->addWidget(muted);
}

// An order whose id cannot be read as an integer opens nothing.
void WebshopOrderTile::open()
{
    // When the order's page closes, the list is not loaded again.
    if (const std::optional<qint64> id = json::intOf(json::at(_order, "id")))
        launch(this, openWebshopOrder(this, _service, *id));
}

void WebshopOrderTile::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    // Qt sends the release to the widget that was pressed even when the pointer has left it, so
    // the position check lets the user cancel a click by dragging off the tile.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        open();
}

void WebshopOrderTile::keyPressEvent(QKeyEvent* event)
{
    // Key_Return is the main key and Key_Enter the one on the keypad. A handled key returns before
    // the base class, which would pass it on to the parent.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        open();
        return;
    }
    QFrame::keyPressEvent(event);
}

void WebshopOrderTile::enterEvent(QEnterEvent* event)
{
    QFrame::enterEvent(event);
    // Only paintEvent reads this flag, so each change needs an update() to show.
    _hovered = true;
    update();
}

void WebshopOrderTile::leaveEvent(QEvent* event)
{
    QFrame::leaveEvent(event);
    _hovered = false;
    update();
}

// Takes the first of order number, external reference and id that is not null. With both of the
// first two null and an id of 42, the label is "#42".
QString WebshopOrderTile::labelOf(const Json& order)
{
    const Json& number = json::at(order, "order_number");
    if (!number.is_null())
        return json::textOf(number);
    const Json& reference = json::at(order, "external_reference");
    if (!reference.is_null())
        return json::textOf(reference);
    return QStringLiteral("#") + json::textOf(json::at(order, "id"));
}

// Works in whole cents to keep money out of floating point; an amount that cannot be read counts
// as 0.
qint64 WebshopOrderTile::paidCents(const Json& order) { return exact::centsOfJson(json::at(order, "total_paid")).value_or(0); }

QString WebshopOrderTile::mutedLine(const Json& order)
{
    // Counts that do not fit are left out, never shown wrapped.
    const std::optional<QPair<qint64, qint64>> counts = webshopArticleCounts(order);
    QStringList parts{json::text(json::at(order, "integration"), "name"),
                      counts ? QStringLiteral("%1/%2 article(s)").arg(counts->first).arg(counts->second) : QString()};
    const Json& sav = json::at(order, "sav_status");
    if (!sav.is_null())
        parts << QStringLiteral("SAV : ") + webshop::savStatusLabel(json::textOf(sav));
    // Empty parts go before the join, so a missing shop name or count leaves no stray separator. A
    // shop named "Nord" with counts 4 and 5 and no SAV gives "Nord · 4/5 article(s)".
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

// Paints the whole tile without the base class, back to front: background, status stripe, outline,
// then the focus ring.
void WebshopOrderTile::paintEvent(QPaintEvent*)
{
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(frame, 14, 14);
    painter.fillPath(outline, _hovered ? colors.surfaceContainerLow : colors.surface);
    painter.save();
    // The clip makes the square stripe follow the rounded left corners. It is lifted again before
    // the outline is drawn, as it would cut off the outer half of that stroke.
    painter.setClipPath(outline);
    painter.fillRect(QRectF(frame.left(), frame.top(), 6, frame.height()), WebshopOrderStatus::colorFor(this, _order));
    painter.restore();
    painter.setPen(QPen(colors.cardOutline(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    if (hasFocus()) {
        painter.setPen(QPen(colors.primary, 2));
        // The ring sits one pixel inside the outline, so its radius is 13 instead of 14 to keep
        // the corners parallel.
        painter.drawRoundedRect(frame.adjusted(1, 1, -1, -1), 13, 13);
    }
}
