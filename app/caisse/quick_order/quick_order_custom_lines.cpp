/*
 * Lets the seller add order lines that are not plain catalog products: a described line with a
 * typed price, or a product composed of ingredients. Each dialog checks its fields, shows a
 * refusal in place and closes with a `QuickCustomLine` once they are valid. The two screen
 * operations at the end open a dialog, wait for its line, write it to `_s._customLines`, then call
 * `_changed` and `_redraw`. Prices are whole cents for one unit, and the line's quantity
 * multiplies them afterwards.
 */
#include "caisse/quick_order/quick_order_custom_lines.h"

#include "caisse/quick_order/quick_order_app.h"
#include "caisse/quick_order/quick_order_texts.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/money.h"
#include "core/utils/typed_number.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QLineEdit* customField(QVBoxLayout* column, QWidget* parent, const QString& label, const char* key, const QString& text = {})
{
    column->addWidget(plainLabel(label, parent));
    auto* field = new QLineEdit(text, parent);
    field->setObjectName(QString::fromLatin1(key));
    column->addWidget(field);
    return field;
}

// Built hidden and without text; the dialog's `_submit` fills and shows it at the first refusal.
// The colour is taken once, from the theme at that moment.
QLabel* customError(QWidget* parent, const char* key)
{
    QLabel* error = plainLabel(QString(), parent, key);
    error->setStyleSheet(QStringLiteral("color: %1;").arg(TiskrelTheme::colors(parent).error.name()));
    error->hide();
    return error;
}

// The number of a quantity field, 1 when left empty; a typo is refused, never taken as 1.
typed::Reading customQuantity(const QString& text, const QString& label)
{
    // A refused reading is passed back as it is, so callers must test `ok()` before they take the
    // number. After that test there is always one, since an empty field became 1.
    const typed::Reading reading = readOrderQuantity(text, label, true);
    return reading.isEmpty() ? typed::Reading::of(exact::Decimal::of(1)) : reading;
}

// Builds the row, with a cancel button that closes the route without a line. The caller connects
// the confirm button itself and must add the returned row to a layout, which then owns it.
QHBoxLayout* dialogButtons(QWidget* parent, FocusRoute* route, QPushButton* confirm)
{
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), parent);
    TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
    QObject::connect(cancel, &QPushButton::clicked, parent, [route] { if (route) route->close(); });
    row->addWidget(cancel);
    TiskrelTheme::setVariant(confirm, QStringLiteral("filled"));
    row->addWidget(confirm);
    return row;
}

} // namespace

// The stored price is that of one unit: 700 cents with a quantity of 2 gives 1400.
qint64 QuickCustomLine::totalMinor() const { return exact::times(unitPriceMinor, quantity); }

// Walks the product list rather than the map of counts, so the components keep the order of the
// list and a product without a positive count is left out. The counts are those of one composed
// product and are not multiplied by the line's quantity. A line without ingredients gives an empty
// array.
Json QuickCustomLine::orderComponents() const
{
    Json components = Json::array();
    for (const Product& product : componentProducts) {
        const qint64 count = componentQuantities.value(product.uuid, 0);
        if (count > 0)
            components.push_back(Json{{"product_uuid", json::str(product.uuid)}, {"quantity", count}});
    }
    return components;
}

// --- Custom line -----------------------------------------------------------

_CustomLineDialog::_CustomLineDialog(FocusRoute* route, QWidget* parent) : CaisseDialogSurface(parent), _route(route)
{
    setObjectName(QStringLiteral("quick-order-custom-dialog"));
    setMinimumWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(8);
    QLabel* title = plainLabel(QStringLiteral("Ligne sur mesure"), this);
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge));
    column->addWidget(title);
    _description = customField(column, this, QStringLiteral("Désignation"), "quick-order-custom-description");
    _description->setPlaceholderText(QStringLiteral("Nom du produit composé"));
    _description->setMaxLength(255);
    _price = customField(column, this, QStringLiteral("Prix TTC (€)"), "quick-order-custom-price");
    _quantity = customField(column, this, QStringLiteral("Quantité"), "quick-order-custom-quantity", QStringLiteral("1"));
    _error = customError(this, "quick-order-custom-error");
    column->addSpacing(4);
    column->addWidget(_error);
    auto* add = new QPushButton(QStringLiteral("Ajouter"), this);
    add->setObjectName(QStringLiteral("quick-order-custom-add"));
    connect(add, &QPushButton::clicked, this, &_CustomLineDialog::_submit);
    column->addLayout(dialogButtons(this, route, add));
    // Focus is asked for once control is back in the event loop, after the dialog has been built.
    // The field is the context of the call, so nothing runs if it is destroyed before that.
    QMetaObject::invokeMethod(_description, [field = _description] { field->setFocus(); }, Qt::QueuedConnection);
}

// Reads the three fields and either shows one refusal or closes the dialog with the line. The
// dialog stays open after a refusal, with the typed text untouched.
void _CustomLineDialog::_submit()
{
    const QString description = _description->text().trimmed();
    // The price is sent in cents: what is typed is what is sent, never a
    // third decimal rounded away ("0,004" would be a line at 0 €).
    const typed::Reading price = typed::read(_price->text(), QStringLiteral("Prix TTC (€)"), typed::amountRules(false));
    const typed::Reading quantity = customQuantity(_quantity->text(), QStringLiteral("Quantité"));
    // The first problem found is the one shown: an unreadable price, then a missing description or
    // a price that is missing or not above zero, then the quantity. The order also matters for the
    // code, because the price's value is read after the tests that prove there is one.
    QString refusal;
    if (!price.ok())
        refusal = price.refusal();
    else if (description.isEmpty() || price.isEmpty() || !(*price.value() > exact::Decimal()))
        refusal = QStringLiteral("Indiquez une désignation et un prix.");
    else if (!quantity.ok())
        refusal = quantity.refusal();
    if (!refusal.isEmpty()) {
        _error->setText(refusal);
        _error->show();
        return;
    }
    QuickCustomLine line;
    line.description = description;
    // Two decimals are shifted into whole cents: "12,50" becomes 1250. The dereferences here and
    // on the quantity rely on the checks above having passed.
    line.unitPriceMinor = *price.scaled(2);
    line.quantity = *quantity.toDouble();
    if (_route)
        _route->closeWith(line);
}

// --- Composed line ---------------------------------------------------------

_ComposedLineDialog::_ComposedLineDialog(QList<Product> candidates, std::optional<QuickCustomLine> existing, FocusRoute* route, QWidget* parent)
    : CaisseDialogSurface(parent), _candidates(std::move(candidates)), _editing(existing.has_value()), _route(route)
{
    setObjectName(QStringLiteral("quick-order-composed-dialog"));
    setFixedWidth(568);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(8);
    QLabel* title = plainLabel(QStringLiteral("Produit composé"), this);
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge));
    column->addWidget(title);
    _name = customField(column, this, QStringLiteral("Nom du produit composé"), "quick-order-composed-name");
    _name->setPlaceholderText(QStringLiteral("Nom du produit composé"));
    _name->setMaxLength(120);
    _search = customField(column, this, QStringLiteral("Composition — rechercher un ingrédient"), "quick-order-composed-search");
    _search->addAction(materialIcon(QStringLiteral("search"), 20, TiskrelTheme::colors(this).onSurfaceVariant), QLineEdit::LeadingPosition);
    auto* card = new QFrame(this);
    TiskrelTheme::setRole(card, QStringLiteral("card"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The fixed height keeps the dialog at the same size while a search shortens or empties the
    // list.
    card->setFixedHeight(240);
    _listHolder = new QVBoxLayout(card);
    _listHolder->setContentsMargins(4, 4, 4, 4);
    column->addWidget(card);
    auto* totalRow = new QHBoxLayout();
    totalRow->addWidget(plainLabel(QStringLiteral("Prix de la composition"), this), 1);
    _total = plainLabel(QString(), this, "quick-order-composed-total");
    _total->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, QFont::Bold));
    totalRow->addWidget(_total);
    column->addLayout(totalRow);
    _quantity = customField(column, this, QStringLiteral("Nombre de produits composés"), "quick-order-composed-quantity", QStringLiteral("1"));
    _error = customError(this, "quick-order-composed-error");
    column->addWidget(_error);
    auto* add = new QPushButton(_editing ? QStringLiteral("Enregistrer les modifications") : QStringLiteral("Ajouter à la commande"), this);
    add->setObjectName(QStringLiteral("quick-order-composed-add"));
    connect(add, &QPushButton::clicked, this, &_ComposedLineDialog::_submit);
    column->addLayout(dialogButtons(this, route, add));
    // When a line is edited, its name, quantity and counts are put in before the first drawing, so
    // the rows and the total start from them. The dialog works on copies, so cancelling leaves the
    // order's line as it was.
    if (existing) {
        _name->setText(existing->description);
        _quantity->setText(quantityLabel(existing->quantity));
        _counts = existing->componentQuantities;
    }
    connect(_search, &QLineEdit::textChanged, this, &_ComposedLineDialog::_redrawList);
    // Must come last, since it reads the search field, the counts, the total label and the list's
    // layout, all set above.
    _redrawList();
}

// Looks for the typed text as one piece in the name, a space and the reference, ignoring case. For
// "Pain" with reference "P12", both "p12" and "pain p1" match, but "p12 pain" does not. An empty
// search shows every candidate.
QList<Product> _ComposedLineDialog::_visible() const
{
    const QString query = _search->text().trimmed().toLower();
    if (query.isEmpty())
        return _candidates;
    QList<Product> shown;
    for (const Product& product : _candidates)
        if ((product.name + u' ' + product.reference).toLower().contains(query))
            shown.append(product);
    return shown;
}

// Sums over all candidates, not the visible ones, so a search does not change the price. Two
// ingredients at 150 cents and one at 400 make 700.
qint64 _ComposedLineDialog::_unitMinor() const
{
    qint64 sum = 0;
    for (const Product& product : _candidates)
        sum += _counts.value(product.uuid, 0) * product.unitTtcMinor;
    return sum;
}

// Gives texts such as "2 × Tomate" in the candidates' order, hidden rows included. An empty result
// means that no ingredient is chosen, which `_submit` tests.
QStringList _ComposedLineDialog::_labels() const
{
    QStringList labels;
    for (const Product& product : _candidates)
        if (const qint64 count = _counts.value(product.uuid, 0); count > 0)
            labels << QString::number(count) + QStringLiteral(" × ") + product.name;
    return labels;
}

void _ComposedLineDialog::_count(const QString& uuid, int by)
{
    // A count stops at zero instead of going negative. Its entry stays in the map with the value
    // 0, which is why `_submit` filters the counts.
    _counts[uuid] = std::max<qint64>(0, _counts.value(uuid, 0) + by);
    _redrawList();
}

// Checks the name first, then the ingredients, then the quantity, and shows the first refusal. The
// quantity is the number of composed products; the counts describe what goes into a single one.
void _ComposedLineDialog::_submit()
{
    const QString name = _name->text().trimmed();
    const QStringList labels = _labels();
    if (name.isEmpty() || labels.isEmpty()) {
        _error->setText(name.isEmpty() ? QStringLiteral("Donnez un nom au produit composé.") : QStringLiteral("Choisissez au moins un ingrédient."));
        _error->show();
        return;
    }
    const typed::Reading quantity = customQuantity(_quantity->text(), QStringLiteral("Nombre de produits composés"));
    if (!quantity.ok()) {
        _error->setText(quantity.refusal());
        _error->show();
        return;
    }
    QuickCustomLine line;
    line.description = name;
    // The price is worked out here from the candidates' prices and stored in the line, so a later
    // catalog change does not alter it by itself.
    line.unitPriceMinor = _unitMinor();
    line.quantity = *quantity.toDouble();
    line.componentLabels = labels;
    // Ingredients taken back to zero are left out, so the map, the product list and the labels
    // name the same ones.
    for (auto it = _counts.cbegin(); it != _counts.cend(); ++it)
        if (it.value() >= 1)
            line.componentQuantities.insert(it.key(), it.value());
    // The products themselves are kept, not just their ids, so that a later edit can offer them
    // even if the catalog no longer does.
    for (const Product& product : _candidates)
        if (_counts.value(product.uuid, 0) > 0)
            line.componentProducts.append(product);
    if (_route)
        _route->closeWith(line);
}

// Updates the total and builds the list anew for the current search and counts. It runs after each
// typed character and each count change.
void _ComposedLineDialog::_redrawList()
{
    _total->setText(money(_unitMinor()));
    // Deleting the widget also takes it out of its layout. The buttons that lead here are its
    // children, so their clicks must not call this directly.
    delete _list;
    const QList<Product> shown = _visible();
    if (shown.isEmpty()) {
        QLabel* none = plainLabel(QStringLiteral("Aucun produit composable ne correspond."), nullptr, "quick-order-composed-none");
        none->setAlignment(Qt::AlignCenter);
        _list = none;
        _listHolder->addWidget(none);
        return;
    }
    // Created without a parent; adding it to the layout below hands it to the card.
    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget();
    auto* rows = new QVBoxLayout(inner);
    rows->setContentsMargins(8, 4, 8, 4);
    for (const Product& product : shown) {
        auto* row = new QWidget(inner);
        row->setObjectName(QStringLiteral("quick-order-composed-") + product.uuid);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* texts = new QVBoxLayout();
        QLabel* name = plainLabel(product.name, row);
        name->setWordWrap(false);
        texts->addWidget(name);
        QLabel* price = plainLabel(money(product.unitTtcMinor), row);
        TiskrelTheme::setTextRole(price, QStringLiteral("secondary"));
        texts->addWidget(price);
        line->addLayout(texts, 1);
        const qint64 count = _counts.value(product.uuid, 0);
        auto* less = new QPushButton(row);
        less->setObjectName(QStringLiteral("quick-order-composed-less-") + product.uuid);
        less->setToolTip(QStringLiteral("Retirer"));
        TiskrelTheme::setVariant(less, QStringLiteral("icon"));
        tiskrelSetButtonIcon(less, QStringLiteral("remove_circle_outline"), 22, [](const TiskrelColors& c) { return c.primary; });
        less->setEnabled(count > 0);
        const QString uuid = product.uuid;
        // The call is queued because `_count` deletes this very button through `_redrawList`; a
        // direct call would destroy it while its click is still being handled. The id is captured
        // by value, since `shown` is gone by then.
        connect(less, &QPushButton::clicked, this, [this, uuid] { QMetaObject::invokeMethod(this, [this, uuid] { _count(uuid, -1); }, Qt::QueuedConnection); });
        line->addWidget(less);
        QLabel* shownCount = plainLabel(QString::number(count), row);
        shownCount->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::Bold));
        line->addWidget(shownCount);
        auto* more = new QPushButton(row);
        more->setObjectName(QStringLiteral("quick-order-composed-more-") + product.uuid);
        more->setToolTip(QStringLiteral("Ajouter"));
        TiskrelTheme::setVariant(more, QStringLiteral("icon"));
        tiskrelSetButtonIcon(more, QStringLiteral("add_circle_outline"), 22, [](const TiskrelColors& c) { return c.primary; });
        connect(more, &QPushButton::clicked, this, [this, uuid] { QMetaObject::invokeMethod(this, [this, uuid] { _count(uuid, 1); }, Qt::QueuedConnection); });
        line->addWidget(more);
        rows->addWidget(row);
    }
    // Takes up the spare height, so that a few rows stay at the top instead of spreading out.
    rows->addStretch(1);
    scroll->setWidget(inner);
    _list = scroll;
    _listHolder->addWidget(scroll);
}

// --- The screen's two operations -------------------------------------------

QCoro::Task<void> QuickOrderApp::_addCustomLine()
{
    std::function<QWidget*(FocusRoute*)> builder = [](FocusRoute* route) -> QWidget* { return new _CustomLineDialog(route); };
    QCoro::Task<std::optional<QuickCustomLine>> asking = showCaisseDialog<QuickCustomLine>(std::move(builder), this);
    const std::optional<QuickCustomLine> line = co_await guarded(this, std::move(asking));
    // Without a line the dialog was left without confirming, and the order stays untouched.
    if (!line)
        co_return;
    _s._customLines.append(*line);
    _changed();
    _redraw();
}

// Adds a composed line, or edits the one at `existingAt`. It waits twice, for the catalog and for
// the dialog, and the lines may change during either wait.
QCoro::Task<void> QuickOrderApp::_addComposedLine(std::optional<int> existingAt)
{
    // A line edit that loses focus emits `editingFinished`, so an edit still under way ends before
    // the lines are read.
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    // The result is not looked at: if the whole catalog does not read, the products already shown
    // serve as candidates. The task is passed as a parameter so that it lives in the coroutine's
    // frame.
    co_await guarded(this, [](SharedTask<bool> rest) -> QCoro::Task<void> { co_await rest; }(_wholeCatalog()));
    // A copy is taken, to seed the dialog and to recognise the line afterwards. A position outside
    // the list leaves it empty, and the result is then added as a new line.
    std::optional<QuickCustomLine> existing;
    if (existingAt && *existingAt >= 0 && *existingAt < _s._customLines.size())
        existing = _s._customLines[*existingAt];
    // The edited line's ingredients, then the composable products of the whole catalog.
    QList<Product> candidates;
    // Gives the place of each id in `candidates`, so that a product is listed once. It holds until
    // the sort below, which moves the products.
    QHash<QString, int> at;
    const auto take = [&](const Product& product) {
        if (const auto found = at.constFind(product.uuid); found != at.constEnd()) {
            // The catalog is taken after the line's own ingredients, so its copy wins and brings
            // the current price. An ingredient that is gone or no longer composable keeps the copy
            // stored in the line.
            candidates[*found] = product;
            return;
        }
        at.insert(product.uuid, int(candidates.size()));
        candidates.append(product);
    };
    if (existing)
        for (const Product& product : existing->componentProducts)
            take(product);
    if (_s._catalog)
        for (const Product& product : *_s._catalog)
            if (product.composable)
                take(product);
    // Sorted by name without regard to case; products with equal names keep the order they were
    // taken in.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Product& a, const Product& b) { return a.name.toLower() < b.name.toLower(); });
    if (candidates.isEmpty()) {
        showSnackBar(this, QStringLiteral("Aucun produit n’est marqué comme composable : cochez « Peut entrer dans la composition d’un produit composé » dans la fiche du produit (Produits)."));
        co_return;
    }
    // The builder holds copies of the candidates and the line, so it does not depend on this
    // coroutine's local variables when it is called.
    std::function<QWidget*(FocusRoute*)> builder = [candidates, existing](FocusRoute* route) -> QWidget* {
        return new _ComposedLineDialog(candidates, existing, route);
    };
    QCoro::Task<std::optional<QuickCustomLine>> asking = showCaisseDialog<QuickCustomLine>(std::move(builder), this);
    const std::optional<QuickCustomLine> line = co_await guarded(this, std::move(asking));
    if (!line)
        co_return;
    if (!existing) {
        _s._customLines.append(*line);
    } else {
        // The edited line, where it still stands; gone meanwhile, nothing is replaced.
        if (*existingAt < _s._customLines.size() && _s._customLines[*existingAt] == *existing)
            _s._customLines[*existingAt] = *line;
        else
            co_return;
    }
    _changed();
    _redraw();
}
