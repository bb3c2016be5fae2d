/*
 * Builds a new transfer from two depots, a set of product lines and an optional note, then closes
 * the page with the created record as JSON text. _loadDepots fills the two pickers, while typing
 * or scanning leads through _find to _results and, by a click or an exact match, to _add. Changes
 * to _lines, _results or _message become visible through _redraw, which rebuilds the save action
 * and both lists from that state. _save checks the input, asks about picking when the destination
 * belongs to a store, then creates the transfer and, if it is to be picked, validates it. Round
 * counters drop the answers of overtaken depot loads and searches.
 */
#include "stock/screens/transfer_form.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/detail_kit.h"
#include "core/widgets/error_view.h"
#include "core/widgets/quantity_dialog.h"
#include "core/widgets/workspace.h"
#include "stock/screens/scan_card.h"
#include "stock/screens/stock_transfers_page.h"

#include <QComboBox>
#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Collects the depot ids that belong to stores. A store whose "products_warehouse_id" is not a
// number is skipped, and a failed reading gives an empty set instead of an error, so it does not
// block the save; the picking question is then not asked.
QCoro::Task<QSet<qint64>> transferStoreDepotsOf(QCoro::Task<QList<Json>> stores)
{
    QSet<qint64> depots;
    try {
        for (const Json& store : co_await std::move(stores)) {
            bool ok = false;
            const qint64 id = json::textOf(json::at(store, "products_warehouse_id")).toLongLong(&ok);
            if (ok)
                depots.insert(id);
        }
    } catch (const std::exception&) {
        // No stores known: every destination is an ordinary depot.
        depots.clear();
    }
    co_return depots;
}

// Picks the first identifier that is present and not empty, in the order internal reference, SKU,
// EAN. With reference "" and SKU "B7" it gives "B7"; with none of them it gives an empty text.
QString transferProductLine(const ProductItem& product)
{
    for (const std::optional<QString>& text : {product.internalReference, product.sku, product.ean})
        if (text && !text->isEmpty())
            return *text;
    return {};
}

// Empties a layout before it is filled again. takeAt hands the item over to the caller, hence the
// delete, but the item does not own its widget, which is released separately.
void clearTransferBox(QLayout* box)
{
    while (QLayoutItem* item = box->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // The click being handled may come from a button inside this very widget: minus calls
            // _add, which redraws. Deleting at once would destroy the sender during its own
            // signal, so the widget is hidden and detached now and deleted from the event loop.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

// "Non" (false) or "Oui, à préparer" (true); closed otherwise, nothing.
QWidget* transferPickingQuestion(FocusRoute* route)
{
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new TiskrelIconLabel(QStringLiteral("local_shipping"), 28, [](const TiskrelColors& c) { return c.primary; }), 0, Qt::AlignTop);
    row->addWidget(plainLabel(QStringLiteral("La destination est un magasin. Le transfert peut être préparé et scanné dans l’app de préparation, "
                                             "comme une commande.")),
                   1);
    auto* no = new QPushButton(QStringLiteral("Non"));
    no->setObjectName(QStringLiteral("picking-no"));
    TiskrelTheme::setVariant(no, QStringLiteral("text"));
    auto* yes = new QPushButton(QStringLiteral("Oui, à préparer"));
    yes->setObjectName(QStringLiteral("picking-yes"));
    TiskrelTheme::setVariant(yes, QStringLiteral("filled"));
    // The buttons hold the route weakly, so a click after the route is gone does nothing. "Non"
    // closes with false, which _save treats as an answer; closing without an answer stops the save
    // instead.
    QPointer<FocusRoute> guard(route);
    QObject::connect(no, &QPushButton::clicked, no, [guard] {
        if (guard)
            guard->closeWith(false);
    });
    QObject::connect(yes, &QPushButton::clicked, yes, [guard] {
        if (guard)
            guard->closeWith(true);
    });
    return new FocusDialog(QStringLiteral("Préparer ce transfert ?"), body, {no, yes});
}

} // namespace

TransferForm::TransferForm(StockService service, ProductsService products, GestionService gestion, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Nouveau transfert"), nullptr, parent), _service(std::move(service)), _products(std::move(products)),
      _gestion(std::move(gestion))
{
    setObjectName(QStringLiteral("transfer-form"));
    setEyebrow(QStringLiteral("Stock"));
    setIcon(QStringLiteral("swap_horiz"));

    _source = new QComboBox;
    _source->setObjectName(QStringLiteral("transfer-source"));
    _source->setAccessibleName(QStringLiteral("Depuis"));
    _destination = new QComboBox;
    _destination->setObjectName(QStringLiteral("transfer-destination"));
    _destination->setAccessibleName(QStringLiteral("Vers"));
    auto* route = new QWidget;
    auto* routeRow = new QHBoxLayout(route);
    routeRow->setContentsMargins(0, 0, 0, 0);
    auto* from = new QVBoxLayout;
    from->addWidget(plainLabel(QStringLiteral("Depuis")));
    from->addWidget(_source);
    auto* to = new QVBoxLayout;
    to->addWidget(plainLabel(QStringLiteral("Vers")));
    to->addWidget(_destination);
    routeRow->addLayout(from, 1);
    routeRow->addWidget(new TiskrelIconLabel(QStringLiteral("arrow_forward"), 22, [](const TiskrelColors& c) { return c.onSurfaceVariant; }));
    routeRow->addLayout(to, 1);

    _messageLabel = plainLabel(QString(), nullptr, "transfer-message");
    TiskrelTheme::setTextRole(_messageLabel, QStringLiteral("error"));

    auto* linesBody = new QWidget;
    _linesBox = new QVBoxLayout(linesBody);
    _linesBox->setContentsMargins(0, 0, 0, 0);
    _linesTitle = plainLabel(QString(), nullptr, "transfer-lines-title");
    _linesTitle->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));

    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("transfer-search"));
    _search->setPlaceholderText(QStringLiteral("Nom, référence ou code-barres"));
    auto* resultsBody = new QWidget;
    _resultsBox = new QVBoxLayout(resultsBody);
    _resultsBox->setContentsMargins(0, 0, 0, 0);
    _note = new QPlainTextEdit;
    _note->setObjectName(QStringLiteral("transfer-note"));
    _note->setPlaceholderText(QStringLiteral("Facultatif"));
    _note->setFixedHeight(84);

    auto* linesColumn = new QWidget;
    auto* linesLayout = new QVBoxLayout(linesColumn);
    linesLayout->addWidget(_linesTitle);
    linesLayout->addWidget(linesBody);
    linesLayout->addStretch(1);
    auto* addColumn = new QWidget;
    auto* addLayout = new QVBoxLayout(addColumn);
    QLabel* addTitle = plainLabel(QStringLiteral("Ajouter des produits"));
    addTitle->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    addLayout->addWidget(addTitle);
    addLayout->addWidget(_search);
    addLayout->addWidget(resultsBody);
    QLabel* noteTitle = plainLabel(QStringLiteral("Note"));
    noteTitle->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    addLayout->addWidget(noteTitle);
    addLayout->addWidget(_note);
    addLayout->addStretch(1);

    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 4, 16, 16);
    column->setSpacing(12);
    QLabel* routeTitle = plainLabel(QStringLiteral("Trajet"));
    routeTitle->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    column->addWidget(routeTitle);
    column->addWidget(route);
    // Without depots the pickers are empty: the form says why and asks again on demand.
    _depotsFailure = new ErrorView(ErrorView::Form::row, QString(), [this] { launch(this, _loadDepots()); });
    _depotsFailure->withKeys(QStringLiteral("transfer-depots-failure"), QStringLiteral("transfer-depots-retry"),
                             QStringLiteral("transfer-depots-message"));
    _depotsFailure->hide();
    column->addWidget(_depotsFailure);
    column->addWidget(_messageLabel);
    column->addWidget(new DetailColumns({linesColumn}, {addColumn}, 900, 400));
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(inner);
    setBody(scroll);

    // Single shot, so a pause in typing starts one search and the timer then rests until the next
    // edit.
    _searchTimer.setSingleShot(true);
    connect(&_searchTimer, &QTimer::timeout, this, [this] { launch(this, _find()); });
    // textEdited fires for the user's edits but not for clear(), so emptying the field after a
    // scan does not queue another search.
    connect(_search, &QLineEdit::textEdited, this, &TransferForm::_queueSearch);
    connect(_search, &QLineEdit::returnPressed, this, [this] {
        // One scan searches once: its Enter takes the place of the pending timer.
        _searchTimer.stop();
        launch(this, _find());
    });
    // Runs once control is back in the event loop, after the constructor. The field is also the
    // timer's context object, so nothing runs if it is destroyed first.
    QTimer::singleShot(0, _search, [field = _search] { field->setFocus(Qt::OtherFocusReason); });
    // Gives the save action, the line title and the empty hint their first content; the widgets
    // they are written to must exist by now.
    _redraw();
    // The lines are scanned or picked, not typed.
    TiskrelLeaveGuard::trackField(_note);
    TiskrelLeaveGuard::trackState(this, [this] { return !_lines.isEmpty(); });
    TiskrelLeaveGuard::setQuestion(this, QStringLiteral("Annuler le transfert ?"));
    launch(this, _loadDepots());
}

TransferForm::~TransferForm() { _searchTimer.stop(); }

QString TransferForm::_qty(double quantity) { return stockQuantityText(quantity); }

// Loads the active depots into both pickers, at opening and again from the retry button. The
// failure view is hidden at the start and comes back if the reading fails or leaves no active
// depot.
QCoro::Task<void> TransferForm::_loadDepots()
{
    // Each load takes a number. If a retry starts while an older load is waiting, the older one
    // finds a different number when it resumes and leaves the pickers alone.
    const int round = ++_depotsRound;
    _depotsFailure->hide();
    std::optional<QString> failure;
    QList<Json> active;
    try {
        const QList<Json> depots = co_await guarded(this, _service.warehouses());
        for (const Json& depot : depots) {
            const Json& flag = json::at(depot, "active");
            // Only an explicit false or a numeric 0 excludes a depot. One without the flag, or
            // with null, stays in the list.
            if (flag == Json(false) || (flag.is_number() && flag.get<double>() == 0))
                continue;
            active.append(depot);
        }
    } catch (const Cancelled&) {
        // Passed on ahead of the general handler, so that a cancelled load is not shown as a
        // failure to read the depots.
        throw;
    } catch (const std::exception& error) {
        // The pickers stay empty and the save stops at its first check; the view says why.
        failure = settingsError(error);
    }
    if (round != _depotsRound)
        co_return;
    _depots = active;
    if (failure || _depots.isEmpty()) {
        _depotsFailure->setMessage(failure ? QStringLiteral("Les dépôts n’ont pas pu être chargés : ") + *failure
                                           : QStringLiteral("Aucun dépôt actif : un transfert en demande deux."));
        _depotsFailure->show();
    }
    // Refilling drops the earlier choices. The leading blank entry carries an invalid QVariant and
    // becomes current, so the user has to choose both ends; _save recognises an unmade choice by
    // that invalid data.
    for (QComboBox* picker : {_source, _destination}) {
        picker->clear();
        picker->addItem(QString(), QVariant());
        for (const Json& depot : _depots)
            picker->addItem(StockTransfersPage::warehouseName(depot), json::textOf(json::at(depot, "id")).toLongLong());
    }
}

// The first call starts the reading and keeps it in _stores; later calls await the same task, so
// saving again does not request the stores again. The local copy keeps the task in this
// coroutine's frame while it waits.
QCoro::Task<QSet<qint64>> TransferForm::_storeDepots()
{
    if (!_stores)
        _stores = SharedTask<QSet<qint64>>(transferStoreDepotsOf(_gestion.stores()));
    const SharedTask<QSet<qint64>> stores = *_stores;
    co_return co_await stores;
}

// Changes a product's quantity by step and keeps one line per product id. From 2.5 a step of 1
// gives 3.5; from 1 a step of -1 gives 0, which removes the line, as a negative result would. A
// negative step for a product without a line adds nothing.
void TransferForm::_add(const ProductItem& product, double step)
{
    for (qsizetype i = 0; i < _lines.size(); ++i) {
        if (_lines[i].product.id == product.id) {
            const double quantity = _lines[i].quantity + step;
            if (quantity > 0)
                _lines[i].quantity = quantity;
            else
                _lines.removeAt(i);
            _redraw();
            // Leaves at once: removeAt has shifted the indexes, and no second line has the same
            // id.
            return;
        }
    }
    if (step > 0)
        _lines.append({product, step});
    _redraw();
}

// Asks for an exact quantity, where the plus and minus buttons move by one. Closing the dialog
// without a value changes nothing, and an id that has no line ends without asking.
QCoro::Task<void> TransferForm::_editQuantity(qint64 productId)
{
    for (const Line& line : _lines) {
        if (line.product.id != productId)
            continue;
        QCoro::Task<std::optional<double>> asking = QuantityDialog::ask(this, line.product.name, line.quantity);
        const std::optional<double> value = co_await guarded(this, std::move(asking));
        if (!value)
            co_return;
        // The lines may have changed while the dialog was open, so the reference and position from
        // before the await are not used again. The line is looked up anew by id; if it has gone,
        // the value is dropped.
        for (qsizetype i = 0; i < _lines.size(); ++i)
            if (_lines[i].product.id == productId) {
                // Zero or less removes the line, the same rule as in _add, so that _lines holds
                // only positive quantities.
                if (*value > 0)
                    _lines[i].quantity = *value;
                else
                    _lines.removeAt(i);
                break;
            }
        _redraw();
        co_return;
    }
}

// Restarts the wait at every edit, so that a burst of keystrokes leads to one search after the
// last of them.
void TransferForm::_queueSearch()
{
    _searchTimer.stop();
    _searchTimer.start(kTransferSearchDelay.ms());
}

// Searches the products for the field's text, called by the timer or by Enter. One exact match is
// added directly; other results wait for a click.
QCoro::Task<void> TransferForm::_find()
{
    const QString text = _search->text().trimmed();
    // Counted before the length check, so that shortening the text to one character also discards
    // the answer of a search still running.
    const int round = ++_searchRound;
    if (text.size() < 2) {
        _results.clear();
        _redrawResults();
        co_return;
    }
    _searching = true;
    try {
        ProductsService::ListOptions options;
        // At most 20 products are asked for; a longer result has to be narrowed by typing more.
        options.perPage = 20;
        const ProductListPage page = co_await guarded(this, _products.list(text, options));
        // The answer of a search overtaken by a newer one is dropped.
        if (round != _searchRound)
            co_return;
        _results = page.items;
        // A scanned code goes straight into the lines: the only result must have the whole text as
        // its EAN or SKU. Part of a code, a name or an internal reference leaves the product in
        // the list, even as the sole result.
        if (_results.size() == 1 && (_results.first().ean == text || _results.first().sku == text)) {
            // A copy, because _results is cleared before _add uses the product and a reference
            // into it would dangle.
            const ProductItem product = _results.first();
            _search->clear();
            _results.clear();
            _add(product, 1);
        }
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        // The error of an overtaken search is dropped like its answer, so it does not replace what
        // the newer search shows.
        if (round == _searchRound)
            _message = settingsError(failure);
    }
    if (round == _searchRound)
        _searching = false;
    _redraw();
}

// Checks the depots and the lines first, so a form that is not ready shows a message without any
// request. The picking question comes before the create call because its answer is one of that
// call's arguments.
QCoro::Task<void> TransferForm::_save(WriteHandle write)
{
    const qint64 source = _source->currentData().isValid() ? _source->currentData().toLongLong() : 0;
    const qint64 destination = _destination->currentData().isValid() ? _destination->currentData().toLongLong() : 0;
    // The validity of the data is tested as well as the ids, since an unmade choice is turned into
    // 0 above and must not pass for a depot.
    if (!_source->currentData().isValid() || !_destination->currentData().isValid() || source == destination) {
        _message = QStringLiteral("Choisis deux dépôts différents.");
        _redraw();
        co_return;
    }
    if (_lines.isEmpty()) {
        _message = QStringLiteral("Ajoute au moins un produit.");
        _redraw();
        co_return;
    }
    // The press stays busy from here, the stores' reading and the question
    // included, so a second press never creates a second transfer.
    bool picking = false;
    const QSet<qint64> stores = co_await guarded(this, _storeDepots());
    // Only the destination decides whether to ask; a store's depot as the source does not.
    if (stores.contains(destination)) {
        const std::optional<bool> answer = co_await guarded(this, showFocusDialog<bool>(this, &transferPickingQuestion));
        // Closing the question without an answer gives up the save before anything is sent, and
        // the form keeps its content.
        if (!answer)
            co_return;
        picking = *answer;
    }
    // A named object, so that it lives until the coroutine ends and spans both the create and the
    // validate call; an unnamed temporary would be gone at the end of this statement.
    const TiskrelLeaveGuard::Writing writing(this);
    _message.reset();
    _redraw();
    QList<StockTransferLine> lines;
    for (const Line& line : _lines)
        lines.append({line.product.id, line.quantity});
    const QString typedNote = _note->toPlainText().trimmed();
    // Named before the await: g++ 12 frees a temporary of a co_await expression twice.
    const std::optional<QString> note = typedNote.isEmpty() ? std::nullopt : std::optional(typedNote);
    try {
        QCoro::Task<Json> creating = _service.createTransfer(write, source, destination, lines, note, picking);
        Json result = co_await guarded(this, std::move(creating));
        // A transfer to be picked is validated as soon as it exists, with the id from the create
        // answer and the same write handle. The page then returns the answer of the validation;
        // without picking it returns that of the creation.
        if (picking) {
            bool ok = false;
            const qint64 id = json::textOf(json::at(result, "id")).toLongLong(&ok);
            if (!ok)
                throw FormatException(backend::unexpectedAnswer());
            result = co_await guarded(this, _service.validateTransfer(write, id));
        }
        // The result travels as JSON text, which StockTransfersPage::_create parses again to find
        // the id and open the detail.
        closePageWithResult(this, json::dump(result));
        co_return;
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        // A lost answer is the press's to tell: "Créer le transfert" is not
        // offered again, so that no second transfer is created.
        if (isOutcomeUnknown(failure))
            throw;
        _message = settingsError(failure);
    }
    _redraw();
}

// Draws the form from its state. The action is set anew each time because its label carries the
// number of lines: three products read "(3)", whatever their quantities. The results are redrawn
// with the lines since they show the quantities already added.
void TransferForm::_redraw()
{
    setActions({{.key = QStringLiteral("transfer-save"),
                 .icon = QStringLiteral("check"),
                 .label = _lines.isEmpty() ? QStringLiteral("Créer le transfert") : QStringLiteral("Créer le transfert (%1)").arg(_lines.size()),
                 .press = PressWrite{[this](WriteHandle write) { return _save(write); }, AfterUnknown::notOfferedAgain("a new record has no key to look it up by; the list reads again once the page is left")},
                 .pressOwner = this,
                 .filled = true}});
    _messageLabel->setText(_message.value_or(QString()));
    _messageLabel->setVisible(_message.has_value());
    _redrawLines();
    _redrawResults();
}

// Rebuilds the rows rather than updating them, so widgets from before the call must not be kept.
// Object names and handlers use the product id, which stays right when a removal shifts the
// positions.
void TransferForm::_redrawLines()
{
    _linesTitle->setText(_lines.isEmpty() ? QStringLiteral("Produits à transférer") : QStringLiteral("%1 produit(s) à transférer").arg(_lines.size()));
    clearTransferBox(_linesBox);
    if (_lines.isEmpty()) {
        _linesBox->addWidget(plainLabel(QStringLiteral("Cherche ou scanne des produits pour les ajouter."), nullptr, "transfer-lines-empty"));
        return;
    }
    for (const Line& line : _lines) {
        const qint64 id = line.product.id;
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("transfer-line-%1").arg(id));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 4, 0, 4);
        auto* texts = new QVBoxLayout;
        QLabel* name = plainLabel(line.product.name);
        name->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 700));
        texts->addWidget(name);
        texts->addWidget(plainLabel(transferProductLine(line.product)));
        layout->addLayout(texts, 1);
        auto* minus = new QToolButton;
        minus->setObjectName(QStringLiteral("transfer-minus-%1").arg(id));
        minus->setText(QStringLiteral("−"));
        minus->setToolTip(QStringLiteral("Retirer un"));
        auto* quantity = new QPushButton(_qty(line.quantity));
        quantity->setObjectName(QStringLiteral("transfer-quantity-%1").arg(id));
        TiskrelTheme::setVariant(quantity, QStringLiteral("text"));
        auto* plus = new QToolButton;
        plus->setObjectName(QStringLiteral("transfer-plus-%1").arg(id));
        plus->setText(QStringLiteral("+"));
        plus->setToolTip(QStringLiteral("Ajouter un"));
        layout->addWidget(minus);
        layout->addWidget(quantity);
        layout->addWidget(plus);
        // The handlers hold their own copy of the product, since the line it comes from may be
        // removed from _lines by the very click they handle.
        const ProductItem product = line.product;
        connect(minus, &QToolButton::clicked, this, [this, product] { _add(product, -1); });
        connect(plus, &QToolButton::clicked, this, [this, product] { _add(product, 1); });
        connect(quantity, &QPushButton::clicked, this, [this, id] { launch(this, _editQuantity(id)); });
        _linesBox->addWidget(row);
    }
}

// A product already among the lines shows its quantity, such as "×2", in place of the add icon. A
// click adds one more in either case, and the redraw started by _add brings the figure up to date.
void TransferForm::_redrawResults()
{
    clearTransferBox(_resultsBox);
    for (const ProductItem& product : _results) {
        auto* card = new ScanCard(QStringLiteral("transfer-result-%1").arg(product.id));
        auto* layout = new QHBoxLayout(card);
        layout->setContentsMargins(8, 6, 8, 6);
        auto* texts = new QVBoxLayout;
        texts->addWidget(plainLabel(product.name));
        texts->addWidget(plainLabel(transferProductLine(product)));
        layout->addLayout(texts, 1);
        std::optional<double> added;
        for (const Line& line : _lines)
            if (line.product.id == product.id)
                added = line.quantity;
        if (added) {
            QLabel* count = plainLabel(QStringLiteral("×") + _qty(*added));
            count->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 800));
            layout->addWidget(count);
        } else {
            layout->addWidget(new TiskrelIconLabel(QStringLiteral("add"), 22, [](const TiskrelColors& c) { return c.primary; }));
        }
        // The copy keeps the product valid when a later search replaces _results.
        connect(card, &ScanCard::clicked, this, [this, product] { _add(product, 1); });
        _resultsBox->addWidget(card);
    }
}
