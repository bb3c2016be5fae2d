/*
 * Runs the webshop screen around two pieces of state, the selected tab and the selected shop.
 * Panes are built on first display and cached by tab; a change of shop drops them, and the visible
 * one is rebuilt at once while the others wait until they are shown. The constructor shows a pane
 * for all shops right away, then starts a coroutine that reads the shop list and the stored
 * choice. That coroutine either restores the stored shop or just draws the chips, and the chips in
 * turn call back into the shop selection.
 */
#include "webshop/webshop_page.h"

#include "core/platform/platform_channels.h"
#include "core/ui/icons.h"
#include "core/ui/section_tabs.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "webshop/webshop_orders_panel.h"
#include "webshop/webshop_overview_panel.h"
#include "webshop/webshop_sav_panel.h"
#include "webshop/webshop_stock_checks_panel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Indexed by tab, so the order must match the tab titles in the constructor and the cases in
// _build. The shop's id is appended: "orders-" for all shops, "orders-12" for shop 12.
const char* const kWebshopTabWords[] = {"overview-", "orders-", "sav-", "stock-"};

// The stored shop: the value as a decimal integer; none for an empty,
// missing or non-numeric value.
std::optional<qint64> webshopStoredShop(const std::optional<QString>& stored)
{
    if (!stored)
        return std::nullopt;
    bool ok = false;
    const qint64 shop = stored->toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(shop) : std::nullopt;
}

QCoro::Task<void> webshopStoreShop(WebshopService::Shop shop)
{
    // No shop is written as an empty value, which webshopStoredShop reads back as none, so
    // choosing "Toutes" replaces an earlier choice.
    const QString value = shop ? QString::number(*shop) : QString();
    try {
        co_await SecureStorage::write(WebshopPage::kShopFilterKey, value);
    } catch (...) {
        // The choice holds for the open page only.
    }
}

} // namespace

WebshopShopChip::WebshopShopChip(const QString& label, bool dot, std::optional<QColor> color, bool selected, QWidget* parent)
    : QAbstractButton(parent), _dot(dot), _color(std::move(color)), _selected(selected)
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFont(TiskrelTheme::font(TiskrelTextStyle::labelLarge));
    setAccessibleName(label);
    // The selected state is fixed at construction and a click does not toggle it: the page answers
    // a click by drawing a new row of chips.
    setCheckable(false);
}

QSize WebshopShopChip::sizeHint() const
{
    const int textWidth = fontMetrics().horizontalAdvance(text());
    // These widths mirror the steps of x in paintEvent and must change with them: 22 is the 18
    // pixel check and a gap of 4, 16 the 10 pixel dot and a gap of 6. A selected chip with a dot
    // and 50 pixels of text is 14 + 22 + 16 + 50 + 14 = 116 wide.
    return {14 + (_selected ? 22 : 0) + (_dot ? 16 : 0) + textWidth + 14, 36};
}

void WebshopShopChip::paintEvent(QPaintEvent*)
{
    const TiskrelColors& c = TiskrelTheme::colors(this);
    const QColor fill = _selected ? c.primaryContainer : c.surface;
    const QColor ink = _selected ? c.onPrimaryContainer : c.onSurfaceVariant;
    const QColor border = _selected ? c.primaryContainer : c.outlineVariant;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    // The half pixel inset centres the 1 pixel border on the pixel grid and keeps it inside the
    // widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    int x = 14;
    if (_selected) {
        painter.drawPixmap(QPoint(x, (height() - 18) / 2), materialPixmap(QStringLiteral("check"), 18, ink, devicePixelRatioF()));
        x += 22;
    }
    if (_dot) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(_color.value_or(c.primary));
        painter.drawEllipse(QRectF(x, height() / 2.0 - 5, 10, 10));
        x += 16;
    }
    // The dot was drawn without a pen, so the ink has to be set again before the text.
    painter.setPen(ink);
    painter.setFont(font());
    // The text ends 10 pixels from the edge although 14 were reserved, which leaves 4 pixels of
    // slack at the hinted width.
    painter.drawText(QRect(x, 0, width() - x - 10, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (hasFocus()) {
        painter.setPen(QPen(c.primary, 2));
        painter.setBrush(Qt::NoBrush);
        // The ring is 2 pixels wide, so an inset of 1.5 keeps it wholly inside; it comes last to
        // lie over the fill.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 9, 9);
    }
}

WebshopPage::WebshopPage(int initialTab, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Webshop"), nullptr, parent), _service(std::make_shared<WebshopService>()),
      _selected(std::clamp(initialTab, 0, 3))
{
    setObjectName(QStringLiteral("webshop-page"));
    setEyebrow(QStringLiteral("E-commerce"));
    setSubtitle(QStringLiteral("Préparations, SAV et stock des boutiques en ligne"));
    setIcon(QStringLiteral("storefront"));

    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    _tabs = new TiskrelSectionTabs({{QStringLiteral("Vue d’ensemble"), QStringLiteral("dashboard")},
                                    {QStringLiteral("Commandes"), QStringLiteral("shopping_bag")},
                                    {QStringLiteral("SAV"), QStringLiteral("support_agent")},
                                    {QStringLiteral("Stock à vérifier"), QStringLiteral("inventory_2")}},
                                   _selected, [this](int index) { _selectTab(index); });
    column->addWidget(_tabs);

    _chips = new QScrollArea;
    _chips->setObjectName(QStringLiteral("webshop-shop-chips"));
    _chips->setFrameShape(QFrame::NoFrame);
    _chips->setWidgetResizable(true);
    _chips->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _chips->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _chips->setFixedHeight(48);
    // The strip stays hidden until _drawChips finds more than one shop.
    _chips->hide();
    column->addWidget(_chips);

    _stack = new QStackedWidget;
    _stack->setObjectName(QStringLiteral("webshop-tab-stack"));
    // Each tab gets a permanent holder in the stack. Panes come and go inside their holder, so the
    // stack's indexes keep matching the tab numbers.
    for (std::size_t i = 0; i < _slots.size(); ++i) {
        auto* slot = new QWidget;
        slot->setObjectName(QStringLiteral("webshop-slot-%1").arg(i));
        auto* slotColumn = new QVBoxLayout(slot);
        slotColumn->setContentsMargins(0, 0, 0, 0);
        _slots[i] = slot;
        _stack->addWidget(slot);
    }
    column->addWidget(_stack, 1);
    setBody(inner);

    // The first pane is built while no shop is selected, so it covers all shops. The coroutine
    // starts last because it can reach the chips, the slots and the stack, which must exist by
    // then.
    _show(_selected);
    launch(this, _loadShops());
}

QString WebshopPage::identityOf(int index) const
{
    return QString::fromLatin1(kWebshopTabWords[std::clamp(index, 0, 3)]) + (_shop ? QString::number(*_shop) : QString());
}

// The pane has no parent yet; _show adds it to the slot's layout, which makes the slot its parent.
// The default case is tab 3, the stock checks.
QWidget* WebshopPage::_build(int index)
{
    const QString identity = identityOf(index);
    switch (index) {
    case 0:
        return new WebshopOverviewPanel(_service, _shop, identity);
    case 1:
        return new WebshopOrdersPanel(_service, _shop, identity);
    case 2:
        return new WebshopSavPanel(_service, _shop, identity);
    default:
        return new WebshopStockChecksPanel(_service, _shop, identity);
    }
}

// Puts the tab's pane in its slot (building it when the slot is empty) and shows that slot.
void WebshopPage::_show(int index)
{
    const std::size_t slot = std::size_t(index);
    // The cache holds QPointers, so a pane that was destroyed elsewhere also counts as missing and
    // is built again.
    if (!_pages[slot]) {
        QWidget* pane = _build(index);
        _pages[slot] = pane;
        _identities[slot] = identityOf(index);
        _slots[slot]->layout()->addWidget(pane);
    }
    _stack->setCurrentIndex(index);
}

void WebshopPage::_selectTab(int index)
{
    _selected = std::clamp(index, 0, 3);
    _tabs->setSelectedIndex(_selected);
    _show(_selected);
}

void WebshopPage::_selectShop(WebshopService::Shop shop, bool persist)
{
    // Must come first: identityOf and _build both read _shop. Going from shop 12 to 15 on the
    // orders tab compares "orders-12" with "orders-15", so the pane is dropped.
    _shop = shop;
    for (std::size_t i = 0; i < _pages.size(); ++i) {
        // The same shop again keeps the visible pane (its identity does not change).
        if (int(i) == _selected && _pages[i] && _identities[i] == identityOf(int(i)))
            continue;
        if (_pages[i]) {
            // Deletion waits for the event loop, so the pane is hidden at once to keep it from
            // showing beside its successor.
            _pages[i]->hide();
            _pages[i]->deleteLater();
        }
        // The QPointer stays set until the deferred deletion happens; without this reset _show
        // would take the dying pane for a usable one.
        _pages[i] = nullptr;
        _identities[i].clear();
    }
    _show(_selected);
    _drawChips();
    // A shop restored from the storage comes with persist false, as writing it back would change
    // nothing.
    if (persist)
        launch(this, webshopStoreShop(shop));
}

std::optional<QColor> WebshopPage::_shopColor(qint64 shop) const
{
    for (const Json& row : _shops) {
        if (json::intOf(json::at(row, "id")) != shop)
            continue;
        const Json& color = json::at(row, "color");
        if (!color.is_string())
            return std::nullopt;
        // "#1E6FD9" and "1E6FD9" give the same colour. "#FFF" is valid hexadecimal but fails the
        // length test and gives none, and the chip then falls back to the theme's primary colour.
        QString text = json::textOf(color);
        if (text.startsWith(QLatin1Char('#')))
            text.remove(0, 1);
        bool ok = false;
        const uint rgb = text.toUInt(&ok, 16);
        if (text.size() != 6 || !ok)
            return std::nullopt;
        return QColor::fromRgb(QRgb(0xFF000000u | rgb));
    }
    return std::nullopt;
}

void WebshopPage::_drawChips()
{
    // With one shop or none there is nothing to choose between.
    if (_shops.size() <= 1) {
        _chips->hide();
        return;
    }
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(8);
    auto* all = new WebshopShopChip(QStringLiteral("Toutes"), false, std::nullopt, !_shop, row);
    all->setObjectName(QStringLiteral("webshop-shop-all"));
    connect(all, &QAbstractButton::clicked, this, [this] { _selectShop(std::nullopt); });
    line->addWidget(all);
    for (const Json& shop : _shops) {
        // A shop without a readable id gets no chip, since nothing could be selected by it.
        const std::optional<qint64> id = json::intOf(json::at(shop, "id"));
        if (!id)
            continue;
        auto* chip = new WebshopShopChip(json::text(shop, "name"), true, _shopColor(*id), _shop == id, row);
        chip->setObjectName(QStringLiteral("webshop-shop-%1").arg(*id));
        connect(chip, &QAbstractButton::clicked, this, [this, shop = *id] { _selectShop(shop); });
        line->addWidget(chip);
    }
    line->addStretch(1);
    // This often runs inside the click of a chip in the old row. QScrollArea::setWidget deletes
    // its previous widget immediately, so the row is taken out first and deleted later, once the
    // click has been handled.
    if (QWidget* old = _chips->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    _chips->setWidget(row);
    _chips->show();
}

QCoro::Task<void> WebshopPage::_loadShops()
{
    QList<Json> rows;
    try {
        rows = co_await guarded(this, _service->overview());
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // No chips, every shop: the panes show their own failures.
        _shopsLoaded = true;
        co_return;
    }
    std::optional<QString> stored;
    try {
        stored = co_await guarded(this, SecureStorage::read(kShopFilterKey));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // A storage that cannot be read counts as no stored choice; the shop list is still used.
        stored.reset();
    }
    // Set before the selection below, because _drawChips builds its chips from this list.
    _shops = rows;
    _shopsLoaded = true;
    const std::optional<qint64> shop = webshopStoredShop(stored);
    // A stored shop is restored only while it is still in the list. With "12" stored and shops 15
    // and 20 listed, the page stays on all shops and the stored value is left untouched.
    const bool known = shop && std::any_of(_shops.cbegin(), _shops.cend(), [&shop](const Json& row) {
        return json::intOf(json::at(row, "id")) == shop;
    });
    // _selectShop draws the chips itself, so either branch draws them once.
    if (known && shop != _shop)
        _selectShop(shop, false);
    else
        _drawChips();
}
