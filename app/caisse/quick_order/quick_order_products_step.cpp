/*
 * Shows the catalog and the basket of an order being taken, and turns presses, searches and scans
 * into changes of the owner's two line lists. The basket and the step hold copies of the inputs,
 * but the lists in them are pointers, so both edit the same data. After a change they call
 * onChanged and then draw themselves again from the lists. A wide step puts the basket beside the
 * catalog; a narrow one shows a bar that opens it in a dialog. While only a first page of the
 * catalog is loaded, searches and scans ask the owner for the whole, which comes back through
 * setInputs.
 */
#include "caisse/quick_order/quick_order_products_step.h"

#include "caisse/services/network/caisse_api.h"
#include "caisse/core/ui/caisse_dialog.h"
#include "caisse/features/sales/presentation/sale/catalog_browser.h"
#include "caisse/features/sales/presentation/sale/product_sheet.h"
#include "caisse/quick_order/quick_order_texts.h"
#include "caisse/quick_order/quick_order_weight_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/money.h"
#include "core/widgets/error_view.h"
#include "core/widgets/notices.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace {

QPushButton* basketIconButton(const QString& icon, const QString& tooltip, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setToolTip(tooltip);
    TiskrelTheme::setVariant(button, QStringLiteral("icon"));
    tiskrelSetButtonIcon(button, icon, 22, [](const TiskrelColors& c) { return c.primary; });
    // Square: a line's buttons and its quantity must leave its name room in the basket's width.
    button->setFixedSize(44, 44);
    return button;
}

QLabel* basketError(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(TiskrelTheme::colors(parent).error.name()));
    return label;
}

// A piece line's quantity dialog: a number above zero, "2,5" read as 2.5.
QCoro::Task<std::optional<double>> askPieceQuantity(QWidget* context, QString productName, double quantity)
{
    // The name and the quantity are copied into the builder, because the dialog code runs it and
    // it must not depend on the caller's line.
    std::function<QWidget*(FocusRoute*)> builder = [productName, quantity](FocusRoute* route) -> QWidget* {
        auto* surface = new CaisseDialogSurface();
        surface->setObjectName(QStringLiteral("quick-order-quantity-dialog"));
        surface->setMinimumWidth(340);
        auto* column = new QVBoxLayout(surface);
        column->setContentsMargins(24, 24, 24, 20);
        column->setSpacing(10);
        QLabel* title = plainLabel(productName, surface);
        title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge));
        column->addWidget(title);
        column->addWidget(plainLabel(QStringLiteral("Quantité"), surface));
        auto* field = new QLineEdit(quantityLabel(quantity), surface);
        field->setObjectName(QStringLiteral("quick-order-quantity-field"));
        column->addWidget(field);
        QLabel* error = basketError(QString(), surface);
        error->setObjectName(QStringLiteral("quick-order-quantity-error"));
        error->hide();
        column->addWidget(error);
        auto* buttons = new QHBoxLayout();
        buttons->addStretch(1);
        auto* cancel = new QPushButton(QStringLiteral("Annuler"), surface);
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->close(); });
        buttons->addWidget(cancel);
        auto* ok = new QPushButton(QStringLiteral("OK"), surface);
        ok->setObjectName(QStringLiteral("quick-order-quantity-ok"));
        TiskrelTheme::setVariant(ok, QStringLiteral("filled"));
        // Shared by the OK button and the Enter key. A refused text leaves the dialog open with
        // the reason under the field.
        const auto validate = [route, field, error] {
            const typed::Reading reading = readOrderQuantity(field->text(), QStringLiteral("Quantité"));
            if (!reading.ok()) {
                error->setText(reading.refusal());
                error->show();
                return;
            }
            // readOrderQuantity refuses an empty field unless told otherwise, so an accepted
            // reading holds a number here. Its type is the double that showCaisseDialog is asked
            // for below.
            route->closeWith(*reading.toDouble());
        };
        // With the route as context the connections end with it, so validate cannot run on a route
        // that is gone.
        QObject::connect(ok, &QPushButton::clicked, route, validate);
        QObject::connect(field, &QLineEdit::returnPressed, route, validate);
        buttons->addWidget(ok);
        column->addLayout(buttons);
        // Queued because the field is not on screen yet while the builder runs. Selecting the text
        // lets the first key typed replace the old quantity.
        QMetaObject::invokeMethod(field, [field] { field->setFocus(); field->selectAll(); }, Qt::QueuedConnection);
        return surface;
    };
    co_return co_await showCaisseDialog<double>(std::move(builder), context);
}

} // namespace

// --- Basket ----------------------------------------------------------------

QuickOrderBasket::QuickOrderBasket(QuickOrderProductsInputs inputs, std::function<void()> onContinue, QWidget* parent)
    : QWidget(parent), _inputs(std::move(inputs)), _onContinue(std::move(onContinue))
{
    setObjectName(QStringLiteral("quick-order-basket-panel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Needs the layout set just above, since the card is added to it.
    _rebuild();
}

qint64 QuickOrderBasket::lineMinor(const QuickOrderLine& line) { return exact::times(line.unitMinor(), line.quantity); }

qint64 QuickOrderBasket::totalMinor(const QList<QuickOrderLine>& lines, const QList<QuickCustomLine>& customLines)
{
    // The exact products summed, rounded once at the end.
    const auto product = [](qint64 cents, double quantity) {
        // A quantity that has no exact decimal form counts as zero instead of spoiling the whole
        // sum.
        return exact::Decimal::of(cents) * exact::Decimal::ofDouble(quantity).value_or(exact::Decimal());
    };
    // Two lines of 333 at a quantity of 0.5 add 166.5 each and give 333; amounts rounded to 167
    // line by line would give 334. The total can therefore differ slightly from the sum of the
    // amounts shown.
    exact::Decimal total;
    for (const QuickOrderLine& line : lines)
        total = total + product(line.unitMinor(), line.quantity);
    for (const QuickCustomLine& line : customLines)
        total = total + product(line.unitPriceMinor, line.quantity);
    return total.rounded(0).value_or(0);
}

// The lists must already hold their new state: the owner is told first, then the rows are drawn
// again from them. The redraw deletes the buttons, so a click handler must not call this directly.
void QuickOrderBasket::_changed()
{
    if (_inputs.onChanged)
        _inputs.onChanged();
    _rebuild();
}

// The less and more buttons and the piece dialog change a quantity here. Persons and weight lines
// are rounded and held to their bounds; a piece line keeps the number as given, and the basket
// marks it if it breaks a rule.
void QuickOrderBasket::_setQuantity(int index, double x)
{
    QList<QuickOrderLine>& lines = *_inputs.lines;
    if (index < 0 || index >= lines.size())
        return;
    QuickOrderLine& line = lines[index];
    // Persons come first, as isWeight is true for them too. Rounding a weight to three decimals, a
    // gram, also stops the small errors of repeated 0.1 steps from piling up.
    if (line.isPersons())
        x = std::round(x);
    else if (line.isWeight())
        x = exact::roundedDouble(x, 3);
    // Tested before the minimum, or 0 would be raised to it and the line would stay. One person
    // less one gives 0 and removes the line. NaN ends here as well.
    if (!(x > 0)) {
        // The reference line is no longer valid after this, hence the return below.
        lines.removeAt(index);
        _changed();
        return;
    }
    if (line.isWeight()) {
        const std::optional<double> most = line.maximum();
        // Too little is raised to the minimum without a message: at a minimum of 0.5 kg, the less
        // button asks for 0.4 and gets 0.5 again.
        if (x + kOrderBoundTolerance < line.minimum()) {
            x = line.minimum();
        } else if (most && x - kOrderBoundTolerance > *most) {
            // Too much is refused instead of being cut to the maximum: the old quantity stays, and
            // the owner is not told of any change.
            showSnackBar(this, QStringLiteral("Maximum ") + quantityLabel(*most) + u' ' + line.unit()
                                   + QStringLiteral(" par ligne : ajoutez une seconde ligne au-delà."));
            return;
        }
    }
    line.quantity = x;
    _changed();
}

QCoro::Task<void> QuickOrderBasket::_editQuantity(int index)
{
    if (index < 0 || index >= _inputs.lines->size())
        co_return;
    // A copy, because the list can change while the dialog is open and a reference into it could
    // dangle.
    const QuickOrderLine line = _inputs.lines->at(index);
    QList<QuickOrderLine>* lines = _inputs.lines;
    // Persons lines take this branch too; the dialog receives the current sale mode to tell the
    // two apart.
    if (line.isWeight()) {
        QCoro::Task<std::optional<_WeightChoice>> asking = showWeightSaleDialog(this, line.product, line.saleMode, line.quantity);
        const std::optional<_WeightChoice> choice = co_await guarded(this, std::move(asking));
        if (!choice)
            co_return;
        // The line may have gone meanwhile; it is found again by its place and product.
        if (index < lines->size() && (*lines)[index].product.uuid == line.product.uuid) {
            (*lines)[index] = QuickOrderLine::added(line.product, line.applyRules, choice->quantity, choice->saleMode);
            // The line was built anew rather than altered, since the choice can bring another sale
            // mode along with the quantity; applyRules is carried over.
            _changed();
        }
        co_return;
    }
    QCoro::Task<std::optional<double>> asking = askPieceQuantity(this, line.product.name, line.quantity);
    const std::optional<double> quantity = co_await guarded(this, std::move(asking));
    // A cancelled dialog gives no quantity and changes nothing. The index is tested again, since
    // lines may have been removed meanwhile.
    if (quantity && index < lines->size())
        _setQuantity(index, *quantity);
}

void QuickOrderBasket::_rebuild()
{
    // Takes the rows, their buttons and their connections away at once. This is why the remove,
    // less and more handlers queue their work: a button must not be deleted while its own click is
    // being handled.
    delete _content;
    auto* card = new QFrame(this);
    _content = card;
    layout()->addWidget(card);
    TiskrelTheme::setRole(card, QStringLiteral("card"));
    card->setAttribute(Qt::WA_StyledBackground);
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(8);

    // The title above its two buttons: side by side they do not fit in 360.
    QLabel* title = plainLabel(QStringLiteral("Commande"), card);
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium));
    column->addWidget(title);
    auto* head = new QHBoxLayout();
    auto* composed = new QPushButton(QStringLiteral("Composé"), card);
    composed->setObjectName(QStringLiteral("quick-order-basket-composed"));
    TiskrelTheme::setVariant(composed, QStringLiteral("text"));
    tiskrelSetButtonIcon(composed, QStringLiteral("widgets"), 18, [](const TiskrelColors& c) { return c.primary; });
    // The callback is looked up at the press, and an owner that leaves it unset gets a button that
    // does nothing.
    connect(composed, &QPushButton::clicked, this, [this] { if (_inputs.onAddComposed) _inputs.onAddComposed(); });
    head->addWidget(composed);
    auto* custom = new QPushButton(QStringLiteral("Sur mesure"), card);
    custom->setObjectName(QStringLiteral("quick-order-basket-custom"));
    TiskrelTheme::setVariant(custom, QStringLiteral("text"));
    tiskrelSetButtonIcon(custom, QStringLiteral("add_box"), 18, [](const TiskrelColors& c) { return c.primary; });
    connect(custom, &QPushButton::clicked, this, [this] { if (_inputs.onAddCustom) _inputs.onAddCustom(); });
    head->addWidget(custom);
    head->addStretch(1);
    column->addLayout(head);

    const QList<QuickOrderLine>& lines = *_inputs.lines;
    const QList<QuickCustomLine>& customLines = *_inputs.customLines;
    const bool empty = lines.isEmpty() && customLines.isEmpty();
    if (empty) {
        QLabel* hint = plainLabel(QStringLiteral("Touchez un produit pour l’ajouter."), card, "quick-order-basket-empty");
        hint->setAlignment(Qt::AlignCenter);
        TiskrelTheme::setTextRole(hint, QStringLiteral("secondary"));
        column->addWidget(hint, 1);
    } else {
        auto* scroll = new QScrollArea(card);
        scroll->setObjectName(QStringLiteral("quick-order-basket-lines"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        // The lines wrap to the basket's width; they never scroll sideways.
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* list = new QWidget();
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(10);
        // Made-to-measure lines are listed before the products. Each handler keeps the index of
        // its line; the redraw after a change gives the rows their new indexes.
        for (int i = 0; i < customLines.size(); ++i) {
            const QuickCustomLine& line = customLines[i];
            auto* row = new QHBoxLayout();
            auto* icon = new QLabel(list);
            icon->setPixmap(materialPixmap(line.isComposed() ? QStringLiteral("widgets") : QStringLiteral("sticky_note_2"), 22,
                                           colors.onSurfaceVariant, devicePixelRatioF()));
            row->addWidget(icon);
            auto* texts = new QVBoxLayout();
            texts->addWidget(plainLabel(line.description, list));
            const QString amount = money(line.totalMinor());
            QLabel* detail = plainLabel(line.isComposed() ? QStringLiteral("Composé : ") + line.componentLabels.join(QStringLiteral(", "))
                                                                + QStringLiteral(" · ") + amount
                                                          : QStringLiteral("Sur mesure · ") + amount,
                                        list);
            TiskrelTheme::setTextRole(detail, QStringLiteral("secondary"));
            texts->addWidget(detail);
            row->addLayout(texts, 1);
            if (line.isComposed()) {
                QPushButton* edit = basketIconButton(QStringLiteral("edit"), QStringLiteral("Modifier la composition"), list);
                edit->setObjectName(QStringLiteral("quick-order-edit-composed-%1").arg(i));
                connect(edit, &QPushButton::clicked, this, [this, i] { if (_inputs.onEditComposed) _inputs.onEditComposed(i); });
                row->addWidget(edit);
            }
            QPushButton* remove = basketIconButton(QStringLiteral("close"), QStringLiteral("Retirer"), list);
            remove->setObjectName(QStringLiteral("quick-order-remove-custom-%1").arg(i));
            connect(remove, &QPushButton::clicked, this, [this, i] {
                // Runs once the click is over, because _changed deletes this button. The index is
                // compared with the list as it stands by then.
                QMetaObject::invokeMethod(this, [this, i] {
                    if (i < _inputs.customLines->size()) {
                        _inputs.customLines->removeAt(i);
                        _changed();
                    }
                }, Qt::QueuedConnection);
            });
            row->addWidget(remove);
            rows->addLayout(row);
        }
        for (int i = 0; i < lines.size(); ++i) {
            const QuickOrderLine& line = lines[i];
            auto* row = new QHBoxLayout();
            auto* texts = new QVBoxLayout();
            texts->setSpacing(2);
            QLabel* name = plainLabel(line.product.name, list);
            name->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall));
            texts->addWidget(name);
            QString amount = money(lineMinor(line));
            // The amount of a persons line is priced by head, so the estimated weight is added: 4
            // persons at 250 g show about 1 kg.
            if (line.isPersons())
                amount += QStringLiteral(" · ≈ ") + quantityLabel(line.estimatedWeightKg().value_or(0)) + QStringLiteral(" kg");
            QLabel* amountLabel = plainLabel(amount, list);
            amountLabel->setObjectName(QStringLiteral("quick-order-line-amount-%1").arg(i));
            texts->addWidget(amountLabel);
            // Persons and weight lines ask problem. A piece line is broken when validOrderQuantity
            // would alter it: with a multiple of 4, a quantity of 5 would become 8, so the rule is
            // shown in the error colour, provided that the line applies the rules.
            const bool broken = line.isWeight() ? line.problem().has_value() : validOrderQuantity(line.product, line.quantity) != line.quantity;
            if (line.applyRules && broken && !line.rule().isEmpty())
                texts->addWidget(basketError(line.rule(), list));
            // Asked again at each redraw instead of being stored with the line, so a changed
            // answer shows up at the next one. It does not depend on applyRules.
            if (_inputs.lateReason)
                if (const std::optional<QString> late = _inputs.lateReason(line.product))
                    texts->addWidget(basketError(*late, list));
            row->addLayout(texts, 1);
            QPushButton* less = basketIconButton(QStringLiteral("remove_circle_outline"), QStringLiteral("Moins"), list);
            less->setObjectName(QStringLiteral("quick-order-line-less-%1").arg(i));
            const double step = line.step();
            connect(less, &QPushButton::clicked, this, [this, i, step] {
                // The step was read when the row was drawn, but the quantity is read when the call
                // runs, so each queued press counts from the result of the one before.
                QMetaObject::invokeMethod(this, [this, i, step] {
                    if (i < _inputs.lines->size())
                        _setQuantity(i, (*_inputs.lines)[i].quantity - step);
                }, Qt::QueuedConnection);
            });
            row->addWidget(less);
            auto* quantity = new QPushButton(line.isWeight() ? quantityLabel(line.quantity) + u' ' + line.unit() : quantityLabel(line.quantity), list);
            quantity->setObjectName(QStringLiteral("quick-order-line-quantity-%1").arg(i));
            TiskrelTheme::setVariant(quantity, QStringLiteral("text"));
            QFont bold = TiskrelTheme::font(TiskrelTextStyle::titleMedium, QFont::Bold);
            bold.setPointSize(18);
            quantity->setFont(bold);
            // Needs no queued call: the coroutine opens a dialog and redraws only after its
            // answer.
            connect(quantity, &QPushButton::clicked, this, [this, i] { launch(this, _editQuantity(i)); });
            row->addWidget(quantity);
            QPushButton* more = basketIconButton(QStringLiteral("add_circle_outline"), QStringLiteral("Plus"), list);
            more->setObjectName(QStringLiteral("quick-order-line-more-%1").arg(i));
            connect(more, &QPushButton::clicked, this, [this, i, step] {
                QMetaObject::invokeMethod(this, [this, i, step] {
                    if (i < _inputs.lines->size())
                        _setQuantity(i, (*_inputs.lines)[i].quantity + step);
                }, Qt::QueuedConnection);
            });
            row->addWidget(more);
            rows->addLayout(row);
        }
        rows->addStretch(1);
        scroll->setWidget(list);
        column->addWidget(scroll, 1);
    }
    auto* divider = new QFrame(card);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    QLabel* total = plainLabel(QStringLiteral("Total indicatif : ") + money(totalMinor(lines, customLines)), card, "quick-order-basket-total");
    total->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, QFont::Bold));
    column->addWidget(total);
    auto* next = new QPushButton(QStringLiteral("Continuer"), card);
    next->setObjectName(QStringLiteral("quick-order-basket-next"));
    TiskrelTheme::setVariant(next, QStringLiteral("filled"));
    tiskrelSetButtonIcon(next, QStringLiteral("arrow_forward"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    // Only an empty basket blocks this button; a line marked as late or outside its rule does not.
    next->setEnabled(!empty);
    connect(next, &QPushButton::clicked, this, [this] { if (_onContinue) _onContinue(); });
    column->addWidget(next);
    // The card is often built while the panel is already on screen, where a new child is not
    // visible at once by itself.
    card->show();
}

// --- Products step ---------------------------------------------------------

_ProductsStep::_ProductsStep(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("quick-order-products-step"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(16, 0, 16, 16);
    grid->setSpacing(16);
    // Created once and kept through the rebuilds, which only take it out of the grid and put it
    // back, so the search text survives them.
    _browser = new CatalogBrowser(this);
    _browser->setObjectName(QStringLiteral("quick-order-catalog"));
    _browser->formatAmount = [](qint64 cents) { return money(cents); };
    _browser->onSearch = [this] { _filter(); };
    _browser->onScan = [this](const QString& text) { _scan(text); };
    // catalogSize is set while the catalog holds only its first page; once it is whole there is
    // nothing more to ask for.
    _browser->onMoreProducts = [this](bool) {
        if (_inputs.catalogSize && _inputs.onWholeCatalog)
            _inputs.onWholeCatalog();
    };
    // The categories of a catalog shown by its first page: from the kept
    // tree where the owner reads one, else from the whole catalog.
    _browser->onCategories = [this] {
        if (_inputs.onCategories)
            _inputs.onCategories();
        else if (_inputs.catalogSize && _inputs.onWholeCatalog)
            _inputs.onWholeCatalog();
    };
    _browser->onCategoryProducts = [this](const QStringList& path, qint64 have) {
        if (_inputs.onCategoryProducts)
            _inputs.onCategoryProducts(path, have);
    };
    _browser->onAdd = [this](const Product& product) { _add(product); };
    _browser->onOpenSheet = [this](const Product& product) {
        // The sheet needs the API, so without one the press does nothing.
        if (!_inputs.api)
            return;
        // The sheet can call back after this step is gone, hence the guarded pointer. The product
        // is copied for the same reason: the reference is good only for the length of this call.
        QPointer<_ProductsStep> self(this);
        const Product shown = product;
        launch(this, showProductSheetDialog(this, *_inputs.api, shown.name, [self, shown] { if (self) self->_add(shown); },
                                            money(shown.unitTtcMinor) + QStringLiteral(" TTC"), shown.uuid));
    };
}

void _ProductsStep::setInputs(QuickOrderProductsInputs inputs)
{
    // Compared before the inputs are moved away. Filtering is repeated only for another catalog or
    // before the first build, while the rebuild below is done each time, since the lines may have
    // changed too.
    const bool newCatalog = inputs.catalog != _filteredFrom;
    _inputs = std::move(inputs);
    if (newCatalog || !_built)
        _filter();
    _rebuild();
    // A scan that waited for the whole catalog is resumed now that no first-page size is given.
    // The code is taken out before the call, so that it runs once and a nested setInputs does not
    // find it again.
    if (!_pendingScan.isEmpty() && !_inputs.catalogSize)
        _scan(std::exchange(_pendingScan, QString()));
}

void _ProductsStep::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only crossing the width limit changes the layout, so the other resize steps do not rebuild
    // anything.
    if ((width() >= kWideWidth) != _wide)
        _rebuild();
}

void _ProductsStep::_filter()
{
    // Remembered so that setInputs can tell whether the matches still belong to the current
    // catalog.
    _filteredFrom = _inputs.catalog;
    const QString query = _browser->searchField()->text().trimmed().toLower();
    _filtered.clear();
    // The matches of the first page meanwhile: they begin those of the whole.
    if (!query.isEmpty() && _inputs.catalogSize && _inputs.onWholeCatalog)
        _inputs.onWholeCatalog();
    if (_inputs.catalog) {
        // Without a query the whole loaded list is shown; the limit on matches holds for searches
        // only.
        if (query.isEmpty()) {
            _filtered = *_inputs.catalog;
        } else {
            for (const Product& product : *_inputs.catalog) {
                // The fields are joined by spaces, so a query without a space cannot match the end
                // of one and the start of the next. Both sides are in lower case.
                const QString text = (product.name + u' ' + product.reference + u' ' + product.barcode).toLower();
                if (text.contains(query)) {
                    _filtered.append(product);
                    if (_filtered.size() == kMaxMatches)
                        break;
                }
            }
        }
    }
    // Before the first build the matches are only stored; _rebuild hands them to the browser.
    if (_built)
        _refreshBrowser();
}

// Unlike a search, a scan compares the whole barcode, and it adds a product only when exactly one
// carries the code. With none or several, the list and the text in the field stay as they are.
void _ProductsStep::_scan(const QString& text)
{
    const QString code = text.trimmed();
    if (!_inputs.catalog || code.isEmpty())
        return;
    // The code may be beyond the first page, or there too and beyond it.
    if (_inputs.catalogSize && _inputs.onWholeCatalog) {
        // Stored before the owner is asked, because it may answer at once through setInputs, which
        // looks for a waiting code. One code waits at a time.
        _pendingScan = code;
        _inputs.onWholeCatalog();
        return;
    }
    const Product* found = nullptr;
    for (const Product& product : *_inputs.catalog) {
        if (product.barcode.isEmpty() || product.barcode != code)
            continue;
        if (found)
            return; // several products share it
        found = &product;
    }
    if (!found)
        return;
    // found points into the catalog, which the owner may replace when _add reports the change; the
    // copy outlives that.
    const Product product = *found;
    // The field is emptied and focused again for the next scan, and the filter run in between
    // brings the full list back.
    _browser->searchField()->clear();
    _filter();
    _browser->searchField()->setFocus();
    _add(product);
}

void _ProductsStep::_add(const Product& product)
{
    // The common way in for the browser, the product sheet and the scan. A product that cannot be
    // ready in time is refused here with its reason, before any line is touched.
    if (_inputs.lateReason)
        if (const std::optional<QString> late = _inputs.lateReason(product)) {
            // Names the product's own lead time when it has one, otherwise the company's.
            const QString lead = product.orderLeadTimeHours ? QString::number(*product.orderLeadTimeHours) + QStringLiteral(" h à l’avance")
                                                            : QStringLiteral("avec le délai de la société");
            showSnackBar(this, product.name + QStringLiteral(" se commande ") + lead + QStringLiteral(" : ") + late->toLower() + u'.');
            return;
        }
    // Products not sold by the piece need a quantity first, so the line is added later, after the
    // dialog.
    if (product.saleMode != QStringLiteral("piece")) {
        launch(this, _addWeighed(product));
        return;
    }
    QList<QuickOrderLine>& lines = *_inputs.lines;
    // Only a piece line of the same product is raised; a weight or persons line of it is left
    // alone.
    const auto existing = std::find_if(lines.begin(), lines.end(), [&product](const QuickOrderLine& line) {
        return line.product.uuid == product.uuid && !line.isWeight();
    });
    // Under the rules, with a minimum of 6 and a multiple of 4, the first press adds a line of 8
    // and the second makes it 12. Without the rules the count goes 1, 2, 3.
    if (existing != lines.end())
        existing->quantity += existing->step();
    else
        lines.append(QuickOrderLine::added(product, _inputs.quantityRules != QStringLiteral("off")));
    if (_inputs.onChanged)
        _inputs.onChanged();
    _rebuild();
}

// The product is taken by value, since the catalog it came from may be replaced while the dialog
// is open.
QCoro::Task<void> _ProductsStep::_addWeighed(Product product)
{
    QCoro::Task<std::optional<_WeightChoice>> asking = showWeightSaleDialog(this, product, std::nullopt, std::nullopt);
    const std::optional<_WeightChoice> choice = co_await guarded(this, std::move(asking));
    if (!choice)
        co_return;
    // Appended each time, never merged: two weighings of a product make two lines, which is also
    // how a quantity beyond the maximum per line is ordered.
    _inputs.lines->append(QuickOrderLine::added(product, false, choice->quantity, choice->saleMode));
    if (_inputs.onChanged)
        _inputs.onChanged();
    _rebuild();
}

void _ProductsStep::_refreshBrowser()
{
    CatalogBrowserInputs browsing;
    browsing.products = _filtered;
    // The size of the full catalog and the category data describe the unfiltered list. During a
    // search they are left out, and the browser gets the matches as a plain list.
    if (_browser->searchField()->text().trimmed().isEmpty()) {
        browsing.catalogSize = _inputs.catalogSize;
        browsing.categoryTree = _inputs.categoryTree;
        browsing.categoryPath = _inputs.categoryPath;
        browsing.categoryProducts = _inputs.categoryProducts;
        browsing.categorySize = _inputs.categorySize;
    }
    for (const QuickOrderLine& line : *_inputs.lines)
        browsing.cartQuantities.insert(line.product.uuid, line.quantity);
    // Without a ranking, or with an empty one, sorting by best sellers is not switched on.
    if (_inputs.bestSellers && !_inputs.bestSellers->isEmpty()) {
        QHash<QString, int> ranks;
        for (auto it = _inputs.bestSellers->cbegin(); it != _inputs.bestSellers->cend(); ++it)
            ranks.insert(it.key(), it.value());
        browsing.bestSellerRanks = ranks;
        browsing.sortByBestSellers = true;
    }
    browsing.pricesIncludeVat = true;
    browsing.enabled = true;
    browsing.showReference = _inputs.showReference;
    browsing.productOrder = _inputs.productOrder;
    browsing.lateReason = _inputs.lateReason;
    _browser->setInputs(std::move(browsing));
}

QCoro::Task<void> _ProductsStep::_openBasketSheet()
{
    // The dialog works on a copy of the inputs, whose pointers still lead to the owner's lists, so
    // changes made in the sheet are kept.
    QuickOrderProductsInputs inputs = _inputs;
    // Four fifths of the window: 720 for a height of 900.
    const int height = int(window()->height() * 0.8);
    std::function<QWidget*(FocusRoute*)> builder = [inputs, height](FocusRoute* route) -> QWidget* {
        auto* surface = new CaisseDialogSurface();
        surface->setObjectName(QStringLiteral("quick-order-basket-sheet"));
        surface->setFixedHeight(height);
        surface->setMinimumWidth(360);
        auto* column = new QVBoxLayout(surface);
        column->setContentsMargins(8, 8, 8, 8);
        std::function<void()> next = inputs.onContinue;
        column->addWidget(new QuickOrderBasket(inputs, [route, next] {
            // The sheet is closed before the order moves on, so that it does not stay open over
            // the next step.
            route->close();
            if (next)
                next();
        }));
        return surface;
    };
    QCoro::Task<std::optional<bool>> showing = showCaisseDialog<bool>(std::move(builder), this);
    // The result is ignored, as the edits are already in the lists. The rebuild afterwards brings
    // the article count and the quantities in the catalog up to date.
    co_await guarded(this, std::move(showing));
    _rebuild();
}

void _ProductsStep::_rebuild()
{
    auto* grid = static_cast<QGridLayout*>(layout());
    // Stored for resizeEvent, which compares it with the new width.
    _wide = width() >= kWideWidth;
    delete _side;
    delete _message;
    // Taken out of the grid but not destroyed; it is put back below once there is a catalog.
    grid->removeWidget(_browser);
    // Without a catalog, an error with a retry button or a busy bar fills the step, and neither
    // the basket nor the continue button is offered.
    if (!_inputs.catalog) {
        _browser->hide();
        auto* message = new QWidget(this);
        _message = message;
        auto* column = new QVBoxLayout(message);
        column->addStretch(1);
        if (_inputs.catalogError) {
            auto* error = new ErrorView(*_inputs.catalogError, [this] { if (_inputs.onRetry) _inputs.onRetry(); }, message);
            error->messageLabel()->setObjectName(QStringLiteral("quick-order-catalog-error"));
            error->retryButton()->setObjectName(QStringLiteral("quick-order-catalog-retry"));
            column->addWidget(error);
        } else {
            column->addWidget(tiskrelBusyBar(message, "quick-order-catalog-loading"));
            QLabel* loading = plainLabel(QStringLiteral("Chargement du catalogue…"), message);
            loading->setAlignment(Qt::AlignCenter);
            column->addWidget(loading);
        }
        column->addStretch(1);
        grid->addWidget(message, 0, 0);
        message->show();
        _built = true;
        return;
    }
    _browser->show();
    _refreshBrowser();
    grid->addWidget(_browser, 0, 0);
    // Counts lines, not quantities: 3 pieces of one product are one article.
    const int count = int(_inputs.lines->size() + _inputs.customLines->size());
    // Wide, the basket has a fixed width in the second column and the browser takes the rest;
    // narrow, a bar with the count and the continue button goes in the row under the browser.
    if (_wide) {
        auto* basket = new QuickOrderBasket(_inputs, _inputs.onContinue, this);
        basket->setFixedWidth(kBasketWidth);
        _side = basket;
        grid->addWidget(basket, 0, 1);
    } else {
        auto* row = new QWidget(this);
        _side = row;
        auto* buttons = new QHBoxLayout(row);
        buttons->setContentsMargins(0, 0, 0, 0);
        auto* basket = new QPushButton(QString::number(count) + QStringLiteral(" article") + (count >= 2 ? QStringLiteral("s") : QString()), row);
        basket->setObjectName(QStringLiteral("quick-order-basket"));
        TiskrelTheme::setVariant(basket, QStringLiteral("outlined"));
        tiskrelSetButtonIcon(basket, QStringLiteral("shopping_basket"), 18, [](const TiskrelColors& c) { return c.primary; });
        basket->setEnabled(count > 0);
        connect(basket, &QPushButton::clicked, this, [this] { launch(this, _openBasketSheet()); });
        buttons->addWidget(basket, 1);
        auto* next = new QPushButton(QStringLiteral("Continuer"), row);
        next->setObjectName(QStringLiteral("quick-order-products-next"));
        TiskrelTheme::setVariant(next, QStringLiteral("filled"));
        tiskrelSetButtonIcon(next, QStringLiteral("arrow_forward"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
        next->setEnabled(count > 0);
        connect(next, &QPushButton::clicked, this, [this] { if (_inputs.onContinue) _inputs.onContinue(); });
        buttons->addWidget(next, 1);
        grid->addWidget(row, 1, 0);
    }
    _side->show();
    _built = true;
}
