/*
 * Shows the weekly production plan as groups of product cards with seven day cells, and lets a
 * user with the right to manage it edit a day, remove a product or add one found in the catalogue.
 * _load asks for the plan, _take stores it in _groups, and _redraw rebuilds the whole column from
 * that state. A saved day is patched into its row from the server's answer, while adding or
 * removing a product reads the plan again. New edits start only when _editable agrees, so not
 * during a load, during a cell's write or after a failed read.
 */
#include "gestion/production/production_plan_page.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/busy_action.h"
#include "core/utils/exceptions.h"
#include "core/utils/french_dates.h"
#include "core/utils/plain_text.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/error_view.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/tap_frame.h"
#include "gestion/production/production_quantity.h"
#include "gestion/production/production_widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Indexed by weekday - 1, with weekdays counted from 1: weekday 3 reads entry 2, "Me".
const char* const kPlanDayLabels[] = {"Lu", "Ma", "Me", "Je", "Ve", "Sa", "Di"};

} // namespace

ProductionPlanPage::ProductionPlanPage(GestionService service, QWidget* parent) : ProductionReadPage(parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("production-plan-page"));
    QScrollArea* scroll = productionScrolledColumn(&_area, QMargins(16, 8, 16, 88), QStringLiteral("plan-scroll"));

    auto* scaffold = new TiskrelScreenScaffold(QStringLiteral("Production type"), scroll, this);
    scaffold->setSubtitle(QStringLiteral("Quantités prévues chaque jour de la semaine"));
    scaffold->setEyebrow(QStringLiteral("Production"));
    scaffold->setIcon(QStringLiteral("date_range"));
    _addButton = new QPushButton(QStringLiteral("Ajouter un produit"));
    _addButton->setObjectName(QStringLiteral("plan-add"));
    TiskrelTheme::setVariant(_addButton, QStringLiteral("filled"));
    tiskrelSetButtonIcon(_addButton, QStringLiteral("add"), 20, [](const TiskrelColors& c) { return c.onPrimary; });
    // A product added whose answer never came: the plan reads again, and
    // shows it, before the button is offered again.
    onPressRun(_addButton, this, [this](WriteHandle write) { return _add(write); },
               {.unknown = AfterUnknown::reload([this] { return _load(); }), .key = QStringLiteral("plan-add")});
    scaffold->setFloatingActionButton(_addButton);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);
    // Comes last because _redraw works on _area and _addButton, which must both exist before a
    // load can lead to a redraw.
    reload();
}

void ProductionPlanPage::reload() { launch(this, _load()); }

QCoro::Task<void> ProductionPlanPage::_load()
{
    // The copy lives in the coroutine's frame, so the call does not lean on the page's own member
    // while it is suspended.
    const GestionService service = _service;
    co_await _read(service.productionPlan());
}

// Replaces _groups as a whole, so a pointer obtained from _row before this call must not be used
// after it.
void ProductionPlanPage::_take(Json plan)
{
    _canManage = json::isTrue(plan, "can_manage");
    _groups = json::objectsAt(plan, "groups");
}

// Returns a pointer into _groups, so a caller can change the row in place. It holds only until the
// groups are replaced: look the row up again after each co_await. Null when no row has that id; a
// row without an id is passed over.
Json* ProductionPlanPage::_row(qint64 rowId)
{
    for (Json& group : _groups) {
        Json& rows = group["rows"];
        if (!rows.is_array())
            continue;
        for (Json& row : rows)
            if (row.is_object() && json::optInt(row, "id") == rowId)
                return &row;
    }
    return nullptr;
}

// Opens the quantity editor for one cell. The saving itself is done by _write, which the dialog
// calls through options.write.
QCoro::Task<void> ProductionPlanPage::_editDay(qint64 rowId, int weekday)
{
    const Json* row = _row(rowId);
    // The plan may have been read again since the cell was drawn; if the row is gone, no editor
    // opens.
    if (!row)
        co_return;
    // "days" is keyed by the weekday number as text, so weekday 3 is looked up under "3". A day
    // without a number opens the editor with an empty field.
    const Json& value = json::at(json::at(*row, "days"), QString::number(weekday).toStdString().c_str());
    const QString initial = value.is_number() ? productionQuantity(value) : QString();
    const QString title = json::text(*row, "name") + QStringLiteral(" · ") + frenchWeekdayName(weekday);
    ProductionQuantityOptions options;
    options.allowEmpty = true;
    // The dialog's callbacks hold the page weakly, since one of them may run after the page is
    // destroyed.
    const QPointer<ProductionPlanPage> self(this);
    options.write = [self, rowId, weekday](WriteHandle write, QString text) {
        return ProductionPlanPage::_write(write, self, rowId, weekday, std::move(text));
    };
    options.reload = [self] { return ProductionPlanPage::_reloadOf(self); };
    // row and value point into _groups, which a reload during the dialog would replace. What the
    // dialog needs is therefore copied into initial and title beforehand, and neither pointer nor
    // reference is used after the wait.
    QCoro::Task<std::optional<QString>> dialog =
        showProductionQuantityDialog(this, QStringLiteral("plan-quantity"), QStringLiteral("Vide : rien de prévu ce jour-là."), initial,
                                     QStringLiteral("Quantité prévue"), QStringLiteral("plan-save"), title, std::move(options));
    (void)co_await guarded(this, std::move(dialog));
}

// Static, with the page as a QPointer parameter, so that calling it once the page is gone simply
// finishes instead of touching a dead object.
QCoro::Task<void> ProductionPlanPage::_reloadOf(QPointer<ProductionPlanPage> page)
{
    if (page)
        co_await page->_load();
}

// Asks the press state of each row's seven cells instead of keeping a counter, so there is nothing
// to keep in step when a write fails or is cancelled. Rows without an id are skipped.
bool ProductionPlanPage::_anyCellWritten() const
{
    for (const Json& group : _groups)
        for (const Json& row : json::at(group, "rows"))
            if (const std::optional<qint64> id = json::optInt(row, "id"))
                for (int weekday = 1; weekday <= 7; ++weekday)
                    if (isBusy(*id, weekday))
                        return true;
    return false;
}

QCoro::Task<void> ProductionPlanPage::_write(WriteHandle write, QPointer<ProductionPlanPage> page, qint64 rowId, int weekday, QString text)
{
    // With the page gone before anything was sent, the save is cancelled rather than reported as
    // done.
    if (!page)
        throw Cancelled();
    // Stays without a value when the text is blank, which is how an emptied day is sent. Text that
    // does not read as a quantity is refused before any request is made.
    Json quantity;
    if (!text.trimmed().isEmpty()) {
        const std::optional<exact::Decimal> number = readProductionQuantity(text);
        if (!number)
            throw DialogSaveRefused(QStringLiteral("Indiquez une quantité positive, ou laissez vide."));
        quantity = productionQuantityJson(*number);
    }
    const GestionService service = page->_service;
    // A failure reaches the editor's save step, which tells it inside and,
    // when no answer came, reads the plan (the row) again.
    const Json answer = co_await service.updateProductionPlanItem(write, rowId, weekday, quantity);
    // The page can be destroyed during the request. The write has succeeded by then, so this ends
    // normally, with nothing left to update.
    if (!page)
        co_return;
    // The row is looked up only now because the groups may have been replaced during the request.
    // Both the days and the week's total are taken from the answer, so the total is not recomputed
    // here.
    if (Json* row = page->_row(rowId)) {
        (*row)["days"] = json::at(answer, "days");
        (*row)["week"] = json::at(answer, "week");
    }
    page->_redraw();
}

QCoro::Task<void> ProductionPlanPage::_remove(WriteHandle write, qint64 rowId, QString name)
{
    // Checked again at the press: the button's enabled state dates from the last redraw.
    if (!_editable())
        co_return;
    QCoro::Task<bool> question = tiskrelConfirm(this, QStringLiteral("Retirer de la production type ?"),
                                                name + QStringLiteral(" ne sera plus prévu."), QStringLiteral("Retirer"));
    const bool confirmed = co_await guarded(this, std::move(question));
    if (!confirmed)
        co_return;
    const GestionService service = _service;
    try {
        // The request goes out only after the confirmation.
        co_await guarded(this, service.removeProductionPlanItem(write, rowId));
    } catch (const Cancelled&) {
        // Passed on before the general handler, so that a cancellation is not shown to the user as
        // a failed removal.
        throw;
    } catch (const std::exception& failure) {
        // An unknown outcome is the press's to tell and settle.
        if (isOutcomeUnknown(failure))
            throw;
        // Here the failure is a known one, so the plan on screen still stands and is not read
        // again.
        showSnackBar(this, QStringLiteral("Produit non retiré. ") + settingsError(failure));
        co_return;
    }
    reload();
}

// Lets the user pick a product in the search dialog, then writes it to the plan. The press covers
// both steps, so its write handle is used only once a product has been chosen.
QCoro::Task<void> ProductionPlanPage::_add(WriteHandle write)
{
    if (!_editable())
        co_return;
    const GestionService service = _service;
    FocusRoute::Builder builder = [service](FocusRoute* route) -> QWidget* {
        // The search's callbacks hold the route weakly: a choice or a cancel arriving after the
        // route is destroyed does nothing.
        QPointer<FocusRoute> guard(route);
        auto* search = new _ProductSearchDialog(
            service, [guard](Json product) {
                if (guard)
                    guard->closeWith(product);
            },
            [guard] {
                if (guard)
                    guard->close();
            });
        return search;
    };
    const std::optional<Json> product = co_await guarded(this, showFocusDialog<Json>(this, std::move(builder)));
    // Closing the search without a choice gives no product, and nothing is sent.
    if (!product)
        co_return;
    try {
        co_await guarded(this, service.addProductionPlanItem(write, json::text(*product, "uuid"), json::text(*product, "name")));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        if (isOutcomeUnknown(failure))
            throw;
        showSnackBar(this, QStringLiteral("Produit non ajouté. ") + settingsError(failure));
        co_return;
    }
    reload();
}

// Builds one product's card from scratch at each redraw. The handlers capture the row's id and
// name by value, because the row itself may be replaced while the card is still on screen.
QWidget* ProductionPlanPage::_card(const Json& row, QWidget* parent)
{
    // A row without an id gets 0 here, but _row does not match it to that 0.
    const qint64 rowId = json::optInt(row, "id").value_or(0);
    const QString name = json::text(row, "name");
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("plan-row-%1").arg(rowId));
    TiskrelTheme::setRole(card, QStringLiteral("card"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    QLabel* title = productionText(name, card);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    head->addWidget(title, 1);
    head->addWidget(productionText(QStringLiteral("Semaine ") + productionQuantity(json::at(row, "week")), card, QStringLiteral("secondary"),
                             QStringLiteral("plan-week-%1").arg(rowId)));
    if (_canManage) {
        auto* remove = new QToolButton(card);
        remove->setObjectName(QStringLiteral("plan-remove-%1").arg(rowId));
        remove->setToolTip(plain_text::toolTip(QStringLiteral("Retirer ") + name));
        tiskrelSetButtonIcon(remove, QStringLiteral("close"), 18, [](const TiskrelColors& c) { return c.onSurfaceVariant; });
        // Fixed when the card is drawn, so a change in what _editable depends on needs a redraw to
        // show here.
        remove->setEnabled(_editable());
        onPressRun(remove, this, [this, rowId, name](WriteHandle write) { return _remove(write, rowId, name); },
                   {.unknown = AfterUnknown::reloadStarted([this] { reload(); }), .key = QStringLiteral("plan-remove")});
        head->addWidget(remove);
    }
    column->addLayout(head);
    auto* days = new QHBoxLayout;
    days->setSpacing(4);
    const Json& values = json::at(row, "days");
    for (int weekday = 1; weekday <= 7; ++weekday) {
        // A busy cell gets an empty tap function and a progress bar in place of its quantity. The
        // press's busy callback calls _redraw, which is what switches the cell between the two
        // looks.
        const bool busy = isBusy(rowId, weekday);
        std::function<void()> tap;
        if (!busy)
            tap = [this, rowId, weekday] {
                // Tested at the tap, since cells are not disabled when drawn. While one cell is
                // being written, _anyCellWritten makes this false, so a tap on another cell is
                // ignored.
                if (!_editable())
                    return;
                // The cell's press holds it from the editor's opening to the
                // end of its save (and of the plan read again after an
                // unknown outcome, the editor's own step).
                runPress(nullptr, this, [this, rowId, weekday] { return _editDay(rowId, weekday); },
                         {.unknown = AfterUnknown::opensItsOwnSave(), .key = _cellKey(rowId, weekday), .busy = [this](bool) { _redraw(); }});
            };
        auto* cell = new TapFrame(std::move(tap), card);
        cell->setObjectName(QStringLiteral("plan-%1-%2").arg(rowId).arg(weekday));
        cell->setMinimumHeight(48);
        const Json& value = json::at(values, QString::number(weekday).toStdString().c_str());
        // A planned quantity of 0 is still a number, so it gets the planned colour; only a day
        // without a number gets the plain one.
        const bool planned = value.is_number();
        cell->setProperty("planned", planned);
        const TiskrelColors& colors = TiskrelTheme::colors();
        // The selector names this one cell, for example QFrame#plan-12-3. A bare QFrame rule would
        // also reach the labels inside, as QLabel derives from QFrame.
        cell->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 10px; }")
                                .arg(cell->objectName(), (planned ? colors.primaryContainer : colors.surfaceContainerHigh).name()));
        auto* inside = new QVBoxLayout(cell);
        inside->setContentsMargins(4, 4, 4, 4);
        inside->setSpacing(0);
        QLabel* label = productionText(QString::fromLatin1(kPlanDayLabels[weekday - 1]), cell, QStringLiteral("secondary"));
        label->setAlignment(Qt::AlignCenter);
        inside->addWidget(label);
        if (busy) {
            auto* circle = new QProgressBar(cell);
            circle->setObjectName(QStringLiteral("plan-saving-%1-%2").arg(rowId).arg(weekday));
            // An empty range makes Qt show a moving bar without a percentage.
            circle->setRange(0, 0);
            circle->setTextVisible(false);
            circle->setFixedHeight(6);
            inside->addWidget(circle);
        } else {
            QLabel* quantity = productionText(productionQuantity(value), cell, {}, QStringLiteral("plan-value-%1-%2").arg(rowId).arg(weekday));
            quantity->setWordWrap(false);
            quantity->setAlignment(Qt::AlignCenter);
            QFont heavy = quantity->font();
            heavy.setWeight(QFont::ExtraBold);
            quantity->setFont(heavy);
            inside->addWidget(quantity);
        }
        // Lets clicks on the label, the quantity or the bar fall through to the cell, which
        // handles the tap. It must run after the children are added, as it covers only those
        // present.
        for (QWidget* child : cell->findChildren<QWidget*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        days->addWidget(cell, 1);
    }
    column->addLayout(days);
    return card;
}

// Rebuilds the column from _groups, _loading, _error and the running presses. It keeps nothing
// from the previous drawing, so it can be called after any change of state.
void ProductionPlanPage::_redraw()
{
    // takeAt hands over the layout item, which is deleted at once. The widget waits for
    // deleteLater because the redraw may have been started from that widget's own click handler.
    while (QLayoutItem* item = _area->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    QWidget* box = _area->parentWidget();
    _addButton->setVisible(_canManage);
    _addButton->setEnabled(_editable());
    // Without rows, one thing fills the column: the spinner while loading, else the error, else
    // the empty message. Loading is tested first, so a retry replaces the old error with the
    // spinner.
    if (_groups.isEmpty()) {
        if (_loading) {
            auto* spinner = new QProgressBar(box);
            spinner->setObjectName(QStringLiteral("plan-loading"));
            spinner->setRange(0, 0);
            spinner->setTextVisible(false);
            _area->addWidget(spinner);
        } else if (_error) {
            _area->addWidget(new ErrorView(*_error, [this] { reload(); }, box));
        } else {
            QLabel* empty = productionText(_canManage ? QStringLiteral("Aucun produit prévu. Ajoutez les produits fabriqués chaque jour.")
                                                : QStringLiteral("Aucune quantité prévue pour le moment."),
                                     box, QStringLiteral("secondary"), QStringLiteral("plan-empty"));
            empty->setAlignment(Qt::AlignCenter);
            _area->addWidget(empty);
        }
        return;
    }
    // With rows already there, a reload or a cell's write only adds a thin bar above them, and the
    // rows stay readable.
    if (_loading || _anyCellWritten()) {
        auto* bar = new QProgressBar(box);
        bar->setObjectName(QStringLiteral("plan-progress"));
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(3);
        _area->addWidget(bar);
    }
    // After a failed refresh the old rows remain visible, but _editable stays false while the
    // error stands, so the retry is the way back to editing.
    if (_error) {
        _area->addWidget(productionRefreshRetry(*_error, QStringLiteral("plan-retry"), box, [this] { reload(); }));
    }
    for (const Json& group : _groups) {
        QLabel* heading = productionText(json::text(group, "name"), box, QStringLiteral("primary"));
        QFont semi = heading->font();
        semi.setWeight(QFont::DemiBold);
        // Scaled from the current font: a 10 point heading becomes 9 points.
        semi.setPointSizeF(semi.pointSizeF() * 0.9);
        heading->setFont(semi);
        _area->addWidget(heading);
        for (const Json& row : json::objectsAt(group, "rows"))
            _area->addWidget(_card(row, box));
    }
}

_ProductSearchDialog::_ProductSearchDialog(GestionService service, std::function<void(Json)> onChosen, std::function<void()> onCancel)
    : _service(std::move(service)), _onChosen(std::move(onChosen))
{
    setObjectName(QStringLiteral("plan-search-dialog"));
    setProperty(FocusRoute::kMaxWidthProperty, 420);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    _field = new QLineEdit(body);
    _field->setObjectName(QStringLiteral("plan-search"));
    column->addWidget(tiskrelInputDecoration(_field, {.label = QStringLiteral("Produit du catalogue"), .prefixIcon = QStringLiteral("search")}));
    _statusLabel = productionText(QString(), body, QStringLiteral("secondary"), QStringLiteral("plan-search-status"));
    _statusLabel->hide();
    column->addWidget(_statusLabel);
    auto* listBox = new QWidget(body);
    _list = new QVBoxLayout(listBox);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(0);
    column->addWidget(listBox);
    _timer = new QTimer(this);
    _timer->setSingleShot(true);
    // Reads the field when the timer fires, so the search uses the latest text.
    connect(_timer, &QTimer::timeout, this, [this] { launch(this, _search(_field->text().trimmed())); });
    connect(_field, &QLineEdit::textChanged, this, [this] {
        // Each change restarts the wait: typing "pa" and then "pai" before it runs out starts a
        // single search, for "pai". Spaces at the ends do not count towards the two characters, so
        // "p " clears the list.
        _timer->stop();
        if (_field->text().trimmed().size() >= 2) {
            _timer->start(kProductionSearchDelay.ms());
        } else {
            // Advancing the number makes any search still running out of date, so its late answer
            // cannot refill the list just cleared.
            ++_searches;
            _results.clear();
            _status.reset();
            _redraw();
        }
    });
    auto* cancel = new QPushButton(QStringLiteral("Annuler"));
    cancel->setObjectName(QStringLiteral("plan-search-cancel"));
    TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, [onCancel] { onCancel(); });
    auto* frame = new FocusDialog(QStringLiteral("Ajouter un produit"), body, {cancel}, 420, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    // Focus is asked for from the event loop, once the constructor has returned and the dialog can
    // be put on screen. With the field as context, the call is dropped if the field is destroyed
    // first.
    QTimer::singleShot(0, _field, [field = _field] { field->setFocus(); });
}

QCoro::Task<void> _ProductSearchDialog::_search(QString text)
{
    // Each search remembers its number and compares it after the wait. If search 1 answers while
    // search 2 is running, 1 differs from _searches and its answer is dropped. Earlier results
    // stay listed under the status until a current answer replaces them.
    const int number = ++_searches;
    _status = QStringLiteral("Recherche…");
    _redraw();
    const GestionService service = _service;
    QList<Json> found;
    try {
        found = co_await guarded(this, service.productionPlanProducts(text));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        // An outdated failure is dropped too, or it would overwrite the status of the newer
        // search.
        if (number != _searches)
            co_return;
        _status = settingsError(failure);
        _redraw();
        co_return;
    }
    if (number != _searches)
        co_return;
    _results.clear();
    for (const Json& product : found)
        if (product.is_object())
            _results.append(product);
    // Having no status hides the label, so the message shows only when the list is empty.
    _status = _results.isEmpty() ? std::optional<QString>(QStringLiteral("Aucun produit trouvé.")) : std::nullopt;
    _redraw();
}

void _ProductSearchDialog::_redraw()
{
    _statusLabel->setVisible(_status.has_value());
    _statusLabel->setText(_status.value_or(QString()));
    while (QLayoutItem* item = _list->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    for (const Json& product : _results) {
        // In a button's text Qt reads "&" as a shortcut mark, so the product name goes through
        // withoutShortcut first.
        auto* line = new QPushButton(plain_text::withoutShortcut(json::text(product, "name")), _list->parentWidget());
        line->setObjectName(QStringLiteral("plan-result-") + json::text(product, "uuid"));
        TiskrelTheme::setVariant(line, QStringLiteral("text"));
        // Captures its own copy of the product, since _results may be replaced before the click.
        connect(line, &QPushButton::clicked, this, [this, product] { _onChosen(product); });
        _list->addWidget(line);
    }
}
