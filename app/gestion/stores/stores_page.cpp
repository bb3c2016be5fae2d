/*
 * Shows the list of stores either as a full page of cards or, embedded, as a panel of rows with
 * its own header. _load fetches the stores through the load pane and _redraw rebuilds the widgets
 * from _stores; a separate request learns whether resellers are enabled and redraws if that
 * changes the rows. Opening a store shows a dialog when embedded and pushes a page otherwise.
 * Creating a store, or saving one in the embedded dialog, reloads the list rather than patching
 * it.
 */
#include "gestion/stores/stores_page.h"

#include "core/config/gestion_web_address.h"
#include "core/platform/platform_channels.h"
#include "core/ui/icons.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/gestion_status_chip.h"
#include "core/widgets/load_pane.h"
#include "core/widgets/tap_frame.h"
#include "core/widgets/workspace.h"
#include "gestion/stores/store_create_dialog.h"
#include "gestion/stores/store_dialog.h"
#include "gestion/services/store_record.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QLabel* storesText(const QString& text, QWidget* parent, int weight = QFont::Normal, const char* key = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // Labels sit on top of a clickable frame; letting mouse events through makes a press on the
    // text count as a press on the card or row.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = label->font();
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    if (key)
        label->setObjectName(QString::fromLatin1(key));
    return label;
}

QWidget* storesAvatar(QWidget* parent)
{
    auto* avatar = new QFrame(parent);
    avatar->setFixedSize(40, 40);
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    const TiskrelColors& c = TiskrelTheme::colors(parent);
    // A radius of 20 is half the 40 pixel side, which turns the square into a disc.
    avatar->setStyleSheet(QStringLiteral("background: %1; border-radius: 20px;").arg(c.primaryContainer.name()));
    auto* row = new QHBoxLayout(avatar);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new TiskrelIconLabel(QStringLiteral("storefront"), 22, [](const TiskrelColors& colors) { return colors.onPrimaryContainer; }, avatar),
                   0, Qt::AlignCenter);
    return avatar;
}

} // namespace

// The layout is fixed here for the life of the page: embedded decides margins, header, dividers
// and frame. The pane must exist before reload(), which loads through it.
StoresPage::StoresPage(bool embedded, bool createAtOpen, GestionService service, QWidget* parent)
    : TiskrelListPage(QStringLiteral("Magasins"), createAtOpen, parent), _embedded(embedded),
      _service(std::move(service))
{
    setObjectName(embedded ? QStringLiteral("stores-panel") : QStringLiteral("stores-page"));
    setEyebrow(QStringLiteral("Ventes"));
    setIcon(QStringLiteral("storefront"));

    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(embedded ? 0 : 16, 4, embedded ? 0 : 16, 16);
    column->setSpacing(10);
    if (embedded) {
        auto* header = new QWidget(inner);
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(16, 12, 16, 0);
        row->addWidget(new TiskrelIconLabel(QStringLiteral("storefront"), 22, [](const TiskrelColors& c) { return c.primary; }, header));
        QLabel* title = storesText(QStringLiteral("Magasins"), header, QFont::DemiBold);
        row->addWidget(title, 1);
        auto* create = new QPushButton(QStringLiteral("Nouveau magasin"), header);
        create->setObjectName(QStringLiteral("stores-new"));
        TiskrelTheme::setVariant(create, QStringLiteral("filled"));
        tiskrelSetButtonIcon(create, QStringLiteral("add"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
        // When the outcome of a creation is unknown, the list is read again, since the store may
        // or may not have been created.
        onPressRun(create, this, [this] { return _create(); }, {.unknown = AfterUnknown::reload([this] { return _load(); })});
        row->addWidget(create);
        column->addWidget(header);
        auto* divider = new QFrame(inner);
        divider->setFixedHeight(1);
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(TiskrelTheme::colors(this).outlineVariant.name()));
        column->addWidget(divider);
    }
    auto* listBox = new QWidget(inner);
    listBox->setObjectName(QStringLiteral("stores-list"));
    _list = new QVBoxLayout(listBox);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(embedded ? 0 : 10);
    _listBox = listBox;
    auto* progress = new QWidget;
    auto* progressColumn = new QVBoxLayout(progress);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QProgressBar(progress);
    bar->setObjectName(QStringLiteral("stores-loading"));
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(160);
    progressColumn->addWidget(bar, 0, Qt::AlignHCenter | Qt::AlignTop);
    // The pane shows progress while loading and calls reload() when the user retries.
    _pane = new LoadPane(progress, [this] { reload(); }, inner);
    _pane->setErrorKey(QStringLiteral("stores-error"));
    // The pane owns the list before its first showing too.
    listBox->setParent(_pane);
    listBox->hide();
    column->addWidget(_pane);
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The full page is wrapped in a workspace; the panel takes the content directly and gets its
    // frame below.
    scroll->setWidget(embedded ? inner : static_cast<QWidget*>(new TiskrelWorkspace(inner)));
    if (embedded) {
        auto* panel = new QFrame;
        panel->setObjectName(QStringLiteral("stores-panel-frame"));
        TiskrelTheme::setRole(panel, QStringLiteral("panel"));
        auto* panelColumn = new QVBoxLayout(panel);
        panelColumn->setContentsMargins(1, 1, 1, 1);
        panelColumn->addWidget(scroll);
        setBody(panel);
    } else {
        setBody(scroll);
        // Only the full page has header actions; the panel already has its own creation button.
        _setHeaderActions();
    }
    reload();
    // Runs alongside the list request. Either may finish first, and both orders end with the right
    // rows, as _redraw skips its work until the list is there.
    launch(this, _askResellers());
}

// A request to create is ignored while the page is hidden, so no dialog opens over another screen.
void StoresPage::openCreation()
{
    if (isVisible())
        launch(this, _create());
}

void StoresPage::fitToWidth()
{
    if (!_embedded)
        _setHeaderActions();
}

void StoresPage::_setHeaderActions()
{
    // A window not yet shown has no reliable width, so it counts as wide until it is visible.
    const bool narrow = window() && window()->width() < kNarrowBelow && window()->isVisible();
    // This is called on width changes; remembering the last choice means the actions are rebuilt
    // only when the width crosses the threshold.
    if (_narrowActions == narrow)
        return;
    _narrowActions = narrow;
    TiskrelHeaderAction create{.key = QStringLiteral("stores-new"),
                               .icon = QStringLiteral("add"),
                               .tooltip = QStringLiteral("Nouveau magasin"),
                               .onPressed = [this] { launch(this, _create()); },
                               .filled = true};
    // A narrow header keeps the icon and tooltip alone.
    if (!narrow)
        create.label = QStringLiteral("Nouveau magasin");
    setActions({{.key = QStringLiteral("stores-back-office"),
                 .icon = QStringLiteral("open_in_new"),
                 .tooltip = QStringLiteral("Ouvrir les magasins dans Gestion"),
                 .onPressed = [this] { launch(this, _openBackOffice()); }},
                create});
}

// Gives "M01 · 3 rue Haute", or just "M01" when the address is blank once trimmed.
QString StoresPage::_cardSubtitle(const Json& store)
{
    QString line = json::text(store, "code");
    const QString address = json::text(store, "address").trimmed();
    if (!address.isEmpty())
        line += QStringLiteral(" · ") + address;
    return line;
}

// Turns a time into a short French label: "18:30:00" is cut to "18:30" and becomes "Clôture 18 h
// 30", while "18:00:00" becomes "Clôture 18 h". Null or a text of four characters or fewer gives
// nothing, so the caller leaves the part out.
std::optional<QString> StoresPage::_cutoffPart(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    QString text = json::textOf(value);
    if (text.size() <= 4)
        return std::nullopt;
    text = text.left(5);
    // Full hours go first: replacing the colon first would leave "18 h 00".
    if (const qsizetype at = text.indexOf(QStringLiteral(":00")); at >= 0)
        text.replace(at, 3, QStringLiteral(" h"));
    if (const qsizetype at = text.indexOf(QLatin1Char(':')); at >= 0)
        text.replace(at, 1, QStringLiteral(" h "));
    return QStringLiteral("Clôture ") + text;
}

// Optional parts are left out rather than left blank, so the separators never double: "M01 ·
// Revendeur · Clôture 18 h 30 · Lyon", or "M01" alone. The reseller mark also depends on the
// setting, not just on the store's kind.
QString StoresPage::_rowSubtitle(const Json& store, bool resellers)
{
    QStringList parts{json::text(store, "code")};
    if (resellers && store::kind(store) == u"reseller")
        parts.append(QStringLiteral("Revendeur"));
    if (const std::optional<QString> cutoff = _cutoffPart(json::at(store, "order_cutoff_time")))
        parts.append(*cutoff);
    const QString address = json::text(store, "address").trimmed();
    if (!address.isEmpty())
        parts.append(address);
    return parts.join(QStringLiteral(" · "));
}

void StoresPage::reload() { launch(this, _load()); }

bool StoresPage::isLoading() const { return _pane->isLoading(); }

const std::optional<QString>& StoresPage::error() const { return _pane->error(); }

QCoro::Task<void> StoresPage::_load()
{
    const GestionService service = _service;
    // No value means there is nothing new to show: _stores keeps its former content and the pane
    // keeps its own state.
    const std::optional<QList<Json>> stores = co_await _pane->load(service.stores());
    if (!stores)
        co_return;
    // At most the first 100 stores are kept; a shorter list is kept whole.
    _stores = stores->mid(0, 100);
    _redraw();
}

QCoro::Task<void> StoresPage::_askResellers()
{
    const GestionService service = _service;
    const bool on = co_await guarded(this, service.resellersEnabled());
    // Redraws only on a change. If the list is still loading, _redraw returns at once, and the
    // flag stored here is used when _load draws.
    if (on != _resellers) {
        _resellers = on;
        _redraw();
    }
}

void StoresPage::_redraw()
{
    // While loading or failed the pane shows its own state.
    if (_pane->isLoading() || _pane->error())
        return;
    // Taking an item out of the layout does not delete its widget, so both are disposed of. The
    // widget is hidden now and deleted later, because it may be the one whose event is still being
    // handled.
    while (QLayoutItem* item = _list->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    QWidget* host = _list->parentWidget();
    // Comes before the empty case, since the "Aucun magasin." message lives in the same box and
    // must be shown too.
    _pane->showContent(_listBox);
    if (_stores.isEmpty()) {
        QLabel* empty = storesText(QStringLiteral("Aucun magasin."), host, QFont::Normal, "stores-empty");
        empty->setAlignment(Qt::AlignHCenter);
        empty->setContentsMargins(0, 24, 0, 24);
        _list->addWidget(empty);
        return;
    }
    for (int i = 0; i < _stores.size(); ++i) {
        // Dividers go between rows only: three stores get two. Cards rely on the layout's spacing
        // of 10 instead.
        if (_embedded && i > 0) {
            auto* divider = new QFrame(host);
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: %1;").arg(TiskrelTheme::colors(this).outlineVariant.name()));
            _list->addWidget(divider);
        }
        _list->addWidget(_embedded ? _row(_stores[i], host) : _card(_stores[i], host));
    }
}

QWidget* StoresPage::_card(const Json& store, QWidget* parent)
{
    // The store is captured by copy, so a press stays valid after a reload replaces _stores. The
    // frame starts without a parent because the workspace card wraps it at the end.
    auto* tap = new TapFrame([this, store] { launch(this, _openStore(store)); }, nullptr);
    tap->setObjectName(QStringLiteral("store-card-") + json::text(store, "id"));
    auto* row = new QHBoxLayout(tap);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(14);
    row->addWidget(storesAvatar(tap));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(storesText(json::text(store, "name"), tap, QFont::ExtraBold, "store-card-name"));
    QLabel* line = storesText(_cardSubtitle(store), tap, QFont::Normal, "store-card-subtitle");
    TiskrelTheme::setTextRole(line, QStringLiteral("secondary"));
    texts->addWidget(line);
    row->addLayout(texts, 1);
    // Only an inactive store carries a chip; an active card shows nothing there.
    if (!store::isActive(store)) {
        auto* chip = new GestionStatusChip(QStringLiteral("cancelled"), std::nullopt, tap);
        chip->setObjectName(QStringLiteral("store-card-inactive"));
        row->addWidget(chip);
    }
    return new TiskrelWorkspaceCard(tap, parent);
}

// The embedded counterpart of _card: flat, parented directly to the list box, and with the richer
// subtitle that can mention resellers and the closing time.
QWidget* StoresPage::_row(const Json& store, QWidget* parent)
{
    auto* row = new TapFrame([this, store] { launch(this, _openStore(store)); }, parent);
    row->setObjectName(QStringLiteral("store-row-") + json::text(store, "id"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 10, 16, 10);
    line->setSpacing(14);
    line->addWidget(storesAvatar(row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(storesText(json::text(store, "name"), row, QFont::Bold, "store-row-name"));
    QLabel* subtitle = storesText(_rowSubtitle(store, _resellers), row, QFont::Normal, "store-row-subtitle");
    TiskrelTheme::setTextRole(subtitle, QStringLiteral("secondary"));
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);
    // The end of the row holds either the chevron or the inactive chip, never both. An inactive
    // store can still be opened, as the press covers the whole row.
    if (store::isActive(store)) {
        line->addWidget(new TiskrelIconLabel(QStringLiteral("chevron_right"), 20, [](const TiskrelColors& c) { return c.onSurfaceVariant; }, row));
    } else {
        auto* chip = new GestionStatusChip(QStringLiteral("cancelled"), std::nullopt, row);
        chip->setObjectName(QStringLiteral("store-row-inactive"));
        line->addWidget(chip);
    }
    return row;
}

QCoro::Task<void> StoresPage::_create()
{
    // The dialog holds this callback and may call it when the page is gone; the QPointer then
    // reads null and nothing happens.
    std::function<void()> readAgain = [page = QPointer<StoresPage>(this)] {
        if (page)
            page->reload();
    };
    QCoro::Task<bool> asking = showStoreCreateDialog(this, _service, std::move(readAgain));
    const bool created = co_await guarded(this, std::move(asking));
    // A cancelled dialog gives false and leaves the list as it is.
    if (created)
        reload();
}

// store is taken by value so that it lives in the coroutine through the awaits, whatever happens
// to the list or the pressed row.
QCoro::Task<void> StoresPage::_openStore(Json store)
{
    PageArgs args;
    args.insert(PageArg::id, json::text(store, "id"));
    if (_embedded) {
        // The embedded case stays in place: the dialog reports whether something was saved, and
        // only then is the list read again.
        const bool saved = co_await guarded(this, showStoreDialog(this, _service, store));
        if (saved)
            reload();
        co_return;
    }
    args.insert(QStringLiteral("name"), json::text(store, "name"));
    // The whole record travels as JSON text beside the id and name, so the page opened has the
    // store's data as this list knew it.
    args.insert(QStringLiteral("store"), QString::fromUtf8(json::dump(store)));
    PageContext context;
    context.title = json::text(store, "name");
    QWidget* page = PageRegistry::pageOrPlaceholder(QStringLiteral("StoreActivityPage"), args, context);
    co_await guarded(this, pushPageForResult(this, page));
}

QCoro::Task<void> StoresPage::_openBackOffice()
{
    QUrl address;
    // Only building the address is covered here: a failure is shown in a snack bar and nothing is
    // opened. Opening the address is left to guarded.
    try {
        address = gestionWebUrl(QStringLiteral("/stock/magasins"));
    } catch (const std::exception& failure) {
        showSnackBar(this, settingsError(failure));
        co_return;
    }
    co_await guarded(this, UrlLauncher::open(address));
}
