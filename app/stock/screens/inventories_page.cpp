/*
 * Lists stock inventories page by page and opens the one that is clicked, or starts another.
 * _reload creates a PagedList that fetches through the service and draws each item with _card.
 * Opening or starting an inventory pushes a page and waits for it to close, after which the list
 * is rebuilt so that its counts and statuses are fetched again.
 */
#include "stock/screens/inventories_page.h"

#include "core/ui/icons.h"
#include "core/ui/page_route.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/paged_list.h"
#include "core/widgets/stock_status_chip.h"
#include "core/utils/received_formats.h"
#include "stock/screens/inventory_detail_page.h"
#include "stock/screens/inventory_scan_page.h"
#include "stock/screens/scan_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// An integer read from the value's text; none when it does not read.
std::optional<qint64> inventoryListInteger(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    bool ok = false;
    // Going through text lets a number and a numeric string read alike; "12.5" or "abc" clears ok
    // and gives none.
    const qint64 number = json::textOf(value).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

// Takes the request by value so that the coroutine frame keeps it alive while waiting. A failure
// is not caught here and passes to whoever awaits the page.
QCoro::Task<PagedResult> inventoryPageOf(QCoro::Task<Json> request)
{
    const Json answer = co_await std::move(request);
    co_return PagedResult::fromResponse(answer);
}

} // namespace

InventoriesPage::InventoriesPage(StockService service, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Inventaires"), nullptr, parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("inventories-page"));
    setEyebrow(QStringLiteral("Stock"));
    setIcon(QStringLiteral("fact_check"));
    setActions({{.key = QStringLiteral("inventories-new"),
                 .icon = QStringLiteral("add"),
                 .label = QStringLiteral("Nouvel inventaire"),
                 .onPressed = [this] { launch(this, _startNew()); },
                 .filled = true}});
    // The column must be in place before _reload, which adds the list to it.
    auto* body = new QWidget;
    _column = new QVBoxLayout(body);
    _column->setContentsMargins(16, 4, 16, 16);
    setBody(body);
    _reload();
}

// French keeps the singular below two: "0 inventaire", "1 inventaire", "2 inventaires".
QString InventoriesPage::countLabel(qint64 total)
{
    return QString::number(total) + QStringLiteral(" inventaire") + (total >= 2 ? QStringLiteral("s") : QString());
}

// The plural follows the counted lines, not the total: 1 of 12 gives "1 / 12 compté" and 5 of 12
// gives "5 / 12 comptés". Unreadable counts are shown as 0.
QString InventoriesPage::progressText(const Json& inventory)
{
    const qint64 counted = inventoryListInteger(json::at(inventory, "counted_lines_count")).value_or(0);
    const qint64 lines = inventoryListInteger(json::at(inventory, "lines_count")).value_or(0);
    return QStringLiteral("%1 / %2 compté").arg(counted).arg(lines) + (counted >= 2 ? QStringLiteral("s") : QString());
}

// Any status other than the two tested, even an empty one, reads as in progress.
QString InventoriesPage::chipLabel(const QString& status)
{
    if (status == u"cancelled")
        return QStringLiteral("Annulé");
    if (status == u"validated")
        return QStringLiteral("Validé");
    return QStringLiteral("En cours");
}

// A cancelled inventory shares the warning tone with one in progress; only the label tells them
// apart.
QString InventoriesPage::chipTone(const QString& status)
{
    return status == u"validated" ? QStringLiteral("done") : QStringLiteral("warning");
}

void InventoriesPage::_reload()
{
    ++_reloads;
    if (_list) {
        // Deletion waits for the event loop, so the old list is hidden first to keep it from
        // sharing the column with its replacement.
        _list->hide();
        _list->deleteLater();
    }
    _list = new PagedList([this](int page) { return inventoryPageOf(_service.inventories(page)); },
                          [this](const Json& item, QWidget* parent) { return _card(item, parent); }, QStringLiteral("Aucun inventaire."),
                          &InventoriesPage::countLabel);
    // A new identity starts again at page 1.
    _list->setObjectName(QStringLiteral("inventories-%1").arg(_reloads));
    _column->addWidget(_list, 1);
}

QWidget* InventoriesPage::_card(const Json& inventory, QWidget* parent)
{
    // The id also names the card and its labels; one that does not read becomes 0.
    const qint64 id = inventoryListInteger(json::at(inventory, "id")).value_or(0);
    auto* card = new ScanCard(QStringLiteral("inventory-%1").arg(id), parent);
    card->setStyleSheet(QStringLiteral("ScanCard#inventory-%1 { background: %2; border: 1px solid %3; border-radius: 16px; }")
                            .arg(id)
                            .arg(TiskrelTheme::colors().surfaceContainerLowest.name(), TiskrelTheme::colors().outlineVariant.name()));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->addWidget(new TiskrelIconLabel(QStringLiteral("fact_check"), 26, [](const TiskrelColors& c) { return c.primary; }));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const std::optional<QString> name = json::optText(inventory, "name");
    QLabel* title = plainLabel(name.value_or(QStringLiteral("Inventaire")));
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 800));
    // An inventory without a start date shows its creation date instead.
    const Json& started = json::has(inventory, "started_at") ? json::at(inventory, "started_at") : json::at(inventory, "created_at");
    QLabel* line = plainLabel(frenchDateOfIso(started) + QStringLiteral(" · ") + progressText(inventory));
    line->setObjectName(QStringLiteral("inventory-line-%1").arg(id));
    TiskrelTheme::setTextRole(line, QStringLiteral("secondary"));
    texts->addWidget(title);
    texts->addWidget(line);
    row->addLayout(texts, 1);
    const QString status = json::text(inventory, "status");
    auto* chip = new StockStatusChip(chipLabel(status), chipTone(status));
    chip->setObjectName(QStringLiteral("inventory-status-%1").arg(id));
    row->addWidget(chip);
    // The click comes long after this function returns, so the handler keeps its own copy rather
    // than the reference.
    const Json copy = inventory;
    connect(card, &ScanCard::clicked, this, [this, copy] { launch(this, _open(copy)); });
    return card;
}

QCoro::Task<void> InventoriesPage::_open(Json inventory)
{
    const qint64 id = inventoryListInteger(json::at(inventory, "id")).value_or(0);
    // Both conditions are needed to resume scanning: a scan inventory that is already validated
    // opens the detail page, as does one counted in another mode.
    const bool counting = json::text(inventory, "mode") == u"scan" && json::text(inventory, "status") == u"counting";
    // The two pages are different classes, so the cast gives the conditional expression a common
    // pointer type.
    QWidget* page = counting ? static_cast<QWidget*>(new InventoryScanPage(_service, id)) : new InventoryDetailPage(id, _service);
    co_await guarded(this, pushPageForResult(this, page));
    _reload();
}

QCoro::Task<void> InventoriesPage::_startNew()
{
    // Without an id, unlike the call in _open. The list is reloaded whatever the outcome, as the
    // returned result is not examined.
    co_await guarded(this, pushPageForResult(this, new InventoryScanPage(_service)));
    _reload();
}
