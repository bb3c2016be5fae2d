/*
 * Shows one store's documents and keeps the screen in step with the server. Picking a list,
 * turning a page or retrying starts _load(), which asks the service, keeps the answer or an error
 * text, and calls _redraw() to rebuild the list from the page's fields. _requests ties these steps
 * together: an outcome is kept while its number is still the latest. The header runs apart from
 * this, rebuilt by _setHeaderActions() when the window crosses the narrow width.
 */
#include "gestion/stores/store_activity_page.h"

#include "core/config/gestion_web_address.h"
#include "core/http/backend_frame.h"
#include "core/platform/platform_channels.h"
#include "core/ui/icons.h"
#include "core/ui/page_route.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/figures.h"
#include "core/utils/money.h"
#include "core/utils/received_formats.h"
#include "core/widgets/error_view.h"
#include "core/widgets/tap_frame.h"
#include "gestion/services/gestion_status_labels.h"
#include "gestion/stores/store_closures_dialog.h"
#include "gestion/stores/store_products_page.h"
#include "gestion/stores/store_users_dialog.h"
#include "gestion/stores/store_widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Lets the mouse pass through the label, so a press on a title or an amount reaches the TapFrame
// row beneath it and opens the document.
QLabel* activityLabel(const QString& text, QWidget* parent, const QString& role = {}, const QString& key = {})
{
    QLabel* label = storeui::text(text, parent, role, key);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

QString StoreActivityPage::_documentLine(const Json& document)
{
    QStringList parts;
    if (const QString date = json::text(document, "date"); !date.isEmpty())
        parts << frenchDateOfIso(date);
    if (const QString status = json::text(document, "status"); !status.isEmpty())
        parts << gestionDocumentStatusLabel(status).value_or(status);
    return parts.join(QStringLiteral(" · "));
}

// A total_minor of 1250 gives 12.50. A total that doubleOf() cannot read counts as 0, and a
// document without a currency is shown in euros.
QString StoreActivityPage::_amount(const Json& document)
{
    const qint64 cents = exact::units(json::doubleOf(json::at(document, "total_minor")).value_or(0), 0);
    return figures::money(cents, json::text(document, "currency", QStringLiteral("EUR")));
}

QString StoreActivityPage::_documentPath(const QString& type, const QString& id)
{
    return ApiPath(type == u"ticket" ? "/caisses/ventes" : "/commandes").id(id).text();
}

// The base class is built before the members, so it reads the name while store is still whole;
// _store takes the value over after that.
StoreActivityPage::StoreActivityPage(Json store, GestionService service, QWidget* parent)
    : TiskrelScreenScaffold(json::text(store, "name"), nullptr, parent), _store(std::move(store)), _service(std::move(service))
{
    setObjectName(QStringLiteral("store-activity-page"));
    setEyebrow(QStringLiteral("Ventes · Magasin"));
    setIcon(QStringLiteral("storefront"));

    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 4, 16, 16);
    column->setSpacing(10);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    _orders = new QPushButton(QStringLiteral("Commandes"), inner);
    _orders->setObjectName(QStringLiteral("store-activity-order"));
    _sales = new QPushButton(QStringLiteral("Ventes"), inner);
    _sales->setObjectName(QStringLiteral("store-activity-ticket"));
    // The two buttons are in no exclusive group: a click toggles the pressed one by itself, and
    // the _redraw() that follows sets both from _type. That method also needs the icon name kept
    // here, to draw the icon in the colour of the new state.
    for (auto [button, icon, type] : {std::tuple{_orders, "shopping_bag", "order"}, std::tuple{_sales, "receipt", "ticket"}}) {
        button->setCheckable(true);
        TiskrelTheme::setVariant(button, QStringLiteral("tab"));
        button->setProperty("segmentIcon", QString::fromLatin1(icon));
        const QString chosen = QString::fromLatin1(type);
        // Connected to clicked and not to toggled, so the setChecked() calls in _redraw() do not
        // start another load.
        connect(button, &QPushButton::clicked, this, [this, chosen] { choose(chosen); });
        segments->addWidget(button);
    }
    segments->addStretch(1);
    column->addLayout(segments);
    auto* listBox = new QWidget(inner);
    listBox->setObjectName(QStringLiteral("store-activity-list"));
    _list = new QVBoxLayout(listBox);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(0);
    column->addWidget(listBox);
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(inner);
    setBody(scroll);
    _setHeaderActions();
    reload();
}

void StoreActivityPage::resizeEvent(QResizeEvent* event)
{
    TiskrelScreenScaffold::resizeEvent(event);
    _setHeaderActions();
}

void StoreActivityPage::showEvent(QShowEvent* event)
{
    TiskrelScreenScaffold::showEvent(event);
    _setHeaderActions();
}

// Offers the same three openers as separate buttons on a wide window, or behind one menu button on
// a narrow one: at 599 pixels the menu, at 600 the buttons. A resize that stays on the same side
// leaves the header as it is.
void StoreActivityPage::_setHeaderActions()
{
    // A window whose width is not known yet counts as wide.
    const bool narrow = window() && window()->isVisible() && window()->width() < kNarrowBelow;
    // _narrowActions is empty at first, and an empty optional equals neither true nor false, so
    // the first call gets past this test.
    if (_narrowActions == narrow)
        return;
    _narrowActions = narrow;
    // One table feeds both forms, so an added entry shows up in either. The last column is a
    // method to call on this page at the click.
    const struct {
        const char* key;
        const char* icon;
        const char* text;
        QCoro::Task<void> (StoreActivityPage::*open)();
    } entries[] = {{"store-activity-users", "group", "Utilisateurs du magasin", &StoreActivityPage::_openUsers},
                   {"store-activity-products", "inventory_2", "Produits du magasin", &StoreActivityPage::_openProducts},
                   {"store-activity-closures", "calendar_month", "Jours de fermeture", &StoreActivityPage::_openClosures}};
    QList<TiskrelHeaderAction> actions;
    if (!narrow) {
        for (const auto& entry : entries) {
            const auto open = entry.open;
            actions.append({.key = QString::fromLatin1(entry.key),
                            .icon = QString::fromLatin1(entry.icon),
                            .tooltip = QString::fromUtf8(entry.text),
                            .onPressed = [this, open] { launch(this, (this->*open)()); }});
        }
    } else {
        // The menu is built when the header asks for it, after the table may be gone, so the
        // builder holds copies of its texts and pointers.
        QList<std::tuple<QString, QString, QString, QCoro::Task<void> (StoreActivityPage::*)()>> items;
        for (const auto& entry : entries)
            items.append({QString::fromLatin1(entry.key), QString::fromLatin1(entry.icon), QString::fromUtf8(entry.text), entry.open});
        actions.append({.key = QStringLiteral("store-activity-menu"),
                        .tooltip = QStringLiteral("Actions du magasin"),
                        .build = [this, items](QWidget* parent) -> QWidget* {
                            auto* button = new QToolButton(parent);
                            button->setObjectName(QStringLiteral("store-activity-menu"));
                            button->setToolTip(QStringLiteral("Actions du magasin"));
                            button->setAccessibleName(QStringLiteral("Actions du magasin"));
                            button->setPopupMode(QToolButton::InstantPopup);
                            button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
                            TiskrelTheme::setVariant(button, QStringLiteral("icon"));
                            button->setIcon(materialIcon(QStringLiteral("more_vert"), 20, TiskrelTheme::colors(parent).onSurfaceVariant));
                            // setMenu() does not take ownership; the parent given here makes the
                            // menu go away with its button.
                            auto* menu = new QMenu(button);
                            for (const auto& [key, icon, text, open] : items) {
                                QAction* action = menu->addAction(materialIcon(icon, 18, TiskrelTheme::colors(parent).onSurfaceVariant), text);
                                action->setObjectName(key);
                                const auto call = open;
                                QObject::connect(action, &QAction::triggered, this, [this, call] { launch(this, (this->*call)()); });
                            }
                            button->setMenu(menu);
                            return button;
                        }});
    }
    setActions(actions);
}

// Goes back to page 1, as the page reached in one list may not exist in the other. Pressing the
// list already shown reads it again from its first page.
void StoreActivityPage::choose(const QString& type)
{
    _type = type;
    _page = 1;
    reload();
}

// Pages count from 1 and anything lower becomes 1, so goToPage(0) loads page 1. There is no upper
// bound here; _redraw() disables Suivant at the last page.
void StoreActivityPage::goToPage(int page)
{
    _page = std::max(1, page);
    reload();
}

void StoreActivityPage::reload() { launch(this, _load()); }

// Runs one request and stores its outcome. Example: orders are asked for as request 3, then the
// user picks sales, request 4; if 3 answers late, 3 differs from _requests and the coroutine ends
// without touching _loading, _answer or _error, which belong to 4 by then.
QCoro::Task<void> StoreActivityPage::_load()
{
    // A newer request replaces the one shown.
    const int number = ++_requests;
    _loading = true;
    _error.reset();
    _redraw();
    const GestionService service = _service;
    const QString storeId = json::text(_store, "id");
    const int page = _page;
    const QString type = _type;
    Json answer;
    try {
        answer = co_await guarded(this, service.storeActivity(storeId, page, type));
    } catch (const Cancelled&) {
        // Passed on ahead of the general handler, so a cancelled load is not drawn as an error.
        throw;
    } catch (const std::exception& failure) {
        // The failure of a replaced request is dropped too, or it would cover the newer one's
        // spinner or list.
        if (number != _requests)
            co_return;
        _loading = false;
        _error = settingsError(failure);
        _redraw();
        co_return;
    }
    if (number != _requests)
        co_return;
    _loading = false;
    _answer = std::move(answer);
    _redraw();
}

// Draws one of four states, tested in this order: loading, error, nothing to show, rows with their
// pager. Loading comes first because an earlier answer may still be held.
void StoreActivityPage::_redraw()
{
    _orders->setChecked(_type == u"order");
    _sales->setChecked(_type == u"ticket");
    for (QPushButton* segment : {_orders, _sales}) {
        const bool on = segment->isChecked();
        tiskrelSetButtonIcon(segment, segment->property("segmentIcon").toString(), 18,
                             [on](const TiskrelColors& c) { return on ? c.onPrimary : c.primary; });
    }
    // takeAt() hands the layout item over, so it is deleted here. The widgets go later through
    // deleteLater(), because this may run inside the click of one of them, such as Suivant; hiding
    // them takes them out of sight at once.
    while (QLayoutItem* item = _list->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    QWidget* host = _list->parentWidget();
    if (_loading) {
        _list->addWidget(storeui::spinner(host, QStringLiteral("store-activity-loading")));
        return;
    }
    if (_error) {
        auto* error = new ErrorView(*_error, [this] { reload(); }, host);
        error->setObjectName(QStringLiteral("store-activity-error"));
        _list->addWidget(error);
        return;
    }
    QList<Json> documents;
    for (const Json& document : json::listAt(_answer.value_or(Json::object()), "data"))
        if (document.is_object())
            documents.append(document);
    // Past this block _answer is sure to hold a value, since the documents came from it; the pager
    // below reads it without a test.
    if (documents.isEmpty()) {
        QLabel* empty = storeui::text(QStringLiteral("Aucun document à afficher pour ce magasin avec vos droits."), host, {},
                                      QStringLiteral("store-activity-empty"));
        empty->setAlignment(Qt::AlignHCenter);
        empty->setContentsMargins(0, 24, 0, 24);
        _list->addWidget(empty);
        return;
    }
    for (int i = 0; i < documents.size(); ++i) {
        const Json& document = documents[i];
        if (i > 0)
            _list->addWidget(storeui::divider(host));
        const QString id = json::text(document, "id");
        auto* row = new TapFrame([this, id] { launch(this, _open(id)); }, host);
        row->setObjectName(QStringLiteral("store-activity-row-") + id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 10, 8, 10);
        line->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        const Json& numberValue = json::at(document, "number");
        texts->addWidget(activityLabel(numberValue.is_null() ? QStringLiteral("Brouillon") : json::textOf(numberValue), row, {},
                                       QStringLiteral("store-activity-title")));
        texts->addWidget(activityLabel(_documentLine(document), row, QStringLiteral("secondary")));
        line->addLayout(texts, 1);
        line->addWidget(activityLabel(_amount(document), row, {}, QStringLiteral("store-activity-amount")));
        _list->addWidget(row);
    }
    // A missing last_page counts as 1. On page 3 of 3, Précédent is enabled and Suivant is not; on
    // page 1 of 1 both are disabled.
    const int last = int(json::optInt(*_answer, "last_page").value_or(1));
    auto* pager = new QWidget(host);
    pager->setObjectName(QStringLiteral("store-activity-pager"));
    auto* pagerLine = new QHBoxLayout(pager);
    pagerLine->setContentsMargins(0, 10, 0, 0);
    auto* previous = new QPushButton(QStringLiteral("Précédent"), pager);
    previous->setObjectName(QStringLiteral("store-activity-previous"));
    TiskrelTheme::setVariant(previous, QStringLiteral("text"));
    previous->setEnabled(_page > 1);
    connect(previous, &QPushButton::clicked, this, [this] { goToPage(_page - 1); });
    auto* next = new QPushButton(QStringLiteral("Suivant"), pager);
    next->setObjectName(QStringLiteral("store-activity-next"));
    TiskrelTheme::setVariant(next, QStringLiteral("text"));
    next->setEnabled(_page < last);
    connect(next, &QPushButton::clicked, this, [this] { goToPage(_page + 1); });
    pagerLine->addWidget(previous);
    pagerLine->addStretch(1);
    pagerLine->addWidget(storeui::text(QStringLiteral("Page %1 / %2").arg(_page).arg(last), pager, {}, QStringLiteral("store-activity-page-text")));
    pagerLine->addStretch(1);
    pagerLine->addWidget(next);
    _list->addWidget(pager);
}

// The id is taken by value, since the row that held it may be deleted while the coroutine waits.
// When no address can be made, the click does nothing.
QCoro::Task<void> StoreActivityPage::_open(QString id)
{
    QUrl address;
    try {
        address = gestionWebUrl(_documentPath(_type, id));
    } catch (const std::exception&) {
        co_return;
    }
    // A browser that does not open is not reported.
    try {
        co_await guarded(this, UrlLauncher::open(address));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
    }
}

// The three openers await their dialog or page and then end: the list is not read again on return.
QCoro::Task<void> StoreActivityPage::_openUsers() { co_await guarded(this, openStoreUsersDialog(this, _service, _store)); }

QCoro::Task<void> StoreActivityPage::_openClosures() { co_await guarded(this, openStoreClosuresDialog(this, _service, _store)); }

QCoro::Task<void> StoreActivityPage::_openProducts()
{
    co_await guarded(this, pushPageForResult(this, new StoreProductsPage(false, true, _service, _store)));
}
