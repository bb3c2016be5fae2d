/*
 * Lists store orders over a range of days, grouped by day and store, with the quantities to
 * produce per category beside or above them. The bar and the two combo boxes change _range, _store
 * or _seller, and each change redraws and starts a new read; the service does the filtering, not
 * the page. _read then hands the answer to _take, and _redraw rebuilds the list from it. Which
 * orders are expanded and which categories are collapsed lives in two sets outside the answer, so
 * it survives both redraws and reads. Editing an order leaves for another screen and reads the
 * list again on return.
 */
#include "gestion/production/store_orders_page.h"

#include "core/utils/checked_number.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/widgets/error_view.h"
#include "core/widgets/form_fields.h"
#include "core/utils/received_formats.h"
#include "gestion/production/production_quantity.h"
#include "gestion/production/production_widgets.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel* storeOrdersStrong(const QString& text, QWidget* parent, const QString& key = {})
{
    QLabel* label = productionText(text, parent, {}, key);
    QFont heavy = label->font();
    heavy.setWeight(QFont::ExtraBold);
    label->setFont(heavy);
    return label;
}

} // namespace

// Leaves the unit out when it only means pieces. The comparison uses trimmed lower case, so 3 with
// " PCE " gives "3", while 2 with "kg" gives "2 kg" with the unit's own case kept.
QString StoreOrdersPage::_quantity(const Json& quantity, const Json& unit)
{
    // A unit that is not text counts as an empty one, which is the first entry of the list below.
    const QString written = (unit.is_string() ? QString::fromStdString(unit.get<std::string>()) : QString()).trimmed();
    static const QStringList bare{QString(), QStringLiteral("pc"), QStringLiteral("pce"), QStringLiteral("pièce"), QStringLiteral("u"),
                                  QStringLiteral("unit")};
    if (bare.contains(written.toLower()))
        return productionQuantity(quantity);
    return productionQuantity(quantity) + u' ' + written;
}

// Gives an empty text for a missing or unreadable time, which the order's subtitle then skips.
QString StoreOrdersPage::_takenAt(const Json& value)
{
    const QString text = value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
    QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!when.isValid())
        return {};
    // Converts before formatting, so the day and the hour belong to the same local time: 08:30 UTC
    // reads 09:30 on a machine one hour ahead.
    when = when.toLocalTime();
    return QStringLiteral("prise le ") + when.toString(QStringLiteral("dd/MM")) + QStringLiteral(" à ") + when.toString(QStringLiteral("HH:mm"));
}

// The plural starts above one, as in French: 0 and 1 give "commande", 2 gives "commandes".
QString StoreOrdersPage::_countText(const Json& count, const Json& totalMinor)
{
    // The JSON number is read as a double and cut to an integer, so 2.9 counts as 2. A value that
    // is not a number, or that cannot be cut to an integer, counts as 0.
    const qint64 n = count.is_number() ? checked::truncated(count.get<double>()).value_or(0) : 0;
    return QString::number(n) + QStringLiteral(" commande") + (n > 1 ? QStringLiteral("s") : QString()) + QStringLiteral(" · ")
         + figures::amount(totalMinor);
}

// Opens on tomorrow as a one-day range. The reload comes last because its first redraw already
// needs the bar, both combo boxes, the area and the scaffold.
StoreOrdersPage::StoreOrdersPage(GestionService service, QWidget* parent)
    : ProductionReadPage(parent), _service(std::move(service)), _range(DayRange::day(Clock::now().date().addDays(1)))
{
    setObjectName(QStringLiteral("store-orders-page"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(8);
    _bar = new DayFilterBar({}, _range, [this](DayRange range) { changeRange(range); }, true, QStringLiteral("Prévues le"), true,
                            QStringLiteral("store-orders-date"), content);
    column->addWidget(_bar);
    auto* filters = new QHBoxLayout;
    _storeBox = new QComboBox(content);
    _storeBox->setObjectName(QStringLiteral("store-orders-store"));
    auto* storeField = tiskrelInputDecoration(_storeBox, {.label = QStringLiteral("Magasin")});
    // The store and the seller filter the list: nothing to keep.
    TiskrelLeaveGuard::optOut(_storeBox);
    storeField->setFixedWidth(220);
    _sellerBox = new QComboBox(content);
    _sellerBox->setObjectName(QStringLiteral("store-orders-seller"));
    _sellerField = tiskrelInputDecoration(_sellerBox, {.label = QStringLiteral("Vendeur")});
    TiskrelLeaveGuard::optOut(_sellerBox);
    _sellerField->setFixedWidth(180);
    filters->addWidget(storeField);
    filters->addWidget(_sellerField);
    filters->addStretch(1);
    column->addLayout(filters);
    // activated is emitted when the user picks an entry, not when code sets the index, so
    // refilling the boxes in _fillFilters does not start a read.
    connect(_storeBox, &QComboBox::activated, this, [this](int index) {
        const QString uuid = _storeBox->itemData(index).toString();
        // The "all" entry carries an empty text as its data, which becomes no filter instead of a
        // filter on an empty uuid.
        chooseStore(uuid.isEmpty() ? std::nullopt : std::optional<QString>(uuid));
    });
    connect(_sellerBox, &QComboBox::activated, this, [this](int index) {
        const QString key = _sellerBox->itemData(index).toString();
        chooseSeller(key.isEmpty() ? std::nullopt : std::optional<QString>(key));
    });
    auto* areaBox = new QWidget(content);
    _area = new QVBoxLayout(areaBox);
    _area->setContentsMargins(0, 0, 0, 0);
    column->addWidget(areaBox, 1);

    _scaffold = new TiskrelScreenScaffold(QStringLiteral("Commandes magasin"), content, this);
    _scaffold->setEyebrow(QStringLiteral("Ventes"));
    _scaffold->setIcon(QStringLiteral("shopping_bag"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_scaffold);
    reload();
}

void StoreOrdersPage::reload() { launch(this, _load()); }

// The store and seller choices stay and apply to the new range as well. A read still running for
// the old range is overtaken by the new one, so its answer cannot replace the right list.
void StoreOrdersPage::changeRange(DayRange range)
{
    _range = range;
    _redraw();
    reload();
}

void StoreOrdersPage::chooseStore(std::optional<QString> uuid)
{
    _store = std::move(uuid);
    _redraw();
    reload();
}

void StoreOrdersPage::chooseSeller(std::optional<QString> seller)
{
    _seller = std::move(seller);
    _redraw();
    reload();
}

// Rebuilding on every resize would recreate the whole list for each pixel dragged, so it redraws
// only when the width crosses kSidePanelFrom and the quantities have to change place.
void StoreOrdersPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool wide = event->size().width() >= kSidePanelFrom;
    if (wide != _wide) {
        _wide = wide;
        _redraw();
    }
}

// Reads the range and both filters when the request starts; a later change of filter starts its
// own read. Both ends of the range are sent as days, without a time.
QCoro::Task<void> StoreOrdersPage::_load()
{
    const GestionService service = _service;
    const QString from = _range.start.toString(QStringLiteral("yyyy-MM-dd"));
    const QString to = _range.end.toString(QStringLiteral("yyyy-MM-dd"));
    co_await _read(service.storeOrderList(from, to, _store, _seller));
}

void StoreOrdersPage::_take(Json answer)
{
    // The shortcuts are copied while answer still owns them, ahead of the move. When the answer
    // has none, the bar keeps its previous ones.
    if (const Json& shortcuts = json::at(answer, "date_shortcuts"); shortcuts.is_array())
        _suggestions = json::objects(shortcuts);
    _answer = std::move(answer);
}

// Fetches the full document first, because the rows in the list hold just what the list shows. The
// editing screen is opened only with that document in hand.
QCoro::Task<void> StoreOrdersPage::_edit(QString orderId)
{
    const GestionService service = _service;
    Json document;
    try {
        document = co_await guarded(this, service.getDocument(orderId));
    } catch (const Cancelled&) {
        // A cancelled wait is passed on untouched, so it does not appear as a message about a
        // failed order.
        throw;
    } catch (const std::exception& failure) {
        // The failure is shown briefly and the list stays as it was: _error is left alone, since
        // no read of the list has failed.
        showSnackBar(this, settingsError(failure));
        co_return;
    }
    // The order-taking screen edits that same order.
    PageArgs args{{QStringLiteral("order"), QVariant::fromValue(document)}, {QStringLiteral("duplicate"), false}};
    QWidget* page = PageRegistry::pageOrPlaceholder(QStringLiteral("QuickOrderApp"), args, {.title = QStringLiteral("Prise de commande")});
    co_await guarded(this, pushPageForResult(this, page));
    // Reads again whatever the editing screen returned, so the list does not depend on that screen
    // reporting a change.
    reload();
}

// Refills both boxes from the last answer and puts the current choices back. Runs on every redraw,
// including those before the first answer.
void StoreOrdersPage::_fillFilters()
{
    // clear, addItem and setCurrentIndex all emit index signals; blocking them keeps the refill
    // silent for any listener.
    const QSignalBlocker storeBlock(_storeBox);
    const QSignalBlocker sellerBlock(_sellerBox);
    _storeBox->clear();
    _storeBox->addItem(QStringLiteral("Tous les magasins"), QString());
    // Stands in for the answer until one exists, so the boxes then hold just their "all" entries.
    // It is a named local because answer may refer to it until the end of the method.
    const Json empty = Json::object();
    const Json& answer = _answer ? *_answer : empty;
    for (const Json& store : json::objectsAt(answer, "stores"))
        _storeBox->addItem(json::text(store, "name"), json::text(store, "uuid"));
    // findData gives -1 for a uuid that is not listed, and max turns that into 0, the first entry.
    _storeBox->setCurrentIndex(std::max(0, _store ? _storeBox->findData(*_store) : 0));
    _sellerBox->clear();
    _sellerBox->addItem(QStringLiteral("Tous"), QString());
    // Sellers come as an object from key to name, unlike the stores, which are a list. The key is
    // the filter's value, and also the label when the name is not text.
    const Json& sellers = json::at(answer, "sellers");
    if (sellers.is_object())
        for (auto it = sellers.begin(); it != sellers.end(); ++it)
            _sellerBox->addItem(it.value().is_string() ? QString::fromStdString(it.value().get<std::string>()) : QString::fromStdString(it.key()),
                                QString::fromStdString(it.key()));
    _sellerBox->setCurrentIndex(std::max(0, _seller ? _sellerBox->findData(*_seller) : 0));
    // Hidden when the answer names no sellers. It stays visible while a seller is chosen, even if
    // the new answer lists none, because this box is where the choice is undone.
    _sellerField->setVisible((sellers.is_object() && !sellers.empty()) || _seller);
}

// Builds one order: a heading with customer, subtitle and balance, and, when its id is in
// _expanded, the lines, delivery point, note and edit button below. The arrow changes the set and
// redraws the page instead of altering the box.
QWidget* StoreOrdersPage::_order(const Json& order, QWidget* parent)
{
    const QString id = json::text(order, "id");
    const bool open = _expanded.contains(id);
    const bool late = json::isTrue(order, "late");
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("store-order-") + id);
    box->setProperty("late", late);
    // A late order is tinted only while folded; once open, the subtitle alone tells that it came
    // after closing.
    if (late && !open) {
        box->setAutoFillBackground(true);
        QColor tint = TiskrelTheme::colors().tertiaryContainer();
        // A quarter of full opacity, so the text keeps its contrast over the tint. The palette
        // colour has no effect unless the box fills its background, hence the flag set above.
        tint.setAlphaF(0.25);
        QPalette palette = box->palette();
        palette.setColor(QPalette::Window, tint);
        box->setPalette(palette);
    }
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(8, 6, 8, 6);
    auto* head = new QHBoxLayout;
    auto* arrow = new QToolButton(box);
    arrow->setObjectName(QStringLiteral("store-order-toggle-") + id);
    tiskrelSetButtonIcon(arrow, open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), 20,
                         [](const TiskrelColors& c) { return c.onSurfaceVariant; });
    // Captures the id and not the order, whose JSON is replaced by the next read.
    connect(arrow, &QToolButton::clicked, this, [this, id] {
        // remove returns true when the id was present, so this one test folds an open order and
        // unfolds a closed one.
        if (!_expanded.remove(id))
            _expanded.insert(id);
        _redraw();
    });
    head->addWidget(arrow, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    const QString customer = json::text(order, "customer").trimmed();
    QLabel* title = productionText(customer.isEmpty() ? QStringLiteral("Client") : customer, box);
    title->setWordWrap(false);
    texts->addWidget(title);
    QStringList parts;
    // Empty parts are dropped before the join, so a missing seller or time does not leave two
    // separators side by side.
    for (const QString& part : {json::text(order, "number"), _takenAt(json::at(order, "taken_at")), json::text(order, "seller"),
                                late ? QStringLiteral("après la clôture") : QString()})
        if (!part.isEmpty())
            parts.append(part);
    texts->addWidget(productionText(parts.join(QStringLiteral(" · ")), box, QStringLiteral("secondary"), QStringLiteral("store-order-subtitle-") + id));
    head->addLayout(texts, 1);
    auto* money = new QVBoxLayout;
    money->addWidget(productionText(QStringLiteral("Solde"), box, QStringLiteral("secondary")), 0, Qt::AlignRight);
    money->addWidget(storeOrdersStrong(figures::amount(json::at(order, "balance_minor")), box), 0, Qt::AlignRight);
    const Json& deposit = json::at(order, "deposit_minor");
    // A zero or missing deposit gets no line, while the balance above is always written.
    if (deposit.is_number() && deposit.get<double>() > 0)
        money->addWidget(productionText(QStringLiteral("acompte ") + figures::amount(deposit), box, QStringLiteral("secondary")), 0, Qt::AlignRight);
    head->addLayout(money);
    column->addLayout(head);
    // A folded order ends here, so its lines are not even created; the redraw after a click builds
    // them.
    if (!open)
        return box;
    const QList<Json> lines = json::objectsAt(order, "lines");
    if (lines.isEmpty())
        column->addWidget(productionText(QStringLiteral("Aucun produit sur cette commande."), box, QStringLiteral("secondary")));
    // The position completes the row's object name, which keeps it distinct when two lines of an
    // order hold the same product.
    for (int position = 0; position < lines.size(); ++position) {
        const Json& line = lines[position];
        auto* row = new QWidget(box);
        row->setObjectName(QStringLiteral("store-order-line-%1-%2").arg(id).arg(position));
        auto* rowLine = new QHBoxLayout(row);
        rowLine->setContentsMargins(28, 0, 0, 0);
        QLabel* quantity = storeOrdersStrong(_quantity(json::at(line, "quantity"), json::at(line, "unit")), row);
        // A fixed width lines the descriptions up from one row to the next, whatever the length of
        // the quantity.
        quantity->setFixedWidth(64);
        rowLine->addWidget(quantity);
        rowLine->addWidget(productionText(json::text(line, "description"), row), 1);
        rowLine->addWidget(productionText(figures::amount(json::at(line, "total_minor")), row));
        column->addWidget(row);
    }
    const QString delivery = json::text(order, "delivery_point").trimmed();
    if (!delivery.isEmpty())
        column->addWidget(productionText(QStringLiteral("Livraison : ") + delivery, box, QStringLiteral("secondary")));
    const QString note = json::text(order, "note").trimmed();
    if (!note.isEmpty())
        column->addWidget(productionText(note, box, QStringLiteral("secondary")));
    // Needs both permissions: the answer's, which covers the whole list, and the order's own.
    // Either one missing hides the button.
    if (_answer && json::isTrue(*_answer, "can_edit_orders") && json::isTrue(order, "editable")) {
        auto* edit = new QPushButton(QStringLiteral("Modifier la commande"), box);
        edit->setObjectName(QStringLiteral("store-order-edit-") + id);
        TiskrelTheme::setVariant(edit, QStringLiteral("outlined"));
        tiskrelSetButtonIcon(edit, QStringLiteral("edit"), 18, [](const TiskrelColors& c) { return c.primary; });
        connect(edit, &QPushButton::clicked, this, [this, id] { launch(this, _edit(id)); });
        column->addWidget(edit, 0, Qt::AlignLeft);
    }
    return box;
}

// One store within one day, so a store with orders on several days gets a card in each. The count,
// total and balance are those of the answer, not sums made here.
QWidget* StoreOrdersPage::_storeGroup(const Json& group, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("store-orders-group"));
    TiskrelTheme::setRole(card, QStringLiteral("card"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    column->addWidget(storeOrdersStrong(json::text(group, "name") + (json::isTrue(group, "reseller") ? QStringLiteral(" · revendeur") : QString()), card));
    column->addWidget(productionText(_countText(json::at(group, "count"), json::at(group, "total_minor")) + QStringLiteral(" · solde ")
                                     + figures::amount(json::at(group, "balance_minor")),
                                 card, QStringLiteral("secondary")));
    for (const Json& order : json::objectsAt(group, "orders"))
        column->addWidget(_order(order, card));
    return card;
}

// Needs _answer to be set; _redraw calls it only past its own test for that. The card goes either
// into the side panel or at the head of the list, never both.
QWidget* StoreOrdersPage::_quantities(QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("store-orders-categories"));
    TiskrelTheme::setRole(card, QStringLiteral("card"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    column->addWidget(storeOrdersStrong(QStringLiteral("Quantités à produire"), card));
    for (const Json& category : json::objectsAt(*_answer, "categories")) {
        const QString name = json::text(category, "name");
        // The set holds the folded categories, the reverse of _expanded, so a category seen for
        // the first time starts open. Categories are told apart by name, and two with the same
        // name would fold together.
        const bool open = !_collapsedCategories.contains(name);
        auto* head = new QHBoxLayout;
        auto* arrow = new QToolButton(card);
        arrow->setObjectName(QStringLiteral("store-orders-category-") + name);
        tiskrelSetButtonIcon(arrow, open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), 20,
                             [](const TiskrelColors& c) { return c.onSurfaceVariant; });
        connect(arrow, &QToolButton::clicked, this, [this, name] {
            // The same toggle as for orders: a name that could not be removed was not folded, so
            // it is added.
            if (!_collapsedCategories.remove(name))
                _collapsedCategories.insert(name);
            _redraw();
        });
        head->addWidget(arrow);
        QLabel* title = productionText(name, card);
        QFont semi = title->font();
        semi.setWeight(QFont::DemiBold);
        title->setFont(semi);
        head->addWidget(title, 1);
        // The category total has no unit, since its products may be counted in different ones;
        // each product line below writes its own.
        head->addWidget(storeOrdersStrong(productionQuantity(json::at(category, "quantity")), card));
        column->addLayout(head);
        if (!open)
            continue;
        for (const Json& product : json::objectsAt(category, "products")) {
            auto* line = new QHBoxLayout;
            line->setContentsMargins(28, 0, 0, 0);
            line->addWidget(productionText(json::text(product, "name"), card, QStringLiteral("secondary")), 1);
            line->addWidget(productionText(_quantity(json::at(product, "quantity"), json::at(product, "unit")), card));
            column->addLayout(line);
        }
    }
    return card;
}

// Rebuilds the page from the filters, the answer and the state of the read. The area shows exactly
// one of the error, the spinner, the empty notice or the list, and each of the first three returns
// early with a stretch that keeps it at the top.
void StoreOrdersPage::_redraw()
{
    _bar->setSuggestions(_suggestions);
    _bar->setRange(_range);
    _fillFilters();
    // Blank during a read, because the old count and total would otherwise stand next to filters
    // they do not belong to.
    _scaffold->setSubtitle(_answer && !_loading ? _countText(json::at(*_answer, "count"), json::at(*_answer, "total_minor")) : QString());

    // The items are deleted at once but the widgets later: a click on an arrow or on the retry
    // inside this area leads here, and that widget is still handling its signal.
    while (QLayoutItem* item = _area->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    QWidget* box = _area->parentWidget();
    if (_loading) {
        auto* bar = new QProgressBar(box);
        bar->setObjectName(QStringLiteral("store-orders-progress"));
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(3);
        _area->addWidget(bar);
    }
    // An error takes the place of the list, even when an earlier answer is still held, as that
    // answer may belong to other filters.
    if (_error) {
        _area->addWidget(new ErrorView(*_error, [this] { reload(); }, box));
        _area->addStretch(1);
        return;
    }
    // The list is hidden on every new read, not only the first. Past this point _answer is set and
    // matches the last completed read.
    if (_loading || !_answer) {
        auto* spinner = new QProgressBar(box);
        spinner->setObjectName(QStringLiteral("store-orders-loading"));
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        _area->addWidget(spinner);
        _area->addStretch(1);
        return;
    }
    const QList<Json> days = json::objectsAt(*_answer, "days");
    if (days.isEmpty()) {
        QLabel* empty = productionText(_range.isSingleDay() ? QStringLiteral("Aucune commande magasin prévue ce jour-là.")
                                                        : QStringLiteral("Aucune commande magasin prévue sur cette période."),
                                   box, QStringLiteral("secondary"), QStringLiteral("store-orders-empty"));
        empty->setAlignment(Qt::AlignCenter);
        _area->addWidget(empty);
        _area->addStretch(1);
        return;
    }
    const bool hasCategories = !json::objectsAt(*_answer, "categories").isEmpty();
    // Uses the same limit as resizeEvent, which redraws on crossing it. Without categories there
    // is no panel, and the list takes the full width.
    const bool side = width() >= kSidePanelFrom && hasCategories;
    auto* list = new QWidget;
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(8);
    // On a narrow page the quantities come first in the list and scroll with it.
    if (hasCategories && !side)
        listColumn->addWidget(_quantities(list));
    for (const Json& day : days) {
        // Day headings serve only to separate several days; for a single day the bar above already
        // gives the date.
        if (!_range.isSingleDay()) {
            auto* header = new QWidget(list);
            header->setObjectName(QStringLiteral("store-orders-day"));
            auto* line = new QHBoxLayout(header);
            line->setContentsMargins(0, 8, 0, 0);
            const QString label = json::text(day, "label");
            // Falls back to the raw date when the day carries no label, so the heading is not left
            // blank.
            line->addWidget(storeOrdersStrong(label.isEmpty() ? json::text(day, "date") : label, header));
            line->addWidget(productionText(_countText(json::at(day, "count"), json::at(day, "total_minor")), header, QStringLiteral("secondary")), 1);
            listColumn->addWidget(header);
        }
        for (const Json& group : json::objectsAt(day, "stores"))
            listColumn->addWidget(_storeGroup(group, list));
    }
    // Takes up the spare height, so a short list keeps its cards at their natural size at the top.
    listColumn->addStretch(1);
    auto* row = new QWidget(box);
    auto* rowLine = new QHBoxLayout(row);
    rowLine->setContentsMargins(0, 0, 0, 0);
    // Created without a parent; adding it to the row's layout gives it one, and it is then deleted
    // with the row on the next redraw.
    rowLine->addWidget(productionScroll(list, QStringLiteral("store-orders-list")), 1);
    if (side) {
        auto* panel = new QWidget;
        auto* panelColumn = new QVBoxLayout(panel);
        panelColumn->setContentsMargins(0, 0, 0, 0);
        panelColumn->addWidget(_quantities(panel));
        panelColumn->addStretch(1);
        // The panel has its own scroll area, so the quantities stay in view while the orders
        // scroll.
        QScrollArea* scroll = productionScroll(panel, QStringLiteral("store-orders-side"));
        scroll->setFixedWidth(320);
        rowLine->addWidget(scroll);
    }
    // The stretch factor gives the row all the height left, and scrolling happens inside it, not
    // around the page.
    _area->addWidget(row, 1);
}
