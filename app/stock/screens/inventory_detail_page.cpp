/*
 * Shows one inventory with its lines, takes a hand count for a line and validates the whole. _load
 * fetches the inventory into _inventory, and _redraw rebuilds the title, status chip, summary and
 * line list from that one copy, so the search and the filter need no new request. A click on a
 * card runs _count, which sends the quantity from a dialog and then patches the matching entry in
 * _inventory. _validate asks first, sends, and loads again. Counting and validating are offered
 * only while the status is "counting".
 */
#include "stock/screens/inventory_detail_page.h"

#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/load_pane.h"
#include "core/widgets/paged_list.h"
#include "core/widgets/quantity_dialog.h"
#include "core/widgets/stock_status_chip.h"
#include "stock/screens/inventories_page.h"
#include "stock/screens/scan_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// A map value as an object; anything else an empty one.
Json detailMap(const Json& value) { return value.is_object() ? value : Json::object(); }

// A value's text read as a decimal number; none for null or what does not read.
std::optional<double> detailNumber(const Json& value)
{
    // Null means "not given", which callers must keep apart from 0: an uncounted line is not a
    // line counted at zero.
    if (value.is_null())
        return std::nullopt;
    bool ok = false;
    const double number = json::textOf(value).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

QString detailQty(double quantity) { return stockQuantityText(quantity); }

// A count of 0 is a count: what matters is that a number is there, not its value.
bool detailCounted(const Json& line) { return detailNumber(json::at(line, "counted_quantity")).has_value(); }

} // namespace

// Builds the widgets once and leaves them without data; the first answer to _load fills them
// through _redraw.
InventoryDetailPage::InventoryDetailPage(qint64 inventoryId, StockService service, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Inventaire"), nullptr, parent), _id(inventoryId), _service(std::move(service))
{
    setObjectName(QStringLiteral("inventory-detail-page"));
    setEyebrow(QStringLiteral("TIskreL"));
    setIcon(QStringLiteral("fact_check"));
    auto* body = new QWidget;
    _column = new QVBoxLayout(body);
    _column->setContentsMargins(16, 4, 16, 16);
    _column->setSpacing(12);

    _content = new QWidget;
    auto* content = new QVBoxLayout(_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(12);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    _chipRow = new QHBoxLayout;
    top->addLayout(_chipRow);
    _summary = plainLabel(QString(), nullptr, "inventory-summary");
    top->addWidget(_summary, 1);
    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("inventory-search"));
    _search->setPlaceholderText(QStringLiteral("Produit, référence ou EAN"));
    _search->setFixedWidth(280);
    QAction* lens = _search->addAction(QIcon(), QLineEdit::LeadingPosition);
    TiskrelTheme::keepFresh(_search, [field = _search, lens] {
        lens->setIcon(materialIcon(QStringLiteral("search"), 20, TiskrelTheme::colors(field).onSurfaceVariant));
    });
    top->addWidget(_search);
    _toCount = new QPushButton(QStringLiteral("À compter"));
    _toCount->setObjectName(QStringLiteral("inventory-to-count"));
    _toCount->setCheckable(true);
    TiskrelTheme::setVariant(_toCount, QStringLiteral("outlined"));
    top->addWidget(_toCount);
    _validateButton = new QPushButton(QStringLiteral("Valider l’inventaire"));
    _validateButton->setObjectName(QStringLiteral("inventory-validate"));
    TiskrelTheme::setVariant(_validateButton, QStringLiteral("filled"));
    tiskrelSetButtonIcon(_validateButton, QStringLiteral("check"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    top->addWidget(_validateButton);
    content->addLayout(top);
    _lines = new PagedListModel(this);
    _view = new PagedListView(_lines, [this](const Json& line, QWidget* parent) { return _lineCard(line, parent); }, 8, {});
    _view->setObjectName(QStringLiteral("inventory-lines"));
    content->addWidget(_view, 1);
    // Once an inventory is shown, a reload keeps it, failed or not.
    _pane = new LoadPane(loadPaneProgress(), [this] { launch(this, _load()); });
    _pane->setKeepsContent(true);
    _column->addWidget(_pane, 1);
    // The pane owns the content before its first showing too.
    _content->setParent(_pane);
    _content->hide();
    setBody(body);

    // Search and filter work on the lines already loaded, so a keystroke redraws the list and
    // sends nothing.
    connect(_search, &QLineEdit::textChanged, this, [this] { _redraw(); });
    connect(_toCount, &QPushButton::toggled, this, [this](bool on) {
        _toCountOnly = on;
        _redraw();
    });
    // The key "validate" is the one isValidating() asks about, so the two must stay the same. When
    // the outcome of the write is unknown, the page loads the inventory again to show what the
    // server holds.
    onPressRun(_validateButton, this, [this](WriteHandle write) { return _validate(write); },
               {.unknown = AfterUnknown::reload([this] { return _load(); }), .key = QStringLiteral("validate")});
    _redraw();
    launch(this, _load());
}

QString InventoryDetailPage::lineDetails(const Json& line)
{
    const Json product = detailMap(json::at(line, "product"));
    QStringList parts;
    if (const QString reference = json::text(product, "internal_reference"); !reference.isEmpty())
        parts << reference;
    // A missing expected quantity counts as 0, so 3 counted on such a line gives a gap of 3.
    const double expected = detailNumber(json::at(line, "expected_quantity")).value_or(0);
    parts << QStringLiteral("Attendu ") + detailQty(expected);
    if (const std::optional<double> counted = detailNumber(json::at(line, "counted_quantity"))) {
        const double gap = *counted - expected;
        // Both figures are read from text, so 2.5 and 2.50 become the same double and the
        // difference is exactly 0. With 10 expected and 12 counted the gap is 2 and gets its plus
        // sign here; a negative gap goes to detailQty as it is.
        if (gap != 0)
            parts << QStringLiteral("Écart ") + (gap > 0 ? QStringLiteral("+") : QString()) + detailQty(gap);
    }
    return parts.join(QStringLiteral(" · "));
}

QString InventoryDetailPage::countedText(const Json& line)
{
    // The dash stands for "not counted yet"; a counted 0 goes through detailQty and shows as a
    // quantity.
    const std::optional<double> counted = detailNumber(json::at(line, "counted_quantity"));
    return counted ? detailQty(*counted) : QStringLiteral("—");
}

bool InventoryDetailPage::hasGap(const Json& line)
{
    // An uncounted line has no gap, even with stock expected. The rule must match the one in
    // lineDetails, or a figure would be coloured with no gap written beside it.
    const std::optional<double> counted = detailNumber(json::at(line, "counted_quantity"));
    return counted && *counted - detailNumber(json::at(line, "expected_quantity")).value_or(0) != 0;
}

QString InventoryDetailPage::validationText(const Json& inventory)
{
    int uncounted = 0;
    // Adds 1 for a line without a counted quantity: lines with 5, 0 and null give 1, since the 0
    // was counted.
    for (const Json& line : json::objectsAt(inventory, "lines"))
        uncounted += !detailCounted(line);
    if (uncounted == 0)
        return QStringLiteral("Les écarts deviennent des mouvements de stock.");
    return QStringLiteral("%1 produit(s) ne sont pas comptés. Les écarts comptés deviennent des mouvements de stock.").arg(uncounted);
}

// Filters the loaded lines in their stored order. Before the first answer, or when "lines" is not
// an array, the result is empty.
QList<Json> InventoryDetailPage::shownLines() const
{
    QList<Json> shown;
    if (!_inventory)
        return shown;
    // Trimmed, so a search of blanks alone filters nothing.
    const QString needle = _search->text().trimmed().toLower();
    const Json& lines = json::at(*_inventory, "lines");
    if (!lines.is_array())
        return shown;
    // Read in place: only the lines kept are copied.
    for (const Json& line : lines) {
        if (!line.is_object())
            continue;
        if (_toCountOnly && detailCounted(line))
            continue;
        if (!needle.isEmpty()) {
            const Json& product = json::at(line, "product");
            bool hit = false;
            // The whole needle must be found within one field: a word from the name followed by
            // one from the reference matches neither. A product that is not an object cannot
            // match, so its line is hidden during a search.
            for (const char* key : {"name", "internal_reference", "ean"})
                hit = hit || (product.is_object() && json::text(product, key).contains(needle, Qt::CaseInsensitive));
            if (!hit)
                continue;
        }
        shown.append(line);
    }
    return shown;
}

const std::optional<QString>& InventoryDetailPage::error() const { return _pane->error(); }

// Hands the request to the pane and keeps the answer. It also serves as the reload after a
// validation or a write with unknown outcome.
QCoro::Task<void> InventoryDetailPage::_load()
{
    // The copy lives in the coroutine's frame for as long as the request is awaited.
    const StockService service = _service;
    const std::optional<Json> answer = co_await _pane->load(service.inventory(_id));
    // Without an answer _inventory stays untouched, so lines already shown remain usable.
    if (!answer)
        co_return;
    _inventory = *answer;
    _redraw();
}

// Brings the widgets in line with _inventory. Call it after a change to _inventory, the search
// text or _toCountOnly.
void InventoryDetailPage::_redraw()
{
    // The search field and the filter can fire before the first answer, when there is nothing to
    // draw yet.
    if (!_inventory)
        return;
    _pane->showContent(_content);
    const Json& inventory = *_inventory;
    setTitle(json::optText(inventory, "name").value_or(QStringLiteral("Inventaire")));
    const QString status = json::text(inventory, "status");
    // takeAt hands the item over and leaves its widget alive, so both are deleted here; otherwise
    // old chips would stay on the page.
    while (QLayoutItem* item = _chipRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto* chip = new StockStatusChip(InventoriesPage::chipLabel(status), InventoriesPage::chipTone(status));
    chip->setObjectName(QStringLiteral("inventory-status"));
    _chipRow->addWidget(chip);
    // Counts the full inventory, not the filtered list: with 5 lines of which 2 are counted the
    // summary reads "2 / 5 comptés" whatever the search shows.
    int total = 0;
    int counted = 0;
    if (const Json& lines = json::at(inventory, "lines"); lines.is_array())
        for (const Json& line : lines)
            if (line.is_object()) {
                ++total;
                counted += detailCounted(line);
            }
    _summary->setText(json::text(detailMap(json::at(inventory, "warehouse")), "name") + QStringLiteral(" · %1 / %2 comptés").arg(counted).arg(total));
    _validateButton->setVisible(status == u"counting");
    _lines->replace(shownLines());
}

QWidget* InventoryDetailPage::_lineCard(const Json& line, QWidget* parent)
{
    // The id goes into the object names, and the style sheet below selects this card by that name.
    const qint64 id = json::intOf(json::at(line, "id")).value_or(0);
    auto* card = new ScanCard(QStringLiteral("inventory-line-%1").arg(id), parent);
    const TiskrelColors& colors = TiskrelTheme::colors();
    // The first arg puts the id in %1; the second then fills %2 and %3 with the two colours.
    card->setStyleSheet(QStringLiteral("ScanCard#inventory-line-%1 { background: %2; border: 1px solid %3; border-radius: 14px; }")
                            .arg(id)
                            .arg(colors.surfaceContainerLowest.name(), colors.outlineVariant.name()));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 14, 10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const Json product = detailMap(json::at(line, "product"));
    QLabel* name = plainLabel(json::optText(product, "name").value_or(QStringLiteral("Produit")));
    name->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 700));
    QLabel* details = plainLabel(lineDetails(line));
    details->setObjectName(QStringLiteral("inventory-line-details-%1").arg(id));
    TiskrelTheme::setTextRole(details, QStringLiteral("secondary"));
    texts->addWidget(name);
    texts->addWidget(details);
    row->addLayout(texts, 1);
    QLabel* counted = plainLabel(countedText(line));
    counted->setObjectName(QStringLiteral("inventory-line-counted-%1").arg(id));
    counted->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, 800));
    if (hasGap(line))
        counted->setStyleSheet(QStringLiteral("color: #EF6C00;"));
    row->addWidget(counted);
    const bool counting = _inventory && json::text(*_inventory, "status") == u"counting";
    // Outside "counting" the card is disabled and gets no click handler, so a closed inventory can
    // be read but not counted.
    card->setEnabled(counting);
    if (counting) {
        // The click comes later, when the list behind the reference may have been replaced by a
        // redraw.
        const Json copy = line;
        connect(card, &ScanCard::clicked, this, [this, copy] { launch(this, _count(copy)); });
    }
    return card;
}

namespace {

// A free coroutine taking its arguments by value: they live in its own frame, whatever becomes of
// the lambda that called it. The backend's answer leaves through the shared pointer.
QCoro::Task<void> countInventoryLine(WriteHandle write, StockService service, qint64 lineId, exact::Decimal counted, std::shared_ptr<Json> answer)
{
    *answer = co_await service.countLine(write, lineId, counted);
}

// The page may be closed before the dialog asks for a reload; the guarded pointer then makes this
// do nothing.
QCoro::Task<void> inventoryAgain(QPointer<InventoryDetailPage> page)
{
    if (page)
        co_await page->_load();
}

} // namespace

// Asks for a quantity, lets the dialog send it, then updates the local inventory without fetching
// it again.
QCoro::Task<void> InventoryDetailPage::_count(Json line)
{
    const qint64 lineId = json::intOf(json::at(line, "id")).value_or(0);
    const QString title = json::optText(detailMap(json::at(line, "product")), "name").value_or(QStringLiteral("Produit"));
    const std::optional<double> initial = detailNumber(json::at(line, "counted_quantity"));
    // Sent from the dialog, which keeps the typed count until the backend took it.
    const StockService service = _service;
    // Shared because the dialog's write fills it while this coroutine reads it after the dialog
    // has closed.
    auto answer = std::make_shared<Json>();
    QuantityDialog::Write write = [service, lineId, answer](WriteHandle handle, exact::Decimal counted) {
        return countInventoryLine(handle, service, lineId, counted, answer);
    };
    std::function<QCoro::Task<void>()> reload = [page = QPointer<InventoryDetailPage>(this)] { return inventoryAgain(page); };
    QCoro::Task<std::optional<exact::Decimal>> asking = QuantityDialog::ask(this, title, initial, std::move(write), AfterUnknown::reload(std::move(reload)));
    const std::optional<exact::Decimal> value = co_await guarded(this, std::move(asking));
    // No value means that no count was taken, so the local lines stay as they are.
    if (!value || !_inventory)
        co_return;
    Json& lines = (*_inventory)["lines"];
    if (lines.is_array())
        for (Json& entry : lines)
            if (entry.is_object() && json::intOf(json::at(entry, "id")) == lineId) {
                // The backend's figure wins over the typed one, which is used only when the answer
                // carries none; the status falls back to "counted" in the same way.
                const Json& counted = json::at(*answer, "counted_quantity");
                entry["counted_quantity"] = counted.is_null() ? Json(value->toDouble()) : counted;
                const Json& status = json::at(*answer, "status");
                entry["status"] = status.is_null() ? Json("counted") : status;
            }
    // Redrawing also applies the filter again: with "À compter" on, the line just counted leaves
    // the list.
    _redraw();
}

QCoro::Task<void> InventoryDetailPage::_validate(WriteHandle write)
{
    if (!_inventory)
        co_return;
    QCoro::Task<bool> asking = tiskrelConfirm(this, QStringLiteral("Valider l’inventaire ?"), validationText(*_inventory),
                                              QStringLiteral("Valider"), QStringLiteral("Annuler"));
    const bool confirmed = co_await guarded(this, std::move(asking));
    if (!confirmed)
        co_return;
    co_await guarded(this, _service.validateInventory(write, _id));
    // Loads the new status, on which the validate button and the cards depend.
    co_await _load();
}

bool InventoryDetailPage::isValidating() const { return isPressRunning(this, QStringLiteral("validate")); }
