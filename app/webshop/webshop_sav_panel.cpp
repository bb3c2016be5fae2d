/*
 * Runs the after-sales tab: a bar with three scopes and an add button over a body that is replaced
 * as a whole. Scopes 0 and 1 list the open and the closed cases through a loader, scope 2 shows
 * statistics, and each new body takes the next number in its identity. Separately, a coroutine
 * reads the shops with after-sales enabled, which decides whether the add button shows. A case
 * card opens its case and afterwards calls back to reload the list it came from.
 */
#include "webshop/webshop_sav_panel.h"

#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/product_segments.h"
#include "core/widgets/workspace.h"
#include "webshop/sav_case_opener.h"
#include "webshop/sav_case_page.h"
#include "webshop/services/webshop_vocabulary.h"
#include "webshop/webshop_loader.h"
#include "webshop/webshop_manual_case_form.h"
#include "webshop/webshop_parts.h"
#include "webshop/webshop_sav_stats_panel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The loader hands a single JSON value to its builder, so the list of cases is packed into an
// array. The by-value parameters stay valid in the coroutine's frame while it waits.
QCoro::Task<Json> savPanelCasesOf(std::shared_ptr<WebshopService> service, bool closed, WebshopService::Shop shop)
{
    const QList<Json> cases = co_await service->savCases(closed, shop);
    Json list = Json::array();
    for (const Json& entry : cases)
        list.push_back(entry);
    co_return list;
}

QWidget* savPanelList(const Json& cases, const std::shared_ptr<WebshopService>& service, WebshopLoader* loader)
{
    // The callback runs after a case was opened, and by then a change of scope may have destroyed
    // this loader. The QPointer is null in that case and the reload is skipped.
    QPointer<WebshopLoader> pane(loader);
    // Back from a case, the list is read again: the case may have moved on.
    const std::function<void()> reload = [pane] {
        if (pane)
            launch(pane, pane->_reload());
    };
    QList<QWidget*> cards;
    for (const Json& savCase : json::objects(cases))
        cards.append(new WebshopSavCaseCard(savCase, service, reload));
    return webshopScrollingList(cards, QStringLiteral("Aucun dossier SAV."), "webshop-sav-list");
}

// The callback and the service are copies held by the coroutine, so they do not depend on the
// card's members during the wait. If the wait ends in an exception, the callback is not called.
QCoro::Task<void> savPanelOpenCase(QPointer<QWidget> card, std::shared_ptr<WebshopService> service, qint64 caseId,
                                   std::function<void()> opened)
{
    co_await guarded(card, openSavCase(card, std::move(service), caseId));
    // A card can be made with an empty callback, and calling an empty std::function throws.
    if (opened)
        opened();
}

} // namespace

WebshopSavPanel::WebshopSavPanel(std::shared_ptr<WebshopService> service, WebshopService::Shop shop, QString identity, QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _shop(shop), _identity(std::move(identity))
{
    setObjectName(QStringLiteral("webshop-sav"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(12);

    _segments = new ProductSegments({{QStringLiteral("En cours"), QStringLiteral("webshop-sav-scope-0")},
                                     {QStringLiteral("Clôturés"), QStringLiteral("webshop-sav-scope-1")},
                                     {QStringLiteral("Statistiques"), QStringLiteral("webshop-sav-scope-2")}},
                                    0, [this](int index) { _selectScope(index); });
    _segments->setObjectName(QStringLiteral("webshop-sav-segments"));

    _add = new QPushButton(QStringLiteral("Ajouter un SAV"));
    _add->setObjectName(QStringLiteral("webshop-sav-add"));
    TiskrelTheme::setVariant(_add, QStringLiteral("filled"));
    tiskrelSetButtonIcon(_add, QStringLiteral("add"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    connect(_add, &QPushButton::clicked, this, [this] { launch(this, _newManualCase()); });

    auto* bar = new TiskrelFilterPanel({_segments, _add});
    bar->setObjectName(QStringLiteral("webshop-sav-filters"));
    _column->addWidget(bar);
    // The order matters: the button, the segments and the column exist before these calls use
    // them. The button starts hidden because no shop has been read yet, and _readShops brings it
    // up later.
    _refreshAdd();
    _drawBody();
    launch(this, _readShops());
}

// Empty while the statistics are shown, as they have no loader.
QString WebshopSavPanel::listKey() const { return _loader ? _loader->identity() : QString(); }

void WebshopSavPanel::_selectScope(int scope)
{
    // The scopes are 0 for open cases, 1 for closed ones and 2 for statistics; other values are
    // brought into that range.
    _scope = std::clamp(scope, 0, 2);
    _segments->setSelectedIndex(_scope);
    _refreshAdd();
    _drawBody();
}

void WebshopSavPanel::_renewListKey()
{
    // The statistics are left alone, since drawing them again would throw away the period chosen
    // there.
    if (_scope != 2)
        _drawBody();
}

void WebshopSavPanel::_drawBody()
{
    // The old body is deleted by the event loop, not here, so it is hidden first; a hidden widget
    // takes no room in the layout beside the new one.
    if (_body) {
        _body->hide();
        _body->deleteLater();
    }
    // Cleared before the choice so that just one of the two pointers is set afterwards, and
    // neither still refers to the body being deleted.
    _loader = nullptr;
    _stats = nullptr;
    if (_scope == 2) {
        // Made anew each time: it starts again on 90 days.
        _stats = new WebshopSavStatsPanel(_service, _shop, _identity + QStringLiteral("/stats-") + QString::number(++_lists), this);
        _body = _stats;
    } else {
        // The lambdas capture these copies and not the panel. A fetch under way thus keeps the
        // scope and shop it was started for, even when the panel has moved on.
        const std::shared_ptr<WebshopService> service = _service;
        const bool closed = _scope == 1;
        const WebshopService::Shop shop = _shop;
        _loader = new WebshopLoader(
            _identity + QStringLiteral("/list-") + QString::number(++_lists),
            [service, closed, shop] { return savPanelCasesOf(service, closed, shop); },
            [service](const Json& cases, WebshopLoader* loader) { return savPanelList(cases, service, loader); }, this);
        _body = _loader;
    }
    _column->addWidget(_body, 1);
}

// The button needs at least one shop that can take a case, and it is hidden over the statistics
// whatever the shops.
void WebshopSavPanel::_refreshAdd() { _add->setVisible(!_savShops.isEmpty() && _scope != 2); }

QCoro::Task<void> WebshopSavPanel::_readShops()
{
    QList<Json> shops;
    try {
        shops = co_await guarded(this, _service->overview());
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // Without the list no case is opened by hand; nothing else to say.
        _shopsRead = true;
        co_return;
    }
    QList<Json> kept;
    for (const Json& row : shops) {
        if (!json::isTrue(row, "sav_enabled"))
            continue;
        // With shop 12 selected, the list holds that shop or nothing. Without a selection it holds
        // each shop with after-sales enabled, and the form receives exactly this list.
        if (_shop && json::intOf(json::at(row, "id")) != _shop)
            continue;
        kept.append(row);
    }
    _savShops = kept;
    _shopsRead = true;
    // The button was hidden while the list was empty, so its visibility is worked out again now.
    _refreshAdd();
}

QCoro::Task<void> WebshopSavPanel::_newManualCase()
{
    const std::optional<Json> created = co_await guarded(this, WebshopManualCaseForm::open(this, _service, _savShops));
    // No value means that no case came out of the form, and the list stays as it is.
    if (!created)
        co_return;
    const std::optional<qint64> id = json::intOf(json::at(*created, "id"));
    if (!id)
        co_return;
    // The list is renewed twice: here so that it is fetched again after the creation, and once
    // more below to take in what changed while the case was open.
    _renewListKey();
    co_await guarded(this, openSavCase(this, _service, *id));
    _renewListKey();
}

// The card keeps the case for open(), while its texts are worked out here once. A changed case
// therefore shows only when the list is rebuilt with new cards.
WebshopSavCaseCard::WebshopSavCaseCard(const Json& savCase, std::shared_ptr<WebshopService> service, std::function<void()> opened,
                                       QWidget* parent)
    : QFrame(parent), _case(savCase), _service(std::move(service)), _opened(std::move(opened))
{
    setObjectName(QStringLiteral("webshop-sav-case-") + json::textOf(json::at(savCase, "id")));
    TiskrelTheme::setRole(this, QStringLiteral("card"));
    setCursor(Qt::PointingHandCursor);
    // Without a focus policy the card could not be reached with the Tab key, and keyPressEvent
    // would get no keys.
    setFocusPolicy(Qt::StrongFocus);
    const QString title = titleOf(savCase);
    setAccessibleName(title);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(14);
    auto* icon = new TiskrelIconLabel(iconOf(savCase), 26, [](const TiskrelColors& c) { return c.primary; });
    icon->setObjectName(QStringLiteral("webshop-sav-case-icon"));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    QLabel* heading = plainLabel(title, nullptr, "webshop-sav-case-title");
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
    QLabel* detail = plainLabel(detailOf(savCase), nullptr, "webshop-sav-case-detail");
    detail->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    TiskrelTheme::setTextRole(detail, QStringLiteral("secondary"));
    row->addWidget(webshop::columnOf({heading, detail}, 4), 1);
    row->addWidget(new TiskrelIconLabel(QStringLiteral("chevron_right"), 22, [](const TiskrelColors& c) { return c.onSurfaceVariant; }), 0,
                   Qt::AlignVCenter);
}

QString WebshopSavCaseCard::iconOf(const Json& savCase)
{
    // Any other origin, a missing one included, gets the scanner icon.
    return json::text(savCase, "origin") == QLatin1String("delivery") ? QStringLiteral("local_shipping") : QStringLiteral("qr_code_scanner");
}

QString WebshopSavCaseCard::titleOf(const Json& savCase)
{
    const Json& order = json::at(savCase, "order");
    const Json& number = json::at(order, "order_number");
    // The external reference stands in only when the order number is missing or null. The number
    // goes through textOf, so 1042 stored as a number or as text begins the title the same way.
    const QString reference = number.is_null() ? json::text(order, "external_reference") : json::textOf(number);
    return reference + QStringLiteral(" · ") + json::text(order, "customer_name");
}

QString WebshopSavCaseCard::detailOf(const Json& savCase)
{
    QStringList parts{json::text(savCase, "reason_label"), webshop::savStatusLabel(json::text(savCase, "status"))};
    const Json& resolution = json::at(savCase, "resolution");
    if (!resolution.is_null())
        parts << sav_case::resolutionLabel(json::textOf(resolution));
    for (const Json& issue : json::objectsAt(savCase, "issues")) {
        // Cancelled issues are left out; the others are named by their product, or by their note
        // when the product name is empty.
        if (json::text(issue, "status") == QLatin1String("cancelled"))
            continue;
        const QString product = json::text(issue, "product_name");
        parts << (product.isEmpty() ? json::text(issue, "note") : product);
    }
    // Removing the empty parts before joining prevents doubled separators: a reason, an empty
    // status and a product become "reason · product".
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

void WebshopSavCaseCard::open()
{
    // A case without a readable id cannot be opened, so the tap does nothing.
    if (const std::optional<qint64> id = json::intOf(json::at(_case, "id")))
        launch(this, savPanelOpenCase(this, _service, *id, _opened));
}

void WebshopSavCaseCard::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    // The release counts only inside the card, so a press can be called off by dragging out before
    // letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        open();
}

void WebshopSavCaseCard::keyPressEvent(QKeyEvent* event)
{
    // Return, the keypad's Enter and Space act as a tap and stop here. Other keys go to the base
    // class, which leaves them to the parent widget.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        open();
        return;
    }
    QFrame::keyPressEvent(event);
}
