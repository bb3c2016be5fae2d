/*
 * Shows one day's production as cards grouped by category, lets a user correct the quantity of a
 * row, and opens the sheet as a PDF. Loading goes from reload through _load to the base class's
 * _read, which calls _take to store the sheet and _redraw to rebuild the widgets from it. A tap on
 * a card starts a press named after the row's key; that press runs _adjust, whose dialog writes
 * through _write, and then reads the sheet again. Running presses are the only record of a save,
 * and they block date changes, printing and further edits until they end.
 */
#include "gestion/production/production_sheet_page.h"

#include "core/ui/icons.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/utils/french_dates.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/error_view.h"
#include "core/widgets/pdf_viewer_page.h"
#include "core/widgets/tap_frame.h"
#include "gestion/production/production_quantity.h"
#include "gestion/production/production_widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The sheet's texts let a tap reach the row under them.
QLabel* sheetText(const QString& text, QWidget* parent, const QString& variant = {}, const QString& key = {})
{
    QLabel* label = productionText(text, parent, variant, key);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

// Sorts a store into one of three states from two fields. A non-empty order_uuid string, or a
// value that is neither text nor null, means closed; an empty string or null means open. With
// closed set, late = 3 gives "late" and its figure in the text, while late = 0 or a missing number
// gives plain "closed".
QString ProductionSheetPage::_storeStatus(const Json& store, QString* state)
{
    const QString name = json::text(store, "name");
    const Json& order = json::at(store, "order_uuid");
    const bool closed = order.is_string() ? !order.get<std::string>().empty() : !order.is_null();
    const Json& late = json::at(store, "late");
    QString kind;
    QString text;
    // Open is tested first, so a late quantity on a store that has not closed yet is ignored.
    if (!closed) {
        kind = QStringLiteral("open");
        text = name + QStringLiteral(" · pas encore clôturé");
    } else if (late.is_number() && late.get<double>() > 0) {
        kind = QStringLiteral("late");
        text = name + QStringLiteral(" · ") + productionQuantity(late) + QStringLiteral(" après clôture");
    } else {
        kind = QStringLiteral("closed");
        text = name + QStringLiteral(" · clôturé");
    }
    if (state)
        *state = kind;
    return text;
}

// One row in one category is enough. The result decides both whether the print action exists and
// whether the empty notice is shown.
bool ProductionSheetPage::_hasRows(const Json& sheet)
{
    for (const Json& category : json::objectsAt(sheet, "categories"))
        if (!json::objectsAt(category, "rows").isEmpty())
            return true;
    return false;
}

// The day starts at tomorrow by the application's clock. The first reload has to stay last: _read
// redraws before it waits for the answer, and _redraw uses the bar, the scaffold and the area
// built above it.
ProductionSheetPage::ProductionSheetPage(GestionService service, QWidget* parent)
    : ProductionReadPage(parent), _service(std::move(service)), _date(Clock::now().date().addDays(1))
{
    setObjectName(QStringLiteral("production-sheet-page"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(8);
    _bar = new DayFilterBar({}, DayRange::day(_date), [this](DayRange range) { changeDate(range); }, false,
                            QStringLiteral("Production du"), true, QStringLiteral("production-date"), content);
    column->addWidget(_bar);
    // Also fills _area, the column that _redraw empties and rebuilds.
    column->addWidget(productionScrolledColumn(&_area, QMargins(0, 0, 0, 0), QStringLiteral("production-scroll"), content), 1);

    _scaffold = new TiskrelScreenScaffold(QStringLiteral("Feuille du jour"), content, this);
    _scaffold->setSubtitle(QStringLiteral("Fabriquée la veille"));
    _scaffold->setEyebrow(QStringLiteral("Production"));
    _scaffold->setIcon(QStringLiteral("assignment"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_scaffold);
    reload();
}

// Editing needs a sheet that grants can_manage and is current: no read under way, no row being
// saved, no failed refresh. Tests _sheet first because the next term dereferences it.
bool ProductionSheetPage::_editable() const
{
    return _sheet && json::isTrue(*_sheet, "can_manage") && !_loading && !isSaving() && !_error;
}

// Worked out from the presses of the rows in the current sheet, with no flag to keep in step. It
// therefore depends on _sheet: once the sheet is dropped the answer is false, even if a press is
// still running.
bool ProductionSheetPage::isSaving() const
{
    if (!_sheet)
        return false;
    for (const Json& category : json::at(*_sheet, "categories"))
        for (const Json& row : json::at(category, "rows"))
            if (_rowWritten(json::text(row, "key")))
                return true;
    return false;
}

void ProductionSheetPage::reload() { launch(this, _load()); }

void ProductionSheetPage::changeDate(DayRange range)
{
    // A date change would drop the sheet that isSaving searches, and the running save would write
    // for one day while the page showed another. _redraw also disables the bar during a save; this
    // guards the direct calls.
    if (isSaving())
        return;
    _date = range.start;
    // The old day's rows must not stay under the new date, so the page falls back to its loading
    // state until the answer arrives.
    _sheet.reset();
    reload();
}

QCoro::Task<void> ProductionSheetPage::_load()
{
    // The coroutine keeps its own copy of the service, so the request does not lean on the page's
    // member while it is waiting.
    const GestionService service = _service;
    co_await _read(service.productionSheet(_dateText()));
}

// Called by _read for the newest answer only. An answer without a date_shortcuts array leaves the
// earlier suggestions in place.
void ProductionSheetPage::_take(Json sheet)
{
    // The reference points into sheet, so the shortcuts have to be copied out before the move
    // below empties it.
    if (const Json& shortcuts = json::at(sheet, "date_shortcuts"); shortcuts.is_array())
        _suggestions = json::objects(shortcuts);
    _sheet = std::move(sheet);
}

// The pointer leads into _sheet and holds only until the next _take or changeDate. A caller that
// waits must copy the row first.
const Json* ProductionSheetPage::_row(const QString& key) const
{
    if (!_sheet)
        return nullptr;
    for (const Json& category : json::at(*_sheet, "categories"))
        if (category.is_object())
            for (const Json& row : json::at(category, "rows"))
                if (row.is_object() && json::text(row, "key") == key)
                    return &row;
    return nullptr;
}

// Runs as the body of a row's press, which stays active until this coroutine ends. Looks the row
// up by key at the time of the tap, opens the dialog on its figures, and reads the sheet again
// after a save or a reset.
QCoro::Task<void> ProductionSheetPage::_adjust(QString key)
{
    const Json* found = _row(key);
    // The key may no longer be in the sheet; then there is nothing to adjust and the press ends.
    if (!found)
        co_return;
    // Copied because a reload during the dialog replaces _sheet and would leave found dangling.
    const Json row = *found;
    QString initial = productionQuantity(json::at(row, "to_produce"));
    // When to_produce is not a number its display is "—"; removing it opens the field empty
    // instead of with a character the reader would refuse.
    initial.remove(QStringLiteral("—"));
    // Built before the wait: temporaries inside a co_await expression are not safe here.
    const QString help = QStringLiteral("Calcul : ") + productionQuantity(json::at(row, "default")) + QStringLiteral(" (le plus grand de Prévu et Commandé).");
    ProductionQuantityOptions options;
    // Going back to the calculated figure is offered only on a row that has been corrected.
    options.canReset = json::isTrue(row, "adjusted");
    options.summary = QStringLiteral("Prévu ") + productionQuantity(json::at(row, "planned")) + QStringLiteral(" · commandé ")
                    + productionQuantity(json::at(row, "ordered"));
    // Both callbacks hold the page weakly, since the dialog's save step may call them after the
    // page has been destroyed.
    const QPointer<ProductionSheetPage> self(this);
    options.write = [self, key](WriteHandle write, QString text) { return ProductionSheetPage::_write(write, self, key, std::move(text)); };
    options.reload = [self] { return ProductionSheetPage::_reloadOf(self); };
    QCoro::Task<std::optional<QString>> dialog =
        showProductionQuantityDialog(this, QStringLiteral("production-quantity"), help, initial, QStringLiteral("À produire"),
                                     QStringLiteral("production-save"), json::text(row, "name"), std::move(options));
    const std::optional<QString> written = co_await guarded(this, std::move(dialog));
    // Cancelling gives no value, so the sheet is left as it is. A typed quantity and "reset" both
    // lead to a new read.
    if (written)
        co_await guarded(this, _load());
}

// Static, with a weak page, so that starting it never touches a destroyed object. Everything taken
// from the page is read before the wait. The text is either the word "reset" or what the user
// typed.
QCoro::Task<void> ProductionSheetPage::_write(WriteHandle write, QPointer<ProductionSheetPage> page, QString key, QString text)
{
    // With the page gone there is no date to write for, so the step ends as cancelled before
    // anything is sent.
    if (!page)
        throw Cancelled();
    // Stays null for "reset", and null is what adjustProduction then receives; a typed 3 arrives
    // as the integer 3.
    Json quantity;
    if (text != u"reset") {
        // The write receives text, not a number, so it is parsed again here with the reader the
        // dialog used for its own check.
        const std::optional<exact::Decimal> number = readProductionQuantity(text);
        if (!number)
            throw DialogSaveRefused(QStringLiteral("Indiquez une quantité positive."));
        quantity = productionQuantityJson(*number);
    }
    const GestionService service = page->_service;
    const QString date = page->_dateText();
    co_await service.adjustProduction(write, date, key, quantity);
}

// The dialog's reload option calls this; a page that no longer exists makes it a finished task
// with no request.
QCoro::Task<void> ProductionSheetPage::_reloadOf(QPointer<ProductionSheetPage> page)
{
    if (page)
        co_await page->_load();
}

// Takes the date once, so the file name and the loader keep the same day even when the loader runs
// later.
QCoro::Task<void> ProductionSheetPage::_print()
{
    const GestionService service = _service;
    const QString date = _dateText();
    PdfLoader loader = [service, date] { return service.productionSheetPdf(date); };
    co_await guarded(this, openPdfViewer(this, QStringLiteral("production-") + date + QStringLiteral(".pdf"), std::move(loader),
                                         QStringLiteral("Production du ") + longDate(_date)));
}

// Builds one row's card from the given JSON and from the state of its press. A row being saved
// gets no tap handler and a progress bar in place of its quantity box; the other rows keep theirs.
QWidget* ProductionSheetPage::_rowCard(const Json& row, QWidget* parent)
{
    const QString key = json::text(row, "key");
    const bool saving = _rowWritten(key);
    std::function<void()> tap;
    if (!saving)
        tap = [this, key] {
            // Checked at the tap and not when the card is built, because loading, errors and other
            // rows' saves can change in between. The card stays visible without can_manage, but
            // its tap then does nothing.
            if (!_editable())
                return;
            // The row's press holds it from the dialog's opening until the
            // sheet was read again after its save (the dialog's own step
            // reads it after an unknown outcome).
            runPress(nullptr, this, [this, key] { return _adjust(key); },
                     {.unknown = AfterUnknown::opensItsOwnSave(), .key = _rowPress(key), .busy = [this](bool) { _redraw(); }});
        };
    auto* card = new TapFrame(std::move(tap), parent);
    card->setObjectName(QStringLiteral("production-row-") + key);
    TiskrelTheme::setRole(card, QStringLiteral("card"));
    auto* line = new QHBoxLayout(card);
    line->setContentsMargins(12, 10, 12, 10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* name = sheetText(json::text(row, "name"), card);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    texts->addWidget(name);
    const bool over = json::isTrue(row, "over_plan");
    QString figures = QStringLiteral("Prévu ") + productionQuantity(json::at(row, "planned")) + QStringLiteral(" · commandé ")
                    + productionQuantity(json::at(row, "ordered"));
    if (over)
        figures += QStringLiteral(" · au-delà du prévu");
    texts->addWidget(sheetText(figures, card, over ? QStringLiteral("tertiary") : QStringLiteral("secondary"),
                               QStringLiteral("production-figures-") + key));
    QStringList perStore;
    const Json& quantities = json::at(row, "stores");
    for (const Json& store : json::objectsAt(*_sheet, "stores")) {
        // The row's quantities are keyed by store uuid. Walking the sheet's store list gives every
        // card the same order and supplies the names.
        const Json& quantity = json::at(quantities, json::text(store, "uuid").toStdString().c_str());
        // A store with no number for this product is left out: with 4 for A and nothing for B the
        // line reads "A 4".
        if (quantity.is_number())
            perStore.append(json::text(store, "name") + u' ' + productionQuantity(quantity));
    }
    if (!perStore.isEmpty())
        texts->addWidget(sheetText(perStore.join(QStringLiteral(" · ")), card, QStringLiteral("secondary")));
    line->addLayout(texts, 1);
    if (saving) {
        auto* circle = new QProgressBar(card);
        circle->setObjectName(QStringLiteral("production-saving-") + key);
        // A range of 0 to 0 makes Qt draw a moving bar with no percentage, since the duration is
        // unknown.
        circle->setRange(0, 0);
        circle->setTextVisible(false);
        circle->setFixedSize(24, 6);
        line->addWidget(circle);
    } else {
        const bool adjusted = json::isTrue(row, "adjusted");
        auto* box = new QFrame(card);
        box->setObjectName(QStringLiteral("production-box-") + key);
        box->setMinimumWidth(64);
        // Exposes the state as a dynamic property on the box, alongside the variant that shows it.
        box->setProperty("adjusted", adjusted);
        TiskrelTheme::setVariant(box, adjusted ? QStringLiteral("outlinedPrimary") : QStringLiteral("outlined"));
        auto* inside = new QVBoxLayout(box);
        inside->setContentsMargins(8, 4, 8, 4);
        inside->setSpacing(0);
        inside->addWidget(sheetText(QStringLiteral("À produire"), box, QStringLiteral("secondary")), 0, Qt::AlignHCenter);
        QLabel* value = sheetText(productionQuantity(json::at(row, "to_produce")), box, {}, QStringLiteral("production-value-") + key);
        value->setWordWrap(false);
        QFont heavy = value->font();
        heavy.setWeight(QFont::ExtraBold);
        // Scales from the label's own size so the figure follows the theme: 10 points become 15.
        heavy.setPointSizeF(heavy.pointSizeF() * 1.5);
        value->setFont(heavy);
        inside->addWidget(value, 0, Qt::AlignHCenter);
        if (adjusted)
            inside->addWidget(sheetText(QStringLiteral("corrigé"), box, QStringLiteral("primary")), 0, Qt::AlignHCenter);
        line->addWidget(box);
    }
    return card;
}

// Rebuilds the whole content from _sheet, _error, _loading and the running presses. Runs at the
// start and end of a read, and whenever a row's press reports a change, so it must give a complete
// page in each of those states.
void ProductionSheetPage::_redraw()
{
    _bar->setSuggestions(_suggestions);
    _bar->setRange(DayRange::day(_date));
    _bar->setBarEnabled(!isSaving());
    QList<TiskrelHeaderAction> actions;
    // A sheet without rows gets no print action at all; with rows, the action is present but
    // disabled while the figures may still change.
    if (_sheet && _hasRows(*_sheet))
        actions.append({.key = QStringLiteral("production-print"),
                        .icon = QStringLiteral("print"),
                        .tooltip = QStringLiteral("Imprimer la feuille"),
                        .onPressed = [this] { launch(this, _print()); },
                        .enabled = !_loading && !isSaving() && !_error});
    _scaffold->setActions(actions);

    // takeAt hands over the layout item, which is deleted here. Its widget goes through
    // deleteLater because the redraw may have been started by a click inside that very widget,
    // such as a card or the retry button.
    while (QLayoutItem* item = _area->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    QWidget* box = _area->parentWidget();
    // Shown for reads and saves alike, above whatever sheet is already there, so a refresh keeps
    // the figures readable.
    if (_loading || isSaving()) {
        auto* bar = new QProgressBar(box);
        bar->setObjectName(QStringLiteral("production-progress"));
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(3);
        _area->addWidget(bar);
    }
    if (isSaving())
        _area->addWidget(sheetText(QStringLiteral("Enregistrement en cours… L’impression sera disponible ensuite."), box,
                                   QStringLiteral("secondary"), QStringLiteral("production-saving-note")));
    // A failed refresh keeps the last sheet and puts the retry above it. Editing and printing stay
    // off until a read succeeds, since both test _error.
    if (_error && _sheet) {
        _area->addWidget(productionRefreshRetry(*_error, QStringLiteral("production-retry"), box, [this] { reload(); }));
    }
    // With no sheet to fall back on, the error takes the whole area, or the spinner while the
    // first read of a day is running. Everything below relies on _sheet being set.
    if (!_sheet) {
        if (_error) {
            _area->addWidget(new ErrorView(*_error, [this] { reload(); }, box));
        } else {
            auto* spinner = new QProgressBar(box);
            spinner->setObjectName(QStringLiteral("production-loading"));
            spinner->setRange(0, 0);
            spinner->setTextVisible(false);
            _area->addWidget(spinner);
        }
        return;
    }
    const QList<Json> stores = json::objectsAt(*_sheet, "stores");
    if (!stores.isEmpty()) {
        auto* chips = new QWidget(box);
        chips->setObjectName(QStringLiteral("production-stores"));
        auto* flow = new QVBoxLayout(chips);
        flow->setContentsMargins(0, 0, 0, 0);
        flow->setSpacing(4);
        for (const Json& store : stores) {
            // Filled by _storeStatus; the icon, the colour and the chip's property all derive from
            // it, so they cannot disagree with the text.
            QString state;
            const QString text = _storeStatus(store, &state);
            auto* chip = new QWidget(chips);
            chip->setObjectName(QStringLiteral("production-store-") + json::text(store, "uuid"));
            chip->setProperty("state", state);
            auto* chipLine = new QHBoxLayout(chip);
            chipLine->setContentsMargins(0, 0, 0, 0);
            const QString icon = state == u"open" ? QStringLiteral("schedule") : state == u"late" ? QStringLiteral("warning") : QStringLiteral("check");
            TiskrelColorPick tone = state == u"open"   ? TiskrelColorPick([](const TiskrelColors& c) { return c.onSurfaceVariant; })
                                    : state == u"late" ? TiskrelColorPick([](const TiskrelColors& c) { return c.tertiary; })
                                                       : TiskrelColorPick([](const TiskrelColors& c) { return c.primary; });
            chipLine->addWidget(new TiskrelIconLabel(icon, 16, tone, chip));
            chipLine->addWidget(sheetText(text, chip), 1);
            flow->addWidget(chip);
        }
        _area->addWidget(chips);
    }
    // The store chips above stay in place, so the closing states can be read even on a day with
    // nothing to produce.
    if (!_hasRows(*_sheet)) {
        QLabel* empty = sheetText(QStringLiteral("Rien à produire pour cette date : aucune commande globale ni production type."), box,
                                  QStringLiteral("secondary"), QStringLiteral("production-empty"));
        empty->setAlignment(Qt::AlignCenter);
        _area->addWidget(empty);
    }
    for (const Json& category : json::objectsAt(*_sheet, "categories")) {
        const QList<Json> rows = json::objectsAt(category, "rows");
        QLabel* heading = sheetText(json::text(category, "name"), box, QStringLiteral("primary"));
        QFont semi = heading->font();
        semi.setWeight(QFont::DemiBold);
        heading->setFont(semi);
        _area->addWidget(heading);
        for (const Json& row : rows)
            _area->addWidget(_rowCard(row, box));
    }
}
