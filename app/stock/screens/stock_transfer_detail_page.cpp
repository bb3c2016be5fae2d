/*
 * Shows one stock transfer, read by its id, and offers the actions its status allows. _load()
 * reads the transfer through the pane and keeps it in _transfer, from which _redraw() builds all
 * the cards anew. Validating and cancelling write first and load after; shipping or receiving a
 * line goes through a quantity dialog that sends the write itself, and the page loads once it
 * closes with a quantity. The cards are not patched after a write: what they show comes from the
 * transfer as last read.
 */
#include "stock/screens/stock_transfer_detail_page.h"

#include "core/widgets/busy_action.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/load_pane.h"
#include "core/widgets/quantity_dialog.h"
#include "core/widgets/stock_status_chip.h"
#include "stock/screens/stock_transfers_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// Shared by the validate, cancel, ship and receive presses, and looked up by isBusy(). An action
// given another key would fall outside both the one-at-a-time rule and that check.
const QString kTransferAction = QStringLiteral("transfer-action");

} // namespace

namespace {

// The value's text read as a decimal number; 0 when it does not read.
// A received quantity, exact (0.1 + 0.2 is 0.3 here); zero when it is not a number.
exact::Decimal transferNumber(const Json& value)
{
    const std::optional<exact::Decimal> number = exact::Decimal::fromJson(value);
    // A value can be missing or be a Decimal that is not valid; both are turned to zero here, so
    // the comparisons that choose a line's buttons work on real numbers.
    return number && number->isValid() ? *number : exact::Decimal();
}

QFrame* transferCard(const QString& key)
{
    auto* card = new QFrame;
    card->setObjectName(key);
    const TiskrelColors& colors = TiskrelTheme::colors();
    // The selector names this one frame. QLabel is a QFrame too, so a rule on QFrame alone would
    // draw the border and background around each text inside the card.
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 16px; }")
                            .arg(key, colors.surfaceContainerLowest.name(), colors.outlineVariant.name()));
    return card;
}

QPushButton* transferButton(const QString& text, const QString& key, bool filled, const QString& icon = {})
{
    auto* button = new QPushButton(text);
    button->setObjectName(key);
    TiskrelTheme::setVariant(button, filled ? QStringLiteral("filled") : QStringLiteral("outlined"));
    // The icon has to stand out from its background: onPrimary on a filled button, primary on an
    // outlined one.
    if (!icon.isEmpty())
        tiskrelSetButtonIcon(button, icon, 18, [filled](const TiskrelColors& c) { return filled ? c.onPrimary : c.primary; });
    return button;
}

} // namespace

StockTransferDetailPage::StockTransferDetailPage(qint64 transferId, std::optional<StockService> service, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Transfert"), nullptr, parent), _id(transferId), _service(service.value_or(StockService()))
{
    setObjectName(QStringLiteral("transfer-detail-page"));
    setEyebrow(QStringLiteral("TIskreL"));
    setIcon(QStringLiteral("swap_horiz"));
    auto* body = new QWidget;
    _column = new QVBoxLayout(body);
    _column->setContentsMargins(16, 4, 16, 16);
    setBody(body);
    // The pane has to exist before the first load is launched, since _load() goes through it. The
    // callback runs that same load again.
    _pane = new LoadPane(loadPaneProgress(), [this] { launch(this, _load()); });
    _column->addWidget(_pane, 1);
    launch(this, _load());
}

bool StockTransferDetailPage::isLoading() const { return _pane->isLoading(); }

QCoro::Task<void> StockTransferDetailPage::_load()
{
    // The copy lives in the coroutine's frame, so the request does not lean on the page's member
    // while it is suspended.
    const StockService service = _service;
    const std::optional<Json> answer = co_await _pane->load(service.transfer(_id));
    if (!answer) {
        // A failure shows no transfer; a dropped answer changes nothing.
        if (_pane->error())
            _transfer.reset();
        co_return;
    }
    // Stored before the drawing, because _redraw() takes no argument and reads _transfer.
    _transfer = *answer;
    _redraw();
}

void StockTransferDetailPage::_redraw()
{
    // Before the first answer there is nothing to draw, and while another load is running the
    // drawing is left to that load.
    if (!_transfer || _pane->isLoading())
        return;
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(_summaryCard(*_transfer));
    for (const Json& line : json::objectsAt(*_transfer, "lines"))
        column->addWidget(_lineCard(*_transfer, line));
    // Takes the spare height, so that a transfer with few lines keeps its cards at the top instead
    // of spreading them.
    column->addStretch(1);
    // The scroll area takes ownership of the inner widget, and with it of the cards.
    scroll->setWidget(inner);
    _pane->showContent(scroll);
}

// Builds the route, the status chip, the picking row, the notes and the actions from the transfer
// it is given. The status decides the actions: a draft can be validated or cancelled, a validated
// transfer only cancelled, and any other status offers neither.
QWidget* StockTransferDetailPage::_summaryCard(const Json& transfer)
{
    QFrame* card = transferCard(QStringLiteral("transfer-summary"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    QLabel* route = plainLabel(StockTransfersPage::warehouseName(json::at(transfer, "source_warehouse")) + QStringLiteral(" → ")
                                   + StockTransfersPage::warehouseName(json::at(transfer, "destination_warehouse")),
                               nullptr, "transfer-route");
    route->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge, 800));
    top->addWidget(route, 1);
    const QString status = json::text(transfer, "status");
    auto* chip = new StockStatusChip(StockTransfersPage::statusLabel(status), StockTransfersPage::statusTone(status));
    chip->setObjectName(QStringLiteral("transfer-status"));
    top->addWidget(chip);
    column->addLayout(top);
    if (json::at(transfer, "picking_requested") == Json(true)) {
        auto* picking = new QHBoxLayout;
        picking->addWidget(new TiskrelIconLabel(QStringLiteral("local_shipping"), 20, [](const TiskrelColors& c) { return c.primary; }));
        // The date alone tells whether picking is done; "picked_by" only supplies the name. With a
        // date and no name the text reads "Préparé par l’app de préparation".
        const bool picked = !json::at(transfer, "picked_at").is_null();
        const QString text = !picked ? QStringLiteral("À préparer dans l’app de préparation")
                                     : QStringLiteral("Préparé par ") + json::optText(transfer, "picked_by").value_or(QStringLiteral("l’app de préparation"));
        picking->addWidget(plainLabel(text, nullptr, "transfer-picking"), 1);
        column->addLayout(picking);
    }
    // Trimmed for the test only: a note of blanks is left out, while a real one is shown as it was
    // written.
    if (const QString note = json::text(transfer, "notes"); !note.trimmed().isEmpty())
        column->addWidget(plainLabel(note, nullptr, "transfer-notes"));
    auto* actions = new QHBoxLayout;
    if (status == u"draft") {
        QPushButton* validate = transferButton(QStringLiteral("Valider"), QStringLiteral("transfer-validate"), true, QStringLiteral("check"));
        // The transfer's writes are one press of the kit: one at a time, and
        // after an unknown outcome the transfer is read again before any is
        // offered (validated all the same, it shows so).
        onPressRun(validate, this, [this](WriteHandle write) { return _validate(write); },
                   {.unknown = AfterUnknown::reload([this] { return _load(); }), .key = kTransferAction});
        actions->addWidget(validate);
    }
    if (status == u"draft" || status == u"validated") {
        QPushButton* cancel = transferButton(QStringLiteral("Annuler le transfert"), QStringLiteral("transfer-cancel"), false, QStringLiteral("close"));
        onPressRun(cancel, this, [this](WriteHandle write) { return _cancel(write); },
                   {.unknown = AfterUnknown::reload([this] { return _load(); }), .key = kTransferAction});
        actions->addWidget(cancel);
    }
    actions->addStretch(1);
    column->addLayout(actions);
    return card;
}

QWidget* StockTransferDetailPage::_lineCard(const Json& transfer, const Json& line)
{
    // The id goes into the object names of the card, its quantities and its buttons, which keeps
    // them distinct from one line to the next.
    const qint64 lineId = json::textOf(json::at(line, "id")).toLongLong();
    QFrame* card = transferCard(QStringLiteral("transfer-line-%1").arg(lineId));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 10, 12, 10);
    auto* texts = new QVBoxLayout;
    const Json& product = json::at(line, "product");
    QLabel* name = plainLabel(json::optText(product, "name").value_or(QStringLiteral("Produit")));
    name->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, 700));
    // Kept as decimals for the comparisons below; the conversion to double serves only the
    // displayed text.
    const exact::Decimal requested = transferNumber(json::at(line, "quantity_requested"));
    const exact::Decimal shipped = transferNumber(json::at(line, "quantity_shipped"));
    const exact::Decimal received = transferNumber(json::at(line, "quantity_received"));
    QLabel* quantities = plainLabel(QStringLiteral("Demandé %1 · expédié %2 · reçu %3")
                                        .arg(stockQuantityText(requested.toDouble()), stockQuantityText(shipped.toDouble()),
                                             stockQuantityText(received.toDouble())),
                                    nullptr);
    quantities->setObjectName(QStringLiteral("transfer-line-quantities-%1").arg(lineId));
    texts->addWidget(name);
    texts->addWidget(quantities);
    row->addLayout(texts, 1);
    const QString status = json::text(transfer, "status");
    // Goods can be received only once the transfer is moving, whereas shipping also starts from
    // "validated". For a shipped transfer with 10 requested, 6 shipped and 4 received, the line
    // offers both: 4 left to ship and 2 to receive.
    const bool moving = status == u"shipped" || status == u"partially_received";
    if ((status == u"validated" || moving) && shipped < requested) {
        // A line's move is the page's press too: its dialog and the reload
        // after it hold every action of the transfer.
        QPushButton* ship = transferButton(QStringLiteral("Expédier"), QStringLiteral("transfer-ship-%1").arg(lineId), false);
        // The line is captured by value: the reference belongs to the list _redraw() walks
        // through, and the press comes long after.
        onPressRun(ship, this, [this, line] { return _moveLine(line, true); },
                   {.unknown = AfterUnknown::opensItsOwnSave(), .key = kTransferAction});
        row->addWidget(ship);
    }
    // Measured against what was shipped, not requested: with 10 requested, 6 shipped and 6
    // received, nothing can be received until more is shipped.
    if (moving && received < shipped) {
        QPushButton* receive = transferButton(QStringLiteral("Recevoir"), QStringLiteral("transfer-receive-%1").arg(lineId), true);
        onPressRun(receive, this, [this, line] { return _moveLine(line, false); },
                   {.unknown = AfterUnknown::opensItsOwnSave(), .key = kTransferAction});
        row->addWidget(receive);
    }
    return card;
}

namespace {

// Nothing is sent for zero or less.
QCoro::Task<void> moveTransferLine(WriteHandle write, StockService service, qint64 transferId, qint64 lineId, bool ship, exact::Decimal quantity)
{
    if (!(quantity > exact::Decimal()))
        co_return;
    // Everything used here is a parameter held by value, so the sending does not need the page to
    // be still there.
    QCoro::Task<Json> moving = ship ? service.shipLine(write, transferId, lineId, quantity)
                                    : service.receiveLine(write, transferId, lineId, quantity);
    co_await std::move(moving);
}

// The pointer is a parameter, so it is copied into the coroutine's frame; the captures of a lambda
// coroutine would stay in the lambda object, which may be gone after a suspension. A page
// destroyed in the meantime makes the pointer null, and nothing is read.
QCoro::Task<void> transferAgain(QPointer<StockTransferDetailPage> page)
{
    if (page)
        co_await page->_load();
}

} // namespace

// Asks for the quantity to ship or receive and lets the dialog send it, then reads the transfer
// again. The line is taken by value because it must outlast the suspensions.
QCoro::Task<void> StockTransferDetailPage::_moveLine(Json line, bool ship)
{
    const exact::Decimal requested = transferNumber(json::at(line, "quantity_requested"));
    const exact::Decimal shipped = transferNumber(json::at(line, "quantity_shipped"));
    const exact::Decimal received = transferNumber(json::at(line, "quantity_received"));
    // What is left for this move: with 10 requested, 6 shipped and 4 received, 4 to ship or 2 to
    // receive. The subtraction is made in decimals and only its result converted, so 0.3 less 0.1
    // does not pick up a binary rounding error on the way.
    const double remainder = (ship ? requested - shipped : shipped - received).toDouble();
    // Sent from the dialog, which keeps the typed quantity until the backend
    // took it; the press holds the page's actions through the reload after.
    const QString title = ship ? QStringLiteral("Quantité expédiée") : QStringLiteral("Quantité reçue");
    const qint64 lineId = json::textOf(json::at(line, "id")).toLongLong();
    QuantityDialog::Write write = [service = _service, id = _id, lineId, ship](WriteHandle handle, exact::Decimal quantity) {
        return moveTransferLine(handle, service, id, lineId, ship, quantity);
    };
    // For an unknown outcome: reads the transfer again from the dialog, through a guarded pointer
    // rather than a bare this.
    std::function<QCoro::Task<void>()> reload = [page = QPointer<StockTransferDetailPage>(this)] { return transferAgain(page); };
    QCoro::Task<std::optional<exact::Decimal>> asking = QuantityDialog::ask(this, title, remainder, std::move(write), AfterUnknown::reload(std::move(reload)));
    const std::optional<exact::Decimal> quantity = co_await guarded(this, std::move(asking));
    // No quantity means the dialog ended without one, and for zero or less moveTransferLine() sent
    // nothing; in both cases the transfer has no reason to be read again.
    if (!quantity || !(*quantity > exact::Decimal()))
        co_return;
    co_await _load();
}

// The page keeps no flag of its own: the running press is the only record, so there is nothing to
// reset when an action fails.
bool StockTransferDetailPage::isBusy() const { return isPressRunning(this, kTransferAction); }

// A failure goes on to the press, which tells it; the transfer is read
// again after each answer.
QCoro::Task<void> StockTransferDetailPage::_validate(WriteHandle write)
{
    co_await guarded(this, _service.validateTransfer(write, _id));
    // Only after the write has answered; read earlier, the transfer could still come back as a
    // draft and offer "Valider" again.
    co_await _load();
}

QCoro::Task<void> StockTransferDetailPage::_cancel(WriteHandle write)
{
    // An exception from the write leaves the coroutine here, so the load below runs only after a
    // cancellation that was answered; the reload given to onPressRun covers the unknown outcome.
    co_await guarded(this, _service.cancelTransfer(write, _id));
    co_await _load();
}
