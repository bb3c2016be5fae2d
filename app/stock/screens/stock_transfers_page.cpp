/*
 * Shows the stock transfers as a paged list of cards under a bar with a status picker, a filter
 * button and a button that starts a new transfer. The picker only writes _status; _reload then
 * replaces the PagedList, whose page requests go through transferPageOf and whose items are drawn
 * by _card. The static helpers turn a transfer's JSON into text, with kTransferStatuses as the
 * shared source of labels and tones. A click on a card runs _openDetail, which reloads the list
 * once the detail page has closed. _create opens the form and, when it returns a transfer, reloads
 * and goes on to that transfer's detail.
 */
#include "stock/screens/stock_transfers_page.h"

#include "core/ui/icons.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/stock_status_chip.h"
#include "core/widgets/workspace.h"
#include "core/utils/received_formats.h"
#include "gestion/services/gestion_service.h"
#include "stock/screens/scan_card.h"
#include "stock/screens/stock_transfer_detail_page.h"
#include "stock/screens/transfer_form.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// code is compared with the "status" of the JSON and stored as the picker's item data; label is
// the text shown. A null tone means the status has no tone.
struct TransferStatusEntry {
    const char* code;
    const char* label;
    const char* tone;
};
// The order here is the order of the picker. A status added here reaches the picker, statusLabel
// and statusTone together.
constexpr TransferStatusEntry kTransferStatuses[] = {
    {"draft", "Brouillon", nullptr},          {"validated", "Validé", nullptr}, {"shipped", "Expédié", "warning"},
    {"partially_received", "Reçu en partie", "warning"}, {"received", "Reçu", "done"},   {"cancelled", "Annulé", "danger"},
};

// Takes the request by value so that the coroutine frame owns it until the answer arrives; a
// reference would dangle once the lambda in _reload returns.
QCoro::Task<PagedResult> transferPageOf(QCoro::Task<Json> request)
{
    const Json answer = co_await std::move(request);
    co_return PagedResult::fromResponse(answer);
}

} // namespace

StockTransfersPage::StockTransfersPage(StockService service, ProductsService products, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Transferts"), nullptr, parent), _service(std::move(service)), _products(std::move(products))
{
    setObjectName(QStringLiteral("transfers-page"));
    setEyebrow(QStringLiteral("Stock"));
    setIcon(QStringLiteral("swap_horiz"));
    _statusBox = new QComboBox;
    _statusBox->setObjectName(QStringLiteral("transfer-status"));
    _statusBox->setToolTip(QStringLiteral("Statut"));
    _statusBox->setAccessibleName(QStringLiteral("Statut"));
    _statusBox->addItem(QStringLiteral("Tous"), QString());
    // The items go in before the signal is connected, because adding the first one already changes
    // the current index and would run the handler.
    for (const TransferStatusEntry& entry : kTransferStatuses)
        _statusBox->addItem(QString::fromUtf8(entry.label), QString::fromLatin1(entry.code));
    // Choosing only records the choice; "Filtrer" applies it.
    connect(_statusBox, &QComboBox::currentIndexChanged, this, [this](int index) { _status = _statusBox->itemData(index).toString(); });
    auto* apply = new QPushButton(QStringLiteral("Filtrer"));
    apply->setObjectName(QStringLiteral("filters-apply"));
    TiskrelTheme::setVariant(apply, QStringLiteral("filled"));
    tiskrelSetButtonIcon(apply, QStringLiteral("filter_alt"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    connect(apply, &QPushButton::clicked, this, &StockTransfersPage::_reload);
    auto* create = new QPushButton(QStringLiteral("Nouveau transfert"));
    create->setObjectName(QStringLiteral("transfer-new"));
    TiskrelTheme::setVariant(create, QStringLiteral("filled"));
    tiskrelSetButtonIcon(create, QStringLiteral("add"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    onPressRun(create, this, [this] { return _create(); }, {.unknown = AfterUnknown::reloadStarted([this] { _reload(); })});

    auto* body = new QWidget;
    _column = new QVBoxLayout(body);
    _column->setContentsMargins(16, 4, 16, 16);
    _column->setSpacing(12);
    _column->addWidget(new TiskrelFilterPanel({_statusBox, apply, create}));
    setBody(body);
    // Comes last because it appends the list to _column, below the filter panel.
    _reload();
}

QString StockTransfersPage::countLabel(qint64 total)
{
    // French keeps the singular for zero and one: 0 gives "0 transfert", 2 gives "2 transferts".
    return QString::number(total) + QStringLiteral(" transfert") + (total >= 2 ? QStringLiteral("s") : QString());
}

QString StockTransfersPage::statusLabel(const QString& status)
{
    for (const TransferStatusEntry& entry : kTransferStatuses)
        if (status == QLatin1String(entry.code))
            return QString::fromUtf8(entry.label);
    return status;
}

std::optional<QString> StockTransfersPage::statusTone(const QString& status)
{
    // "draft" and "validated" match a code but have a null tone, so they end in nullopt just as an
    // unknown status does.
    for (const TransferStatusEntry& entry : kTransferStatuses)
        if (status == QLatin1String(entry.code) && entry.tone)
            return QString::fromLatin1(entry.tone);
    return std::nullopt;
}

QString StockTransfersPage::warehouseName(const Json& depot)
{
    // An empty "name" counts as missing: with name "" and code "A1" the result is "A1".
    for (const char* key : {"name", "code"})
        if (const std::optional<QString> text = json::optText(depot, key); text && !text->isEmpty())
            return *text;
    return QStringLiteral("Dépôt");
}

// Joins the date, the number of lines and the note, as in "<date> · 3 produits · <note>". The
// count is of lines, not of units: one line with quantity 12 reads "1 produit".
QString StockTransfersPage::cardDetails(const Json& transfer)
{
    const qsizetype lines = json::objectsAt(transfer, "lines").size();
    QStringList parts{frenchDateOfIso(json::at(transfer, "created_at")),
                      QString::number(lines) + QStringLiteral(" produit") + (lines >= 2 ? QStringLiteral("s") : QString())};
    // Trimming only decides whether there is a note to show; the text is appended as received.
    if (const QString note = json::text(transfer, "notes").trimmed(); !note.isEmpty())
        parts << json::text(transfer, "notes");
    return parts.join(QStringLiteral(" · "));
}

void StockTransfersPage::_reload()
{
    ++_reloads;
    // deleteLater waits for the event loop, so the old list is hidden first and does not show
    // beside its replacement.
    if (_list) {
        _list->hide();
        _list->deleteLater();
    }
    // The status chosen when each page is asked for.
    _list = new PagedList([this](int page) { return transferPageOf(_service.transfers(page, _status)); },
                          [this](const Json& item, QWidget* parent) { return _card(item, parent); }, QStringLiteral("Aucun transfert."),
                          &StockTransfersPage::countLabel);
    // The counter gives each list its own object name, so the new one can be told from a
    // predecessor still waiting for deletion.
    _list->setObjectName(QStringLiteral("transfers-%1").arg(_reloads));
    _column->addWidget(_list, 1);
}

QWidget* StockTransfersPage::_card(const Json& transfer, QWidget* parent)
{
    const qint64 id = json::textOf(json::at(transfer, "id")).toLongLong();
    auto* card = new ScanCard(QStringLiteral("transfer-%1").arg(id), parent);
    const TiskrelColors& colors = TiskrelTheme::colors();
    // The selector names this one card, so that the border and background do not cascade to the
    // widgets inside it. The first arg fills %1 with the id, the second fills %2 and %3 with the
    // colours.
    card->setStyleSheet(QStringLiteral("ScanCard#transfer-%1 { background: %2; border: 1px solid %3; border-radius: 16px; }")
                            .arg(id)
                            .arg(colors.surfaceContainerLowest.name(), colors.outlineVariant.name()));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->addWidget(new TiskrelIconLabel(QStringLiteral("swap_horiz"), 26, [](const TiskrelColors& c) { return c.primary; }));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* route = plainLabel(warehouseName(json::at(transfer, "source_warehouse")) + QStringLiteral(" → ")
                               + warehouseName(json::at(transfer, "destination_warehouse")));
    route->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 800));
    QLabel* details = plainLabel(cardDetails(transfer));
    details->setObjectName(QStringLiteral("transfer-details-%1").arg(id));
    TiskrelTheme::setTextRole(details, QStringLiteral("secondary"));
    texts->addWidget(route);
    texts->addWidget(details);
    row->addLayout(texts, 1);
    const QString status = json::text(transfer, "status");
    auto* chip = new StockStatusChip(statusLabel(status), statusTone(status));
    chip->setObjectName(QStringLiteral("transfer-status-%1").arg(id));
    row->addWidget(chip);
    connect(card, &ScanCard::clicked, this, [this, id] { launch(this, _openDetail(id)); });
    return card;
}

// Resumes when the detail page closes and reloads whatever happened there, since validating,
// shipping or receiving may have changed the card.
QCoro::Task<void> StockTransfersPage::_openDetail(qint64 transferId)
{
    co_await guarded(this, pushPageForResult(this, new StockTransferDetailPage(transferId, _service)));
    _reload();
}

// The form closes with the transfer as JSON text. An invalid QVariant means it was left without
// creating one, and the list stays as it is.
QCoro::Task<void> StockTransfersPage::_create()
{
    const QVariant created = co_await guarded(this, pushPageForResult(this, new TransferForm(_service, _products, GestionService())));
    if (!created.isValid())
        co_return;
    _reload();
    bool ok = false;
    const qint64 id = json::textOf(json::parse(created.toByteArray())["id"]).toLongLong(&ok);
    // Without a readable id there is no detail to open; the list has already been reloaded.
    if (!ok)
        co_return;
    co_await _openDetail(id);
}
