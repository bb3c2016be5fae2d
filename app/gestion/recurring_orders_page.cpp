/*
 * Shows the standing orders as cards and carries the status changes made from them. A load starts
 * in _reload(), which numbers it, draws the progress bar and launches _follow(); that awaits
 * _load() and keeps the outcome if its number is still the latest. _redraw() then rebuilds the
 * content from _loading, _failure and _orders, while the search field and the status box survive
 * from one content to the next. A card's menu runs _menu() and then _change() under one shared
 * key, and a successful change ends in a new load. The editor opens through _edit(), which reloads
 * after a save.
 */
#include "gestion/recurring_orders_page.h"

#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/page_route.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/busy_action.h"
#include "core/utils/checked_number.h"
#include "core/utils/exceptions.h"
#include "core/utils/plain_text.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/error_view.h"
#include "core/widgets/gestion_status_chip.h"
#include "core/widgets/workspace.h"
#include "gestion/services/document_reader.h"
#include "core/utils/received_formats.h"
#include "gestion/recurring_order_create_page.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Card menus register their press under this key and isBusy() asks for the same one, so a change
// started on one card counts as busy for the whole page.
const QString kRecurringChange = QStringLiteral("recurring-order-change");

// Labels, client names and notes come from the service's answer. Plain text keeps Qt from reading
// a name with angle brackets as markup. Wrapping is on by default, and callers that need a single
// line turn it off again.
QLabel* ordersText(const QString& text, QWidget* parent, int weight = QFont::Normal, TiskrelTextStyle style = TiskrelTextStyle::bodyMedium)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(TiskrelTheme::font(style, weight));
    return label;
}

// A whole number from a JSON number, its fraction dropped; none for any
// other value and for one past qint64 (1e300 cast would be undefined).
std::optional<qint64> ordersWhole(const Json& value)
{
    // A number sent as text, "2" for instance, is no JSON number and gives nothing here, so the
    // caller's fallback applies.
    if (!value.is_number())
        return std::nullopt;
    return checked::truncated(value.get<double>());
}

// Days count from 1 for lundi to 7 for dimanche, hence the index less one: 5 reads names[4],
// "vendredi". The range test comes first because 0 or 8 would read outside the array; those give
// "?".
QString ordersDayName(qint64 weekday)
{
    static const char* names[] = {"lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi", "dimanche"};
    return weekday >= 1 && weekday <= 7 ? QString::fromLatin1(names[weekday - 1]) : QStringLiteral("?");
}

} // namespace

RecurringMetric::RecurringMetric(const QString& label, const QString& value, const QString& icon, QWidget* parent) : QFrame(parent)
{
    // The style sheet below selects by this name. QLabel derives from QFrame, so a bare QFrame
    // rule would draw the border and the background around the labels inside as well.
    setObjectName(QStringLiteral("recurring-metric"));
    setAttribute(Qt::WA_StyledBackground);
    // The colours are read inside the callback instead of being captured, so a later run picks up
    // the theme then in force.
    TiskrelTheme::keepFresh(this, [this] {
        const TiskrelColors& c = TiskrelTheme::colors(this);
        setStyleSheet(QStringLiteral("QFrame#recurring-metric { background: %1; border: 1px solid %2; border-radius: 16px; }")
                          .arg(c.surface.name(), tiskrelSoftBorder(c).name(QColor::HexArgb)));
    });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);
    row->addWidget(new TiskrelIconLabel(icon, 20, [](const TiskrelColors& c) { return c.primary; }, this));
    QLabel* name = ordersText(label, this, QFont::Normal, TiskrelTextStyle::bodySmall);
    TiskrelTheme::setTextRole(name, QStringLiteral("secondary"));
    row->addWidget(name, 1);
    QLabel* figure = ordersText(value, this, QFont::Bold, TiskrelTextStyle::titleMedium);
    figure->setObjectName(QStringLiteral("recurring-metric-value"));
    // The value stays on one line; the label, which holds the row's stretch, is the one that wraps
    // when space is short.
    figure->setWordWrap(false);
    row->addWidget(figure);
}

// _text keeps the text as given while the label may show a shortened form, so text() returns the
// uncut value.
RecurringInfoTag::RecurringInfoTag(const QString& icon, const QString& text, QWidget* parent) : QFrame(parent), _text(text)
{
    setObjectName(QStringLiteral("recurring-info-tag"));
    setAttribute(Qt::WA_StyledBackground);
    setMaximumWidth(420);
    TiskrelTheme::keepFresh(this, [this] {
        setStyleSheet(QStringLiteral("QFrame#recurring-info-tag { background: %1; border-radius: 12px; }")
                          .arg(TiskrelTheme::colors(this).surfaceContainerHigh.name()));
    });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 12, 4);
    row->setSpacing(6);
    row->addWidget(new TiskrelIconLabel(icon, 14, [](const TiskrelColors& c) { return c.primary; }, this));
    // The label starts empty so that its bold small font is set before the text is measured;
    // eliding with the metrics of another font would cut at the wrong place.
    QLabel* label = ordersText(QString(), this, QFont::Bold, TiskrelTextStyle::bodySmall);
    label->setWordWrap(false);
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, 380));
    // The tooltip gives back what the ellipsis hides. It goes through plain_text because Qt
    // tooltips detect rich text by themselves.
    label->setToolTip(plain_text::toolTip(text));
    row->addWidget(label);
}

// The order matters here: _redraw() uses _search, _statusBox and _column, so the first _reload()
// comes after all three exist.
RecurringOrdersPage::RecurringOrdersPage(bool openCreate, GestionService service, QWidget* parent)
    : TiskrelListPage(QStringLiteral("Commandes récurrentes"), openCreate, parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("recurring-orders-page"));
    setEyebrow(QStringLiteral("Ventes"));
    setIcon(QStringLiteral("autorenew"));

    // Made once and kept for the life of the page. _redraw() moves this field and the status box
    // between contents, so the typed text and the chosen status survive a reload.
    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("recurring-orders-search"));
    _search->setPlaceholderText(QStringLiteral("Dossier ou libellé"));
    QAction* lens = _search->addAction(QIcon(), QLineEdit::LeadingPosition);
    TiskrelTheme::keepFresh(_search, [field = _search, lens] {
        lens->setIcon(materialIcon(QStringLiteral("search"), 20, TiskrelTheme::colors(field).onSurfaceVariant));
    });
    // Every keystroke and every choice reloads at once.
    connect(_search, &QLineEdit::textChanged, this, [this] { _reload(); });
    _statusBox = new QComboBox(this);
    _statusBox->setObjectName(QStringLiteral("recurring-orders-status"));
    _statusBox->setToolTip(QStringLiteral("État"));
    _statusBox->setAccessibleName(QStringLiteral("État"));
    _statusBox->setFixedWidth(220);
    // The first entry carries an empty status, which is also what _status starts with, so the box
    // and the first load agree without selecting anything.
    _statusBox->addItem(QStringLiteral("Tous les états"), QString());
    _statusBox->addItem(QStringLiteral("Actives"), QStringLiteral("active"));
    _statusBox->addItem(QStringLiteral("En pause"), QStringLiteral("paused"));
    _statusBox->addItem(QStringLiteral("Arrêtées"), QStringLiteral("cancelled"));
    // activated fires on a user's choice, even of the entry already selected, so picking the same
    // status again also refreshes the list.
    connect(_statusBox, &QComboBox::activated, this, [this](int index) {
        _status = _statusBox->itemData(index).toString();
        _reload();
    });
    // Neither widget sits in a layout yet; shown now, they would lie over the page's corner until
    // a list takes them in.
    _search->hide();
    _statusBox->hide();

    auto* body = new QWidget;
    _column = new QVBoxLayout(body);
    _column->setContentsMargins(16, 4, 16, 16);
    setBody(body);
    // _manage is still false at this point, so the header starts with the refresh button alone.
    // The create button appears once an answer grants the right.
    _redrawActions();
    _reload();
}

// Passing nullopt means a new order, as the header's create button does.
void RecurringOrdersPage::openCreation() { launch(this, _edit(std::nullopt)); }

// Builds the sentence from "frequency" and "interval", then adds the day where one is given. An
// order with "months", 1 and day 15 reads "Tous les mois, le 15"; with "days" and 3 it reads "Tous
// les 3 jours".
QString RecurringOrdersPage::_rhythm(const Json& order)
{
    // A missing or non-numeric interval counts as 1, which selects the singular wording. A
    // fraction is dropped, so 2.7 reads as 2.
    const qint64 n = ordersWhole(json::at(order, "interval")).value_or(1);
    const QString frequency = json::text(order, "frequency");
    if (frequency == QStringLiteral("weeks")) {
        QString text = n == 1 ? QStringLiteral("Toutes les semaines") : QStringLiteral("Toutes les %1 semaines").arg(n);
        // Without a numeric weekday the sentence ends after the interval. A number outside 1 to 7
        // still adds a day, written "?".
        if (const std::optional<qint64> weekday = ordersWhole(json::at(order, "weekday")))
            text += QStringLiteral(", le ") + ordersDayName(*weekday);
        return text;
    }
    if (frequency == QStringLiteral("months")) {
        QString text = n == 1 ? QStringLiteral("Tous les mois") : QStringLiteral("Tous les %1 mois").arg(n);
        // Unlike the weekday, the day of the month needs no name, so its value is written as it
        // comes and null is the one case left out.
        if (!json::at(order, "day_of_month").is_null())
            text += QStringLiteral(", le ") + json::textOf(json::at(order, "day_of_month"));
        return text;
    }
    if (frequency == QStringLiteral("days"))
        return n == 1 ? QStringLiteral("Tous les jours") : QStringLiteral("Tous les %1 jours").arg(n);
    // A missing frequency ends here too, as does a value other than the three above.
    return QStringLiteral("Rythme non défini");
}

// Finds the earliest due date by comparing the texts themselves, without parsing a date.
QString RecurringOrdersPage::nextDue(const QList<Json>& orders)
{
    std::optional<QString> first;
    for (const Json& order : orders) {
        const Json& next = json::at(order, "next_run_at");
        // Paused and stopped orders may still carry a date, but it does not count as a coming due
        // date.
        if (json::text(order, "status") != QStringLiteral("active") || next.is_null())
            continue;
        const QString text = json::textOf(next);
        // Text order equals time order as long as the values share one ISO shape, with the year
        // first and padded figures: month "03" sorts before "11", whereas a bare "3" would sort
        // after it. The test on first must stay on the left, since an empty optional cannot be
        // read.
        if (!first || text < *first)
            first = text;
    }
    return first ? frenchDateOfIso(*first) : QStringLiteral("—");
}

// Apart from "edit", the values returned are the very statuses that _menu() hands to _change() for
// the service, so renaming one changes what is sent. A paused order gives "edit", "active" and
// "cancelled" with the manage right, and the last two without it.
QList<QPair<QString, QString>> RecurringOrdersPage::menuFor(const Json& order, bool manage)
{
    const QString status = json::text(order, "status");
    // Stopping is final for this menu: with no entries, _card() leaves the menu button out
    // altogether.
    if (status == QStringLiteral("cancelled"))
        return {};
    QList<QPair<QString, QString>> items;
    if (manage)
        items.append({QStringLiteral("edit"), QStringLiteral("Modifier")});
    // The test is on "active" alone, so a status that is neither active nor cancelled is offered
    // "Reprendre".
    if (status == QStringLiteral("active"))
        items.append({QStringLiteral("paused"), QStringLiteral("Mettre en pause")});
    else
        items.append({QStringLiteral("active"), QStringLiteral("Reprendre")});
    items.append({QStringLiteral("cancelled"), QStringLiteral("Arrêter")});
    return items;
}

// The header holds a snapshot: the create button depends on _manage and the refresh button on
// isBusy(), both read now. Whatever changes either has to call this again, as _load() and the busy
// callback of the card menus do.
void RecurringOrdersPage::_redrawActions()
{
    QList<TiskrelHeaderAction> actions;
    if (_manage)
        actions.append({.key = QStringLiteral("recurring-order-new"),
                        .icon = QStringLiteral("add"),
                        .label = QStringLiteral("Nouvelle commande type"),
                        .onPressed = [this] { launch(this, _edit(std::nullopt)); },
                        .filled = true});
    actions.append({.key = QStringLiteral("recurring-order-refresh"),
                    .icon = QStringLiteral("refresh"),
                    .tooltip = QStringLiteral("Actualiser"),
                    .onPressed = [this] { _reload(); },
                    .enabled = !isBusy()});
    setActions(actions);
}

QCoro::Task<Json> RecurringOrdersPage::_load()
{
    // The copy lives in the coroutine's frame, so the awaited call does not lean on the page's
    // member while it is suspended.
    const GestionService service = _service;
    const Json answer = co_await guarded(this, service.recurringOrders(_search->text(), _status));
    // Any finished load may set the manage flag, superseded or not.
    const Json& meta = json::at(answer, "meta");
    // An answer whose "meta" is not an object is read as an empty one, so it cannot break the
    // lookup of the flag.
    const bool manage = doc::isTrue(meta.is_object() ? meta : Json::object(), "can_manage");
    if (manage != _manage) {
        _manage = manage;
        _redrawActions();
        // While a load is pending no cards are on screen, and _follow() redraws once it ends. A
        // superseded answer that arrives after the latest one finds _loading false; the cards are
        // then visible and need new menus, because menuFor() depends on _manage.
        if (!_loading)
            _redraw();
    }
    co_return answer;
}

// Safe to call while another load runs: nothing is cancelled, the older one merely loses its claim
// to the result.
void RecurringOrdersPage::_reload()
{
    const int number = ++_loadCounter;
    // Both fields are set before _redraw(), which picks the progress bar, the error or the list
    // from them. _orders is left alone, so orders() still returns the previous list during the
    // load.
    _loading = true;
    _failure.reset();
    _redraw();
    launch(this, _follow(number));
}

QCoro::Task<void> RecurringOrdersPage::_follow(int number)
{
    Json answer;
    std::optional<QString> failure;
    try {
        answer = co_await _load();
    } catch (const Cancelled&) {
        // Caught ahead of the general handler so that a cancelled load does not turn into an error
        // text; rethrowing also skips the lines below, which touch the page.
        throw;
    } catch (const std::exception& error) {
        failure = settingsError(error);
    }
    // Two quick keystrokes may start loads 4 and 5. If 5 answers first it is shown, and when 4
    // arrives its number differs from the counter, so neither its orders nor its failure replaces
    // the newer result.
    if (number != _loadCounter)
        co_return;
    _loading = false;
    _failure = failure;
    // After a failure the previous orders stay in _orders, though the error view is drawn in place
    // of the cards.
    if (!failure)
        _orders = doc::objectsOf(json::at(answer, "data"));
    _redraw();
}

// Replaces the content as a whole instead of updating it, so the widgets on screen follow the
// state fields without separate bookkeeping.
void RecurringOrdersPage::_redraw()
{
    const bool typing = _search->hasFocus();
    // The field and the box are children of the old content once a list has been drawn. They must
    // go back to the page before that content is deleted, or they would be destroyed with it.
    _search->setParent(this);
    _statusBox->setParent(this);
    _search->hide();
    _statusBox->hide();
    if (_content) {
        _column->removeWidget(_content);
        _content->hide();
        // Deferred because this can run from a click inside the old content, such as the error
        // view's retry; deleting it at once would destroy the sender during its own signal.
        _content->deleteLater();
    }
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (_loading) {
        auto* bar = new QProgressBar(inner);
        bar->setObjectName(QStringLiteral("recurring-orders-loading"));
        // A range from 0 to 0 makes Qt draw an endless busy bar, as the load reports no progress.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedWidth(160);
        column->addStretch(1);
        column->addWidget(bar, 0, Qt::AlignCenter);
        column->addStretch(1);
    } else if (_failure) {
        auto* error = new ErrorView(*_failure, [this] { _reload(); }, inner);
        error->setObjectName(QStringLiteral("recurring-orders-error"));
        column->addWidget(error, 1);
    } else {
        auto* metrics = new QWidget(inner);
        // The three figures stand side by side from 700 pixels of width and go one per row below
        // that.
        auto* metricsLayout = new TiskrelColumnsLayout([](int width, int) { return width >= 700 ? 3 : 1; }, 9, 9, metrics);
        // Counts over _orders, the answer to the current search and status, so the figures
        // describe the filtered list and not the total of standing orders.
        const auto count = [this](const char* status) {
            return QString::number(std::count_if(_orders.begin(), _orders.end(),
                                                 [status](const Json& order) { return json::text(order, "status") == QLatin1String(status); }));
        };
        metricsLayout->addWidget(new RecurringMetric(QStringLiteral("Actives"), count("active"), QStringLiteral("check_circle"), metrics));
        metricsLayout->addWidget(new RecurringMetric(QStringLiteral("En pause"), count("paused"), QStringLiteral("pause_circle"), metrics));
        metricsLayout->addWidget(new RecurringMetric(QStringLiteral("Prochaine échéance"), nextDue(_orders), QStringLiteral("event"), metrics));
        column->addWidget(metrics);

        auto* filters = new QWidget;
        auto* filterRow = new QBoxLayout(QBoxLayout::LeftToRight, filters);
        filterRow->setContentsMargins(0, 0, 0, 0);
        filterRow->setSpacing(10);
        filterRow->addWidget(_search, 1);
        filterRow->addWidget(_statusBox);
        // Adding them to the layout is not enough: both were hidden explicitly above, and Qt keeps
        // such a widget hidden until it is shown explicitly.
        _search->show();
        _statusBox->show();
        // The 32 is the 16-pixel margin on each side of the body's column. With the further 28
        // taken off, a body of 640 pixels leaves 580 and puts the filters in a row, while 639
        // stacks them.
        const int width = body() ? body()->width() - 32 - 28 : 0;
        filterRow->setDirection(width >= 580 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        auto* panel = new TiskrelFilterPanel({}, filters);
        column->addWidget(panel);

        auto* list = new QWidget;
        auto* cards = new QVBoxLayout(list);
        cards->setContentsMargins(0, 0, 0, 0);
        cards->setSpacing(10);
        if (_orders.isEmpty()) {
            QLabel* empty = ordersText(
                QStringLiteral("Aucune commande récurrente. Créez-en une, ou laissez les clients la déposer depuis le Portail Client."), list);
            empty->setObjectName(QStringLiteral("recurring-orders-empty"));
            empty->setAlignment(Qt::AlignCenter);
            empty->setContentsMargins(0, 40, 0, 40);
            cards->addWidget(empty);
        }
        for (const Json& order : _orders)
            cards->addWidget(_card(order, list));
        // The stretch takes the spare height, so a short list stays at the top with its cards at
        // their natural height.
        cards->addStretch(1);
        auto* scroll = new QScrollArea(inner);
        scroll->setObjectName(QStringLiteral("recurring-orders-list"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(list);
        column->addWidget(scroll, 1);
    }
    _content = new TiskrelWorkspace(inner);
    _column->addWidget(_content, 1);
    _content->show();
    if (typing && _search->isVisible())
        _search->setFocus();
}

// Fills a plain holder from top to bottom, then wraps it in the card at the end. The widgets keep
// no link to _orders; a new answer brings new cards.
QWidget* RecurringOrdersPage::_card(const Json& order, QWidget* parent)
{
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    auto* tile = new QFrame(holder);
    tile->setObjectName(QStringLiteral("recurring-order-tile"));
    tile->setFixedSize(42, 42);
    TiskrelTheme::keepFresh(tile, [tile] {
        tile->setStyleSheet(QStringLiteral("QFrame#recurring-order-tile { background: %1; border-radius: 12px; }")
                                .arg(TiskrelTheme::colors(tile).primaryContainer.name()));
    });
    auto* tileLayout = new QHBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(new TiskrelIconLabel(QStringLiteral("autorenew"), 22, [](const TiskrelColors& c) { return c.primary; }, tile), 0,
                          Qt::AlignCenter);
    head->addWidget(tile);
    QLabel* title = ordersText(json::text(order, "label", QStringLiteral("Commande récurrente")), holder, QFont::Black, TiskrelTextStyle::titleMedium);
    title->setObjectName(QStringLiteral("recurring-order-title"));
    head->addWidget(title, 1);
    head->addWidget(new GestionStatusChip(json::text(order, "status"), std::nullopt, holder), 0, Qt::AlignVCenter);
    // The press handler below captures the order by value, because _orders can be replaced while
    // its dialog is open. Its busy callback redraws the header so that the refresh button follows
    // the running change.
    if (!menuFor(order, _manage).isEmpty()) {
        auto* menu = new QToolButton(holder);
        menu->setObjectName(QStringLiteral("recurring-order-menu"));
        menu->setToolTip(QStringLiteral("Modifier l’échéance"));
        TiskrelTheme::setVariant(menu, QStringLiteral("icon"));
        TiskrelTheme::keepFresh(menu, [menu] {
            menu->setIcon(materialIcon(QStringLiteral("more_vert"), 20, TiskrelTheme::colors(menu).onSurface));
        });
        // Every card's menu is one action, busy while a change runs; a change
        // whose answer never came reads the list again before any is offered.
        onPressRun(menu, this, [this, order](WriteHandle write) { return _menu(write, order); },
                   {.unknown = AfterUnknown::reloadStarted([this] { _reload(); }),
                    .key = kRecurringChange,
                    .busy = [this](bool) { _redrawActions(); }});
        head->addWidget(menu);
    }
    column->addLayout(head);

    auto* tags = new QHBoxLayout;
    // The left margin of 54 is the tile's 42 plus the 12 of spacing in the row above, which lines
    // the tags up under the title.
    tags->setContentsMargins(54, 0, 0, 0);
    tags->setSpacing(8);
    // Without a client name the tag falls back to the client's identifier, so the card still tells
    // whose order it is.
    const QString client = json::optText(order, "client_name").value_or(QStringLiteral("Dossier ") + json::text(order, "client_uuid"));
    auto* clientTag = new RecurringInfoTag(QStringLiteral("business"), client, holder);
    // The two tags share one object name, set by their class; this property is what tells them
    // apart.
    clientTag->setProperty("tag", QStringLiteral("client"));
    tags->addWidget(clientTag);
    auto* rhythmTag = new RecurringInfoTag(QStringLiteral("repeat"), _rhythm(order), holder);
    rhythmTag->setProperty("tag", QStringLiteral("rhythm"));
    tags->addWidget(rhythmTag);
    tags->addStretch(1);
    column->addLayout(tags);

    // Shown whatever the status is, unlike nextDue(), which looks at active orders alone.
    const Json& next = json::at(order, "next_run_at");
    auto* due = new QFrame(holder);
    due->setObjectName(QStringLiteral("recurring-order-due"));
    TiskrelTheme::keepFresh(due, [due] {
        due->setStyleSheet(QStringLiteral("QFrame#recurring-order-due { background: %1; border-radius: 10px; }")
                               .arg(TiskrelTheme::colors(due).surfaceContainerLow.name()));
    });
    auto* dueRow = new QHBoxLayout(due);
    dueRow->setContentsMargins(10, 6, 10, 6);
    dueRow->addWidget(new TiskrelIconLabel(QStringLiteral("event"), 16, [](const TiskrelColors& c) { return c.primary; }, due));
    dueRow->addWidget(ordersText(next.is_null() ? QStringLiteral("Aucune échéance")
                                                : QStringLiteral("Prochaine échéance : ") + frenchDateOfIso(next),
                                 due),
                      1);
    column->addWidget(due);

    const QList<Json> lines = doc::objectsOf(json::at(order, "lines"));
    if (!lines.isEmpty()) {
        auto* chips = new QWidget(holder);
        auto* flow = new TiskrelFlowLayout(chips, 6, 6);
        for (const Json& line : lines) {
            const Json& quantity = json::at(line, "quantity");
            // Quantities are rounded where ordersWhole() drops the fraction: 2.6 shows as 3 here,
            // while an interval of 2.6 counts as 2. A quantity that is no number is shown as 1.
            const std::optional<qint64> whole = quantity.is_number() ? checked::rounded(quantity.get<double>()) : std::nullopt;
            const QString amount = whole ? QString::number(*whole) : QStringLiteral("1");
            QLabel* chip = ordersText(json::text(line, "name", QStringLiteral("Produit")) + QStringLiteral(" × ") + amount, chips,
                                      QFont::Normal, TiskrelTextStyle::bodySmall);
            chip->setObjectName(QStringLiteral("recurring-order-line"));
            // A product name stays on one line; it is the flow layout that moves a whole chip to
            // the next row.
            chip->setWordWrap(false);
            chip->setContentsMargins(8, 2, 8, 2);
            TiskrelTheme::keepFresh(chip, [chip] {
                chip->setStyleSheet(QStringLiteral("QLabel#recurring-order-line { background: %1; border-radius: 8px; }")
                                        .arg(TiskrelTheme::colors(chip).surfaceContainerHigh.name()));
            });
            flow->addWidget(chip);
        }
        column->addWidget(chips);
    }
    // Trimming serves the test alone, so a note made of blanks is left out and a real one is shown
    // as it was typed.
    if (!json::text(order, "note").trimmed().isEmpty()) {
        QLabel* note = ordersText(QStringLiteral("Note : ") + json::text(order, "note"), holder);
        note->setObjectName(QStringLiteral("recurring-order-note"));
        column->addWidget(note);
    }
    auto* generated = new QHBoxLayout;
    generated->addWidget(new TiskrelIconLabel(QStringLiteral("receipt_long"), 16, [](const TiskrelColors& c) { return c.onSurfaceVariant; }, holder));
    QLabel* count = ordersText(json::text(order, "generated_count", QStringLiteral("0")) + QStringLiteral(" commande(s) déjà générée(s)"), holder,
                               QFont::Normal, TiskrelTextStyle::bodySmall);
    TiskrelTheme::setTextRole(count, QStringLiteral("secondary"));
    generated->addWidget(count, 1);
    column->addLayout(generated);
    auto* card = new TiskrelWorkspaceCard(holder, parent);
    card->setObjectName(QStringLiteral("recurring-order-card"));
    return card;
}

// True from the press to the end of its action, which includes the time the choice dialog stays
// open, since _menu() awaits it inside the press.
bool RecurringOrdersPage::isBusy() const { return isPressRunning(this, kRecurringChange); }

// The order is taken by value: the coroutine outlives the click, and a reload during the dialog
// may replace both the card and the list it came from.
QCoro::Task<void> RecurringOrdersPage::_menu(WriteHandle write, Json order)
{
    QList<TiskrelChoice> choices;
    for (const auto& [value, label] : menuFor(order, _manage))
        choices.append({value, label});
    const std::optional<QString> chosen = co_await guarded(this, tiskrelChooseOne(this, QStringLiteral("Modifier l’échéance"), choices));
    // Closing the dialog without a choice ends the action with nothing sent and no reload.
    if (!chosen)
        co_return;
    // The editor is a page with its own save: the menu's action ends here.
    if (*chosen == QStringLiteral("edit"))
        launch(this, _edit(order));
    else
        co_await _change(write, order, *chosen);
}

// Expects one of the status values of menuFor(). The card is not altered here: the new status and
// due date come with the reload.
QCoro::Task<void> RecurringOrdersPage::_change(WriteHandle write, Json order, QString status)
{
    const GestionService service = _service;
    // A refusal or a failure reaches the press, which tells it over the page.
    co_await guarded(this, service.setRecurringOrderStatus(write, json::textOf(json::at(order, "id")), status));
    // Reached when the service call has returned without throwing, so a refused change shows none
    // of these messages. "active" is the remaining case, worded as resumed.
    showSnackBar(this, status == QStringLiteral("paused")      ? QStringLiteral("Commande récurrente mise en pause.")
                       : status == QStringLiteral("cancelled") ? QStringLiteral("Commande récurrente arrêtée.")
                                                               : QStringLiteral("Commande récurrente reprise."));
    _reload();
}

// An order opens the editor on it, nullopt on a new one. Runs outside the shared key, so isBusy()
// stays false while the editor is open.
QCoro::Task<void> RecurringOrdersPage::_edit(std::optional<Json> order)
{
    QWidget* page = new RecurringOrderCreatePage(_service, std::move(order));
    const QVariant saved = co_await guarded(this, pushPageForResult(this, page));
    // A page closed without a result gives an invalid QVariant, which reads as false, so leaving
    // the editor that way costs no reload.
    if (saved.toBool())
        _reload();
}
