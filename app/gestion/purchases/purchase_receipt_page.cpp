/*
 * Records the goods received against a purchase order: one quantity field per product line still
 * open, a warehouse to choose and a confirm button. Loading, choosing and confirming change the
 * members, and _redraw() then brings the widgets into line with them. A confirm checks the fields,
 * builds the lines and sends them; from then on the warehouse and the quantities are frozen, so
 * that a further confirm repeats the same receipt. The page closes with true once no line is
 * pending, and stays open with a message otherwise.
 */
#include "gestion/purchases/purchase_receipt_page.h"

#include "core/ui/leave_guard.h"
#include "core/ui/page_route.h"
#include "core/ui/page_stack.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/busy_action.h"
#include "core/utils/exceptions.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/notices.h"
#include "core/widgets/quantity_text.h"
#include "core/widgets/save_bar.h"
#include "core/widgets/workspace.h"
#include "gestion/purchases/purchase_rules.h"
#include "gestion/widgets/press_refusal.h"
#include "stock/services/stock_service.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>

namespace {

QLabel* receiptText(const QString& text, const char* key)
{
    auto* label = new QLabel(text);
    label->setObjectName(QString::fromLatin1(key));
    // Plain text, so that a unit coming from the order is shown as written, even if it contains
    // characters that look like markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}


} // namespace

// Both validate() and _confirm() read the fields through this function, so the quantity sent is
// the one that was checked.
typed::Reading readReceiptQuantity(const QString& typed) { return typed::read(typed, QStringLiteral("Quantité reçue"), stockQuantityRules()); }

const QString PurchaseReceiptPage::kOutOfRange = QStringLiteral("Quantité hors du restant à recevoir.");
const QString PurchaseReceiptPage::kNothingToReceive = QStringLiteral("Choisissez un entrepôt et au moins une quantité à réceptionner.");

// The idempotency key is drawn once, when the page is made, and stays the same for all its sends;
// a new page means a new receipt. The lines are also read only here, so the rows do not follow
// later changes to the order.
PurchaseReceiptPage::PurchaseReceiptPage(Json order, WorkspaceService workspace, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Réceptionner l’achat"), nullptr, parent), _order(std::move(order)),
      _workspace(std::move(workspace)), _key(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    setObjectName(QStringLiteral("purchase-receipt-page"));
    setEyebrow(QStringLiteral("TIskreL"));
    setIcon(QStringLiteral("inventory"));

    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(8);
    _progress = tiskrelBusyBar(inner, "receipt-busy");
    _progress->setMaximumHeight(4);
    column->addWidget(_progress);
    _noticeBox = new QVBoxLayout;
    column->addLayout(_noticeBox);

    _loadButton = new QPushButton(QStringLiteral("Charger les entrepôts"));
    _loadButton->setObjectName(QStringLiteral("receipt-load-warehouses"));
    TiskrelTheme::setVariant(_loadButton, QStringLiteral("text"));
    connect(_loadButton, &QPushButton::clicked, this, &PurchaseReceiptPage::loadWarehouses);
    column->addWidget(_loadButton, 0, Qt::AlignLeft);
    _warehouseBox = new QComboBox;
    _warehouseBox->setObjectName(QStringLiteral("receipt-warehouse"));
    // "activated" fires for the user's choice only, not for the setCurrentIndex() in _redraw(), so
    // redrawing never comes back here. The index serves for _warehouses too, because the box is
    // filled in the same order.
    connect(_warehouseBox, &QComboBox::activated, this, [this](int index) {
        if (const std::optional<qint64> id = json::intOf(json::at(_warehouses->at(index), "id")))
            chooseWarehouse(*id);
    });
    _warehouseField = tiskrelInputDecoration(_warehouseBox, {.label = QStringLiteral("Entrepôt de réception")});
    column->addWidget(_warehouseField);
    _sentNotice = new TiskrelNotice(QStringLiteral("La réception a déjà été envoyée. La reprise conserve l’entrepôt et les quantités saisis."));
    _sentNotice->setObjectName(QStringLiteral("receipt-sent"));
    column->addWidget(_sentNotice);

    for (const Json& line : purchase::maps(json::at(_order, "lines"))) {
        // A line gets a field only if it has a product and something left to receive: one with 0
        // remaining, or without a product, gets no row and is never sent.
        if (!json::has(line, "product_uuid") || json::at(line, "product_uuid").is_null() || purchase::quantityOf(json::at(line, "remaining_quantity")) <= 0)
            continue;
        Row row;
        row.line = line;
        // What is left as its exact decimal with the decimal comma: sent untouched, it is the quantity received.
        const std::optional<exact::Decimal> remaining = exact::Decimal::fromJson(json::at(line, "remaining_quantity"));
        // A remaining quantity that does not read as a decimal is shown as its raw text, which
        // validate() then judges like typed input.
        row.field = new QLineEdit(remaining ? exact::frenchText(*remaining) : json::textOf(json::at(line, "remaining_quantity")));
        row.field->setObjectName(QStringLiteral("receipt-count-") + json::textOf(json::at(line, "id")));
        row.field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        row.decorated = tiskrelInputDecoration(row.field, {.label = json::text(line, "description")});
        auto* box = new QWidget;
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(14, 12, 14, 12);
        boxColumn->addWidget(row.decorated);
        boxColumn->addWidget(receiptText(QStringLiteral("Reste ") + stockQuantityText(json::at(line, "remaining_quantity")) + QLatin1Char(' ') +
                                             json::text(line, "unit"),
                                         "receipt-remaining"));
        column->addWidget(new TiskrelWorkspaceCard(box));
        _rows.append(row);
    }
    _empty = receiptText(QStringLiteral("Aucune ligne liée à un produit ne reste à réceptionner."), "receipt-empty");
    column->addWidget(_empty);
    column->addStretch();

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(new TiskrelWorkspace(inner, 960));
    setBody(scroll);
    // The bar's button is the confirm's press, wired below.
    _saveBar = new TiskrelSaveBar(QStringLiteral("Confirmer la réception"), {}, false,
                                  QString::number(_rows.size()) + QStringLiteral(" article(s) à réceptionner"), QStringLiteral("check"),
                                  QStringLiteral("receipt-confirm"));
    setBottomBar(_saveBar);
    onPressRun(_saveBar->button(), this, [this](WriteHandle write) { return _confirm(write); }, _confirmOptions());
    // _redraw() touches the save bar, the notices and the rows, so it can run only once they all
    // exist; the loading below ends in it as well.
    _redraw();
    TiskrelLeaveGuard::setQuestion(this, QStringLiteral("Abandonner la réception ?"));
    loadWarehouses();
}

PurchaseReceiptPage::~PurchaseReceiptPage() = default;

void PurchaseReceiptPage::showEvent(QShowEvent* event)
{
    TiskrelScreenScaffold::showEvent(event);
}

// Gives null for a negative index or one past the last row. Rows are numbered as displayed,
// without the order lines that were skipped.
QLineEdit* PurchaseReceiptPage::countField(int row) const { return row >= 0 && row < _rows.size() ? _rows.at(row).field : nullptr; }

void PurchaseReceiptPage::chooseWarehouse(qint64 id)
{
    // After a send the warehouse is fixed: changing it would make the retry a different receipt
    // under the same key.
    if (_sent)
        return;
    _warehouseId = id;
    _redraw();
}

void PurchaseReceiptPage::loadWarehouses() { launch(this, _loadWarehouses()); }

QCoro::Task<void> PurchaseReceiptPage::_loadWarehouses()
{
    const StockService stock;
    try {
        const QList<Json> list = co_await guarded(this, stock.warehouses());
        _warehouses = list;
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // A failure leaves _warehouses unset, so _redraw() keeps the load button on show for
        // another try, beside the error.
        _error = settingsError(std::current_exception());
    }
    _redraw();
}

// Goes through all the rows without stopping at the first bad one, so that each field gets its own
// message or loses an old one. With 5 remaining, "6" is refused as out of range, unreadable text
// shows the reading's own refusal, and "5" clears the error.
bool PurchaseReceiptPage::validate()
{
    bool valid = true;
    for (const Row& row : _rows) {
        // What does not read says why; a number past what is left, the range.
        const typed::Reading reading = readReceiptQuantity(row.field->text());
        const std::optional<double> value = reading.toDouble();
        const double remaining = purchase::quantityOf(json::at(row.line, "remaining_quantity"));
        const bool fits = value && *value <= remaining;
        row.decorated->setErrorText(!reading.ok() ? reading.refusal() : fits ? QString() : kOutOfRange);
        valid = valid && fits;
    }
    return valid;
}

namespace {

// Shared by _confirmOptions() and isBusy(): with two different keys, the page would not see its
// own confirm running.
const QString kReceiptConfirm = QStringLiteral("receipt-confirm");

} // namespace

// Starts the same work under the same options as the bar's button, but with no button behind it.
void PurchaseReceiptPage::confirm() { runPress(nullptr, this, [this](WriteHandle write) { return _confirm(write); }, _confirmOptions()); }

bool PurchaseReceiptPage::isBusy() const { return isPressRunning(this, kReceiptConfirm); }

PressOptions PurchaseReceiptPage::_confirmOptions()
{
    // Every send of this page carries the same idempotency key (a retry, the
    // receipt's id): the server gives back the receipt it recorded instead of
    // making a second one, so the same confirm may be offered again.
    return {.unknown = AfterUnknown::nothingToRead("sent again under the same idempotency key, the server gives back the receipt it recorded"),
            .key = kReceiptConfirm,
            .busy = [this](bool) { _redraw(); }};
}

// Runs in order: check, collect, freeze, send, read the answer. Nothing is frozen before the
// checks pass, so a bad quantity or a missing warehouse can still be corrected.
QCoro::Task<void> PurchaseReceiptPage::_confirm(WriteHandle write)
{
    if (!validate())
        co_return;
    Json lines = Json::array();
    for (const Row& row : _rows) {
        const double quantity = readReceiptQuantity(row.field->text()).toDouble().value_or(0);
        // A zero means that nothing arrived for this line, so it is left out. If all the rows are
        // zero, the list stays empty and kNothingToReceive is shown.
        if (quantity == 0)
            continue;
        Json line = Json::object();
        line["supplier_purchase_line_id"] = json::str(json::textOf(json::at(row.line, "id")));
        line["quantity"] = quantity;
        lines.push_back(std::move(line));
    }
    if (lines.empty() || !_warehouseId) {
        _error = kNothingToReceive;
        _redraw();
        co_return;
    }
    const TiskrelLeaveGuard::Writing writing(this);
    // Set before the send and never reset, even after a refusal: when an answer is lost, the
    // server may already hold the receipt, so the next attempt must carry the same content.
    _sent = true;
    _error.reset();
    _redraw();

    // These locals stay in the coroutine's frame until the answer is in, whereas the lambda below
    // has returned by then.
    const WorkspaceService workspace = _workspace;
    const QString orderId = json::textOf(json::at(_order, "id"));
    QCoro::Task<Json> sending = [&]() {
        // Once the server has given a receipt id, a retry names that receipt and sends no lines.
        // Until then the full body goes out again, rebuilt from the frozen fields and with the
        // same key.
        if (_receiptId)
            return workspace.retryPurchaseReceipt(write, orderId, *_receiptId);
        Json body = Json::object();
        body["warehouse_id"] = *_warehouseId;
        body["idempotency_key"] = json::str(_key);
        body["lines"] = std::move(lines);
        return workspace.receivePurchase(write, orderId, std::move(body));
    }();
    // A refusal shows above the lines; either way the next confirm is the
    // same receipt.
    std::function<void(const std::exception&)> tell = [this](const std::exception& failure) { _error = settingsError(failure); };
    const std::optional<Json> answer = co_await answerOrRefusalTold<Json>(this, std::move(sending), std::move(tell));
    // After a refusal there is no answer: the message is already in _error, and only the redraw at
    // the end remains.
    if (answer) {
        const Json data = json::objectAt(*answer, "data");
        const Json& id = json::at(data, "id");
        // Kept even if lines are still pending, as it is what turns the next confirm into a retry.
        if (!id.is_null())
            _receiptId = json::textOf(id);
        // A missing or unreadable "pending_lines" counts as 0 and closes the page; a value of 2
        // keeps it open with the message below and the retry button.
        if (json::doubleOf(json::at(*answer, "pending_lines")).value_or(0) <= 0) {
            closePageWithResult(this, true);
            co_return;
        }
        _error = QStringLiteral("La réception est enregistrée. Certaines lignes attendent la synchronisation ; réessayez sans créer une nouvelle réception.");
    }
    _redraw();
}

void PurchaseReceiptPage::_redraw()
{
    const bool busy = isBusy();
    _progress->setVisible(busy);
    if (_notice) {
        // Each redraw drops the old notice and makes a new one if there is an error. deleteLater()
        // leaves the widget alive until the event loop runs again, and clearing the pointer
        // prevents a second deletion.
        _notice->deleteLater();
        _notice = nullptr;
    }
    if (_error) {
        _notice = new TiskrelNotice(*_error, true);
        _notice->setObjectName(QStringLiteral("receipt-error"));
        _noticeBox->addWidget(_notice);
    }
    // What counts is whether a list was received, not its length: an empty one also hides the
    // button and shows the box.
    _loadButton->setVisible(!_warehouses);
    _warehouseField->setVisible(bool(_warehouses));
    if (_warehouses && _warehouseBox->count() != _warehouses->size()) {
        _warehouseBox->clear();
        for (const Json& warehouse : *_warehouses)
            _warehouseBox->addItem(json::text(warehouse, "name"));
    }
    // Stays -1 until a warehouse is chosen. Filling an empty box makes its first item current, so
    // without setting this index a warehouse would look selected while _warehouseId is still
    // empty.
    int chosen = -1;
    if (_warehouses && _warehouseId)
        for (int i = 0; i < _warehouses->size(); ++i)
            if (json::intOf(json::at(_warehouses->at(i), "id")) == _warehouseId)
                chosen = i;
    _warehouseBox->setCurrentIndex(chosen);
    _warehouseBox->setEnabled(!_sent);
    _sentNotice->setVisible(_sent);
    _empty->setVisible(_rows.isEmpty());
    for (const Row& row : _rows)
        row.field->setEnabled(!_sent);
    _saveBar->setSaving(busy);
    _saveBar->setLabel(_sent ? QStringLiteral("Réessayer la même réception") : QStringLiteral("Confirmer la réception"));
    // A missing warehouse does not disable the button: the press goes through and _confirm() says
    // what to choose.
    setPressEnabled(_saveBar->button(), !busy && !_rows.isEmpty());
}
