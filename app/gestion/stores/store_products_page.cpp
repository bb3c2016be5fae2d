/*
 * Shows a store's catalogue page by page and lets an editor switch a product on or off there or
 * set the store's own minimum quantity. _load fills _products, and _redraw rebuilds the rows from
 * that list and from the loading and error state. A switch goes through _press and _save, the
 * minimum dialog through _writeMinimum, and both meet in _send, which changes the row at once and
 * puts it back if the write fails. Coroutines find their product again by uuid after a wait,
 * because a reload may have replaced the list.
 */
#include "gestion/stores/store_products_page.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/busy_action.h"
#include "core/utils/exceptions.h"
#include "core/utils/figures.h"
#include "core/utils/typed_number.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/error_view.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/tap_frame.h"
#include "gestion/stores/store_widgets.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

} // namespace

QString StoreProductsPage::_quantityText(const Json& value)
{
    if (!value.is_number())
        return {};
    return figures::number(value.get<double>(), 3);
}

// Gives the text the minimum editor starts with. It goes through exact::Decimal, not through a
// double as _quantityText does, so the editor does not start from a figure rounded for display. A
// value that is no number leaves the field empty, which reads as no minimum of the store's own.
QString StoreProductsPage::_quantityField(const Json& value)
{
    if (!value.is_number())
        return {};
    const std::optional<exact::Decimal> quantity = exact::Decimal::fromJson(value);
    return quantity && quantity->isValid() ? exact::frenchText(*quantity) : QString();
}

// Only an explicit false withdraws a product: null or a value of another type counts as offered.
bool StoreProductsPage::_offered(const Json& product)
{
    const Json& available = json::at(product, "available");
    return !(available.is_boolean() && !available.get<bool>());
}

QString StoreProductsPage::_subtitle(const Json& product)
{
    QStringList parts;
    const QString reference = json::text(product, "reference");
    if (!reference.isEmpty())
        parts.append(reference);
    if (!_offered(product)) {
        parts.append(QStringLiteral("Non proposé ici"));
    } else {
        const Json& own = json::at(product, "min_quantity");
        // The store's own minimum wins over the sheet's, even when it is 0, since only null falls
        // back. With own null and 5 on the sheet, the 5 is shown and marked "(fiche)"; with own 2
        // the sheet's 5 is not mentioned.
        const bool fromSheet = own.is_null();
        const Json& minimum = fromSheet ? json::at(product, "product_min_quantity") : own;
        if (minimum.is_number())
            parts.append(QStringLiteral("min. ") + _quantityText(minimum) + (fromSheet ? QStringLiteral(" (fiche)") : QString()));
    }
    return parts.join(QStringLiteral(" · "));
}

StoreProductsPage::StoreProductsPage(bool embedded, bool mayEdit, GestionService service, Json store, QWidget* parent)
    : QWidget(parent), _embedded(embedded), _mayEdit(mayEdit), _service(std::move(service)), _store(std::move(store))
{
    setObjectName(QStringLiteral("store-products-page"));
    // Each switch and minimum is saved as it is changed: nothing waits here.
    TiskrelLeaveGuard::optOut(this);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(embedded ? 0 : 16, 8, embedded ? 0 : 16, 8);
    column->setSpacing(10);
    _search = new QLineEdit(content);
    _search->setObjectName(QStringLiteral("store-products-search"));
    column->addWidget(tiskrelInputDecoration(_search, {.label = QStringLiteral("Rechercher un produit"), .prefixIcon = QStringLiteral("search")}));
    // Each edit restarts this single-shot timer, so typing several letters in a row asks the
    // service once, after the pause, and from page 1.
    _searchTimer = new QTimer(this);
    _searchTimer->setSingleShot(true);
    connect(_searchTimer, &QTimer::timeout, this, [this] { reload(true); });
    connect(_search, &QLineEdit::textChanged, this, [this] {
        _searchTimer->stop();
        _searchTimer->start(kStoreProductsSearchDelay.ms());
    });
    auto* areaBox = new QWidget;
    _area = new QVBoxLayout(areaBox);
    _area->setContentsMargins(0, 0, 0, 0);
    _area->setSpacing(0);
    auto* inner = new QWidget;
    auto* innerColumn = new QVBoxLayout(inner);
    innerColumn->setContentsMargins(0, 0, 0, 0);
    innerColumn->addWidget(areaBox);
    // The stretch takes the spare height, so a short list stays at the top of the scroll area.
    innerColumn->addStretch(1);
    auto* scroll = new QScrollArea(content);
    scroll->setObjectName(QStringLiteral("store-products-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(inner);
    column->addWidget(scroll, 1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (embedded) {
        outer->addWidget(content);
    } else {
        auto* scaffold = new TiskrelScreenScaffold(json::text(_store, "name"), content, this);
        scaffold->setEyebrow(QStringLiteral("Magasin · Produits"));
        scaffold->setIcon(QStringLiteral("inventory"));
        outer->addWidget(scaffold);
    }
    // _load reads _search and redraws into _area, so the first load has to come after both are
    // built.
    reload(true);
}

void StoreProductsPage::reload(bool startOver) { launch(this, _load(startOver)); }

QCoro::Task<void> StoreProductsPage::_load(bool startOver)
{
    // Numbers the request so that a late answer can be told apart. If request 1 is still out when
    // a new search starts request 2, the answer to 1 finds _requests at 2 and is dropped, whether
    // it is a list or a failure.
    const int number = ++_requests;
    _loading = true;
    _error.reset();
    _redraw();
    // _currentPage moves only when an answer is kept, so with page 2 shown this asks for 3, and
    // asks for 3 again if that failed.
    const int page = startOver ? 1 : _currentPage + 1;
    const GestionService service = _service;
    const QString storeId = json::text(_store, "id");
    const QString search = _search->text().trimmed();
    Json answer;
    try {
        answer = co_await guarded(this, service.storeProducts(storeId, page, search));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        if (number != _requests)
            co_return;
        // _products is left as it was: rows already shown stay, with the error under them.
        _error = settingsError(failure);
        _loading = false;
        _redraw();
        co_return;
    }
    if (number != _requests)
        co_return;
    // The old rows are dropped only now that the new ones are here, so the list does not go blank
    // during a search.
    if (startOver)
        _products.clear();
    // Entries that are not objects are skipped, so the rest of the page can count on objects in
    // _products.
    for (const Json& product : json::listAt(answer, "data"))
        if (product.is_object())
            _products.append(product);
    const Json meta = json::objectAt(answer, "meta");
    // Without page figures in the answer, both fall back to the page asked for. Current and last
    // are then equal, and _redraw offers no further page.
    _currentPage = int(json::optInt(meta, "current_page").value_or(page));
    _lastPage = int(json::optInt(meta, "last_page").value_or(page));
    _loading = false;
    _redraw();
}

// The pointer leads into _products and is good only until that list changes, so it must not be
// kept across a co_await. Null means the product is not in the loaded rows, for instance after
// another search.
Json* StoreProductsPage::_product(const QString& uuid)
{
    for (Json& product : _products)
        if (json::text(product, "uuid") == uuid)
            return &product;
    return nullptr;
}

namespace {

// Each product's writes are one action of the page.
QString storeProductWrite(const QString& uuid) { return QStringLiteral("store-product-write-") + uuid; }

} // namespace

// Guards a product against two writes at once: _switch, _applyMinimum and the row's tap ask here
// first. The key carries the uuid, so different products can be saved side by side.
bool StoreProductsPage::isSaving(const QString& uuid) const
{
    // The switch's press, or the minimum's dialog save of this product.
    return isPressRunning(this, storeProductWrite(uuid)) || (_minimumBody && _minimumUuid == uuid && isDialogSaving(_minimumBody));
}

// Availability and minimum are written together, so a caller changing one passes the current value
// of the other.
void StoreProductsPage::_press(const QString& uuid, bool available, Json minimum)
{
    // A change whose answer never came reads the list again, which shows
    // what was recorded, before the product is offered again.
    runPress(nullptr, this, [this, uuid, available, minimum](WriteHandle write) { return _save(write, uuid, available, minimum); },
             {.unknown = AfterUnknown::reloadStarted([this] { reload(true); }),
              .key = storeProductWrite(uuid),
              .busy = [this](bool) { _redraw(); }});
}

// Runs one turn of the event loop after the click, so the product may have left the list or begun
// another save; the conditions are checked here, not when the row was drawn.
void StoreProductsPage::_switch(const QString& uuid, bool on)
{
    const Json* product = _product(uuid);
    if (!_mayEdit || !product || isSaving(uuid))
        return;
    // Switched off, the store's own minimum goes too.
    const Json minimum = on ? json::at(*product, "min_quantity") : Json();
    _press(uuid, on, minimum);
}

// The dialog's check, _applyMinimum and _minimumOf share this reading, so a text that was accepted
// is converted under the same rules: up to three decimals, blank allowed.
typed::Reading StoreProductsPage::_readMinimum(const QString& text)
{
    return typed::read(text, QStringLiteral("Minimum dans ce magasin"), {.decimals = 3, .required = false});
}

Json StoreProductsPage::_minimumOf(const QString& text)
{
    // A whole number goes as one (3, not 3.0); empty or 0 is no minimum of
    // the store's own. Only a text that reads reaches here.
    const std::optional<exact::Decimal> value = _readMinimum(text).value();
    Json minimum;
    if (value && !value->isZero()) {
        // exactly(0) gives a value only when nothing stands after the decimal point: 3 goes as the
        // integer 3, while 2.5 falls to the double. With a blank or 0 this is never reached, and
        // minimum stays null.
        const std::optional<qint64> whole = value->exactly(0);
        minimum = whole ? Json(*whole) : Json(value->toDouble());
    }
    return minimum;
}

// Does nothing when the product is not loaded, is being saved, or the text does not read. The
// availability sent is the one the row has now.
void StoreProductsPage::_applyMinimum(const QString& uuid, QString text)
{
    const Json* product = _product(uuid);
    if (!product || isSaving(uuid) || !_readMinimum(text).ok())
        return;
    _press(uuid, _offered(*product), _minimumOf(text));
}

QCoro::Task<void> StoreProductsPage::_save(WriteHandle write, QString uuid, bool available, Json minimum)
{
    // The name is taken before the wait, since a reload meanwhile may remove the product the
    // message has to name.
    const QString name = _product(uuid) ? json::text(*_product(uuid), "name") : QString();
    try {
        co_await _send(write, this, uuid, available, minimum);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        // An unknown outcome is the press's to tell and settle.
        if (isOutcomeUnknown(failure))
            throw;
        // _send has already put the row back. The failure ends here, so the press finishes
        // normally, and the name tells which of several products it concerns.
        showSnackBar(this, name + QStringLiteral(" : modification non enregistrée. ") + settingsError(failure));
    }
}

// Static, with the page behind a QPointer, because the page can be destroyed while the write is
// out. Both the switch's press and the minimum dialog write through it, so the early display and
// the way back are the same for both.
QCoro::Task<void> StoreProductsPage::_send(WriteHandle write, QPointer<StoreProductsPage> page, QString uuid, bool available, Json minimum)
{
    Json* product = page ? page->_product(uuid) : nullptr;
    if (!product)
        throw Cancelled();
    // A copy, not a pointer: the list may be rebuilt during the wait. The row then shows the new
    // values before the service answers, and on failure this copy replaces whatever row has the
    // uuid.
    const Json before = *product;
    (*product)["available"] = available;
    (*product)["min_quantity"] = minimum;
    page->_redraw();
    const GestionService service = page->_service;
    const QString storeId = json::text(page->_store, "id");
    // The exception is kept rather than handled in place, so that success and failure share the
    // page check and the redraw before it is thrown on. Catching everything means a cancelled
    // write puts the row back too.
    std::exception_ptr failed;
    try {
        co_await service.updateStoreProduct(write, storeId, uuid, available, minimum);
    } catch (...) {
        failed = std::current_exception();
    }
    // With the page gone there is no row to restore, so even a failed write ends as a
    // cancellation.
    if (!page)
        throw Cancelled();
    // Only this product goes back; others may still be on their way.
    if (failed)
        if (Json* again = page->_product(uuid))
            *again = before;
    page->_redraw();
    if (failed)
        std::rethrow_exception(failed);
}

// The dialog's write. A missing page or product cancels it before anything is sent.
QCoro::Task<void> StoreProductsPage::_writeMinimum(WriteHandle write, QPointer<StoreProductsPage> page, QString uuid, QString text)
{
    const Json* product = page ? page->_product(uuid) : nullptr;
    if (!product)
        throw Cancelled();
    // Asks about the switch's press alone: isSaving would also count this dialog's own save and
    // refuse it. Throwing the refusal hands the reason to the dialog's save.
    if (isPressRunning(page, storeProductWrite(uuid)))
        throw DialogSaveRefused(QStringLiteral("Une modification de ce produit est en cours d’enregistrement."));
    // The availability is read from the row at saving time, not when the dialog opened, so a
    // change made in between is not undone.
    co_await _send(write, page, uuid, _offered(*product), _minimumOf(text));
}

QCoro::Task<void> StoreProductsPage::_editMinimum(QString uuid)
{
    const Json* product = _product(uuid);
    if (!product)
        co_return;
    // What the dialog needs is copied out now, as the product pointer may dangle once the dialog
    // is awaited.
    const QString name = json::text(*product, "name");
    const Json sheet = json::at(*product, "product_min_quantity");
    const QString help = sheet.is_null() ? QStringLiteral("Vide = aucun minimum.")
                                         : QStringLiteral("Vide = minimum de la fiche (") + _quantityText(sheet) + QStringLiteral(").");
    const QString start = _quantityField(json::at(*product, "min_quantity"));
    const QPointer<StoreProductsPage> self(this);
    FocusRoute::Builder builder = [name, help, start, self, uuid](FocusRoute* route) -> QWidget* {
        auto* field = new QLineEdit(start);
        field->setObjectName(QStringLiteral("store-product-min"));
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        TiskrelDecoratedField* decorated = tiskrelInputDecoration(field, {.label = QStringLiteral("Minimum dans ce magasin")});
        column->addWidget(decorated);
        column->addWidget(storeui::text(help, body, QStringLiteral("secondary"), QStringLiteral("store-product-min-help")));
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        cancel->setObjectName(QStringLiteral("store-product-min-cancel"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        auto* save = new QPushButton(QStringLiteral("Enregistrer"));
        save->setObjectName(QStringLiteral("store-product-min-save"));
        TiskrelTheme::setVariant(save, QStringLiteral("filled"));
        QPointer<FocusRoute> guard(route);
        QObject::connect(cancel, &QPushButton::clicked, cancel, [guard] {
            if (guard)
                guard->close();
        });
        // A typo is refused inside, the text kept; a minimum that reads is
        // written before the dialog closes, and a refusal is told inside too.
        QObject::connect(save, &QPushButton::clicked, save, [body, field, decorated, self, uuid] {
            const QString text = field->text();
            const typed::Reading reading = _readMinimum(text);
            // Set before the check, so each press replaces the message left by the one before.
            decorated->setErrorText(reading.refusal());
            if (!reading.ok())
                return;
            // Captures the text as it stood at the click and the guarded page, no widget of the
            // dialog, so later typing does not change what is sent.
            WriteStep<QCoro::Task<void>()> write = [self, uuid, text](WriteHandle handle) { return StoreProductsPage::_writeMinimum(handle, self, uuid, text); };
            launch(body, dialogSaveThenClose<QString>(body, text, std::move(write),
                                                      {.unknown = AfterUnknown::nothingToRead("a minimum is written whole: sending it again sets the same")}));
        });
        // Lets isSaving recognise this dialog's save as a write of this product. The two are set
        // together, since a body paired with another uuid would mark the wrong row.
        if (self) {
            self->_minimumBody = body;
            self->_minimumUuid = uuid;
        }
        auto* frame = new FocusDialog(QStringLiteral("Minimum · ") + name, body, {cancel, save});
        frame->setObjectName(QStringLiteral("store-product-min-dialog"));
        // The field is not yet inside a shown window while the builder runs, so the focus is asked
        // for on the next turn of the event loop.
        QTimer::singleShot(0, field, [field] { field->setFocus(); });
        return frame;
    };
    (void)co_await guarded(this, showFocusDialog<QString>(this, std::move(builder)));
    // The product's line shows its write no more.
    _redraw();
}

// Builds a row for the state of the moment; nothing in it is updated later, because _redraw
// replaces it. Without the right to edit, the tap stays empty and the checkbox is disabled.
QWidget* StoreProductsPage::_entry(const Json& product, QWidget* parent)
{
    const QString uuid = json::text(product, "uuid");
    const bool saving = isSaving(uuid);
    const bool offered = _offered(product);
    std::function<void()> tap;
    // Only the uuid is captured, since the product reference may not outlive this call. The tap
    // looks the product up again and opens the editor only if it is still offered and not being
    // saved.
    if (_mayEdit)
        tap = [this, uuid] {
            const Json* current = _product(uuid);
            if (current && _offered(*current) && !isSaving(uuid))
                launch(this, _editMinimum(uuid));
        };
    auto* entry = new TapFrame(std::move(tap), parent);
    entry->setObjectName(QStringLiteral("store-product-") + uuid);
    auto* line = new QHBoxLayout(entry);
    line->setContentsMargins(8, 8, 8, 8);
    line->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* title = storeui::text(json::text(product, "name"), entry);
    // Room for two lines of text and 2 pixels more: a line spacing of 16 gives 34.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
    // Clicks on the label pass through to the entry, which handles the tap.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(title);
    const QString subtitle = _subtitle(product);
    if (!subtitle.isEmpty()) {
        QLabel* line2 = storeui::text(subtitle, entry, QStringLiteral("secondary"), QStringLiteral("store-product-subtitle"));
        line2->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(line2);
    }
    line->addLayout(texts, 1);
    // The busy bar takes the checkbox's place, so the product cannot be switched again while its
    // write runs.
    if (saving) {
        auto* circle = new QProgressBar(entry);
        circle->setObjectName(QStringLiteral("store-product-saving-") + uuid);
        circle->setRange(0, 0);
        circle->setTextVisible(false);
        circle->setFixedSize(24, 6);
        line->addWidget(circle);
    } else {
        auto* toggle = new QCheckBox(entry);
        toggle->setObjectName(QStringLiteral("store-product-available-") + uuid);
        toggle->setChecked(offered);
        toggle->setEnabled(_mayEdit);
        toggle->setToolTip(QStringLiteral("Proposé dans ce magasin"));
        // clicked answers the user, not setChecked above. The switch is deferred so that the
        // checkbox finishes its click before the write's redraw discards it; the new state is
        // captured because the checkbox may be gone by then.
        connect(toggle, &QCheckBox::clicked, this, [this, uuid](bool on) {
            QTimer::singleShot(0, this, [this, uuid, on] { _switch(uuid, on); });
        });
        line->addWidget(toggle);
    }
    return entry;
}

// Rebuilds the whole area from the page's state, so it can be called after any change of it. Old
// widgets go through deleteLater because a redraw can start from one of them, as with "Afficher
// plus".
void StoreProductsPage::_redraw()
{
    while (QLayoutItem* item = _area->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    QWidget* host = _area->parentWidget();
    // With no rows, one widget fills the area: the spinner, else the error with its retry, else a
    // text that depends on whether the search field is blank.
    if (_products.isEmpty()) {
        if (_loading) {
            _area->addWidget(storeui::spinner(host, QStringLiteral("store-products-loading")));
        } else if (_error) {
            auto* error = new ErrorView(*_error, [this] { reload(true); }, host);
            error->setObjectName(QStringLiteral("store-products-error"));
            _area->addWidget(error);
        } else {
            QLabel* empty = storeui::text(_search->text().trimmed().isEmpty() ? QStringLiteral("Aucun produit au catalogue.")
                                                                               : QStringLiteral("Aucun produit trouvé."),
                                          host, {}, QStringLiteral("store-products-empty"));
            empty->setAlignment(Qt::AlignHCenter);
            empty->setContentsMargins(0, 24, 0, 24);
            _area->addWidget(empty);
        }
        return;
    }
    for (int i = 0; i < _products.size(); ++i) {
        // Dividers stand between rows only: three products get two.
        if (i > 0)
            _area->addWidget(storeui::divider(host));
        _area->addWidget(_entry(_products[i], host));
    }
    // What follows the rows is the error, else a margin on the last page, else the button. Page 3
    // of 3 gets the margin, page 1 of 3 the button.
    if (_error) {
        _area->addWidget(storeui::text(*_error, host, QStringLiteral("error"), QStringLiteral("store-products-page-error")));
    } else if (_currentPage >= _lastPage) {
        auto* space = new QWidget(host);
        space->setFixedHeight(24);
        _area->addWidget(space);
    } else {
        auto* more = new QPushButton(QStringLiteral("Afficher plus"), host);
        more->setObjectName(QStringLiteral("store-products-more"));
        TiskrelTheme::setVariant(more, QStringLiteral("outlined"));
        // Disabled during a load, since a second click would ask for the same page again.
        more->setEnabled(!_loading);
        connect(more, &QPushButton::clicked, this, [this] { reload(false); });
        _area->addWidget(more, 0, Qt::AlignHCenter);
    }
}
